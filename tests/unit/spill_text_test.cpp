// Report text kept in memory, then spilled to a temporary file, and written
// out whole and in order at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "io/output_file.h"
#include "scratch_dir.h"
#include "io/spill_text.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// TMPDIR set for the life of the object.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const char* dir) {
    const char* saved = std::getenv("TMPDIR");
    had_ = saved != nullptr;
    if (had_) before_ = saved;
    ::setenv("TMPDIR", dir, 1);
  }
  ~TemporaryFolder() {
    if (had_) {
      ::setenv("TMPDIR", before_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;
  std::string before_;
};

TEST(SpillText, WritesEveryPieceInOrderHeldOrSpilled) {
  struct Case {
    const char* what;
    int pieces;
    size_t pieceSize;
  };
  // Few enough to stay in memory; far more than memory holds, in small
  // pieces; and pieces larger than what memory holds, one by one.
  const Case cases[] = {
      {"nothing", 0, 10},
      {"a few lines", 5, 40},
      {"many lines", 200000, 37},
      {"pieces larger than the held part", 3, (size_t{1} << 20) + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    io::SpillText text;
    std::string expected;
    for (int i = 0; i < c.pieces; ++i) {
      std::string piece = "line " + std::to_string(i) + " ";
      piece.resize(c.pieceSize, static_cast<char>('a' + i % 26));
      piece.back() = '\n';
      text.append(piece);
      expected += piece;
    }
    ASSERT_FALSE(text.lost());
    EXPECT_EQ(text.size(), static_cast<int64_t>(expected.size()));
    io::OutputFile out;
    const std::string path = dir.file("out");
    ASSERT_TRUE(out.open(path.c_str()));
    ASSERT_TRUE(text.write_to(out));
    ASSERT_TRUE(out.close());
    EXPECT_TRUE(read_text(path) == expected) << read_text(path).size() << " bytes, expected " << expected.size();
  }
}

TEST(SpillText, LostWhenNoTemporaryCanBeMade) {
  ScratchDir dir;
  io::SpillText small;
  io::SpillText large;
  {
    TemporaryFolder missing("/nonexistent/folder");
    small.append("fits in memory\n");
    for (int i = 0; i < 100000; ++i) large.append("a line that does not fit in memory with all the others\n");
  }
  EXPECT_FALSE(small.lost());
  EXPECT_TRUE(large.lost());
  io::OutputFile out;
  const std::string path = dir.file("out");
  ASSERT_TRUE(out.open(path.c_str()));
  EXPECT_FALSE(large.write_to(out));
  ASSERT_TRUE(small.write_to(out));
  ASSERT_TRUE(out.close());
  EXPECT_EQ(read_text(path), "fits in memory\n");
}

// A text made again and again (one read group's lines after another): each
// round reads back exactly what it was given, held or spilled, and one that
// may not be lost stays whole in memory when no temporary file can be had.
TEST(SpillText, ClearedAndMadeAgainReadsBackEachRound) {
  for (const bool withFile : {true, false}) {
    SCOPED_TRACE(withFile ? "temporary file" : "no temporary file");
    TemporaryFolder folder(withFile ? "/tmp" : "/nonexistent/folder");
    io::SpillText text(io::SpillText::NoFile::holdInMemory);
    for (const int lines : {3, 60000, 0, 40000, 5}) {
      SCOPED_TRACE(lines);
      std::string expected;
      for (int i = 0; i < lines; ++i) {
        const std::string line = "round line " + std::to_string(i) + " of " + std::to_string(lines) + "\n";
        text.append(line);
        expected += line;
      }
      std::string back;
      ASSERT_TRUE(text.read_back([&back](std::string_view piece) { back.append(piece); }));
      EXPECT_FALSE(text.lost());
      EXPECT_TRUE(back == expected) << back.size() << " bytes, expected " << expected.size();
      text.clear();
      EXPECT_EQ(text.size(), 0);
    }
  }
}

}  // namespace

