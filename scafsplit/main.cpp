// scafsplit command line: banner, usage, the files and options, and the run.

#include "run/process.h"
#include "run/options.h"
#include "run/run_frame.h"
#include "scafsplit.h"
#include "scafsplit_help.h"
#include "run/tool_info.h"

#include <cstdio>

int main(int argc, char** argv) {
  claim_standard_streams("scafsplit");
  scafsplit::Settings defaults;
  const options::Table defaultTable = scafsplit::option_table(defaults);
  tool_info::answer_info_request(argc, argv, "scafsplit",
                                 options::help_text(scafsplit::kSpec, defaultTable, scafsplit_help::kText));
  scafsplit::Settings settings;
  const options::Table table = scafsplit::option_table(settings);
  const options::CommandLine line = options::scan(table, argc, argv);
  // A contig file named "-" takes standard output: the console, the banner
  // included, moves to standard error.
  const bool toStdout = line.files.size() >= 2 && run_frame::is_stream(line.files[1]);
  run_frame::route_console(toStdout, line.has("-q"), "Unable to open file for fastq out ");
  std::puts("OrdalHist Version 1.02");
  // Refused before anything is loaded or opened: the input would be lost.
  if (argc <= 1 || line.dangling) options::refuse_with_usage(scafsplit::kSpec, defaultTable, argv[0]);
  if (line.files.size() < 3 || options::misplaced_word(line, 3) != nullptr) {
    // The words the run could not use say why the files are wrong.
    options::apply(scafsplit::kSpec, line);
    options::refuse_with_usage(scafsplit::kSpec, defaultTable, argv[0]);
  }
  settings.input = line.files[0];
  settings.contigs = line.files[1];
  settings.agp = line.files[2];
  settings.optionWords = line.optionWords;
  scafsplit::check_output_paths(settings);

  run_frame::Summary summary;
  const int status = ordal_init(line, settings, argc, argv, summary);
  if (!scafsplit::commit_outputs()) return 1;
  run_frame::summarize("scafsplit", summary);
  return status;
}
