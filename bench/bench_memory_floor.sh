#!/bin/sh
# The cost of fresh memory on this machine, which every tool pays for its
# tables or its loaded text: 1 GiB made zero-filled (on huge pages, as the
# tools make it) and touched page by page, against reading 1 GiB of a cached
# file into a buffer with dd. Usage: bench_memory_floor.sh <bin dir>
set -eu
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
sample=$here/work/read_1g.bin
[ -f "$sample" ] || head -c 1073741824 /dev/zero >"$sample"
cat "$sample" >/dev/null
fresh=$(for i in 1 2 3 4 5; do "$bin/fresh_memory" 1024; done | sort -n | sed -n 3p)
read=$(for i in 1 2 3 4 5; do /usr/bin/time -f %e dd if="$sample" of=/dev/null bs=1M status=none 2>&1; done | sort -n | sed -n 3p)
echo "fresh zero-filled memory: $fresh s per GiB (median of 5)"
echo "read of a cached file:    $read s per GiB (dd bs=1M, median of 5)"
