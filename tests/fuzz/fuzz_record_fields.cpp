// Fuzz target for the 13-field record check (lines::parse_record).
//
// The first byte picks one of the line filters' schemas, the rest is one
// line. The parser must agree with the rule as record_oracle.h states it, on
// acceptance, on the reason for a refusal and on every field and value it
// hands back. The record scanner (record_scan.h) must find the same at every
// level of vector instructions this CPU has, the plain code included, with
// the line at several places within 64-byte blocks.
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

#include "lines/record_fields.h"
#include "lines/record_scan.h"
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

// The scanner's view of `line`, placed after `pad` bytes of other lines, at
// each level, against parse_record's.
// `parsing` is `schema` itself or its fixed-schema twin.
template <typename SchemaT>
void check_scanner(const std::string& line, const Schema& schema, const SchemaT& parsing, bool ok,
                   const std::string& reason, const lines::Record<kColumns>& rec, size_t pad) {
  std::string text(pad, ' ');
  if (pad > 0) text[pad - 1] = '\n';
  const size_t at = text.size();
  text += line;
  if (pad % 2 == 1) text += '\n';
  for (const lines::ScanLevel level :
       {lines::ScanLevel::scalar, lines::ScanLevel::sse2, lines::ScanLevel::avx2, lines::ScanLevel::avx512}) {
    if (lines::set_scan_level(level) != level) continue;
    int seen = 0;
    lines::scan_lines(std::string_view(text), [&](std::string_view l, const uint16_t* edge, int fields,
                                                    const lines::ScanWindow* win, const char* base) {
      if (static_cast<size_t>(l.data() - text.data()) != at) return true;  // the padding
      ++seen;
      if (l != std::string_view(line)) fail("scanner: the line differs", line);
      if (fields >= 0) {
        std::string_view all[kColumns + 1];
        if (fields != lines::split_fields(l, all, kColumns + 1)) fail("scanner: field count differs", line);
      }
      if ((fields == 0) != lines::is_blank(l) && fields >= 0) fail("scanner: blank differs", line);
      if (lines::is_blank(l)) return true;
      lines::Record<kColumns> got;
      std::string why;
      const bool gotOk = lines::parse_scanned(l, edge, fields, win, base, parsing, got, why);
      if (gotOk != ok) fail("scanner: acceptance differs", line);
      if (!ok) {
        if (why != reason) fail("scanner: reason \"" + why + "\", expected \"" + reason + "\"", line);
        return true;
      }
      for (size_t c = 0; c < kColumns; ++c) {
        if (got.field[c] != rec.field[c]) fail("scanner: field " + std::to_string(c + 1) + " differs", line);
        if (schema[c] == Column::integer && got.integer[c] != rec.integer[c]) fail("scanner: integer differs", line);
        if (schema[c] == Column::real && std::memcmp(&got.real[c], &rec.real[c], sizeof(float)) != 0) {
          fail("scanner: real differs", line);
        }
      }
      return true;
    });
    if (seen != (line.empty() && pad % 2 == 0 ? 0 : 1)) fail("scanner: " + std::to_string(seen) + " lines", line);
  }
  lines::set_scan_level(lines::ScanLevel::best);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const size_t schemaIndex = bytes[0] % oracle::kSchemas.size();
  const Schema& schema = oracle::kSchemas[schemaIndex];
  std::string line(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  // A line never holds a line feed: the reader splits there.
  line.resize(std::min(line.size(), line.find('\n')));

  lines::Record<kColumns> rec;
  std::string reason;
  const bool ok = lines::parse_record(std::string_view(line), schema, rec, reason);
  const oracle::Expected e = oracle::expected_for(line, schema);
  if (ok != e.ok) fail(ok ? "accepted a faulty record (" + e.reason + ")" : "refused a good record: " + reason, line);
  for (const size_t pad : {size_t{0}, (size + 17) % 64, size_t{63}}) {
    check_scanner(line, schema, schema, ok, reason, rec, pad);
    oracle::with_fixed_schema(schemaIndex, [&](const auto& fixed) {
      check_scanner(line, schema, fixed, ok, reason, rec, pad);
    });
  }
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
  if (lines::is_blank(line)) fail("a record on a blank line", line);
  return 0;
}
