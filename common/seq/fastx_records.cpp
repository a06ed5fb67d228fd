// Operations on loaded records: quality counts, owned copies, case changes,
// fixed-length windows and entry spans of whole files.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "seq/fastx.h"
#include "console/diagnostics.h"

namespace seq {

namespace {

// Stops at the first NUL, so a name holding a NUL byte is copied only up to it. A record without a
// name counts as length 0.
inline size_t nameLength(const SeqRecord* record) {
  return record->name != nullptr ? std::strlen(record->name) : 0;
}

// Copies the source's name (empty when it has none) to `at`.
inline void copyName(const SeqRecord* source, char* at, size_t len) {
  // `at` needs room for len + 1 bytes. The guard keeps memcpy away from a null name, which
  // nameLength reports as 0.
  if (len > 0) std::memcpy(at, source->name, len);
  at[len] = '\0';
}

// reverseCompliment's complement: the four bases in upper case; every other
// byte, lower case and ambiguity codes included, stays as it is.
inline char complementUpperAcgt(char b) {
  switch (b) {
    case 'A': return 'T';
    case 'T': return 'A';
    case 'C': return 'G';
    case 'G': return 'C';
    default: return b;
  }
}

inline bool isMarker(char c) { return c == '@' || c == '>'; }

// One zero-filled window of `record` over [start, start + w).
bool makeWindow(const SeqRecord* record, int64_t start, int64_t end, int32_t w, SeqRecord* window) {
  const size_t nameLen = nameLength(record);
  const bool fastq = record->fastaFlag == 0;
  // The 37 spare bytes are the name's NUL plus the 36 bytes snprintf may use. Two ten-digit
  // numbers give a label of 30 characters and a NUL, so it is not cut and `described` is its true
  // length.
  const size_t bytes = (fastq ? 2 * static_cast<size_t>(w) : static_cast<size_t>(w)) + nameLen + 37;
  char* block = static_cast<char*>(std::calloc(bytes, 1));
  if (block == nullptr) return false;
  window->name = block;
  copyName(record, block, nameLen);
  window->name2 = block + nameLen + 1;
  const int described = std::snprintf(window->name2, 36, "bases %d to %d",
                                      static_cast<int>(start + 1), static_cast<int>(end + 1));
  // The bases follow the label directly, so their offset varies with the number of digits printed.
  window->data = window->name2 + described + 1;
  std::memcpy(window->data, record->data + start, static_cast<size_t>(w));
  window->length = w;
  window->fastaFlag = record->fastaFlag;
  window->qual = nullptr;
  if (fastq) {
    window->qual = reinterpret_cast<int8_t*>(window->data + w);
    // Without source qualities the window keeps the zeros from calloc.
    if (record->qual != nullptr) std::memcpy(window->qual, record->qual + start, static_cast<size_t>(w));
  }
  return true;
}

// `made` counts finished windows only; each is released through its name, the start of its block.
void releaseWindows(SeqRecord* windows, int64_t made) {
  for (int64_t k = 0; k < made; ++k) std::free(windows[k].name);
  std::free(windows);
}

// Appends the spans of one file's text; false (message printed) when a span
// or the running count outgrows its 32-bit field.
bool appendSpans(const char* path, const char* text, int64_t size, SeqSpan* spans, int64_t* count) {
  int64_t open = -1;  // offset of the marker of the span being measured
  const char* end = text + size;
  for (const char* line = text; line < end;) {
    if (isMarker(*line)) {
      const int64_t at = line - text;
      if (open >= 0) {
        if (at - open > INT32_MAX) {
          console::print("error decodeFastq: %s is too large\n", path);
          return false;
        }
        spans[(*count)++] = SeqSpan{static_cast<int32_t>(at - open), open};
      }
      open = at;
    }
    const void* lf = std::memchr(line, '\n', static_cast<size_t>(end - line));
    // A last line without a line end finishes the scan.
    line = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
  }
  if (size - open > INT32_MAX) {
    console::print("error decodeFastq: %s is too large\n", path);
    return false;
  }
  // The last span has no following marker to close it, so it is added after the loop.
  spans[(*count)++] = SeqSpan{static_cast<int32_t>(size - open), open};
  return true;
}

}  // namespace

// FASTA records have no qualities to test, so all their bases count. For FASTQ the result is the
// number of qualities at or above the threshold.
int32_t countQthresh(const SeqRecord* record, int32_t threshold) {
  if (record->fastaFlag != 0) return record->length;
  if (record->length <= 0 || record->qual == nullptr) return 0;
  // Values are signed bytes: a threshold outside their range takes all or none.
  if (threshold > INT8_MAX) return 0;
  if (threshold <= INT8_MIN) return record->length;
  const auto least = static_cast<signed char>(threshold);
  const int8_t* q = record->qual;
  const int32_t n = record->length;
  int32_t count = 0;
  int32_t i = 0;
  // Sixteen values at a time into byte-wide lane counters, summed before
  // any lane can pass 255.
  using Values = signed char __attribute__((vector_size(16)));
  using Counters = unsigned char __attribute__((vector_size(16)));
  constexpr int32_t kLaneLimit = 255;
  // With 5000 values the first round takes 255 vectors (4080 values), the second 57 (912), and the
  // scalar loop below handles the last 8.
  while (n - i >= 16) {
    Counters lanes = {};
    const int32_t vectors = std::min((n - i) / 16, kLaneLimit);
    for (int32_t k = 0; k < vectors; ++k, i += 16) {
      Values v;
      // Copying through memcpy allows q + i to have any alignment.
      std::memcpy(&v, q + i, sizeof v);
      lanes -= reinterpret_cast<Counters>(v >= least);  // a true lane is -1
    }
    for (int lane = 0; lane < 16; ++lane) count += lanes[lane];
  }
  for (; i < n; ++i) count += (q[i] >= least) ? 1 : 0;
  return count;
}

// Returns 0 on success and 1 on failure, when dest is left with null data and length 0. The copy
// is one block: bases, qualities for FASTQ, name, then auxText. `dest` must not be `source`,
// because its fields are cleared before the source is read.
int duplicateRead(const SeqRecord* source, SeqRecord* dest) {
  dest->data = nullptr;
  dest->length = 0;
  const bool fastq = source->fastaFlag == 0;
  const int64_t m = int64_t{source->length} * ((source->data != nullptr ? 1 : 0) + (fastq ? 1 : 0));
  if (m <= 0 || source->data == nullptr) return 1;
  const size_t nameLen = nameLength(source);
  const size_t auxLen = source->auxText != nullptr ? std::strlen(source->auxText) + 1 : 0;
  size_t bytes = 10 * nameLen + static_cast<size_t>(m) + 40;
  const size_t needed = static_cast<size_t>(m) + nameLen + 1 + auxLen;
  // A long auxText can outgrow the usual allowance. For 100 FASTQ bases and a 10-byte name,
  // `bytes` starts at 340 while 211 + auxLen is needed, so the larger size wins once auxLen passes
  // 129.
  if (needed > bytes) bytes = needed;
  char* block = static_cast<char*>(std::malloc(bytes));
  if (block == nullptr) {
    console::line("ERROR reverseCompliment: malloc");
    return 1;
  }
  dest->data = block;
  dest->name = block + m;
  copyName(source, dest->name, nameLen);
  dest->aux = source->aux;
  dest->auxText = nullptr;
  if (source->auxText != nullptr) {
    dest->auxText = dest->name + nameLen + 1;
    std::memcpy(dest->auxText, source->auxText, auxLen);
  }
  dest->fastaFlag = source->fastaFlag;
  dest->length = source->length;
  dest->qual = fastq ? reinterpret_cast<int8_t*>(block + source->length) : nullptr;
  std::memcpy(block, source->data, static_cast<size_t>(source->length));
  if (fastq && source->qual != nullptr) {
    std::memcpy(dest->qual, source->qual, static_cast<size_t>(source->length));
  }
  return 0;
}

// Unlike duplicateRead, this decides on qualities by source->qual and not by fastaFlag. `dest`
// must be a different record, since its length is zeroed first.
int reverseCompliment(const SeqRecord* source, SeqRecord* dest) {
  dest->length = 0;
  const int64_t m = int64_t{source->length} *
                    ((source->qual != nullptr ? 1 : 0) + (source->data != nullptr ? 1 : 0));
  if (m <= 0 || source->data == nullptr) return 1;
  const size_t nameLen = nameLength(source);
  char* block = static_cast<char*>(std::malloc(10 * nameLen + static_cast<size_t>(m) + 40));
  if (block == nullptr) {
    console::line("ERROR reverseCompliment: malloc");
    return 1;
  }
  const int32_t length = source->length;
  dest->data = block;
  dest->name = block + m;
  copyName(source, dest->name, nameLen);
  dest->aux = source->aux;
  dest->length = length;
  dest->fastaFlag = source->fastaFlag;
  dest->qual = source->qual != nullptr ? reinterpret_cast<int8_t*>(block + length) : nullptr;
  // Reading from the far end while writing forwards turns "AAcGN" into "NCcTT". Qualities are
  // reversed the same way below, so each stays with its base.
  for (int32_t i = 0; i < length; ++i) block[i] = complementUpperAcgt(source->data[length - 1 - i]);
  if (source->qual != nullptr) {
    for (int32_t i = 0; i < length; ++i) dest->qual[i] = source->qual[length - 1 - i];
  }
  return 0;
}

// For records made by duplicateRead or reverseCompliment, whose block starts at `data`. Their name
// and qual point into the same block and dangle afterwards. Windows from splitFastq start at
// `name` and must not be passed here.
void freeRead(SeqRecord* record) {
  std::free(record->data);
  record->data = nullptr;
}

void fastaLC(SeqRecord* records, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    char* bases = records[k].data;
    const int32_t length = records[k].length;
    for (int32_t i = 0; i < length; ++i) {
      const char b = bases[i];
      bases[i] = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + ('a' - 'A')) : b;
    }
  }
}

// The caller owns the returned array and, separately, the block behind each window's name. When no
// record yields a window, the result is null with a count of 0.
SeqRecord* splitFastq(const SeqRecord* records, int32_t n, int32_t totalBases, int32_t* nWindows,
                      int32_t windowLength, int32_t step) {
  if (windowLength <= 0 || step <= 0 || totalBases < 0) {
    *nWindows = 0;
    return nullptr;
  }
  // Each record gives at most length / step windows, so this is enough when totalBases is the sum
  // of the lengths. With a smaller total, the loops stop at the capacity.
  const int64_t capacity = totalBases / step + 1;
  auto* windows = static_cast<SeqRecord*>(std::calloc(static_cast<size_t>(capacity), sizeof(SeqRecord)));
  if (windows == nullptr) {
    console::line("error splitFastq: calloc error");
    return nullptr;
  }
  if (n <= 0) {
    std::free(windows);
    *nWindows = 0;
    return nullptr;
  }
  const int64_t w = windowLength;
  int64_t made = 0;
  for (int32_t r = 0; r < n && made < capacity; ++r) {
    const int64_t length = records[r].length;
    const int64_t steps = length / step;
    if (length < 2 * w || steps <= 0) continue;
    for (int64_t k = 0; k < steps && made < capacity; ++k) {
      int64_t start = k * step;
      int64_t end = start + w;
      // A window reaching the record's end is moved back: with length 250, w 100 and step 50, k =
      // 3 starts at 149 instead of 150. The 2 * w minimum above keeps the new start from going
      // negative.
      if (end >= length) {
        start = length - w - 1;
        end = length - 1;
      }
      if (!makeWindow(&records[r], start, end, windowLength, &windows[made])) {
        console::line("error splitFastq: calloc error");
        releaseWindows(windows, made);
        return nullptr;
      }
      ++made;
    }
  }
  *nWindows = static_cast<int32_t>(made);
  if (made == 0) {
    std::free(windows);
    return nullptr;
  }
  return windows;
}

// Spans of all files go into one array in path order, with each offset counted from the start of
// its own file. A failure in any file discards everything gathered so far.
SeqSpan* readFastq(const char* const* paths, int32_t nPaths, int32_t* nSpans) {
  SeqSpan* spans = nullptr;
  int64_t count = 0;
  for (int32_t f = 0; f < nPaths; ++f) {
    int64_t size = 0;
    int64_t entryLines = 0;
    char* text = fastReadText(paths[f], &size, &entryLines);
    if (text == nullptr) {
      std::free(spans);
      return nullptr;
    }
    // Checked before growing, so that the final count fits the 32-bit *nSpans.
    if (count + entryLines > INT32_MAX) {
      console::print("error decodeFastq: %s is too large\n", paths[f]);
      fastReleaseText(text, size);
      std::free(spans);
      return nullptr;
    }
    auto* grown = static_cast<SeqSpan*>(
        std::realloc(spans, static_cast<size_t>(count + entryLines) * sizeof(SeqSpan)));
    // A failed realloc leaves the old block allocated, so `spans` still has to be freed.
    if (grown == nullptr) {
      console::line("error decodeFastq: realloc error");
      fastReleaseText(text, size);
      std::free(spans);
      return nullptr;
    }
    spans = grown;
    const bool fits = appendSpans(paths[f], text, size, spans, &count);
    // Spans hold offsets and not pointers, so the text can go before the result is checked, on
    // both paths.
    fastReleaseText(text, size);
    if (!fits) {
      std::free(spans);
      return nullptr;
    }
  }
  *nSpans = static_cast<int32_t>(count);
  return spans;
}

}  // namespace seq
