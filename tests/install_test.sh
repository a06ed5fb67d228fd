#!/bin/sh
# `cmake --install` of a build puts the six tools in bin/, their man pages
# in share/man/man1, man5 and man7, each of which renders, and the workflow
# recipe in share/sieves/workflow.
# Usage: install_test.sh <cmake build dir>
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for tool in hitsieve hitsieve_merge hitsieve_rc linksift scafsplit scafjoin; do
  [ -x "$prefix/bin/$tool" ] || { echo "missing bin/$tool"; status=1; }
  [ -f "$prefix/share/man/man1/$tool.1" ] || { echo "missing man1/$tool.1"; status=1; }
done
ls "$prefix"/share/man/man5/*.5 >/dev/null 2>&1 || { echo "no page in man5"; status=1; }
[ -f "$prefix/share/man/man7/sieves.7" ] || { echo "missing man7/sieves.7"; status=1; }
# The workflow recipe, its default settings and its Slurm profiles.
for f in Snakefile config.yaml profiles/slurm/config.yaml profiles/slurm8/config.yaml; do
  [ -f "$prefix/share/sieves/workflow/$f" ] || { echo "missing share/sieves/workflow/$f"; status=1; }
done
[ -x "$prefix/share/sieves/workflow/profiles/slurm/slurm-status.sh" ] ||
  { echo "share/sieves/workflow/profiles/slurm/slurm-status.sh is not installed as a program"; status=1; }
extra=$(ls "$prefix/bin" | grep -Ev '^(hitsieve|hitsieve_merge|hitsieve_rc|linksift|scafsplit|scafjoin)$' || true)
[ -z "$extra" ] || { echo "installed more than the tools: $extra"; status=1; }
if command -v man >/dev/null; then
  for page in "$prefix"/share/man/man1/*.1 "$prefix"/share/man/man5/*.5 "$prefix"/share/man/man7/*.7; do
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || { echo "man -l does not show $page"; status=1; }
  done
fi
# Every page of the source tree (docs/man/CMakeLists.txt names each one).
for page in "$(dirname "$0")"/../docs/man/*.[157]; do
  name=$(basename "$page")
  [ -f "$prefix/share/man/man${name##*.}/$name" ] || { echo "missing man${name##*.}/$name"; status=1; }
done
exit $status
