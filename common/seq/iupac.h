// Complements of nucleotide codes: the four bases, U, and the IUPAC
// ambiguity codes (R/Y, K/M, B/V, D/H; S, W and N are their own), each in
// its own case. Any other byte is its own complement.
#pragma once

#include <cstddef>

namespace seq {

// The complement of one code, either case.
char iupac_complement(char base);

// Writes the reverse complement of bases[0..n) to out[0..n); `out` may be
// `bases` itself.
void iupac_reverse_complement(const char* bases, size_t n, char* out);

}  // namespace seq
