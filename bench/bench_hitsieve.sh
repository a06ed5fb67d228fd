#!/bin/sh
# Times hitsieve, hitsieve_merge and hitsieve_rc on a generated ~1 GiB hit
# file against (a) the floors of a three-pass filter on this machine, three
# plain reads of the file (read3) and those plus one write of it (floor), and
# (b) each rule as a mawk script (hitsieve*_baseline.awk), all in one run.
# Prints medians, ratios and peak RSS against 64 MiB + 1 bit per line.
# Usage: sh bench/bench_hitsieve.sh <bin dir> [<earlier bin dir>]
#   (LINES=... RUNS=... to change). With an earlier build, its three tools
#   run in the same hyperfine run, paired, and the ratios new/earlier follow.
set -eu
bin=$(cd "$1" && pwd)
base=${2:+$(cd "$2" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work/hitsieve
lines=${LINES:-10000000}
runs=${RUNS:-5}
mkdir -p "$work"
hits=$work/hits_$lines.txt

need_built "$bin" hitsieve hitsieve_merge hitsieve_rc
need_commands hyperfine mawk jq c++
need_time

make_hits "$lines" "$hits"
size=$(wc -c < "$hits")
echo "input: $hits, $lines lines, $size bytes"

# Each tool's output against its mawk baseline, byte for byte (after the
# tool's own progress lines).
"$bin/hitsieve" "$hits" | awk 'f && !/^Job finished for [0-9]+ reads!$/ { print } /^reads: / { f = 1 }' > "$work/kept.txt"
mawk -f "$here/hitsieve_baseline.awk" "$hits" > "$work/awk_kept.txt"
"$bin/hitsieve_merge" "$hits" | awk 'f && !/^Job finished for [0-9]+ reads!$/ { print } /^reads: / { f = 1 }' > "$work/merges.txt"
mawk -f "$here/hitsieve_merge_baseline.awk" "$hits" > "$work/awk_merges.txt"
"$bin/hitsieve_rc" -rc 1 "$hits" | awk 'f && !/^Job finished for [0-9]+ reads!$/ { print } /^reads: / { f = 1 }' > "$work/rc.txt"
mawk -v rc=1 -f "$here/hitsieve_rc_baseline.awk" "$hits" > "$work/awk_rc.txt"
echo "kept lines: $(wc -l < "$work/kept.txt") of $lines; merge lines: $(wc -l < "$work/merges.txt"); reads listed: $(wc -l < "$work/rc.txt")"
echo "mawk baselines agree: hitsieve $(agree "$work/kept.txt" "$work/awk_kept.txt"), hitsieve_merge $(agree "$work/merges.txt" "$work/awk_merges.txt"), hitsieve_rc $(agree "$work/rc.txt" "$work/awk_rc.txt")"
cat "$hits" > /dev/null  # warm the page cache once for every contestant

# Floors: three reads of the input (read3), and three reads plus one write
# of the whole input (floor), each measured beside the tools in one run; for
# the one-pass mode (-o, a file or a pipe), one read and one write
# (`cat IN > OUT`).
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/tools.json" \
  -n read3 "cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$hits' >/dev/null" \
  -n floor "cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$hits' > '$work/floor.out'" \
  -n hitsieve "'$bin/hitsieve' '$hits' > '$work/out.txt'" \
  -n hitsieve_merge "'$bin/hitsieve_merge' '$hits' > '$work/out_merge.txt'" \
  -n hitsieve_rc "'$bin/hitsieve_rc' -rc 1 '$hits' > '$work/out_rc.txt'" \
  -n copy "cat '$hits' > '$work/floor.out'" \
  -n hitsieve_o "'$bin/hitsieve' -o '$work/out.txt' '$hits' > /dev/null" \
  -n hitsieve_pipe "cat '$hits' | '$bin/hitsieve' -o '$work/out.txt' - > /dev/null" \
  ${base:+-n base_hitsieve "'$base/hitsieve' '$hits' > '$work/out.txt'"} \
  ${base:+-n base_hitsieve_merge "'$base/hitsieve_merge' '$hits' > '$work/out_merge.txt'"} \
  ${base:+-n base_hitsieve_rc "'$base/hitsieve_rc' -rc 1 '$hits' > '$work/out_rc.txt'"} >/dev/null
hyperfine --style basic --runs "${AWK_RUNS:-3}" --export-json "$work/awk.json" \
  -n mawk "mawk -f '$here/hitsieve_baseline.awk' '$hits' > '$work/awk.out'" \
  -n mawk_merge "mawk -f '$here/hitsieve_merge_baseline.awk' '$hits' > '$work/awk.out'" \
  -n mawk_rc "mawk -v rc=1 -f '$here/hitsieve_rc_baseline.awk' '$hits' > '$work/awk.out'" >/dev/null

read3=$(median "$work/tools.json" read3)
floor=$(median "$work/tools.json" floor)
sieve=$(median "$work/tools.json" hitsieve)
merge=$(median "$work/tools.json" hitsieve_merge)
rc=$(median "$work/tools.json" hitsieve_rc)
copy=$(median "$work/tools.json" copy)
sieve_o=$(median "$work/tools.json" hitsieve_o)
sieve_pipe=$(median "$work/tools.json" hitsieve_pipe)
awk_s=$(median "$work/awk.json" mawk)
awk_m=$(median "$work/awk.json" mawk_merge)
awk_r=$(median "$work/awk.json" mawk_rc)

rss_sieve=$(peak_rss_kb "$bin/hitsieve" "$hits")
rss_merge=$(peak_rss_kb "$bin/hitsieve_merge" "$hits")
rss_rc=$(peak_rss_kb "$bin/hitsieve_rc" -rc 1 "$hits")

awk -v r3="$read3" -v f="$floor" -v c="$copy" -v so="$sieve_o" -v sp="$sieve_pipe" -v s="$sieve" -v m="$merge" -v r="$rc" -v as="$awk_s" -v am="$awk_m" -v ar="$awk_r" \
    -v n="$lines" -v ks="$rss_sieve" -v km="$rss_merge" -v kr="$rss_rc" 'BEGIN {
  printf "medians (s): read3 %.3f  floor %.3f  hitsieve %.3f  hitsieve_merge %.3f  hitsieve_rc %.3f\n", r3, f, s, m, r
  printf "mawk medians (s): hitsieve rule %.3f  merge rule %.3f  rc rule %.3f\n", as, am, ar
  printf "hitsieve / floor          %.2fx  (target <= 1.3)\n", s / f
  printf "hitsieve_merge / read3    %.2fx  (target <= 1.5)\n", m / r3
  printf "hitsieve_rc / read3       %.2fx  (target <= 1.5)\n", r / r3
  printf "one pass: cat IN > OUT %.3f s, hitsieve -o %.3f s (%.2fx), cat | hitsieve -o OUT - %.3f s (%.2fx)  (target <= 1.3)\n", \
    c, so, so / c, sp, sp / c
  printf "mawk / tool: hitsieve %.2fx, hitsieve_merge %.2fx, hitsieve_rc %.2fx  (target >= 6)\n", as / s, am / m, ar / r
  bound = 64 * 1024 + n / 8 / 1024
  printf "peak RSS: hitsieve %.1f MiB, hitsieve_merge %.1f MiB, hitsieve_rc %.1f MiB  (bound 64 MiB + 1 bit per line = %.1f MiB)\n", \
    ks / 1024, km / 1024, kr / 1024, bound / 1024
}'
if [ -n "$base" ]; then
  base_med=
  base_rss=
  for t in hitsieve hitsieve_merge hitsieve_rc; do
    opt=; [ "$t" = hitsieve_rc ] && opt="-rc 1"
    base_med="$base_med $(median "$work/tools.json" "base_$t")"
    # shellcheck disable=SC2086
    base_rss="$base_rss $(peak_rss_kb "$base/$t" $opt "$hits")"
  done
  awk -v now="$sieve $merge $rc" -v med="$base_med" -v rss="$base_rss" 'BEGIN {
    split(now, n); split(med, b); split(rss, k)
    printf "earlier build medians (s): hitsieve %.3f  hitsieve_merge %.3f  hitsieve_rc %.3f\n", b[1], b[2], b[3]
    printf "this build / earlier: hitsieve %.3f, hitsieve_merge %.3f, hitsieve_rc %.3f\n", n[1] / b[1], n[2] / b[2], n[3] / b[3]
    printf "earlier build peak RSS: hitsieve %.1f MiB, hitsieve_merge %.1f MiB, hitsieve_rc %.1f MiB\n", \
      k[1] / 1024, k[2] / 1024, k[3] / 1024
  }'
fi
# The same ratios from paired runs (each tool right after its floor, and
# after the earlier build's run), medians of the pairs' ratios.
pairs=${PAIRS:-5}
echo "paired runs ($pairs pairs each; median of the ratios, then median seconds of the floor and of the tool):"
echo "  hitsieve / floor:       $(paired_ratio "$pairs" "cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$hits' > '$work/floor.out'" "'$bin/hitsieve' '$hits' > '$work/out.txt'")"
echo "  hitsieve_merge / read3: $(paired_ratio "$pairs" "cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$hits' >/dev/null" "'$bin/hitsieve_merge' '$hits' > '$work/out_merge.txt'")"
echo "  hitsieve_rc / read3:    $(paired_ratio "$pairs" "cat '$hits' >/dev/null; cat '$hits' >/dev/null; cat '$hits' >/dev/null" "'$bin/hitsieve_rc' -rc 1 '$hits' > '$work/out_rc.txt'")"
echo "  hitsieve -o / copy:     $(paired_ratio "$pairs" "cat '$hits' > '$work/floor.out'" "'$bin/hitsieve' -o '$work/out.txt' '$hits'")"
echo "  cat | hitsieve -o / copy: $(paired_ratio "$pairs" "cat '$hits' > '$work/floor.out'" "cat '$hits' | '$bin/hitsieve' -o '$work/out.txt' -")"
if [ -n "$base" ]; then
  echo "  this build / earlier: hitsieve $(paired_ratio "$pairs" "'$base/hitsieve' '$hits' > '$work/out.txt'" "'$bin/hitsieve' '$hits' > '$work/out.txt'")"
  echo "                        hitsieve_merge $(paired_ratio "$pairs" "'$base/hitsieve_merge' '$hits' > '$work/out_merge.txt'" "'$bin/hitsieve_merge' '$hits' > '$work/out_merge.txt'")"
  echo "                        hitsieve_rc $(paired_ratio "$pairs" "'$base/hitsieve_rc' -rc 1 '$hits' > '$work/out_rc.txt'" "'$bin/hitsieve_rc' -rc 1 '$hits' > '$work/out_rc.txt'")"
  echo "                        hitsieve -o $(paired_ratio "$pairs" "'$base/hitsieve' -o '$work/out.txt' '$hits'" "'$bin/hitsieve' -o '$work/out.txt' '$hits'")"
fi
rm -f "$work/out.txt" "$work/out_merge.txt" "$work/out_rc.txt" "$work/floor.out" "$work/awk.out" "$work/awk_kept.txt" \
  "$work/awk_merges.txt" "$work/awk_rc.txt" "$work/merges.txt" "$work/rc.txt"
