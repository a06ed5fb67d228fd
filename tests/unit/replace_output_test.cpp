// Outputs replaced whole: where the temporary goes, what a commit keeps of
// the replaced file, and what is written directly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "io/output_file.h"
#include "io/replace_output.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Replaces files through io::OutputFile and through the calls beneath it. open_replacement returns
// a descriptor and a slot: the caller writes and closes the descriptor, then commits the slot, and
// until then the final name keeps its old content. A slot of -1 marks a target written directly,
// with nothing to commit. commit_replacements and abandon_replacements take no slot and act on the
// outputs still pending. Many tests count the folder's entries at the end, since a temporary left
// behind would add one.
std::string write_through(const std::string& path, const std::string& text) {
  io::OutputFile out;
  EXPECT_TRUE(out.open(path.c_str()));
  out.write(text);
  EXPECT_TRUE(out.close()) << out.error_text();
  return path;
}

TEST(ReplaceOutput, TemporaryBesideTheFinalNameUntilCommitted) {
  ScratchDir dir;
  const std::string final = dir.file("result.txt");
  std::ofstream(final) << "old\n";
  const io::OpenedReplacement opened = io::open_replacement(final.c_str());
  ASSERT_GE(opened.fd, 0);
  // Asked for before the commit, as the path is needed afterwards to check that the temporary is
  // gone.
  const std::string temporary = io::replacement_path(opened.slot);
  EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(final).parent_path());
  // rfind from position 0 can match only at the start, so this tests a prefix: a dot, the final
  // name and another dot.
  EXPECT_EQ(fs::path(temporary).filename().string().rfind(".result.txt.", 0), 0u) << temporary;
  ASSERT_EQ(::write(opened.fd, "new\n", 4), 4);
  ::close(opened.fd);
  EXPECT_EQ(slurp(final), "old\n");
  ASSERT_TRUE(io::commit_replacement(opened.slot));
  EXPECT_EQ(slurp(final), "new\n");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(ReplaceOutput, AbandonedOutputLeavesTheOldFile) {
  ScratchDir dir;
  const std::string final = dir.file("result.txt");
  std::ofstream(final) << "old\n";
  {
    io::OutputFile out;
    // With held, a successful close() does not yet replace the file. That is left to a later
    // commit, or, as here, the output is abandoned.
    ASSERT_TRUE(out.open(final.c_str(), io::OutputFile::Replace::held));
    out.write("partial");
    ASSERT_TRUE(out.close());
    io::abandon_replacements();
  }
  EXPECT_EQ(slurp(final), "old\n");
  // The empty braces make the end iterator, so this counts entries: result.txt alone gives 1.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(final).parent_path()), {}), 1);
}

TEST(ReplaceOutput, FailedCloseKeepsTheOldFile) {
  ScratchDir dir;
  const std::string final = dir.file("result.txt");
  std::ofstream(final) << "old\n";
  {
    io::OutputFile out;
    ASSERT_TRUE(out.open(final.c_str()));
    out.write("never shown");
    // Destroyed without close: the run failed before finishing this output.
  }
  EXPECT_EQ(slurp(final), "old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(final).parent_path()), {}), 1);
}

TEST(ReplaceOutput, KeepsPermissionBitsAndSymbolicLinks) {
  ScratchDir dir;
  const std::string target = dir.file("target.txt");
  std::ofstream(target) << "old\n";
  // Under the usual umask of 022 a new file would get 0644, so 0640 on the result shows that the
  // mode was carried over.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_directory(dir.file("links"));
  const std::string link = dir.file("links/link.txt");
  // A relative link is resolved from the folder it lies in, so from links/ this leads to
  // target.txt one level up.
  fs::create_symlink("../target.txt", link);

  write_through(link, "new\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(target), "new\n");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits along with set-user-id,
  // set-group-id and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the link itself is in its folder, so no temporary was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("links")), {}), 1);

  // A dangling link: the file it names is created.
  const std::string dangling = dir.file("dangling");
  fs::create_symlink("made.txt", dangling);
  write_through(dangling, "made\n");
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(slurp(dir.file("made.txt")), "made\n");
}

// Links that never reach a file (a loop, or one link to itself) are refused
// as open() refuses them, and stay links.
TEST(ReplaceOutput, SymbolicLinkLoopIsRefused) {
  ScratchDir dir;
  fs::create_symlink("b", dir.file("a"));
  fs::create_symlink("a", dir.file("b"));
  fs::create_symlink("self", dir.file("self"));
  for (const std::string name : {"a", "self"}) {
    io::OutputFile out;
    // Cleared first, so that an ELOOP seen below comes from this round and not from the one
    // before.
    errno = 0;
    EXPECT_FALSE(out.open(dir.file(name).c_str())) << name;
    EXPECT_EQ(errno, ELOOP) << name;
    EXPECT_TRUE(fs::is_symlink(dir.file(name))) << name;
  }
  // The three links a, b and self, and no temporary from the refused attempts.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dir.file("a")).parent_path()), {}), 3);
}

TEST(ReplaceOutput, NewFileGetsTheUmaskMode) {
  ScratchDir dir;
  // A new file's 0666 without the bits of 027 gives 0640. The mask belongs to the whole process,
  // so it is put back right after the write.
  const mode_t old = ::umask(027);
  write_through(dir.file("fresh.txt"), "x");
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceOutput, WhatIsNotARegularFileIsWrittenDirectly) {
  // Renaming a temporary onto /dev/null would put a plain file in the device's place, so these
  // must be opened as they are.
  for (const char* path : {"/dev/null", "/dev/stderr", "/dev/fd/2"}) {
    const io::OpenedReplacement opened = io::open_replacement(path);
    EXPECT_GE(opened.fd, 0) << path;
    EXPECT_EQ(opened.slot, -1) << path;
    ::close(opened.fd);
  }
  ScratchDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first, without blocking, because opening a FIFO for writing
  // otherwise waits for a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const io::OpenedReplacement opened = io::open_replacement(fifo.c_str());
  EXPECT_GE(opened.fd, 0);
  EXPECT_EQ(opened.slot, -1);
  ::close(opened.fd);
  ::close(reader);
}

TEST(ReplaceOutput, RefusesWhatCannotBeCreated) {
  ScratchDir dir;
  EXPECT_LT(io::open_replacement(dir.file("no/such/folder/x").c_str()).fd, 0);
  EXPECT_LT(io::open_replacement(dir.file("").c_str()).fd, 0);  // a folder
}

// A lock name that is not a plain file (a link planted by whoever may write
// the folder, a FIFO) is neither followed nor opened: the commit fails with
// the reason, the old file stays and the temporary goes.
TEST(ReplaceOutput, CommitRefusesALockNameThatIsNotAFile) {
  // what is more than a label here: it also chooses which kind of lock name is made below.
  struct Case {
    const char* what;
    const char* reason;
  };
  for (const Case c : {Case{"link", " is a symbolic link"}, Case{"fifo", " is not a regular file"}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string final = dir.file("out.txt");
    const std::string lock = dir.file(".out.txt.lock");
    std::ofstream(final) << "old\n";
    if (std::string(c.what) == "link") {
      // The link's target does not exist. Following the link with a creating open would make it,
      // which is what the later check on "target" would notice.
      fs::create_symlink(dir.file("target"), lock);
    } else {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    }
    // Opening succeeds despite the bad lock name; the lock matters only at the commit.
    const io::OpenedReplacement opened = io::open_replacement(final.c_str());
    ASSERT_GE(opened.fd, 0);
    ASSERT_EQ(::write(opened.fd, "new\n", 4), 4);
    ::close(opened.fd);
    std::string failed;
    // Commits what is pending and, on failure, puts the final name of the output concerned into
    // failed; the reason is asked for separately.
    EXPECT_FALSE(io::commit_replacements(failed));
    EXPECT_EQ(failed, final);
    EXPECT_EQ(io::replacement_lock_failure(), "cannot lock " + final + ": " + lock + c.reason);
    EXPECT_EQ(slurp(final), "old\n");
    EXPECT_FALSE(fs::exists(dir.file("target")));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(final).parent_path()), {}), 2);  // out.txt, the lock name
  }
}

}  // namespace
