// The parsing rules of FASTA/FASTQ entries, shared by the whole-file loader
// (decodeFastq) and the record-at-a-time reader (FastRecordReader).
//
// An entry is packed in place: name NUL [name2 NUL] bases [qualities], from
// the write position, which never passes the read position. The text in
// front of the parser is either the whole rest of the input, or a stretch
// that ends at a line end with more text to come; in the second case the
// parse of an entry can stop for more text and go on where it stopped.
// Internal to the fast module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seq/fastx.h"

namespace seq {

// The text being rewritten: `read` is at the start of a line whenever a step
// of the parse begins, `write` never passes `read`.
struct EntryCursor {
  const char* read;
  char* write;
  const char* end;
};

enum class EntryPhase { find, sequence, quality };

// Where the parse of the current entry stands.
struct EntryParse {
  EntryPhase phase = EntryPhase::find;
  SeqRecord rec{};
  bool numeric = false;   // quality encoding chosen for the entry
  int64_t quals = 0;      // quality values decoded so far
  int64_t started = 0;    // entries found so far, dropped ones included
  size_t nameLength = 0;  // bytes of the name, a NUL in it included
  bool headerNul = false; // the header line holds a NUL byte
};

enum class EntryStep {
  accepted,  // `rec` holds the entry
  dropped,   // a FASTQ entry whose counts differ; its warning is printed
  needMore,  // the text ran out inside the entry (only when more is to come)
  end,       // no further entry
  tooLarge,  // an entry of more than `sizeLimit` bases or quality values
};

// Parses (or goes on parsing) the next entry. `complete` tells that the text
// runs to the end of the input; otherwise it must end at a line end.
EntryStep parseEntry(EntryCursor& c, EntryParse& e, bool complete, int64_t sizeLimit);

// Bytes an accepted entry occupies in packed form.
inline int64_t packedSize(const EntryCursor& c, const EntryParse& e) { return c.write - e.rec.name; }

}  // namespace seq
