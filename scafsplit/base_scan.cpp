// Upper-casing and the search for N in one pass, a vector at a time; with
// the case kept (soft-masked assemblies), the same search without the stores.
//
// On x86-64 the loop comes in three widths: 16 bytes (SSE2, every such
// processor), 32 (AVX2) and 64 (AVX-512BW); the widest one the processor
// runs is chosen once. Elsewhere the bytes are taken one at a time.

#include "base_scan.h"

#include <cstdint>
#include <initializer_list>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Needs a compiler with the GNU builtins and target attributes used below; others get scan_plain
// alone.
#define BASE_SCAN_X86 1
#endif

namespace base_scan {

namespace {

// Touches a to z only and ignores the locale: 'n' (110) becomes 'N' (78), while digits, gaps and
// bytes from 128 up stay.
inline char upcase(char b) { return b >= 'a' && b <= 'z' ? static_cast<char>(b - ('a' - 'A')) : b; }

// Returns the position of the first N or n in [from, end), or end when there is none. The vector
// versions must return the same, and they use this one for their last bytes.
template <bool kUpcase>
size_t scan_plain(char* bases, size_t from, size_t end) {
  for (size_t i = from; i < end; ++i) {
    const char b = upcase(bases[i]);
    if constexpr (kUpcase) {
      // Stores only on a change, so memory that is already upper case is not written.
      if (b != bases[i]) bases[i] = b;
    }
    if (b == 'N') return i;
  }
  return end;
}

#ifdef BASE_SCAN_X86

// Each vector: the lower-case lanes (a to z) and, once they are upper-cased,
// the N lanes, as bit masks. Most vectors hold neither, which costs one test.

template <bool kUpcase>
size_t scan_sse2(char* bases, size_t from, size_t end) {
  const __m128i belowA = _mm_set1_epi8('a' - 1);
  const __m128i aboveZ = _mm_set1_epi8('z' + 1);
  const __m128i caseBit = _mm_set1_epi8('a' - 'A');
  const __m128i n = _mm_set1_epi8('N');
  size_t i = from;
  // Runs while a full vector fits, so nothing at or past end is read or written.
  for (; i + 16 <= end; i += 16) {
    auto* at = reinterpret_cast<__m128i*>(bases + i);
    const __m128i v = _mm_loadu_si128(at);
    // The compares are signed, so bytes from 128 up are negative and fail the first one. They are
    // strict, hence the bounds one below 'a' and one above 'z'.
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, belowA), _mm_cmplt_epi8(v, aboveZ));
    const __m128i up = _mm_sub_epi8(v, _mm_and_si128(lower, caseBit));
    const unsigned lowerBits = static_cast<unsigned>(_mm_movemask_epi8(lower));
    const unsigned nBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(up, n)));
    if ((kUpcase ? lowerBits | nBits : nBits) == 0) continue;
    if constexpr (kUpcase) {
      // Stores the whole vector, so bytes after the N that is returned may be upper-cased too.
      // They lie before end, and a later scan over them gives the same result.
      if (lowerBits != 0) _mm_storeu_si128(at, up);
    }
    // Bit k stands for byte i + k, so the lowest set bit is the first N: with i = 16 and bit 5
    // lowest, 21 is returned. The zero test comes first because __builtin_ctz(0) is undefined.
    if (nBits != 0) return i + static_cast<size_t>(__builtin_ctz(nBits));
  }
  return scan_plain<kUpcase>(bases, i, end);
}

// The target attribute lets this one function use AVX2 while the rest still runs on any x86-64. It
// may therefore be called only after the processor test in path_function.
template <bool kUpcase>
__attribute__((target("avx2"))) size_t scan_avx2(char* bases, size_t from, size_t end) {
  const __m256i belowA = _mm256_set1_epi8('a' - 1);
  const __m256i aboveZ = _mm256_set1_epi8('z' + 1);
  const __m256i caseBit = _mm256_set1_epi8('a' - 'A');
  const __m256i n = _mm256_set1_epi8('N');
  size_t i = from;
  for (; i + 32 <= end; i += 32) {
    auto* at = reinterpret_cast<__m256i*>(bases + i);
    const __m256i v = _mm256_loadu_si256(at);
    // AVX2 has no less-than compare for bytes, so the second test swaps its operands.
    const __m256i lower = _mm256_and_si256(_mm256_cmpgt_epi8(v, belowA), _mm256_cmpgt_epi8(aboveZ, v));
    const __m256i up = _mm256_sub_epi8(v, _mm256_and_si256(lower, caseBit));
    const auto lowerBits = static_cast<uint32_t>(_mm256_movemask_epi8(lower));
    const auto nBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(up, n)));
    if ((kUpcase ? lowerBits | nBits : nBits) == 0) continue;
    if constexpr (kUpcase) {
      if (lowerBits != 0) _mm256_storeu_si256(at, up);
    }
    if (nBits != 0) return i + static_cast<size_t>(__builtin_ctz(nBits));
  }
  return scan_plain<kUpcase>(bases, i, end);
}

template <bool kUpcase>
__attribute__((target("avx512f,avx512bw"))) size_t scan_avx512(char* bases, size_t from, size_t end) {
  const __m512i a = _mm512_set1_epi8('a');
  const __m512i letters = _mm512_set1_epi8('z' - 'a' + 1);
  const __m512i caseBit = _mm512_set1_epi8('a' - 'A');
  const __m512i n = _mm512_set1_epi8('N');
  size_t i = from;
  for (; i + 64 <= end; i += 64) {
    char* at = bases + i;
    const __m512i v = _mm512_loadu_si512(at);
    // One unsigned compare tests both bounds: 'n' - 'a' is 13, below 26, while 'A' - 'a' wraps
    // round to 224 and fails.
    const __mmask64 lowerBits = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, a), letters);
    const __m512i up = _mm512_mask_sub_epi8(v, lowerBits, v, caseBit);
    const __mmask64 nBits = _mm512_cmpeq_epi8_mask(up, n);
    if ((kUpcase ? lowerBits | nBits : nBits) == 0) continue;
    if constexpr (kUpcase) {
      if (lowerBits != 0) _mm512_storeu_si512(at, up);
    }
    // The mask has 64 bits, so the long long form is needed to find an N in the upper 32 bytes.
    if (nBits != 0) return i + static_cast<size_t>(__builtin_ctzll(nBits));
  }
  return scan_plain<kUpcase>(bases, i, end);
}

#endif  // BASE_SCAN_X86

using ScanFn = size_t (*)(char*, size_t, size_t);

// Gives null for a path this processor or build cannot run. SSE2 needs no test, being part of
// every x86-64.
template <bool kUpcase>
ScanFn path_function(Path path) {
  switch (path) {
    case Path::plain:
      return scan_plain<kUpcase>;
#ifdef BASE_SCAN_X86
    case Path::sse2:
      return scan_sse2<kUpcase>;
    case Path::avx2:
      return __builtin_cpu_supports("avx2") ? scan_avx2<kUpcase> : nullptr;
    case Path::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? scan_avx512<kUpcase>
                                                                                        : nullptr;
#else
    case Path::sse2:
    case Path::avx2:
    case Path::avx512:
      return nullptr;
#endif
  }
  return nullptr;
}

template <bool kUpcase>
ScanFn widest() {
  // Tried from the widest down, so the order of this list is the choice.
  for (const Path path : {Path::avx512, Path::avx2, Path::sse2}) {
    if (const ScanFn fn = path_function<kUpcase>(path)) return fn;
  }
  return scan_plain<kUpcase>;
}

}  // namespace

size_t upcase_to_n_plain(char* bases, size_t from, size_t end) { return scan_plain<true>(bases, from, end); }

size_t upcase_to_n(char* bases, size_t from, size_t end) {
  // A function-local static is set once, on the first call, even when threads make that call
  // together.
  static const ScanFn best = widest<true>();
  return best(bases, from, end);
}

size_t find_n(const char* bases, size_t from, size_t end) {
  static const ScanFn best = widest<false>();
  // The keep-case paths never store.
  return best(const_cast<char*>(bases), from, end);
}

// Asks the upper-casing table alone; the keep-case one has the same tests and so the same answer.
bool runs_here(Path path) { return path_function<true>(path) != nullptr; }

// Call it only for a path that runs_here accepts: for others the function pointer is null. The
// same holds for find_n_by.
size_t upcase_to_n_by(Path path, char* bases, size_t from, size_t end) {
  return path_function<true>(path)(bases, from, end);
}

size_t find_n_by(Path path, const char* bases, size_t from, size_t end) {
  return path_function<false>(path)(const_cast<char*>(bases), from, end);
}

}  // namespace base_scan
