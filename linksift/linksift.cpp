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
  int32_t level = io::BgzfOutput::kDefaultLevel;  // deflate level of a .gz output
  const char* part = nullptr;                 // -part: "K/N", one part of the input
  bool quiet = false;
};

run::OptionTable option_table(Settings& s) {
  return {
      {.word = "-fastq", .help = "accepted and ignored", .number = &s.fastq_flag},
      {.word = "-name", .help = "accepted and ignored", .number = &s.name_flag},
      run::level_option(s.level, "deflate level (0-9) of an output named .gz"),
      run::part_option(s.part),
      run::quiet_option(s.quiet),
  };
}

const run::CommandSpec kSpec = {.tool = kTool, .files = "<merge_link_file> <output_link_file>"};

// One bit per record (row k is the k-th record): 1 = leave the line out.
tables::MarkBits ctg_mask;

// Columns 4, 5 and 6 feed the rule; the others are only checked.
constexpr lines::FixedSchema<
    lines::Column::word,           lines::Column::name,           lines::Column::word,
    lines::Column::integer,        lines::Column::integer,        lines::Column::integer,
    lines::Column::unused_integer, lines::Column::unused_integer, lines::Column::unused_integer,
    lines::Column::unused_integer, lines::Column::unused_integer, lines::Column::unused_integer,
    lines::Column::unused_integer> kLinkSchema;
static_assert(lines::kSchemaSize<decltype(kLinkSchema)> == kColumns);

// The previous record's columns 4 and 6, all the rule keeps between records.
struct PreviousLink {
  bool present = false;
  int32_t col4 = 0;
  int32_t col6 = 0;
};

// A part of the file starts with the record before it as its previous one,
// so that its first record is judged as in a run over the whole file. A
// line there that does not parse fails the part that holds it.
PreviousLink previous_of_part(const lines::LineFile& file) {
  lines::Record<kColumns> rec;
  std::string reason;
  if (file.part_previous().empty() || !lines::parse_record(file.part_previous(), kLinkSchema, rec, reason)) return {};
  return {true, rec.integer[3], rec.integer[5]};
}

// True, after reporting it, when record k breaks the chain: its column 4
// differs from the previous record's while its column 5 equals the previous
// record's column 6.
bool breaks_chain(int64_t k, const lines::Record<kColumns>& rec, PreviousLink& previous) {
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

// The output file, or standard output for "-".
struct Output {
  const char* path;
  int32_t level;
};

void open_output(io::OutputFile& out, const Output& to) {
  if (!run::open_output(out, to.path, to.level)) {
    run::fail(console::with_reason(kCannotReopen, to.path, errno));
  }
  if (run::quiet()) out.count_lines();  // for the summary alone
}

// Refused before a line is written: an output that would overwrite the
// input, or mix with the console lines.
void check_output(const char* outPath, const lines::FileStamp* stamp) {
  if (run::is_stream(outPath)) return;
  if (stamp != nullptr && lines::names_same_file(outPath, *stamp)) {
    run::fail("ERROR main:: output file is the input file ");
  }
  if (run::names_standard_output(outPath)) run::fail("ERROR main:: output file is standard output ");
}

// Returns the lines written.
int64_t output_pass(lines::LineFile& file, const char* inPath, const Output& to,
                    const lines::FileStamp& stamp, int64_t rowEnd) {
  console::progress_stage("writing links");
  run::fail_if(lines::reopen(file, inPath, stamp, kCannotReopen));
  io::OutputFile out;
  open_output(out, to);
  // The other core is idle in this pass: it writes while this one reads.
  out.write_behind();
  run::fail_if(lines::copy_unmarked(file, inPath, rowEnd, ctg_mask, out));
  run::close_output(kTool, out, to.path);
  return out.lines();
}

// The three passes over a regular file.
void run_in_passes(const char* inPath, const Output& to, const lines::Part& part, run::Summary& summary) {
  const char* outPath = to.path;
  lines::LineFile file;
  file.set_part(part);
  int64_t lines = 0;
  console::progress_input(inPath);
  // Relative cost of the count, record and output passes: medians of their
  // run times on a generated 69 MB link file, Release build.
  console::progress_plan({1.0, 5.3, 2.5});
  console::progress_stage("counting lines");
  run::fail_if(lines::count_pass(file, inPath, "ERROR main:: reads group file ", lines));
  const lines::FileStamp stamp = file.stamp();
  check_output(outPath, &stamp);

  if (!ctg_mask.make(lines::first_number(), lines)) run::fail("ERROR Contig_Hist: calloc - ctg_mask");

  console::progress_stage("reading links");
  run::fail_if(lines::reopen(file, inPath, stamp, kCannotReopen));
  std::printf("reads: %" PRId64 " %d %d %s %s\n", lines, 0, 0, inPath, outPath);
  PreviousLink previous = previous_of_part(file);
  int64_t rowEnd = 0;
  run::fail_if(lines::record_pass(
      file, inPath, lines, kLinkSchema,
      [&](int64_t k, const lines::Record<kColumns>& rec) {
        if (breaks_chain(k, rec, previous)) ctg_mask.set(k);
      },
      &rowEnd));

  summary.records = rowEnd;
  summary.written = output_pass(file, inPath, to, stamp, rowEnd);
}

// The one pass over input that can be read only once: the line count is
// known only at its end, so the "reads: <lines> ..." line comes after the
// report of the dropped links.
void run_once(lines::LineFile& file, const char* inPath, const Output& to, run::Summary& summary) {
  const char* outPath = to.path;
  check_output(outPath, nullptr);
  io::OutputFile out;
  open_output(out, to);
  auto copy = [&out](std::string_view line) {
    out.write(line);
    if (line.empty() || line.back() != '\n') out.write("\n", 1);
  };
  PreviousLink previous = previous_of_part(file);
  int64_t lines = 0;
  int64_t rows = 0;
  run::fail_if(lines::record_pass_once(
      file, inPath, kLinkSchema,
      [&](int64_t k, const lines::Record<kColumns>& rec, std::string_view line) {
        if (!breaks_chain(k, rec, previous)) copy(line);
      },
      copy, lines, rows));
  run::close_output(kTool, out, outPath);
  summary.records = rows;
  summary.written = out.lines();
  std::printf("reads: %" PRId64 " %d %d %s %s\n", lines, 0, 0, inPath, outPath);
}

}  // namespace

int main(int argc, char** argv) {
  run::claim_standard_streams(kTool);
  Settings defaults;
  const run::OptionTable defaultTable = option_table(defaults);
  run::answer_info_request(argc, argv, kTool, run::help_text(kSpec, defaultTable, linksift_help::kText));
  Settings settings;
  const run::OptionTable table = option_table(settings);
  const run::CommandLine line = run::scan_options(table, argc, argv);
  // With "-" for the output the links take standard output, so the console
  // moves to standard error.
  const bool toStdout = line.files.size() >= 2 && run::is_stream(line.files[1]);
  run::route_console(toStdout, line.has("-q"), kCannotReopen);
  run::listing(kTool);
  if (argc < 2 || run::misplaced_word(line, 2) != nullptr) run::refuse_with_usage(kSpec, defaultTable, argv[0]);
  run::apply_options(kSpec, line);
  if (line.dangling) run::refuse_with_usage(kSpec, defaultTable, argv[0]);
  if (line.files.empty()) run::fail("ERROR main:: reads group file ");
  if (line.files.size() < 2) run::refuse_with_usage(kSpec, defaultTable, argv[0]);
  const char* inPath = line.files[0];
  const char* outPath = line.files[1];
  // Known before the input is read: an output that cannot be made.
  if (!run::can_create(outPath)) run::fail(console::with_reason(kCannotReopen, outPath, errno));

  lines::Part part;
  run::fail_if(lines::read_part_option(settings.part, part));

  const Output to{outPath, settings.level};
  run::Summary summary{.inputs = {inPath}};
  if (lines::can_read_again(inPath)) {
    run_in_passes(inPath, to, part, summary);
  } else {
    lines::LineFile file;
    file.set_part(part);
    console::progress_input(inPath);
    console::progress_stage("reading links");
    run::fail_if(lines::open_once(file, inPath, "ERROR main:: reads group file "));
    run_once(file, inPath, to, summary);
  }
  // The output takes its name only once the console lines are out too.
  if (!run::finish(kTool, io::ReplacementHold::toExit)) return 1;
  run::summarize(kTool, summary);
  return 0;
}
