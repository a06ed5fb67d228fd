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

#include "run/process.h"
#include "console/diagnostics.h"
#include "lines/line_passes.h"
#include "lines/linefile.h"
#include "linksift_help.h"
#include "tables/mark_bits.h"
#include "run/options.h"
#include "io/output_file.h"
#include "console/progress.h"
#include "lines/record_fields.h"
#include "run/run_frame.h"
#include "run/tool_info.h"
#include "io/replace_output.h"

namespace {

constexpr const char* kTool = "linksift";
constexpr int kColumns = 13;
// Printed when a later pass cannot open its files.
constexpr const char* kCannotReopen = "ERROR Memory_Allocate:: reads group file ";

// The command line. -fastq and -name are accepted and stored, read by
// nothing.
struct Settings {
  int32_t fastq_flag = 1;
  int32_t name_flag = 0;
  int32_t level = BgzfOutput::kDefaultLevel;  // deflate level of a .gz output
  const char* part = nullptr;                 // -part: "K/N", one part of the input
};

options::Table option_table(Settings& s) {
  return {
      {.word = "-fastq", .help = "accepted and ignored", .number = &s.fastq_flag},
      {.word = "-name", .help = "accepted and ignored", .number = &s.name_flag},
      options::level_option(s.level, "deflate level (0-9) of an output named .gz"),
      options::part_option(s.part),
  };
}

const options::Spec kSpec = {.tool = kTool, .files = "<merge_link_file> <output_link_file>"};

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

// The previous record's columns 4 and 6, all the rule keeps between records.
struct PreviousLink {
  bool present = false;
  int32_t col4 = 0;
  int32_t col6 = 0;
};

// A part of the file starts with the record before it as its previous one,
// so that its first record is judged as in a run over the whole file. A
// line there that does not parse fails the part that holds it.
PreviousLink previous_of_part(const linefile::LineFile& file) {
  records::Record<kColumns> rec;
  std::string reason;
  if (file.part_previous().empty() || !records::parse_record(file.part_previous(), kLinkSchema, rec, reason)) return {};
  return {true, rec.integer[3], rec.integer[5]};
}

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

void open_output(OutputFile& out, const char* outPath, int32_t level) {
  if (!out.open(outPath, OutputFile::Replace::held, level)) {
    fail(diagnostics::with_reason(kCannotReopen, outPath, errno));
  }
}

void close_output(OutputFile& out, const char* outPath) {
  if (out.close()) return;
  run_frame::write_error(kTool, outPath, out.error_text());
  std::exit(1);
}

void output_pass(linefile::LineFile& file, const char* inPath, const char* outPath,
                 const linefile::FileStamp& stamp, int64_t rowEnd, int32_t level) {
  progress::stage("writing links");
  fail_if(linefile::reopen(file, inPath, stamp, kCannotReopen));
  OutputFile out;
  open_output(out, outPath, level);
  // The other core is idle in this pass: it writes while this one reads.
  out.write_behind();
  fail_if(linefile::copy_unmarked(file, inPath, rowEnd, ctg_mask, out));
  close_output(out, outPath);
}

// The three passes over a regular file.
void run_in_passes(const char* inPath, const char* outPath, const linefile::Part& part, int32_t level) {
  linefile::LineFile file;
  file.set_part(part);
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
  PreviousLink previous = previous_of_part(file);
  int64_t rowEnd = 0;
  fail_if(linefile::record_pass(
      file, inPath, lines, kLinkSchema,
      [&](int64_t k, const records::Record<kColumns>& rec) {
        if (breaks_chain(k, rec, previous)) ctg_mask.set(k);
      },
      &rowEnd));

  output_pass(file, inPath, outPath, stamp, rowEnd, level);
}

// The one pass over input that can be read only once: the line count is
// known only at its end, so the "reads: <lines> ..." line comes after the
// report of the dropped links.
void run_once(linefile::LineFile& file, const char* inPath, const char* outPath, int32_t level) {
  if (names_standard_output(outPath)) fail("ERROR main:: output file is standard output ");
  OutputFile out;
  open_output(out, outPath, level);
  auto copy = [&out](std::string_view line) {
    out.write(line);
    if (line.empty() || line.back() != '\n') out.write("\n", 1);
  };
  PreviousLink previous = previous_of_part(file);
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

}  // namespace

int main(int argc, char** argv) {
  claim_standard_streams(kTool);
  Settings defaults;
  const options::Table defaultTable = option_table(defaults);
  tool_info::answer_info_request(argc, argv, kTool, options::help_text(kSpec, defaultTable, linksift_help::kText));
  Settings settings;
  const options::Table table = option_table(settings);
  const options::CommandLine line = options::scan(table, argc, argv);
  run_startup_command(kTool);
  if (argc < 2 || options::misplaced_word(line, 2) != nullptr) options::refuse_with_usage(kSpec, defaultTable, argv[0]);
  options::apply(kSpec, line);
  if (line.dangling) options::refuse_with_usage(kSpec, defaultTable, argv[0]);
  if (line.files.empty()) fail("ERROR main:: reads group file ");
  if (line.files.size() < 2) options::refuse_with_usage(kSpec, defaultTable, argv[0]);
  const char* inPath = line.files[0];
  const char* outPath = line.files[1];
  // Known before the input is read: an output that cannot be made.
  if (!run_frame::can_create(outPath)) fail(diagnostics::with_reason(kCannotReopen, outPath, errno));

  linefile::Part part;
  fail_if(linefile::read_part_option(settings.part, part));

  if (linefile::can_read_again(inPath)) {
    run_in_passes(inPath, outPath, part, settings.level);
  } else {
    linefile::LineFile file;
    file.set_part(part);
    progress::input(inPath);
    progress::stage("reading links");
    fail_if(linefile::open_once(file, inPath, "ERROR main:: reads group file "));
    run_once(file, inPath, outPath, settings.level);
  }
  // The output takes its name only once the console lines are out too.
  return run_frame::finish(kTool, replace_output::Hold::toExit) ? 0 : 1;
}
