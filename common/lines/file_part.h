// One part of a line file, read in place: `-part K/N` of the line filters.
//
// Part K of N starts at a read-group start found from the point K*size/N:
// from the first line that begins after a line feed at or after that point,
// the first record whose read name (column 3) differs from the record before
// it. It ends where part K+1 starts, so the N parts cover every line once,
// each read group whole; blank lines go with the lines before them. Part 0
// starts at the file's start, part N-1 ends at its end. A part may be empty
// (more parts than groups).
//
// A plain file is cut at byte offsets. A BGZF file (blocks that say their
// size, as bgzip and htslib write them) is cut at block boundaries: from the
// first block that starts at or after K*size/N, found by walking the block
// headers from the start. Other gzip cannot be entered in the middle and is
// refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lines {

struct Part {
  int64_t index = 0;
  int64_t count = 1;
  bool whole() const { return count <= 1; }
};

// Reads `n` bytes at `offset` of the file on `fd`: false on a read error or
// when the file ends first.
bool read_at(int fd, void* buf, size_t n, int64_t offset);

// Reads "K/N" (decimal, 0 <= K < N, N >= 1); false when `text` is not that.
bool parse_part(const char* text, Part& part);

// The value of a -part option: `part` from `text` (the whole file when
// `text` is null), or the run's error line when it is not "K/N".
std::string read_part_option(const char* text, Part& part);

// What a line is grouped by: its column 3 up to a zero byte, as the rules
// compare read names, or the whole line when it has fewer columns.
std::string_view group_key(std::string_view line);

// Where a part of a plain file starts or ends: the content offset, and the
// record line before it (empty at the file's start), which a rule that looks
// back one record takes as its previous record.
struct Cut {
  int64_t offset = 0;
  std::string previous;
};

// The cut that part `index` of `count` starts at, in the plain file open on
// `fd` of `size` bytes (index == count gives the end). False on a read error.
bool find_cut(int fd, int64_t size, int64_t index, int64_t count, Cut& cut);

// Line feeds in the first `offset` bytes of the plain file on `fd`: the lines
// before a part, for the line numbers of its messages. False on a read error.
bool count_lines_before(int fd, int64_t offset, int64_t& lines);

// A part of a BGZF file: the file offset of the block it starts in, the
// content bytes to skip there, and the part's content bytes.
struct BgzfPart {
  int64_t block = 0;
  int64_t skip = 0;
  int64_t bytes = 0;
  int64_t contentBegin = 0;  // content offset of the part's start
  std::string previous;      // as Cut::previous
};

enum class BgzfStatus { ok, notBgzf, damaged, readError };

// Finds part `part` of the BGZF file open on `fd` of `size` bytes. `damaged`
// says what is wrong in `reason` (words as the gzip reader's).
BgzfStatus find_bgzf_part(int fd, int64_t size, const Part& part, BgzfPart& out, std::string& reason);

// As count_lines_before, for the content of a BGZF file.
bool count_bgzf_lines_before(int fd, int64_t size, int64_t contentOffset, int64_t& lines);

}  // namespace lines
