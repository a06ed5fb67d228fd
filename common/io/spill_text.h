// Text made while a file is read, to be written only once the whole pass is
// done (a report that follows the console lines of the pass). A bounded part
// is held in memory and the rest goes to a temporary file, unlinked at once,
// so memory stays flat however long the text grows. When that file cannot be
// had the text is lost (lost()), and the caller makes it another way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "io/output_file.h"

namespace io {

class SpillText {
 public:
  // What to do when no temporary file can be had: lose the text (the caller
  // makes it another way), or hold it all in memory.
  enum class NoFile { lose, holdInMemory };

  explicit SpillText(NoFile noFile = NoFile::lose) : noFile_(noFile) {}
  SpillText(const SpillText&) = delete;
  SpillText& operator=(const SpillText&) = delete;
  ~SpillText();

  void append(std::string_view text);
  bool lost() const { return lost_; }
  int64_t size() const { return spilled_ + static_cast<int64_t>(held_.size()); }

  // Writes the whole text to `out`, in order; false when the spilled part
  // cannot be read back.
  bool write_to(OutputFile& out);

  // Calls onPiece(std::string_view) with the whole text in pieces, in order
  // (a piece may end inside a line); false when the spilled part cannot be
  // read back.
  template <typename OnPiece>
  bool read_back(OnPiece&& onPiece);

  // Empties the text, to be made again.
  void clear();

 private:
  // Writes `bytes` behind the spilled text; false on failure.
  bool spill(std::string_view bytes);
  // Reads bytes [at, at + n) of the temporary file into `buf`: the count
  // read, or -1.
  ssize_t read_spilled(char* buf, size_t n, int64_t at) const;
  void make_buffer(std::vector<char>& buf) const;

  NoFile noFile_ = NoFile::lose;
  std::string held_;
  int fd_ = -1;
  int64_t spilled_ = 0;  // bytes in the temporary file
  bool lost_ = false;
  bool inMemory_ = false;  // no file could be had: held whole (holdInMemory)
};

template <typename OnPiece>
bool SpillText::read_back(OnPiece&& onPiece) {
  if (lost_) return false;
  std::vector<char> buf;
  make_buffer(buf);
  for (int64_t at = 0; at < spilled_;) {
    const ssize_t got = read_spilled(buf.data(), buf.size(), at);
    if (got <= 0) return false;
    onPiece(std::string_view(buf.data(), static_cast<size_t>(got)));
    at += got;
  }
  onPiece(std::string_view(held_));
  return true;
}

}  // namespace io
