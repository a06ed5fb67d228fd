// Benchmark driver: loads one FASTA/FASTQ file the way scafsplit does
// (decodeFastq with threshold 23, then fastaUC) and releases it.
#include <cstdio>

#include "fast.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("Usage: %s <fasta_or_fastq_file>\n", argv[0]);
    return 1;
  }
  int32_t n = 0;
  int64_t bases = 0;
  SeqRecord* records = decodeFastq(argv[1], &n, &bases, 23);
  if (records == nullptr) return 1;
  fastaUC(records, n);
  releaseFastq(records);
  return 0;
}
