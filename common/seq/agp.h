// AGP files in both directions: reading and checking (the column rules of
// AGP 1.1 and 2.1), writing an AGP back with new coordinates (scafjoin), and
// writing the lines of sequences cut at their gaps (scafsplit).
//
// Each data line describes one part of an object (a scaffold): a component
// (a stretch of a contig, forward or reverse) or a gap. The lines of an
// object run from its position 1 to its end without holes or overlaps, and
// the objects, in file order, are what the scaffold file is rebuilt from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/output_file.h"

namespace seq {

// 0.0 when the file has no "##agp-version" header and no gap line tells.
enum class AgpVersion { unknown, v1_1, v2_0, v2_1 };

const char* agp_version_name(AgpVersion version);

struct AgpLine {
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
struct AgpObject {
  size_t first = 0;  // index in File::lines of its first data line
  size_t count = 0;  // data lines, comments between them not counted
};

struct AgpFile {
  AgpVersion version = AgpVersion::unknown;
  std::vector<AgpLine> lines;     // every line but empty ones, in file order
  std::vector<AgpObject> objects; // in file order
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
bool read_agp_file(const char* path, AgpFile& file, std::string& fault);

// Checks the text of an AGP file held in memory, as read_file does; `name`
// stands for the file in faults.
bool parse_agp_text(const std::string& text, const char* name, AgpFile& file, std::string& fault);

// The data lines of a file rewritten: for each line `newComponentEnd[i]`
// (0: unchanged) replaces component_end, and the object coordinates are
// counted again from 1. Comment lines stay as they are.
std::string rewrite_agp(const AgpFile& file, const std::vector<int64_t>& newComponentEnd);

// Writes the lines of objects cut at their gaps, one object after another:
// a component line per piece (type W, from base 1, orientation +) and a gap
// line per cut (type N). Version::v2_1 writes the AGP 2.1 layout: a version
// header, 9-column gap lines (scaffold, yes, unspecified), and each object
// described from its first component to its last, so gap lines outside that
// span are left out and coordinates and part numbers shift to begin at 1.
// Any other version writes the 1.1 layout (8-column gap lines: fragment,
// yes), every line as given.
class AgpWriter {
 public:
  AgpWriter(io::OutputFile& out, AgpVersion version);
  // The lines that follow belong to `object` (coordinates on the whole
  // sequence, from 1; part numbers from 1).
  void begin_object(std::string_view object);
  void component(int64_t begin, int64_t end, int64_t part, std::string_view name, int64_t length);
  void gap(int64_t begin, int64_t end, int64_t part, int64_t length);

 private:
  io::OutputFile& out_;
  bool two_;            // the 2.1 layout
  std::string object_;
  // 2.1: set at the object's first component line.
  bool open_ = false;
  int64_t baseShift_ = 0;   // 0-based start of the first component
  int64_t partShift_ = 0;   // its part number less one
  std::string pendingGap_;  // a gap line waiting for the component behind it
  std::string line_;
};

}  // namespace seq
