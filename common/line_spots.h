// Where the few lines that a report needs lie in a plain input file, so that
// the output pass reads those lines back and not the whole file. The record
// pass adds each line's byte offset and length in file order; the list keeps
// a bounded run in memory and moves the rest to a temporary file, unlinked
// at once, so memory stays flat however many lines are marked. When that
// file cannot be had the list gives up (lost()) and the caller reads the
// whole input instead, as it would without it.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "linefile.h"

namespace linefile {

struct LineSpot {
  int64_t offset = 0;
  int64_t size = 0;  // without the line feed
};

class SpotList {
 public:
  SpotList() = default;
  SpotList(const SpotList&) = delete;
  SpotList& operator=(const SpotList&) = delete;
  ~SpotList();

  void add(LineSpot spot);
  bool lost() const { return lost_; }
  int64_t size() const { return count_; }

  // Hands the spots back in the order they were added, a run at a time:
  // onRun(const LineSpot* spots, size_t n); a false return stops. False when
  // the spilled part cannot be read back (the list is lost).
  template <typename OnRun>
  bool for_each_run(OnRun&& onRun);

 private:
  bool spill();
  bool read_spilled(int64_t from, size_t n);

  std::vector<LineSpot> held_;
  int fd_ = -1;
  int64_t spilled_ = 0;  // spots in the temporary file
  int64_t count_ = 0;
  bool lost_ = false;
};

template <typename OnRun>
bool SpotList::for_each_run(OnRun&& onRun) {
  if (lost_) return false;
  if (spilled_ > 0) {
    // The held spots are the newest: spill them too and read all back in
    // order, through the same bounded buffer.
    if (!held_.empty() && !spill()) return false;
    for (int64_t from = 0; from < spilled_;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(spilled_ - from, static_cast<int64_t>(held_.capacity())));
      if (!read_spilled(from, n)) return false;
      if (!onRun(held_.data(), n)) return true;
      from += static_cast<int64_t>(n);
    }
    return true;
  }
  if (!held_.empty()) onRun(held_.data(), held_.size());
  return true;
}

// Reads the lines at the spots of `spots` (in file order) from `file`, opened
// on a plain file, and calls onLine(std::string_view line) for each; a false
// return stops. Lines near each other are taken in one read. The message for
// a fault, or an empty string: a line beyond the end of the file or a file
// whose stamp changed means it was rewritten since its spots were taken.
std::string read_spots(LineFile& file, const char* path, SpotList& spots,
                       const std::function<bool(std::string_view)>& onLine);

}  // namespace linefile
