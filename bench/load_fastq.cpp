// Benchmark driver: loads one FASTA/FASTQ file the way scafsplit once did
// (decodeFastq with threshold 23, then fastaUC) and releases it. With
// --stream it reads the file record by record instead (FastRecordReader,
// fastaUC per record) and prints the totals line: the cost of one reading
// pass of the streaming splitter without its output.
#include <cstdio>
#include <cstring>

#include "seq/fastx.h"
#include "seq/fastx_reader.h"

int main(int argc, char** argv) {
  const bool stream = argc == 3 && std::strcmp(argv[1], "--stream") == 0;
  if (argc != 2 && !stream) {
    std::printf("Usage: %s [--stream] <fasta_or_fastq_file>\n", argv[0]);
    return 1;
  }
  if (stream) {
    seq::FastRecordReader reader(23);
    if (!reader.open(argv[2])) return 1;
    seq::SeqRecord rec;
    while (reader.next(rec)) seq::fastaUC(&rec, 1);
    if (reader.failed()) return 1;
    reader.printTotals();
    return 0;
  }
  int32_t n = 0;
  int64_t bases = 0;
  seq::SeqRecord* records = seq::decodeFastq(argv[1], &n, &bases, 23);
  if (records == nullptr) return 1;
  seq::fastaUC(records, n);
  seq::releaseFastq(records);
  return 0;
}
