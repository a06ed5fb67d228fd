// Fuzz target for the line filters' passes over a whole file: the count
// pass, the record pass (lines::record_pass, with the schema of linksift,
// hitsieve or hitsieve_merge) and the output pass (lines::copy_unmarked).
//
// The first byte picks the schema, whether the file is the rest of the
// input or that repeated past 150 kB (so that the record pass splits its runs
// of lines between its two threads), and whether its last line is stretched
// past 64 KiB and left without a line feed (by blanks, which keep a record
// as it is, or by its own bytes); the file is held in memory.
// Oracle, stated here without the library: the count is the number of lines
// (a final run without a line feed is a line); the record pass hands over,
// in order, exactly the non-blank lines as record_oracle.h parses them, and
// at the first faulty line stops with "ERROR main:: <file> line <n>:
// <reason> "; the runs of lines parsed at every level of vector
// instructions of the record scanner, the plain code included, agree with
// the same lines parsed one by one with lines::parse_record; when every
// line is good, the output pass writes every blank
// line and every record whose mask is 0, each with one line feed, in order.
//
// Run: build/fuzz/bin/fuzz_record_pass -max_total_time=60 [corpus dir]

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lines/line_passes.h"
#include "lines/linefile.h"
#include "io/output_file.h"
#include "record_oracle.h"
#include "lines/record_scan.h"

namespace {

int memoryFile = -1;
std::string memoryPath;
std::string outputPath;
std::string workDir;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_record_pass: %s\n", what.c_str());
  std::abort();
}

void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    lines.push_back(text.substr(from, at - from));
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// lines::parse_lines over `text` at every scanner level against the
// lines taken one by one.
// `parsing` is `schema` itself or its fixed-schema twin.
template <typename SchemaT>
void check_parse_levels(const std::string& text, const oracle::Schema& schema, const SchemaT& parsing) {
  lines::ParsedLines<oracle::kColumns> want;
  {
    size_t pos = 0;
    while (pos < text.size() && want.fault == 0) {
      size_t stop = text.find('\n', pos);
      if (stop == std::string::npos) stop = text.size();
      const std::string_view line(text.data() + pos, stop - pos);
      pos = stop + 1;
      ++want.lines;
      if (lines::is_blank(line)) continue;
      want.record.emplace_back();
      if (!lines::parse_record(line, schema, want.record.back(), want.reason)) {
        want.fault = want.lines;
        want.record.pop_back();
        break;
      }
      want.spot.push_back({static_cast<int64_t>(line.data() - text.data()), static_cast<int64_t>(line.size())});
      want.line.push_back(want.lines);
      ++want.count;
    }
  }
  for (const lines::ScanLevel level :
       {lines::ScanLevel::scalar, lines::ScanLevel::sse2, lines::ScanLevel::avx2, lines::ScanLevel::avx512}) {
    if (lines::set_scan_level(level) != level) continue;
    const std::string at = " at scanner level " + std::to_string(static_cast<int>(level));
    lines::ParsedLines<oracle::kColumns> got;
    lines::parse_lines(std::string_view(text), parsing, got);
    check(got.count == want.count, "parse_lines: " + std::to_string(got.count) + " records" + at);
    check(got.lines == want.lines, "parse_lines: lines looked at differ" + at);
    check(got.fault == want.fault, "parse_lines: fault line differs" + at);
    if (want.fault != 0) check(got.reason == want.reason, "parse_lines: reason differs" + at);
    for (size_t i = 0; i < want.count; ++i) {
      check(got.line[i] == want.line[i], "parse_lines: line number differs" + at);
      check(got.spot[i].offset == want.spot[i].offset && got.spot[i].size == want.spot[i].size,
            "parse_lines: line place differs" + at);
      for (size_t c = 0; c < oracle::kColumns; ++c) {
        check(got.record[i].field[c] == want.record[i].field[c], "parse_lines: field differs" + at);
        if (schema[c] == oracle::Column::integer) {
          check(got.record[i].integer[c] == want.record[i].integer[c], "parse_lines: integer differs" + at);
        }
        if (schema[c] == oracle::Column::real) {
          check(std::memcmp(&got.record[i].real[c], &want.record[i].real[c], sizeof(float)) == 0,
                "parse_lines: real differs" + at);
        }
      }
    }
  }
  lines::set_scan_level(lines::ScanLevel::best);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  memoryFile = memfd_create("fuzz_record_pass", 0);
  if (memoryFile < 0) fail("memfd_create failed");
  memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string pattern = (base / "fuzzpassXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  workDir = pattern;
  outputPath = workDir + "/kept";
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(workDir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const size_t schemaIndex = bytes[0] % oracle::kSchemas.size();
  const oracle::Schema& schema = oracle::kSchemas[schemaIndex];
  std::string text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  if ((bytes[0] & 0x80) != 0 && !text.empty()) {
    const std::string piece = text.back() == '\n' ? text : text + "\n";
    while (text.size() < 150000) text += piece;
  }
  if ((bytes[0] & 0x40) != 0 && !text.empty()) {
    if (text.back() == '\n') text.pop_back();
    const size_t lastStart = text.rfind('\n') + 1;  // 0 when there is no line feed
    const std::string own = text.substr(lastStart);
    const size_t length = 65536 + (size * 131) % 70000;
    while (text.size() - lastStart < length) {
      text += (bytes[0] & 0x20) != 0 || own.empty() ? std::string(length - (text.size() - lastStart), ' ') : own;
    }
  }
  if (ftruncate(memoryFile, 0) != 0) fail("ftruncate failed");
  if (!text.empty() && pwrite(memoryFile, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    fail("pwrite failed");
  }
  // A file that starts like a compressed one is read through the
  // decompressor; fuzz_compressed_input covers those.
  for (const std::string magic : {std::string("\x1f\x8b"), std::string("\xfd" "7zXZ", 5),
                                  std::string("\x28\xb5\x2f\xfd"), std::string("BZh")}) {
    if (text.compare(0, magic.size(), magic) == 0) return 0;
  }
  check_parse_levels(text, schema, schema);
  oracle::with_fixed_schema(schemaIndex, [&](const auto& fixed) { check_parse_levels(text, schema, fixed); });
  const std::vector<std::string> lines = lines_of(text);
  const char* path = memoryPath.c_str();

  static lines::LineFile file;  // kept across inputs, as its buffer is large
  int64_t counted = -1;
  check(lines::count_pass(file, path, "cannot open", counted).empty(), "count pass failed");
  check(counted == static_cast<int64_t>(lines.size()), "count pass: " + std::to_string(counted) + " lines, expected " +
                                                           std::to_string(lines.size()));
  const lines::FileStamp stamp = file.stamp();

  // The records the pass should hand over, and where it should stop.
  std::vector<oracle::Expected> expected;
  std::string expectedProblem;
  for (size_t k = 0; k < lines.size() && expectedProblem.empty(); ++k) {
    if (oracle::blank(lines[k])) continue;
    oracle::Expected e = oracle::expected_for(lines[k], schema);
    if (!e.ok) {
      expectedProblem = "ERROR main:: " + memoryPath + " line " + std::to_string(k + 1) + ": " + e.reason + " ";
    } else {
      expected.push_back(std::move(e));
    }
  }

  check(lines::reopen(file, path, stamp, "cannot reopen").empty(), "reopen failed");
  size_t rows = 0;
  const std::string problem =
      lines::record_pass(file, path, counted, schema, [&](int64_t row, const lines::Record<oracle::kColumns>& rec) {
        check(row == static_cast<int64_t>(rows) && rows < expected.size(), "record pass hands over an extra row");
        const oracle::Expected& e = expected[rows++];
        for (size_t c = 0; c < oracle::kColumns; ++c) {
          check(rec.field[c] == e.fields[c], "row " + std::to_string(row) + ": field differs");
          if (schema[c] == oracle::Column::integer) check(rec.integer[c] == e.integer[c], "integer differs");
          if (schema[c] == oracle::Column::real) {
            check(std::memcmp(&rec.real[c], &e.real[c], sizeof(float)) == 0, "real differs");
          }
        }
      });
  check(problem == expectedProblem, "record pass said \"" + problem + "\", expected \"" + expectedProblem + "\"");
  check(rows == expected.size(), "record pass handed over " + std::to_string(rows) + " rows, expected " +
                                     std::to_string(expected.size()));
  if (!problem.empty()) return 0;

  // Output pass with a mask that drops some records.
  std::vector<char> mask(rows + 1, 0);
  std::string kept;
  size_t row = 0;
  for (const std::string& line : lines) {
    if (!oracle::blank(line)) {
      mask[row] = (row * 7 + bytes[0]) % 3 == 0;
      if (mask[row++] != 0) continue;
    }
    kept += line + "\n";
  }
  static io::OutputFile out;  // kept across inputs, as its buffer is large
  check(lines::reopen(file, path, stamp, "cannot reopen").empty(), "reopen failed");
  check(out.open(outputPath.c_str()), "cannot open the output");
  const std::string copyProblem = lines::copy_unmarked(file, path, static_cast<int64_t>(rows), mask, out);
  check(copyProblem.empty(), "output pass said " + copyProblem);
  check(out.close(), "cannot write the output");
  check(slurp(outputPath) == kept, "output pass wrote other lines than the unmarked ones");
  return 0;
}
