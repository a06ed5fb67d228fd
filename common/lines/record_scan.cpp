/*
 * Turns a window of text into separator, line feed, digit and NUL masks, 64 bytes per block, and
 * from those into the sorted field edges and line ends of a ScanWindow. One templated loop,
 * index_with, does the work; each instruction level supplies only its block classifier and a
 * wrapper compiled for that level. The wrapper for the current level sits in a function pointer
 * that starts at the best level the CPU reports and changes only through set_scan_level.
 * index_window calls through that pointer, so callers never see which level ran.
 */
#include "lines/record_scan.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#define RECORD_SCAN_X86 1
#endif

namespace lines {

namespace {

// The three masks of one 64-byte block.
struct Masks {
  // Bit i stands for byte i of the block. A line feed sets its bit both here and in nl, so it
  // closes the field before it just as a blank does.
  uint64_t sep;
  uint64_t nl;
  uint64_t digit;
  uint64_t nul;
};

// Byte by byte, for any CPU.
Masks classify_scalar(const char* p) {
  Masks m{0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    // Tab, line feed, VT, FF and CR are 9 to 13.
    m.sep |= static_cast<uint64_t>(c == ' ' || (c >= '\t' && c <= '\r')) << i;
    m.nl |= static_cast<uint64_t>(c == '\n') << i;
    m.digit |= static_cast<uint64_t>(c >= '0' && c <= '9') << i;
    m.nul |= static_cast<uint64_t>(c == 0) << i;
  }
  return m;
}

#ifdef RECORD_SCAN_X86
// Bytes from lo to lo + span (unsigned): byte - lo is at most span.
inline __m128i in_range_sse2(__m128i v, char lo, char span) {
  // The subtraction wraps, so bytes below lo become large and fail the test too: with lo 9 and
  // span 4, byte 8 turns into 255 and a blank into 23. SSE2 has no unsigned byte comparison, hence
  // the minimum followed by an equality test.
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
}

inline uint64_t bits16(__m128i m, int i) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * i);
}

Masks classify_sse2(const char* p) {
  Masks m{0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    m.sep |= bits16(_mm_or_si128(in_range_sse2(v, '\t', 4), _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))), i);
    m.nl |= bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), i);
    m.digit |= bits16(in_range_sse2(v, '0', 9), i);
    m.nul |= bits16(_mm_cmpeq_epi8(v, _mm_setzero_si128()), i);
  }
  return m;
}

__attribute__((target("avx2"))) inline __m256i in_range_avx2(__m256i v, char lo, char span) {
  const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8(lo));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(span)), d);
}

__attribute__((target("avx2"))) inline uint64_t bits32(__m256i m, int i) {
  // The mask comes back as a signed int, negative when byte 31 matches. Without the step through
  // uint32_t, widening it for i = 0 would set the upper 32 bits as well.
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m))) << (32 * i);
}

__attribute__((target("avx2"))) inline Masks classify_avx2(const char* p) {
  Masks m{0, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    m.sep |= bits32(_mm256_or_si256(in_range_avx2(v, '\t', 4), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '))), i);
    m.nl |= bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), i);
    m.digit |= bits32(in_range_avx2(v, '0', 9), i);
    m.nul |= bits32(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), i);
  }
  return m;
}

__attribute__((target("avx512f,avx512bw"))) inline Masks classify_avx512(const char* p) {
  const __m512i v = _mm512_loadu_si512(p);
  Masks m;
  m.sep = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('\t')), _mm512_set1_epi8(4)) |
          _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' '));
  m.nl = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
  m.digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
  m.nul = _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
  return m;
}
#endif

// The window's masks, edges and lines, with `classify` for each block.
// Inlined into one function per level, so that each is compiled for the
// instructions of its level (count-trailing-zeros and population count
// among them).
template <typename Classify>
__attribute__((always_inline)) inline void index_with(const char* text, size_t n, ScanWindow& win,
                                                      Classify classify) {
  // One word more than the full blocks, even when n is a multiple of 64. For n = 64 the second
  // block is all padding, and its first bit supplies the edge at offset 64 that ends a field
  // touching the end of the text.
  const size_t words = n / 64 + 1;
  uint64_t carry = 1;  // the byte before the text is a separator
  uint32_t count = 0;  // edges so far
  size_t lines = 0;
  uint64_t nul = 0;
  uint16_t* out = win.edge;
  for (size_t w = 0; w < words; ++w) {
    Masks m;
    if ((w + 1) * 64 <= n) {
      m = classify(text + w * 64);
    } else {
      // The last, partial block, padded with blanks.
      char tail[64];
      // Blanks count as separators, so the padding closes an open last field at offset n and adds
      // no other edge. Zero bytes here would wrongly set the NUL flag.
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, text + w * 64, n - w * 64);
      m = classify(tail);
    }
    win.sep[w] = m.sep;
    win.digit[w] = m.digit;
    nul |= m.nul;
    // A bit is set where a byte's class differs from that of the byte before it. For "ab c" and a
    // line feed, the edges are 0, 2, 3 and 4: fields [0, 2) and [3, 4). Since the scan begins as
    // if after a separator, edges alternate between start and end.
    uint64_t edges = m.sep ^ ((m.sep << 1) | carry);
    // Hands the class of byte 63 to the next block, so a field crossing the boundary is not split
    // there.
    carry = m.sep >> 63;
    const auto base = static_cast<uint16_t>(w * 64);
    // Each line feed ends a line: the edges up to and including it.
    for (uint64_t nl = m.nl; nl != 0; nl &= nl - 1) {
      const int at = std::countr_zero(nl);
      win.lineEnd[lines] = static_cast<uint16_t>(base + at);
      // The shift keeps bits 0 to at, and stays below 64 even for at = 63. The edge on the line
      // feed itself ends the line's last field, so it must be counted; the total here is therefore
      // even, and scan_lines can halve differences to get field counts.
      win.lineEdges[lines] = static_cast<uint16_t>(count + std::popcount(edges & (~uint64_t{0} >> (63 - at))));
      ++lines;
    }
    const int k = std::popcount(edges);
    // Whole groups of four stores; the ones past k are overwritten next.
    for (int i = 0; i < k; i += 4) {
      // Once edges runs out, std::countr_zero returns 64 and clearing the lowest bit leaves zero,
      // so surplus stores are well defined. At most three land past k, within the spare entries of
      // win.edge.
      out[i] = static_cast<uint16_t>(base + std::countr_zero(edges));
      edges &= edges - 1;
      out[i + 1] = static_cast<uint16_t>(base + std::countr_zero(edges));
      edges &= edges - 1;
      out[i + 2] = static_cast<uint16_t>(base + std::countr_zero(edges));
      edges &= edges - 1;
      out[i + 3] = static_cast<uint16_t>(base + std::countr_zero(edges));
      edges &= edges - 1;
    }
    out += k;
    count += static_cast<uint32_t>(k);
  }
  // A final line without a line feed ends with the text.
  if (text[n - 1] != '\n') {
    // count already includes the edge at n that the padding produced, so a field ending with the
    // text is complete.
    win.lineEnd[lines] = static_cast<uint16_t>(n);
    win.lineEdges[lines] = static_cast<uint16_t>(count);
    ++lines;
  }
  win.lines = lines;
  win.nul = nul != 0;
}

void index_scalar(const char* text, size_t n, ScanWindow& win) { index_with(text, n, win, classify_scalar); }

#ifdef RECORD_SCAN_X86
void index_sse2(const char* text, size_t n, ScanWindow& win) { index_with(text, n, win, classify_sse2); }

__attribute__((target("avx2,bmi,bmi2,popcnt"))) void index_avx2(const char* text, size_t n, ScanWindow& win) {
  // The lambda carries its own target attribute because classify_avx2 can be inlined only into
  // code that is itself compiled for AVX2.
  index_with(text, n, win, [](const char* p) __attribute__((target("avx2"))) { return classify_avx2(p); });
}

__attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt"))) void index_avx512(const char* text, size_t n,
                                                                                  ScanWindow& win) {
  index_with(text, n, win, [](const char* p) __attribute__((target("avx512f,avx512bw"))) { return classify_avx512(p); });
}
#endif

using IndexWindow = void (*)(const char*, size_t, ScanWindow&);

ScanLevel detect_best() {
#ifdef RECORD_SCAN_X86
  __builtin_cpu_init();
  // The wrappers for AVX2 and AVX-512 are compiled with these bit instructions too, so a CPU
  // lacking any of them drops to SSE2, which every x86-64 CPU has.
  const bool bitOps = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  if (bitOps && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f")) return ScanLevel::avx512;
  if (bitOps && __builtin_cpu_supports("avx2")) return ScanLevel::avx2;
  return ScanLevel::sse2;
#else
  return ScanLevel::scalar;
#endif
}

IndexWindow index_function(ScanLevel level) {
  switch (level) {
#ifdef RECORD_SCAN_X86
    case ScanLevel::avx512:
      return index_avx512;
    case ScanLevel::avx2:
      return index_avx2;
    case ScanLevel::sse2:
      return index_sse2;
#endif
    default:
      return index_scalar;
  }
}

// The two members are stored separately, not as a pair. index_window reads only index and
// scan_level only level, so neither depends on both changing at once.
struct Choice {
  std::atomic<ScanLevel> level;
  std::atomic<IndexWindow> index;
};

Choice& choice() {
  // Built on first use, which also makes it usable from initializers of other static objects.
  static Choice c{best_scan_level(), index_function(best_scan_level())};
  return c;
}

}  // namespace

ScanLevel best_scan_level() {
  static const ScanLevel best = detect_best();
  return best;
}

ScanLevel scan_level() { return choice().level.load(std::memory_order_relaxed); }

ScanLevel set_scan_level(ScanLevel level) {
  const ScanLevel best = best_scan_level();
  // Relies on the enumerators being ordered from plainest to widest: asking for avx512 on a CPU
  // whose best is avx2 yields avx2, while scalar is kept as asked.
  if (level == ScanLevel::best || level > best) level = best;
  choice().level.store(level, std::memory_order_relaxed);
  choice().index.store(index_function(level), std::memory_order_relaxed);
  return level;
}

// The pointer is read once per window, so a changed level applies from the next window on.
void index_window(const char* text, size_t n, ScanWindow& win) { choice().index.load(std::memory_order_relaxed)(text, n, win); }

}  // namespace lines
