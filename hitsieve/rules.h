// The rules of the hit filters, one type each, all fed the same way:
//   SieveRule   (hitsieve)        marks, within a read group, the hits of
//               every subject run of at most three hits on a subject longer
//               than 5000;
//   MergeRule   (hitsieve_merge)  reports the junctions where the group
//               passes from one subject to the next near the subjects' ends,
//               marking the first hit after each;
//   StrandRule  (hitsieve_rc)     reports the read name of a group with a
//               strict majority of hits on the chosen strand, marking its
//               first hit.
// A rule is given the records of one read group (consecutive records with
// equal read names) by add(k, row), record k as a Row of what the rule reads
// (made from the parsed record by Row(record)), then settles the group with
// close(marks, report): it sets the rows to mark in the caller's `marks`
// (anything with set(int64_t)) and appends its report text to `report`, and
// is ready for the next group. ReadGroups cuts a stream of records into
// groups. Each rule's kSchema names the columns it converts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lines/record_fields.h"

namespace hitrules {

inline constexpr int kColumns = 13;
using HitRecord = lines::Record<kColumns>;
using lines::Column;

// Masking thresholds: runs of at most this many hits, on subjects longer
// than this, are dropped.
inline constexpr int32_t kMaxRunToDrop = 3;
inline constexpr int32_t kMinDroppedSubject = 5000;

// Merge junction windows, bounds included, and the run length that opens
// a junction by itself.
inline constexpr int64_t kCurrentEdge = 999;
inline constexpr int64_t kPreviousEdge = 1999;
inline constexpr int32_t kLongRun = 10;

// A name as the rules see it: up to its first zero byte, as C strings
// compare and print.
inline std::string_view c_name(std::string_view field) { return field.substr(0, field.find('\0')); }

inline bool same_name(std::string_view a, std::string_view b) { return a == b || c_name(a) == c_name(b); }

inline bool forward_strand(std::string_view strand) { return strand[0] == 'F'; }

// A row keeps a name where it stands in the text: its start, and its size
// apart (names have at most 60 bytes), so that rows pack tightly.
inline uint8_t name_size(std::string_view name) { return static_cast<uint8_t>(name.size()); }

// A name kept across the rows of a group.
struct NameSlot {
  char text[lines::kMaxNameLength];
  size_t size = 0;
  std::string_view view() const { return {text, size}; }
  void assign(std::string_view name) {
    std::memcpy(text, name.data(), name.size());
    size = name.size();
  }
};

// The 13 columns of a hit line. A rule converts the columns it reads:
// column 2 (the score), the junction's columns 5 to 8 and 10, column 13 (the
// subject length); the others, and these where the rule does not read them,
// are only checked.
template <Column kScore, Column kJunction, Column kSubjectLength>
using HitSchema = lines::FixedSchema<Column::word, kScore, Column::name, Column::name,
                                       kJunction, kJunction, kJunction, kJunction,
                                       Column::word, kJunction, Column::unused_real, Column::unused_integer,
                                       kSubjectLength>;

class SieveRule {
 public:
  static constexpr HitSchema<Column::word, Column::unused_integer, Column::integer> kSchema{};
  static constexpr bool kReports = false;

  // What the rule reads of a hit line.
  struct Row {
    const char* read = nullptr;
    const char* subject = nullptr;
    int32_t subjectLength = 0;
    uint8_t readSize = 0;
    uint8_t subjectSize = 0;
    Row() = default;
    explicit Row(const HitRecord& rec)
        : read(rec.field[2].data()), subject(rec.field[3].data()), subjectLength(rec.integer[12]),
          readSize(name_size(rec.field[2])), subjectSize(name_size(rec.field[3])) {}
    std::string_view read_name() const { return {read, readSize}; }
    std::string_view subject_name() const { return {subject, subjectSize}; }
  };

  SieveRule() = default;
  SieveRule(const SieveRule&) = delete;
  SieveRule& operator=(const SieveRule&) = delete;
  ~SieveRule();

  void add(int64_t k, const Row& hit);

  template <typename Marks>
  void close(Marks& marks, std::string&) {
    settle();
    for (const int64_t row : dropped_) marks.set(row);
    dropped_.clear();
  }

 private:
  // Makes room for one more row: the work table doubles, keeping its names.
  void grow();
  // Sorts the group's subject names and lists the rows to drop in dropped_;
  // empties the group.
  void settle();

  // The group's subject names in the rows of a work table made by cmatrix,
  // each with its subject length and record row; sorted in place there.
  char** names_ = nullptr;
  int64_t capacity_ = 0;          // rows of names_
  int32_t* index_ = nullptr;      // group row of each work slot, sorted with it
  std::vector<int32_t> subjectLength_;
  std::vector<int64_t> row_;
  int64_t size_ = 0;
  std::vector<int64_t> dropped_;
};

// What a merge line says of the junction from record p (the last of one
// subject run) to record k (the first of the next).
struct MergeLine {
  NameSlot read;     // k's read name as C text
  NameSlot subject;  // k's subject name as C text
  int rcP = 0;
  int rcK = 0;
  std::array<int32_t, 9> numbers{};
};

// Appends "merge-<kind>: <read> <subject> <nine numbers>" and its line feed.
void format_merge_line(const MergeLine& m, std::string& out);

class MergeRule {
 public:
  static constexpr HitSchema<Column::integer, Column::integer, Column::integer> kSchema{};
  static constexpr bool kReports = true;
  // The report at a marked record needs the record before it.
  static constexpr bool kReportNeedsPrevious = true;

  // What the rule reads of a hit line.
  struct Row {
    const char* read = nullptr;
    const char* subject = nullptr;
    int32_t score = 0;
    int32_t read1 = 0;
    int32_t read2 = 0;
    int32_t locus1 = 0;
    int32_t locus2 = 0;
    int32_t hitLength = 0;
    int32_t subjectLength = 0;
    uint8_t readSize = 0;
    uint8_t subjectSize = 0;
    bool forward = true;
    Row() = default;
    explicit Row(const HitRecord& rec)
        : read(rec.field[2].data()), subject(rec.field[3].data()), score(rec.integer[1]), read1(rec.integer[4]),
          read2(rec.integer[5]), locus1(rec.integer[6]), locus2(rec.integer[7]), hitLength(rec.integer[9]),
          subjectLength(rec.integer[12]), readSize(name_size(rec.field[2])), subjectSize(name_size(rec.field[3])),
          forward(forward_strand(rec.field[8])) {}
    std::string_view read_name() const { return {read, readSize}; }
    std::string_view subject_name() const { return {subject, subjectSize}; }
  };

  void add(int64_t k, const Row& hit);

  template <typename Marks>
  void close(Marks& marks, std::string& report) {
    settle(report);
    for (const int64_t row : marked_) marks.set(row);
    marked_.clear();
  }

  // The merge line of the junction from record line `previous` to the
  // marked record line `line`, appended to `out`; false when either line
  // does not parse.
  static bool report_at(std::string_view line, std::string_view previous, std::string& out);

 private:
  // p's columns that a merge line takes, kept from one record to the next.
  struct From {
    int rc = 0;
    int32_t score = 0;
    int32_t read2 = 0;
    int32_t locus2 = 0;
    int32_t length = 0;
  };
  // A subject run of the group: its first record's row, its length, whether
  // the junction into it lies near the subjects' ends, and its merge line.
  struct Run {
    int64_t firstRow;
    int64_t length;
    bool nearEnds;
    MergeLine line;
  };
  static From from(const Row& p);
  static bool near_ends(const From& p, const Row& k);
  static MergeLine line(const From& p, const Row& k);
  // Appends the lines of the examined junctions near the ends to `report`,
  // lists their rows in marked_ and empties the group.
  void settle(std::string& report);

  std::vector<Run> runs_;
  NameSlot lastSubject_;
  From last_;
  int64_t size_ = 0;
  std::vector<int64_t> marked_;
};

class StrandRule {
 public:
  static constexpr HitSchema<Column::word, Column::unused_integer, Column::unused_integer> kSchema{};
  static constexpr bool kReports = true;
  static constexpr bool kReportNeedsPrevious = false;

  // What the rule reads of a hit line.
  struct Row {
    const char* read = nullptr;
    uint8_t readSize = 0;
    bool forward = true;
    Row() = default;
    explicit Row(const HitRecord& rec)
        : read(rec.field[2].data()), readSize(name_size(rec.field[2])), forward(forward_strand(rec.field[8])) {}
    std::string_view read_name() const { return {read, readSize}; }
  };

  // `wanted`: the strand to count, 0 forward, 1 reverse (any other value
  // counts nothing).
  explicit StrandRule(int32_t wanted = 0) : wanted_(wanted) {}

  void add(int64_t k, const Row& hit) {
    if (size_ == 0) {
      firstRow_ = k;
      read_.assign(c_name(hit.read_name()));
    }
    ++size_;
    onStrand_ += (hit.forward ? 0 : 1) == wanted_;
  }

  template <typename Marks>
  void close(Marks& marks, std::string& report) {
    if (size_ > 1 && onStrand_ > size_ / 2) {
      marks.set(firstRow_);
      report.append(read_.view());
      report.push_back('\n');
    }
    size_ = 0;
    onStrand_ = 0;
  }

  // The read name of the marked record line `line` and a line feed,
  // appended to `out`; false when the line has fewer than three fields.
  static bool report_at(std::string_view line, std::string_view previous, std::string& out);

 private:
  int32_t wanted_;
  int64_t firstRow_ = 0;
  NameSlot read_;  // the group's read name as C text
  int64_t size_ = 0;
  int64_t onStrand_ = 0;
};

// The rows cross from the parsing thread to the rule's: they stay small.
static_assert(sizeof(SieveRule::Row) <= 24);
static_assert(sizeof(MergeRule::Row) <= 48);
static_assert(sizeof(StrandRule::Row) <= 16);

// Hands a stream of records to a rule one read group at a time.
template <typename Rule>
class ReadGroups {
 public:
  explicit ReadGroups(Rule& rule) : rule_(rule) {}

  using Row = typename Rule::Row;

  // True when `hit` begins a new read group while one is open.
  bool ends_before(const Row& hit) const { return open_ && !same_name(hit.read_name(), read_.view()); }

  // Gives record k to the rule, first closing the open group into `marks`
  // and `report` when `hit` begins a new one.
  template <typename Marks>
  void add(int64_t k, const Row& hit, Marks& marks, std::string& report) {
    if (ends_before(hit)) close(marks, report);
    if (!open_) {
      read_.assign(hit.read_name());
      open_ = true;
    }
    rule_.add(k, hit);
  }

  // Closes the open group, if any.
  template <typename Marks>
  void close(Marks& marks, std::string& report) {
    if (!open_) return;
    open_ = false;
    rule_.close(marks, report);
  }

 private:
  Rule& rule_;
  NameSlot read_;
  bool open_ = false;
};

// Marks nobody keeps: a rule's report is all that is wanted.
struct NoMarks {
  void set(int64_t) {}
};

}  // namespace hitrules
