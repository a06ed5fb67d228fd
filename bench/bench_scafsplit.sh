#!/bin/sh
# scafsplit on a ~1 GiB scaffold FASTA and its ~2 GiB FASTQ twin, against the
# floor (cat of the same file to a file) and seqtk cutN -n 3 (contigs only, no
# AGP). Also times one record-by-record reading pass without output
# (load_fastq --stream): what a first pass for the totals line would add to a
# two-pass splitter. Peak RSS is printed next to the largest scaffold.
# Usage: bench_scafsplit.sh <bin dir> [bases]
set -eu
bin=$1
bases=${2:-1060000000}
here=$(cd "$(dirname "$0")" && pwd)
work=$here/work
mkdir -p "$work"
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)"; exit 1; }
command -v seqtk >/dev/null || { echo "seqtk is needed (apt-get install seqtk)"; exit 1; }


fa=$work/scaffolds.fa
fq=$work/scaffolds.fq
if [ ! -f "$fa" ] || [ ! -f "$fq" ] || [ ! -f "$work/largest" ] || [ "$(stat -c %s "$fa")" -lt "$bases" ]; then
  c++ -O2 -I"$here" -o "$work/gen_scaffolds" "$here/gen_scaffolds.cpp"
  "$work/gen_scaffolds" "$bases" "$fa" "$fq" >"$work/largest"
fi
largest=$(cat "$work/largest")
fa_bytes=$(stat -c %s "$fa")
fq_bytes=$(stat -c %s "$fq")
echo "input: $fa, $fa_bytes bytes; $fq, $fq_bytes bytes"
cat "$fa" "$fq" >/dev/null  # warm the page cache once for every contestant

# The FASTA form carries the targets and gets more runs; seqtk is slow on FASTQ.
hyperfine --style basic --warmup 1 --runs 7 --export-json "$work/scafsplit_fa.json" \
  -n floor_fa "cat $fa >$work/scafsplit_floor.out" \
  -n scafsplit_fa "$bin/scafsplit $fa $work/contigs.fa $work/scaffolds.agp -fastq 0 >$work/scafsplit.console" \
  -n seqtk_fa "seqtk cutN -n 3 $fa >$work/seqtk.fa" \
  -n readpass_fa "$bin/load_fastq --stream $fa >/dev/null" >/dev/null
hyperfine --style basic --warmup 1 --runs 3 --export-json "$work/scafsplit_fq.json" \
  -n floor_fq "cat $fq >$work/scafsplit_floor.out" \
  -n scafsplit_fq "$bin/scafsplit $fq $work/contigs.fq $work/scaffolds_fq.agp >$work/scafsplit.console" \
  -n seqtk_fq "seqtk cutN -n 3 $fq >$work/seqtk.fq" \
  -n readpass_fq "$bin/load_fastq --stream $fq >/dev/null" >/dev/null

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

python3 - "$work/scafsplit_fa.json" "$work/scafsplit_fq.json" "$work/scafsplit_fa.rss" "$work/scafsplit_fq.rss" \
  "$fa_bytes" "$fq_bytes" "$contigs" "$seqtk_contigs" "$largest" "$held_fa" "$held_fq" <<'PY'
import json, sys
largest = int(sys.argv[9])
held = [int(sys.argv[10]), int(sys.argv[11])]
runs = {}
for path in sys.argv[1:3]:
    for r in json.load(open(path))["results"]:
        runs[r["command"]] = (r["median"], r["user"] + r["system"])
rss = [int(open(p).read().split()[-1]) * 1024 for p in sys.argv[3:5]]
size = [int(sys.argv[5]), int(sys.argv[6])]
MiB = 1 << 20
for form, i in (("fa", 0), ("fq", 1)):
    (f, fc), (s, sc), (b, bc), (r, rc) = (runs[n + "_" + form] for n in ("floor", "scafsplit", "seqtk", "readpass"))
    scaffold = largest * (1 if form == "fa" else 2)  # bases, plus qualities in FASTQ
    limit = 64 * MiB + scaffold + held[i]
    print(f"{form.upper()} ({size[i] / MiB:.0f} MiB): median wall time floor {f:.3f} s, scafsplit {s:.3f} s, "
          f"seqtk cutN {b:.3f} s, one reading pass {r:.3f} s")
    print(f"  mean CPU time (user + sys): floor {fc:.3f} s, scafsplit {sc:.3f} s, seqtk cutN {bc:.3f} s, "
          f"reading pass {rc:.3f} s")
    print(f"  scafsplit / floor = {s / f:.2f} (target <= 1.5)")
    print(f"  seqtk / scafsplit = {b / s:.2f} (target >= 4)")
    print(f"  two passes (scafsplit + a reading pass) / floor = {(s + r) / f:.2f}")
    print(f"  peak RSS {rss[i] / MiB:.1f} MiB; largest scaffold {largest / 1e6:.2f} Mb = {scaffold / MiB:.1f} MiB "
          f"with {'qualities' if form == 'fq' else 'no qualities'}; console held back {held[i]} bytes; "
          f"bound 64 MiB + scaffold + held = {limit / MiB:.1f} MiB: {'met' if rss[i] <= limit else 'NOT met'}")
print(f"contigs written: scafsplit {sys.argv[7]}, seqtk cutN {sys.argv[8]}")
PY
