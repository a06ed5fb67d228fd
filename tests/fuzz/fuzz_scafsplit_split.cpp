// Fuzz target for scafsplit's splitter (scafsplit::Splitter), in both
// contig forms, on whatever FASTA/FASTQ text the loader accepts.
//
// The splitter gets the bases as loaded and upper-cases them as it scans:
// afterwards they must read as fastaUC makes them, and each vector path of
// the scan must find the same N positions as the byte-by-byte one.
//
// Oracle, the rebuild property: read back in order, the AGP lines of each
// loaded scaffold tile it from base 1 with no hole or overlap, up to the end
// that the splitting rule leaves covered (derived here independently); every
// gap line covers a maximal run of three or more N; every component line
// takes the next contig record, whose name, bases (and qualities) are exactly
// that stretch of the scaffold, with no gap left inside it; no line or contig
// is left over.
//
// Run: build/fuzz/bin/fuzz_scafsplit_split -max_total_time=60 [corpus dir]

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base_scan.h"
#include "seq/fastx.h"
#include "io/output_file.h"
#include "splitter.h"

namespace {

int memoryFile = -1;
std::string memoryPath;
std::string workDir;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_scafsplit_split: %s\n", what.c_str());
  std::abort();
}

void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_on(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

long long number(const std::string& text) {
  check(!text.empty() && text.find_first_not_of("0123456789") == std::string::npos, "not a number: " + text);
  return std::stoll(text);
}

// Reads the contig file record by record; a record's length comes from its
// AGP line, so bases that happen to look like a header cannot mislead it.
class ContigReader {
 public:
  ContigReader(std::string text, seq::SequenceForm form) : lines_(split_on(text, '\n')), form_(form) {
    check(lines_.back().empty(), "contig file does not end in a line feed");
    lines_.pop_back();
  }
  bool done() const { return at_ == lines_.size(); }

  void next(const std::string& name, size_t length, std::string& bases, std::string& quals) {
    check(at_ < lines_.size(), "fewer contig records than component lines");
    const std::string& header = lines_[at_++];
    const char marker = form_ == seq::SequenceForm::fastq ? '@' : '>';
    check(!header.empty() && header[0] == marker, "contig header without its marker");
    check(header.substr(1, header.find(' ') == std::string::npos ? std::string::npos : header.find(' ') - 1) == name,
          "contig header names " + header + ", AGP line " + name);
    bases.clear();
    quals.clear();
    if (form_ == seq::SequenceForm::fastq) {
      check(at_ + 3 <= lines_.size(), "truncated FASTQ contig");
      bases = lines_[at_++];
      check(lines_[at_++] == "+", "FASTQ separator line");
      quals = lines_[at_++];
      return;
    }
    while (bases.size() < length) {
      check(at_ < lines_.size(), "truncated FASTA contig");
      const std::string& line = lines_[at_++];
      check(line.size() == std::min<size_t>(60, length - bases.size()), "FASTA line not 60 bases wide");
      bases += line;
    }
  }

 private:
  std::vector<std::string> lines_;
  size_t at_ = 0;
  seq::SequenceForm form_;
};

bool all_n(const std::string& s) { return s.find_first_not_of('N') == std::string::npos; }

// Where the AGP lines of a scaffold must end: the last gap's end, plus the
// final contig when it has at least 10 bases (a closing "NN" loses its
// second N).
size_t covered_end(const std::string& s) {
  size_t lastGapEnd = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != 'N') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] == 'N') ++j;
    if (j - i >= 3) lastGapEnd = j;
    i = j;
  }
  if (lastGapEnd == s.size()) return s.size();
  const size_t tail = s.size() - lastGapEnd;
  const bool closingPair = tail >= 2 && s[s.size() - 1] == 'N' && s[s.size() - 2] == 'N' &&
                           (tail == 2 || s[s.size() - 3] != 'N');
  const size_t finalLength = tail - (closingPair ? 1 : 0);
  return finalLength >= 10 ? lastGapEnd + finalLength : lastGapEnd;
}

void check_rebuild(const seq::SeqRecord* records, int32_t n, seq::SequenceForm form, const std::string& agpText,
                   const std::string& contigText) {
  std::vector<std::string> agp = split_on(agpText, '\n');
  check(agp.back().empty(), "AGP file does not end in a line feed");
  agp.pop_back();
  ContigReader contigs(contigText, form);
  size_t li = 0;
  for (int32_t r = 0; r < n; ++r) {
    const seq::SeqRecord& rec = records[r];
    const std::string scaffold(rec.data, static_cast<size_t>(rec.length));
    const std::string name(rec.name);
    const size_t end = covered_end(scaffold);
    size_t pos = 0;
    long long part = 0;
    while (pos < end) {
      check(li < agp.size(), "AGP lines end before scaffold " + name + " is covered");
      const std::vector<std::string> f = split_on(agp[li++], '\t');
      check(f.size() == 9 || f.size() == 8, "AGP line with " + std::to_string(f.size()) + " fields");
      check(f[0] == name, "AGP object " + f[0] + ", scaffold " + name);
      const size_t begin = static_cast<size_t>(number(f[1]));
      const size_t last = static_cast<size_t>(number(f[2]));
      check(begin == pos + 1 && last >= begin && last <= scaffold.size(), "AGP lines do not tile the scaffold");
      const long long thisPart = number(f[3]);
      check(part == 0 ? thisPart == (f[4] == "N" && begin == 1 ? 2 : 1) : thisPart == part + 1, "part numbers");
      part = thisPart;
      const std::string stretch = scaffold.substr(begin - 1, last - begin + 1);
      if (f[4] == "N") {
        check(f.size() == 8 && f[6] == "fragment" && f[7] == "yes", "gap line fields");
        check(static_cast<size_t>(number(f[5])) == stretch.size() && stretch.size() >= 3 && all_n(stretch),
              "gap line over something other than three or more N");
        check((begin == 1 || scaffold[begin - 2] != 'N') && (last == scaffold.size() || scaffold[last] != 'N'),
              "gap line over part of a run of N");
      } else {
        check(f[4] == "W" && f.size() == 9 && f[6] == "1" && f[8] == "+", "component line fields");
        check(f[5].size() == 16 && f[5].rfind("contig_", 0) == 0, "contig name " + f[5]);
        check(static_cast<size_t>(number(f[7])) == stretch.size(), "component length");
        check(stretch.find("NNN") == std::string::npos, "a contig holds a gap");
        std::string bases;
        std::string quals;
        contigs.next(f[5], stretch.size(), bases, quals);
        check(bases == stretch, "contig bases differ from the scaffold at " + name + ":" + f[1]);
        if (form == seq::SequenceForm::fastq) {
          std::string expected(stretch.size(), seq::kNoQuality);
          if (rec.qual != nullptr) {
            for (size_t i = 0; i < stretch.size(); ++i) expected[i] = static_cast<char>(rec.qual[begin - 1 + i] + 33);
          }
          check(quals == expected, "contig qualities differ from the scaffold's");
        }
      }
      pos = last;
    }
    check(pos == end, "AGP lines run past the covered end of " + name);
  }
  check(li == agp.size(), "AGP lines left over");
  check(contigs.done(), "contig records left over");
}

// Walks `loaded` from N to N as the splitter does, by every scan path that
// runs here and byte by byte, and requires the same N positions, the same
// bytes in front of each, and in the end the upper-case text.
void check_scan_paths(const std::string& loaded, const std::string& upper) {
  for (const auto path : {base_scan::Path::sse2, base_scan::Path::avx2, base_scan::Path::avx512}) {
    if (!base_scan::runs_here(path)) continue;
    std::string plain = loaded;
    std::string wide = loaded;
    for (size_t from = 0; from < loaded.size();) {
      const size_t expected = base_scan::upcase_to_n_plain(plain.data(), from, plain.size());
      const size_t got = base_scan::upcase_to_n_by(path, wide.data(), from, wide.size());
      check(got == expected, "a vector scan finds another N than the byte-by-byte scan");
      const size_t through = std::min(expected + 1, plain.size());
      check(wide.compare(0, through, plain, 0, through) == 0, "a vector scan upper-cases differently");
      // Behind the N, within the vector that held it, a byte may be upper case already.
      for (size_t i = through; i < std::min(wide.size(), expected + 64); ++i) {
        check(wide[i] == loaded[i] || wide[i] == upper[i], "a vector scan changed a byte behind the N");
      }
      from = expected + 1;
    }
    check(plain == upper && wide == upper, "a scan to the end does not upper-case as fastaUC does");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  memoryFile = memfd_create("fuzz_scafsplit_split", 0);
  if (memoryFile < 0) fail("memfd_create failed");
  memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
  // Memory-backed when there is such a folder: the outputs are created and
  // renamed twice per input.
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string pattern = (base / "fuzzsplitXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  workDir = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(workDir, ec);
  });
  // The loader and the splitter report on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot silence stdout");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (ftruncate(memoryFile, 0) != 0) fail("ftruncate failed");
  if (size > 0 && pwrite(memoryFile, bytes, size, 0) != static_cast<ssize_t>(size)) fail("pwrite failed");
  int32_t n = 0;
  int64_t totalBases = 0;
  seq::SeqRecord* records = seq::decodeFastq(memoryPath.c_str(), &n, &totalBases, 23);
  if (records == nullptr) return 0;
  // The bases as loaded, and as fastaUC upper-cases them: the splitter
  // upper-cases them itself while it scans, and must leave exactly these.
  std::vector<std::string> loaded;
  for (int32_t r = 0; r < n; ++r) loaded.emplace_back(records[r].data, static_cast<size_t>(records[r].length));
  std::vector<std::string> upper = loaded;
  for (std::string& bases : upper) {
    seq::SeqRecord one{};
    one.data = bases.data();
    one.length = static_cast<int32_t>(bases.size());
    seq::fastaUC(&one, 1);
  }
  for (size_t r = 0; r < loaded.size(); ++r) check_scan_paths(loaded[r], upper[r]);
  for (int32_t r = 0; r < n; ++r) {
    if (std::strchr(records[r].name, '\t') != nullptr) {
      // The driver refuses these before splitting: a tab cannot stand in an AGP column.
      seq::releaseFastq(records);
      return 0;
    }
  }
  const std::string contigPath = workDir + "/contigs";
  const std::string agpPath = workDir + "/agp";
  // Kept across inputs: a fresh output buffer per input would cost more in
  // page faults than the split itself.
  static io::OutputFile contigs;
  static io::OutputFile agp;
  for (const auto form : {seq::SequenceForm::fastq, seq::SequenceForm::fasta}) {
    check(contigs.open(contigPath.c_str()) && agp.open(agpPath.c_str()), "cannot open the outputs");
    {
      // Contig numbers that restart with the name prefix (-unique 0).
      scafsplit::SplitSettings settings;
      settings.form = form;
      settings.uniqueNames = false;
      scafsplit::Splitter splitter(settings, contigs, agp, nullptr);
      for (int32_t r = 0; r < n; ++r) splitter.add(records[r]);
    }
    check(contigs.close() && agp.close(), "cannot write the outputs");
    for (int32_t r = 0; r < n; ++r) {
      check(std::string(records[r].data, static_cast<size_t>(records[r].length)) == upper[static_cast<size_t>(r)],
            "the splitter did not leave the bases upper case, as fastaUC would");
    }
    check_rebuild(records, n, form, slurp(agpPath), slurp(contigPath));
  }
  seq::releaseFastq(records);
  return 0;
}
