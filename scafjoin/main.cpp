// scafjoin command line: three file names (two with -check) and options in
// any order.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "scafjoin.h"
#include "scafjoin_help.h"
#include "tool_info.h"

namespace {

[[noreturn]] void usage() {
  std::puts("Usage: scafjoin <agp file> <contig file> <scaffold file> [-agp-out FILE] [-width N] [-level N]");
  std::puts("       scafjoin -check <agp file> <contig file> [-agp-out FILE]");
  std::exit(1);
}

[[noreturn]] void bad_value(const char* option, const char* value, const char* wanted) {
  fail(std::string("ERROR scafjoin: ") + option + " needs " + wanted + ", not '" + value + "'");
}

// A whole word of decimal digits within [low, high].
bool whole_number(const char* text, int32_t low, int32_t high, int32_t& value) {
  if (*text == '\0' || std::strlen(text) > 9) return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  const long n = std::strtol(text, nullptr, 10);
  if (n < low || n > high) return false;
  value = static_cast<int32_t>(n);
  return true;
}

scafjoin::Settings parse(int argc, char** argv) {
  scafjoin::Settings s;
  std::vector<const char*> names;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "-check") == 0) {
      s.check = true;
      continue;
    }
    const bool valued = std::strcmp(word, "-agp-out") == 0 || std::strcmp(word, "-width") == 0 ||
                        std::strcmp(word, "-level") == 0;
    if (valued) {
      if (i + 1 >= argc) usage();
      const char* value = argv[++i];
      if (std::strcmp(word, "-agp-out") == 0) {
        s.agpOutPath = value;
      } else if (std::strcmp(word, "-width") == 0) {
        if (!whole_number(value, 0, 999999999, s.width)) bad_value(word, value, "a number of 0 or more");
      } else if (!whole_number(value, 0, 9, s.level)) {
        bad_value(word, value, "a number from 0 to 9");
      }
      continue;
    }
    if (word[0] == '-' && word[1] != '\0') {
      fail(std::string("ERROR scafjoin: unknown option ") + word);
    }
    names.push_back(word);
  }
  if (names.size() != (s.check ? 2u : 3u)) usage();
  s.agpPath = names[0];
  s.contigPath = names[1];
  if (!s.check) s.scaffoldPath = names[2];
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  claim_standard_streams("scafjoin");
  tool_info::answer_info_request(argc, argv, "scafjoin", scafjoin_help::kText);
  run_startup_command("scafjoin");
  return scafjoin::run(parse(argc, argv));
}
