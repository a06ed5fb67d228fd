// scafsplit command line: banner, usage, the files and options, and the run.

#include "run/process.h"
#include "run/options.h"
#include "run/run_frame.h"
#include "scafsplit.h"
#include "scafsplit_help.h"
#include "run/tool_info.h"

#include <cstdio>

int main(int argc, char** argv) {
  run::claim_standard_streams("scafsplit");
  scafsplit::Settings defaults;
  const run::OptionTable defaultTable = scafsplit::option_table(defaults);
  run::answer_info_request(argc, argv, "scafsplit",
                                 run::help_text(scafsplit::kSpec, defaultTable, scafsplit_help::kText));
  scafsplit::Settings settings;
  const run::OptionTable table = scafsplit::option_table(settings);
  const run::CommandLine line = run::scan_options(table, argc, argv);
  // A contig file named "-" takes standard output: the console, the banner
  // included, moves to standard error.
  const bool toStdout = line.files.size() >= 2 && run::is_stream(line.files[1]);
  run::route_console(toStdout, line.has("-q"), "Unable to open file for fastq out ");
  std::puts("OrdalHist Version 1.02");
  // Refused before anything is loaded or opened: the input would be lost.
  if (argc <= 1 || line.dangling) run::refuse_with_usage(scafsplit::kSpec, defaultTable, argv[0]);
  if (line.files.size() < 3 || run::misplaced_word(line, 3) != nullptr) {
    // The words the run could not use say why the files are wrong.
    run::apply_options(scafsplit::kSpec, line);
    run::refuse_with_usage(scafsplit::kSpec, defaultTable, argv[0]);
  }
  settings.input = line.files[0];
  settings.contigs = line.files[1];
  settings.agp = line.files[2];
  settings.optionWords = line.optionWords;
  scafsplit::check_output_paths(settings);

  run::Summary summary;
  const int status = ordal_init(line, settings, argc, argv, summary);
  if (!scafsplit::commit_outputs()) return 1;
  run::summarize("scafsplit", summary);
  return status;
}
