#!/bin/sh
# Scale run of hitsieve (not part of `make bench`; run with `make bench-scale`):
#  1. a generated hit file of 200 M lines (about 21 GB) under bench/work/scale:
#     hitsieve's wall time and peak RSS against the floor of a three-pass
#     filter, 3 x `cat IN > /dev/null` plus `cat IN > OUT`;
#  2. a file of 2^31 + 6 lines (six records around 2^31 blank lines): the
#     counts hitsieve prints, in full, and its peak RSS.
# Each input is deleted after its run. Needs about 45 GB free under bench/work.
# Usage: sh bench/scale_hitsieve.sh <bin dir>   (LINES=... to change the size)
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work/scale
lines=${LINES:-200000000}
blanks=${BLANK_LINES:-2147483648}
mkdir -p "$work"
need_time
free_gb=$(df -P -k "$work" | awk 'NR == 2 { print int($4 / 1048576) }')
need_gb=$(( lines / 4500000 + 2 ))
[ "$free_gb" -ge "$need_gb" ] || { echo "bench_scale: needs $need_gb GB free under $work, has $free_gb"; exit 1; }

# The file is made of copies of one generated 10 M-line piece (the 1 GiB
# benchmark's input when it is there): each copy starts a new read group, so
# the copies make one valid hit file, and copying is much faster than
# generating.
piece_lines=10000000
piece=$here/work/hitsieve/hits_$piece_lines.txt
hits=$work/hits.txt
cleanup() { rm -f "$hits" "$work/out.txt" "$work/floor.out" "$work/blank.txt" "$work/piece.txt" "$work/piece.txt.tmp"; }
trap cleanup EXIT INT TERM
if [ ! -s "$piece" ]; then
  piece=$work/piece.txt
  make_hits "$piece_lines" "$piece"
fi
copies=$(( lines / piece_lines ))
lines=$(( copies * piece_lines ))
echo "writing $copies copies of $piece ($lines lines)..."
i=0
: > "$hits"
while [ "$i" -lt "$copies" ]; do cat "$piece" >> "$hits"; i=$(( i + 1 )); done
size=$(stat -c %s "$hits")
echo "input: $hits, $lines lines, $size bytes"

seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }
now() { date +%s.%N; }

# Each step is timed by /usr/bin/time: wall seconds and peak RSS (KiB).
/usr/bin/time -f "%e %M" -o "$work/sieve.time" "$bin/hitsieve" "$hits" > "$work/out.txt"
read -r sieve_s sieve_kb < "$work/sieve.time"
kept=$(grep -c . "$work/out.txt" || true)
rm -f "$work/out.txt"

t0=$(now)
cat "$hits" > /dev/null; cat "$hits" > /dev/null; cat "$hits" > /dev/null
cat "$hits" > "$work/floor.out"
t1=$(now)
rm -f "$work/floor.out"
floor_s=$(seconds "$t0" "$t1")

awk -v f="$floor_s" -v s="$sieve_s" -v kb="$sieve_kb" -v n="$lines" -v k="$kept" 'BEGIN {
  bound = 64 * 1024 + n / 8 / 1024
  printf "scale run, %d lines: floor %.1f s, hitsieve %.1f s (%d lines printed)\n", n, f, s, k
  printf "hitsieve / floor   %.2fx  (target <= 1.5)\n", s / f
  printf "peak RSS: hitsieve %.1f MiB; bound 64 MiB + 1 bit per line = %.1f MiB: %s\n", kb / 1024, bound / 1024, kb <= bound ? "within" : "OVER"
}'
rm -f "$hits"

# Past 2^31 lines: three records, 2^31 blank lines, three records.
blank=$work/blank.txt
{
  head -n 3 "$here/../examples/hits.txt"
  head -c "$blanks" /dev/zero | tr '\0' '\n'
  tail -n 3 "$here/../examples/hits.txt"
} > "$blank"
echo "input: $blank, $(stat -c %s "$blank") bytes, $blanks + 6 lines"
/usr/bin/time -f "%e %M" -o "$work/blank.time" "$bin/hitsieve" "$blank" | grep -v '^$' | grep -v '^[0-9]' | tail -n 3
read -r blank_s blank_kb < "$work/blank.time"
awk -v s="$blank_s" -v kb="$blank_kb" -v b="$blanks" 'BEGIN {
  n = b + 6
  printf "hitsieve on %.0f lines: %.1f s, peak RSS %.1f MiB (bound %.1f MiB)\n", n, s, kb / 1024, (64 * 1024 + n / 8 / 1024) / 1024
}'
