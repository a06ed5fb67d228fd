// Fuzz target for the 13-field record check (records::parse_record).
//
// The first byte picks one of the line filters' schemas, the rest is one
// line. The harness states the rule again, independently and plainly, and
// the parser must agree with it on acceptance, on the reason for a refusal
// and on every field and value it hands back:
//   - fields are the maximal runs of bytes other than blank, tab, CR, VT, FF;
//     a record has exactly 13 of them;
//   - an integer column is an optional sign and at least one decimal digit,
//     within -2147483648 .. 2147483647;
//   - a real column is a text strtof consumes whole, with strtof's value;
//   - a name column has at most 60 bytes;
//   - the first faulty column, from the left, gives the reason.
//
// Run: build/fuzz/bin/fuzz_record_fields -max_total_time=60 [corpus dir]

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "record_fields.h"

namespace {

using records::Column;
constexpr size_t kColumns = 13;
using Schema = records::Schema<kColumns>;

// linksift; hitsieve and hitsieve_rc; hitsieve_merge (integer score).
const std::array<Schema, 3> kSchemas = {{
    {Column::word, Column::name, Column::word, Column::integer, Column::integer, Column::integer, Column::integer,
     Column::integer, Column::integer, Column::integer, Column::integer, Column::integer, Column::integer},
    {Column::word, Column::word, Column::name, Column::name, Column::integer, Column::integer, Column::integer,
     Column::integer, Column::word, Column::integer, Column::real, Column::integer, Column::integer},
    {Column::word, Column::integer, Column::name, Column::name, Column::integer, Column::integer, Column::integer,
     Column::integer, Column::word, Column::integer, Column::real, Column::integer, Column::integer},
}};

[[noreturn]] void fail(const std::string& what, const std::string& line) {
  std::fprintf(stderr, "fuzz_record_fields: %s\nline: [", what.c_str());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fprintf(stderr, "]\n");
  std::abort();
}

bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> fields_of(const std::string& line) {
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
bool expected_integer(const std::string& text, int32_t& value) {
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

bool expected_real(const std::string& text, float& value) {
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

Expected expected_for(const std::string& line, const Schema& schema) {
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
    if (schema[c] == Column::name && f.size() > 60) {
      e.ok = false;
      e.reason = column + " is longer than 60 characters";
    } else if (schema[c] == Column::integer && !expected_integer(f, e.integer[c])) {
      e.ok = false;
      e.reason = column + " is not an integer";
    } else if (schema[c] == Column::real && !expected_real(f, e.real[c])) {
      e.ok = false;
      e.reason = column + " is not a number";
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const Schema& schema = kSchemas[bytes[0] % kSchemas.size()];
  const std::string line(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  records::Record<kColumns> rec;
  std::string reason;
  const bool ok = records::parse_record(std::string_view(line), schema, rec, reason);
  const Expected e = expected_for(line, schema);
  if (ok != e.ok) fail(ok ? "accepted a faulty record (" + e.reason + ")" : "refused a good record: " + reason, line);
  if (!ok) {
    if (reason != e.reason) fail("reason \"" + reason + "\", expected \"" + e.reason + "\"", line);
    return 0;
  }
  for (size_t c = 0; c < kColumns; ++c) {
    if (rec.field[c] != e.fields[c]) fail("field " + std::to_string(c + 1) + " differs", line);
    if (schema[c] == Column::integer && rec.integer[c] != e.integer[c]) {
      fail("integer in column " + std::to_string(c + 1) + " differs", line);
    }
    if (schema[c] == Column::real && std::memcmp(&rec.real[c], &e.real[c], sizeof(float)) != 0) {
      fail("real in column " + std::to_string(c + 1) + " differs from strtof", line);
    }
  }
  if (records::is_blank(line)) fail("a record on a blank line", line);
  return 0;
}
