// Fuzz target for the 13-field record check (records::parse_record).
//
// The first byte picks one of the line filters' schemas, the rest is one
// line. The parser must agree with the rule as record_oracle.h states it, on
// acceptance, on the reason for a refusal and on every field and value it
// hands back.
//
// Run: build/fuzz/bin/fuzz_record_fields -max_total_time=60 [corpus dir]

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "record_fields.h"
#include "record_oracle.h"

namespace {

using oracle::Column;
using oracle::kColumns;
using oracle::Schema;

[[noreturn]] void fail(const std::string& what, const std::string& line) {
  std::fprintf(stderr, "fuzz_record_fields: %s\nline: [", what.c_str());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fprintf(stderr, "]\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const Schema& schema = oracle::kSchemas[bytes[0] % oracle::kSchemas.size()];
  std::string line(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  // A line never holds a line feed: the reader splits there.
  line.resize(std::min(line.size(), line.find('\n')));

  records::Record<kColumns> rec;
  std::string reason;
  const bool ok = records::parse_record(std::string_view(line), schema, rec, reason);
  const oracle::Expected e = oracle::expected_for(line, schema);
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
