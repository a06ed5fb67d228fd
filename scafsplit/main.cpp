// scafsplit command line: banner, usage, the k-mer length, and the run.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "scafsplit.h"
#include "scafsplit_help.h"
#include "tool_info.h"

int main(int argc, char** argv) {
  claim_standard_streams("scafsplit");
  tool_info::answer_info_request(argc, argv, "scafsplit", scafsplit_help::kText);
  std::puts("OrdalHist Version 1.02");
  if (argc <= 1 || scafsplit::has_trailing_option(argc, argv)) scafsplit::usage(argv[0]);
  // Refused before anything is loaded or opened: the input would be lost.
  scafsplit::check_output_paths(argc, argv);

  int32_t kmer = 17;
  for (int i = 1; i < argc;) {
    if (std::strcmp(argv[i], "-kmer") == 0 && i + 1 < argc) {
      scan_int(argv[i + 1], kmer);
      i += 2;
    } else {
      ++i;
    }
  }

  const int status = ordal_init(argv, argc, kmer);
  if (!scafsplit::commit_outputs()) return 1;
  return status;
}
