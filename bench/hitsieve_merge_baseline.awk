# The hitsieve_merge rule as a one-file awk script: within each block of
# lines with the same read name (column 3), the junction into each subject
# run (consecutive lines with one subject, column 4) is examined when two
# lines of the read follow the run or the run has 10 lines, and the junction
# after the first run only when that run has 10 lines; a merge line is
# printed when both hits lie near their subjects' ends.
# Usage: mawk -f hitsieve_merge_baseline.awk scored_hits.txt > merges.txt

function within(v, b) { return v >= -b && v <= b }

function flush_read(    i, r, nr, rest, k, p, rcK, rcP, near) {
  if (n > 1) {
    nr = 0
    for (i = 1; i <= n; i++) {
      if (i == 1 || subject[i] != subject[i - 1]) { nr++; start[nr] = i; len[nr] = 0 }
      len[nr]++
    }
    rest = n - len[1]
    for (r = 2; r <= nr; r++) {
      rest -= len[r]
      if (!((rest >= 2 || len[r] >= 10) && (r > 2 || len[1] >= 10))) continue
      k = start[r]; p = k - 1
      rcK = rc[k]; rcP = rc[p]
      near = (rcK == 0 ? locus1[k] <= 999 : within(sublen[k] - locus1[k], 999)) &&
             (rcP == 0 ? within(sublen[p] - locus2[p], 1999) : locus2[p] <= 1999)
      if (near)
        printf "merge-%d: %s %s %d %d %d %d %d %d %d %d %d\n", 2 * rcK + rcP, read, subject[k], hitlen[k],
               score[p], score[k], rcP, rcK, read2[p], read1[k], locus2[p], locus1[k]
    }
  }
  n = 0
}

NF == 0 { next }
$3 != read { flush_read(); read = $3 }
{
  n++
  subject[n] = $4; score[n] = $2 + 0; read1[n] = $5 + 0; read2[n] = $6 + 0
  locus1[n] = $7 + 0; locus2[n] = $8 + 0; rc[n] = substr($9, 1, 1) == "F" ? 0 : 1
  hitlen[n] = $10 + 0; sublen[n] = $13 + 0
}
END { flush_read() }
