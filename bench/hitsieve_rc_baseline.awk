# The hitsieve_rc rule as a one-file awk script: list each block of lines
# with the same read name (column 3) of two or more lines when more than half
# of them lie on strand `rc` (0: column 9 starts with F, 1: it does not).
# Usage: mawk -v rc=1 -f hitsieve_rc_baseline.awk hits.txt > reads.txt

function flush_read() {
  if (n > 1 && on > int(n / 2)) print read
  n = 0; on = 0
}

NF == 0 { next }
$3 != read { flush_read(); read = $3 }
{ n++; if ((substr($9, 1, 1) == "F" ? 0 : 1) == rc + 0) on++ }
END { flush_read() }
