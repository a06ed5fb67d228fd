/*
 * Answers a lone help or version request and exits, so callers place it ahead of their own work.
 */
#include "run/tool_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/process.h"
#include "project_version.h"

namespace run {

const char* tool_version() { return PROJECT_VERSION_TEXT; }

void answer_info_request(int argc, char** argv, const char* tool, const std::string& helpText) {
  if (argc != 2) return;
  const char* word = argv[1];
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
    std::fputs(helpText.c_str(), stdout);
  } else if (std::strcmp(word, "--version") == 0) {
    std::printf("%s %s\n", tool, tool_version());
  } else {
    return;
  }
  // A failed flush or close, such as on a full disk, turns the status into 1.
  std::exit(close_stdout(tool) ? 0 : 1);
}

}  // namespace run
