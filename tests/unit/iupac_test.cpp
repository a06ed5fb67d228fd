// The complement table of the nucleotide codes.
#include <gtest/gtest.h>

#include <string>

#include "seq/iupac.h"

namespace {

TEST(Iupac, ComplementIsAnInvolutionOnTheCodesButU) {
  for (const char c : std::string("ACGTRYKMSWBDHVNacgtrykmswbdhvn")) {
    EXPECT_EQ(seq::iupac_complement(seq::iupac_complement(c)), c) << c;
  }
  // U is checked apart: its complement is A, but A gives T, so U does not come back.
  EXPECT_EQ(seq::iupac_complement('U'), 'A');
  EXPECT_EQ(seq::iupac_complement('-'), '-');
  std::string odd = "ACGTR";
  // Source and target are one buffer, so the reversal must work in place.
  seq::iupac_reverse_complement(odd.data(), odd.size(), odd.data());
  EXPECT_EQ(odd, "YACGT");
}

}  // namespace
