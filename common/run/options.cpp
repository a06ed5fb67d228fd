/*
 * Turns argv into settings by way of a table whose rows point at the variables they fill.
 * scan_options only classifies words and pairs options with their values; apply_options then
 * writes through the row pointers, so a caller can inspect the CommandLine, for instance with
 * misplaced_word, before a setting changes. Usage and help text read defaults through those same
 * pointers, and so show whatever the settings hold at that moment. A CommandLine keeps pointers
 * into both the table and argv, which must outlive it unchanged.
 */
#include "run/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "io/bgzf_output.h"
#include "run/process.h"
#include "console/diagnostics.h"

namespace run {

namespace {

const Option* find_row(const OptionTable& table, const char* word) {
  for (const Option& row : table) {
    if (std::strcmp(word, row.word) == 0 || (row.longWord != nullptr && std::strcmp(word, row.longWord) == 0)) {
      return &row;
    }
  }
  return nullptr;
}

// A word the scan takes for an option: "-" and a non-digit, so that a
// negative number stays a word of its own.
bool option_like(const char* word) {
  return word[0] == '-' && word[1] != '\0' && !std::isdigit(static_cast<unsigned char>(word[1]));
}

bool is_info_word(const char* word) {
  return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 || std::strcmp(word, "--version") == 0;
}

// A whole word of decimal digits within [low, high].
bool whole_number(const char* text, int32_t low, int32_t high, int32_t& value) {
  // Ten characters cover INT32_MAX and keep strtoll far from overflow: 9999999999 converts and is
  // then turned down by the range test.
  if (*text == '\0' || std::strlen(text) > 10) return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  const long long n = std::strtoll(text, nullptr, 10);
  if (n < low || n > high) return false;
  value = static_cast<int32_t>(n);
  return true;
}

std::string wanted_number(const Option& row) {
  if (row.high == INT32_MAX) return "a number of " + std::to_string(row.low) + " or more";
  return "a number from " + std::to_string(row.low) + " to " + std::to_string(row.high);
}

bool ranged(const Option& row) { return row.low != INT32_MIN || row.high != INT32_MAX; }

// Stores one value; false when it could not be taken (warned about unless
// the run is refused instead).
// True when `value` is one of the '|'-separated words of `choices`.
bool is_choice(std::string_view choices, std::string_view value) {
  // With "number|scaffold" the first pass compares characters 0 to 5, then from becomes 7; with no
  // further bar, substr clips the huge length to the rest.
  for (size_t from = 0;;) {
    const size_t bar = choices.find('|', from);
    if (choices.substr(from, bar - from) == value) return true;
    if (bar == std::string_view::npos) return false;
    from = bar + 1;
  }
}

// Writes one value through the pointer that belongs to the row's kind, which must be set. A flag
// ignores value, which the scan leaves null for it. given becomes true only after a text is stored
// or a number read, so it tells a typed value from a default; a flag does not touch it.
void store(const CommandSpec& spec, const Option& row, const char* value) {
  if (row.kind == OptionKind::flag) {
    *row.flag = true;
    return;
  }
  if (row.kind != OptionKind::number) {
    if (row.choices != nullptr && !is_choice(row.choices, value)) {
      std::string wanted = row.choices;
      for (size_t bar = wanted.find('|'); bar != std::string::npos; bar = wanted.find('|')) wanted.replace(bar, 1, " or ");
      const std::string text = std::string(row.word) + " needs " + wanted + ", not '" + value + "'";
      if (spec.strictness == Strictness::refuse) fail(std::string("ERROR ") + spec.tool + ": " + text);
      warn(spec.tool, "option " + text + "; left at " + *row.text);
      return;
    }
    *row.text = value;
    if (row.given != nullptr) *row.given = true;
    return;
  }
  bool read = false;
  if (spec.strictness == Strictness::refuse) {
    read = whole_number(value, ranged(row) ? row.low : 0, row.high, *row.number);
    if (!read) fail(std::string("ERROR ") + spec.tool + ": " + row.word + " needs " + wanted_number(row) + ", not '" + value + "'");
  } else if (ranged(row)) {
    read = read_int_option_in(spec.tool, row.word, value, row.low, row.high, *row.number);
  } else {
    read = read_int_option(spec.tool, row.word, value, *row.number);
  }
  if (read && row.given != nullptr) *row.given = true;
}

}  // namespace

// Binds the row to the caller's variable, whose current value serves as the shown default; kind
// stays at number, its initial value in Option.
Option level_option(int32_t& level, const char* help, const char* usage) {
  return {.word = "-level",
          .longWord = "--level",
          .help = help,
          .number = &level,
          .low = io::BgzfOutput::kMinLevel,
          .high = io::BgzfOutput::kMaxLevel,
          .usage = usage};
}

Option part_option(const char*& part) {
  return {.word = "-part",
          .kind = OptionKind::word,
          .help = "read only part K (0 to N-1) of N of a regular file,\nwhole read groups (see the man page)",
          .text = &part,
          .valueName = "K/N"};
}

Option quiet_option(bool& quiet) {
  return {.word = "-q",
          .longWord = "--quiet",
          .kind = OptionKind::flag,
          .help = "no console lines but warnings and errors, and a\none-line summary at the end on standard error",
          .flag = &quiet};
}

// Keeps overwriting value as it walks, so the last use wins; either spelling finds the row,
// whichever one was typed.
const char* CommandLine::value_of(const char* word) const {
  const char* value = nullptr;
  for (const CommandWord& w : words) {
    if (w.role == CommandWord::Role::option && (std::strcmp(w.option->word, word) == 0 ||
                                          (w.option->longWord != nullptr && std::strcmp(w.option->longWord, word) == 0))) {
      value = w.value;
    }
  }
  return value;
}

// Compares with the row's word only, not longWord: an option typed in its long form is still
// found, provided that the caller asks by the row's word.
bool CommandLine::has(const char* word) const {
  for (const CommandWord& w : words) {
    if (w.role == CommandWord::Role::option && std::strcmp(w.option->word, word) == 0) return true;
  }
  return false;
}

CommandLine scan_options(const OptionTable& table, int argc, char** argv) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (!optionsEnded && std::strcmp(word, "--") == 0) {
      optionsEnded = true;
      // Only the first "--" is dropped here; a later one falls through to the files.
      continue;
    }
    const Option* row = optionsEnded ? nullptr : find_row(table, word);
    if (row != nullptr) {
      CommandWord found{CommandWord::Role::option, word, row};
      if (row->kind != OptionKind::flag) {
        if (i + 1 >= argc) {
          // The option has no value to store, so it is left out of words and reported by this flag
          // alone.
          line.dangling = true;
          break;
        }
        // The next word is taken whatever it looks like, so after an option with a value "--"
        // becomes that value and does not end the options.
        found.value = argv[++i];
        ++line.optionWords;
      }
      ++line.optionWords;
      line.words.push_back(found);
    } else if (!optionsEnded && option_like(word)) {
      // Takes no value along: in "-foo 5", with -foo not in the table, 5 becomes a file.
      line.words.push_back({CommandWord::Role::unknown, word});
    } else {
      line.words.push_back({CommandWord::Role::file, word});
      line.files.push_back(word);
    }
  }
  return line;
}

void apply_options(const CommandSpec& spec, const CommandLine& line) {
  // Warned about after the values, in the order they stand.
  std::vector<const char*> unknown;
  for (const CommandWord& w : line.words) {
    if (w.role == CommandWord::Role::option) {
      store(spec, *w.option, w.value);
    } else if (w.role == CommandWord::Role::unknown) {
      if (spec.strictness == Strictness::refuse) fail(std::string("ERROR ") + spec.tool + ": unknown option " + w.text);
      unknown.push_back(w.text);
    }
  }
  for (const char* word : unknown) {
    std::string text = std::string("unknown option ") + word + " ignored";
    if (is_info_word(word)) text += std::string(" (") + word + " is answered only as the only argument)";
    warn(spec.tool, text);
  }
}

bool looks_like_option(const char* word) { return word[0] == '-' && word[1] != '\0'; }

// Unlike option_like, the test used here also catches "-5", which the scan puts among the files.
// Words after "--" are checked too, and the count limit does not apply to file-valued options.
const char* misplaced_word(const CommandLine& line, size_t count) {
  for (size_t i = 0; i < line.files.size() && i < count; ++i) {
    if (looks_like_option(line.files[i])) return line.files[i];
  }
  for (const CommandWord& w : line.words) {
    if (w.role == CommandWord::Role::option && w.option->kind == OptionKind::file && looks_like_option(w.value)) return w.value;
  }
  return nullptr;
}

namespace {

// What the usage line shows as a row's value: its own text, or the value of
// its default ("2000" of "default 2000").
std::string usage_value(const Option& row) {
  // usage is not null here, since usage_text skips such rows; an empty one asks for the default.
  if (*row.usage != '\0') return row.usage;
  std::string text = default_text(row);
  constexpr std::string_view kDefault = "default ";
  if (text.starts_with(kDefault)) text.erase(0, kDefault.size());
  return text;
}

}  // namespace

std::string usage_text(const CommandSpec& spec, const OptionTable& table, const char* program) {
  std::string text = std::string("Usage: ") + program;
  std::string marked;
  for (const Option& row : table) {
    if (row.usage == nullptr) continue;
    marked += std::string(" [") + row.word;
    if (row.kind != OptionKind::flag) {
      marked += ' ';
      marked += usage_value(row);
    }
    marked += "]";
  }
  text += spec.usageOptionsFirst ? marked + " " + spec.files : std::string(" ") + spec.files + marked;
  text += "\n";
  if (spec.moreUsage != nullptr) text += spec.moreUsage;
  return text;
}

void refuse_with_usage(const CommandSpec& spec, const OptionTable& table, const char* program) {
  const std::string text = usage_text(spec, table, program);
  size_t from = 0;
  // Needs a line feed at the end of the text: usage_text ends its first line with one, and
  // moreUsage has to end with its own.
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    console::line(text.substr(from, end - from));
    from = end + 1;
  }
  std::exit(1);
}

// A number is read through its pointer, a null text shows as none, and a flag gives an empty
// string, which makes add_row start its help in the earlier column.
std::string default_text(const Option& row) {
  switch (row.kind) {
    case OptionKind::flag:
      return "";
    case OptionKind::number:
      return "default " + std::to_string(*row.number);
    case OptionKind::word:
    case OptionKind::file:
      return *row.text == nullptr ? "none" : std::string("default ") + *row.text;
  }
  return "";
}

namespace {

constexpr size_t kDefaultColumn = 16;
constexpr size_t kHelpColumn = 33;

void pad_to(std::string& text, size_t lineStart, size_t column) {
  const size_t at = text.size() - lineStart;
  // Text already at or past the column still gets one space, so neighbours do not run together: 10
  // characters pad to 16 with six, 20 characters with one.
  text.append(at < column ? column - at : 1, ' ');
}

// Lays out one help row: the option after two spaces, its default at column 16, the help at 33, or
// at 16 when there is no default. Further help lines follow below, and note shares the first of
// them at column 16.
void add_row(std::string& text, const std::string& left, const std::string& defaults, const std::string& note,
             const char* help) {
  size_t lineStart = text.size();
  text += "  " + left;
  size_t helpFrom = 0;
  const std::string helpText = help;
  auto next_help_line = [&]() {
    const size_t end = helpText.find('\n', helpFrom);
    std::string part = helpText.substr(helpFrom, end == std::string::npos ? std::string::npos : end - helpFrom);
    // One past the size marks the text as used up; the size itself still stands for an empty last
    // line after a closing line feed.
    helpFrom = end == std::string::npos ? helpText.size() + 1 : end + 1;
    return part;
  };
  if (!defaults.empty()) {
    pad_to(text, lineStart, kDefaultColumn);
    text += defaults;
  }
  pad_to(text, lineStart, defaults.empty() ? kDefaultColumn : kHelpColumn);
  text += next_help_line() + "\n";
  bool noteDone = note.empty();
  while (helpFrom <= helpText.size() || !noteDone) {
    lineStart = text.size();
    if (!noteDone) {
      text.append(kDefaultColumn, ' ');
      text += note;
      noteDone = true;
    }
    const std::string part = helpFrom <= helpText.size() ? next_help_line() : "";
    if (!part.empty()) {
      pad_to(text, lineStart, defaults.empty() ? kDefaultColumn : kHelpColumn);
      text += part;
    }
    text += "\n";
  }
}

}  // namespace

std::string help_rows(const OptionTable& table) {
  std::string text;
  for (const Option& row : table) {
    std::string left = row.word;
    if (row.kind != OptionKind::flag) left += std::string(" ") + row.valueName;
    std::string help = row.help;
    // Goes in as one more help line, so add_row puts it in the help column below the text.
    if (row.longWord != nullptr) help += std::string("\n(also ") + row.longWord + ")";
    add_row(text, left, default_text(row), row.defaultNote != nullptr ? row.defaultNote : "", help.c_str());
  }
  add_row(text, "-h, --help", "", "", "print this help and exit (as the only argument)");
  add_row(text, "--version", "", "", "print the version and exit (as the only argument)");
  return text;
}

std::string help_text(const CommandSpec& spec, const OptionTable& defaults, const HelpText& help) {
  std::string text = std::string("Usage: ") + spec.tool + " [option]... " +
                     (spec.helpFiles != nullptr ? spec.helpFiles : spec.files) + "\n";
  if (spec.moreHelpUsage != nullptr) text += spec.moreHelpUsage;
  return text + "\n" + help.about + "\n" + help.optionsIntro + help_rows(defaults) + "\n" + help.rest;
}

}  // namespace run
