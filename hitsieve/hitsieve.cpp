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
// Each reads the hit file by name twice: a record pass counts its lines,
// parses one record per non-blank line and applies the rule to each read
// group as soon as the group ends, holding only that group, and an output
// pass walks the lines again and drops those the rule marked (one bit per
// record; row k is the k-th record). hitsieve_merge and hitsieve_rc have
// their rule write the report as each group is settled, kept in memory and a
// temporary file, and their output pass copies that out; without a temporary
// file, it reads the file again and makes the report at the marked records.
// So a malformed line anywhere stops the run before any data is written.
//
// The rules are types of their own (rules.h); this file is the driver: the
// options, the passes, and where each rule's marks and report go.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "run/process.h"
#include "console/diagnostics.h"
#include "hitsieve_help.h"
#include "lines/line_passes.h"
#include "lines/linefile.h"
#include "tables/mark_bits.h"
#include "run/options.h"
#include "io/output_file.h"
#include "console/progress.h"
#include "io/replace_output.h"
#include "rules.h"
#include "run/run_frame.h"
#include "io/spill_text.h"
#include "run/tool_info.h"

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

using Rule = std::conditional_t<kVariant == Variant::sieve, hitrules::SieveRule,
                                std::conditional_t<kVariant == Variant::merge, hitrules::MergeRule,
                                                   hitrules::StrandRule>>;
using Row = Rule::Row;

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
  int32_t level = io::BgzfOutput::kDefaultLevel;
  const char* part = nullptr;    // -part: "K/N", one part of the input
  bool quiet = false;
};

#define kConsoleMoves "standard output, the console to standard error"

run::OptionTable option_table(Settings& s) {
  const char* ignored = "accepted and ignored";
  run::OptionTable table;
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
       .kind = run::OptionKind::file,
       .help = outputHelp,
       .text = &s.output,
       .valueName = "FILE"},
      run::level_option(s.level, "deflate level (0-9) of an -o FILE named .gz"),
      run::part_option(s.part),
      run::quiet_option(s.quiet),
  });
  return table;
}

const run::CommandSpec kSpec = {.tool = kProgram,
                             .files = "<vantor_output file>",
                             .usageOptionsFirst = true,
                             .helpFiles = "<hit_file>"};

// Where the data goes: standard output, or the -o file ("-": the standard
// output the run started with, the console having moved to standard error).
struct DataSink {
  const char* path = nullptr;  // the -o file; null: standard output
  int fd = -1;                 // the saved standard output, when the console moved
  int32_t level = io::BgzfOutput::kDefaultLevel;
  io::OutputFile out;
  int64_t records = 0;         // records read, for the quiet summary

  // False, after saying why, when the data file cannot be created.
  void open() {
    if (fd >= 0) {
      out.attach(fd);
    } else if (path == nullptr) {
      if (!run::finish_stdout(kProgram)) std::exit(1);
      out.attach_stdout();
    } else if (!out.open(path, io::OutputFile::Replace::held, level)) {
      run::fail(console::with_reason("ERROR main:: output file ", path, errno));
    }
    if (run::quiet()) out.count_lines();  // for the summary alone
  }
  void close() {
    if (out.close()) return;
    run::write_error(kProgram, path == nullptr || fd >= 0 ? "standard output" : path, out.error_text());
    std::exit(1);
  }
};

// The program's rule; only hitsieve_rc's takes a setting. (Templates, here
// and below, so that the branches of the other rules are not compiled.)
template <typename R = Rule>
R make_rule(int32_t rc) {
  if constexpr (std::is_constructible_v<R, int32_t>) {
    return R(rc);
  } else {
    return R();
  }
}

// hitsieve: writes blank lines and the unmarked hit lines, each with its
// line feed. hitsieve_merge and hitsieve_rc: write their report, made as the
// record pass settled each read group; when it could not be kept, the input
// is read again and the report made at each marked record.
template <typename R = Rule>
void output_pass(lines::LineFile& file, const char* path, const lines::FileStamp& stamp, int64_t rowEnd,
                 const tables::MarkBits& marks, io::SpillText& report, DataSink& data) {
  console::progress_stage(kVariant == Variant::sieve   ? "writing kept lines"
                  : kVariant == Variant::merge ? "writing merge lines"
                                               : "writing read names");
  if constexpr (R::kReports) {
    if (!report.lost()) {
      data.open();
      if (!report.write_to(data.out)) run::fail("ERROR main:: temporary file could not be read ");
      data.close();
      return;
    }
  }
  run::fail_if(lines::reopen(file, path, stamp, "ERROR main:: args "));
  data.open();
  if constexpr (!R::kReports) {
    // The other core is idle in this pass: it writes while this one reads.
    data.out.write_behind();
    run::fail_if(lines::copy_unmarked(file, path, rowEnd, marks, data.out));
  } else {
    bool parsed = true;
    std::string text;
    std::string problem = lines::marked_pass<R::kReportNeedsPrevious>(
        file, path, rowEnd, marks, [&](int64_t, std::string_view line, std::string_view previous) {
          text.clear();
          parsed = R::report_at(line, previous, text);
          if (parsed) data.out.write(text);
          return parsed;
        });
    // A line that no longer parses was rewritten since the record pass.
    if (!parsed) problem = lines::input_problem(path, "changed while being read");
    run::fail_if(problem);
  }
  file.close();
  data.close();
}

// The passes of the default mode: records, output. The record pass counts
// the lines as it goes, so the file is read twice, not three times; the
// "www:" line with the count waits for the end of the record pass (it still
// comes before any data). The rule marks the records in one bit each; its
// report waits in memory and a temporary file for the output pass.
void run_in_passes(const char* path, const lines::Part& part, DataSink& data, int32_t rc) {
  lines::LineFile file;
  file.set_part(part);
  tables::MarkBits marks;
  console::progress_input(path);
  // Relative cost of the record and output passes: medians of their run
  // times on a generated 83 MB hit file, Release build. Copying out a report
  // text costs next to nothing.
  constexpr double kRecordWeight = kVariant == Variant::sieve ? 3.2 : 3.0;
  constexpr double kOutputWeight = kVariant == Variant::sieve ? 1.0 : 0.05;
  console::progress_plan({kRecordWeight, kOutputWeight});
  console::progress_stage("reading hits");
  run::fail_if(lines::first_open(file, path, "ERROR main:: args "));
  const lines::FileStamp stamp = file.stamp();
  if (!marks.make(lines::first_number(), lines::first_number())) run::fail("tuvak: calloc - hit_mask");
  Rule rule = make_rule(rc);
  hitrules::ReadGroups<Rule> groups(rule);
  io::SpillText report;
  std::string text;  // the report of the read group just closed
  auto keep_report = [&] {
    if (text.empty()) return;
    report.append(text);
    text.clear();
  };
  int64_t rowEnd = 0;
  int64_t lineEnd = 0;
  bool roomForMarks = true;
  std::string problem = lines::record_pass<Row>(
      file, path, lines::kLinesUncounted, Rule::kSchema,
      [&](int64_t k, const Row& hit) {
        // Without a count the marks grow with the rows; the rule marks
        // only rows it has been given.
        roomForMarks = roomForMarks && marks.hold(k);
        if (!roomForMarks) return;
        groups.add(k, hit, marks, text);
        keep_report();
      },
      &rowEnd, &lineEnd);
  // In the order a count pass first would give: a fault of the file as a
  // whole (damaged compressed data, a read error), then memory for the
  // marks, then the line count and a malformed line.
  int64_t lines = lineEnd;
  if (!problem.empty()) run::fail_if(lines::count_pass(file, path, "ERROR main:: args ", lines));
  if (!roomForMarks) run::fail("tuvak: calloc - hit_mask");
  if constexpr (kVariant != Variant::merge) std::printf("www: %" PRId64 " %s\n", lines, path);
  run::fail_if(problem);
  groups.close(marks, text);
  keep_report();
  std::printf("reads: %" PRId64 " %s\n", rowEnd, path);
  data.records = rowEnd;

  output_pass(file, path, stamp, rowEnd, marks, report, data);
  std::printf("Job finished for %" PRId64 " reads!\n", lines);
}

// hitsieve with -o: the lines read since the last read group was settled
// (the current group's, and the blank lines around it), each with its line
// feed, written out (the unmarked ones) once the group's rule has marked its
// records. Past 1 MiB they wait in a temporary file, so a group costs about
// what the rule needs of it, as in the default mode. The rule's marks are
// those of the held records, numbered from 0.
struct HeldLines {
  io::SpillText text{io::SpillText::NoFile::holdInMemory};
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

  void set(int64_t record) { marks[static_cast<size_t>(record)] = true; }

  // Writes the blank lines and the unmarked records, and lets them all go.
  void settle(io::OutputFile& out) {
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
    if (!read) run::fail("ERROR main:: temporary file could not be read ");
    text.clear();
    isRecord.clear();
    marks.clear();
    records = 0;
  }
};

// One pass, with -o: hitsieve holds each read group's lines until the group
// ends, then writes the kept ones; hitsieve_merge and hitsieve_rc write the
// report as each group is settled, and keep no marks. The line count is
// known only at the end, so "www:" comes after the data is written, just
// before "reads:"; the console lines of a completed run are those of the
// default mode without the data.
void run_once(const char* path, const lines::Part& part, DataSink& data, int32_t rc) {
  lines::LineFile file;
  file.set_part(part);
  console::progress_input(path);
  console::progress_stage("reading hits");
  run::fail_if(lines::open_once(file, path, "ERROR main:: args "));
  if (data.path != nullptr && data.fd < 0 && !file.is_stream() && lines::names_same_file(data.path, file.stamp())) {
    run::fail(std::string("ERROR main:: output file ") + data.path + " is the input file ");
  }
  // Data and console lines in one file would interleave: "-o -" is the way.
  if (data.path != nullptr && data.fd < 0 && run::names_standard_output(data.path)) {
    run::fail(std::string("ERROR main:: output file ") + data.path + " is standard output ");
  }
  data.open();
  Rule rule = make_rule(rc);
  hitrules::ReadGroups<Rule> groups(rule);
  std::string text;  // the report of the read group just closed
  int64_t lines = 0;
  int64_t rows = 0;
  if constexpr (!Rule::kReports) {
    HeldLines held;
    run::fail_if(lines::record_pass_once<Row>(
        file, path, Rule::kSchema,
        [&](int64_t, const Row& hit, std::string_view line) {
          if (groups.ends_before(hit)) {
            groups.close(held, text);
            held.settle(data.out);
          }
          groups.add(held.records, hit, held, text);
          held.add(line, true);
        },
        [&](std::string_view line) { held.add(line, false); }, lines, rows));
    groups.close(held, text);
    held.settle(data.out);
  } else {
    hitrules::NoMarks marks;
    auto write_report = [&] {
      if (text.empty()) return;
      data.out.write(text);
      text.clear();
    };
    run::fail_if(lines::record_pass_once<Row>(
        file, path, Rule::kSchema,
        [&](int64_t k, const Row& hit, std::string_view) {
          groups.add(k, hit, marks, text);
          write_report();
        },
        [](std::string_view) {}, lines, rows));
    groups.close(marks, text);
    write_report();
  }
  data.close();
  data.records = rows;
  if constexpr (kVariant != Variant::merge) std::printf("www: %" PRId64 " %s\n", lines, path);
  std::printf("reads: %" PRId64 " %s\n", rows, path);
  std::printf("Job finished for %" PRId64 " reads!\n", lines);
}

}  // namespace

int main(int argc, char** argv) {
  run::claim_standard_streams(kProgram);
  Settings defaults;
  const run::OptionTable defaultTable = option_table(defaults);
  run::answer_info_request(argc, argv, kProgram,
                                 run::help_text(kSpec, defaultTable, hitsieve_help::kText[HITSIEVE_VARIANT]));
  Settings settings;
  const run::OptionTable table = option_table(settings);
  const run::CommandLine line = run::scan_options(table, argc, argv);
  DataSink data;
  data.path = line.value_of("-o");
  // With "-o -" the data takes standard output, so the console, the start-up
  // command's lines included, moves to standard error (with -q, away).
  const int started =
      run::route_console(run::is_stream(data.path), line.has("-q"), "ERROR main:: output file ");
  if (data.path == nullptr || run::is_stream(data.path)) data.fd = started;
  run::listing(kStartupName);
  if (argc < 2 || run::misplaced_word(line, 1) != nullptr) run::refuse_with_usage(kSpec, defaultTable, argv[0]);
  run::apply_options(kSpec, line);
  if (line.dangling) run::refuse_with_usage(kSpec, defaultTable, argv[0]);
  data.level = settings.level;
  if (line.files.empty()) run::fail("ERROR main:: args ");
  const char* path = line.files[0];
  lines::Part part;
  run::fail_if(lines::read_part_option(settings.part, part));

  // With -o the data need not follow the counts on the console, so the
  // input is read once: a pipe has to be, and a regular file takes less time
  // and memory so than in three passes.
  if (data.path != nullptr) {
    run_once(path, part, data, settings.rc_flag);
  } else {
    run_in_passes(path, part, data, settings.rc_flag);
  }

  // The data file takes its name only once the console lines are out too.
  if (!run::finish(kProgram, io::ReplacementHold::toExit)) return 1;
  run::summarize(kProgram, {.inputs = {path}, .records = data.records, .written = data.out.lines()});
  return 0;
}
