// The splitter's scan: upper-casing bases in place up to the next N, byte by
// byte and by every vector path this processor runs.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base_scan.h"

namespace {

using base_scan::Path;

struct ScanCase {
  const char* what;
  std::string bases;
  size_t from;
  size_t found;        // position of the N, or the length when there is none
  std::string before;  // bases[from, found] afterwards
};

std::string repeat(const std::string& unit, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

std::vector<ScanCase> cases() {
  const std::string lower70 = repeat("acgt", 17) + "ac";
  return {
      {"empty", "", 0, 0, ""},
      {"no N", "acgtACGT", 0, 8, "ACGTACGT"},
      {"upper-case N", "acGNt", 0, 3, "ACGN"},
      {"lower-case n", "acgnt", 0, 3, "ACGN"},
      {"N first", "Nacg", 0, 0, "N"},
      {"from behind an N", "aNcgNt", 2, 4, "CGN"},
      {"from the end", "acgt", 4, 4, ""},
      {"a to z only", "@[`{azAZ\x80\xe1n", 0, 10, std::string("@[`{AZAZ\x80\xe1") + "N"},
      {"N past a vector", lower70 + "n" + "acgt", 0, 70, repeat("ACGT", 17) + "ACN"},
      {"N in the last byte", lower70 + "gn", 0, 71, repeat("ACGT", 17) + "ACGN"},
      {"no N, long", lower70 + lower70, 3, 140, (repeat("ACGT", 17) + "AC" + repeat("ACGT", 17) + "AC").substr(3)},
  };
}

std::vector<Path> paths_here() {
  std::vector<Path> paths;
  for (const Path p : {Path::plain, Path::sse2, Path::avx2, Path::avx512}) {
    if (base_scan::runs_here(p)) paths.push_back(p);
  }
  return paths;
}

TEST(BaseScan, FindsTheNextNAndUpperCasesUpToIt) {
  for (const ScanCase& c : cases()) {
    for (const Path path : paths_here()) {
      SCOPED_TRACE(std::string(c.what) + ", path " + std::to_string(static_cast<int>(path)));
      std::string bases = c.bases;
      ASSERT_EQ(base_scan::upcase_to_n_by(path, bases.data(), c.from, bases.size()), c.found);
      const size_t through = c.found < bases.size() ? c.found + 1 : c.found;
      EXPECT_EQ(bases.substr(c.from, through - c.from), c.before);
      EXPECT_EQ(bases.substr(0, c.from), c.bases.substr(0, c.from));  // nothing in front is touched
    }
  }
}

// Every N position and every start within and around the widest vector,
// on text with both cases and bytes next to the letter ranges. The scan that
// keeps the case (find_n) finds the same N and writes nothing.
TEST(BaseScan, VectorPathsAgreeWithTheByteByByteScan) {
  const std::string alphabet = "acgtACGT@[`{zZ\x7f\x80";
  for (size_t length = 0; length <= 200; length += (length < 140 ? 1 : 13)) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += alphabet[(i * 7 + length) % alphabet.size()];
    for (size_t nAt = 0; nAt <= length; nAt += (length < 80 ? 1 : 5)) {
      std::string withN = text;
      if (nAt < length) withN[nAt] = nAt % 2 == 0 ? 'n' : 'N';
      for (size_t from = 0; from <= length; from += 9) {
        std::string plain = withN;
        const size_t expected = base_scan::upcase_to_n_plain(plain.data(), from, plain.size());
        ASSERT_EQ(base_scan::find_n(withN.data(), from, withN.size()), expected);
        for (const Path path : paths_here()) {
          std::string scanned = withN;
          ASSERT_EQ(base_scan::upcase_to_n_by(path, scanned.data(), from, scanned.size()), expected)
              << "length " << length << ", N at " << nAt << ", from " << from;
          const size_t through = expected < length ? expected + 1 : expected;
          ASSERT_EQ(scanned.substr(0, through), plain.substr(0, through));
          const std::string kept = withN;
          ASSERT_EQ(base_scan::find_n_by(path, withN.data(), from, withN.size()), expected);
          ASSERT_EQ(withN, kept);
        }
      }
    }
  }
}

// Read-only, soft-masked bases: find_n would fault on a store.
TEST(BaseScan, SoftMaskedTextIsNotWrittenTo) {
  static const char kMasked[] = "acgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtnnnACGT";
  for (const Path path : paths_here()) EXPECT_EQ(base_scan::find_n_by(path, kMasked, 0, sizeof kMasked - 1), 76u);
}

TEST(BaseScan, UpperCaseTextIsNotWrittenTo) {
  // Read-only bases of an upper-case scaffold: a store would fault.
  static const char kBases[] = "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTNNNACGT";
  for (const Path path : paths_here()) {
    EXPECT_EQ(base_scan::upcase_to_n_by(path, const_cast<char*>(kBases), 0, sizeof kBases - 1), 76u);
  }
}

TEST(BaseScan, DefaultPathRunsAndAgrees) {
  std::string bases = "acgtNacgt";
  EXPECT_EQ(base_scan::upcase_to_n(bases.data(), 0, bases.size()), 4u);
  EXPECT_EQ(bases.substr(0, 5), "ACGTN");
}

}  // namespace
