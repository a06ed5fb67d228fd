# The script a user would write instead of linksift: drop a link whose
# column 4 differs from the previous link's while its column 5 equals the
# previous link's column 6; report it, copy every other line to `out`.
{
  if (NF && n++ > 0 && $4 != p4 && $5 == p6) {
    print "reads:", $3, n - 1, $4, p4, $6, p6
  } else {
    print > out
  }
  if (NF) { p4 = $4; p6 = $6 }
}
