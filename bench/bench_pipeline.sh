#!/bin/sh
# Pipeline mode on ~1 GiB inputs, every figure in one hyperfine run against
# floors measured beside it:
#   hitsieve -o OUT IN             against  cat IN > OUT           (target <= 1.3x)
#   cat IN | hitsieve -o OUT -     against  cat IN | cat > OUT     (target <= 1.3x)
#   cat LINKS | linksift - OUT     against  cat LINKS | cat > OUT  (target <= 1.5x)
# and the choice for a regular file with -o: one pass (what the tool does)
# against the three passes of the default mode writing the same data. Peak
# RSS of each against 64 MiB + 1 bit per line.
# Usage: sh bench/bench_pipeline.sh <bin dir>   (LINES=... RUNS=... to change)
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work/pipeline
lines=${LINES:-10000000}
bytes=${LINK_BYTES:-1073741824}
runs=${RUNS:-5}
mkdir -p "$work"
need_built "$bin" hitsieve linksift
need_commands hyperfine jq c++
need_time

hits=$here/work/hitsieve/hits_$lines.txt  # shared with bench_hitsieve.sh
make_hits "$lines" "$hits"
links=$here/work/links.txt  # shared with bench_linksift.sh
make_links "$bytes" "$links"
link_lines=$(wc -l < "$links")
echo "inputs: $hits ($lines lines, $(wc -c < "$hits") bytes); $links ($link_lines lines, $(wc -c < "$links") bytes)"

# The data must be the same whichever way the input comes.
"$bin/hitsieve" -o "$work/kept_file.txt" "$hits" > /dev/null
cat "$hits" | "$bin/hitsieve" -o "$work/kept_pipe.txt" - > /dev/null
"$bin/linksift" "$links" "$work/links_file.txt" > /dev/null
cat "$links" | "$bin/linksift" - "$work/links_pipe.txt" > /dev/null
echo "pipe data equals file data: hitsieve $(agree "$work/kept_file.txt" "$work/kept_pipe.txt"), linksift $(agree "$work/links_file.txt" "$work/links_pipe.txt")"
rm -f "$work"/kept_*.txt "$work"/links_*.txt

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/pipeline.json" \
  -n cat_file "cat '$hits' > '$work/out'" \
  -n hitsieve_o "'$bin/hitsieve' -o '$work/out' '$hits' > /dev/null" \
  -n hitsieve_passes "'$bin/hitsieve' '$hits' > '$work/out'" \
  -n cat_pipe "cat '$hits' | cat > '$work/out'" \
  -n hitsieve_pipe "cat '$hits' | '$bin/hitsieve' -o '$work/out' - > /dev/null" \
  -n cat_links_pipe "cat '$links' | cat > '$work/out'" \
  -n linksift_pipe "cat '$links' | '$bin/linksift' - '$work/out' > /dev/null" >/dev/null
rm -f "$work/out"

times=$work/pipeline.json
rss_file=$(peak_rss_kb "$bin/hitsieve" -o "$work/out" "$hits")
rss_pipe=$(peak_rss_kb sh -c "cat '$hits' | '$bin/hitsieve' -o '$work/out' -")
rss_links=$(peak_rss_kb sh -c "cat '$links' | '$bin/linksift' - '$work/out'")
rm -f "$work/out"

rss_passes=$(peak_rss_kb "$bin/hitsieve" "$hits")
awk -v cf="$(median "$times" cat_file)" -v hf="$(median "$times" hitsieve_o)" -v h3="$(median "$times" hitsieve_passes)" \
    -v cp="$(median "$times" cat_pipe)" -v hp="$(median "$times" hitsieve_pipe)" -v cl="$(median "$times" cat_links_pipe)" \
    -v lp="$(median "$times" linksift_pipe)" \
    -v n="$lines" -v ln="$link_lines" -v kf="$rss_file" -v kp="$rss_pipe" -v kl="$rss_links" -v k3="$rss_passes" 'BEGIN {
  printf "medians (s): cat IN > OUT %.3f  hitsieve -o %.3f  cat | cat > OUT %.3f  cat | hitsieve -o - %.3f\n", cf, hf, cp, hp
  printf "             cat LINKS | cat > OUT %.3f  cat LINKS | linksift - %.3f\n", cl, lp
  printf "hitsieve -o OUT IN / cat IN > OUT            %.2fx  (target <= 1.3)\n", hf / cf
  printf "cat IN | hitsieve -o OUT - / cat IN | cat    %.2fx  (target <= 1.3)\n", hp / cp
  printf "cat LINKS | linksift - OUT / cat LINKS | cat %.2fx  (target <= 1.5)\n", lp / cl
  printf "regular file: one pass (-o) %.3f s, %.1f MiB; three passes (default mode) %.3f s, %.1f MiB\n", hf, kf / 1024, h3, k3 / 1024
  printf "peak RSS (MiB): hitsieve -o %.1f, hitsieve from a pipe %.1f, linksift from a pipe %.1f; limits %.1f and %.1f\n",
    kf / 1024, kp / 1024, kl / 1024, 64 + n / 8 / 1048576, 64 + ln / 8 / 1048576
}'
