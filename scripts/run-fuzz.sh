#!/bin/sh
# Runs one libFuzzer target for a set time, starting from its seed corpus.
#   run-fuzz.sh <fuzzer binary> <seconds> <seed corpus dir> <work dir> <failures dir>
# New inputs go to <work dir>/corpus (the seeds in the repository are only
# read); a crash, sanitizer report or oracle failure leaves its reproducer in
# <failures dir> and fails the run. The first line printed gives the
# executions and the time taken; <work dir>/fuzz.log keeps libFuzzer's log.
set -u
fuzzer=$1
seconds=$2
seeds=$3
work=$4
failures=$5
name=$(basename "$fuzzer")
mkdir -p "$work/corpus" "$failures"
log="$work/fuzz.log"
start=$(date +%s)
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$failures/" \
  "$work/corpus" "$seeds" >"$log" 2>&1
status=$?
end=$(date +%s)
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "$name: ${runs:-?} executions in $((end - start)) s, status $status"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "$name: reproducers kept in $failures/:"
  ls -l "$failures/"
fi
exit "$status"
