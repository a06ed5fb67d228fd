#!/bin/sh
# Runs every tool on the small inputs of this folder and keeps what
# each one printed and wrote. Usage: run_demo.sh <bin dir> <output dir>
# A tool that is not built or a sample that is missing fails the demo.
set -u
bin=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
status=0

run() {  # run <name> <tool> <args...>: console output goes to <out>/<name>.console
  name=$1
  tool=$2
  shift 2
  (cd "$out" && "$bin/$tool" "$@") >"$out/$name.console" 2>&1
  rc=$?
  echo "  $tool $* -> exit $rc, console in $name.console"
  case "$tool:$rc" in
    *:0) ;;
    *) status=1 ;;
  esac
}

echo "Demo outputs go to $out"
run linksift linksift "$here/links.txt" links.kept.txt
run hitsieve hitsieve "$here/hits.txt"
run hitsieve_rc hitsieve_rc -rc 1 "$here/hits.txt"
run hitsieve_merge hitsieve_merge "$here/hits_scored.txt"
run scafsplit_fasta scafsplit "$here/scaffolds.fa" contigs.fa scaffolds.agp
run scafsplit_fastq scafsplit "$here/scaffolds.fq" contigs.fq scaffolds_fq.agp
# The way back: the scaffolds again from the contigs and the AGP.
run scafjoin_fasta scafjoin scaffolds.agp contigs.fa scaffolds.joined.fa
run scafjoin_fastq scafjoin scaffolds_fq.agp contigs.fq scaffolds.joined.fq
echo "Files written:"
ls -1 "$out" | sed 's/^/  /'
exit $status
