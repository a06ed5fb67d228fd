#!/bin/sh
# hitsieve -part K/N on a generated ~1 GiB hit file, plain and BGZF: the CPU
# time of all N parts together (run one after another) against one run in
# the same script (the parts
# read nothing twice but the few lines around each cut, so it should stay
# within 1.1x), and the wall time of 1, 2 and 4 parts run side by side (what
# N filter jobs of the workflow recipe take on one machine; the only serial
# step after them is joining the parts, which reads the parts, not the
# input). Each N's parts joined must equal one run's data. Medians of RUNS.
# Usage: sh bench/bench_parts.sh <bin dir>   (LINES=... RUNS=... to change)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin=$(cd "$1" && pwd)
lines=${LINES:-10000000}
runs=${RUNS:-5}
need_time
need_commands bgzip bc
need_built "$bin" hitsieve
work=$here/work/parts
mkdir -p "$work"
hits=$here/work/hitsieve/hits_$lines.txt
make_hits "$lines" "$hits"
[ -s "$hits.bgz" ] || bgzip -@2 -c "$hits" >"$hits.bgz"
print_load
export SIEVES_NO_LISTING=1

# middle <number>...: the median of the numbers.
middle() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for input in "$hits" "$hits.bgz"; do
  echo "input: $input, $(stat -c %s "$input") bytes"
  "$bin/hitsieve" -o "$work/whole.txt" "$input" >/dev/null
  for n in 1 2 4; do
    walls=""
    cpus=""
    for _ in $(seq "$runs"); do
      # Wall: the N parts side by side, as N jobs of the recipe run.
      start=$(date +%s.%N)
      k=0
      while [ "$k" -lt "$n" ]; do
        "$bin/hitsieve" -part "$k/$n" -o "$work/part.$k" "$input" >/dev/null &
        k=$((k + 1))
      done
      wait
      end=$(date +%s.%N)
      walls="$walls $(echo "$end - $start" | bc)"
      # CPU: the N parts one after another, so that N processes on fewer
      # cores do not charge each other's waiting to the count.
      k=0
      while [ "$k" -lt "$n" ]; do
        /usr/bin/time -f '%U %S' -o "$work/time.$k" "$bin/hitsieve" -part "$k/$n" -o "$work/part.$k" "$input" >/dev/null
        k=$((k + 1))
      done
      cpus="$cpus $(cat "$work"/time.* | awk '{ s += $1 + $2 } END { printf "%.2f", s }')"
      rm -f "$work"/time.*
    done
    k=0
    : >"$work/joined.txt"
    while [ "$k" -lt "$n" ]; do cat "$work/part.$k" >>"$work/joined.txt"; k=$((k + 1)); done
    cmp -s "$work/joined.txt" "$work/whole.txt" || { echo "bench_parts: $n parts do not join to one run's data"; exit 1; }
    # shellcheck disable=SC2086
    wall=$(middle $walls)
    # shellcheck disable=SC2086
    cpu=$(middle $cpus)
    [ "$n" -eq 1 ] && one_cpu=$cpu && one_wall=$wall
    printf '%d part(s): wall %.2f s (%.2fx one run), CPU %.2f s (%.2fx one run)\n' "$n" "$wall" \
      "$(echo "$wall / $one_wall" | bc -l)" "$cpu" "$(echo "$cpu / $one_cpu" | bc -l)"
  done
done
rm -f "$work"/part.* "$work/joined.txt" "$work/whole.txt"
