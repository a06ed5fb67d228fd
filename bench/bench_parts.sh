#!/bin/sh
# hitsieve -part K/N on a generated ~1 GiB hit file: the CPU time of all N
# parts together against one run (the parts read nothing twice but the few
# lines around each cut, so it should stay within 1.1x), and the wall time
# of 1, 2 and 4 parts run side by side (what N filter jobs of the workflow
# recipe take on one machine; only the join after them is serial, and it
# reads the parts, not the input). Each part's data joined must equal one
# run's.
# Usage: sh bench/bench_parts.sh <bin dir>   (LINES=... RUNS=... to change)
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$here/work/parts
lines=${LINES:-10000000}
runs=${RUNS:-3}
mkdir -p "$work"
hits=$here/work/hitsieve/hits_$lines.txt
[ -x /usr/bin/time ] || { echo "bench_parts: /usr/bin/time not found (apt-get install time)"; exit 1; }
if [ ! -s "$hits" ]; then
  mkdir -p "$(dirname "$hits")"
  c++ -O2 -o "$work/gen_hits" "$here/gen_hits.cpp"
  echo "generating $lines hit lines..."
  "$work/gen_hits" "$lines" > "$hits.tmp" && mv "$hits.tmp" "$hits"
fi
echo "input: $hits, $(wc -c < "$hits") bytes"
export SIEVES_NO_LISTING=1

# CPU seconds (user + system) of one command, from /usr/bin/time.
cpu() {
  /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" >/dev/null
  awk '{ printf "%.2f", $1 + $2 }' "$work/time.txt"
}

"$bin/hitsieve" -o "$work/whole.txt" "$hits" >/dev/null
for n in 1 2 4; do
  best_wall=""
  best_cpu=""
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    k=0
    while [ "$k" -lt "$n" ]; do
      /usr/bin/time -f '%U %S' -o "$work/time.$k" "$bin/hitsieve" -part "$k/$n" -o "$work/part.$k" "$hits" >/dev/null &
      k=$((k + 1))
    done
    wait
    end=$(date +%s.%N)
    wall=$(echo "$end - $start" | bc)
    total=$(cat "$work"/time.* | awk '{ s += $1 + $2 } END { printf "%.2f", s }')
    rm -f "$work"/time.*
    [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc)" -eq 1 ] && best_wall=$wall
    [ -z "$best_cpu" ] || [ "$(echo "$total < $best_cpu" | bc)" -eq 1 ] && best_cpu=$total
  done
  k=0
  : >"$work/joined.txt"
  while [ "$k" -lt "$n" ]; do cat "$work/part.$k" >>"$work/joined.txt"; k=$((k + 1)); done
  cmp -s "$work/joined.txt" "$work/whole.txt" || { echo "bench_parts: $n parts do not join to one run's data"; exit 1; }
  [ "$n" -eq 1 ] && one_cpu=$best_cpu
  printf '%d part(s): wall %.2f s, CPU %s s (%.2fx one run)\n' "$n" "$best_wall" "$best_cpu" \
    "$(echo "$best_cpu / $one_cpu" | bc -l)"
done
rm -f "$work"/part.* "$work/joined.txt"
