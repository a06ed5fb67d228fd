// Fuzz target for the line reader (lines::LineFile): its three passes
// over one file, count_lines, for_each_line and for_each_block.
//
// The input is a header of four bytes and a text. The header stretches one
// line of the text to a length of up to 1 MiB (its bytes repeated) and says
// whether the file ends with a line feed, so that lines far longer than the
// reader's first buffer, and a long last line without a line feed, are met
// although the fuzzer's inputs are short.
// Oracle: the lines are the runs of bytes up to each line feed, and a final
// run without one; count_lines counts them, for_each_line hands each over
// once (terminated but for that final run), and for_each_block hands over
// their text whole, in order, cut only behind line feeds.
//
// Run: build/fuzz/bin/fuzz_line_reader -max_total_time=60 [corpus dir]

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lines/linefile.h"

namespace {

int memoryFile = -1;
std::string memoryPath;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_line_reader: %s\n", what.c_str());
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

// The file the header describes: line `which` (of the text's lines) grown to
// `length` bytes by repeating its own bytes, lines joined by line feeds, and
// a final line feed only when `terminated`.
std::string file_text(const uint8_t* bytes, size_t size) {
  const size_t length = (size_t{bytes[1]} << 12 | size_t{bytes[2]} << 4 | (bytes[3] >> 4)) % ((size_t{1} << 20) + 1);
  const bool terminated = (bytes[0] & 1) != 0;
  std::vector<std::string> lines = lines_of(std::string(reinterpret_cast<const char*>(bytes) + 4, size - 4));
  if (lines.empty()) lines.emplace_back();
  std::string& line = lines[(bytes[0] >> 1) % lines.size()];
  if (line.empty()) line.assign(1, static_cast<char>(bytes[3] == '\n' ? ' ' : bytes[3]));
  while (line.size() * 2 <= length) line += line;
  if (line.size() < length) line += line.substr(0, length - line.size());
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || terminated) text += '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  memoryFile = memfd_create("fuzz_line_reader", 0);
  if (memoryFile < 0) fail("memfd_create failed");
  memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 4) return 0;
  const std::string text = file_text(bytes, size);
  // A file that starts like a compressed one goes through the decompressor;
  // fuzz_compressed_input covers those.
  for (const std::string magic : {std::string("\x1f\x8b"), std::string("\xfd" "7zXZ", 5),
                                  std::string("\x28\xb5\x2f\xfd"), std::string("BZh")}) {
    if (text.compare(0, magic.size(), magic) == 0) return 0;
  }
  if (ftruncate(memoryFile, 0) != 0) fail("ftruncate failed");
  if (!text.empty() && pwrite(memoryFile, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    fail("pwrite failed");
  }
  const std::vector<std::string> lines = lines_of(text);
  const bool lastTerminated = text.empty() || text.back() == '\n';
  const char* path = memoryPath.c_str();

  static lines::LineFile file;  // kept across inputs, as its buffer is large
  check(file.open(path) == lines::OpenStatus::ok, "open failed");
  const lines::FileStamp stamp = file.stamp();
  int64_t counted = -1;
  check(file.count_lines(counted) == lines::PassStatus::ok, "count pass failed");
  check(counted == static_cast<int64_t>(lines.size()),
        "count_lines: " + std::to_string(counted) + " lines, expected " + std::to_string(lines.size()));

  check(file.open(path, &stamp) == lines::OpenStatus::ok, "reopen failed");
  size_t k = 0;
  check(file.for_each_line([&](std::string_view line, bool terminated) {
          check(k < lines.size(), "for_each_line: an extra line");
          check(line == lines[k], "for_each_line: line " + std::to_string(k + 1) + " differs");
          check(terminated == (k + 1 < lines.size() || lastTerminated),
                "for_each_line: line " + std::to_string(k + 1) + " terminated wrongly");
          ++k;
        }) == lines::PassStatus::ok,
        "line pass failed");
  check(k == lines.size(), "for_each_line: " + std::to_string(k) + " lines");

  check(file.open(path, &stamp) == lines::OpenStatus::ok, "reopen failed");
  std::string joined;
  bool sawFinal = false;
  check(file.for_each_block([&](std::string_view block, bool terminated) {
          check(!sawFinal, "for_each_block: a block after the unterminated one");
          check(!block.empty(), "for_each_block: an empty block");
          check(terminated == (block.back() == '\n'), "for_each_block: a block cut inside a line");
          sawFinal = !terminated;
          joined.append(block);
        }) == lines::PassStatus::ok,
        "block pass failed");
  check(joined == text, "for_each_block: the blocks are not the file");
  file.close();
  return 0;
}
