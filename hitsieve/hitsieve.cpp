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
// The hit file is read by name up to three times: a count pass sizes every
// table, a record pass parses one record per non-blank line into row k of the
// tables, and (hitsieve, hitsieve_rc) an output pass walks the lines again,
// matching the k-th record to row k.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli.h"
#include "input_passes.h"
#include "linefile.h"
#include "matrix.h"
#include "output_file.h"
#include "record_fields.h"
#include "sort.h"
#include "table_alloc.h"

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
constexpr int kPrefixSlot = 6;                      // last column of a 7-byte slot
constexpr size_t kPrefixLength = 4;
// Extra name-table rows beyond the line count.
constexpr int64_t kSpareNameRows = kVariant == Variant::merge ? 1 : 10;

// Masking thresholds: runs of at most this many hits, on subjects longer
// than this, are dropped.
constexpr int32_t kMaxRunToDrop = 3;
constexpr int32_t kMinDroppedSubject = 5000;

// Merge junction windows, bounds included.
constexpr int64_t kCurrentEdge = 999;
constexpr int64_t kPreviousEdge = 1999;
constexpr int32_t kLongRun = 10;

// Option settings: stored only, except rc_flag which hitsieve_rc reads.
int32_t IMOD = 0;
int32_t n_type = 0;
int32_t edge_set = 2000;
int32_t edge_flag = 0;
int32_t tiles_flag = 0;
int32_t mapNumber = 2;
int32_t max_len = 100000;
int32_t rc_flag = 0;
int32_t file_flag = 2;

// Per-record tables; row k belongs to the k-th record. Tables that nothing
// fills are never touched, so their pages stay unmapped.
int32_t* insert = nullptr;
int32_t* hit_mask = nullptr;   // hitsieve, hitsieve_rc
int32_t* hit_score = nullptr;  // hitsieve_merge, in the same place
int32_t* hit_rcdex = nullptr;
int32_t* hit_read1 = nullptr;
int32_t* hit_read2 = nullptr;
int32_t* hit_locus1 = nullptr;
int32_t* hit_locus2 = nullptr;
int32_t* hit_length = nullptr;
int32_t* readlength = nullptr;
int32_t* superlength = nullptr;
int32_t* pair_score = nullptr;
int32_t* pair_loend = nullptr;
int32_t* pair_insert = nullptr;
int32_t* pair_insert2 = nullptr;
int32_t* PairIndex = nullptr;
int32_t* PairIndex1 = nullptr;
float* hit_identy = nullptr;
int32_t* indel2read = nullptr;
int32_t* indel2ctgs = nullptr;
int32_t* indel2copy = nullptr;

char** R_Name = nullptr;
char** S_Name = nullptr;
char** T_Name = nullptr;

using records::Column;
const records::Schema<kColumns> kHitSchema = {
    Column::word,    kVariant == Variant::merge ? Column::integer : Column::word,
    Column::name,    Column::name,
    Column::integer, Column::integer,
    Column::integer, Column::integer,
    Column::word,    Column::integer,
    Column::real,    Column::integer,
    Column::integer};

struct Option {
  const char* word;
  int32_t* setting;
};

std::array<Option, 7> option_table() {
  if constexpr (kVariant == Variant::rc) {
    return {{{"-mod", &IMOD},
             {"-type", &n_type},
             {"-edge", &edge_set},
             {"-tile", &tiles_flag},
             {"-map", &mapNumber},
             {"-rc", &rc_flag},
             {"-file", &file_flag}}};
  } else {
    return {{{"-mod", &IMOD},
             {"-type", &n_type},
             {"-edge", &edge_set},
             {"-tile", &tiles_flag},
             {"-map", &mapNumber},
             {"-max", &max_len},
             {"-file", &file_flag}}};
  }
}

[[noreturn]] void usage(const char* program) {
  std::printf("Usage: %s [-edge 2000] <vantor_ouput file>\n", program);
  std::exit(1);
}

// Returns the position of the hit file after the options.
int scan_options(int argc, char** argv) {
  const std::array<Option, 7> options = option_table();
  int filePos = 1;
  for (int i = 1; i < argc;) {
    const Option* match = nullptr;
    for (const Option& o : options) {
      if (std::strcmp(argv[i], o.word) == 0) match = &o;
    }
    if (match == nullptr) {
      ++i;
      continue;
    }
    if (i + 1 >= argc) usage(argv[0]);
    scan_int(argv[i + 1], *match->setting);
    if (match->setting == &edge_set) edge_flag = 1;
    filePos += 2;
    i += 2;
  }
  return filePos;
}

template <typename T>
T* make_table(int64_t n, const char* name) {
  // An empty file still gets a table (of one unused element).
  auto* table = static_cast<T*>(calloc_table(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
  if (table == nullptr) fail(std::string("tuvak: calloc - ") + name);
  return table;
}

char** make_names(int64_t lastRow, int lastColumn) {
  char** table = cmatrix(0, lastRow, 0, lastColumn);
  if (table == nullptr) std::exit(1);
  return table;
}

void make_tables(int64_t lines) {
  insert = make_table<int32_t>(lines, "insert");
  (kVariant == Variant::merge ? hit_score : hit_mask) = make_table<int32_t>(lines, "hit_score");
  hit_rcdex = make_table<int32_t>(lines, "hit_rcdex");
  hit_read1 = make_table<int32_t>(lines, "hit_read1");
  hit_read2 = make_table<int32_t>(lines, "hit_read2");
  hit_locus1 = make_table<int32_t>(lines, "hit_locus1");
  hit_locus2 = make_table<int32_t>(lines, "hit_locus2");
  hit_length = make_table<int32_t>(lines, "hit_length");
  readlength = make_table<int32_t>(lines, "readlength");
  superlength = make_table<int32_t>(lines, "superlength");
  pair_score = make_table<int32_t>(lines, "pair_score");
  pair_loend = make_table<int32_t>(lines, "pair_loend");
  pair_insert = make_table<int32_t>(lines, "pair_insert");
  pair_insert2 = make_table<int32_t>(lines, "pair_insert2");
  PairIndex = make_table<int32_t>(lines, "PairIndex");
  PairIndex1 = make_table<int32_t>(lines, "PairIndex1");
  hit_identy = make_table<float>(lines, "hit_identy");
  indel2read = make_table<int32_t>(lines, "indel2read");
  indel2ctgs = make_table<int32_t>(lines, "indel2ctgs");
  indel2copy = make_table<int32_t>(lines, "indel2copy");
  R_Name = make_names(lines + kSpareNameRows, kNameSlot);
  S_Name = make_names(lines + kSpareNameRows, kNameSlot);
  T_Name = make_names(lines + kSpareNameRows, kPrefixSlot);
}

// 32-bit position counted from the subject's other end; wraps rather than
// overflowing on absurd values.
int32_t flip(int32_t length, int32_t locus) {
  return static_cast<int32_t>(static_cast<uint32_t>(length) - static_cast<uint32_t>(locus) + 1u);
}

void copy_name(char* slot, std::string_view name) { std::memcpy(slot, name.data(), name.size()); }

void store_record(int32_t k, const records::Record<kColumns>& rec) {
  const auto& f = rec.field;
  const auto& v = rec.integer;
  if constexpr (kVariant == Variant::merge) hit_score[k] = v[1];
  copy_name(R_Name[k], f[2]);
  copy_name(S_Name[k], f[3]);
  copy_name(T_Name[k], f[3].substr(0, kPrefixLength));
  hit_read1[k] = v[4];
  hit_read2[k] = v[5];
  hit_length[k] = v[9];
  hit_identy[k] = rec.real[10];
  readlength[k] = v[11];
  superlength[k] = v[12];
  const bool forward = f[8][0] == 'F';
  // hitsieve_merge keeps the loci as read; the others count reverse hits
  // from the subject's other end. hit_mask starts (and stays) 0 here.
  const bool flipLoci = !forward && kVariant != Variant::merge;
  hit_locus1[k] = flipLoci ? flip(v[12], v[6]) : v[6];
  hit_locus2[k] = flipLoci ? flip(v[12], v[7]) : v[7];
  hit_rcdex[k] = forward ? 0 : 1;
}

bool same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Calls onGroup(first, end) for every read group of at least two rows: a
// maximal run of consecutive rows with equal read names.
template <typename OnGroup>
void for_each_read_group(int32_t n, OnGroup&& onGroup) {
  int32_t i = 0;
  while (i < n) {
    int32_t j = i + 1;
    while (j < n && same_name(R_Name[j], R_Name[i])) ++j;
    if (j - i > 1) onGroup(i, j);
    i = j;
  }
}

// Working storage of the masking rule, made once by Indel_Process with a
// slot per record. Each read group is copied to the front of it and sorted
// there, so only as many rows as the largest group are ever touched and the
// rest of the tables stay unmapped.
int32_t* readIndex = nullptr;        // row of each work slot, sorted with it
int32_t* readIndex_spare = nullptr;  // made beside readIndex, unused
char** W_Name = nullptr;             // copies of S_Name, sorted group by group

void make_work_tables(int32_t n) {
  readIndex = static_cast<int32_t*>(calloc_table(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t)));
  readIndex_spare = static_cast<int32_t*>(calloc_table(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t)));
  if (readIndex == nullptr || readIndex_spare == nullptr) fail("ERROR Memory_Allocate: calloc - readIndex");
  W_Name = make_names(n, kNameSlot);
}

// Marks the hits of every subject run of at most three hits on a subject
// longer than 5000, one read group at a time.
void mask_short_runs(int32_t n) {
  make_work_tables(n);
  for_each_read_group(n, [&](int32_t i, int32_t j) {
    const int32_t g = j - i;
    for (int32_t x = 0; x < g; ++x) {
      std::memcpy(W_Name[x], S_Name[i + x], kNameSlot + 1);
      readIndex[x] = i + x;
    }
    ArraySort_String(g, W_Name, readIndex);
    for (int32_t k = 0; k < g;) {
      int32_t m = k + 1;
      while (m < g && same_name(W_Name[m], W_Name[k])) ++m;
      if (m - k <= kMaxRunToDrop) {
        for (int32_t r = k; r < m; ++r) {
          const int32_t row = readIndex[r];
          if (superlength[row] > kMinDroppedSubject) hit_mask[row] = 1;
        }
      }
      k = m;
    }
  });
}

bool within(int64_t value, int64_t bound) { return value >= -bound && value <= bound; }

// Prints the merge line of the junction between row p (last of one subject
// run) and row k (first of the next) when both hits lie near subject ends.
void report_junction(int32_t p, int32_t k) {
  const int32_t rcP = hit_rcdex[p];
  const int32_t rcK = hit_rcdex[k];
  const bool currentNearEnd = rcK == 0 ? hit_locus1[k] <= kCurrentEdge
                                       : within(int64_t{superlength[k]} - hit_locus1[k], kCurrentEdge);
  if (!currentNearEnd) return;
  const bool previousNearEnd = rcP == 0 ? within(int64_t{superlength[p]} - hit_locus2[p], kPreviousEdge)
                                        : hit_locus2[p] <= kPreviousEdge;
  if (!previousNearEnd) return;
  std::printf("merge-%d: %s %s %d %d %d %d %d %d %d %d %d\n", 2 * rcK + rcP, R_Name[k], S_Name[k],
              hit_length[k], hit_score[p], hit_score[k], rcP, rcK, hit_read2[p], hit_read1[k],
              hit_locus2[p], hit_locus1[k]);
}

// Walks each read group's subject runs in file order and examines the
// junction before run r when two rows of the group follow run r or run r has
// 10 rows; the junction before the second run also needs a first run of 10.
void report_merges(int32_t n) {
  for_each_read_group(n, [&](int32_t i, int32_t j) {
    int32_t prevStart = i;
    int32_t start = i + 1;
    while (start < j && same_name(S_Name[start], S_Name[i])) ++start;
    for (int32_t r = 1; start < j; ++r) {
      int32_t end = start + 1;
      while (end < j && same_name(S_Name[end], S_Name[start])) ++end;
      const int32_t len = end - start;
      const int32_t rest = j - end;
      const int32_t prevLen = start - prevStart;
      const bool examined = (rest >= 2 || len >= kLongRun) && (r > 1 || prevLen >= kLongRun);
      if (examined) report_junction(start - 1, start);
      prevStart = start;
      start = end;
    }
  });
}

// Prints the read of every group with a strict majority of hits on the
// strand chosen by -rc.
void list_strand_reads(int32_t n) {
  make_work_tables(n);  // made as hitsieve makes them; this rule sorts nothing
  for_each_read_group(n, [&](int32_t i, int32_t j) {
    int32_t onStrand = 0;
    for (int32_t r = i; r < j; ++r) onStrand += hit_rcdex[r] == rc_flag;
    if (onStrand > (j - i) / 2) std::printf("%s\n", R_Name[i]);
  });
}

void Indel_Process(int32_t n) {
  if constexpr (kVariant == Variant::sieve) {
    mask_short_runs(n);
  } else if constexpr (kVariant == Variant::merge) {
    report_merges(n);
  } else {
    list_strand_reads(n);
  }
}

// hitsieve: prints blank lines and the unmasked hit lines, each with its
// line feed. hitsieve_rc: reads the file through and prints nothing.
void output_pass(linefile::LineFile& file, const char* path, const linefile::FileStamp& stamp,
                 int32_t records) {
  fail_if(linefile::reopen(file, path, stamp, "ERROR main:: args "));
  if constexpr (kVariant == Variant::sieve) {
    if (!finish_stdout(kProgram)) std::exit(1);
    OutputFile out;
    out.attach_stdout();
    fail_if(linefile::copy_unmarked(file, path, records, hit_mask, out));
    if (!out.close()) {
      std::fprintf(stderr, "%s: write error on standard output: %s\n", kProgram, out.error_text().c_str());
      std::exit(1);
    }
  } else {
    fail_if(linefile::pass_problem(file.for_each_line([](std::string_view, bool) {}), path));
  }
  file.close();
}

}  // namespace

int main(int argc, char** argv) {
  run_startup_command(kStartupName);
  if (argc < 2) usage(argv[0]);
  const int filePos = scan_options(argc, argv);
  if (filePos >= argc) fail("ERROR main:: args ");
  const char* path = argv[filePos];

  linefile::LineFile file;
  int32_t lines = 0;
  fail_if(linefile::count_pass(file, path, "ERROR main:: args ", lines));
  const linefile::FileStamp stamp = file.stamp();
  make_tables(lines);

  fail_if(linefile::reopen(file, path, stamp, "ERROR main:: reads group file "));
  if constexpr (kVariant != Variant::merge) std::printf("www: %d %s\n", lines, path);
  int32_t recordCount = 0;
  fail_if(linefile::record_pass(file, path, lines, kHitSchema, [&](int32_t k, const records::Record<kColumns>& rec) {
    store_record(k, rec);
    recordCount = k + 1;
  }));
  std::printf("reads: %d %s\n", recordCount, path);

  Indel_Process(recordCount);
  if constexpr (kVariant != Variant::merge) output_pass(file, path, stamp, recordCount);

  std::printf("Job finished for %d reads!\n", lines);
  if (!close_stdout(kProgram)) return 1;
  return 0;
}
