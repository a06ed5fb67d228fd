// The command line of every tool: one table of options per tool, read by one
// scanner. An option word takes the next word as its value wherever it
// stands; "--" ends the options; every other word is a file name, in order.
// The help's option rows and the usage line are printed from the same table,
// so a default is written once: as the initial value of the tool's settings.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace run {

enum class OptionKind {
  number,  // an integer value
  flag,    // no value: the setting becomes true
  word,    // any text, stored as it is
  file,    // a file name: refused when it looks like an option word
};

// One row of a tool's table. The setting pointers lead into the tool's
// settings, so the table of a default-made Settings gives the defaults.
struct Option {
  const char* word;                 // "-edge"
  const char* longWord = nullptr;   // "--output", or none
  OptionKind kind = OptionKind::number;
  const char* help = "";            // its lines separated by '\n'
  int32_t* number = nullptr;        // Kind::number
  const char** text = nullptr;      // Kind::word and Kind::file
  bool* flag = nullptr;             // Kind::flag
  bool* given = nullptr;            // set when a value was read
  int32_t low = INT32_MIN;          // the range of a number
  int32_t high = INT32_MAX;
  const char* choices = nullptr;    // Kind::word: the words it may take, as "number|scaffold"
  const char* valueName = "N";      // in the help and usage: "-o FILE"
  const char* defaultNote = nullptr;  // a second line under the default
  // In the usage line as "[<word> <usage>]" ("" shows the default), or not
  // at all.
  const char* usage = nullptr;
};

using OptionTable = std::vector<Option>;

// The "-level N" row every tool that writes .gz outputs shares: the deflate
// level, 0 to 9, also "--level".
Option level_option(int32_t& level, const char* help, const char* usage = nullptr);

// The "-part K/N" row of the line filters: one part of a regular file.
Option part_option(const char*& part);

// The "-q" row of every tool, also "--quiet": nothing on the console but
// warnings and errors, and one summary line at the end on standard error.
Option quiet_option(bool& quiet);

// What a word the table does not know, or a value it cannot take, does to
// the run: warned about and left out, or the run refused.
enum class Strictness { warn, refuse };

// What a tool's command line is, besides its options.
struct CommandSpec {
  const char* tool;
  Strictness strictness = Strictness::warn;
  const char* files = "";        // "<merge_link_file> <output_link_file>"
  const char* moreUsage = nullptr;  // further usage lines, as they are printed
  bool usageOptionsFirst = false;   // "[-edge 2000] <file>" rather than "<file> [-fastq 1|0]"
  const char* helpFiles = nullptr;  // the files as the help names them; null: `files`
  const char* moreHelpUsage = nullptr;  // further usage lines of the help
};

// One word of the command line as the scan found it.
struct CommandWord {
  enum class Role { option, unknown, file };
  Role role;
  const char* text;                 // the word as given
  const Option* option = nullptr;   // Role::option
  const char* value = nullptr;      // Role::option, unless a flag
};

struct CommandLine {
  std::vector<CommandWord> words;          // in argv order, values not counted
  std::vector<const char*> files;   // the file names, in order
  bool dangling = false;            // an option word with no value after it
  int optionWords = 0;              // words the options took, values included

  // The last value given to the option `word`, or null.
  const char* value_of(const char* word) const;
  bool has(const char* word) const;
};

// Finds the options, their values and the files. Reads and prints nothing.
CommandLine scan_options(const OptionTable& table, int argc, char** argv);

// Stores the values in argv order. With Strictness::warn a value that is not
// a number in range, and then each unknown option word, is warned about and
// left out; with Strictness::refuse the first of them ends the run with
// "ERROR <tool>: ..." (a dangling option word is the caller's, for its usage).
void apply_options(const CommandSpec& spec, const CommandLine& line);

// True when `word` cannot be a file name without being taken for an option:
// it begins with "-" and is not "-".
bool looks_like_option(const char* word);

// The first of the first `count` files, or of the file-valued options, that
// looks like an option word; null when there is none.
const char* misplaced_word(const CommandLine& line, size_t count);

// "Usage: <program> <rows marked for it> <files>" and the further lines,
// each with its line feed.
std::string usage_text(const CommandSpec& spec, const OptionTable& table, const char* program);

// Prints usage_text as diagnostics (console and standard error) and ends the
// run with status 1.
[[noreturn]] void refuse_with_usage(const CommandSpec& spec, const OptionTable& table, const char* program);

// The option rows of the help, with the values the table's settings hold,
// then "-h, --help" and "--version".
std::string help_rows(const OptionTable& table);

// The parts of a --help text that are not printed from the table.
struct HelpText {
  const char* about;         // what the tool does, from the blank line after the usage
  const char* optionsIntro;  // "Options (...):\n"
  const char* rest;          // "Input: ...", from the blank line after the option rows
};

// "Usage: <tool> [option]... <files>", the about text, the option rows of
// `defaults` (a table of default-made settings) and the rest.
std::string help_text(const CommandSpec& spec, const OptionTable& defaults, const HelpText& help);

// The default a help row shows ("default 2000", "none"), or "" for a flag.
std::string default_text(const Option& option);

}  // namespace run
