// hitsieve, hitsieve_merge, hitsieve_rc: filters of a vantor hit file.
//
// One source, three programs, chosen at build time by HITSIEVE_VARIANT:
//   0  hitsieve        drops, within each read's block of lines, the hits to a
//                      subject longer than 5000 that the read hits at most
//                      three times, and prints every other line unchanged;
//   1  hitsieve_merge  reads a scored hit file (integer column 2) and reports
//                      the junctions where a read passes from one subject to
//                      the next near the subjects' ends;
//   2  hitsieve_rc     lists the reads with a strict majority of hit lines on
//                      the strand chosen by -rc.
//
// hitsieve reads the hit file by name three times: a count pass counts its
// lines, a record pass parses one record per non-blank line and applies the
// rule to each read group as soon as the group ends, holding only that
// group, and an output pass walks the lines again and drops those the rule
// marked (one bit per record; row k is the k-th record). hitsieve_rc does the
// same, but its rule writes the report (the read names) as each group is
// settled, kept in memory and a temporary file, and its output pass copies
// that out; hitsieve_merge also counts the lines in its record pass, so it
// reads the file once. Without a temporary file, their output pass reads the
// file again and makes the report at the marked records. So a malformed line
// anywhere stops the run before anything but the progress lines is printed.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "diagnostics.h"
#include "hitsieve_help.h"
#include "input_passes.h"
#include "linefile.h"
#include "mark_bits.h"
#include "options.h"
#include "matrix.h"
#include "output_file.h"
#include "progress.h"
#include "record_fields.h"
#include "replace_output.h"
#include "run_frame.h"
#include "sort.h"
#include "spill_text.h"
#include "tool_info.h"

namespace {

enum class Variant { sieve = 0, merge = 1, rc = 2 };

#ifndef HITSIEVE_VARIANT
#error "HITSIEVE_VARIANT must be 0 (hitsieve), 1 (hitsieve_merge) or 2 (hitsieve_rc)"
#endif
constexpr Variant kVariant = static_cast<Variant>(HITSIEVE_VARIANT);
static_assert(kVariant == Variant::sieve || kVariant == Variant::merge || kVariant == Variant::rc);

constexpr const char* kProgram = kVariant == Variant::sieve   ? "hitsieve"
                                 : kVariant == Variant::merge ? "hitsieve_merge"
                                                              : "hitsieve_rc";
// All three builds list their processes under the family's name.
constexpr const char* kStartupName = "hitsieve";

constexpr int kColumns = 13;
constexpr int kNameSlot = records::kMaxNameLength;  // last column of a 61-byte slot

// Masking thresholds: runs of at most this many hits, on subjects longer
// than this, are dropped.
constexpr int32_t kMaxRunToDrop = 3;
constexpr int32_t kMinDroppedSubject = 5000;

// Merge junction windows, bounds included.
constexpr int64_t kCurrentEdge = 999;
constexpr int64_t kPreviousEdge = 1999;
constexpr int32_t kLongRun = 10;

// Mark of each record (one bit): hitsieve drops the marked lines;
// hitsieve_merge prints a merge line at a marked record (the first hit after
// a junction), hitsieve_rc the read name at the first record of a marked
// group.
MarkBits hit_mask;
// hitsieve_merge and hitsieve_rc: their report, made as the record pass
// settles each read group and written by the output pass, which then need
// not read the input again (unless the text could not be kept: see
// SpillText). Read once (-o), the report goes straight to `reportOut`.
SpillText report_text;
OutputFile* reportOut = nullptr;

void report(std::string_view text) {
  if (reportOut != nullptr) {
    reportOut->write(text);
  } else {
    report_text.append(text);
  }
}

using records::Column;
constexpr Column kScoreColumn = kVariant == Variant::merge ? Column::integer : Column::word;
// Columns that the variant's rule reads are converted; the others are only
// checked.
constexpr Column kMergeInteger = kVariant == Variant::merge ? Column::integer : Column::unused_integer;
constexpr Column kLengthColumn = kVariant == Variant::rc ? Column::unused_integer : Column::integer;
constexpr records::FixedSchema<
    Column::word,   kScoreColumn,          Column::name,        Column::name,
    kMergeInteger,  kMergeInteger,         kMergeInteger,       kMergeInteger,
    Column::word,   kMergeInteger,         Column::unused_real, Column::unused_integer,
    kLengthColumn> kHitSchema;
static_assert(records::kSchemaSize<decltype(kHitSchema)> == kColumns);

// The command line. Every setting but rc, output and level is only stored.
struct Settings {
  int32_t IMOD = 0;
  int32_t n_type = 0;
  int32_t edge_set = 2000;
  bool edge_flag = false;  // -edge was given a number
  int32_t tiles_flag = 0;
  int32_t mapNumber = 2;
  int32_t max_len = 100000;
  int32_t rc_flag = 0;  // hitsieve_rc: the strand to count
  int32_t file_flag = 2;
  const char* output = nullptr;  // -o: the data file, "-" for standard output
  int32_t level = BgzfOutput::kDefaultLevel;
  const char* part = nullptr;    // -part: "K/N", one part of the input
};

#define kConsoleMoves "standard output, the console to standard error"

options::Table option_table(Settings& s) {
  const char* ignored = "accepted and ignored";
  options::Table table;
  if constexpr (kVariant == Variant::rc) {
    table.push_back({.word = "-rc",
                     .help = "strand to count: 0 forward, 1 reverse\n(any other value lists no read)",
                     .number = &s.rc_flag});
  }
  table.insert(table.end(), {
      {.word = "-edge", .help = ignored, .number = &s.edge_set, .given = &s.edge_flag, .usage = ""},
      {.word = "-mod", .help = ignored, .number = &s.IMOD},
      {.word = "-type", .help = ignored, .number = &s.n_type},
      {.word = "-tile", .help = ignored, .number = &s.tiles_flag},
      {.word = "-map", .help = ignored, .number = &s.mapNumber},
  });
  if constexpr (kVariant != Variant::rc) {
    table.push_back({.word = "-max", .help = ignored, .number = &s.max_len});
  }
  const char* outputHelp =
      kVariant == Variant::sieve   ? "write the kept lines to FILE alone; \"-o -\": to\n" kConsoleMoves
      : kVariant == Variant::merge ? "write the merge lines to FILE alone; \"-o -\": to\n" kConsoleMoves
                                   : "write the read names to FILE alone; \"-o -\": to\n" kConsoleMoves;
  table.insert(table.end(), {
      {.word = "-file", .help = ignored, .number = &s.file_flag},
      {.word = "-o",
       .longWord = "--output",
       .kind = options::Kind::file,
       .help = outputHelp,
       .text = &s.output,
       .valueName = "FILE"},
      options::level_option(s.level, "deflate level (0-9) of an -o FILE named .gz"),
      options::part_option(s.part),
  });
  return table;
}

const options::Spec kSpec = {.tool = kProgram,
                             .files = "<vantor_output file>",
                             .usageOptionsFirst = true,
                             .helpFiles = "<hit_file>"};

// Where the rule's marks go: the mark bits of the whole file when it is read
// in passes, or those of the held lines when hitsieve reads it once. Read
// once, hitsieve_merge and hitsieve_rc need none: their report is written as
// it is made.
std::vector<bool>* heldMarks = nullptr;

void mark(int64_t k) {
  if (heldMarks != nullptr) {
    (*heldMarks)[static_cast<size_t>(k)] = true;
  } else if (reportOut == nullptr) {
    hit_mask.set(k);
  }
}

// A name as the rule sees it: up to its first zero byte, as C strings
// compare and print.
std::string_view c_name(std::string_view field) { return field.substr(0, field.find('\0')); }

bool same_name(std::string_view a, std::string_view b) { return a == b || c_name(a) == c_name(b); }

bool forward_strand(std::string_view strand) { return strand[0] == 'F'; }

// A read name kept across the rows of its group.
struct NameSlot {
  char text[records::kMaxNameLength];
  size_t size = 0;
  std::string_view view() const { return {text, size}; }
  void assign(std::string_view name) {
    std::memcpy(text, name.data(), name.size());
    size = name.size();
  }
};

// ---------------------------------------------------------------- hitsieve

// The current read group: its subject names in the rows of a work table
// made by cmatrix (grown when a group outgrows it), each with its subject
// length and record row. Each group is sorted in place there.
struct SieveGroup {
  char** W_Name = nullptr;  // subject names, sorted group by group
  int64_t capacity = 0;     // rows of W_Name
  int32_t* readIndex = nullptr;  // group row of each work slot, sorted with it
  std::vector<int32_t> superlength;
  std::vector<int64_t> row;
  int64_t size = 0;
};

SieveGroup sieve;

void release_names(char** table) {
  if (table == nullptr) return;
  std::free(table[0]);
  std::free(table);
}

// Makes room for row `size` of the group: the work table doubles, keeping
// the names already in it.
void grow_sieve_group() {
  if (sieve.size > std::numeric_limits<int32_t>::max() - 1) fail("ERROR Memory_Allocate: calloc - readIndex");
  const int64_t capacity = std::min<int64_t>(std::max<int64_t>(64, sieve.capacity * 2),
                                             std::numeric_limits<int32_t>::max());
  char** table = cmatrix(0, capacity - 1, 0, kNameSlot);
  if (table == nullptr) std::exit(1);
  auto* index = static_cast<int32_t*>(std::calloc(static_cast<size_t>(capacity), sizeof(int32_t)));
  if (index == nullptr) fail("ERROR Memory_Allocate: calloc - readIndex");
  if (sieve.capacity > 0) std::memcpy(table[0], sieve.W_Name[0], static_cast<size_t>(sieve.size) * (kNameSlot + 1));
  release_names(sieve.W_Name);
  std::free(sieve.readIndex);
  sieve.W_Name = table;
  sieve.readIndex = index;
  sieve.capacity = capacity;
}

void sieve_add(int64_t k, const records::Record<kColumns>& rec) {
  if (sieve.size == sieve.capacity) grow_sieve_group();
  char* slot = sieve.W_Name[sieve.size];
  const std::string_view subject = rec.field[3];
  std::memcpy(slot, subject.data(), subject.size());
  slot[subject.size()] = '\0';
  sieve.superlength.push_back(rec.integer[12]);
  sieve.row.push_back(k);
  ++sieve.size;
}

// Marks the hits of every subject run of at most three hits on a subject
// longer than 5000: the group's subject names are sorted on the work table
// with their group rows as companions, so each run of equal names is one
// subject.
void sieve_close() {
  const auto g = static_cast<int32_t>(sieve.size);
  if (g > 1) {
    for (int32_t x = 0; x < g; ++x) sieve.readIndex[x] = x;
    ArraySort_String(g, sieve.W_Name, sieve.readIndex);
    for (int32_t k = 0; k < g;) {
      int32_t m = k + 1;
      while (m < g && std::strcmp(sieve.W_Name[m], sieve.W_Name[k]) == 0) ++m;
      if (m - k <= kMaxRunToDrop) {
        for (int32_t r = k; r < m; ++r) {
          const int32_t x = sieve.readIndex[r];
          if (sieve.superlength[static_cast<size_t>(x)] > kMinDroppedSubject) mark(sieve.row[static_cast<size_t>(x)]);
        }
      }
      k = m;
    }
  }
  sieve.size = 0;
  sieve.superlength.clear();
  sieve.row.clear();
}

// ---------------------------------------------------------- hitsieve_merge

bool within(int64_t value, int64_t bound) { return value >= -bound && value <= bound; }

// True when the junction from hit p (last of one subject run) to hit k
// (first of the next) lies near both subjects' ends. Positions as written.
bool near_subject_ends(bool forwardP, int32_t locus2P, int32_t lengthP, bool forwardK, int32_t locus1K,
                       int32_t lengthK) {
  const bool currentNearEnd = forwardK ? locus1K <= kCurrentEdge : within(int64_t{lengthK} - locus1K, kCurrentEdge);
  if (!currentNearEnd) return false;
  return forwardP ? within(int64_t{lengthP} - locus2P, kPreviousEdge) : locus2P <= kPreviousEdge;
}

// What a merge line says of the junction from record p (the last of one
// subject run) to record k (the first of the next).
struct MergeLine {
  NameSlot read;     // k's read name as C text
  NameSlot subject;  // k's subject name as C text
  int rcP = 0;
  int rcK = 0;
  std::array<int32_t, 9> numbers{};
};

// p's columns that a merge line takes, kept from one record to the next.
struct MergeFrom {
  int rc = 0;
  int32_t score = 0;
  int32_t read2 = 0;
  int32_t locus2 = 0;
};

MergeFrom merge_from(const records::Record<kColumns>& p) {
  return {forward_strand(p.field[8]) ? 0 : 1, p.integer[1], p.integer[5], p.integer[7]};
}

MergeLine merge_line(const MergeFrom& p, const records::Record<kColumns>& k) {
  MergeLine m;
  m.read.assign(c_name(k.field[2]));
  m.subject.assign(c_name(k.field[3]));
  m.rcP = p.rc;
  m.rcK = forward_strand(k.field[8]) ? 0 : 1;
  m.numbers = {k.integer[9], p.score, k.integer[1], m.rcP, m.rcK, p.read2, k.integer[4], p.locus2, k.integer[6]};
  return m;
}

// Appends "merge-<kind>: <read> <subject> <nine numbers>" and its line feed.
void format_merge_line(const MergeLine& m, std::string& out) {
  char numbers[160];
  const int n = std::snprintf(numbers, sizeof numbers, " %d %d %d %d %d %d %d %d %d\n", m.numbers[0], m.numbers[1],
                              m.numbers[2], m.numbers[3], m.numbers[4], m.numbers[5], m.numbers[6], m.numbers[7],
                              m.numbers[8]);
  const char head[] = {'m', 'e', 'r', 'g', 'e', '-', static_cast<char>('0' + 2 * m.rcK + m.rcP), ':', ' '};
  out.append(head, sizeof head);
  out.append(m.read.view());
  out.push_back(' ');
  out.append(m.subject.view());
  out.append(numbers, static_cast<size_t>(n));
}

// A subject run of the current group: its first record's row, its length,
// whether the junction into it lies near the subjects' ends, and the merge
// line that junction would give.
struct SubjectRun {
  int64_t firstRow;
  int64_t length;
  bool nearEnds;
  MergeLine line;
};

struct MergeGroup {
  std::vector<SubjectRun> runs;
  NameSlot lastSubject;
  bool lastForward = true;
  int32_t lastLocus2 = 0;
  int32_t lastLength = 0;
  MergeFrom last;
  int64_t size = 0;
};

MergeGroup merge;

void merge_add(int64_t k, const records::Record<kColumns>& rec) {
  const std::string_view subject = rec.field[3];
  const bool forward = forward_strand(rec.field[8]);
  if (merge.size == 0) {
    merge.runs.push_back({k, 1, false, {}});
  } else if (same_name(subject, merge.lastSubject.view())) {
    ++merge.runs.back().length;
  } else {
    const bool nearEnds = near_subject_ends(merge.lastForward, merge.lastLocus2, merge.lastLength, forward,
                                            rec.integer[6], rec.integer[12]);
    merge.runs.push_back({k, 1, nearEnds, nearEnds ? merge_line(merge.last, rec) : MergeLine{}});
  }
  merge.lastSubject.assign(subject);
  merge.lastForward = forward;
  merge.lastLocus2 = rec.integer[7];
  merge.lastLength = rec.integer[12];
  merge.last = merge_from(rec);
  ++merge.size;
}

// Marks the junction before run r when two rows of the group follow run r
// or run r has 10 rows; the junction before the second run also needs a
// first run of 10; its merge line goes to the report.
void merge_close() {
  if (merge.size > 1) {
    int64_t rest = merge.size - merge.runs[0].length;
    std::string text;
    for (size_t r = 1; r < merge.runs.size(); ++r) {
      const SubjectRun& run = merge.runs[r];
      rest -= run.length;
      const bool examined = (rest >= 2 || run.length >= kLongRun) && (r > 1 || merge.runs[0].length >= kLongRun);
      if (examined && run.nearEnds) {
        mark(run.firstRow);
        format_merge_line(run.line, text);
      }
    }
    if (!text.empty()) report(text);
  }
  merge.runs.clear();
  merge.size = 0;
}

// Writes the merge line of the junction from record line `previous` (p) to
// the marked record line `line` (k).
bool print_merge_line(std::string_view line, std::string_view previous, OutputFile& out) {
  records::Record<kColumns> p;
  records::Record<kColumns> k;
  std::string reason;
  if (!records::parse_record(previous, kHitSchema, p, reason) || !records::parse_record(line, kHitSchema, k, reason)) {
    return false;
  }
  std::string text;
  format_merge_line(merge_line(merge_from(p), k), text);
  out.write(text);
  return true;
}

// ------------------------------------------------------------- hitsieve_rc

struct StrandGroup {
  int64_t firstRow = 0;
  NameSlot read;  // the group's read name as C text
  int64_t size = 0;
  int64_t onStrand = 0;
};

StrandGroup strand;

void strand_add(int64_t k, const records::Record<kColumns>& rec, int32_t wanted) {
  if (strand.size == 0) {
    strand.firstRow = k;
    strand.read.assign(c_name(rec.field[2]));
  }
  ++strand.size;
  strand.onStrand += (forward_strand(rec.field[8]) ? 0 : 1) == wanted;
}

// Marks the first record of a group with a strict majority of hits on the
// strand chosen by -rc; the output pass prints its read name there.
void strand_close() {
  if (strand.size > 1 && strand.onStrand > strand.size / 2) {
    mark(strand.firstRow);
    report(strand.read.view());
    report("\n");
  }
  strand = StrandGroup{};
}

bool print_read_name(std::string_view line, OutputFile& out) {
  std::string_view fields[3];
  if (records::split_fields(line, fields, 3) < 3) return false;
  out.write_line(c_name(fields[2]));
  return true;
}

// ------------------------------------------------------------ read groups

// Hands the records of one read group (consecutive records with equal read
// names) to the variant's rule, and closes the group when the name changes.
struct GroupReader {
  int32_t rc = 0;  // hitsieve_rc: the strand to count
  NameSlot read;
  bool open = false;

  // True when `rec` starts a new group while one is open.
  bool ends_before(const records::Record<kColumns>& rec) const {
    return open && !same_name(rec.field[2], read.view());
  }

  void add(int64_t k, const records::Record<kColumns>& rec) {
    const std::string_view name = rec.field[2];
    if (open && !same_name(name, read.view())) close();
    if (!open) {
      read.assign(name);
      open = true;
    }
    if constexpr (kVariant == Variant::sieve) {
      sieve_add(k, rec);
    } else if constexpr (kVariant == Variant::merge) {
      merge_add(k, rec);
    } else {
      strand_add(k, rec, rc);
    }
  }

  void close() {
    if (!open) return;
    open = false;
    if constexpr (kVariant == Variant::sieve) {
      sieve_close();
    } else if constexpr (kVariant == Variant::merge) {
      merge_close();
    } else {
      strand_close();
    }
  }
};

// Where the data goes: standard output, or the -o file ("-": the standard
// output the run started with, the console having moved to standard error).
struct DataSink {
  const char* path = nullptr;  // the -o file; null: standard output
  int fd = -1;                 // for "-": the saved standard output
  int32_t level = BgzfOutput::kDefaultLevel;
  OutputFile out;

  // False, after saying why, when the data file cannot be created.
  void open() {
    if (path == nullptr) {
      if (!finish_stdout(kProgram)) std::exit(1);
      out.attach_stdout();
    } else if (fd >= 0) {
      out.attach(fd);
    } else if (!out.open(path, OutputFile::Replace::held, level)) {
      fail(diagnostics::with_reason("ERROR main:: output file ", path, errno));
    }
  }
  void close() {
    if (out.close()) return;
    run_frame::write_error(kProgram, path == nullptr || fd >= 0 ? "standard output" : path, out.error_text());
    std::exit(1);
  }
};

// hitsieve: writes blank lines and the unmarked hit lines, each with its
// line feed. hitsieve_merge and hitsieve_rc: write their report at each
// marked record.
void output_pass(linefile::LineFile& file, const char* path, const linefile::FileStamp& stamp, int64_t rowEnd,
                 DataSink& data) {
  progress::stage(kVariant == Variant::sieve   ? "writing kept lines"
                  : kVariant == Variant::merge ? "writing merge lines"
                                               : "writing read names");
  if constexpr (kVariant != Variant::sieve) {
    // The report was made as the read groups were settled: the input need
    // not be read again.
    if (!report_text.lost()) {
      data.open();
      if (!report_text.write_to(data.out)) fail("ERROR main:: temporary file could not be read ");
      data.close();
      return;
    }
  }
  fail_if(linefile::reopen(file, path, stamp, "ERROR main:: args "));
  data.open();
  if constexpr (kVariant == Variant::sieve) {
    // The other core is idle in this pass: it writes while this one reads.
    data.out.write_behind();
    fail_if(linefile::copy_unmarked(file, path, rowEnd, hit_mask, data.out));
  } else {
    bool parsed = true;
    std::string problem = linefile::marked_pass<kVariant == Variant::merge>(
        file, path, rowEnd, hit_mask, [&](int64_t, std::string_view line, std::string_view previous) {
          if constexpr (kVariant == Variant::merge) {
            parsed = print_merge_line(line, previous, data.out);
          } else {
            parsed = print_read_name(line, data.out);
          }
          return parsed;
        });
    // A line that no longer parses was rewritten since the record pass.
    if (!parsed) problem = linefile::input_problem(path, "changed while being read");
    fail_if(problem);
  }
  file.close();
  data.close();
}

// hitsieve_merge prints no line count before its data, so its record pass
// counts the lines as it goes: the file is read twice, not three times.
constexpr bool kCountsWhileReading = kVariant == Variant::merge;

// The passes of the default mode: count (unless the record pass counts),
// records, output.
void run_in_passes(const char* path, const linefile::Part& part, DataSink& data, int32_t rc) {
  linefile::LineFile file;
  file.set_part(part);
  int64_t lines = 0;
  linefile::FileStamp stamp;
  progress::input(path);
  // Relative cost of the count, record and output passes: medians of their
  // run times on a generated 83 MB hit file, Release build. Copying out a
  // report text costs next to nothing.
  constexpr double kRecordWeight = kVariant == Variant::sieve ? 3.2 : 3.0;
  constexpr double kOutputWeight = kVariant == Variant::sieve ? 1.0 : 0.05;
  if constexpr (kCountsWhileReading) {
    progress::plan({kRecordWeight, kOutputWeight});
    progress::stage("reading hits");
    fail_if(linefile::first_open(file, path, "ERROR main:: args "));
    stamp = file.stamp();
    lines = linefile::kLinesUncounted;
    if (!hit_mask.make(linefile::first_number(), linefile::first_number())) fail("tuvak: calloc - hit_mask");
  } else {
    progress::plan({1.0, kRecordWeight, kOutputWeight});
    progress::stage("counting lines");
    fail_if(linefile::count_pass(file, path, "ERROR main:: args ", lines));
    stamp = file.stamp();
    if (!hit_mask.make(linefile::first_number(), lines)) fail("tuvak: calloc - hit_mask");
    progress::stage("reading hits");
    fail_if(linefile::reopen(file, path, stamp, "ERROR main:: reads group file "));
    std::printf("www: %" PRId64 " %s\n", lines, path);
  }
  GroupReader groups;
  groups.rc = rc;
  int64_t rowEnd = 0;
  int64_t lineEnd = 0;
  bool roomForMarks = true;
  std::string problem = linefile::record_pass(
      file, path, lines, kHitSchema,
      [&](int64_t k, const records::Record<kColumns>& rec) {
        // Without a count the marks grow with the rows; the rule marks
        // only rows it has been given.
        if constexpr (kCountsWhileReading) {
          roomForMarks = roomForMarks && hit_mask.hold(k);
          if (!roomForMarks) return;
        }
        groups.add(k, rec);
      },
      &rowEnd, &lineEnd);
  if constexpr (kCountsWhileReading) {
    // In the order a count pass first would give: a fault of the file as a
    // whole (damaged compressed data, a read error), then memory for the
    // marks, then a malformed line.
    if (!problem.empty()) {
      int64_t counted = 0;
      fail_if(linefile::count_pass(file, path, "ERROR main:: args ", counted));
    }
    if (!roomForMarks) fail("tuvak: calloc - hit_mask");
    lines = lineEnd;
  }
  fail_if(problem);
  groups.close();
  std::printf("reads: %" PRId64 " %s\n", rowEnd, path);

  output_pass(file, path, stamp, rowEnd, data);
  std::printf("Job finished for %" PRId64 " reads!\n", lines);
}

// hitsieve with -o: the lines read since the last read group was settled
// (the current group's, and the blank lines around it), each with its line
// feed, written out (the unmarked ones) once the group's rule has marked its
// records. Past 1 MiB they wait in a temporary file, so a group costs about
// what the rule needs of it, as in the default mode.
struct HeldLines {
  SpillText text{SpillText::NoFile::holdInMemory};
  std::vector<bool> isRecord;  // one per held line; false for a blank line
  std::vector<bool> marks;     // one per held record, as the rule marks them
  int64_t records = 0;

  void add(std::string_view line, bool record) {
    text.append(line);
    if (line.empty() || line.back() != '\n') text.append("\n");
    isRecord.push_back(record);
    if (record) {
      marks.push_back(false);
      ++records;
    }
  }

  // Writes the blank lines and the unmarked records, and lets them all go.
  void settle(OutputFile& out) {
    size_t line = 0;
    size_t row = 0;
    bool lineStart = true;
    bool keep = true;
    const bool read = text.read_back([&](std::string_view piece) {
      while (!piece.empty()) {
        if (lineStart) {
          keep = !isRecord[line] || !marks[row];
          row += isRecord[line++] ? 1 : 0;
        }
        const size_t nl = piece.find('\n');
        const size_t n = nl == std::string_view::npos ? piece.size() : nl + 1;
        if (keep) out.write(piece.data(), n);
        piece.remove_prefix(n);
        lineStart = nl != std::string_view::npos;
      }
    });
    if (!read) fail("ERROR main:: temporary file could not be read ");
    text.clear();
    isRecord.clear();
    marks.clear();
    records = 0;
  }
};

// One pass, with -o: each read group's lines are held until the group ends,
// then their data is written. The line count is known only at the end, so
// "www:" comes after the data is written, just before "reads:"; the console
// lines of a completed run are those of the default mode without the data.
void run_once(const char* path, const linefile::Part& part, DataSink& data, int32_t rc) {
  linefile::LineFile file;
  file.set_part(part);
  progress::input(path);
  progress::stage("reading hits");
  fail_if(linefile::open_once(file, path, "ERROR main:: args "));
  if (data.path != nullptr && data.fd < 0 && !file.is_stream() && linefile::names_same_file(data.path, file.stamp())) {
    fail(std::string("ERROR main:: output file ") + data.path + " is the input file ");
  }
  // Data and console lines in one file would interleave: "-o -" is the way.
  if (data.path != nullptr && data.fd < 0 && names_standard_output(data.path)) {
    fail(std::string("ERROR main:: output file ") + data.path + " is standard output ");
  }
  data.open();
  GroupReader groups;
  groups.rc = rc;
  int64_t lines = 0;
  int64_t rows = 0;
  if constexpr (kVariant == Variant::sieve) {
    HeldLines held;
    heldMarks = &held.marks;
    fail_if(linefile::record_pass_once(
        file, path, kHitSchema,
        [&](int64_t, const records::Record<kColumns>& rec, std::string_view line) {
          if (groups.ends_before(rec)) {
            groups.close();
            held.settle(data.out);
          }
          groups.add(held.records, rec);
          held.add(line, true);
        },
        [&](std::string_view line) { held.add(line, false); }, lines, rows));
    groups.close();
    held.settle(data.out);
    heldMarks = nullptr;
  } else {
    // The report is made as each group is settled: no line need be held.
    reportOut = &data.out;
    fail_if(linefile::record_pass_once(
        file, path, kHitSchema, [&](int64_t k, const records::Record<kColumns>& rec, std::string_view) { groups.add(k, rec); },
        [](std::string_view) {}, lines, rows));
    groups.close();
    reportOut = nullptr;
  }
  data.close();
  if constexpr (kVariant != Variant::merge) std::printf("www: %" PRId64 " %s\n", lines, path);
  std::printf("reads: %" PRId64 " %s\n", rows, path);
  std::printf("Job finished for %" PRId64 " reads!\n", lines);
}

}  // namespace

int main(int argc, char** argv) {
  claim_standard_streams(kProgram);
  Settings defaults;
  const options::Table defaultTable = option_table(defaults);
  tool_info::answer_info_request(argc, argv, kProgram,
                                 options::help_text(kSpec, defaultTable, hitsieve_help::kText[HITSIEVE_VARIANT]));
  Settings settings;
  const options::Table table = option_table(settings);
  const options::CommandLine line = options::scan(table, argc, argv);
  DataSink data;
  data.path = line.value_of("-o");
  // With "-o -" the data takes standard output, so the console, the start-up
  // command's lines included, moves to standard error.
  if (data.path != nullptr && std::strcmp(data.path, "-") == 0) {
    data.fd = diagnostics::move_console_to_stderr();
    if (data.fd < 0) fail(diagnostics::with_reason("ERROR main:: output file ", "-", errno));
  }
  run_startup_command(kStartupName);
  if (argc < 2 || options::misplaced_word(line, 1) != nullptr) options::refuse_with_usage(kSpec, defaultTable, argv[0]);
  options::apply(kSpec, line);
  if (line.dangling) options::refuse_with_usage(kSpec, defaultTable, argv[0]);
  data.level = settings.level;
  if (line.files.empty()) fail("ERROR main:: args ");
  const char* path = line.files[0];
  linefile::Part part;
  fail_if(linefile::read_part_option(settings.part, part));

  // With -o the data need not follow the counts on the console, so the
  // input is read once: a pipe has to be, and a regular file takes less time
  // and memory so than in three passes.
  if (data.path != nullptr) {
    run_once(path, part, data, settings.rc_flag);
  } else {
    run_in_passes(path, part, data, settings.rc_flag);
  }

  // The data file takes its name only once the console lines are out too.
  return run_frame::finish(kProgram, replace_output::Hold::toExit) ? 0 : 1;
}
