#!/bin/sh
# Installs the Debian packages the build needs when they are missing:
# ISA-L (gzip input), htslib (BGZF output), and libdeflate and zlib, which the
# benchmark's inflate comparison links. With the argument `bench`, also the
# programs the benchmarks run and compare against and the genomes they run
# on; with `test`, groff, which the tests render the man pages with,
# snakemake, which runs the workflow test (workflow/Snakefile), tabix, whose
# bgzip runs the command scafjoin suggests for plain-gzip contigs, and
# samtools and seqkit, which the tests read the contig files with (tabix's
# bgzip also makes the workflow test's BGZF input); with `cluster`,
# snakemake, Slurm and munge for make check-cluster.
set -e
packages="libisal-dev libhts-dev libdeflate-dev zlib1g-dev"
if [ "${1:-}" = bench ]; then
  packages="$packages isal tabix samtools seqtk hyperfine time ragout-examples kleborate-examples"
fi
if [ "${1:-}" = test ]; then
  packages="$packages groff-base snakemake tabix samtools seqkit"
fi
if [ "${1:-}" = cluster ]; then
  packages="$packages snakemake slurm-wlm munge"
fi
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "installing missing Debian packages:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -q >/dev/null 2>&1 || true
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
