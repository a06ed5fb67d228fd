// scafjoin command line: three file names (two with -check) and options in
// any order.

#include "run/process.h"
#include "run/options.h"
#include "run/run_frame.h"
#include "scafjoin.h"
#include "scafjoin_help.h"
#include "run/tool_info.h"

namespace {

constexpr const char* kTool = "scafjoin";

// The rows hold addresses inside s, so s must outlive the table, and a table writes to the
// Settings it was made from. That is why main builds two: one over defaults and one over the
// settings of the run.
run::OptionTable option_table(scafjoin::Settings& s) {
  return {
      {.word = "-check",
       .kind = run::OptionKind::flag,
       .help = "check the AGP against the contigs; write no scaffold file",
       .flag = &s.check},
      {.word = "-agp-out",
       .kind = run::OptionKind::file,
       .help = "contigs that changed length (polished)\n"
               "and that a line uses whole (1 to its\n"
               "length) are joined whole, and the AGP is\n"
               "written to FILE with every coordinate\n"
               "counted again",
       .text = &s.agpOutPath,
       .valueName = "FILE",
       .usage = "FILE"},
      {.word = "-width",
       .help = "FASTA bases a line; 0: one line a scaffold",
       .number = &s.width,
       .low = 0,
       .usage = "N"},
      run::level_option(s.level, "compression level 0-9 of .gz outputs (BGZF)", "N"),
      run::quiet_option(s.quiet),
  };
}

const run::CommandSpec kSpec = {.tool = kTool,
                             .strictness = run::Strictness::refuse,
                             .files = "<agp file> <contig file> <scaffold file>",
                             .moreUsage = "       scafjoin -check <agp file> <contig file> [-agp-out FILE]\n",
                             .moreHelpUsage = "       scafjoin -check [option]... <agp file> <contig file>\n"};

}  // namespace

int main(int argc, char** argv) {
  run::claim_standard_streams(kTool);
  scafjoin::Settings defaults;
  // Used just for the help and usage text, so what they print does not depend on the options of
  // this run.
  const run::OptionTable defaultTable = option_table(defaults);
  run::answer_info_request(argc, argv, kTool, run::help_text(kSpec, defaultTable, scafjoin_help::kText));
  scafjoin::Settings settings;
  const run::OptionTable table = option_table(settings);
  const run::CommandLine line = run::scan_options(table, argc, argv);
  // A scaffold file named "-" takes standard output: the console moves to
  // standard error.
  const bool toStdout = !line.has("-check") && line.files.size() == 3 && run::is_stream(line.files[2]);
  // The console is routed before the options are applied, so toStdout and -q are taken from the
  // scanned words; settings still holds its defaults here.
  run::route_console(toStdout, line.has("-q"), "ERROR scafjoin: cannot create ");
  run::apply_options(kSpec, line);
  if (line.dangling) run::refuse_with_usage(kSpec, defaultTable, kTool);
  // Needs the applied options: settings.check is false until then. Two names with -check, three
  // without; one too many is refused like one too few.
  const size_t files = settings.check ? 2 : 3;
  if (line.files.size() != files || run::misplaced_word(line, files) != nullptr) {
    run::refuse_with_usage(kSpec, defaultTable, kTool);
  }
  settings.agpPath = line.files[0];
  settings.contigPath = line.files[1];
  // With -check the path stays null, which check_paths in scafjoin.cpp skips.
  if (!settings.check) settings.scaffoldPath = line.files[2];
  return scafjoin::run(settings);
}
