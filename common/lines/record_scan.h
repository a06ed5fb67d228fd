// Record scanner: finds the lines of a run of text, the fields of each line
// and which of their bytes are digits from bit masks, 64 bytes at a time,
// without a loop over every byte. Each 64-byte block becomes three masks
// (separators: field spaces and line feeds; line feeds; decimal digits),
// built with the widest vector instructions the CPU has (AVX-512BW, AVX2,
// else SSE2 or plain code), chosen once at run time. The places where a
// byte's class changes are the field edges: a field starts where a
// separator is followed by another byte and ends where that byte is
// followed by a separator. Every line's edges are consecutive in one array,
// so a line's fields come without a per-byte loop, and an integer column is
// checked by testing its bits of the digit mask.
//
// The fields, values and refusals are exactly those of
// parse_record: the scanner only finds them faster, and any line
// it does not take whole goes to parse_record.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "lines/record_fields.h"

namespace lines {

// Ways to build the masks, from the plainest; `best` is what this CPU runs.
enum class ScanLevel : uint8_t { scalar, sse2, avx2, avx512, best };

// The level in use (the best this CPU has unless set otherwise).
ScanLevel scan_level();
// Uses `level` from now on, or the best this CPU has when it lacks it; for
// tests that compare the levels. Returns the level now in use.
ScanLevel set_scan_level(ScanLevel level);
// The highest level this CPU can run.
ScanLevel best_scan_level();

// Bytes of text taken at once: masks and edges of a window stay in the
// first level caches. A longer line is handed over without edges.
inline constexpr size_t kScanWindow = size_t{1} << 14;
inline constexpr size_t kScanWords = kScanWindow / 64 + 1;

// The masks, edges and lines of one window of text (at most kWindow bytes).
struct ScanWindow {
  uint64_t sep[kScanWords];    // bit i of word w: byte 64w + i is a field space or line feed
  uint64_t digit[kScanWords];  // ... is a decimal digit
  size_t lines = 0;
  bool nul = false;  // some byte is NUL
  uint16_t lineEnd[kScanWindow + 1];    // offset of each line's line feed, or the text's end
  uint16_t lineEdges[kScanWindow + 1];  // edges up to and including lineEnd
  uint16_t edge[kScanWindow + 2 + 8];   // offsets of all edges, in order (+ room for whole stores)
};

// Builds the masks, edges and lines of text[0, n), 0 < n <= kWindow, with
// the level in use. The bytes before and after the text count as separators.
void index_window(const char* text, size_t n, ScanWindow& win);

// The `len` bits of `mask` from bit `from` on, len <= 57, as the low bits.
inline uint64_t bits_at(const uint64_t* mask, size_t from, size_t len) {
  const size_t w = from >> 6;
  const unsigned b = from & 63;
  uint64_t x = mask[w] >> b;
  if (b + len > 64) x |= mask[w + 1] << (64 - b);
  return x & ((uint64_t{1} << len) - 1);
}

// Field c of a line, a column of kind kKind: rec.field[c] from the window's
// edges, then the column checked as detail::parse_fast does, integers and
// simple reals through the digit mask. False when anything is unusual;
// parse_record then decides.
template <Column kKind, size_t N>
[[gnu::always_inline]] inline bool convert_column(const ScanWindow& win, const char* base, const uint16_t* edge, size_t c,
                                                  std::string_view line, Record<N>& rec) {
  const size_t from = edge[2 * c];
  const size_t size = static_cast<size_t>(edge[2 * c + 1]) - from;
  const char* const text = base + from;
  rec.field[c] = std::string_view(text, size);
  if constexpr (kKind == Column::name) {
    if (size > static_cast<size_t>(kMaxNameLength)) return false;
  } else if constexpr (kKind == Column::integer) {
    const bool negative = text[0] == '-';
    const size_t sign = text[0] == '-' || text[0] == '+' ? 1 : 0;
    const size_t digits = size - sign;
    uint32_t magnitude = 0;
    if (digits == 0 || digits > 8 ||
        !detail::short_digits(text + sign, digits, line.data(), line.data() + line.size(), magnitude)) {
      return false;
    }
    rec.integer[c] = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
  } else if constexpr (kKind == Column::unused_integer) {
    // Sign and at most nine digits: always within 32 bits.
    const size_t sign = text[0] == '-' || text[0] == '+' ? 1 : 0;
    const size_t digits = size - sign;
    if (digits == 0 || digits > 9) return false;
    if (bits_at(win.digit, from + sign, digits) != (uint64_t{1} << digits) - 1) return false;
  } else if constexpr (kKind == Column::real) {
    if (!parse_real(rec.field[c], rec.real[c])) return false;
  } else if constexpr (kKind == Column::unused_real) {
    // Digits with at most one point among them, a digit beside it: strtof
    // takes all of that. Other forms ask is_real.
    const size_t sign = text[0] == '-' || text[0] == '+' ? 1 : 0;
    const size_t len = size - sign;
    if (len > 0 && len <= 57) {
      const uint64_t other = ~bits_at(win.digit, from + sign, len) & ((uint64_t{1} << len) - 1);
      if (other == 0) return true;
      if ((other & (other - 1)) == 0 && len >= 2 && text[sign + static_cast<size_t>(std::countr_zero(other))] == '.') {
        return true;
      }
    }
    if (!is_real(rec.field[c])) return false;
  }
  return true;
}

// The N fields of a line by a schema read at run time.
template <size_t N>
bool convert_scanned(const ScanWindow& win, const char* base, const uint16_t* edge, std::string_view line,
                     const Schema<N>& schema, Record<N>& rec) {
  for (size_t c = 0; c < N; ++c) {
    bool ok = false;
    switch (schema[c]) {
      case Column::word:
        ok = convert_column<Column::word>(win, base, edge, c, line, rec);
        break;
      case Column::name:
        ok = convert_column<Column::name>(win, base, edge, c, line, rec);
        break;
      case Column::integer:
        ok = convert_column<Column::integer>(win, base, edge, c, line, rec);
        break;
      case Column::unused_integer:
        ok = convert_column<Column::unused_integer>(win, base, edge, c, line, rec);
        break;
      case Column::real:
        ok = convert_column<Column::real>(win, base, edge, c, line, rec);
        break;
      case Column::unused_real:
        ok = convert_column<Column::unused_real>(win, base, edge, c, line, rec);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// The same by a schema fixed at build time: the column loop unrolled, each
// column's check known to the compiler.
template <Column... kKinds, size_t N>
bool convert_scanned(const ScanWindow& win, const char* base, const uint16_t* edge, std::string_view line,
                     const FixedSchema<kKinds...>&, Record<N>& rec) {
  static_assert(sizeof...(kKinds) == N);
  static constexpr Column kinds[] = {kKinds...};
  return [&]<size_t... C>(std::index_sequence<C...>) {
    return (convert_column<kinds[C]>(win, base, edge, C, line, rec) && ...);
  }(std::make_index_sequence<N>{});
}

// Calls onLine(std::string_view line, const uint16_t* edges, int fields,
// const ScanWindow* win, const char* windowStart) for every line of
// `text` (as the line reader splits them: at each line feed, and a final
// run without one), in order. `edges` holds 2 * fields offsets from
// windowStart, each field's start and end; fields is -1 (and win null) for a
// line longer than a window, which comes without edges. A blank line has no
// fields. onLine returns false to stop.
template <typename OnLine>
void scan_lines(std::string_view text, OnLine&& onLine) {
  thread_local ScanWindow win;
  size_t pos = 0;
  const size_t size = text.size();
  while (pos < size) {
    size_t n = size - pos;
    const char* base = text.data() + pos;
    if (n > kScanWindow) {
      const void* nl = memrchr(base, '\n', kScanWindow);
      if (nl == nullptr) {
        // One line longer than a window: no edges.
        const void* end = std::memchr(base + kScanWindow, '\n', n - kScanWindow);
        const size_t len = end == nullptr ? n : static_cast<size_t>(static_cast<const char*>(end) - base);
        if (!onLine(std::string_view(base, len), nullptr, -1, nullptr, base)) return;
        pos += len + 1;
        continue;
      }
      n = static_cast<size_t>(static_cast<const char*>(nl) - base) + 1;
    }
    index_window(base, n, win);
    size_t from = 0;
    uint32_t e = 0;  // edges before the current line
    for (size_t k = 0; k < win.lines; ++k) {
      const size_t at = win.lineEnd[k];
      const uint32_t through = win.lineEdges[k];
      if (!onLine(std::string_view(base + from, at - from), win.edge + e, static_cast<int>((through - e) / 2), &win,
                  base)) {
        return;
      }
      e = through;
      from = at + 1;
    }
    pos += n;
  }
}

// parse_record for a line that scan_lines handed over; `schema` is a
// Schema<N> or a FixedSchema.
template <typename SchemaT, size_t N>
bool parse_scanned(std::string_view line, const uint16_t* edge, int fields, const ScanWindow* win,
                   const char* windowStart, const SchemaT& schema, Record<N>& rec, std::string& reason) {
  // A field with a NUL byte is refused: the careful path names it.
  if (fields == static_cast<int>(N) && !(win->nul && std::memchr(line.data(), '\0', line.size()) != nullptr) &&
      convert_scanned(*win, windowStart, edge, line, schema, rec)) {
    return true;
  }
  return parse_record(line, static_cast<const Schema<N>&>(schema), rec, reason);
}

}  // namespace lines
