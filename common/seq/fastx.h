// FASTA/FASTQ loader and the operations on its records.
//
// decodeFastq reads a whole file into one text block and rewrites it in place:
// every record's name, name2, data and qual point into that block, so a load
// costs one allocation for the text and one for the record array.
#pragma once

#include <cstdint>

namespace seq {

struct SeqRecord {
  char* name;          // header after the marker, up to the first blank
  char* name2;         // rest of the header after that blank; null when none
  int64_t aux;         // caller's value, carried by the copy operations
  char* auxText;       // caller's text, copied by duplicateRead
  int32_t length;      // number of bases
  char* data;          // the bases, not NUL-terminated
  int8_t* qual;        // one Phred value per base; null for FASTA entries
  int32_t fastaFlag;   // 1 for ">" entries, 0 for "@" entries
};

struct SeqSpan {
  int32_t length;  // bytes of the entry's text, marker to next marker
  int64_t start;   // offset of the entry's marker in its file
};

// Loads `path`. On success writes the record count and base total and returns
// the record array; on failure prints one line and returns null.
// A FASTQ record's qual points behind its bases even when it has none.
SeqRecord* decodeFastq(const char* path, int32_t* nRecords, int64_t* totalBases,
                       int32_t qualityThreshold);

// Upper-cases the bases of the first n records in place ("C" locale).
void fastaUC(SeqRecord* records, int32_t n);

// Releases what decodeFastq returned: the text block and the record array.
// This is the only way to release them (a slot in front of the first record
// holds the block, its size and the end of the array). Null is ignored.
void releaseFastq(SeqRecord* records);

int32_t countQthresh(const SeqRecord* record, int32_t threshold);
int duplicateRead(const SeqRecord* source, SeqRecord* dest);
int reverseCompliment(const SeqRecord* source, SeqRecord* dest);
void freeRead(SeqRecord* record);
void fastaLC(SeqRecord* records, int32_t n);
SeqRecord* splitFastq(const SeqRecord* records, int32_t n, int32_t totalBases,
                      int32_t* nWindows, int32_t windowLength, int32_t step);
// `start` of a span is the byte offset of its marker in its own file.
SeqSpan* readFastq(const char* const* paths, int32_t nPaths, int32_t* nSpans);

// ---- Shared by the module's own files and its tests; not for tools. ----

// decodeFastq with the largest entry length and record count it accepts
// (decodeFastq passes INT32_MAX); anything larger is "too large". Only
// accepted records count: an "@" quality line or a dropped entry does not.
SeqRecord* decodeFastqLimited(const char* path, int32_t* nRecords, int64_t* totalBases,
                              int32_t qualityThreshold, int64_t sizeLimit);

// Reads the whole file into a new text block of *size + 1 bytes with a NUL
// behind the last byte, and counts its entry lines. A gzip-compressed file
// (BGZF too) is read as its content; *size is then the content's size. Prints the loader's
// message and returns null when the file cannot be opened, sized, allocated
// or read, or holds no entry line. The block is released by fastReleaseText.
char* fastReadText(const char* path, int64_t* size, int64_t* entryLines);
void fastReleaseText(char* text, int64_t size);

}  // namespace seq
