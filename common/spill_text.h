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

#include "output_file.h"

class SpillText {
 public:
  SpillText() = default;
  SpillText(const SpillText&) = delete;
  SpillText& operator=(const SpillText&) = delete;
  ~SpillText();

  void append(std::string_view text);
  bool lost() const { return lost_; }
  int64_t size() const { return spilled_ + static_cast<int64_t>(held_.size()); }

  // Writes the whole text to `out`, in order; false when the spilled part
  // cannot be read back.
  bool write_to(OutputFile& out);

 private:
  bool spill();

  std::string held_;
  int fd_ = -1;
  int64_t spilled_ = 0;  // bytes in the temporary file
  bool lost_ = false;
};
