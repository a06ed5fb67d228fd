#!/bin/sh
# scafsplit on a ~1 GiB scaffold FASTA and its ~2 GiB FASTQ twin, against the
# floor (cat of the same file to a file) and seqtk cutN -n 3 (contigs only, no
# AGP). Also times one record-by-record reading pass without output
# (load_fastq --stream): what a first pass for the totals line would add to a
# two-pass splitter. Peak RSS is printed next to the largest scaffold.
#
# Each run of the main comparison replaces the outputs of the run before, as
# a rerun in a pipeline does. scafsplit puts a finished output in place by a
# rename over the old file and then removes the old file, where cat
# truncates and rewrites its output in place; on ext4 the rename starts
# writing the new file to disk (so that a power loss cannot leave an empty
# file under the old name) and the removal frees the old file's blocks. So
# the same pair is also timed with the outputs removed before each run, and
# cat against the floor of such a replacement (cat to a new file, renamed
# over the old one).
# Usage: bench_scafsplit.sh <bin dir> [bases]   (RUNS=... sets the runs of
# the FASTA comparisons, FQ_RUNS=... those of the FASTQ ones)
set -eu
bin=$1
bases=${2:-1060000000}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work
need_commands hyperfine seqtk
need_time

fa=$work/scaffolds.fa
fq=$work/scaffolds.fq
make_scaffolds "$bases" "$fa" "$fq"
largest=$(cat "$work/largest")
fa_bytes=$(stat -c %s "$fa")
fq_bytes=$(stat -c %s "$fq")
echo "input: $fa, $fa_bytes bytes; $fq, $fq_bytes bytes"
cat "$fa" "$fq" >/dev/null  # warm the page cache once for every contestant

# The FASTA form carries the targets and gets more runs; seqtk is slow on FASTQ.
fa_runs=${RUNS:-7}
fq_runs=${FQ_RUNS:-3}
hyperfine --style basic --warmup 1 --runs "$fa_runs" --export-json "$work/scafsplit_fa.json" \
  -n floor_fa "cat $fa >$work/scafsplit_floor.out" \
  -n scafsplit_fa "$bin/scafsplit $fa $work/contigs.fa $work/scaffolds.agp -fastq 0 >$work/scafsplit.console" \
  -n seqtk_fa "seqtk cutN -n 3 $fa >$work/seqtk.fa" \
  -n readpass_fa "$bin/load_fastq --stream $fa >/dev/null" >/dev/null
hyperfine --style basic --warmup 1 --runs "$fq_runs" --export-json "$work/scafsplit_fq.json" \
  -n floor_fq "cat $fq >$work/scafsplit_floor.out" \
  -n scafsplit_fq "$bin/scafsplit $fq $work/contigs.fq $work/scaffolds_fq.agp >$work/scafsplit.console" \
  -n seqtk_fq "seqtk cutN -n 3 $fq >$work/seqtk.fq" \
  -n readpass_fq "$bin/load_fastq --stream $fq >/dev/null" >/dev/null
# Fresh outputs, and the floor of replacing an existing output.
for form in fa fq; do
  if [ "$form" = fa ]; then in=$fa; opt="-fastq 0"; runs=$fa_runs; else in=$fq; opt=""; runs=$fq_runs; fi
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/scafsplit_${form}_fresh.json" \
    --prepare "rm -f $work/scafsplit_floor.out $work/fresh.contigs $work/fresh.agp" \
    -n "fresh_floor_$form" "cat $in >$work/scafsplit_floor.out" \
    -n "fresh_scafsplit_$form" "$bin/scafsplit $in $work/fresh.contigs $work/fresh.agp $opt >$work/scafsplit.console" \
    >/dev/null
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/scafsplit_${form}_replace.json" \
    -n "replace_floor_$form" "cat $in >$work/scafsplit_floor.new && mv $work/scafsplit_floor.new $work/scafsplit_floor.out" \
    >/dev/null
done
rm -f "$work/fresh.contigs" "$work/fresh.agp"

/usr/bin/time -f %M -o "$work/scafsplit_fa.rss" "$bin/scafsplit" "$fa" "$work/contigs.fa" "$work/scaffolds.agp" -fastq 0 >"$work/console_fa"
/usr/bin/time -f %M -o "$work/scafsplit_fq.rss" "$bin/scafsplit" "$fq" "$work/contigs.fq" "$work/scaffolds_fq.agp" >"$work/console_fq"
# Console bytes held back until the totals line: the lines between it and
# "All jobs finished".
held() { sed -n '/^Total memory = /,/^All jobs finished$/p' "$1" | sed '1d;$d' | wc -c; }
held_fa=$(held "$work/console_fa")
held_fq=$(held "$work/console_fq")
contigs=$(grep -c '^>' "$work/contigs.fa" || true)
seqtk_contigs=$(grep -c '^>' "$work/seqtk.fa" || true)
rm -f "$work/scafsplit_floor.out" "$work/contigs.fq" "$work/seqtk.fq" "$work/console_fa" "$work/console_fq"

python3 - "$work/scafsplit_fa.json" "$work/scafsplit_fq.json" "$work/scafsplit_fa_fresh.json" "$work/scafsplit_fq_fresh.json" \
  "$work/scafsplit_fa_replace.json" "$work/scafsplit_fq_replace.json" "$work/scafsplit_fa.rss" "$work/scafsplit_fq.rss" \
  "$fa_bytes" "$fq_bytes" "$contigs" "$seqtk_contigs" "$largest" "$held_fa" "$held_fq" <<'PY'
import json, sys
a = sys.argv[1:]
largest = int(a[12])
held = [int(a[13]), int(a[14])]
runs = {}
for path in a[0:6]:
    for r in json.load(open(path))["results"]:
        runs[r["command"]] = (r["median"], r["user"] + r["system"])
rss = [int(open(p).read().split()[-1]) * 1024 for p in a[6:8]]
size = [int(a[8]), int(a[9])]
MiB = 1 << 20
target = {"fa": 1.3, "fq": 1.1}
for form, i in (("fa", 0), ("fq", 1)):
    (f, fc), (s, sc), (b, bc), (r, rc) = (runs[n + "_" + form] for n in ("floor", "scafsplit", "seqtk", "readpass"))
    (ff, ffc), (fs, fsc), (rf, rfc) = (runs[n + "_" + form] for n in ("fresh_floor", "fresh_scafsplit", "replace_floor"))
    scaffold = largest * (1 if form == "fa" else 2)  # bases, plus qualities in FASTQ
    limit = 64 * MiB + scaffold + held[i]
    print(f"{form.upper()} ({size[i] / MiB:.0f} MiB): median wall time floor {f:.3f} s, scafsplit {s:.3f} s, "
          f"seqtk cutN {b:.3f} s, one reading pass {r:.3f} s")
    print(f"  mean CPU time (user + sys): floor {fc:.3f} s, scafsplit {sc:.3f} s, seqtk cutN {bc:.3f} s, "
          f"reading pass {rc:.3f} s")
    print(f"  scafsplit / floor = {s / f:.2f} (target <= {target[form]})")
    print(f"  outputs removed before each run: floor {ff:.3f} s (CPU {ffc:.3f} s), scafsplit {fs:.3f} s "
          f"(CPU {fsc:.3f} s): scafsplit / floor = {fs / ff:.2f}")
    print(f"  replacing the old output by a rename, as scafsplit does: floor (cat to a new file, mv over the old) "
          f"{rf:.3f} s: scafsplit / that floor = {s / rf:.2f}")
    print(f"  seqtk / scafsplit = {b / s:.2f} (target >= 4)")
    print(f"  two passes (scafsplit + a reading pass) / floor = {(s + r) / f:.2f}")
    print(f"  peak RSS {rss[i] / MiB:.1f} MiB; largest scaffold {largest / 1e6:.2f} Mb = {scaffold / MiB:.1f} MiB "
          f"with {'qualities' if form == 'fq' else 'no qualities'}; console held back {held[i]} bytes; "
          f"bound 64 MiB + scaffold + held = {limit / MiB:.1f} MiB: {'met' if rss[i] <= limit else 'NOT met'}")
print(f"contigs written: scafsplit {a[10]}, seqtk cutN {a[11]}")
PY
