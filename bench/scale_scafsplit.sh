#!/bin/sh
# scafsplit beyond RAM: a generated FASTA of 12 Gb in scaffolds of 500 Mb
# (~12 GB on disk under bench/work/, deleted afterwards), contigs written to
# /dev/null to spare the disk. Prints the wall time and peak RSS next to the
# largest scaffold's size; a whole-file load would need about the file size.
# Usage: scale_scafsplit.sh <bin dir> [total bases] [scaffold bases]
set -eu
bin=$1
total=${2:-12000000000}
scaffold=${3:-500000000}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work
need_time
need=$((total / 1000000000 + 2))
avail=$(df -P -B1G "$work" | awk 'NR == 2 { print $4 }')
[ "$avail" -ge "$need" ] || { echo "scale_scafsplit: needs ${need} GB free under $work, has ${avail} GB"; exit 1; }

# Bases are slices of a 16 MiB random pool; gaps of 10 to 1000 N every 50 to
# 200 kb; lines of 80.
cat >"$work/gen_scale.cpp" <<'CPP'
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "xorshift.h"

static std::FILE* out;
static std::vector<char> buf;
static int column = 0;

static void emit(const char* p, int64_t n) {
  while (n > 0) {
    const int64_t take = n < 80 - column ? n : 80 - column;
    buf.insert(buf.end(), p, p + take);
    p += take;
    n -= take;
    column += static_cast<int>(take);
    if (column == 80) {
      buf.push_back('\n');
      column = 0;
    }
    if (buf.size() > (4u << 20)) {
      std::fwrite(buf.data(), 1, buf.size(), out);
      buf.clear();
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const int64_t total = std::atoll(argv[1]);
  const int64_t length = std::atoll(argv[2]);
  out = std::fopen(argv[3], "w");
  if (out == nullptr) return 1;
  const size_t poolSize = size_t{1} << 24;
  std::vector<char> pool(poolSize);
  for (char& c : pool) c = "ACGT"[next() & 3];
  const std::vector<char> gap(1000, 'N');
  for (int k = 0; int64_t{k} * length < total; ++k) {
    char header[64];
    const int n = std::snprintf(header, sizeof header, ">scaffold%d\n", k);
    buf.insert(buf.end(), header, header + n);
    for (int64_t left = length; left > 0;) {
      int64_t contig = between(50000, 200000);
      if (contig > left) contig = left;
      for (int64_t done = 0; done < contig;) {
        const int64_t at = between(0, static_cast<int64_t>(poolSize) - 1);
        int64_t take = static_cast<int64_t>(poolSize) - at;
        if (take > contig - done) take = contig - done;
        emit(pool.data() + at, take);
        done += take;
      }
      left -= contig;
      if (left == 0) break;
      int64_t n = between(10, 1000);
      if (n > left) n = left;
      emit(gap.data(), n);
      left -= n;
    }
    if (column > 0) buf.push_back('\n');
    column = 0;
  }
  std::fwrite(buf.data(), 1, buf.size(), out);
  return std::fclose(out) != 0;
}
CPP
in=$work/scale.fa
trap 'rm -f "$in" "$work/scale.agp" "$work/scale.console"' EXIT INT TERM
c++ -O2 -I"$here" -o "$work/gen_scale" "$work/gen_scale.cpp"
echo "generating $total bases in scaffolds of $scaffold under $work ..."
"$work/gen_scale" "$total" "$scaffold" "$in"
bytes=$(stat -c %s "$in")
/usr/bin/time -f "%e %M" -o "$work/scale.time" \
  "$bin/scafsplit" "$in" /dev/null "$work/scale.agp" -fastq 0 >"$work/scale.console"
read -r seconds rss_kib <"$work/scale.time"
agp_lines=$(wc -l <"$work/scale.agp")
echo "input: $bytes bytes ($total bases, largest scaffold $scaffold bases)"
python3 - "$seconds" "$rss_kib" "$bytes" "$scaffold" "$agp_lines" <<'PY'
import sys
seconds, rss, size, scaffold, agp = float(sys.argv[1]), int(sys.argv[2]) * 1024, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
print(f"scafsplit: {seconds:.1f} s ({size / seconds / 1e6:.0f} MB/s), {agp} AGP lines")
print(f"peak RSS {rss / 1e9:.3f} GB for a largest scaffold of {scaffold / 1e9:.3f} GB "
      f"(= scaffold + {(rss - scaffold) / 2**20:.1f} MiB); a whole-file load would hold {size / 1e9:.1f} GB")
PY
