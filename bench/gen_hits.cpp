// Writes a hit file of the requested number of lines to standard output:
// reads of 1 to 20 hits over 1 to 6 subjects of a pool whose lengths lie on
// both sides of 5000; column 2 is an integer score, so the one file serves
// hitsieve, hitsieve_merge and hitsieve_rc. Usage: gen_hits <lines>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  const long target = std::atol(argv[1]);
  std::mt19937_64 rng(20240601);
  auto below = [&](long n) { return static_cast<long>(rng() % static_cast<unsigned long>(n)); };
  const int kPool = 60000;
  std::vector<long> subjectLength(kPool);
  for (auto& l : subjectLength) l = below(100) < 35 ? 300 + below(4701) : 5001 + below(3000000);
  static char out[1 << 20];
  std::setvbuf(stdout, out, _IOFBF, sizeof out);
  struct H { int subject; };
  std::vector<int> chosen, order;
  long written = 0;
  for (long read = 0; written < target; ++read) {
    const long readLength = 1000 + below(19001);
    const int nHits = 1 + static_cast<int>(below(20));
    const int nSubjects = 1 + static_cast<int>(below(std::min(nHits, 6)));
    chosen.clear();
    for (int s = 0; s < nSubjects; ++s) chosen.push_back(static_cast<int>(below(kPool)));
    order.clear();
    for (int h = 0; h < nHits; ++h) order.push_back(chosen[static_cast<size_t>(below(nSubjects))]);
    if (below(2) == 0) std::sort(order.begin(), order.end());
    for (int h = 0; h < nHits && written < target; ++h, ++written) {
      const int s = order[static_cast<size_t>(h)];
      const long sl = subjectLength[static_cast<size_t>(s)];
      const long hitLength = 100 + below(std::max(1L, std::min(readLength, sl) - 99));
      const long read1 = 1 + below(std::max(1L, readLength - hitLength + 1));
      const long edge = below(10);
      const long room = std::max(1L, sl - hitLength + 1);
      const long locus1 = edge == 0 ? 1 + below(std::min(room, 900L)) : edge == 1 ? std::max(1L, room - below(900)) : 1 + below(room);
      const bool forward = below(2) == 0;
      const long a = forward ? locus1 : locus1 + hitLength - 1;
      const long b = forward ? locus1 + hitLength - 1 : locus1;
      std::printf("%ld\t%ld\tm64012_190920_173625/%ld/ccs\tscaffold_%06d\t%ld\t%ld\t%ld\t%ld\t%c\t%ld\t%.2f\t%ld\t%ld\n",
                  written + 1, 50 + below(950), read, s, read1, read1 + hitLength - 1, a, b, forward ? 'F' : 'R',
                  hitLength, 85.0 + static_cast<double>(below(1500)) / 100.0, readLength, sl);
    }
  }
  return 0;
}
