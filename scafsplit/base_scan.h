// The splitter's one pass over a scaffold's bases: upper-casing them in place
// while looking for the next N, which may start a gap; or, keeping their case,
// only looking.
#pragma once

#include <cstddef>

namespace base_scan {

// Upper-cases bases[from, end) in place ("C" locale: a to z only) up to the
// first byte that is N once upper-cased, and returns that byte's position,
// or `end` when there is none. Everything in front of the returned position
// and the N itself are upper case afterwards; bytes behind it may be too.
// Blocks that hold no lower case are not written back, so upper-case
// bases cost no stores.
size_t upcase_to_n(char* bases, size_t from, size_t end);

// The same, one byte at a time; upper-cases nothing behind the N. The vector
// paths must agree with it.
size_t upcase_to_n_plain(char* bases, size_t from, size_t end);

// The position of the first N or n in bases[from, end), or `end`; writes
// nothing (soft-masked bases keep their case).
size_t find_n(const char* bases, size_t from, size_t end);

// Each way upcase_to_n and find_n can run, for the tests that hold them side by side:
// byte by byte, or 16 (SSE2), 32 (AVX2) or 64 (AVX-512BW) bytes at a time.
// upcase_to_n takes the widest that runs here.
enum class Path { plain, sse2, avx2, avx512 };
bool runs_here(Path path);
// upcase_to_n by one path, which must run here.
size_t upcase_to_n_by(Path path, char* bases, size_t from, size_t end);
// find_n by one path, which must run here.
size_t find_n_by(Path path, const char* bases, size_t from, size_t end);

// True for N and n.
inline bool is_n(char b) { return (b & ~0x20) == 'N'; }

}  // namespace base_scan
