// Fuzz target for decodeFastq (and readFastq over the same text).
//
// Each input is written to a memory file and loaded by path. Besides the
// sanitizers' checks, every loaded record must lie inside the text block, the
// records must be packed back to back from the block's first byte, and the
// returned count and base total must agree with the stored records.
//
// Run: build/fuzz/bin/fuzz_decode_fastq -max_total_time=120 [corpus dir]

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "seq/fastx.h"

namespace {

int memoryFile = -1;
std::string memoryPath;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_decode_fastq: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Every record inside the block, packed as the loader promises.
void checkRecords(const seq::SeqRecord* records, int32_t n, int64_t totalBases) {
  const seq::SeqRecord& slot = records[-1];  // the block and its size, kept for releaseFastq
  const char* block = slot.name;
  const char* blockEnd = block + slot.aux;
  const char* expected = block;
  int64_t bases = 0;
  for (int32_t k = 0; k < n; ++k) {
    const seq::SeqRecord& r = records[k];
    check(r.name == expected, "record not packed behind the previous one");
    // Headers may hold NUL bytes of their own, so names are checked by place:
    // each text ends in the NUL just ahead of what follows it.
    check(r.data > r.name && r.data <= blockEnd && r.data[-1] == '\0', "bases not behind the header");
    if (r.name2 != nullptr) {
      check(r.name2 > r.name && r.name2 < r.data && r.name2[-1] == '\0', "name2 not inside the header");
    }
    check(r.length >= 0 && r.data + r.length <= blockEnd, "bases run out of the block");
    check(r.fastaFlag == 0 || r.fastaFlag == 1, "fastaFlag not 0 or 1");
    check(r.aux == 0 && r.auxText == nullptr, "aux fields set");
    expected = r.data + r.length;
    if (r.fastaFlag == 1) {
      check(r.qual == nullptr, "fasta record with qualities");
    } else {
      check(reinterpret_cast<const char*>(r.qual) == r.data + r.length, "qualities not behind bases");
      check(r.data + 2 * int64_t{r.length} <= blockEnd, "qualities run out of the block");
      expected += r.length;
    }
    bases += r.length;
  }
  check(bases == totalBases, "base total differs from the records");
}

void exerciseUtilities(const seq::SeqRecord* records, int32_t n, int64_t totalBases) {
  if (n == 0) return;
  seq::SeqRecord copy{};
  if (seq::duplicateRead(&records[0], &copy) == 0) seq::freeRead(&copy);
  if (seq::reverseCompliment(&records[n - 1], &copy) == 0) seq::freeRead(&copy);
  int32_t windows = 0;
  const int32_t total = totalBases > INT32_MAX ? INT32_MAX : static_cast<int32_t>(totalBases);
  seq::SeqRecord* w = seq::splitFastq(records, n, total, &windows, 4, 3);
  for (int32_t k = 0; w != nullptr && k < windows; ++k) std::free(w[k].name);
  std::free(w);
}

void checkSpans(const uint8_t* bytes, size_t size) {
  const char* paths[] = {memoryPath.c_str()};
  int32_t n = 0;
  seq::SeqSpan* spans = seq::readFastq(paths, 1, &n);
  if (spans == nullptr) return;
  int64_t at = spans[0].start;
  check(bytes[at] == '@' || bytes[at] == '>', "span does not start at a marker");
  for (int32_t k = 0; k < n; ++k) {
    check(spans[k].start == at && spans[k].length > 0, "spans not back to back");
    at += spans[k].length;
  }
  check(at == static_cast<int64_t>(size), "spans do not end at the end of the text");
  std::free(spans);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  memoryFile = memfd_create("fuzz_decode_fastq", 0);
  if (memoryFile < 0) fail("memfd_create failed");
  memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
  // The loader reports on standard output; keep the fuzzer's log readable.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot silence stdout");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (ftruncate(memoryFile, 0) != 0) fail("ftruncate failed");
  if (size > 0 && pwrite(memoryFile, bytes, size, 0) != static_cast<ssize_t>(size)) fail("pwrite failed");
  // Odd sizes also run with a small limit, to reach the "too large" refusal.
  const int64_t limit = (size % 2 == 1) ? 16 : INT32_MAX;
  int32_t n = -1;
  int64_t totalBases = -1;
  seq::SeqRecord* records = seq::decodeFastqLimited(memoryPath.c_str(), &n, &totalBases, 23, limit);
  if (records != nullptr) {
    check(n >= 0, "negative record count");
    checkRecords(records, n, totalBases);
    seq::fastaUC(records, n);
    exerciseUtilities(records, n, totalBases);
    seq::releaseFastq(records);
  } else {
    check(n == -1 && totalBases == -1, "outputs written on failure");
  }
  checkSpans(bytes, size);
  return 0;
}
