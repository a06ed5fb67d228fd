// Black-box tests of what a user reaches for first: "--help", "-h" and
// "--version" as the only argument, and each tool's man page.
//
// The options a tool accepts are found without a hand-kept list: every
// "-word" string literal in the tool's sources, and every option its help
// text or man page lists, is tried on the tool itself, and what the tool
// accepts must be exactly what both documents list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

using blackbox::read_file;
using blackbox::run_tool;
using blackbox::startup_lines;
using blackbox::TempDir;

namespace {

const std::vector<std::string> kTools = {"hitsieve", "hitsieve_merge", "hitsieve_rc", "linksift", "scafsplit",
                                         "scafjoin"};

std::string source_dir(const std::string& tool) {
  return std::string(SOURCE_DIR) + "/" + (tool.rfind("hitsieve", 0) == 0 ? "hitsieve" : tool);
}

std::string man_page(const std::string& tool) { return std::string(SOURCE_DIR) + "/docs/man/" + tool + ".1"; }

bool directory_is_empty(const std::string& path) { return std::filesystem::is_empty(path); }

TEST(ToolInfo, HelpAndVersionAloneAnswerAndRunNothing) {
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    TempDir dir;
    blackbox::RunOptions inDir;
    inDir.cwd = dir.path();
    const auto help = run_tool(tool, {"--help"}, inDir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: " + tool + " ", 0), 0u) << help.out;
    for (const char* part : {"\nOptions", "\nInput:", "\nOutput:", "\nExit status:"}) {
      EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    // Neither the start-up command nor the banner ran.
    EXPECT_EQ(help.out.find("grep-stub"), std::string::npos);
    EXPECT_EQ(help.out.find("OrdalHist"), std::string::npos);

    const auto shortHelp = run_tool(tool, {"-h"}, inDir);
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);

    const auto version = run_tool(tool, {"--version"}, inDir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, tool + " " + PROJECT_VERSION_TEXT + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(directory_is_empty(dir.path()));
  }
}

TEST(ToolInfo, HelpToAFullOutputFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  blackbox::RunOptions toFull;
  toFull.stdoutPath = "/dev/full";
  const auto r = run_tool("linksift", {"--help"}, toFull);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("linksift: write error on standard output: ", 0), 0u) << r.err;
}

// With anything else on the command line the words are unknown option
// words, warned about and left out, never file names.
struct OtherLineCase {
  std::string tool;
  std::vector<std::string> args;
  std::string endsWith;
  bool listing = true;  // the start-up listing ran first
};

TEST(ToolInfo, OtherCommandLinesRunAsBefore) {
  const OtherLineCase cases[] = {
      {"hitsieve", {"--help", "more"}, "ERROR main:: args more: No such file or directory\n"},
      {"hitsieve_merge", {"-h", "-h"}, "ERROR main:: args \n"},
      {"hitsieve_rc", {"--version", "--help"}, "ERROR main:: args \n"},
      {"linksift", {"--help", "out.txt"}, "Usage: " + blackbox::tool_path("linksift") + " <merge_link_file> <output_link_file>\n"},
      {"scafsplit", {"--version", "contigs.fa", "out.agp"}, "Note: for all default values, the use of any parameters is optional.\n", false},
  };
  for (const OtherLineCase& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args[0]);
    TempDir dir;
    blackbox::RunOptions inDir;
    inDir.cwd = dir.path();
    const auto r = run_tool(c.tool, c.args, inDir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find(startup_lines(c.tool.rfind("hitsieve", 0) == 0 ? "hitsieve" : c.tool)) != std::string::npos,
              c.listing);
    EXPECT_NE(r.err.find("unknown option " + c.args[0] + " ignored"), std::string::npos) << r.err;
    ASSERT_GE(r.out.size(), c.endsWith.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.endsWith.size()), c.endsWith) << r.out;
    EXPECT_TRUE(directory_is_empty(dir.path()));
  }
}

// ---------------------------------------------------------------------------
// Man pages

std::string run_groff(const std::string& page, int& status) {
  const std::string command = "groff -man -ww -z '" + page + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run groff";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  status = ::pclose(pipe);
  return out;
}

TEST(ManPages, EveryPageRendersWithoutWarnings) {
  std::set<std::string> sections;
  std::set<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/docs/man")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".1" && ext != ".5" && ext != ".7") continue;
    pages.insert(entry.path().stem().string() + ext);
    sections.insert(ext);
    int status = -1;
    EXPECT_EQ(run_groff(entry.path().string(), status), "") << entry.path();
    EXPECT_EQ(status, 0) << entry.path();
  }
  for (const std::string& tool : kTools) EXPECT_EQ(pages.count(tool + ".1"), 1u) << tool;
  EXPECT_EQ(sections.count(".5"), 1u) << "a file-format page";
  for (const char* format : {"hitfile.5", "linkfile.5"}) EXPECT_EQ(pages.count(format), 1u) << format;
  EXPECT_EQ(pages.count("sieves.7"), 1u) << "the overview page";
}

// Each file-format page names every reason its readers give for a
// malformed line, in the words they print (c and k stand for the numbers).
TEST(ManPages, FormatPagesNameEveryReasonForAMalformedLine) {
  const std::vector<std::string> both = {"expected 13 fields, found k", "column c is not an integer",
                                         "column c is out of range", "column c holds a NUL byte",
                                         "column c is longer than 60 characters"};
  // Only the hit file has a real column (11).
  const std::string real = "column c is not a number";
  const std::string hitfile = read_file(std::string(SOURCE_DIR) + "/docs/man/hitfile.5");
  const std::string linkfile = read_file(std::string(SOURCE_DIR) + "/docs/man/linkfile.5");
  auto quoted = [](const std::string& reason) { return "\\(lq \"" + reason + "\" \\(rq"; };
  for (const std::string& reason : both) {
    EXPECT_NE(hitfile.find(quoted(reason)), std::string::npos) << "hitfile.5: " << reason;
    EXPECT_NE(linkfile.find(quoted(reason)), std::string::npos) << "linkfile.5: " << reason;
  }
  EXPECT_NE(hitfile.find(quoted(real)), std::string::npos) << "hitfile.5: " << real;
  EXPECT_EQ(linkfile.find(real), std::string::npos) << "linksift has no real column";
}

// Tries `word` as an option of `tool`, after the files and with a value
// word after it: a word the tool does not know is named on standard error
// ("unknown option <word>", warned about or refused); an option it knows
// is not.
class OptionProbe {
 public:
  // A value every option takes: a number, but a part for -part.
  static std::string value_for(const std::string& word) { return word == "-part" ? "0/1" : "5"; }

  bool accepts(const std::string& tool, const std::string& word) {
    const auto key = tool + " " + word;
    const auto known = seen_.find(key);
    if (known != seen_.end()) return known->second;
    std::vector<std::string> args;
    if (tool == "scafsplit") {
      args = {fasta_, dir_.file("contigs.fq"), dir_.file("out.agp")};
    } else if (tool == "scafjoin") {
      args = {agp_, contigs_, dir_.file("joined.fa")};
    } else if (tool == "linksift") {
      args = {links_, dir_.file("out.txt")};
    } else {
      args = {hits_};
    }
    args.push_back(word);
    args.push_back(value_for(word));
    // In the probe's folder: an option that names a file writes "5" there.
    const std::string err = run_tool(tool, args, inDir_).err;
    const std::string named = "unknown option " + word;
    bool accepted = true;
    for (size_t at = 0; (at = err.find(named, at)) != std::string::npos; at += named.size()) {
      const size_t after = at + named.size();
      if (after == err.size() || err[after] == ' ' || err[after] == '\n') accepted = false;
    }
    seen_[key] = accepted;
    return accepted;
  }

 private:
  TempDir dir_;
  std::string hits_ = dir_.write(
      "hits.txt", "1\t41\tread_a\tctg_long\t1\t300\t1200\t1499\tF\t300\t98.1\t900\t52000\n");
  std::string links_ = dir_.write("links.txt", "L ctg_r0 r0 7 1 5 11 12 13 14 15 16 17\n");
  std::string fasta_ = dir_.write("in.fa", ">s1\nACGTACGTACGTNNNNACGTACGTACGT\n");
  std::string agp_ = dir_.write("in.agp", "s1\t1\t4\t1\tW\tc1\t1\t4\t+\n");
  std::string contigs_ = dir_.write("c.fa", ">c1\nACGT\n");
  std::map<std::string, bool> seen_;
  blackbox::RunOptions inDir_{dir_.path(), ""};
};

std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.insert((*it)[1]);
  return found;
}

// "-word" string literals in the tool's sources.
std::set<std::string> source_literals(const std::string& tool) {
  static const std::regex literal("\"(-[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*)\"");
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(source_dir(tool))) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const auto words = matches(read_file(entry.path().string()), literal);
    found.insert(words.begin(), words.end());
  }
  return found;
}

// The options a help text lists: the first word of its indented option lines.
std::set<std::string> help_options(const std::string& help) {
  static const std::regex line("\n  (-[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*)[ ,]");
  return matches(help, line);
}

// The options a man page lists: the tags (.TP) of its OPTIONS section.
std::set<std::string> man_options(const std::string& page) {
  const size_t from = page.find("\n.SH OPTIONS\n");
  if (from == std::string::npos) return {};
  const size_t to = page.find("\n.SH ", from + 1);
  const std::string section = page.substr(from, to == std::string::npos ? std::string::npos : to - from);
  static const std::regex tag("\n\\.TP\n\\.B[IR]? \\\\(-[A-Za-z][A-Za-z0-9]*(?:\\\\-[A-Za-z0-9]+)*)");
  std::set<std::string> found;
  for (std::string word : matches(section, tag)) {
    // "\-" inside a word is roff for a hyphen.
    for (size_t at; (at = word.find("\\-")) != std::string::npos;) word.erase(at, 1);
    found.insert(word);
  }
  return found;
}

bool help_mentions(const std::string& help, const std::string& word) {
  return std::regex_search(help, std::regex("(^|[^-A-Za-z0-9])" + word + "([^A-Za-z0-9]|$)"));
}

bool man_mentions(const std::string& page, const std::string& word) {
  // Hyphens are written \- in roff.
  std::string escaped;
  for (const char c : word) escaped += c == '-' ? std::string("\\\\-") : std::string(1, c);
  return std::regex_search(page, std::regex(escaped + "([^A-Za-z0-9]|$)"));
}

// Options the documents describe ahead of the build that takes them. Until
// the tool takes one, it is held only to appear in both documents; once it
// does, it is held to everything else here.
const std::set<std::string> kDocumentedAhead = {"scafsplit -unique", "scafsplit -agp"};

TEST(ManPages, OptionsTheToolAcceptsAreInItsPageAndHelp) {
  OptionProbe probe;
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    const std::string help = run_tool(tool, {"--help"}).out;
    const std::string page = read_file(man_page(tool));
    const std::set<std::string> listedInHelp = help_options(help);
    const std::set<std::string> listedInPage = man_options(page);

    std::set<std::string> candidates = source_literals(tool);
    candidates.insert(listedInHelp.begin(), listedInHelp.end());
    candidates.insert(listedInPage.begin(), listedInPage.end());
    candidates.erase("-h");  // answered alone, checked below

    int accepted = 0;
    for (const std::string& word : candidates) {
      const bool takes = probe.accepts(tool, word);
      accepted += takes;
      if (!takes && kDocumentedAhead.count(tool + " " + word) == 1) {
        EXPECT_EQ(listedInHelp.count(word), listedInPage.count(word)) << word;
        continue;
      }
      if (takes) {
        EXPECT_TRUE(help_mentions(help, word)) << word << " is accepted but missing from --help";
        EXPECT_TRUE(man_mentions(page, word)) << word << " is accepted but missing from the man page";
      }
      EXPECT_EQ(listedInHelp.count(word) == 1, takes) << word << ": --help lists it iff the tool accepts it";
      EXPECT_EQ(listedInPage.count(word) == 1, takes) << word << ": OPTIONS lists it iff the tool accepts it";
    }
    EXPECT_GE(accepted, 2);
    for (const char* info : {"--help", "-h", "--version"}) {
      EXPECT_TRUE(help_mentions(help, info)) << info;
      EXPECT_TRUE(man_mentions(page, info)) << info;
    }
  }
}

}  // namespace

namespace {

// Text as a reader sees it: roff's escaped hyphens as hyphens, every run of
// blanks and line ends as one blank.
std::string plain_words(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
    if (std::isspace(static_cast<unsigned char>(text[i])) != 0) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += text[i];
  }
  return out;
}

// What a user of `tool` reads beside --help: sieves(7), the overview of what
// every tool shares (with the FASTA/FASTQ input rules and each tool's memory
// bound), and the tool's own page.
std::string pages_of(const std::string& tool) {
  return read_file(std::string(SOURCE_DIR) + "/docs/man/sieves.7") + read_file(man_page(tool));
}

struct DocumentCase {
  std::string tool;
  std::vector<std::string> inputForms;
  std::string memoryBound;
  std::vector<std::string> outdated;  // what none of the documents may say any more
};

// The pages, --help and the man page of each tool name the same options,
// the same input forms and the same memory bound, and none of them nor the
// README says what the tool no longer does. The overview alone names the
// input forms and the memory bound too.
TEST(Documents, ReadmeHelpAndManPageAgree) {
  const std::string readme = read_file(std::string(SOURCE_DIR) + "/README.md");
  const std::string overview = plain_words(read_file(std::string(SOURCE_DIR) + "/docs/man/sieves.7"));
  const std::vector<std::string> compressed = {"gzip", "BGZF"};
  const std::vector<std::string> lineFile = {"gzip", "BGZF", "regular file"};
  const std::vector<DocumentCase> cases = {
      {"hitsieve", lineFile, "64 MiB + 1 bit per line + what the largest read group needs", {}},
      {"hitsieve_merge", lineFile, "64 MiB + 1 bit per line + what the largest read group needs", {}},
      {"hitsieve_rc", lineFile, "64 MiB + 1 bit per line + what the largest read group needs", {}},
      {"linksift", lineFile, "64 MiB + 1 bit per line", {"<output_link_file\n"}},
      {"scafsplit",
       {"FASTA", "FASTQ", "gzip", "BGZF", "CR LF"},
       "memory for the largest scaffold",
       {"loaded whole into memory", "whole file is loaded", "<output fasta file>"}},
      {"scafjoin", {"FASTA", "FASTQ", "gzip", "BGZF"}, "4 MiB pieces of one", {}},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string help = run_tool(c.tool, {"--help"}).out;
    const std::string page = read_file(man_page(c.tool));
    const std::string pages = pages_of(c.tool);
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"sieves(7) and the page", pages}, {"--help", help}, {"man page", page}};
    std::set<std::string> options = help_options(help);
    const std::set<std::string> pageOptions = man_options(page);
    options.insert(pageOptions.begin(), pageOptions.end());
    options.erase("-h");
    ASSERT_GE(options.size(), 2u);
    for (const auto& [name, text] : documents) {
      const std::string words = plain_words(text);
      for (const std::string& option : options) {
        EXPECT_TRUE(help_mentions(words, option)) << name << " does not name " << option;
      }
      for (const std::string& form : c.inputForms) {
        EXPECT_NE(words.find(form), std::string::npos) << name << " does not name the input form " << form;
      }
      EXPECT_NE(words.find(c.memoryBound), std::string::npos) << name << " does not give the memory bound";
    }
    for (const std::string& form : c.inputForms) {
      EXPECT_NE(overview.find(form), std::string::npos) << "sieves(7) does not name the input form " << form;
    }
    EXPECT_NE(overview.find(c.memoryBound), std::string::npos) << "sieves(7) does not give the memory bound";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"README", readme}, {"pages", pages},
                                     {"--help", help}, {"man page", page}}) {
      std::string lower = text;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (const std::string& stale : c.outdated) {
        EXPECT_EQ(lower.find(stale), std::string::npos) << name << " still says " << stale;
      }
    }
  }
}

}  // namespace

namespace {

// The defaults that --help prints come from the settings the tool starts
// with; the man page must give the same for each option.
TEST(ManPages, DefaultsAgreeWithTheHelp) {
  static const std::regex row("\n  (-[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*) [A-Za-z]+ +default ([^ \n]+)");
  for (const std::string& tool : kTools) {
    SCOPED_TRACE(tool);
    const std::string help = run_tool(tool, {"--help"}).out;
    const std::string page = read_file(man_page(tool));
    int rows = 0;
    for (std::sregex_iterator it(help.begin(), help.end(), row), end; it != end; ++it, ++rows) {
      const std::string word = (*it)[1];
      const std::string value = (*it)[2];
      std::string escaped;
      for (const char c : word) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      const size_t from = page.find("\n.TP\n.BI " + escaped + " ");
      ASSERT_NE(from, std::string::npos) << word;
      size_t to = page.find("\n.TP\n", from + 1);
      to = std::min(to, page.find("\n.SH ", from + 1));
      const std::string entry = plain_words(page.substr(from, to - from));
      EXPECT_NE(entry.find("default " + value), std::string::npos) << word << " default " << value << ": " << entry;
    }
    EXPECT_GE(rows, 1);
  }
}

}  // namespace
