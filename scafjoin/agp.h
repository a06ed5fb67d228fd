// AGP files: reading, the column rules of AGP 1.1 and 2.1, and writing an
// AGP back with new coordinates.
//
// Each data line describes one part of an object (a scaffold): a component
// (a stretch of a contig, forward or reverse) or a gap. The lines of an
// object run from its position 1 to its end without holes or overlaps, and
// the objects, in file order, are what the scaffold file is rebuilt from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace agp {

// 0.0 when the file has no "##agp-version" header and no gap line tells.
enum class Version { unknown, v1_1, v2_0, v2_1 };

const char* version_name(Version version);

struct Line {
  int64_t number = 0;     // line number in the file, from 1
  std::string text;       // the line without its line end
  bool comment = false;   // a "#" line, kept only for rewriting
  // The fields of a data line.
  std::string object;
  int64_t objectBeg = 0;
  int64_t objectEnd = 0;
  int64_t part = 0;
  char type = 0;          // A D F G O P W for components, N U for gaps
  bool gap = false;
  std::string component;  // component lines
  int64_t componentBeg = 0;
  int64_t componentEnd = 0;
  bool reverse = false;   // orientation "-"; "+", "?", "0" and "na" read forward
  int64_t gapLength = 0;  // gap lines
};

// One object: a run of consecutive data lines with its name.
struct Object {
  size_t first = 0;  // index in File::lines of its first data line
  size_t count = 0;  // data lines, comments between them not counted
};

struct File {
  Version version = Version::unknown;
  std::vector<Line> lines;     // every line but empty ones, in file order
  std::vector<Object> objects; // in file order
  int64_t components = 0;
  int64_t gaps = 0;
  // Object names that stand for more than one object, with the lines where
  // their second objects begin (for the console warning).
  std::vector<std::pair<std::string, int64_t>> repeatedObjects;
  // Gap lines whose linkage evidence is a word outside the AGP 2.1 list
  // (scaffolders write their own there; it changes no base): how many, and
  // the first as "line <n>: '<word>'".
  int64_t unknownEvidence = 0;
  std::string firstUnknownEvidence;
};

// Reads and checks `path` (plain or gzip). On the first fault returns false
// and sets `fault` to "<path> line <n>: <rule>" (or "<path>: <reason>" for
// a file that cannot be read).
bool read_file(const char* path, File& file, std::string& fault);

// Checks the text of an AGP file held in memory, as read_file does; `name`
// stands for the file in faults.
bool parse_text(const std::string& text, const char* name, File& file, std::string& fault);

// The data lines of a file rewritten: for each line `newComponentEnd[i]`
// (0: unchanged) replaces component_end, and the object coordinates are
// counted again from 1. Comment lines stay as they are.
std::string rewrite(const File& file, const std::vector<int64_t>& newComponentEnd);

}  // namespace agp
