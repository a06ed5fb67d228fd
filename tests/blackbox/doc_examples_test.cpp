// The examples of the README and of the man pages are run, so what they
// show cannot drift from what the tools do.
//
// README: a line "<!-- example -->" before an indented (code) block runs each
// line of the block as a shell command; "<!-- output of: COMMAND | FILE -->"
// runs COMMAND and holds the block to FILE (or "stdout"): the block's lines
// must stand in it one after another, a line ending in "..." matching any
// line that begins with the text before the dots. Man pages: every line of the
// EXAMPLES section runs as a command, and a comment line
// '.\" output of: COMMAND | FILE' holds the .nf block after it to FILE in the
// same way, roff escapes undone. Each block runs in a folder of its own
// that holds the files of examples/, each also gzip-compressed (NAME.gz), and
// asm1.fa and asm2.fa, the scaffolds of examples/scaffolds.fa split in two.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/gzip_fixtures.h"
#include "harness.h"

using blackbox::read_file;
using blackbox::TempDir;

namespace {

const std::string kSource = SOURCE_DIR;

using blackbox::lines_of;

void stage_examples(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/examples")) {
    if (!entry.is_regular_file() || entry.path().extension() == ".sh") continue;
    const std::string name = entry.path().filename().string();
    const std::string text = read_file(entry.path().string());
    dir.write(name, text);
    dir.write(name + ".gz", gzfix::gzip_member(text));
  }
  // The ctg scaffolds apart from the others, as two assemblies.
  std::string first;
  std::string second;
  bool inSecond = false;
  const std::string scaffolds = read_file(kSource + "/examples/scaffolds.fa");
  for (size_t at = 0; at < scaffolds.size();) {
    const size_t end = std::min(scaffolds.find('\n', at), scaffolds.size() - 1) + 1;
    const std::string line = scaffolds.substr(at, end - at);
    if (line[0] == '>') inSecond = line.rfind(">ctg", 0) == 0;
    (inSecond ? second : first) += line;
    at = end;
  }
  dir.write("asm1.fa", first);
  dir.write("asm2.fa", second);
}

bool line_matches(const std::string& shown, const std::string& written) {
  if (shown.size() >= 3 && shown.ends_with("...")) return written.rfind(shown.substr(0, shown.size() - 3), 0) == 0;
  return shown == written;
}

// True when `shown` stands in `written` as consecutive lines.
bool shown_in(const std::vector<std::string>& shown, const std::vector<std::string>& written) {
  for (size_t start = 0; start + shown.size() <= written.size(); ++start) {
    size_t i = 0;
    while (i < shown.size() && line_matches(shown[i], written[start + i])) ++i;
    if (i == shown.size()) return true;
  }
  return false;
}

struct Example {
  size_t line;                     // 1-based line of the marker
  std::string command;             // output of: the command run first
  std::string file;                // output of: the file shown ("stdout": the console)
  std::vector<std::string> block;  // the indented lines, indent removed
};

// "COMMAND | FILE" of an output marker into `e`; false when there is no " | ".
bool read_output_marker(const std::string& body, Example& e) {
  const size_t bar = body.rfind(" | ");
  if (bar == std::string::npos) return false;
  e.command = body.substr(0, bar);
  e.file = body.substr(bar + 3);
  return true;
}

std::vector<Example> readme_examples() {
  const std::vector<std::string> lines = lines_of(read_file(kSource + "/README.md"));
  std::vector<Example> found;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A marker in a list item is indented with it.
    const std::string marker = lines[i].substr(std::min(lines[i].find_first_not_of(' '), lines[i].size()));
    Example e{i + 1, "", "", {}};
    if (marker == "<!-- example -->") {
    } else if (marker.rfind("<!-- output of: ", 0) == 0 && marker.ends_with(" -->")) {
      if (!read_output_marker(marker.substr(16, marker.size() - 16 - 4), e)) {
        ADD_FAILURE() << "README line " << i + 1 << ": no \" | FILE\" in " << marker;
        continue;
      }
    } else {
      continue;
    }
    size_t j = i + 1;
    while (j < lines.size() && lines[j].empty()) ++j;
    // The block: the lines indented as deep as its first, that indent removed.
    const size_t indent = j < lines.size() ? lines[j].find_first_not_of(' ') : 0;
    for (; j < lines.size() && indent >= 4 && indent != std::string::npos &&
           (lines[j].empty() || lines[j].find_first_not_of(' ') >= indent);
         ++j) {
      e.block.push_back(lines[j].empty() ? "" : lines[j].substr(indent));
    }
    while (!e.block.empty() && e.block.back().empty()) e.block.pop_back();
    if (e.block.empty()) ADD_FAILURE() << "README line " << i + 1 << ": no indented block after the marker";
    found.push_back(e);
  }
  return found;
}

// A line of roff text as it reads: "\-" is a hyphen, "\&" nothing.
std::string roff_undone(std::string line) {
  for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
  for (size_t at; (at = line.find("\\&")) != std::string::npos;) line.erase(at, 2);
  return line;
}

// The command lines of a man page's EXAMPLES section, roff escapes undone.
std::vector<std::string> man_examples(const std::string& page) {
  const std::string text = read_file(kSource + "/docs/man/" + page);
  const size_t from = text.find("\n.SH EXAMPLES\n");
  if (from == std::string::npos) return {};
  const size_t to = text.find("\n.SH ", from + 1);
  std::vector<std::string> commands;
  for (const std::string& line : lines_of(text.substr(from + 1, to - from - 1))) {
    if (line.empty() || line[0] == '.') continue;
    commands.push_back(roff_undone(line));
  }
  return commands;
}

// A man page's '.\" output of: COMMAND | FILE' comments, each with the text
// lines of the .nf block that follows it (requests skipped).
std::vector<Example> man_output_examples(const std::string& page) {
  const std::vector<std::string> lines = lines_of(read_file(kSource + "/docs/man/" + page));
  const std::string marker = ".\\\" output of: ";
  std::vector<Example> found;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(marker, 0) != 0) continue;
    Example e{i + 1, "", "", {}};
    if (!read_output_marker(lines[i].substr(marker.size()), e)) {
      ADD_FAILURE() << page << " line " << i + 1 << ": no \" | FILE\" in " << lines[i];
      continue;
    }
    size_t j = i + 1;
    while (j < lines.size() && lines[j] != ".nf") ++j;
    for (++j; j < lines.size() && lines[j] != ".fi"; ++j) {
      if (!lines[j].empty() && lines[j][0] != '.') e.block.push_back(roff_undone(lines[j]));
    }
    if (e.block.empty()) ADD_FAILURE() << page << " line " << i + 1 << ": no .nf block after the marker";
    found.push_back(e);
  }
  return found;
}

// Runs `e` in a folder of its own: each line of a plain example as a command,
// or the marker's command, whose FILE must show the block's lines.
void check_example(const Example& e, const std::string& document) {
  TempDir dir;
  stage_examples(dir);
  if (e.file.empty()) {
    for (const std::string& command : e.block) {
      const blackbox::RunResult ran = blackbox::run_shell(command, dir.path());
      EXPECT_EQ(ran.status, 0) << command << "\n" << ran.out;
    }
    return;
  }
  const blackbox::RunResult ran = blackbox::run_shell(e.command, dir.path());
  ASSERT_EQ(ran.status, 0) << e.command << "\n" << ran.out;
  const std::string path = dir.file(e.file);
  const std::string written = e.file == "stdout"         ? ran.out
                              : e.file.ends_with(".gz") ? gzfix::gunzip_file(path)
                                                        : read_file(path);
  std::string block;
  for (const std::string& line : e.block) block += line + "\n";
  EXPECT_TRUE(shown_in(e.block, lines_of(written))) << e.command << " writes to " << e.file << ":\n"
                                                    << written << "\nand " << document << " shows:\n"
                                                    << block;
}

TEST(DocumentExamples, ReadmeExamplesRunAndShowWhatTheToolsWrite) {
  const std::vector<Example> examples = readme_examples();
  EXPECT_GE(examples.size(), 5u);
  for (const Example& e : examples) {
    SCOPED_TRACE("README line " + std::to_string(e.line));
    check_example(e, "the README");
  }
}

// True when `command` runs `tool`: at its start, or in a step after && or |.
bool runs(const std::string& command, const std::string& tool) {
  const std::string word = tool + " ";
  return command.rfind(word, 0) == 0 || command.find("&& " + word) != std::string::npos ||
         command.find("| " + word) != std::string::npos;
}

// The README shows each tool at work in a tested example.
TEST(DocumentExamples, ReadmeRunsEveryTool) {
  std::vector<std::string> commands;
  for (const Example& e : readme_examples()) {
    if (!e.command.empty()) commands.push_back(e.command);
    if (e.file.empty()) commands.insert(commands.end(), e.block.begin(), e.block.end());
  }
  for (const char* tool : {"hitsieve", "hitsieve_merge", "hitsieve_rc", "linksift", "scafsplit", "scafjoin"}) {
    bool run = false;
    for (const std::string& command : commands) run = run || runs(command, tool);
    EXPECT_TRUE(run) << "no tested README example runs " << tool;
  }
}

TEST(DocumentExamples, ManPageOutputsShowWhatTheToolsWrite) {
  size_t shown = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/docs/man")) {
    const std::string page = entry.path().filename().string();
    for (const Example& e : man_output_examples(page)) {
      SCOPED_TRACE(page + " line " + std::to_string(e.line));
      check_example(e, page);
      ++shown;
    }
  }
  EXPECT_GE(shown, 1u);
}

TEST(DocumentExamples, ManPageExamplesRun) {
  for (const char* page : {"scafsplit.1", "sieves.7"}) {
    SCOPED_TRACE(page);
    const std::vector<std::string> commands = man_examples(page);
    EXPECT_FALSE(commands.empty());
    TempDir dir;
    stage_examples(dir);
    for (const std::string& command : commands) {
      const blackbox::RunResult ran = blackbox::run_shell(command, dir.path());
      EXPECT_EQ(ran.status, 0) << command << "\n" << ran.out;
    }
  }
}

// The checker itself: consecutive lines, and "..." as a prefix.
TEST(DocumentExamples, ShownLinesMustStandTogether) {
  const std::vector<std::string> written = {"a", "bcd", "e"};
  EXPECT_TRUE(shown_in({"bcd", "e"}, written));
  EXPECT_TRUE(shown_in({"b...", "e"}, written));
  EXPECT_FALSE(shown_in({"a", "e"}, written));
  EXPECT_FALSE(shown_in({"x..."}, written));
  EXPECT_FALSE(shown_in({"e", "f"}, written));
}

}  // namespace
