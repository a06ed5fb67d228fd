// Buffered output: every way of writing gives the same file, with and
// without a second thread writing the full buffers, and errors found by
// that thread are reported by close().
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/output_file.h"

namespace {

// Sends lists of text pieces through io::OutputFile by plain write, by reserve and commit, and by
// write_line, and compares the file on disk with a string built alongside. Each list runs once
// without and once with write_behind(), which is called after open() and before the first piece.
// The file is read back only once close() has succeeded. A last test writes to a device that is
// always full and expects close() to fail.
enum class Way { write, reserve, line };

struct Piece {
  Way way;
  size_t size;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the pieces, each of its own letter, and returns what they add up to.
std::string write_pieces(io::OutputFile& out, const std::vector<Piece>& pieces) {
  std::string expected;
  for (size_t k = 0; k < pieces.size(); ++k) {
    // Neighbouring pieces get different letters, so a swapped or missing piece changes the result;
    // piece 26 is 'a' again.
    const std::string text(pieces[k].size, static_cast<char>('a' + k % 26));
    switch (pieces[k].way) {
      case Way::write:
        out.write(text);
        expected += text;
        break;
      case Way::reserve: {
        // reserve gives the place to fill and commit says how many bytes were filled, so the copy
        // has to come between them.
        char* at = out.reserve(text.size());
        std::memcpy(at, text.data(), text.size());
        out.commit(text.size());
        expected += text;
        break;
      }
      case Way::line:
        out.write_line(text);
        expected += text + "\n";
        break;
    }
  }
  return expected;
}

constexpr size_t kMiB = size_t{1} << 20;

struct PieceCase {
  const char* what;
  std::vector<Piece> pieces;
};

std::vector<PieceCase> piece_cases() {
  std::vector<Piece> many;
  for (size_t k = 0; k < 400; ++k) {
    // The cast needs Way to keep three values numbered from 0. Sizes jump about between 1 and
    // 70000: k = 0 gives 1, and k = 9 gives 71271 % 70000 + 1 = 1272.
    many.push_back({static_cast<Way>(k % 3), (k * 7919) % 70000 + 1});
  }
  return {
      {"nothing", {}},
      {"small only", {{Way::line, 5}, {Way::write, 1}, {Way::reserve, 30}, {Way::write, 10}}},
      {"around one buffer", {{Way::write, kMiB - 1}, {Way::write, 1}, {Way::write, kMiB}, {Way::line, kMiB + 1}}},
      {"larger than the buffer", {{Way::line, 3}, {Way::write, 3 * kMiB + 5}, {Way::line, 3 * kMiB}}},
      {"long and short runs", {{Way::write, 40000}, {Way::line, 2}, {Way::write, 2 * kMiB}, {Way::write, 9}}},
      {"reserved up to the brim", {{Way::write, kMiB - 100}, {Way::reserve, 100}, {Way::reserve, kMiB}}},
      {"many mixed pieces", many},
  };
}

TEST(OutputFile, EveryWayOfWritingGivesTheSameFileWithAndWithoutWriteBehind) {
  // The process id keeps test runs at the same time from sharing a file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("output_file_" + std::to_string(::getpid()))).string();
  for (const PieceCase& c : piece_cases()) {
    for (const bool behind : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (behind ? ", write-behind" : ""));
      io::OutputFile out;
      ASSERT_TRUE(out.open(path.c_str()));
      if (behind) out.write_behind();
      const std::string expected = write_pieces(out, c.pieces);
      ASSERT_TRUE(out.close());
      // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
      EXPECT_TRUE(slurp(path) == expected) << "the file differs from the pieces written";
    }
  }
  std::filesystem::remove(path);
}

TEST(OutputFile, AFullDiskIsReportedWithWriteBehind) {
  // Ten bytes are few enough to wait in memory until close(), while 5 MiB spans several buffers
  // and can fail before the next write_line is called.
  for (const size_t size : {size_t{10}, 5 * kMiB}) {
    SCOPED_TRACE(size);
    io::OutputFile out;
    // On Linux this device opens normally and fails writes with ENOSPC, so the error can come only
    // from writing.
    ASSERT_TRUE(out.open("/dev/full"));
    out.write_behind();
    out.write(std::string(size, 'x'));
    out.write_line("more after the failure");
    EXPECT_FALSE(out.close());
    EXPECT_EQ(out.error_text(), "No space left on device");
  }
}

}  // namespace
