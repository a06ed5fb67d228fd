/*
 * Decides which hits of a read group are dropped or reported, and rebuilds report text from marked
 * lines. SieveRule buffers a group's subject names and decides only in settle, once sorting has
 * brought equal names together. MergeRule tests each subject change as rows arrive, because it
 * needs just the hit before, and leaves the choice by run length to settle. Rows must be added in
 * record order, and settle, reached through close, empties the group for the next one.
 */
#include "rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "run/process.h"
#include "tables/matrix.h"
#include "tables/sort.h"

namespace hitrules {

namespace {

constexpr int kNameSlot = lines::kMaxNameLength;  // last column of a 61-byte slot

// Expects the rows to lie in one block starting at table[0], so that pointer must still be the
// block's start here.
void release_names(char** table) {
  if (table == nullptr) return;
  std::free(table[0]);
  std::free(table);
}

bool within(int64_t value, int64_t bound) { return value >= -bound && value <= bound; }

}  // namespace

// ---------------------------------------------------------------- hitsieve

SieveRule::~SieveRule() {
  release_names(names_);
  std::free(index_);
}

// Capacity goes 0, 64, 128 and so on, capped at the int32_t maximum because settle counts and
// indexes rows in that type.
void SieveRule::grow() {
  if (size_ > std::numeric_limits<int32_t>::max() - 1) run::fail("ERROR Memory_Allocate: calloc - readIndex");
  const int64_t capacity = std::min<int64_t>(std::max<int64_t>(64, capacity_ * 2),
                                             std::numeric_limits<int32_t>::max());
  char** table = tables::cmatrix(0, capacity - 1, 0, kNameSlot);
  if (table == nullptr) std::exit(1);
  auto* index = static_cast<int32_t*>(std::calloc(static_cast<size_t>(capacity), sizeof(int32_t)));
  if (index == nullptr) run::fail("ERROR Memory_Allocate: calloc - readIndex");
  // Copies the filled slots in one go, which needs contiguous rows. index_ is not copied, since
  // settle refills it before use.
  if (capacity_ > 0) std::memcpy(table[0], names_[0], static_cast<size_t>(size_) * (kNameSlot + 1));
  release_names(names_);
  std::free(index_);
  names_ = table;
  index_ = index;
  capacity_ = capacity;
}

void SieveRule::add(int64_t k, const Row& hit) {
  if (size_ == capacity_) grow();
  char* slot = names_[size_];
  std::memcpy(slot, hit.subject, hit.subjectSize);
  slot[hit.subjectSize] = '\0';
  subjectLength_.push_back(hit.subjectLength);
  row_.push_back(k);
  ++size_;
}

// The group's subject names are sorted on the work table with their group
// rows as companions, so each run of equal names is one subject.
void SieveRule::settle() {
  const auto g = static_cast<int32_t>(size_);
  // A group of one row drops nothing.
  if (g > 1) {
    for (int32_t x = 0; x < g; ++x) index_[x] = x;
    tables::ArraySort_String(g, names_, index_);
    for (int32_t k = 0; k < g;) {
      int32_t m = k + 1;
      while (m < g && std::strcmp(names_[m], names_[k]) == 0) ++m;
      // With sorted names A A B B B B, only the two A rows pass this test; each is then dropped if
      // its own subject length is 5001 or more.
      if (m - k <= kMaxRunToDrop) {
        for (int32_t r = k; r < m; ++r) {
          const auto x = static_cast<size_t>(index_[r]);
          if (subjectLength_[x] > kMinDroppedSubject) dropped_.push_back(row_[x]);
        }
      }
      k = m;
    }
  }
  size_ = 0;
  subjectLength_.clear();
  row_.clear();
}

// ---------------------------------------------------------- hitsieve_merge

void format_merge_line(const MergeLine& m, std::string& out) {
  // Nine numbers of at most 11 characters, each after a space, plus line feed and terminator need
  // 110 bytes.
  char numbers[160];
  const int n = std::snprintf(numbers, sizeof numbers, " %d %d %d %d %d %d %d %d %d\n", m.numbers[0], m.numbers[1],
                              m.numbers[2], m.numbers[3], m.numbers[4], m.numbers[5], m.numbers[6], m.numbers[7],
                              m.numbers[8]);
  // The kind digit runs from 0 to 3: k reverse after p forward gives merge-2.
  const char head[] = {'m', 'e', 'r', 'g', 'e', '-', static_cast<char>('0' + 2 * m.rcK + m.rcP), ':', ' '};
  out.append(head, sizeof head);
  out.append(m.read.view());
  out.push_back(' ');
  out.append(m.subject.view());
  out.append(numbers, static_cast<size_t>(n));
}

MergeRule::From MergeRule::from(const Row& p) {
  return {p.forward ? 0 : 1, p.score, p.read2, p.locus2, p.subjectLength};
}

// True when the junction from hit p (last of one subject run) to hit k
// (first of the next) lies near both subjects' ends. Positions as written.
bool MergeRule::near_ends(const From& p, const Row& k) {
  // On a reverse hit with subject length 6000, locus1 5001 is 999 away and passes, 5000 fails.
  // Widening to int64_t keeps the subtraction from overflowing.
  const bool currentNearEnd =
      k.forward ? k.locus1 <= kCurrentEdge : within(int64_t{k.subjectLength} - k.locus1, kCurrentEdge);
  if (!currentNearEnd) return false;
  return p.rc == 0 ? within(int64_t{p.length} - p.locus2, kPreviousEdge) : p.locus2 <= kPreviousEdge;
}

MergeLine MergeRule::line(const From& p, const Row& k) {
  MergeLine m;
  m.read.assign(c_name(k.read_name()));
  m.subject.assign(c_name(k.subject_name()));
  m.rcP = p.rc;
  m.rcK = k.forward ? 0 : 1;
  m.numbers = {k.hitLength, p.score, k.score, m.rcP, m.rcK, p.read2, k.read1, p.locus2, k.locus1};
  return m;
}

// Runs are formed by adjacency, without sorting: subjects A A B A make three runs.
void MergeRule::add(int64_t k, const Row& hit) {
  const std::string_view subject = hit.subject_name();
  if (size_ == 0) {
    runs_.push_back({k, 1, false, {}});
  } else if (same_name(subject, lastSubject_.view())) {
    ++runs_.back().length;
  } else {
    // Must come before last_ is overwritten below, as it still holds the final hit of the previous
    // run.
    const bool nearEnds = near_ends(last_, hit);
    runs_.push_back({k, 1, nearEnds, nearEnds ? line(last_, hit) : MergeLine{}});
  }
  lastSubject_.assign(subject);
  last_ = from(hit);
  ++size_;
}

// The junction before run r is examined when two rows of the group follow
// run r or run r has 10 rows; the junction before the second run also needs
// a first run of 10.
void MergeRule::settle(std::string& report) {
  if (size_ > 1) {
    // rest becomes the number of rows after run r. Run lengths 10, 1, 2 examine the first junction
    // (rest 2) but not the second (rest 0, length 2).
    int64_t rest = size_ - runs_[0].length;
    for (size_t r = 1; r < runs_.size(); ++r) {
      const Run& run = runs_[r];
      rest -= run.length;
      const bool examined = (rest >= 2 || run.length >= kLongRun) && (r > 1 || runs_[0].length >= kLongRun);
      if (examined && run.nearEnds) {
        marked_.push_back(run.firstRow);
        format_merge_line(run.line, report);
      }
    }
  }
  runs_.clear();
  size_ = 0;
}

// Uses the same line and format functions as settle, so both give the same text. Both lines are
// parsed before anything is appended, so out is unchanged on failure.
bool MergeRule::report_at(std::string_view line, std::string_view previous, std::string& out) {
  HitRecord p;
  HitRecord k;
  std::string reason;
  if (!lines::parse_record(previous, kSchema, p, reason) || !lines::parse_record(line, kSchema, k, reason)) {
    return false;
  }
  format_merge_line(MergeRule::line(from(Row(p)), Row(k)), out);
  return true;
}

// ------------------------------------------------------------- hitsieve_rc

bool StrandRule::report_at(std::string_view line, std::string_view, std::string& out) {
  // Three fields suffice, as the read name is the third; c_name cuts it just as StrandRule::add
  // does.
  std::string_view fields[3];
  if (lines::split_fields(line, fields, 3) < 3) return false;
  out.append(c_name(fields[2]));
  out.push_back('\n');
  return true;
}

}  // namespace hitrules
