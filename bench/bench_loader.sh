#!/bin/sh
# The FASTA/FASTQ loader (decodeFastq + fastaUC, through bench/load_fastq) on
# a ~1 GiB FASTA of ~1 Mb scaffolds in 60-base lines and a ~1 GiB FASTQ of
# 150-base reads, against the floor (cat to /dev/null) and seqtk seq -A.
# Usage: bench_loader.sh <bin dir> [bytes per file]
set -eu
bin=$1
bytes=${2:-1073741824}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
work=$here/work
need_commands hyperfine seqtk jq python3
need_time
need_built "$bin" load_fastq

# Random bases from os.urandom, a few runs of N and soft-masked stretches;
# the files are written in large blocks, so this takes seconds.
generate() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys
kind, path, target = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(7)
acgt = bytes.maketrans(bytes(range(256)), b"ACGT" * 64)
def bases(n):
    return bytearray(os.urandom(n).translate(acgt))
with open(path, "wb", buffering=1 << 24) as out:
    written = 0
    if kind == "fasta":
        bodies = []
        for _ in range(4):
            b = bases(1_000_000)
            for _ in range(20):
                at = random.randrange(len(b) - 5000)
                b[at:at + random.randrange(3, 3000)] = b"N" * random.randrange(3, 3000)
            at = random.randrange(len(b) - 20000)
            b[at:at + 20000] = b[at:at + 20000].lower()
            b = bytes(b[:1_000_000])
            bodies.append(b"".join(b[i:i + 60] + b"\n" for i in range(0, len(b), 60)))
        k = 0
        while written < target:
            rec = b">scaffold_%d len=1000000 cov=31.5\n" % k + bodies[k % 4]
            out.write(rec)
            written += len(rec)
            k += 1
    else:
        qtab = bytes.maketrans(bytes(range(256)), bytes(35 + (i % 40) for i in range(256)))
        pool = [b"\n" + bytes(bases(150)) + b"\n+\n" + os.urandom(150).translate(qtab) + b"\n"
                for _ in range(997)]
        k = 0
        while written < target:
            chunk = b"".join(b"@read_%d 1:N:0:ATCACG" % (k + i) + pool[(k + i) % 997]
                             for i in range(10000))
            out.write(chunk)
            written += len(chunk)
            k += 10000
PY
}

run() {  # <label> <file>
  label=$1
  in=$2
  size=$(stat -c %s "$in")
  entries=$(grep -c '^[>@]' "$in" || true)
  echo "-- $label: $in, $size bytes, $entries entry lines"
  cat "$in" >/dev/null  # warm the page cache once for every contestant
  json=$work/loader_$label.json
  hyperfine --style basic --warmup 1 --runs 7 --export-json "$json" \
    -n floor "cat $in >/dev/null" \
    -n seqtk "seqtk seq -A $in >/dev/null" \
    -n loader "$bin/load_fastq $in >/dev/null" >/dev/null
  /usr/bin/time -f %M -o "$work/loader_$label.rss" "$bin/load_fastq" "$in" >"$work/loader_$label.out"
  floor=$(median "$json" floor)
  seqtk=$(median "$json" seqtk)
  loader=$(median "$json" loader)
  rss=$(cat "$work/loader_$label.rss")
  # Record array: one 64-byte slot per entry line and one in front.
  awk -v f="$floor" -v s="$seqtk" -v l="$loader" -v rss="$rss" -v size="$size" -v n="$entries" 'BEGIN {
    budget = size * 1.05 + (n + 1) * 64
    printf "median wall: cat %.3f s, seqtk %.3f s, loader %.3f s\n", f, s, l
    printf "loader/cat %.2f (target <= 1.5), loader/seqtk %.2f (target < 1)\n", l / f, l / s
    printf "peak RSS %.1f MiB, budget %.1f MiB (file + 5%% + record array): %s\n",
           rss / 1024, budget / 1048576, (rss * 1024 <= budget) ? "within" : "OVER"
  }'
  sed -n '$p' "$work/loader_$label.out"
}

fasta=$work/loader_scaffolds.fa
fastq=$work/loader_reads.fq
[ -f "$fasta" ] && [ "$(stat -c %s "$fasta")" -ge "$bytes" ] || generate fasta "$fasta" "$bytes"
[ -f "$fastq" ] && [ "$(stat -c %s "$fastq")" -ge "$bytes" ] || generate fastq "$fastq" "$bytes"
run fasta "$fasta"
run fastq "$fastq"
[ "${KEEP:-0}" = 1 ] || rm -f "$fasta" "$fastq"  # KEEP=1 keeps them for reruns
