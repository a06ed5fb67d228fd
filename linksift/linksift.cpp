// linksift: drops the merge links that break a chain.
//
// A link (one line, 13 columns) is dropped when its column 4 differs from the
// previous link's column 4 while its column 5 equals the previous link's
// column 6. Every dropped link is reported on standard output; every other
// line is copied unchanged to the output file.
//
// A regular file is read three times by name: a count pass counts its
// lines, a record pass parses and marks, holding only the previous record's
// columns 4 and 6 and one mark bit per record, and an output pass copies the
// unmarked lines. Input that can be read only once (a pipe, standard input)
// is copied in that one pass, to a temporary that takes the output's name
// only when the whole input was read.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "diagnostics.h"
#include "input_passes.h"
#include "linefile.h"
#include "linksift_help.h"
#include "mark_bits.h"
#include "output_file.h"
#include "progress.h"
#include "record_fields.h"
#include "tool_info.h"
#include "replace_output.h"

namespace {

constexpr const char* kTool = "linksift";
constexpr int kColumns = 13;
// Printed when a later pass cannot open its files.
constexpr const char* kCannotReopen = "ERROR Memory_Allocate:: reads group file ";

// Option settings: accepted and stored, read by nothing.
int32_t fastq_flag = 1;
int32_t name_flag = 0;
int32_t level = BgzfOutput::kDefaultLevel;  // deflate level of a .gz output

// One bit per record (row k is the k-th record): 1 = leave the line out.
MarkBits ctg_mask;

// Columns 4, 5 and 6 feed the rule; the others are only checked.
constexpr records::FixedSchema<
    records::Column::word,           records::Column::name,           records::Column::word,
    records::Column::integer,        records::Column::integer,        records::Column::integer,
    records::Column::unused_integer, records::Column::unused_integer, records::Column::unused_integer,
    records::Column::unused_integer, records::Column::unused_integer, records::Column::unused_integer,
    records::Column::unused_integer> kLinkSchema;
static_assert(records::kSchemaSize<decltype(kLinkSchema)> == kColumns);

[[noreturn]] void usage(const char* program) {
  diagnostics::print("Usage: %s <merge_link_file> <output_link_file>\n", program);
  std::exit(1);
}

// The previous record's columns 4 and 6, all the rule keeps between records.
struct PreviousLink {
  bool present = false;
  int32_t col4 = 0;
  int32_t col6 = 0;
};

// True, after reporting it, when record k breaks the chain: its column 4
// differs from the previous record's while its column 5 equals the previous
// record's column 6.
bool breaks_chain(int64_t k, const records::Record<kColumns>& rec, PreviousLink& previous) {
  const auto& v = rec.integer;
  const bool broken = previous.present && v[3] != previous.col4 && v[4] == previous.col6;
  if (broken) {
    const std::string_view read = rec.field[2];
    std::printf("reads: %.*s %" PRId64 " %d %d %d %d\n", static_cast<int>(read.size()), read.data(), k, v[3],
                previous.col4, v[5], previous.col6);
  }
  previous = {true, v[3], v[5]};
  return broken;
}

void report_write_error(const std::string& path, const char* reason) {
  std::fprintf(stderr, "linksift: write error on %s: %s\n", path.c_str(), reason);
}

void open_output(OutputFile& out, const char* outPath) {
  if (!out.open(outPath, OutputFile::Replace::held, level)) {
    fail(diagnostics::with_reason(kCannotReopen, outPath, errno));
  }
}

void close_output(OutputFile& out, const char* outPath) {
  if (out.close()) return;
  report_write_error(outPath, out.error_text().c_str());
  std::exit(1);
}

void output_pass(linefile::LineFile& file, const char* inPath, const char* outPath,
                 const linefile::FileStamp& stamp, int64_t rowEnd) {
  progress::stage("writing links");
  fail_if(linefile::reopen(file, inPath, stamp, kCannotReopen));
  OutputFile out;
  open_output(out, outPath);
  // The other core is idle in this pass: it writes while this one reads.
  out.write_behind();
  fail_if(linefile::copy_unmarked(file, inPath, rowEnd, ctg_mask, out));
  close_output(out, outPath);
}

// The three passes over a regular file.
void run_in_passes(const char* inPath, const char* outPath) {
  linefile::LineFile file;
  int64_t lines = 0;
  progress::input(inPath);
  // Relative cost of the count, record and output passes: medians of their
  // run times on a generated 69 MB link file, Release build.
  progress::plan({1.0, 5.3, 2.5});
  progress::stage("counting lines");
  fail_if(linefile::count_pass(file, inPath, "ERROR main:: reads group file ", lines));
  const linefile::FileStamp stamp = file.stamp();
  if (linefile::names_same_file(outPath, stamp)) fail("ERROR main:: output file is the input file ");
  if (names_standard_output(outPath)) fail("ERROR main:: output file is standard output ");

  if (!ctg_mask.make(linefile::first_number(), lines)) fail("ERROR Contig_Hist: calloc - ctg_mask");

  progress::stage("reading links");
  fail_if(linefile::reopen(file, inPath, stamp, kCannotReopen));
  std::printf("reads: %" PRId64 " %d %d %s %s\n", lines, 0, 0, inPath, outPath);
  PreviousLink previous;
  int64_t rowEnd = 0;
  fail_if(linefile::record_pass(
      file, inPath, lines, kLinkSchema,
      [&](int64_t k, const records::Record<kColumns>& rec) {
        if (breaks_chain(k, rec, previous)) ctg_mask.set(k);
      },
      &rowEnd));

  output_pass(file, inPath, outPath, stamp, rowEnd);
}

// The one pass over input that can be read only once: the line count is
// known only at its end, so the "reads: <lines> ..." line comes after the
// report of the dropped links.
void run_once(linefile::LineFile& file, const char* inPath, const char* outPath) {
  if (names_standard_output(outPath)) fail("ERROR main:: output file is standard output ");
  OutputFile out;
  open_output(out, outPath);
  auto copy = [&out](std::string_view line) {
    out.write(line);
    if (line.empty() || line.back() != '\n') out.write("\n", 1);
  };
  PreviousLink previous;
  int64_t lines = 0;
  int64_t rows = 0;
  fail_if(linefile::record_pass_once(
      file, inPath, kLinkSchema,
      [&](int64_t k, const records::Record<kColumns>& rec, std::string_view line) {
        if (!breaks_chain(k, rec, previous)) copy(line);
      },
      copy, lines, rows));
  close_output(out, outPath);
  std::printf("reads: %" PRId64 " %d %d %s %s\n", lines, 0, 0, inPath, outPath);
}

// Returns the position of the input file after the options. Warns about
// values that are not numbers and about unknown option words.
int scan_options(int argc, char** argv) {
  std::vector<bool> used(static_cast<size_t>(argc), false);
  int inputPos = 1;
  for (int i = 1; i < argc;) {
    int32_t* setting = std::strcmp(argv[i], "-fastq") == 0   ? &fastq_flag
                       : std::strcmp(argv[i], "-name") == 0  ? &name_flag
                       : std::strcmp(argv[i], "-level") == 0 ? &level
                                                             : nullptr;
    if (setting == nullptr) {
      ++i;
      continue;
    }
    if (i + 1 >= argc) usage(argv[0]);
    if (setting == &level) {
      read_int_option_in(kTool, argv[i], argv[i + 1], BgzfOutput::kMinLevel, BgzfOutput::kMaxLevel, level);
    } else {
      read_int_option(kTool, argv[i], argv[i + 1], *setting);
    }
    used[static_cast<size_t>(i)] = used[static_cast<size_t>(i) + 1] = true;
    inputPos += 2;
    i += 2;
  }
  for (int pos = inputPos; pos <= inputPos + 1 && pos < argc; ++pos) used[static_cast<size_t>(pos)] = true;
  warn_unused_words(kTool, argc, argv, used);
  return inputPos;
}

}  // namespace

int main(int argc, char** argv) {
  claim_standard_streams("linksift");
  tool_info::answer_info_request(argc, argv, "linksift", linksift_help::kText);
  run_startup_command("linksift");
  if (argc < 2) usage(argv[0]);

  const int inputPos = scan_options(argc, argv);
  if (inputPos >= argc) fail("ERROR main:: reads group file ");
  if (inputPos + 1 >= argc) usage(argv[0]);
  const char* inPath = argv[inputPos];
  const char* outPath = argv[inputPos + 1];

  if (linefile::can_read_again(inPath)) {
    run_in_passes(inPath, outPath);
  } else {
    linefile::LineFile file;
    progress::input(inPath);
    progress::stage("reading links");
    fail_if(linefile::open_once(file, inPath, "ERROR main:: reads group file "));
    run_once(file, inPath, outPath);
  }
  // The output takes its name only once the console lines are out too.
  if (!finish_stdout("linksift")) return 1;
  std::string failed;
  if (!replace_output::commit_all(failed, replace_output::Hold::toExit)) {
    const std::string& lock = replace_output::lock_failure();
    if (!lock.empty()) std::fprintf(stderr, "linksift: %s\n", lock.c_str());
    if (lock.empty()) report_write_error(failed, std::strerror(errno));
    return 1;
  }
  if (!close_stdout("linksift")) return 1;
  return 0;
}
