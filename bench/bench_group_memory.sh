#!/bin/sh
# Peak RSS of the hit filters on one read group of 2 M hits (HITS=... to
# change), in the default mode and with -o (plain file, gzip file, pipe),
# against the bound of hitsieve(1): 64 MiB + 1 bit per line + about 80 bytes a hit
# for hitsieve's group (the others hold a few bytes a subject run).
# Usage: sh bench/bench_group_memory.sh <bin dir>
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work/group_memory
hits=${HITS:-2000000}
mkdir -p "$work"
in=$work/group_$hits.txt
need_time

if [ ! -s "$in" ]; then
  echo "generating one read group of $hits hits..."
  # One read; a subject run every 100 hits, subject lengths either side of
  # 5000; runs of at most three hits now and then, so the rule drops lines.
  awk -v n="$hits" 'BEGIN {
    for (i = 0; i < n; i++) {
      s = (i % 1000 < 3) ? 900000 + int(i / 1000) : int(i / 100)
      len = (s % 2) ? 4000 : 6000 + s % 1000
      printf "%d\t%d\tm64012_190920_173625/4711/ccs\tscaffold_%06d\t%d\t%d\t%d\t%d\t%s\t300\t98.50\t15000\t%d\n",
             i + 1, 50 + i % 900, s, 1 + i % 500, 300 + i % 500, 1 + i % 3000, 300 + i % 3000, (i % 7) ? "F" : "R", len
    }
  }' > "$in.tmp" && mv "$in.tmp" "$in"
  gzip -1 -c "$in" > "$in.gz"
fi
lines=$(wc -l < "$in")
bound=$(( (64 << 20) + lines / 8 + hits * 80 ))
echo "input: $in, $lines lines, $(wc -c < "$in") bytes; bound for hitsieve: $((bound >> 20)) MiB"

for t in hitsieve hitsieve_merge hitsieve_rc; do
  plain=$(peak_rss_kb "$bin/$t" "$in")
  once=$(peak_rss_kb "$bin/$t" -o "$work/out.txt" "$in")
  gz=$(peak_rss_kb "$bin/$t" -o "$work/out.txt" "$in.gz")
  piped=$(cat "$in" | peak_rss_kb "$bin/$t" -o "$work/out.txt" -)
  echo "$t $plain $once $gz $piped" |
    awk '{ printf "%-15s peak RSS (MiB): default %6.1f   -o %6.1f   -o .gz %6.1f   -o pipe %6.1f\n", $1, $2 / 1024, $3 / 1024, $4 / 1024, $5 / 1024 }'
  if [ "$t" = hitsieve ]; then
    for kib in $plain $once $gz $piped; do
      [ $((kib * 1024)) -le "$bound" ] || echo "  over the bound: $kib KiB"
    done
  fi
done
rm -f "$work/out.txt"
