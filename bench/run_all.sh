#!/bin/sh
# Runs every benchmark of this folder against the tools in <bin dir>.
set -u
bin=$(cd "${1:-build/release/bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for b in "$here"/bench_*.sh; do
  echo "== $(basename "$b")"
  sh "$b" "$bin" || status=1
done
exit $status
