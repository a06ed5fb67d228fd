// Whitespace-separated records of a fixed number of columns, checked
// strictly: every non-blank line is exactly one record, integer columns hold
// a sign and digits only, names fit their 60-character slots, and no field
// holds a NUL byte (C text would end there, so two names would compare as
// one).
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lines {

inline constexpr int kMaxNameLength = 60;

// Blank, tab, CR, VT and FF separate fields; a line of only these is blank.
inline bool is_field_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits `line` into at most `maxFields` fields stored in `out`; returns the
// number of fields the line has in all (it may exceed maxFields).
int split_fields(std::string_view line, std::string_view* out, int maxFields);

bool is_blank(std::string_view line);

// Optional sign and decimal digits, within the signed 32-bit range.
bool parse_int32(std::string_view text, int32_t& value);
// Optional sign and at least one decimal digit, whatever its value.
bool is_decimal(std::string_view text);
// True when parse_real would accept `text`, without converting the usual
// forms (sign, digits, point, exponent).
bool is_real(std::string_view text);
// The whole field must be consumed by strtof.
bool parse_real(std::string_view text, float& value);

// `unused_integer` and `unused_real` are columns that no rule reads: they are
// refused exactly as `integer` and `real` are, but their value is not
// converted.
enum class Column : uint8_t { word, name, integer, real, unused_integer, unused_real };

template <size_t N>
using Schema = std::array<Column, N>;

// A schema fixed when the program is built. It is a Schema<N> everywhere;
// the record scanner also takes each column's check at compile time from it,
// with no branch on the kind of column.
template <Column... kKinds>
struct FixedSchema : Schema<sizeof...(kKinds)> {
  constexpr FixedSchema() : Schema<sizeof...(kKinds)>{kKinds...} {}
};

// The number of columns of a schema type.
template <typename S>
struct SchemaSize;
template <size_t N>
struct SchemaSize<Schema<N>> : std::integral_constant<size_t, N> {};
template <Column... kKinds>
struct SchemaSize<FixedSchema<kKinds...>> : std::integral_constant<size_t, sizeof...(kKinds)> {};
template <typename S>
inline constexpr size_t kSchemaSize = SchemaSize<std::remove_cvref_t<S>>::value;

template <size_t N>
struct Record {
  std::array<std::string_view, N> field;
  std::array<int32_t, N> integer{};
  std::array<float, N> real{};
};

// Explains why a record was refused, in the words of the error message.
std::string reason_wrong_count(int found, int expected);
std::string reason_not_integer(int column);
std::string reason_out_of_range(int column);
std::string reason_holds_nul(int column);
std::string reason_not_number(int column);
std::string reason_too_long(int column);

namespace detail {

inline constexpr std::array<bool, 256> kFieldSpace = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) t[c] = true;
  return t;
}();

inline bool space_at(const char* p) { return kFieldSpace[static_cast<unsigned char>(*p)]; }

// Lines shorter than this are split through bit masks of their field
// spaces, 16 bytes at a time; longer ones byte by byte.
inline constexpr size_t kMaskedLine = 255;
inline constexpr size_t kMaskWords = (kMaskedLine + 63) / 64;

// Bit i of word i / 64 is set when byte i of the line is a field space.
inline uint32_t space_bits16(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Tab, LF, VT, FF, CR are 9 to 13: byte - 9 is at most 4 (unsigned).
  const __m128i low = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low);
  const __m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  return static_cast<uint32_t>(_mm_movemask_epi8(space)) & 0xFFFFu;
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(space_at(p + i)) << i;
  return bits;
#endif
}

// Field bits of a line shorter than kMaskedLine: set for every byte that is
// not a field space, clear from the line's end on.
inline void mask_fields(std::string_view line, uint64_t (&field)[kMaskWords]) {
  const size_t n = line.size();
  uint64_t space[kMaskWords] = {};
  size_t i = 0;
  for (; i + 16 <= n; i += 16) space[i >> 6] |= uint64_t{space_bits16(line.data() + i)} << (i & 63);
  if (i < n) {
    uint32_t bits;
    if (n >= 16) {
      // The last 16 bytes of the line, shifted to start at i.
      bits = space_bits16(line.data() + n - 16) >> (16 - (n - i));
    } else {
      char tail[16] = {};
      std::memcpy(tail, line.data(), n);
      bits = space_bits16(tail);
    }
    space[i >> 6] |= uint64_t{bits} << (i & 63);
  }
  for (size_t w = 0; w < kMaskWords; ++w) {
    const size_t from = w * 64;
    const uint64_t valid = n >= from + 64 ? ~uint64_t{0} : n <= from ? 0 : (uint64_t{1} << (n - from)) - 1;
    field[w] = ~space[w] & valid;
  }
}

// Splits `line` into its fields; false unless there are exactly N.
template <size_t N>
bool split_exact(std::string_view line, std::array<std::string_view, N>& field) {
  const size_t n = line.size();
  if (n < kMaskedLine) {
    uint64_t f[kMaskWords];
    mask_fields(line, f);
    // A field starts where a field bit follows a clear one and ends where a
    // clear bit follows a field bit; the line's end is clear.
    uint64_t starts[kMaskWords];
    uint64_t ends[kMaskWords];
    uint64_t carry = 0;
    const size_t words = n / 64 + 1;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t before = (f[w] << 1) | carry;
      carry = f[w] >> 63;
      starts[w] = f[w] & ~before;
      ends[w] = ~f[w] & before;
    }
    size_t c = 0;
    size_t e = 0;
    for (size_t w = 0; w < words; ++w) {
      for (uint64_t x = starts[w]; x != 0; x &= x - 1) {
        if (c == N) return false;
        field[c++] = std::string_view(line.data() + w * 64 + static_cast<size_t>(__builtin_ctzll(x)), 0);
      }
      for (uint64_t x = ends[w]; x != 0; x &= x - 1) {
        const char* stop = line.data() + w * 64 + static_cast<size_t>(__builtin_ctzll(x));
        field[e] = std::string_view(field[e].data(), static_cast<size_t>(stop - field[e].data()));
        ++e;
      }
    }
    return c == N;
  }
  const char* p = line.data();
  const char* const end = p + n;
  for (size_t c = 0; c < N; ++c) {
    while (p < end && space_at(p)) ++p;
    if (p == end) return false;
    const char* const start = p;
    while (p < end && !space_at(p)) ++p;
    field[c] = std::string_view(start, static_cast<size_t>(p - start));
  }
  while (p < end && space_at(p)) ++p;
  return p == end;
}

inline unsigned digit_of(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// The n (1 to 8) bytes at p as one little-endian word (bytes beyond n are
// left as they come), read with one load inside [lineStart, lineEnd).
inline uint64_t load_short(const char* p, size_t n, const char* lineStart, const char* lineEnd) {
  uint64_t x = 0;
  if (lineEnd - p >= 8) {
    std::memcpy(&x, p, 8);
  } else if (lineEnd - lineStart >= 8) {
    // The line's last eight bytes, shifted down to start at p.
    std::memcpy(&x, lineEnd - 8, 8);
    x >>= 8 * static_cast<unsigned>(p - (lineEnd - 8));
  } else {
    for (size_t i = 0; i < n; ++i) x |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return x;
}

inline constexpr uint64_t kEveryByte(uint8_t b) { return uint64_t{b} * 0x0101010101010101ull; }

// Digits of a field of 1 to 8 characters, eight at a time: true when all n
// are decimal digits, and then `value` holds their number.
inline bool short_digits(const char* p, size_t n, const char* lineStart, const char* lineEnd, uint32_t& value) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t mask = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    const uint64_t x = load_short(p, n, lineStart, lineEnd);
    // Bytes 0x30 to 0x3F, then of those 0x30 to 0x39 (adding 6 stays below
    // 0x40); a carry out of the bytes beyond n only runs further up.
    if (((x & kEveryByte(0xF0)) ^ kEveryByte(0x30)) & mask) return false;
    if ((((x + kEveryByte(0x06)) & kEveryByte(0xF0)) ^ kEveryByte(0x30)) & mask) return false;
    // Right-align as eight digits with leading zeros, then combine in pairs.
    uint64_t v = ((x - kEveryByte(0x30)) & mask) << (8 * (8 - n));
    v = (v * 10) + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    value = static_cast<uint32_t>(v);
    return true;
  } else {
    uint32_t acc = 0;
    for (size_t i = 0; i < n; ++i) {
      const unsigned d = digit_of(p[i]);
      if (d > 9) return false;
      acc = acc * 10 + d;
    }
    value = acc;
    return true;
  }
}

// One scan that splits and converts a well-formed record; anything unusual
// returns false and the careful path below names the fault.
template <size_t N>
bool parse_fast(std::string_view line, const Schema<N>& schema, Record<N>& rec) {
  if (!split_exact(line, rec.field)) return false;
  const char* const lineEnd = line.data() + line.size();
  for (size_t c = 0; c < N; ++c) {
    const std::string_view text = rec.field[c];
    switch (schema[c]) {
      case Column::word:
        break;
      case Column::name:
        if (text.size() > static_cast<size_t>(kMaxNameLength)) return false;
        break;
      case Column::integer:
      case Column::unused_integer: {
        // Up to eight digits after the sign; longer ones take the careful
        // path, which also names every fault.
        const bool negative = text[0] == '-';
        const size_t from = text[0] == '-' || text[0] == '+' ? 1 : 0;
        const size_t digits = text.size() - from;
        uint32_t magnitude = 0;
        if (digits == 0 || digits > 8 || !short_digits(text.data() + from, digits, line.data(), lineEnd, magnitude)) return false;
        if (schema[c] == Column::integer) {
          rec.integer[c] = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
        }
        break;
      }
      case Column::real:
        if (!parse_real(text, rec.real[c])) return false;
        break;
      case Column::unused_real:
        if (!is_real(text)) return false;
        break;
    }
  }
  return true;
}

}  // namespace detail

// Parses a non-blank line by `schema`. On a fault writes the reason and
// returns false.
template <size_t N>
bool parse_record(std::string_view line, const Schema<N>& schema, Record<N>& rec, std::string& reason) {
  // The fast scan does not look inside word and name fields.
  if (std::memchr(line.data(), '\0', line.size()) == nullptr && detail::parse_fast(line, schema, rec)) return true;
  const int found = split_fields(line, rec.field.data(), static_cast<int>(N));
  if (found != static_cast<int>(N)) {
    reason = reason_wrong_count(found, static_cast<int>(N));
    return false;
  }
  for (size_t c = 0; c < N; ++c) {
    switch (schema[c]) {
      case Column::word:
      case Column::name:
        if (std::memchr(rec.field[c].data(), '\0', rec.field[c].size()) != nullptr) {
          reason = reason_holds_nul(static_cast<int>(c) + 1);
          return false;
        }
        if (schema[c] == Column::name && rec.field[c].size() > static_cast<size_t>(kMaxNameLength)) {
          reason = reason_too_long(static_cast<int>(c) + 1);
          return false;
        }
        break;
      case Column::integer:
      case Column::unused_integer:
        if (!parse_int32(rec.field[c], rec.integer[c])) {
          const int column = static_cast<int>(c) + 1;
          reason = is_decimal(rec.field[c]) ? reason_out_of_range(column) : reason_not_integer(column);
          return false;
        }
        break;
      case Column::real:
      case Column::unused_real:
        if (!parse_real(rec.field[c], rec.real[c])) {
          reason = reason_not_number(static_cast<int>(c) + 1);
          return false;
        }
        break;
    }
  }
  return true;
}

}  // namespace lines
