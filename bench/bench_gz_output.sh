#!/bin/sh
# The cost of a .gz output, on real genomes: Debian's ragout-examples and
# kleborate-examples (E. coli, H. pylori, S. aureus, V. cholerae and
# Klebsiella assemblies, about 85 Mb together), as one scaffold file.
# In one run, against baselines measured in the same run:
# - scafsplit to plain contigs (the baseline), and to contigs.fa.gz at the
#   default level and at -level 1, 4 and 6;
# - bgzip -@2 of the plain contigs at levels 1, 4 and 6 (6: its default).
# Prints the median times, the ratio of each .gz run to the plain run, and
# the sizes against bgzip's default. Targets for the default level: at most
# 2x the plain run, at most 20% larger than bgzip's default.
# Usage: bench_gz_output.sh <bin dir> [runs]
set -eu
bin=$1
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work/gz_output
mkdir -p "$work"
need_commands hyperfine bgzip python3 xzcat

fa=$work/genomes.fa
if [ ! -s "$fa" ]; then
  genomes=$(ls /usr/share/doc/ragout/examples/*/references/*.fasta.gz /usr/share/doc/ragout/examples/*/*_contigs.fasta.gz \
    /usr/share/doc/kleborate/examples/data/*.fna.xz 2>/dev/null || true)
  [ -n "$genomes" ] || { echo "ragout-examples and kleborate-examples are needed (scripts/ensure-deps.sh bench)"; exit 1; }
  for g in $genomes; do
    case $g in
      *.xz) xzcat "$g" ;;
      *) zcat "$g" ;;
    esac
  done >"$fa.tmp"
  mv "$fa.tmp" "$fa"
fi
echo "input: $fa $(stat -c %s "$fa") bytes, $(grep -c '>' "$fa") sequences"
print_load
cat "$fa" >/dev/null

o=$work/out
mkdir -p "$o"
split() { echo "$bin/scafsplit $fa $o/$1 $o/$1.agp -fastq 0 $2 >/dev/null"; }
"$bin/scafsplit" "$fa" "$o/plain.fa" "$o/plain.agp" -fastq 0 >/dev/null
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$o/times.json" \
  -n plain "$(split plain.fa '')" \
  -n gz_default "$(split default.fa.gz '')" \
  -n gz_level1 "$(split l1.fa.gz '-level 1')" \
  -n gz_level4 "$(split l4.fa.gz '-level 4')" \
  -n gz_level6 "$(split l6.fa.gz '-level 6')" \
  -n bgzip_l1 "bgzip -@2 -l 1 -c $o/plain.fa >$o/bgzip1.fa.gz" \
  -n bgzip_l4 "bgzip -@2 -l 4 -c $o/plain.fa >$o/bgzip4.fa.gz" \
  -n bgzip_l6 "bgzip -@2 -l 6 -c $o/plain.fa >$o/bgzip6.fa.gz" >/dev/null

python3 - "$o" <<'PY'
import json, os, sys
o = sys.argv[1]
runs = {r["command"]: sorted(r["times"])[len(r["times"]) // 2] for r in json.load(open(o + "/times.json"))["results"]}
files = {"plain": "plain.fa", "gz_default": "default.fa.gz", "gz_level1": "l1.fa.gz", "gz_level4": "l4.fa.gz",
         "gz_level6": "l6.fa.gz", "bgzip_l1": "bgzip1.fa.gz", "bgzip_l4": "bgzip4.fa.gz", "bgzip_l6": "bgzip6.fa.gz"}
plain = runs["plain"]
reference = os.path.getsize(os.path.join(o, "bgzip6.fa.gz"))
print("%-11s %9s %12s %14s %14s" % ("run", "median s", "x plain run", "bytes", "x bgzip -l 6"))
for name, path in files.items():
    size = os.path.getsize(os.path.join(o, path))
    print("%-11s %9.3f %12.2f %14d %14.3f" % (name, runs[name], runs[name] / plain, size, size / reference))
d = runs["gz_default"] / plain
s = os.path.getsize(os.path.join(o, "default.fa.gz")) / reference
print("default level: %.2fx the plain run (target <= 2), %.3fx bgzip's default size (target <= 1.2): %s"
      % (d, s, "met" if d <= 2 and s <= 1.2 else "NOT met"))
PY
