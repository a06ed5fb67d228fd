// The steps and console messages that the line filters share when they pass
// over their input: the count pass, reopening for a later pass, and the
// faults a pass can meet. Each returns the message to print, or an empty
// string when all is well; the tool decides how to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lines/linefile.h"
#include "io/output_file.h"
#include "lines/record_fields.h"
#include "lines/record_scan.h"
#include "io/side_worker.h"

namespace lines {

// Where a line lies: its offset in the content of the file (or of the run
// of lines it came in) and its length, without the line feed.
struct LineSpot {
  int64_t offset = 0;
  int64_t size = 0;
};

// "ERROR main:: <path> <what> "
std::string input_problem(const char* path, const char* what);

// The number the passes give a file's first line and first record: 0, or in
// a test build the value of LINEFILTER_TEST_FIRST_NUMBER, which lets the
// tests drive every count past 2^31 with a small file.
int64_t first_number();

// What a tool that reads its input several times says of a pipe, after
// "ERROR main:: <path> ".
inline constexpr const char* kPipeNeedsOutput = "is a pipe: it can be read only once, with -o FILE";

// Opens `path` as the first pass, refusing anything but a regular file, and
// counts its lines (from first_number()). When it cannot be opened, the
// message is `cannotOpen` followed by "<path>: <system reason>".
std::string count_pass(LineFile& file, const char* path, const char* cannotOpen, int64_t& lines);

// Opens `path` for the first pass as count_pass does, without reading it:
// for a record pass that counts the lines itself.
std::string first_open(LineFile& file, const char* path, const char* cannotOpen);

// The `lines` of a record pass over a file whose lines were not counted.
inline constexpr int64_t kLinesUncounted = INT64_MAX;

// Opens `path` for the only pass (LineFile::open_once); messages as for
// count_pass.
std::string open_once(LineFile& file, const char* path, const char* cannotOpen);

// Opens `path` for a later pass; it must still be the file the count pass saw.
std::string reopen(LineFile& file, const char* path, const FileStamp& stamp, const char* cannotOpen);

// The message for a pass that ended in a fault; `file` tells what is wrong
// with compressed content.
std::string pass_problem(PassStatus status, const char* path, const LineFile* file = nullptr);

// "ERROR main:: <path> line <n>: <reason> "; in a part, <n> counts the
// lines of the whole file.
std::string record_problem(const char* path, int64_t lineNo, const std::string& reason);

// Output pass: copies to `out` every blank line and every record line whose
// row is unmarked (mask[row] false), each with its line feed (added to an
// unterminated last line). Rows count from first_number(); a record at or
// beyond `rowEnd` means the file changed since the rows were counted.
template <typename Mask>
std::string copy_unmarked(LineFile& file, const char* path, int64_t rowEnd, const Mask& mask, io::OutputFile& out) {
  int64_t row = first_number();
  bool grew = false;
  const PassStatus status = file.for_each_line([&](std::string_view line, bool terminated) {
    if (!is_blank(line)) {
      if (row >= rowEnd) {
        grew = true;
        return false;
      }
      if (mask[row++]) return true;
    }
    // A terminated line's line feed follows it in the reader's buffer.
    if (terminated) {
      out.write(line.data(), line.size() + 1);
    } else {
      out.write_line(line);
    }
    return true;
  });
  file.close();
  return grew ? input_problem(path, "changed while being read") : pass_problem(status, path, &file);
}

// Output pass of the tools that print a report where the record pass left a
// mark: calls onMarked(row, line, previous) for every marked record line,
// `previous` being the record line before it (empty for the first record)
// when kWithPrevious, else empty. Rows and `rowEnd` as in copy_unmarked.
template <bool kWithPrevious, typename Mask, typename OnMarked>
std::string marked_pass(LineFile& file, const char* path, int64_t rowEnd, const Mask& mask, OnMarked&& onMarked) {
  int64_t row = first_number();
  bool grew = false;
  std::string previous;
  const PassStatus status = file.for_each_line([&](std::string_view line, bool) {
    if (is_blank(line)) return true;
    if (row >= rowEnd) {
      grew = true;
      return false;
    }
    if (mask[row]) {
      if (!onMarked(row, line, std::string_view(previous))) return false;
    }
    ++row;
    if constexpr (kWithPrevious) previous.assign(line);
    return true;
  });
  file.close();
  return grew ? input_problem(path, "changed while being read") : pass_problem(status, path, &file);
}

// The records of a run of whole lines, parsed: each with its line number
// counted from the run's start (1 for its first line). Parsing stops at the
// first malformed line, which `fault` then names. Each record is kept whole,
// or as a `Row` made from it (Row(record)) that holds only what its reader
// needs: the text of the run stays, so its views stay valid.
template <size_t N, typename Row = Record<N>>
struct ParsedLines {
  std::vector<Row> record;
  std::vector<int64_t> line;
  std::vector<LineSpot> spot;  // where each record's line lies in the run
  size_t count = 0;
  int64_t lines = 0;  // lines looked at, the malformed one included
  int64_t fault = 0;  // line number of the malformed line, 0 when none
  std::string reason;
};

// `schema`: a Schema<N> or FixedSchema.
template <typename SchemaT, size_t N, typename Row>
void parse_lines(std::string_view text, const SchemaT& schema, ParsedLines<N, Row>& out) {
  [[maybe_unused]] Record<N> whole;  // the record a Row is made from
  out.count = 0;
  out.lines = 0;
  out.fault = 0;
  scan_lines(text, [&](std::string_view line, const uint16_t* edge, int fields, const ScanWindow* win,
                                const char* windowStart) {
    ++out.lines;
    // A line without fields is blank; one too long for the scanner is
    // looked at whole.
    if (fields == 0 || (fields < 0 && is_blank(line))) return true;
    if (out.count == out.record.size()) {
      out.record.resize(out.count * 2 + 64);
      out.line.resize(out.count * 2 + 64);
      out.spot.resize(out.count * 2 + 64);
    }
    if constexpr (std::is_same_v<Row, Record<N>>) {
      if (!parse_scanned(line, edge, fields, win, windowStart, schema, out.record[out.count], out.reason)) {
        out.fault = out.lines;
        return false;
      }
    } else {
      if (!parse_scanned(line, edge, fields, win, windowStart, schema, whole, out.reason)) {
        out.fault = out.lines;
        return false;
      }
      out.record[out.count] = Row(whole);
    }
    out.spot[out.count] = {static_cast<int64_t>(line.data() - text.data()), static_cast<int64_t>(line.size())};
    out.line[out.count++] = out.lines;
    return true;
  });
}

// A run of whole lines from the reader, cut at line ends into pieces that
// two threads parse, each claiming the next piece in turn; the pieces are
// handed on in order. `Parsed` is what a piece parses into (its vectors keep
// their room from run to run).
template <typename Parsed>
struct ParsedRun {
  struct Piece {
    std::string_view text;
    int64_t offset = 0;  // in the content of the file
    Parsed parsed;
  };
  std::vector<Piece> pieces;
  size_t count = 0;
  std::atomic<size_t> next{0};  // the first piece not yet claimed
};

// About this many bytes per piece: small enough that the two threads end a
// run together, large enough that claiming one costs nothing.
inline constexpr size_t kPieceBytes = size_t{128} << 10;

// Cuts `text`, which begins at `offset` of the content, into the pieces of
// `run`.
template <typename Parsed>
void cut_run(std::string_view text, int64_t offset, ParsedRun<Parsed>& run) {
  run.count = 0;
  run.next.store(0, std::memory_order_relaxed);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.size();
    if (end - pos > kPieceBytes + kPieceBytes / 2) {
      // A final line without a line feed may hold the cut: no cut then.
      const void* nl = std::memchr(text.data() + pos + kPieceBytes, '\n', end - pos - kPieceBytes);
      if (nl != nullptr) end = static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    if (run.count == run.pieces.size()) run.pieces.emplace_back();
    typename ParsedRun<Parsed>::Piece& piece = run.pieces[run.count++];
    piece.text = text.substr(pos, end - pos);
    piece.offset = offset + static_cast<int64_t>(pos);
    pos = end;
  }
}

// Parses the pieces of `run` that no thread has claimed, until none is left.
template <typename Parsed, typename Parse>
void parse_claimed(ParsedRun<Parsed>& run, Parse& parse) {
  for (size_t i; (i = run.next.fetch_add(1, std::memory_order_relaxed)) < run.count;) {
    parse(run.pieces[i].text, run.pieces[i].parsed);
  }
}

// Reads `file` in runs of whole lines and parses each run one run ahead of
// handing it on: while the second thread parses run n + 1 (and goes on with
// it while this thread reads run n + 2), this thread hands run n on, piece by
// piece, then helps parse what is left of run n + 1 (a run the reader does
// not keep, one of a very long line, is handed on before the next is read).
// parse(text, parsed) must
// be safe on two threads at once for two pieces; deliver(text, offset,
// parsed) gets the pieces in file order and returns false to stop the pass.
template <typename Parsed, typename Parse, typename Deliver>
PassStatus parse_ahead(LineFile& file, Parse&& parse, Deliver&& deliver) {
  ParsedRun<Parsed> runs[2];
  io::SideWorker worker;
  int current = 0;
  bool pending = false;  // runs[1 - current] waits to be handed on
  int64_t offset = 0;
  auto deliver_run = [&](const ParsedRun<Parsed>& run) {
    for (size_t i = 0; i < run.count; ++i) {
      if (!deliver(run.pieces[i].text, run.pieces[i].offset, run.pieces[i].parsed)) return false;
    }
    return true;
  };
  PassStatus status = file.for_each_block_kept([&](std::string_view text, bool) {
    worker.wait();  // the run before this one is parsed
    ParsedRun<Parsed>& run = runs[current];
    cut_run(text, offset, run);
    offset += static_cast<int64_t>(text.size());
    worker.start([&run, &parse] { parse_claimed(run, parse); });
    if (pending && !deliver_run(runs[1 - current])) {
      pending = false;
      return false;
    }
    parse_claimed(run, parse);
    if (!file.run_kept()) {
      // The reader reuses this run's bytes: it is handed on now.
      worker.wait();
      pending = false;
      return deliver_run(run);
    }
    pending = true;
    current = 1 - current;
    return true;
  });
  worker.wait();
  if (pending && !deliver_run(runs[1 - current])) status = PassStatus::stopped;
  return status;
}

// What a piece of a record pass parses into: whole records, or with a `Row`
// type the rows made from them.
template <typename Row, typename SchemaT>
using RecordPiece = ParsedLines<kSchemaSize<SchemaT>, std::conditional_t<std::is_void_v<Row>, Record<kSchemaSize<SchemaT>>, Row>>;

// parse_ahead for the record passes: each piece parsed by `schema`.
template <typename Row, typename SchemaT, typename Deliver>
PassStatus parse_records_ahead(LineFile& file, const SchemaT& schema, Deliver&& deliver) {
  using Parsed = RecordPiece<Row, SchemaT>;
  return parse_ahead<Parsed>(
      file, [&schema](std::string_view text, Parsed& out) { parse_lines(text, schema, out); }, deliver);
}

// Record pass: parses every non-blank line by `schema` and hands it to
// onRecord(row, record), rows counting from first_number(), in file order;
// a rule that takes a third argument also gets the LineSpot of the record's
// line (its offset in the content of the file and its length).
// Stops at the first malformed line, or at a line beyond the `lines` that
// the count pass saw (the file is being rewritten; kLinesUncounted when
// there was none). `records` is the end of the rows, `lineEnd` that of the
// line numbers reached. The runs of lines from the reader are parsed one
// run ahead of the rule, on two threads (parse_ahead); the records reach
// onRecord one by one, in file order, as one thread would hand them on. A
// malformed line is met only once the records before it have been handed
// on; nothing after it is. With a `Row`
// type, each record reaches onRecord as Row(record), made by the parsing
// thread: the hand-over moves only what the rule reads.
template <typename Row = void, typename SchemaT, typename OnRecord>
std::string record_pass(LineFile& file, const char* path, int64_t lines, const SchemaT& schema, OnRecord&& onRecord,
                        int64_t* records = nullptr, int64_t* lineEnd = nullptr) {
  using Parsed = RecordPiece<Row, SchemaT>;
  using Handed = typename decltype(Parsed::record)::value_type;
  std::string problem;
  int64_t lineNo = first_number();  // lines before the current piece
  int64_t row = first_number();
  // Hands one piece's records over; false when the pass has to stop.
  auto deliver_piece = [&](std::string_view, int64_t pieceOffset, const Parsed& piece) {
    for (size_t i = 0; i < piece.count; ++i) {
      if (lineNo + piece.line[i] > lines) {
        problem = input_problem(path, "changed while being read");
        return false;
      }
      if constexpr (std::is_invocable_v<OnRecord&, int64_t, const Handed&, LineSpot>) {
        onRecord(row++, piece.record[i], LineSpot{pieceOffset + piece.spot[i].offset, piece.spot[i].size});
      } else {
        onRecord(row++, piece.record[i]);
      }
    }
    if (piece.fault != 0) {
      problem = lineNo + piece.fault > lines || file.changed()
                    ? input_problem(path, "changed while being read")
                    : record_problem(path, lineNo + piece.fault + file.lines_before_part(), piece.reason);
      return false;
    }
    lineNo += piece.lines;
    if (lineNo > lines) {
      problem = input_problem(path, "changed while being read");
      return false;
    }
    return true;
  };
  const PassStatus status = parse_records_ahead<Row>(file, schema, deliver_piece);
  file.close();
  if (records != nullptr) *records = row;
  if (lineEnd != nullptr) *lineEnd = lineNo;
  return problem.empty() ? pass_problem(status, path, &file) : problem;
}

// After a malformed line in the only pass: the default mode's count pass
// names a fault of the file as a whole (damaged compressed data, a read
// error) before any line, so the rest is read to look for one, and that is
// the message if there is one. Plain input that can be read only once is
// not read on: a pipe may never end.
std::string whole_file_fault_first(LineFile& file, const char* path, std::string problem);

// The only pass over a file read once: parses every non-blank line by
// `schema` and calls onRecord(row, record, line) for it, rows counting from
// first_number(), and onBlank(line) for every blank line, in file order;
// `line` holds its line feed (none for an unterminated last line) and is
// valid only during the call. Stops at the first malformed line. `lines` and
// `records` are the ends of the line and row numbers reached. The lines
// are parsed ahead on two threads, as in record_pass.
template <typename Row = void, typename SchemaT, typename OnRecord, typename OnBlank>
std::string record_pass_once(LineFile& file, const char* path, const SchemaT& schema, OnRecord&& onRecord,
                             OnBlank&& onBlank, int64_t& lines, int64_t& records) {
  using Parsed = RecordPiece<Row, SchemaT>;
  std::string problem;
  int64_t lineNo = first_number();  // lines before the current piece
  int64_t row = first_number();
  // Hands the lines of one parsed piece over in order: the parsed records at
  // their line numbers, the lines between them as blank lines.
  auto deliver_piece = [&](std::string_view text, int64_t, const Parsed& piece) {
    const int64_t whole = piece.fault != 0 ? piece.fault - 1 : piece.lines;
    size_t pos = 0;
    size_t next = 0;
    for (int64_t n = 1; n <= whole; ++n) {
      const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
      const size_t end = nl == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1;
      const std::string_view line = text.substr(pos, end - pos);
      pos = end;
      if (next < piece.count && piece.line[next] == n) {
        onRecord(row++, piece.record[next++], line);
      } else {
        onBlank(line);
      }
    }
    if (piece.fault != 0) {
      problem = file.changed() ? input_problem(path, "changed while being read")
                               : record_problem(path, lineNo + piece.fault + file.lines_before_part(), piece.reason);
      return false;
    }
    lineNo += piece.lines;
    return true;
  };
  const PassStatus status = parse_records_ahead<Row>(file, schema, deliver_piece);
  if (!problem.empty()) problem = whole_file_fault_first(file, path, std::move(problem));
  file.close();
  lines = lineNo;
  records = row;
  return problem.empty() ? pass_problem(status, path, &file) : problem;
}

}  // namespace lines
