#!/bin/sh
# linksift on a ~1 GiB merge-link file against the floor of a three-pass
# design (three reads and one write of the file with cat) and a mawk script.
# Usage: bench_linksift.sh <bin dir> [bytes]
set -eu
bin=$1
bytes=${2:-1073741824}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work
need_commands hyperfine
need_time

in=$work/links.txt
make_links "$bytes" "$in"
lines=$(wc -l <"$in")
echo "input: $in, $(stat -c %s "$in") bytes, $lines lines"
cat "$in" >/dev/null  # warm the page cache once for every contestant

runs=${RUNS:-5}
# floor: cat truncates its old output and writes over it in place. linksift
# writes a new file and renames it over the old one (a failed run never
# leaves a half-written output), and on ext4 the rename starts writing the
# new file out and the old one's blocks must be freed: floor_replace pays
# that too (cat to a new file, mv over the old). The fresh pair has no old
# output to replace.
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/linksift.json" \
  -n floor "cat $in >/dev/null; cat $in >/dev/null; cat $in >/dev/null; cat $in >$work/floor.out" \
  -n floor_replace "cat $in >/dev/null; cat $in >/dev/null; cat $in >/dev/null; cat $in >$work/floor.new && mv $work/floor.new $work/floor.out" \
  -n linksift "$bin/linksift $in $work/linksift.out >$work/linksift.console" \
  -n mawk "mawk -v out=$work/mawk.out -f $here/linksift_baseline.awk $in >$work/mawk.console" >/dev/null
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/linksift_fresh.json" \
  --prepare "rm -f $work/floor.out $work/fresh.out" \
  -n fresh_floor "cat $in >/dev/null; cat $in >/dev/null; cat $in >/dev/null; cat $in >$work/floor.out" \
  -n fresh_linksift "$bin/linksift $in $work/fresh.out >$work/linksift.console" >/dev/null
rm -f "$work/fresh.out" "$work/floor.new"

/usr/bin/time -f %M -o "$work/linksift.rss" "$bin/linksift" "$in" "$work/linksift.out" >/dev/null
cmp -s "$work/linksift.out" "$work/mawk.out" && same=yes || same=NO

python3 - "$work/linksift.json" "$work/linksift.rss" "$lines" "$same" "$work/linksift_fresh.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
runs.update({r["command"]: r["median"] for r in json.load(open(sys.argv[5]))["results"]})
rss_kib = int(open(sys.argv[2]).read().split()[-1])
lines = int(sys.argv[3])
f, l, m = runs["floor"], runs["linksift"], runs["mawk"]
fr, ff, fl = runs["floor_replace"], runs["fresh_floor"], runs["fresh_linksift"]
print(f"median wall time: floor {f:.3f} s, linksift {l:.3f} s, mawk {m:.3f} s")
bound = 64 + lines / 8 / 1024 / 1024
print(f"linksift / floor = {l / f:.2f} (target <= 1.3)")
print(f"linksift / floor_replace (old output replaced by a rename) = {l / fr:.2f} (floor_replace {fr:.3f} s)")
print(f"fresh outputs: linksift {fl:.3f} s / floor {ff:.3f} s = {fl / ff:.2f}")
print(f"mawk / linksift  = {m / l:.2f} (target >= 6.0)")
print(f"peak RSS: {rss_kib / 1024:.1f} MiB (bound 64 MiB + 1 bit per line = {bound:.1f} MiB)")
print(f"output identical to the mawk baseline: {sys.argv[4]}")
PY
