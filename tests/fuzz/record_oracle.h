// The line filters' record rule, stated plainly and independently of
// lines::parse_record, for the fuzz targets to check it against:
//   - fields are the maximal runs of bytes other than blank, tab, CR, VT, FF;
//     a record has exactly 13 of them;
//   - an integer column is an optional sign and at least one decimal digit,
//     within -2147483648 .. 2147483647;
//   - a real column is a text strtof consumes whole, with strtof's value;
//   - a column that no rule reads is refused as an integer or real one is;
//   - an integer column beyond that range is out of range;
//   - a word or name column holds no NUL byte;
//   - a name column has at most 60 bytes;
//   - the first faulty column, from the left, gives the reason.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lines/record_fields.h"

namespace oracle {

using lines::Column;
constexpr size_t kColumns = 13;
using Schema = lines::Schema<kColumns>;

// The schemas as the tools build them in, columns that no rule reads
// included: linksift, hitsieve, hitsieve_merge, hitsieve_rc.
constexpr Column kUnusedInt = Column::unused_integer;
using LinksiftSchema =
    lines::FixedSchema<Column::word, Column::name, Column::word, Column::integer, Column::integer, Column::integer,
                         kUnusedInt, kUnusedInt, kUnusedInt, kUnusedInt, kUnusedInt, kUnusedInt, kUnusedInt>;
using HitsieveSchema =
    lines::FixedSchema<Column::word, Column::word, Column::name, Column::name, kUnusedInt, kUnusedInt, kUnusedInt,
                         kUnusedInt, Column::word, kUnusedInt, Column::unused_real, kUnusedInt, Column::integer>;
using MergeSchema =
    lines::FixedSchema<Column::word, Column::integer, Column::name, Column::name, Column::integer, Column::integer,
                         Column::integer, Column::integer, Column::word, Column::integer, Column::unused_real,
                         kUnusedInt, Column::integer>;
using RcSchema =
    lines::FixedSchema<Column::word, Column::word, Column::name, Column::name, kUnusedInt, kUnusedInt, kUnusedInt,
                         kUnusedInt, Column::word, kUnusedInt, Column::unused_real, kUnusedInt, kUnusedInt>;

// The first kFixedFrom schemas convert every number column (linksift;
// hitsieve and hitsieve_rc; hitsieve_merge with an integer score); the
// others are the tools' own, in the order of the types above.
constexpr size_t kFixedFrom = 3;
inline const std::array<Schema, 7> kSchemas = {{
    {Column::word, Column::name, Column::word, Column::integer, Column::integer, Column::integer, Column::integer,
     Column::integer, Column::integer, Column::integer, Column::integer, Column::integer, Column::integer},
    {Column::word, Column::word, Column::name, Column::name, Column::integer, Column::integer, Column::integer,
     Column::integer, Column::word, Column::integer, Column::real, Column::integer, Column::integer},
    {Column::word, Column::integer, Column::name, Column::name, Column::integer, Column::integer, Column::integer,
     Column::integer, Column::word, Column::integer, Column::real, Column::integer, Column::integer},
    LinksiftSchema{},
    HitsieveSchema{},
    MergeSchema{},
    RcSchema{},
}};

// Calls f(schema) with the fixed-schema twin of kSchemas[k], when it has one.
template <typename F>
void with_fixed_schema(size_t k, F&& f) {
  switch (k) {
    case kFixedFrom:
      f(LinksiftSchema{});
      break;
    case kFixedFrom + 1:
      f(HitsieveSchema{});
      break;
    case kFixedFrom + 2:
      f(MergeSchema{});
      break;
    case kFixedFrom + 3:
      f(RcSchema{});
      break;
    default:
      break;
  }
}

inline bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::string current;
  for (const char c : line) {
    if (separator(c)) {
      if (!current.empty()) fields.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) fields.push_back(current);
  return fields;
}

// Optional sign, digits, in range: decided on the digit string itself.
inline bool expected_integer(const std::string& text, int32_t& value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  std::string digits = text.substr(i);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  const std::string bound = negative ? "2147483648" : "2147483647";
  if (digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound)) return false;
  const long long magnitude = std::stoll(digits);
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

inline bool expected_real(const std::string& text, float& value) {
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

struct Expected {
  bool ok = true;
  std::string reason;
  std::vector<std::string> fields;
  std::array<int32_t, kColumns> integer{};
  std::array<float, kColumns> real{};
};

inline Expected expected_for(const std::string& line, const Schema& schema) {
  Expected e;
  e.fields = fields_of(line);
  if (e.fields.size() != kColumns) {
    e.ok = false;
    e.reason = "expected 13 fields, found " + std::to_string(e.fields.size());
    return e;
  }
  for (size_t c = 0; c < kColumns && e.ok; ++c) {
    const std::string column = "column " + std::to_string(c + 1);
    const std::string& f = e.fields[c];
    const bool text = schema[c] == Column::word || schema[c] == Column::name;
    if (text && f.find('\0') != std::string::npos) {
      e.ok = false;
      e.reason = column + " holds a NUL byte";
    } else if (schema[c] == Column::name && f.size() > 60) {
      e.ok = false;
      e.reason = column + " is longer than 60 characters";
    } else if ((schema[c] == Column::integer || schema[c] == Column::unused_integer) &&
               !expected_integer(f, e.integer[c])) {
      e.ok = false;
      const size_t from = f[0] == '-' || f[0] == '+' ? 1 : 0;
      const bool digits = f.size() > from && f.find_first_not_of("0123456789", from) == std::string::npos;
      e.reason = column + (digits ? " is out of range" : " is not an integer");
    } else if ((schema[c] == Column::real || schema[c] == Column::unused_real) && !expected_real(f, e.real[c])) {
      e.ok = false;
      e.reason = column + " is not a number";
    }
  }
  return e;
}

inline bool blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), separator);
}

}  // namespace oracle
