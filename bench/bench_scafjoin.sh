#!/bin/sh
# scafjoin on the contigs and AGP that scafsplit makes of a ~1 GiB scaffold
# FASTA: the round trip (scafsplit, then scafjoin, bases compared), scafjoin
# against `cat CONTIGS > OUT` on plain contigs with their index, against
# `bgzip -dc -@2 CONTIGS > OUT` on BGZF contigs, and once with the objects in
# reverse order, so that every contig is read through the faidx index. Peak
# RSS is printed next to the largest scaffold. Then RUNS rounds (default 5)
# of paired runs, one contestant after another in each round: `cat`,
# `dd bs=1M` (a read and a write of each byte, with no work between), the
# join in AGP order, the objects in a random order with the index there, and
# the same with the index removed first (the run builds it); medians of wall
# and CPU time and their ratios to `cat`, and the index the join built
# against samtools'.
# Usage: bench_scafjoin.sh <bin dir> [bases]
set -eu
bin=$1
bases=${2:-1060000000}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work
need_commands hyperfine bgzip samtools
need_time

fa=$work/scaffolds.fa
make_scaffolds "$bases" "$fa" /dev/null
largest=$(cat "$work/largest")
c=$work/join_contigs.fa
agp=$work/join.agp
out=$work/joined.fa

# The round trip, timed once each.
start=$(date +%s.%N)
"$bin/scafsplit" "$fa" "$c" "$agp" -fastq 0 -unique 1 >"$work/join_split.console"
mid=$(date +%s.%N)
"$bin/scafjoin" "$agp" "$c" "$out" >"$work/join.console"
end=$(date +%s.%N)
# The joined scaffolds against the input: the same names, and the bases
# upper-cased, whole or but for a tail that no AGP line covers (the second N
# of a scaffold that ends in exactly NN).
roundtrip=$(python3 - "$fa" "$out" <<'PY'
import sys

def records(path):
    name, seq = None, []
    with open(path) as f:
        for line in f:
            if line.startswith(">"):
                if name is not None:
                    yield name, "".join(seq)
                name, seq = line[1:].split()[0], []
            else:
                seq.append(line.rstrip("\n"))
    if name is not None:
        yield name, "".join(seq)

whole = tail = wrong = 0
for (n1, s1), (n2, s2) in zip(records(sys.argv[1]), records(sys.argv[2])):
    s1 = s1.upper()
    if n1 != n2:
        wrong += 1
    elif s1 == s2:
        whole += 1
    elif s1.startswith(s2) and s1[len(s2):] == "N" and s1.endswith("NN"):
        tail += 1
    else:
        wrong += 1
print(f"{whole} scaffolds equal, {tail} without the uncovered last N of a closing NN, {wrong} different")
PY
)
rm -f "$c.fai" "$c.gz" "$c.gz.fai" "$c.gz.gzi"
samtools faidx "$c"
bgzip -@2 -c "$c" >"$c.gz"
samtools faidx "$c.gz"
# Plain gzip contigs out of AGP order are refused; the alternative would be
# to inflate them once to a temporary and index that: what it would cost.
if command -v igzip >/dev/null; then
  igzip -c "$c" >"$work/join_plain.gz"
  t0=$(date +%s.%N)
  igzip -dc "$work/join_plain.gz" >"$work/join_tmp.fa"
  t1=$(date +%s.%N)
  samtools faidx "$work/join_tmp.fa"
  t2=$(date +%s.%N)
  inflate_s=$(awk "BEGIN { print $t1 - $t0 }")
  index_s=$(awk "BEGIN { print $t2 - $t1 }")
  rm -f "$work/join_plain.gz" "$work/join_tmp.fa" "$work/join_tmp.fa.fai"
else
  inflate_s=0
  index_s=0
fi
# The objects in reverse order: no contig is the next record.
awk -F'\t' '{ if ($1 != last) { n++; last = $1 } print n "\t" $0 }' "$agp" | sort -t"$(printf '\t')" -k1,1nr -s |
  cut -f2- >"$work/join_reversed.agp"
cat "$c" "$c.gz" "$agp" >/dev/null  # warm the page cache once for every contestant

hyperfine --style basic --warmup 1 --runs 5 --export-json "$work/scafjoin.json" \
  -n floor_plain "cat $c >$work/join_floor.out" \
  -n scafjoin_plain "$bin/scafjoin $agp $c $out >/dev/null" \
  -n floor_bgzf "bgzip -dc -@2 $c.gz >$work/join_floor.out" \
  -n scafjoin_bgzf "$bin/scafjoin $agp $c.gz $out >/dev/null" \
  -n scafjoin_indexed "$bin/scafjoin $work/join_reversed.agp $c $out >/dev/null" >/dev/null

# The objects in a random order (seeded, so every run sees the same one).
awk -F'\t' '{ if ($1 != last) { n++; last = $1 } print n "\t" $0 }' "$agp" |
  awk -F'\t' 'BEGIN { srand(31) } { if (!($1 in key)) key[$1] = rand(); print key[$1] "\t" $0 }' |
  sort -t"$(printf '\t')" -k1,1g -k2,2n -s | cut -f3- >"$work/join_shuffled.agp"
shuffled=$work/join_shuffled.agp
rounds=$work/scafjoin_rounds.txt
: >"$rounds"
print_load
cp "$c.fai" "$work/join_samtools.fai"
# One run of a contestant, after the writes of the one before have reached
# the disk (sync, not timed); each round runs them in another random order.
contestant() {
  sync
  case $1 in
    cat) timed cat "$rounds" sh -c "cat $c >$work/join_floor.out" ;;
    dd) timed dd "$rounds" dd if="$c" of="$work/join_floor.out" bs=1M status=none ;;
    in_order) timed in_order "$rounds" "$bin/scafjoin" "$agp" "$c" "$out" ;;
    shuffled_indexed)
      [ -f "$c.fai" ] || samtools faidx "$c"
      timed shuffled_indexed "$rounds" "$bin/scafjoin" "$shuffled" "$c" "$out"
      ;;
    shuffled_first_run)
      rm -f "$c.fai"
      timed shuffled_first_run "$rounds" "$bin/scafjoin" "$shuffled" "$c" "$out"
      ;;
  esac
}
for i in $(seq "${RUNS:-5}"); do
  for k in $(echo cat dd in_order shuffled_indexed shuffled_first_run |
    awk -v r="$i" '{ srand(r); for (k = NF; k > 1; k--) { j = int(rand() * k) + 1; t = $k; $k = $j; $j = t } print }'); do
    contestant "$k"
  done
done
[ -f "$c.fai" ] || samtools faidx "$c"
rss_shuffled=$(peak_rss_kb "$bin/scafjoin" "$shuffled" "$c" "$out")
rm -f "$c.fai"
rss_first=$(peak_rss_kb "$bin/scafjoin" "$shuffled" "$c" "$out")
echo "the index the first run built equals samtools faidx's: $(agree "$c.fai" "$work/join_samtools.fai")"
python3 - "$rounds" "$rss_shuffled" "$rss_first" <<'PY'
import statistics, sys
wall, cpu = {}, {}
for line in open(sys.argv[1]):
    name, w, c = line.split()
    wall.setdefault(name, []).append(float(w))
    cpu.setdefault(name, []).append(float(c))
med = {k: statistics.median(v) for k, v in wall.items()}
cmed = {k: statistics.median(v) for k, v in cpu.items()}
targets = {"in_order": 1.3, "shuffled_indexed": 1.6, "shuffled_first_run": 2.5}
print(f"paired rounds: {len(wall['cat'])}; median cat {med['cat']:.3f} s wall, {cmed['cat']:.3f} s CPU; "
      f"dd bs=1M (each byte read into memory and written back, the floor of a join) {med['dd']:.3f} s wall "
      f"({med['dd'] / med['cat']:.2f}x cat), {cmed['dd']:.3f} s CPU")
for k, t in targets.items():
    r = med[k] / med["cat"]
    print(f"  {k}: median {med[k]:.3f} s, ratio to cat {r:.2f} (target <= {t}: {'met' if r <= t else 'NOT met'}); "
          f"{med[k] / med['dd']:.2f}x dd; CPU {cmed[k]:.3f} s ({cmed[k] / cmed['cat']:.2f}x cat's); "
          f"runs {', '.join(f'{x:.2f}' for x in wall[k])}")
print(f"peak RSS: shuffled with the index {int(sys.argv[2]) / 1024:.1f} MiB, building it {int(sys.argv[3]) / 1024:.1f} MiB")
PY
samtools faidx "$c"

rss_plain=$(peak_rss_kb "$bin/scafjoin" "$agp" "$c" "$out")
rss_bgzf=$(peak_rss_kb "$bin/scafjoin" "$agp" "$c.gz" "$out")
rss_indexed=$(peak_rss_kb "$bin/scafjoin" "$work/join_reversed.agp" "$c" "$out")
rm -f "$work/join_floor.out" "$out"

python3 - "$work/scafjoin.json" "$largest" "$rss_plain" "$rss_bgzf" "$rss_indexed" \
  "$(stat -c %s "$c")" "$(stat -c %s "$c.gz")" "$(awk "BEGIN { print $mid - $start }")" "$(awk "BEGIN { print $end - $mid }")" \
  "$roundtrip" "$inflate_s" "$index_s" <<'PY'
import json, sys
runs = {r["command"]: (r["median"], r["user"] + r["system"]) for r in json.load(open(sys.argv[1]))["results"]}
largest = int(sys.argv[2])
rss = {k: int(v) * 1024 for k, v in zip(("plain", "bgzf", "indexed"), sys.argv[3:6])}
plain_bytes, bgzf_bytes = int(sys.argv[6]), int(sys.argv[7])
MiB = 1 << 20
print(f"round trip on {plain_bytes / MiB:.0f} MiB of contigs: scafsplit {float(sys.argv[8]):.2f} s, "
      f"scafjoin {float(sys.argv[9]):.2f} s; {sys.argv[10]}")
fp, sp = runs["floor_plain"][0], runs["scafjoin_plain"][0]
fb, sb = runs["floor_bgzf"][0], runs["scafjoin_bgzf"][0]
si = runs["scafjoin_indexed"][0]
print(f"plain contigs: median cat {fp:.3f} s, scafjoin {sp:.3f} s: ratio {sp / fp:.2f} (target <= 1.5)")
print(f"BGZF contigs ({bgzf_bytes / MiB:.0f} MiB): median bgzip -dc -@2 {fb:.3f} s, scafjoin {sb:.3f} s: "
      f"ratio {sb / fb:.2f} (target <= 1.3)")
print(f"plain contigs, objects in reverse order (all through the index): scafjoin {si:.3f} s: "
      f"ratio to cat {si / fp:.2f}")
print("  mean CPU time (user + sys): " + ", ".join(f"{k} {v[1]:.3f} s" for k, v in runs.items()))
inflate, index = float(sys.argv[11]), float(sys.argv[12])
if inflate > 0:
    print(f"plain gzip out of order, if inflated to a temporary: inflate and write {inflate:.2f} s + "
          f"index {index:.2f} s = {(inflate + index) / sp:.2f} x the in-order join, and "
          f"{plain_bytes / MiB:.0f} MiB of temporary disk (refused instead, with the bgzip command)")
limit = largest + 64 * MiB
for k, v in rss.items():
    print(f"peak RSS {k}: {v / MiB:.1f} MiB; largest scaffold {largest / MiB:.1f} MiB + 64 MiB = "
          f"{limit / MiB:.1f} MiB: {'met' if v <= limit else 'NOT met'}")
PY
