// FASTA/FASTQ entry rules: entry starts, the header split, where sequence and
// quality texts end, both quality encodings, and the count check.
//
// Each rule works on whole lines, so a stretch of text that ends at a line
// end can be parsed and the parse taken up again when more lines arrive; the
// only look across lines, the choice of quality encoding, waits until it
// sees its bytes or the end of the input.

#include "seq/fastx_parse.h"
#include "console/diagnostics.h"

#include <cstdio>
#include <cstring>

namespace seq {

namespace {

constexpr int kEncodingLookahead = 20;

inline bool isMarker(unsigned char c) { return c == '@' || c == '>'; }

inline const char* lineEnd(const EntryCursor& c) {
  const void* lf = std::memchr(c.read, '\n', static_cast<size_t>(c.end - c.read));
  return lf != nullptr ? static_cast<const char*>(lf) : c.end;
}

// Where a line's text ends: a CR right before the line feed belongs to the
// line end (files written on Windows); a CR anywhere else is text.
inline const char* textEnd(const char* lineStart, const char* lineEndAt, const char* end) {
  return lineEndAt < end && lineEndAt > lineStart && lineEndAt[-1] == '\r' ? lineEndAt - 1 : lineEndAt;
}

inline const char* nextLine(const char* lineEndAt, const char* end) {
  return lineEndAt < end ? lineEndAt + 1 : end;
}

// Moves `read` to the next line starting with "@" or ">"; false at the end.
bool findEntry(EntryCursor& c) {
  for (;;) {
    if (c.read >= c.end) return false;
    if (isMarker(static_cast<unsigned char>(*c.read))) return true;
    c.read = nextLine(lineEnd(c), c.end);
  }
}

// Packs the header behind the marker at `read` as name NUL [name2 NUL].
void packHeader(EntryCursor& c, EntryParse& e) {
  SeqRecord& rec = e.rec;
  ++c.read;  // the marker
  const char* stop = lineEnd(c);
  const size_t headerLen = static_cast<size_t>(textEnd(c.read, stop, c.end) - c.read);
  // A NUL would end the name early for every reader of the C text.
  e.headerNul = std::memchr(c.read, '\0', headerLen) != nullptr;
  const void* blankAt = std::memchr(c.read, ' ', headerLen);
  const char* blank = static_cast<const char*>(blankAt);
  const size_t nameLen = blank != nullptr ? static_cast<size_t>(blank - c.read) : headerLen;
  e.nameLength = nameLen;
  rec.name = c.write;
  std::memmove(c.write, c.read, nameLen);
  c.write[nameLen] = '\0';
  c.write += nameLen + 1;
  rec.name2 = nullptr;
  if (blank != nullptr) {
    const size_t restLen = headerLen - nameLen - 1;
    rec.name2 = c.write;
    std::memmove(c.write, blank + 1, restLen);
    c.write[restLen] = '\0';
    c.write += restLen + 1;
  }
  c.read = nextLine(stop, c.end);
}

// Packs the sequence lines up to a "+" or ">" line or the end of the text.
void packSequence(EntryCursor& c) {
  while (c.read < c.end && *c.read != '+' && *c.read != '>') {
    const char* stop = lineEnd(c);
    const size_t len = static_cast<size_t>(textEnd(c.read, stop, c.end) - c.read);
    std::memmove(c.write, c.read, len);
    c.write += len;
    c.read = nextLine(stop, c.end);
  }
}

// How a quality text is written: numeric when one of its first 20 bytes is a
// blank. The bytes are counted as the lines' text, so a CR before a line
// feed (a file written on Windows) takes no place in the window and CR LF
// reads as LF. The look stops at the end of the text and at any later line
// starting with "@", so a short quality text never judges by the next
// entry's header; with more text to come it waits (undecided) until the
// window is whole.
enum class Encoding { characters, numeric, undecided };

Encoding qualityEncoding(const char* p, const char* end, bool complete) {
  for (int i = 0; i < kEncodingLookahead; ++p) {
    if (p == end) return complete ? Encoding::characters : Encoding::undecided;
    if (*p == '\r') {
      if (p + 1 == end && !complete) return Encoding::undecided;
      if (p + 1 < end && p[1] == '\n') continue;
    }
    if (i > 0 && p[-1] == '\n' && *p == '@') break;
    if (*p == ' ') return Encoding::numeric;
    ++i;
  }
  return Encoding::characters;
}

// Phred+33 characters, on from `count` values. A line starting with "@"
// still holds qualities while the values so far fall short of `length` and
// the line would not pass it; otherwise it is the next entry's header.
int64_t packCharQuality(EntryCursor& c, int64_t length, int64_t count) {
  while (c.read < c.end) {
    const char* stop = lineEnd(c);
    const int64_t len = textEnd(c.read, stop, c.end) - c.read;
    if (*c.read == '@' && !(count < length && count + len <= length)) break;
    const char* src = c.read;
    char* dst = c.write;
    for (int64_t i = 0; i < len; ++i) dst[i] = static_cast<char>(src[i] - 33);
    c.write += len;
    count += len;
    c.read = nextLine(stop, c.end);
  }
  return count;
}

// Blank-separated decimal values of at most two significant digits, up to
// the next line starting with "@". A number still open at the end of the
// input counts; at the end of a stretch of whole lines none is open.
int64_t packNumericQuality(EntryCursor& c) {
  int64_t count = 0;
  int value = 0;
  bool open = false;
  bool lineStart = true;
  const char* p = c.read;
  for (; p < c.end; ++p) {
    const char b = *p;
    if (lineStart && b == '@') break;
    lineStart = (b == '\n');
    if (b >= '0' && b <= '9') {
      if (value <= 9) {
        value = value * 10 + (b - '0');
        open = true;
      }
    } else if (open) {
      c.write[count++] = static_cast<char>(value);
      value = 0;
      open = false;
    }
  }
  if (open) c.write[count++] = static_cast<char>(value);
  c.write += count;
  c.read = p;
  return count;
}

// The count check that ends every FASTQ entry.
EntryStep finishFastq(EntryCursor& c, EntryParse& e) {
  e.phase = EntryPhase::find;
  const int64_t length = e.rec.length;
  if (e.quals == length) return EntryStep::accepted;
  console::print("Warning: %-20.20s (%d) has %d bases and %d quals, skipping entry\n", e.rec.name,
              static_cast<int>(std::strlen(e.rec.name)), static_cast<int>(length), static_cast<int>(e.quals));
  c.write = e.rec.name;
  e.rec = SeqRecord{};
  return EntryStep::dropped;
}

}  // namespace

EntryStep parseEntry(EntryCursor& c, EntryParse& e, bool complete, int64_t sizeLimit) {
  const EntryStep more = complete ? EntryStep::end : EntryStep::needMore;
  if (e.phase == EntryPhase::find) {
    if (!findEntry(c)) return more;
    ++e.started;
    e.rec = SeqRecord{};
    e.rec.fastaFlag = *c.read == '>' ? 1 : 0;
    packHeader(c, e);
    e.rec.data = c.write;
    e.phase = EntryPhase::sequence;
  }

  if (e.phase == EntryPhase::sequence) {
    packSequence(c);
    if (c.read == c.end && !complete) return EntryStep::needMore;
    const int64_t length = c.write - e.rec.data;
    if (length > sizeLimit) return EntryStep::tooLarge;
    e.rec.length = static_cast<int32_t>(length);
    if (e.rec.fastaFlag != 0) {
      e.phase = EntryPhase::find;
      return EntryStep::accepted;
    }
    e.rec.qual = reinterpret_cast<int8_t*>(c.write);
    e.quals = 0;
    // Without a "+" line (a ">" line or the end came first) there are no
    // quality values.
    if (c.read == c.end || *c.read != '+') return finishFastq(c, e);
    const char* text = nextLine(lineEnd(c), c.end);
    const Encoding encoding = qualityEncoding(text, c.end, complete);
    if (encoding == Encoding::undecided) return EntryStep::needMore;
    c.read = text;
    e.numeric = encoding == Encoding::numeric;
    e.phase = EntryPhase::quality;
  }

  e.quals = e.numeric ? e.quals + packNumericQuality(c) : packCharQuality(c, e.rec.length, e.quals);
  if (e.quals > sizeLimit) return EntryStep::tooLarge;
  if (c.read == c.end && !complete) return EntryStep::needMore;
  return finishFastq(c, e);
}

}  // namespace seq
