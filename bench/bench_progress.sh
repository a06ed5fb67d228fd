#!/bin/sh
# Cost of the terminal status line. Every run goes through `script`, so each
# tool sees a pseudo-terminal; the runs differ only in where standard error
# goes:
#   on   standard error on the terminal: the line is drawn and redrawn;
#   off  standard error to /dev/null: the hooks only count bytes;
#   base (when BASELINE_BIN names a build without the status line) the same
#        run as "off" with that build, for the cost of the hooks themselves.
# Inputs: a generated hit file (hitsieve's three passes) and a scaffold FASTA
# (scafsplit's load and split). Prints medians and ratios, then (with
# valgrind) instruction counts of the same runs on a slice of each input.
# Usage: sh bench/bench_progress.sh <bin dir>   (LINES=..., MB=..., RUNS=...,
#        BASELINE_BIN=...)
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work/progress
lines=${LINES:-4000000}
mb=${MB:-400}
runs=${RUNS:-7}
base=${BASELINE_BIN:-}
[ -n "$base" ] && base=$(cd "$base" && pwd)
mkdir -p "$work"
need_commands hyperfine jq script

hits=$work/hits_$lines.txt
if [ ! -s "$hits" ]; then
  echo "generating $lines hit lines..."
  awk -v n="$lines" 'BEGIN {
    srand(7)
    for (i = 0; i < n; i++) {
      s = int(rand() * 5000)
      printf "%d\t%d\tread_%08d\tscaffold_%05d\t1\t640\t20311\t20950\t%s\t640\t98.75\t1520\t%d\n",
        i + 1, 100 + s % 900, int(i / 8), s, rand() < 0.5 ? "F" : "R", s % 3 == 0 ? 3000 : 50000 + s
    }
  }' > "$hits.tmp" && mv "$hits.tmp" "$hits"
fi
fasta=$work/scaffolds_${mb}MB.fa
if [ ! -s "$fasta" ]; then
  echo "generating a $mb MB scaffold FASTA..."
  awk -v total="$mb" 'BEGIN {
    srand(11)
    for (i = 0; i < 200000; i++) block = block substr("ACGT", int(rand() * 4) + 1, 1)
    for (i = 0; i < 50; i++) block = substr(block, 1, i * 3900) "NNNNNNNNNN" substr(block, i * 3900 + 11)
    bytes = 0; k = 0
    for (s = 0; bytes < total * 1000000; s++) {
      printf ">scaffold_%d\n", s
      for (l = 0; l < 16000; l++) { print substr(block, (k * 61) % 199000 + 1, 60); k++ }
      bytes += 16000 * 61
    }
  }' > "$fasta.tmp" && mv "$fasta.tmp" "$fasta"
fi
echo "inputs: $(wc -c < "$hits") bytes of hits, $(wc -c < "$fasta") bytes of FASTA"

run() {  # run <bin> <stderr target> <tool and arguments>: one script command line
  b=$1 err=$2
  shift 2
  tool=$1
  shift
  if [ "$err" = tty ]; then
    echo "script -qec \"$b/$tool $* >/dev/null\" /dev/null"
  else
    echo "script -qec \"$b/$tool $* >/dev/null 2>/dev/null\" /dev/null"
  fi
}

measure() {  # measure <name> <tool and arguments>
  name=$1
  shift
  on=$(run "$bin" tty "$@")
  off=$(run "$bin" null "$@")
  without=
  [ -n "$base" ] && without=$(run "$base" null "$@")
  set -- -n on "$on" -n off "$off"
  [ -n "$base" ] && set -- "$@" -n base "$without"
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/$name.json" "$@" >/dev/null
}

measure hitsieve hitsieve "$hits"
measure scafsplit scafsplit "$fasta" "$work/contigs.fa" "$work/scaffolds.agp" -fastq 0

for t in hitsieve scafsplit; do
  on=$(median "$work/$t.json" on)
  off=$(median "$work/$t.json" off)
  b=$( [ -n "$base" ] && median "$work/$t.json" base || echo 0)
  awk -v t=$t -v on="$on" -v off="$off" -v b="$b" 'BEGIN {
    printf "%-9s medians (s): line drawn %.3f, no terminal %.3f", t, on, off
    if (b > 0) printf ", build without the line %.3f", b
    printf "\n%-9s drawing the line: %+.2f%%", t, (on / off - 1) * 100
    if (b > 0) printf ", hooks with no terminal: %+.2f%%", (off / b - 1) * 100
    printf "  (target < 1%%)\n"
  }'
done

# Wall times on a loaded machine swing by more than the cost sought, so the
# same runs are also counted in instructions (valgrind, load-independent) on
# a slice of each input: the first 300,000 hit lines, the first 40 scaffolds.
if command -v valgrind >/dev/null; then
  head -n 300000 "$hits" > "$work/hits_slice.txt"
  awk '/^>/ { n++ } n <= 40' "$fasta" > "$work/scaffolds_slice.fa"
  irefs() {  # irefs <bin> <tty|null> <tool and arguments>
    b=$1 err=$2
    shift 2
    tool=$1
    shift
    cmd="valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null --log-file=$work/cg.log $b/$tool $* >/dev/null"
    [ "$err" = null ] && cmd="$cmd 2>/dev/null"
    script -qec "$cmd" /dev/null >/dev/null
    awk '/I +refs:/ { gsub(",", "", $NF); print $NF }' "$work/cg.log"
  }
  count() {  # count <name> <tool and arguments>
    name=$1
    shift
    on=$(irefs "$bin" tty "$@")
    off=$(irefs "$bin" null "$@")
    b=0
    [ -n "$base" ] && b=$(irefs "$base" null "$@")
    awk -v t="$name" -v on="$on" -v off="$off" -v b="$b" 'BEGIN {
      printf "%-9s instructions: line drawn %d, no terminal %d", t, on, off
      if (b > 0) printf ", build without the line %d", b
      printf "\n%-9s drawing the line: %+.3f%%", t, (on / off - 1) * 100
      if (b > 0) printf ", hooks with no terminal: %+.3f%%", (off / b - 1) * 100
      printf "  (target < 1%%)\n"
    }'
  }
  count hitsieve hitsieve "$work/hits_slice.txt"
  count scafsplit scafsplit "$work/scaffolds_slice.fa" "$work/contigs.fa" "$work/scaffolds.agp" -fastq 0
  rm -f "$work/cg.log" "$work/hits_slice.txt" "$work/scaffolds_slice.fa"
fi
rm -f "$work/contigs.fa" "$work/scaffolds.agp"
