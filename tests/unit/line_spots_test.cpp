// Spot lists (kept in memory, then spilled to a temporary file) and the
// output pass that reads back only the lines at the spots.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "input_passes.h"
#include "line_spots.h"
#include "linefile.h"
#include "scratch_dir.h"

namespace {

// Builds texts whose line positions are known, stores chosen positions in a SpotList, and checks
// what comes back. The list is tested alone first, both small and large enough to spill, then as
// the input of read_spots, which hands the listed lines of an open LineFile to a callback. Spots
// are taken from the same string that goes to disk, so they count bytes from the file's start and
// leave out the line feed. read_spots returns an empty string when the pass completes or the
// callback ends it, and an error text when the file has changed.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Joins the runs into one vector, so a test need not care where one run stops and the next begins.
// Each run is copied inside the callback, and returning true asks for the next one.
std::vector<linefile::LineSpot> all_spots(linefile::SpotList& list) {
  std::vector<linefile::LineSpot> got;
  EXPECT_TRUE(list.for_each_run([&](const linefile::LineSpot* s, size_t n) {
    got.insert(got.end(), s, s + n);
    return true;
  }));
  return got;
}

TEST(SpotList, GivesBackEverySpotInOrderHeldOrSpilled) {
  // Few enough to stay in memory, and far more than memory holds.
  for (const int64_t count : {int64_t{0}, int64_t{5}, int64_t{100000}}) {
    SCOPED_TRACE(count);
    linefile::SpotList list;
    // Offsets rise by 7, so a lost or swapped spot shows at its index; sizes cycle through 0 to
    // 12, so empty lines are stored too. For i = 14 the spot is offset 98, size 1.
    for (int64_t i = 0; i < count; ++i) list.add({i * 7, i % 13});
    ASSERT_FALSE(list.lost());
    EXPECT_EQ(list.size(), count);
    const std::vector<linefile::LineSpot> got = all_spots(list);
    // Must hold before the loop below, which indexes got up to count.
    ASSERT_EQ(static_cast<int64_t>(got.size()), count);
    for (int64_t i = 0; i < count; ++i) {
      ASSERT_EQ(got[static_cast<size_t>(i)].offset, i * 7) << i;
      ASSERT_EQ(got[static_cast<size_t>(i)].size, i % 13) << i;
    }
  }
}

TEST(SpotList, LostWhenNoTemporaryCanBeMade) {
  const char* saved = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", "/nonexistent/folder", 1);
  linefile::SpotList list;
  // As many spots as the spilled case above, so the list has to ask for a temporary file while
  // TMPDIR names a folder that does not exist.
  for (int64_t i = 0; i < 100000; ++i) list.add({i, 1});
  if (saved != nullptr) {
    ::setenv("TMPDIR", before.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // add() returns nothing to test here, so the loss shows through lost() and through for_each_run
  // returning false. TMPDIR is already restored, so a failed check cannot leave it changed for
  // other tests.
  EXPECT_TRUE(list.lost());
  EXPECT_FALSE(list.for_each_run([](const linefile::LineSpot*, size_t) { return true; }));
}

// The lines of a file, each with its spot, as the record pass would note them.
struct SpottedFile {
  std::string text;
  std::vector<linefile::LineSpot> spot;
  std::vector<std::string> line;
};

// With longEvery 0 all lines are short; the check for it also stands before the modulo, which
// would otherwise divide by zero.
SpottedFile spotted_file(int lines, int longEvery) {
  SpottedFile f;
  for (int i = 0; i < lines; ++i) {
    std::string l = "line " + std::to_string(i);
    // Some long lines, so that neighbours fall in different reads.
    if (longEvery > 0 && i % longEvery == 0) l += std::string(20000 + i, 'x');
    f.spot.push_back({static_cast<int64_t>(f.text.size()), static_cast<int64_t>(l.size())});
    f.line.push_back(l);
    f.text += l + "\n";
  }
  return f;
}

TEST(ReadSpots, ReadsBackExactlyTheLinesAtTheSpots) {
  struct Case {
    const char* what;
    int lines;
    int longEvery;
    int step;  // every step-th line is asked for
  };
  const Case cases[] = {
      {"dense short lines", 2000, 0, 1},
      {"sparse short lines", 200000, 0, 5000},
      {"long lines between", 300, 7, 3},
      {"a single line", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const SpottedFile f = spotted_file(c.lines, c.longEvery);
    write_text(dir.file("in"), f.text);
    linefile::SpotList list;
    std::vector<std::string> expected;
    for (int i = 0; i < c.lines; i += c.step) {
      list.add(f.spot[static_cast<size_t>(i)]);
      expected.push_back(f.line[static_cast<size_t>(i)]);
      // The same line twice in a row, as a merge line's pair can ask.
      if (i % 4 == 0) {
        list.add(f.spot[static_cast<size_t>(i)]);
        expected.push_back(f.line[static_cast<size_t>(i)]);
      }
    }
    linefile::LineFile file;
    const std::string path = dir.file("in");
    ASSERT_EQ(file.open(path.c_str()), linefile::OpenStatus::ok);
    ASSERT_TRUE(file.is_plain());
    std::vector<std::string> got;
    EXPECT_EQ(linefile::read_spots(file, path.c_str(), list,
                                   [&](std::string_view line) {
                                     // Copied into a string at once, as the view need not stay
                                     // valid after the callback returns.
                                     got.emplace_back(line);
                                     return true;
                                   }),
              "");
    EXPECT_EQ(got, expected);
  }
}

TEST(ReadSpots, StopsWhenTheCallbackSaysSo) {
  ScratchDir dir;
  const SpottedFile f = spotted_file(10, 0);
  write_text(dir.file("in"), f.text);
  linefile::SpotList list;
  for (const linefile::LineSpot& s : f.spot) list.add(s);
  linefile::LineFile file;
  const std::string path = dir.file("in");
  ASSERT_EQ(file.open(path.c_str()), linefile::OpenStatus::ok);
  int calls = 0;
  // Calls one and two return true and the third returns false, so the count ends at 3 of 10 lines.
  // Stopping early is no error, hence the empty text.
  EXPECT_EQ(linefile::read_spots(file, path.c_str(), list, [&](std::string_view) { return ++calls < 3; }), "");
  EXPECT_EQ(calls, 3);
}

TEST(ReadSpots, AFileCutShortOrRewrittenIsNamedAsChanged) {
  ScratchDir dir;
  const SpottedFile f = spotted_file(50, 0);
  const std::string path = dir.file("in");
  // Compared whole, trailing space included, with the path as it was passed in.
  const std::string changed = "ERROR main:: " + path + " changed while being read ";
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut short" : "rewritten");
    write_text(path, f.text);
    linefile::SpotList list;
    list.add(f.spot[1]);
    list.add(f.spot[49]);
    linefile::LineFile file;
    // Opened before the file is altered, so that the change happens between opening and reading
    // back.
    ASSERT_EQ(file.open(path.c_str()), linefile::OpenStatus::ok);
    if (cut) {
      ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    } else {
      // Same size, new content and modification time.
      std::string other = f.text;
      // Byte 0 belongs to neither listed line, so the lines asked for still read the same; the
      // change has to be noticed by something other than their content.
      other[0] = 'L';
      // The access time is left alone and the modification time set to 12345 seconds after the
      // epoch. It is applied after the write, which would set the time anew, and differs from the
      // old one even on a coarse clock.
      struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
      write_text(path, other);
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    EXPECT_EQ(linefile::read_spots(file, path.c_str(), list, [](std::string_view) { return true; }), changed);
  }
}

}  // namespace
