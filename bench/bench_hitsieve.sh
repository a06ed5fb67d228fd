#!/bin/sh
# Times hitsieve, hitsieve_merge and hitsieve_rc on a generated ~1 GiB hit
# file against (a) the floor of a three-pass filter on this machine: three
# plain reads of the file plus one write of the kept lines, and (b) the same
# rule as a mawk script (hitsieve_baseline.awk). Prints medians, ratios and
# peak RSS per input line.
# Usage: sh bench/bench_hitsieve.sh <bin dir>   (LINES=... RUNS=... to change)
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$here/work/hitsieve
lines=${LINES:-10000000}
runs=${RUNS:-5}
mkdir -p "$work"
hits=$work/hits_$lines.txt

for t in hitsieve hitsieve_merge hitsieve_rc; do
  [ -x "$bin/$t" ] || { echo "bench_hitsieve: $bin/$t not built"; exit 1; }
done
for t in hyperfine mawk jq c++; do
  command -v $t >/dev/null || { echo "bench_hitsieve: $t not found"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench_hitsieve: /usr/bin/time not found (apt-get install time)"; exit 1; }

if [ ! -s "$hits" ]; then
  c++ -O2 -o "$work/gen_hits" "$here/gen_hits.cpp"
  echo "generating $lines hit lines..."
  "$work/gen_hits" "$lines" > "$hits.tmp" && mv "$hits.tmp" "$hits"
fi
size=$(wc -c < "$hits")
echo "input: $hits, $lines lines, $size bytes"

# The kept lines, for the floor's one write and to check the baseline agrees.
"$bin/hitsieve" "$hits" | awk 'f && !/^Job finished for [0-9]+ reads!$/ { print } /^reads: / { f = 1 }' > "$work/kept.txt"
mawk -f "$here/hitsieve_baseline.awk" "$hits" > "$work/awk_kept.txt"
kept=$(wc -l < "$work/kept.txt")
if cmp -s "$work/kept.txt" "$work/awk_kept.txt"; then agree=yes; else agree=NO; fi
echo "kept lines: $kept of $lines ($(( 100 * kept / lines ))%); mawk baseline agrees: $agree"

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/tools.json" \
  -n floor "cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$work/kept.txt' > '$work/floor.out'" \
  -n hitsieve "'$bin/hitsieve' '$hits' > '$work/out.txt'" \
  -n hitsieve_merge "'$bin/hitsieve_merge' '$hits' > '$work/out_merge.txt'" \
  -n hitsieve_rc "'$bin/hitsieve_rc' -rc 1 '$hits' > '$work/out_rc.txt'" >/dev/null
hyperfine --style basic --runs "${AWK_RUNS:-3}" --export-json "$work/awk.json" \
  -n mawk "mawk -f '$here/hitsieve_baseline.awk' '$hits' > '$work/awk.out'" >/dev/null

median() { jq -r --arg n "$2" '.results[] | select(.command == $n) | .median' "$1"; }
floor=$(median "$work/tools.json" floor)
sieve=$(median "$work/tools.json" hitsieve)
merge=$(median "$work/tools.json" hitsieve_merge)
rc=$(median "$work/tools.json" hitsieve_rc)
awk_t=$(median "$work/awk.json" mawk)

rss() {  # peak RSS in kB of one run
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
rss_sieve=$(rss "$bin/hitsieve" "$hits")
rss_merge=$(rss "$bin/hitsieve_merge" "$hits")
rss_rc=$(rss "$bin/hitsieve_rc" -rc 1 "$hits")

awk -v f="$floor" -v s="$sieve" -v m="$merge" -v r="$rc" -v a="$awk_t" -v n="$lines" \
    -v ks="$rss_sieve" -v km="$rss_merge" -v kr="$rss_rc" 'BEGIN {
  printf "medians (s): floor %.3f  hitsieve %.3f  hitsieve_merge %.3f  hitsieve_rc %.3f  mawk %.3f\n", f, s, m, r, a
  printf "hitsieve / floor      %.2fx  (target <= 2.5)\n", s / f
  printf "mawk / hitsieve       %.2fx  (target >= 5)\n", a / s
  printf "hitsieve_merge / hitsieve %.2fx, hitsieve_rc / hitsieve %.2fx  (target <= 1)\n", m / s, r / s
  printf "peak RSS: hitsieve %.0f MB (%.0f B/line), hitsieve_merge %.0f MB (%.0f B/line), hitsieve_rc %.0f MB (%.0f B/line)  (target <= 300 B/line)\n", \
    ks / 1024, ks * 1024 / n, km / 1024, km * 1024 / n, kr / 1024, kr * 1024 / n
}'
rm -f "$work/out.txt" "$work/out_merge.txt" "$work/out_rc.txt" "$work/floor.out" "$work/awk.out" "$work/awk_kept.txt"
