#!/bin/sh
# Runs workflow/Snakefile with Debian's snakemake on the examples, 3 shards:
# the joined data of every hit filter must equal one whole run's, from a
# plain and a gzip hit file, and scafsplit over two assembly files must give
# one whole run's outputs. A shard with a malformed line must fail the
# workflow with the tool's message in Snakemake's output.
#   tests/workflow_test.sh <folder of the built tools>
set -u
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
snakefile="$root/workflow/Snakefile"
examples="$root/examples"
command -v snakemake >/dev/null 2>&1 || { echo "snakemake is not installed (scripts/ensure-deps.sh test)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

run_workflow() {  # <folder> <config words...>
  dir=$1
  shift
  snakemake -s "$snakefile" --directory "$dir" --cores 2 --quiet --config bin="$bin" "$@" \
    >"$dir.snakemake.log" 2>&1
}

gzip -c "$examples/hits.txt" >"$work/hits.txt.gz"
for tool in hitsieve hitsieve_merge hitsieve_rc; do
  input="$examples/hits.txt"
  [ "$tool" = hitsieve_merge ] && input="$examples/hits_scored.txt"
  "$bin/$tool" -o "$work/$tool.whole.txt" "$input" >/dev/null || fail "$tool whole run"
  for form in plain gzip; do
    hits=$input
    [ "$form" = gzip ] && { gzip -c "$input" >"$work/$tool.in.gz"; hits="$work/$tool.in.gz"; }
    dir="$work/$tool.$form"
    mkdir -p "$dir"
    if run_workflow "$dir" hits="$hits" shards=3 tool="$tool"; then
      cmp -s "$dir/results/$tool.txt" "$work/$tool.whole.txt" || fail "$tool ($form): joined data differs from one run"
      [ "$(ls "$dir/results/logs" | wc -l)" -eq 3 ] || fail "$tool ($form): not one log per shard"
    else
      fail "$tool ($form): workflow failed"
      cat "$dir.snakemake.log"
    fi
  done
done

# The shards really are cut: three non-empty shards of whole read groups.
python3 "$root/workflow/scripts/shard_hits.py" "$examples/hits.txt" "$work/s1" "$work/s2" "$work/s3"
for s in s1 s2 s3; do [ -s "$work/$s" ] || fail "shard $s is empty"; done
cat "$work/s1" "$work/s2" "$work/s3" | cmp -s - "$examples/hits.txt" || fail "shards do not join to the input"

# scafsplit over two files: each job names its contigs after their
# scaffolds, so the joined outputs are those of one run over both files, and
# no contig name repeats.
grep -n '^>ctg' "$examples/scaffolds.fa" >/dev/null || fail "examples/scaffolds.fa changed: no ctg scaffold"
awk '/^>/{part = /^>ctg/ ? 2 : 1} {print > (part == 2 ? b : a)}' a="$work/asm1.fa" b="$work/asm2.fa" \
  "$examples/scaffolds.fa"
cat "$work/asm1.fa" "$work/asm2.fa" >"$work/asm.fa"
"$bin/scafsplit" "$work/asm.fa" "$work/whole.fq" "$work/whole.agp" -names scaffold >/dev/null 2>&1
dir="$work/split"
mkdir -p "$dir"
if run_workflow "$dir" assemblies="$work/asm1.fa,$work/asm2.fa"; then
  cmp -s "$dir/results/contigs.fq" "$work/whole.fq" || fail "scafsplit: joined contigs differ from one run"
  cmp -s "$dir/results/scaffolds.agp" "$work/whole.agp" || fail "scafsplit: joined AGP differs from one run"
  [ -z "$(awk 'NR % 4 == 1' "$dir/results/contigs.fq" | sort | uniq -d)" ] ||
    fail "scafsplit: joined contigs repeat a name"
else
  fail "scafsplit workflow failed"
  cat "$dir.snakemake.log"
fi

# A malformed line in the middle of the file: its shard fails, and the
# tool's message is in Snakemake's output.
awk 'NR == 10 {print "1 2 broken_read"} {print}' "$examples/hits.txt" >"$work/broken.txt"
dir="$work/broken"
mkdir -p "$dir"
if run_workflow "$dir" hits="$work/broken.txt" shards=3; then
  fail "a malformed shard did not fail the workflow"
elif ! grep -q "ERROR main:: .*shard_[0-9]*.txt line [0-9]*: expected 13 fields, found 3" "$dir.snakemake.log"; then
  fail "the tool's message is not in Snakemake's output"
  cat "$dir.snakemake.log"
fi
[ -e "$dir/results/hitsieve.txt" ] && fail "a failed workflow left a joined result"

[ "$failures" -eq 0 ] && echo "workflow: all checks passed"
exit "$failures"
