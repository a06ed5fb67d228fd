// linksift: drops the merge links that break a chain.
//
// A link (one line, 13 columns) is dropped when its column 4 differs from the
// previous link's column 4 while its column 5 equals the previous link's
// column 6. Every dropped link is reported on standard output; every other
// line is copied unchanged to the output file.
//
// The file is read three times by name: a count pass sizes the tables, a
// record pass parses and marks, an output pass copies the unmarked lines.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli.h"
#include "input_passes.h"
#include "linefile.h"
#include "matrix.h"
#include "output_file.h"
#include "record_fields.h"
#include "table_alloc.h"

namespace {

constexpr int kColumns = 13;
// Printed when a later pass cannot open its files.
constexpr const char* kCannotReopen = "ERROR Memory_Allocate:: reads group file ";

// Option settings: accepted and stored, read by nothing.
int32_t fastq_flag = 1;
int32_t name_flag = 0;

// Row k of every table belongs to the k-th record (non-blank line).
char** ctgname = nullptr;
int32_t* link_col5 = nullptr;
int32_t* link_col6 = nullptr;
int32_t* link_col4 = nullptr;
int32_t* link_col7 = nullptr;
int32_t* link_col8 = nullptr;
int32_t* link_col11 = nullptr;
int32_t* link_col12 = nullptr;
int32_t* link_col9 = nullptr;
int32_t* link_col10 = nullptr;
int32_t* ctg_mask = nullptr;

const records::Schema<kColumns> kLinkSchema = {
    records::Column::word,    records::Column::name,    records::Column::word,
    records::Column::integer, records::Column::integer, records::Column::integer,
    records::Column::integer, records::Column::integer, records::Column::integer,
    records::Column::integer, records::Column::integer, records::Column::integer,
    records::Column::integer};

[[noreturn]] void usage(const char* program) {
  std::printf("Usage: %s <merge_link_file> <output_link_file\n", program);
  std::exit(1);
}

int32_t* make_table(int64_t n, const char* message) {
  // A zero-line file still gets a table (of one unused element).
  auto* table = static_cast<int32_t*>(calloc_table(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t)));
  if (table == nullptr) fail(message);
  return table;
}

void make_tables(int32_t lines) {
  // Widened first: a file of INT32_MAX lines still gets its two spare rows.
  ctgname = cmatrix(0, int64_t{lines} + 1, 0, records::kMaxNameLength);
  if (ctgname == nullptr) std::exit(1);
  link_col5 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index1");
  link_col6 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index2");
  link_col4 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index2");
  link_col7 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index1");
  link_col8 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index2");
  link_col11 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index1");
  link_col12 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index2");
  link_col9 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index1");
  link_col10 = make_table(lines, "ERROR Contig_Hist: calloc - hit_index2");
  ctg_mask = make_table(lines, "ERROR Contig_Hist: calloc - ctg_mask");
}

// Stores one record in row k and marks it when it breaks the chain: its
// column 4 differs from the previous record's while its column 5 equals the
// previous record's column 6.
void store_and_mark(int32_t k, const records::Record<kColumns>& rec) {
  const auto& f = rec.field;
  const auto& v = rec.integer;
  std::memcpy(ctgname[k], f[1].data(), f[1].size());
  link_col4[k] = v[3];
  link_col5[k] = v[4];
  link_col6[k] = v[5];
  link_col7[k] = v[6];
  link_col8[k] = v[7];
  link_col9[k] = v[8];
  link_col10[k] = v[9];
  link_col11[k] = v[10];
  link_col12[k] = v[11];
  if (k > 0 && link_col4[k] != link_col4[k - 1] && link_col5[k] == link_col6[k - 1]) {
    std::printf("reads: %.*s %d %d %d %d %d\n", static_cast<int>(f[2].size()), f[2].data(), k, link_col4[k],
                link_col4[k - 1], link_col6[k], link_col6[k - 1]);
    ctg_mask[k] = 1;
  }
}

void output_pass(linefile::LineFile& file, const char* inPath, const char* outPath,
                 const linefile::FileStamp& stamp, int32_t records) {
  fail_if(linefile::reopen(file, inPath, stamp, kCannotReopen));
  OutputFile out;
  if (!out.open(outPath)) fail(kCannotReopen);
  fail_if(linefile::copy_unmarked(file, inPath, records, ctg_mask, out));
  if (!out.close()) {
    std::fprintf(stderr, "linksift: write error on %s: %s\n", outPath, out.error_text().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  run_startup_command("linksift");
  if (argc < 2) usage(argv[0]);

  int inputPos = 1;
  for (int i = 1; i < argc;) {
    int32_t* setting = std::strcmp(argv[i], "-fastq") == 0  ? &fastq_flag
                       : std::strcmp(argv[i], "-name") == 0 ? &name_flag
                                                            : nullptr;
    if (setting == nullptr) {
      ++i;
      continue;
    }
    if (i + 1 >= argc) usage(argv[0]);
    scan_int(argv[i + 1], *setting);
    inputPos += 2;
    i += 2;
  }
  if (inputPos >= argc) fail("ERROR main:: reads group file ");
  if (inputPos + 1 >= argc) usage(argv[0]);
  const char* inPath = argv[inputPos];
  const char* outPath = argv[inputPos + 1];

  linefile::LineFile file;
  int32_t lines = 0;
  fail_if(linefile::count_pass(file, inPath, "ERROR main:: reads group file ", lines));
  const linefile::FileStamp stamp = file.stamp();
  if (linefile::names_same_file(outPath, stamp)) fail("ERROR main:: output file is the input file ");

  make_tables(lines);

  fail_if(linefile::reopen(file, inPath, stamp, kCannotReopen));
  std::printf("reads: %d %d %d %s %s\n", lines, 0, 0, inPath, outPath);
  int32_t recordCount = 0;
  fail_if(linefile::record_pass(file, inPath, lines, kLinkSchema, [&](int32_t k, const auto& rec) {
    store_and_mark(k, rec);
    recordCount = k + 1;
  }));

  output_pass(file, inPath, outPath, stamp, recordCount);
  if (!close_stdout("linksift")) return 1;
  return 0;
}
