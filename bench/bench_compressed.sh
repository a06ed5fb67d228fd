#!/bin/sh
# Compressed input and output, against baselines measured in the same run:
# - the inflate libraries we could use (bench/inflate_candidates), on the
#   gzip -6 and the bgzip form of the 1 GiB scaffold FASTA;
# - scafsplit on the .gz and the BGZF file against igzip -d to /dev/null plus
#   scafsplit on the plain file (target <= 1.3), and against seqtk cutN on the
#   same .gz (target: scafsplit faster);
# - hitsieve on the gzipped 10 M-line hit file against its plain run plus
#   three igzip -d to /dev/null (target <= 1.5);
# - writing contigs.fa.gz, against bgzip -@2 of the plain contigs;
# - peak memory of scafsplit on compressed input against the plain file's
#   bound (1.1 x decompressed size + 64 MiB).
# The inputs are those of bench_scafsplit.sh and bench_hitsieve.sh, kept
# under bench/work/.
# Usage: bench_compressed.sh <bin dir> [runs]
set -eu
bin=$1
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work
need_commands hyperfine seqtk igzip bgzip python3
need_time

fa=$work/scaffolds.fa
make_scaffolds 1060000000 "$fa" "$work/scaffolds.fq"
hits=$work/hitsieve/hits_10000000.txt
make_hits 10000000 "$hits"
gz=$work/scaffolds.fa.gz
bgz=$work/scaffolds.fa.bgz.gz
hitsgz=$work/hitsieve/hits_10000000.txt.gz
[ -s "$gz" ] || { gzip -6 -c "$fa" >"$gz.tmp" && mv "$gz.tmp" "$gz"; }
[ -s "$bgz" ] || { bgzip -@2 -c "$fa" >"$bgz.tmp" && mv "$bgz.tmp" "$bgz"; }
[ -s "$hitsgz" ] || { gzip -6 -c "$hits" >"$hitsgz.tmp" && mv "$hitsgz.tmp" "$hitsgz"; }
echo "inputs: $fa $(stat -c %s "$fa") bytes; gzip -6 $(stat -c %s "$gz"); bgzip $(stat -c %s "$bgz")"
echo "        $hits $(stat -c %s "$hits") bytes; gzip -6 $(stat -c %s "$hitsgz")"
print_load
cat "$fa" "$gz" "$bgz" "$hits" "$hitsgz" >/dev/null

echo "== inflate libraries, one thread each, 1 MiB output buffer (libdeflate: whole buffer)"
echo "gzip -6:"
"$bin/inflate_candidates" "$gz"
echo "bgzip:"
"$bin/inflate_candidates" "$bgz"

o=$work/compressed
mkdir -p "$o"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$o/scafsplit.json" \
  -n igzip_gz "igzip -d -c $gz >/dev/null" \
  -n igzip_bgz "igzip -d -c $bgz >/dev/null" \
  -n scafsplit_plain "$bin/scafsplit $fa $o/plain.fa $o/plain.agp -fastq 0 >/dev/null" \
  -n scafsplit_gz "$bin/scafsplit $gz $o/gz.fa $o/gz.agp -fastq 0 >/dev/null" \
  -n scafsplit_bgz "$bin/scafsplit $bgz $o/bgz.fa $o/bgz.agp -fastq 0 >/dev/null" >/dev/null
# Deflating random-looking DNA at level 6 is slow (bgzip's default level, given
# to scafsplit too so that both sides do the same work): one run each. The
# default level is measured in bench_gz_output.sh.
hyperfine --style basic --runs 1 --export-json "$o/write.json" \
  -n scafsplit_out_gz "$bin/scafsplit $fa $o/out.fa.gz $o/out.agp -fastq 0 -level 6 >/dev/null" \
  -n bgzip_contigs "bgzip -@2 -c $o/plain.fa >$o/bgzip.fa.gz" >/dev/null
hyperfine --style basic --runs 1 --export-json "$o/seqtk.json" \
  -n seqtk_gz "seqtk cutN -n 3 $gz >$o/seqtk.fa" >/dev/null
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$o/hitsieve.json" \
  -n igzip_hits "igzip -d -c $hitsgz >/dev/null" \
  -n hitsieve_plain "$bin/hitsieve $hits >$o/hits_plain.out" \
  -n hitsieve_gz "$bin/hitsieve $hitsgz >$o/hits_gz.out" >/dev/null

/usr/bin/time -f %M -o "$o/plain.rss" "$bin/scafsplit" "$fa" "$o/plain.fa" "$o/plain.agp" -fastq 0 >/dev/null
/usr/bin/time -f %M -o "$o/gz.rss" "$bin/scafsplit" "$gz" "$o/gz.fa" "$o/gz.agp" -fastq 0 >/dev/null
/usr/bin/time -f %M -o "$o/bgz.rss" "$bin/scafsplit" "$bgz" "$o/bgz.fa" "$o/bgz.agp" -fastq 0 >/dev/null

same=yes
cmp -s "$o/plain.fa" "$o/gz.fa" && cmp -s "$o/plain.fa" "$o/bgz.fa" && cmp -s "$o/plain.agp" "$o/gz.agp" || same=NO
zcat "$o/out.fa.gz" | cmp -s - "$o/plain.fa" || same=NO
# The kept lines follow the "reads:" line; the start-up listing differs per run.
awk 'f; /^reads: /{f=1}' "$o/hits_plain.out" >"$o/a"
awk 'f; /^reads: /{f=1}' "$o/hits_gz.out" >"$o/b"
cmp -s "$o/a" "$o/b" || same=NO
echo "outputs of the compressed runs equal the plain runs': $same"

python3 - "$o" "$(stat -c %s "$fa")" <<'PY'
import json, sys
o, size = sys.argv[1], int(sys.argv[2])
t = {}
for name in ("scafsplit", "write", "seqtk", "hitsieve"):
    for r in json.load(open(f"{o}/{name}.json"))["results"]:
        t[r["command"]] = r["median"]
rss = {k: int(open(f"{o}/{k}.rss").read().split()[-1]) * 1024 for k in ("plain", "gz", "bgz")}
MiB = 1 << 20
print("median wall times (s): " + ", ".join(f"{k} {v:.2f}" for k, v in t.items()))
for form in ("gz", "bgz"):
    base = t["igzip_" + form] + t["scafsplit_plain"]
    print(f"scafsplit on {form}: {t['scafsplit_' + form]:.2f} s / (igzip -d {t['igzip_' + form]:.2f} + "
          f"scafsplit plain {t['scafsplit_plain']:.2f}) = {t['scafsplit_' + form] / base:.2f} (target <= 1.3)")
print(f"seqtk cutN on gz / scafsplit on gz = {t['seqtk_gz'] / t['scafsplit_gz']:.2f} (target > 1.0)")
base = t["hitsieve_plain"] + 3 * t["igzip_hits"]
print(f"hitsieve on gz: {t['hitsieve_gz']:.2f} s / (plain {t['hitsieve_plain']:.2f} + 3 x igzip -d "
      f"{t['igzip_hits']:.2f}) = {t['hitsieve_gz'] / base:.2f} (target <= 1.5)")
extra = t["scafsplit_out_gz"] - t["scafsplit_plain"]
print(f"writing contigs.fa.gz: scafsplit with .gz contigs {t['scafsplit_out_gz']:.2f} s, plain {t['scafsplit_plain']:.2f} s "
      f"(compression adds {extra:.2f} s); bgzip -@2 of the plain contigs {t['bgzip_contigs']:.2f} s; "
      f"ratio added / bgzip = {extra / t['bgzip_contigs']:.2f}")
limit = 1.1 * size + 64 * MiB
for k in ("plain", "gz", "bgz"):
    print(f"peak RSS scafsplit on {k}: {rss[k] / MiB:.0f} MiB (bound {limit / MiB:.0f} MiB: "
          f"{'within' if rss[k] <= limit else 'OVER'})")
PY
rm -f "$o"/*.fa "$o"/*.agp "$o"/*.gz "$o"/*.out "$o/a" "$o/b"
