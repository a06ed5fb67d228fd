// Compressed input (every gzip form, faults, forms we do not read) through the
// byte source, the line-file reader and the loader; BGZF output through
// OutputFile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../support/gzip_fixtures.h"
#include "io/compressed_input.h"
#include "seq/fastx.h"
#include "lines/line_passes.h"
#include "lines/linefile.h"
#include "io/output_file.h"
#include "scratch_dir.h"

namespace {

// The ASSERT macros need a void function and leave only put itself, so the calling test goes on
// after a failure here. Opening with "wb" truncates, which lets the tests rewrite one path again
// and again.
void put(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// Lines of varied length, enough to cross the source's and the readers'
// buffer boundaries several times.
std::string sample_text(size_t bytes) {
  // The size is tested only between records, so the text ends on a whole record, with at least
  // `bytes` characters and usually a few more.
  std::string s;
  // The fixed seed makes the text repeatable: two calls with the same size give the same string.
  uint32_t x = 12345;
  for (int line = 0; s.size() < bytes; ++line) {
    s += ">seq" + std::to_string(line) + " note\n";
    // The unsigned product wraps, and the shift keeps the top 12 bits, so n runs from 0 to 299 and
    // 0 gives an empty line. The first step yields x = 3554416254, shifted 3389, so the first
    // sequence line has 89 letters.
    const int n = static_cast<int>((x = x * 1103515245u + 12345u) >> 20) % 300;
    for (int i = 0; i < n; ++i) s += "ACGTN"[(x = x * 1103515245u + 12345u) >> 29 & 3];
    s += '\n';
  }
  return s;
}

// Outcome of one full read. `last` keeps the return value that ended the loop: 0 at a proper end,
// -1 on a fault. `content` holds whatever was delivered before that.
struct Read {
  std::string content;
  ssize_t last = 0;
  io::CompressedFault fault = io::CompressedFault::none;
  std::string problem;
  int64_t fileBytes = 0;
  io::CompressedForm form = io::CompressedForm::plain;
};

// Reads the whole file through the source, `chunk` bytes per call.
Read read_all(const std::string& path, size_t chunk) {
  Read r;
  const int fd = ::open(path.c_str(), O_RDONLY);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_GE(fd, 0);
  io::CompressedInput in;
  in.open(fd);
  // The form is taken before the first read, so it has to be known once open returns.
  r.form = in.form();
  std::vector<char> buf(chunk);
  while ((r.last = in.read(buf.data(), chunk)) > 0) r.content.append(buf.data(), static_cast<size_t>(r.last));
  // Fault, reason and byte count are collected after the loop, when the stream has ended or
  // failed, and before the descriptor is closed.
  r.fault = in.fault();
  r.problem = in.problem();
  r.fileBytes = in.file_bytes();
  ::close(fd);
  return r;
}

TEST(CompressedInput, EveryGzipFormReadsAsItsContent) {
  ScratchDir dir;
  const std::string small = "@r1\nACGT\n+\nIIII\n>s2\nAC\n";
  const std::string big = sample_text(3 << 20);
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> pack;
    io::CompressedForm form;
  };
  const Case cases[] = {
      {"plain", [](const std::string& t) { return t; }, io::CompressedForm::plain},
      {"one member", [](const std::string& t) { return gzfix::gzip_member(t); }, io::CompressedForm::gzip},
      {"stored blocks", [](const std::string& t) { return gzfix::gzip_member(t, 0); }, io::CompressedForm::gzip},
      {"many members", [](const std::string& t) { return gzfix::gzip_members(t, 5); }, io::CompressedForm::gzip},
      {"bgzf", [&](const std::string& t) { return gzfix::bgzf(t, dir.file("tmp.bgz")); }, io::CompressedForm::gzip},
  };
  for (const Case& c : cases) {
    for (const std::string* text : {&small, &big}) {
      const std::string path = dir.file("in");
      put(path, c.pack(*text));
      // Seven bytes per call splits even the 23-byte text over several reads, while 1 MiB can take
      // that text in one call.
      for (size_t chunk : {size_t{7}, size_t{1} << 20}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(text->size()) + " bytes, chunk " +
                     std::to_string(chunk));
        const Read r = read_all(path, chunk);
        EXPECT_EQ(r.form, c.form);
        EXPECT_EQ(r.last, 0);
        EXPECT_EQ(r.fault, io::CompressedFault::none);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(r.content == *text);
        // The count is of bytes in the file on disk, so for packed forms it is the compressed size
        // and not the length of the content.
        EXPECT_EQ(r.fileBytes, static_cast<int64_t>(std::filesystem::file_size(path)));
      }
    }
  }
}

TEST(CompressedInput, BrokenStreamsAreFaultsWithTheirReason) {
  ScratchDir dir;
  const std::string text = sample_text(200000);
  const std::string gz = gzfix::gzip_member(text);
  const std::string bgz = gzfix::bgzf(text, dir.file("tmp.bgz"));
  // XOR with a nonzero mask changes the byte whatever it held. The gzip trailer is a 4-byte CRC
  // followed by a 4-byte length, so size - 6 lands in the CRC and size - 2 in the length; offset 2
  // is the method byte.
  auto flipped = [](std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x55);
    return s;
  };
  // Byte 3 of a gzip header holds the flags. Its top three bits are reserved and must be zero, so
  // setting 0x20 or 0x80 makes the header invalid.
  auto with_flag = [](std::string s, int bit) {
    s[3] = static_cast<char>(s[3] | bit);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* problem;
  };
  // Signatures that contain zero bytes need the explicit length, or the string would stop at the
  // first zero. The xz literal is split after \xfd because the hex escape would otherwise swallow
  // the 7 that follows.
  const Case cases[] = {
      {"header only", gz.substr(0, 5), "is not a valid gzip file (truncated)"},
      {"cut in the middle", gz.substr(0, gz.size() / 2), "is not a valid gzip file (truncated)"},
      {"cut in the trailer", gz.substr(0, gz.size() - 3), "is not a valid gzip file (truncated)"},
      {"bgzf without its last blocks", bgz.substr(0, bgz.size() / 2), "is not a valid gzip file (truncated)"},
      {"crc", flipped(gz, gz.size() - 6), "is not a valid gzip file (CRC or length mismatch)"},
      {"length", flipped(gz, gz.size() - 2), "is not a valid gzip file (CRC or length mismatch)"},
      {"method", flipped(gz, 2), "is not a valid gzip file (unknown compression method)"},
      {"reserved header flag", with_flag(gz, 0x20), "is not a valid gzip file (bad gzip header)"},
      {"reserved header flag, second member", gz + with_flag(gz, 0x80), "is not a valid gzip file (bad gzip header)"},
      {"trailing text", gz + "more text\n", "is not a valid gzip file (trailing garbage after the last member)"},
      {"trailing byte", gz + std::string(1, '\x1f'),
       "is not a valid gzip file (trailing garbage after the last member)"},
      {"trailing zeros", gz + std::string(512, '\0'),
       "is not a valid gzip file (trailing garbage after the last member)"},
      {"xz", std::string("\xfd" "7zXZ\0\0\4", 8) + "rest", "is compressed with xz; decompress it first"},
      {"zstd", std::string("\x28\xb5\x2f\xfd\x24\x05", 6), "is compressed with zstd; decompress it first"},
      {"bzip2", std::string("BZh91AY&SY\1\2", 12), "is compressed with bzip2; decompress it first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("bad");
    put(path, c.bytes);
    const Read r = read_all(path, 4096);
    // Faults found after good data, such as trailing garbage, must also end in -1 and not in a
    // normal end of file.
    EXPECT_EQ(r.last, -1);
    EXPECT_EQ(r.problem, c.problem);
  }

  // A damaged deflate block fails either while inflating or at the check.
  for (size_t at = 100; at < gz.size() - 20; at += gz.size() / 7) {
    put(dir.file("bad"), flipped(gz, at));
    const Read r = read_all(dir.file("bad"), 4096);
    EXPECT_EQ(r.fault, io::CompressedFault::invalid) << at;
    // rfind with position 0 is a prefix test. The reason in brackets is left open since it depends
    // on which byte was hit.
    EXPECT_EQ(r.problem.rfind("is not a valid gzip file (", 0), 0u) << r.problem;
  }
}

TEST(CompressedInput, TextThatOnlyLooksLikeAMagicStaysPlain) {
  ScratchDir dir;
  // The first text shares four bytes with a bzip2 signature but not the block marker after them,
  // the second is only the first gzip magic byte, and the last makes an empty file.
  for (const std::string text : {"BZh9 is a hit tag\n", "\x1f", "BZh", ""}) {
    put(dir.file("t"), text);
    // With 3 bytes per call, the bytes examined to decide the form must still come back in order
    // over several reads.
    const Read r = read_all(dir.file("t"), 3);
    EXPECT_EQ(r.form, io::CompressedForm::plain);
    EXPECT_EQ(r.content, text);
    EXPECT_EQ(r.last, 0);
  }
}

TEST(LineFileCompressed, PassesSeeTheContentAndFaultsNameTheFile) {
  ScratchDir dir;
  // The missing final newline checks that an unterminated last line is delivered the same way from
  // both files.
  const std::string text = sample_text(2500000) + "last line without feed";
  const std::string plain = dir.file("plain.txt");
  const std::string gz = dir.file("hits");  // no .gz: the bytes decide
  put(plain, text);
  put(gz, gzfix::gzip_members(text, 3));
  // Runs two passes over one LineFile: the first counts, the second collects the lines after a
  // reopen that is given the stamp from the first.
  auto lines_of = [](const std::string& path, int64_t& counted) {
    lines::LineFile f;
    EXPECT_EQ(f.open(path.c_str()), lines::OpenStatus::ok);
    EXPECT_EQ(f.count_lines(counted), lines::PassStatus::ok);
    // This variable does not hide the namespace: a name before :: is looked up among namespaces
    // and types only, so lines::PassStatus still resolves below.
    std::vector<std::string> lines;
    EXPECT_EQ(f.open(path.c_str(), &f.stamp()), lines::OpenStatus::ok);
    // The views are copied into strings because the lines are used after the pass is over.
    EXPECT_EQ(f.for_each_line([&](std::string_view t, bool) { lines.emplace_back(t); }), lines::PassStatus::ok);
    return lines;
  };
  int64_t plainCount = 0;
  int64_t gzCount = 0;
  EXPECT_TRUE(lines_of(plain, plainCount) == lines_of(gz, gzCount));
  EXPECT_EQ(plainCount, gzCount);

  // The identity is the compressed file's: rewriting it between passes shows.
  lines::LineFile f;
  int64_t lines = 0;
  // An empty string means success; otherwise count_pass returns the message to show.
  ASSERT_EQ(lines::count_pass(f, gz.c_str(), "cannot", lines), "");
  // Copied before the rewrite, as f is used again by the reopen that compares against it.
  const lines::FileStamp stamp = f.stamp();
  put(gz, gzfix::gzip_member(text + "x\n"));
  EXPECT_EQ(lines::reopen(f, gz.c_str(), stamp, "cannot"),
            "ERROR main:: " + gz + " changed while being read ");

  put(gz, gzfix::gzip_member(text).substr(0, 1000));
  EXPECT_EQ(lines::count_pass(f, gz.c_str(), "cannot", lines),
            "ERROR main:: " + gz + " is not a valid gzip file (truncated) ");
  put(gz, std::string("\xfd" "7zXZ\0\0\4", 8));
  EXPECT_EQ(lines::count_pass(f, gz.c_str(), "cannot", lines),
            "ERROR main:: " + gz + " is compressed with xz; decompress it first ");
}

// Returns the loaded text, or "failed: " plus whatever the loader printed to stdout, so one string
// comparison covers both outcomes. The copy takes size + 1 bytes, which brings the byte after the
// text into the comparison, and it is made before the block is released.
std::string load_text(const std::string& path, int64_t& size, int64_t& entries) {
  testing::internal::CaptureStdout();
  char* text = seq::fastReadText(path.c_str(), &size, &entries);
  std::string got = text != nullptr ? std::string(text, static_cast<size_t>(size) + 1) : "";
  seq::fastReleaseText(text, size);
  const std::string out = testing::internal::GetCapturedStdout();
  return text != nullptr ? got : "failed: " + out;
}

TEST(LoaderCompressed, ReadsEveryFormAsThePlainFile) {
  ScratchDir dir;
  // The large text outgrows the first reserve of the growing block.
  const std::string big = std::string(70 << 20, 'A') + "\n>tail\nACGT\n";
  for (const std::string& text : {std::string(">a x\nACGT\n@q\nAC\n+\nII\n"), sample_text(3 << 20), big}) {
    const std::string forms[] = {gzfix::gzip_member(text), gzfix::gzip_members(text, 4),
                                 gzfix::bgzf(text, dir.file("tmp"))};
    int64_t plainSize = 0;
    int64_t plainEntries = 0;
    put(dir.file("plain"), text);
    // The plain load is the reference: each packed form must match it in text, size and entry
    // count.
    const std::string plain = load_text(dir.file("plain"), plainSize, plainEntries);
    for (const std::string& form : forms) {
      put(dir.file("in"), form);
      int64_t size = 0;
      int64_t entries = 0;
      EXPECT_TRUE(load_text(dir.file("in"), size, entries) == plain);
      EXPECT_EQ(size, plainSize);
      EXPECT_EQ(entries, plainEntries);
    }
  }
}

TEST(LoaderCompressed, BadCompressedInputFailsWithOneLine) {
  ScratchDir dir;
  const std::string text = ">a\nACGT\n";
  const std::string gz = gzfix::gzip_member(text);
  const std::string path = dir.file("in.fa");
  struct Case {
    std::string bytes;
    std::string line;
  };
  const Case cases[] = {
      {gz.substr(0, gz.size() - 1), "error decodeFastq: " + path + " is not a valid gzip file (truncated)\n"},
      {gz + "junk", "error decodeFastq: " + path +
                        " is not a valid gzip file (trailing garbage after the last member)\n"},
      {std::string("\x28\xb5\x2f\xfd\x24\x05", 6), "error decodeFastq: " + path +
                                                        " is compressed with zstd; decompress it first\n"},
      // What the decompressed file would say.
      {gzfix::gzip_member(""), "error decodeFastq: no data in " + path + "\n"},
      {gzfix::gzip_member("no entry here\n"), "error decodeFastq: no segments found\n"},
  };
  for (const Case& c : cases) {
    put(path, c.bytes);
    int64_t size = 0;
    int64_t entries = 0;
    // Matching the whole captured output also proves that nothing but this one line was printed.
    EXPECT_EQ(load_text(path, size, entries), "failed: " + c.line);
  }
}

TEST(OutputFileCompressed, GzNamesAreWrittenAsBgzf) {
  ScratchDir dir;
  const std::string text = sample_text(3 << 20);
  for (const char* name : {"out.fa.gz", "out.fa"}) {
    const std::string path = dir.file(name);
    io::OutputFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    // substr shortens the last piece, so the text of just over 3 MiB goes out in 32 writes, 31 of
    // them full.
    for (size_t at = 0; at < text.size(); at += 100000) out.write(std::string_view(text).substr(at, 100000));
    // Closing comes before the file is examined, because buffered data may reach it only then.
    ASSERT_TRUE(out.close()) << out.error_text();
    const bool compressed = std::string(name).ends_with(".gz");
    EXPECT_EQ(gzfix::is_bgzf(path), compressed) << name;
    EXPECT_TRUE((compressed ? gzfix::gunzip_file(path) : slurp(path)) == text) << name;
  }
}

TEST(OutputFileCompressed, WriteErrorsReachTheCaller) {
  ScratchDir dir;
  const std::string full = dir.file("full.gz");
  // Opening /dev/full succeeds but writing to it fails with ENOSPC. The link gives the device a
  // name ending in .gz, which selects compressed output.
  std::filesystem::create_symlink("/dev/full", full);
  // Small enough to stay in the buffers until the final flush, and large.
  for (const size_t bytes : {size_t{10}, size_t{5} << 20}) {
    io::OutputFile out;
    ASSERT_TRUE(out.open(full.c_str()));
    // For 10 the generator returns one whole record of 101 bytes. The result of write is not
    // looked at; an error in either case must be remembered until close reports it.
    out.write(sample_text(bytes));
    EXPECT_FALSE(out.close()) << bytes;
    EXPECT_EQ(out.error_text(), std::strerror(ENOSPC)) << bytes;
  }
}

}  // namespace
