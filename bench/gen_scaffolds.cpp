// Scaffolds of ~1 Mb for the splitter and joiner benchmarks: gaps of 3 to
// 500 N every 10-100 kb, a single N about every 5 kb and a pair about every
// 20 kb inside contigs, soft-masked (lower-case) stretches. FASTA in lines of
// 80; FASTQ with one line each. Prints the largest scaffold's length.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xorshift.h"

static void add_contig(std::string& s, int64_t n) {
  const bool masked = next() % 10 == 0;
  const char* alphabet = masked ? "acgt" : "ACGT";
  while (n > 0) {
    uint64_t r = next();
    for (int i = 0; i < 32 && n > 0; ++i, --n, r >>= 2) s += alphabet[r & 3];
    if (next() % 160 == 0) s += 'N';
    if (next() % 640 == 0) s += "NN";
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gen_scaffolds <bases> <out.fa> <out.fq>\n");
    return 1;
  }
  const int64_t total = std::atoll(argv[1]);
  std::FILE* fa = std::fopen(argv[2], "w");
  std::FILE* fq = std::fopen(argv[3], "w");
  if (fa == nullptr || fq == nullptr) return 1;
  static const char kQual[] = "#+5?DGIIIIJJ";
  std::string s;
  std::string q;
  int64_t done = 0;
  size_t largest = 0;
  for (int k = 0; done < total; ++k) {
    s.clear();
    const int64_t length = between(800000, 1200000);
    while (static_cast<int64_t>(s.size()) < length) {
      add_contig(s, between(10000, 100000));
      s.append(static_cast<size_t>(between(3, 500)), 'N');
    }
    add_contig(s, between(100, 5000));
    q.resize(s.size());
    for (size_t i = 0; i < q.size(); ++i) q[i] = kQual[next() % 12];
    std::fprintf(fa, ">scaffold%d len=%zu\n", k, s.size());
    for (size_t at = 0; at < s.size(); at += 80) {
      std::fwrite(s.data() + at, 1, s.size() - at < 80 ? s.size() - at : 80, fa);
      std::fputc('\n', fa);
    }
    std::fprintf(fq, "@scaffold%d len=%zu\n%s\n+\n%s\n", k, s.size(), s.c_str(), q.c_str());
    done += static_cast<int64_t>(s.size());
    if (s.size() > largest) largest = s.size();
  }
  std::printf("%zu\n", largest);
  return std::fclose(fa) != 0 || std::fclose(fq) != 0;
}
