// AGP reading and checking, and the two writers. The rules follow the AGP
// 1.1 and 2.1 column definitions; a file without a version header takes its
// version from its first gap line (9 columns with linkage evidence: 2.1,
// otherwise 1.1).

#include "seq/agp.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "io/compressed_input.h"
#include "seq/decimal.h"

namespace seq {

namespace {

using Fields = std::vector<std::string_view>;

// "fragment" and "clone" are valid only in this list, "scaffold" and "contamination" only in the
// next, so the version picked for a file decides whether its gap lines pass.
constexpr std::array<std::string_view, 8> kGapTypes11 = {"fragment", "clone",   "contig",   "centromere",
                                                         "short_arm", "heterochromatin", "telomere", "repeat"};
// Serves 2.0 and 2.1 alike.
constexpr std::array<std::string_view, 8> kGapTypes2 = {"scaffold",  "contig",          "centromere", "short_arm",
                                                        "heterochromatin", "telomere", "repeat", "contamination"};
// A word missing from this list does not fail the file: it is counted and the first one is kept
// for the caller to report.
constexpr std::array<std::string_view, 12> kEvidence = {
    "na",           "paired-ends",  "align_genus", "align_xgenus", "align_trnscpt",      "within_clone",
    "clone_contig", "map",          "strobe",      "unspecified",  "pcr", "proximity_ligation"};

template <size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The fields are views into `line`, so its text must outlive them. Empty columns are kept: "a",
// two tabs and "b" give three fields, which lets the column counts be checked exactly.
Fields split_tabs(std::string_view line) {
  Fields fields;
  size_t at = 0;
  while (true) {
    const size_t tab = line.find('\t', at);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(at));
      return fields;
    }
    fields.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
}

// A positive decimal integer, as AGP coordinates are.
bool positive(std::string_view word, int64_t& value) { return parse_decimal(word, value) && value > 0; }

bool is_gap_type(char type) { return type == 'N' || type == 'U'; }
// strchr also finds the string's closing NUL, so a zero byte has to be ruled out separately.
bool is_component_type(char type) { return std::strchr("ADFGOPW", type) != nullptr && type != 0; }

// True for an empty line too, which is what lets the parser call row.front() on the rows that
// remain.
bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

bool version_from_header(std::string_view line, AgpVersion& version, std::string& rule) {
  // The caller has already matched this prefix; blanks around the version are trimmed, so a tab or
  // a space may separate the two.
  std::string_view rest = line.substr(std::strlen("##agp-version"));
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  if (rest == "1.1") version = AgpVersion::v1_1;
  else if (rest == "2.0") version = AgpVersion::v2_0;
  else if (rest == "2.1") version = AgpVersion::v2_1;
  else {
    rule = "AGP version '" + std::string(rest) + "' is not 1.1, 2.0 or 2.1";
    return false;
  }
  return true;
}

// Checks the fields of one data line by itself; the rules that need the
// line before (contiguity, part numbers) come later.
class LineChecker {
 public:
  explicit LineChecker(AgpVersion version) : version_(version) {}

  // A linkage evidence word of the last line checked that is not in the
  // AGP 2.1 list; empty when there was none.
  std::string unknownEvidence_;

  // Fills `line` from left to right and stops at the first broken rule, so after false it is only
  // partly filled. The five columns shared by both kinds of line come first, because column 5
  // decides how the rest are read.
  bool check(const Fields& f, AgpLine& line, std::string& rule) {
    // Lets the private checks write their message through fail(); the pointer is good only while
    // the caller's string lives.
    rule_ = &rule;
    unknownEvidence_.clear();
    // Five columns are enough to reach the type. The exact count waits until then, since a 1.1 gap
    // line may have eight.
    if (f.size() < 5) return fail("expected 9 columns, found " + std::to_string(f.size()));
    if (f[0].empty()) return fail("column 1 (object) is empty");
    if (name_holds_nul(f[0], "object")) return false;
    line.object = std::string(f[0]);
    if (!number(f, 1, "object_beg", line.objectBeg) || !number(f, 2, "object_end", line.objectEnd) ||
        !number(f, 3, "part_number", line.part)) {
      return false;
    }
    if (line.objectEnd < line.objectBeg) {
      return fail("object_end " + std::to_string(line.objectEnd) + " is before object_beg " +
                  std::to_string(line.objectBeg));
    }
    // The length test comes first, so an empty column is never indexed.
    if (f[4].size() != 1 || !(is_gap_type(f[4][0]) || is_component_type(f[4][0]))) {
      return fail("component type '" + std::string(f[4]) + "' is not one of A D F G O P W N U");
    }
    line.type = f[4][0];
    line.gap = is_gap_type(line.type);
    return line.gap ? check_gap(f, line) : check_component(f, line);
  }

 private:
  bool fail(std::string text) {
    *rule_ = std::move(text);
    // The constant false lets a check write its message and leave in one return statement.
    return false;
  }

  // A name ends at a NUL in the FASTA header it becomes: two could then
  // read as one.
  bool name_holds_nul(std::string_view name, const char* what) {
    // Unlike the other checks, true means a fault here, with the message already written.
    if (name.find('\0') == std::string_view::npos) return false;
    std::string shown;
    for (const char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    fail(std::string(what) + " name " + shown + " holds a NUL byte");
    return true;
  }

  // `at` counts from 0 and the message from 1: at = 1 is reported as column 2.
  bool number(const Fields& f, size_t at, const char* name, int64_t& value) {
    if (positive(f[at], value)) return true;
    return fail("column " + std::to_string(at + 1) + " (" + name + ") is not a positive integer: '" +
                std::string(f[at]) + "'");
  }

  bool check_component(const Fields& f, AgpLine& line) {
    // Must come before columns 6 to 9 are indexed below.
    if (f.size() != 9) return fail("expected 9 columns, found " + std::to_string(f.size()));
    if (f[5].empty()) return fail("column 6 (component_id) is empty");
    if (name_holds_nul(f[5], "component")) return false;
    line.component = std::string(f[5]);
    if (!number(f, 6, "component_beg", line.componentBeg) || !number(f, 7, "component_end", line.componentEnd)) {
      return false;
    }
    if (line.componentEnd < line.componentBeg) {
      return fail("component_end " + std::to_string(line.componentEnd) + " is before component_beg " +
                  std::to_string(line.componentBeg));
    }
    // Both ends are inclusive, hence the + 1: 11 to 20 spans 10. With positive ends in order,
    // neither span can overflow.
    const int64_t objectSpan = line.objectEnd - line.objectBeg + 1;
    const int64_t componentSpan = line.componentEnd - line.componentBeg + 1;
    if (objectSpan != componentSpan) {
      return fail("component span " + std::to_string(componentSpan) + " differs from object span " +
                  std::to_string(objectSpan));
    }
    const std::string_view o = f[8];
    // "?" is refused only for 1.1. A file with neither header nor gap line has an unknown version,
    // and it passes there as well.
    const bool known = o == "+" || o == "-" || o == "0" || o == "na" || (o == "?" && version_ != AgpVersion::v1_1);
    if (!known) {
      return fail("orientation '" + std::string(o) + "' is not one of " +
                  (version_ == AgpVersion::v1_1 ? "+ - 0 na" : "+ - ? 0 na"));
    }
    // "?", "0" and "na" all leave the component unreversed.
    line.reverse = o == "-";
    return true;
  }

  bool check_gap(const Fields& f, AgpLine& line) {
    // The version cannot be unknown here: without a header, version_from_gaps has already taken
    // one from the file's first gap line, using the same test of column 5.
    const bool v1 = version_ == AgpVersion::v1_1;
    if (v1 ? (f.size() != 8 && f.size() != 9) : f.size() != 9) {
      return fail(std::string(v1 ? "expected 8 or 9 columns" : "expected 9 columns") + " in a gap line, found " +
                  std::to_string(f.size()));
    }
    if (!number(f, 5, "gap_length", line.gapLength)) return false;
    const int64_t objectSpan = line.objectEnd - line.objectBeg + 1;
    // A gap's length is stated twice, so a line from 101 to 150 must give 50.
    if (line.gapLength != objectSpan) {
      return fail("gap length " + std::to_string(line.gapLength) + " differs from object span " +
                  std::to_string(objectSpan));
    }
    if (line.type == 'U' && !v1 && line.gapLength != 100) {
      return fail("U gap length " + std::to_string(line.gapLength) + " is not 100");
    }
    const std::string_view type = f[6];
    const std::string_view linkage = f[7];
    if (v1 ? !one_of(type, kGapTypes11) : !one_of(type, kGapTypes2)) {
      return fail("gap type '" + std::string(type) + "' is not an AGP " + (v1 ? "1.1" : "2.1") + " gap type");
    }
    if (linkage != "yes" && linkage != "no") return fail("linkage '" + std::string(linkage) + "' is not yes or no");
    if (v1) {
      if (f.size() == 9 && !f[8].empty()) {
        return fail("column 9 of an AGP 1.1 gap line is not empty: '" + std::string(f[8]) + "'");
      }
      return true;
    }
    // These pairings bind 2.0 and 2.1 only, as a 1.1 line has returned by now.
    if (type == "scaffold" && linkage != "yes") return fail("gap type scaffold needs linkage yes");
    if (type == "contig" && linkage != "no") return fail("gap type contig needs linkage no");
    return check_evidence(f[8], linkage == "yes");
  }

  bool check_evidence(std::string_view evidence, bool linked) {
    // "na" and linkage go together: "no" takes exactly "na", and "yes" needs at least one other
    // word.
    if (evidence == "na") return linked ? fail("linkage yes needs linkage evidence other than na") : true;
    if (!linked) return fail("linkage no needs linkage evidence na, not '" + std::string(evidence) + "'");
    // Evidence may be a list: "paired-ends;map" is checked as two words.
    for (const std::string_view word : split_semicolons(evidence)) {
      if (word == "na") return fail("linkage evidence na cannot stand with other evidence");
      if (!one_of(word, kEvidence)) {
        // Kept for the parser to count; the line itself still passes.
        unknownEvidence_ = std::string(word);
        return true;
      }
    }
    return true;
  }

  static std::vector<std::string_view> split_semicolons(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (true) {
      const size_t semi = text.find(';', at);
      words.push_back(text.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at));
      if (semi == std::string_view::npos) return words;
      at = semi + 1;
    }
  }

  AgpVersion version_;
  // Null until check() sets it, so fail() may be reached only through check().
  std::string* rule_ = nullptr;
};

// A file without a header: its first gap line tells the version.
AgpVersion version_from_gaps(const std::vector<AgpLine>& lines) {
  // Runs before any line is checked, so lines too short or without a gap type are passed over here
  // and left for LineChecker to report.
  for (const AgpLine& line : lines) {
    if (line.comment) continue;
    const Fields f = split_tabs(line.text);
    if (f.size() < 5 || f[4].size() != 1 || !is_gap_type(f[4][0])) continue;
    // Nine columns with an empty last one still mean 1.1, a form check_gap accepts.
    return f.size() == 9 && !f[8].empty() ? AgpVersion::v2_1 : AgpVersion::v1_1;
  }
  return AgpVersion::unknown;
}

// The rules between lines: each object starts at 1 with part 1 (2 for a
// leading gap: scafsplit numbers the empty contig in front of it), and each
// line follows the one before without hole or overlap.
class ObjectChecker {
 public:
  // Reads the lines from the file and writes its objects and repeated names back into it, so the
  // file must outlive the checker and its lines must not move meanwhile.
  explicit ObjectChecker(AgpFile& file) : file_(file) {}

  // Lines must come in file order, each after LineChecker has filled it. Nothing is recorded for a
  // line that fails.
  bool add(size_t index, std::string& rule) {
    const AgpLine& line = file_.lines[index];
    // A line at 1 with an opening part number starts a new object even under the current name. Two
    // neighbouring objects of one name thus stay apart, and the second is noted as repeated.
    const bool restart = line.objectBeg == 1 && (line.part == 1 || (line.part == 2 && line.gap));
    const bool sameObject = !file_.objects.empty() && line.object == current_ && !restart;
    if (!sameObject) return begin_object(index, rule);
    // Taken from last_ rather than index - 1, because comment lines may lie between.
    const AgpLine& before = file_.lines[last_];
    // After a line ending at 100, the next must begin at 101: 102 leaves a hole and 100 overlaps.
    if (line.objectBeg != before.objectEnd + 1) {
      rule = "object_beg " + std::to_string(line.objectBeg) + " does not follow object_end " +
             std::to_string(before.objectEnd) + " of line " + std::to_string(before.number);
      return false;
    }
    if (line.part != before.part + 1) {
      rule = "part number " + std::to_string(line.part) + ", expected " + std::to_string(before.part + 1);
      return false;
    }
    // Counts data lines only, so with comments inside an object, its first index plus this count
    // can fall short of its last line.
    ++file_.objects.back().count;
    last_ = index;
    return true;
  }

  // The last line of the last object, once the file is read.
  bool finish(std::string& rule, int64_t& lineNumber) {
    // A file without objects is no fault at this point; parse_agp_text reports it with its own
    // message.
    if (file_.objects.empty()) return true;
    return end_object(rule, lineNumber);
  }

 private:
  bool begin_object(size_t index, std::string& rule) {
    const AgpLine& line = file_.lines[index];
    if (!file_.objects.empty()) {
      // Whether an object ends in a gap is known only once the next one begins. The fault then
      // belongs to the earlier line, and failedAt_ carries that number out.
      int64_t at = 0;
      if (!end_object(rule, at)) {
        failedAt_ = at;
        return false;
      }
    }
    if (line.objectBeg != 1) {
      rule = "object " + line.object + " begins at " + std::to_string(line.objectBeg) + ", not 1";
      return false;
    }
    if (!(line.part == 1 || (line.part == 2 && line.gap))) {
      rule = "part number " + std::to_string(line.part) + ", expected 1";
      return false;
    }
    // Under 1.1 a leading gap is allowed. Under 2.x it is refused even with valid numbering, as an
    // object must begin with a component.
    if (two_ && line.gap) {
      rule = "object " + line.object + " begins with a gap";
      return false;
    }
    // insert reports false in `second` for a name seen before; the repeat is recorded with its
    // line number, not refused.
    if (!seen_.insert(line.object).second) file_.repeatedObjects.emplace_back(line.object, line.number);
    file_.objects.push_back({index, 1});
    current_ = line.object;
    last_ = index;
    return true;
  }

  // Sets lineNumber only on failure.
  bool end_object(std::string& rule, int64_t& lineNumber) {
    const AgpLine& last = file_.lines[last_];
    if (two_ && last.gap) {
      rule = "object " + last.object + " ends with a gap";
      lineNumber = last.number;
      return false;
    }
    return true;
  }

 public:
  // Must be set before the first add(), as it turns on the rules against gaps at either end of an
  // object.
  bool two_ = false;
  // Zero means the fault is on the line just added; line numbers start at 1, so no real line is
  // mistaken for it.
  int64_t failedAt_ = 0;  // line of a fault found in an earlier line

 private:
  AgpFile& file_;
  std::unordered_set<std::string> seen_;
  std::string current_;
  // Index in file_.lines of the last accepted data line; meaningful only once there is an object.
  size_t last_ = 0;
};

std::string at_line(const char* name, int64_t number, const std::string& rule) {
  return std::string(name) + " line " + std::to_string(number) + ": " + rule;
}

void append_number(std::string& line, int64_t value) {
  // An int64_t takes at most 20 characters with its sign, so to_chars cannot run out of room and
  // its error code need not be read.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

// Appends each field followed by a tab; the last tab becomes the line end.
template <typename... Fields>
void format_line(std::string& line, const Fields&... fields) {
  line.clear();
  auto append = [&line](const auto& field) {
    // A char counts as integral and would be written as its code, so callers pass type letters as
    // strings, like "W".
    if constexpr (std::is_integral_v<std::decay_t<decltype(field)>>) {
      append_number(line, field);
    } else {
      line += field;
    }
    line += '\t';
  };
  (append(fields), ...);
  // Needs at least one field, as back() on an empty string is undefined.
  line.back() = '\n';
}

}  // namespace

const char* agp_version_name(AgpVersion version) {
  switch (version) {
    case AgpVersion::v1_1: return "AGP 1.1";
    case AgpVersion::v2_0: return "AGP 2.0";
    case AgpVersion::v2_1: return "AGP 2.1";
    case AgpVersion::unknown: break;
  }
  return "AGP (no gap line tells the version)";
}

// Works in two passes: the first splits the text into rows, the second checks them. The version
// may depend on a gap line far down, and it has to be known before the first line can be judged.
// After false, `file` holds whatever was read up to the fault.
bool parse_agp_text(const std::string& text, const char* name, AgpFile& file, std::string& fault) {
  file = AgpFile{};
  bool header = false;
  int64_t number = 0;
  // A byte order mark (Windows editors write one) is no part of the first
  // line, as a CR is no part of a line's end.
  size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text; `at` then passes the size and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string_view row(text.data() + at, end - at);
    at = end + 1;
    ++number;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    // Skipped after being counted, so the numbers in messages match what an editor shows.
    if (blank(row)) continue;
    AgpLine line;
    line.number = number;
    line.text = std::string(row);
    line.comment = row.front() == '#';
    if (line.comment && row.starts_with("##agp-version")) {
      std::string rule;
      // Blank rows are not stored and may come before the header, but an ordinary comment may not.
      if (header || !file.lines.empty()) {
        fault = at_line(name, number, "the ##agp-version header must be the first line");
        return false;
      }
      if (!version_from_header(row, file.version, rule)) {
        fault = at_line(name, number, rule);
        return false;
      }
      header = true;
    }
    file.lines.push_back(std::move(line));
  }
  if (!header) file.version = version_from_gaps(file.lines);

  LineChecker lineChecker(file.version);
  ObjectChecker objects(file);
  objects.two_ = file.version == AgpVersion::v2_0 || file.version == AgpVersion::v2_1;
  std::string rule;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    AgpLine& line = file.lines[i];
    if (line.comment) continue;
    // The fields view line.text while check() writes the other members; changing `text` there
    // would leave them dangling.
    if (!lineChecker.check(split_tabs(line.text), line, rule)) {
      fault = at_line(name, line.number, rule);
      return false;
    }
    if (!objects.add(i, rule)) {
      // A gap that ends the previous object is reported at its own line, not at the one that
      // revealed it.
      fault = at_line(name, objects.failedAt_ != 0 ? objects.failedAt_ : line.number, rule);
      return false;
    }
    ++(line.gap ? file.gaps : file.components);
    // Goes up once per line with an unknown word; the old value is 0 only for the first, whose
    // text is kept.
    if (!lineChecker.unknownEvidence_.empty() && file.unknownEvidence++ == 0) {
      file.firstUnknownEvidence = "line " + std::to_string(line.number) + ": '" + lineChecker.unknownEvidence_ + "'";
    }
  }
  int64_t lastLine = 0;
  // The last object has no successor to trigger its end check.
  if (!objects.finish(rule, lastLine)) {
    fault = at_line(name, lastLine, rule);
    return false;
  }
  if (file.objects.empty()) {
    fault = std::string(name) + ": no AGP line";
    return false;
  }
  return true;
}

bool read_agp_file(const char* path, AgpFile& file, std::string& fault) {
  // "-": standard input, read once like any AGP file.
  const int fd = ::open(std::strcmp(path, "-") == 0 ? "/dev/stdin" : path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fault = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  io::CompressedInput input;
  std::string text;
  bool ok = input.open(fd);
  if (ok) {
    char buf[1 << 16];
    ssize_t n;
    while ((n = input.read(buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    // Zero is the end of the input and a negative count a failure, so text read before an error is
    // never parsed.
    ok = n == 0;
  }
  ::close(fd);
  if (!ok) {
    const std::string problem = input.problem();
    // Uses the errno the input saved, as the close above may have changed the global one.
    fault = std::string(path) + (problem.empty() ? std::string(": ") + std::strerror(input.saved_errno())
                                                 : " " + problem);
    return false;
  }
  return parse_agp_text(text, path, file, fault);
}

// `newComponentEnd` is indexed like file.lines, comments included; 0 or a missing entry keeps the
// old end. Later lines move along: if a component 1 to 100 is cut to 80, a gap of 10 after it goes
// from 101-110 to 81-90.
std::string rewrite_agp(const AgpFile& file, const std::vector<int64_t>& newComponentEnd) {
  std::string out;
  // The last object position written so far; each line starts one past it.
  int64_t position = 0;
  std::string object;
  bool started = false;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const AgpLine& line = file.lines[i];
    if (line.comment) {
      out += line.text;
      out += '\n';
      continue;
    }
    // Beginning at 1 also separates neighbouring objects that share a name, which comparing names
    // alone would run together.
    const bool restart = !started || line.object != object || line.objectBeg == 1;
    if (restart) position = 0;
    started = true;
    object = line.object;
    Fields f = split_tabs(line.text);
    int64_t span = line.gap ? line.gapLength : line.componentEnd - line.componentBeg + 1;
    // Declared outside the block because f[7] becomes a view of it and is read only when the
    // fields are joined below.
    std::string componentEnd;
    if (!line.gap && i < newComponentEnd.size() && newComponentEnd[i] != 0) {
      componentEnd = std::to_string(newComponentEnd[i]);
      f[7] = componentEnd;
      span = newComponentEnd[i] - line.componentBeg + 1;
    }
    const std::string begin = std::to_string(position + 1);
    const std::string end = std::to_string(position + span);
    position += span;
    f[1] = begin;
    f[2] = end;
    // Columns not replaced above are copied as read, so orientation, evidence and part numbers
    // survive unchanged.
    for (size_t k = 0; k < f.size(); ++k) {
      if (k > 0) out += '\t';
      out += f[k];
    }
    out += '\n';
  }
  return out;
}

// Every version but 2.1 is written in the 1.1 form, without a header line.
AgpWriter::AgpWriter(io::OutputFile& out, AgpVersion version) : out_(out), two_(version == AgpVersion::v2_1) {
  if (two_) out_.write("##agp-version\t2.1\n");
}

// Call before the lines of each object. Clearing the held gap drops one that no component
// followed, so a 2.1 object does not end with a gap.
void AgpWriter::begin_object(std::string_view object) {
  object_.assign(object);
  open_ = false;
  baseShift_ = 0;
  partShift_ = 0;
  pendingGap_.clear();
}

void AgpWriter::component(int64_t begin, int64_t end, int64_t part, std::string_view name, int64_t length) {
  if (two_) {
    // The first component fixes the shifts that close up a skipped leading gap: at 51 to 150 with
    // part 2 they become 50 and 1, and the line is written as 1 to 100, part 1.
    if (!open_) {
      open_ = true;
      baseShift_ = begin - 1;
      partShift_ = part - 1;
    }
    // The held gap is now known to lie between two components; the string is empty when there was
    // none.
    out_.write(pendingGap_);
    pendingGap_.clear();
    begin -= baseShift_;
    end -= baseShift_;
    part -= partShift_;
  }
  format_line(line_, object_, begin, end, part, "W", name, 1, length, "+");
  out_.write(line_);
}

void AgpWriter::gap(int64_t begin, int64_t end, int64_t part, int64_t length) {
  // In the 1.1 form a gap goes out at once with its coordinates unshifted, leading and trailing
  // ones included, in eight columns.
  if (!two_) {
    format_line(line_, object_, begin, end, part, "N", length, "fragment", "yes");
    out_.write(line_);
    return;
  }
  // Only a gap between two written components belongs to the object.
  if (!open_) return;
  // Held back until component() writes it, with the same shifts so that it meets its neighbours.
  format_line(pendingGap_, object_, begin - baseShift_, end - baseShift_, part - partShift_, "N", length, "scaffold",
              "yes", "unspecified");
}

}  // namespace seq
