# The hitsieve rule as a one-file awk script: within each block of lines with
# the same read name (column 3), drop the hits to a subject (column 4) that
# the read hits at most three times when the subject (length in column 13) is
# longer than 5000; a read with one hit line is always kept.
# Usage: mawk -f hitsieve_baseline.awk hits.txt > kept.txt

function flush_read(    i) {
  for (i = 1; i <= n; i++)
    if (n == 1 || hits[subject[i]] > 3 || length_of[i] <= 5000) print line[i]
  delete hits
  n = 0
}

$3 != read { flush_read(); read = $3 }
{
  n++
  line[n] = $0
  subject[n] = $4
  length_of[n] = $13 + 0
  hits[$4]++
}
END { flush_read() }
