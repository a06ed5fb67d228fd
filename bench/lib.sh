# The set-up the bench scripts share. Each script starts with
#   set -eu
#   here=$(cd "$(dirname "$0")" && pwd)
#   . "$here/lib.sh"
# and keeps its generated inputs under $here/work/, where the inputs one
# script makes are found by the others.

mkdir -p "$here/work"

# need_commands <command>...: stops the bench when one is not on PATH.
need_commands() {
  for c in "$@"; do
    command -v "$c" >/dev/null && continue
    case $c in
      hyperfine | seqtk | igzip | bgzip | samtools) echo "$c is needed (scripts/ensure-deps.sh bench installs it)" ;;
      *) echo "$c is needed" ;;
    esac
    exit 1
  done
}

# need_time: GNU time, which reports peak RSS.
need_time() {
  [ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)"; exit 1; }
}

# need_built <bin dir> <program>...: stops the bench when one is not built.
need_built() {
  dir=$1
  shift
  for t in "$@"; do
    [ -x "$dir/$t" ] || { echo "$dir/$t is not built (make all)"; exit 1; }
  done
}

# A generator from this folder, compiled to work/; prints its path.
generator() {
  c++ -O2 -I"$here" -o "$here/work/$1" "$here/$1.cpp"
  echo "$here/work/$1"
}

# make_hits <lines> <file>: a hit file of that many generated lines, unless
# the file is there already.
make_hits() {
  [ -s "$2" ] && return 0
  mkdir -p "$(dirname "$2")"
  gen=$(generator gen_hits)
  echo "generating $1 hit lines..."
  "$gen" "$1" >"$2.tmp" && mv "$2.tmp" "$2"
}

# make_links <bytes> <file>: a merge-link file of at least that many bytes.
make_links() {
  [ -f "$2" ] && [ "$(stat -c %s "$2")" -ge "$1" ] && return 0
  gen=$(generator gen_links)
  "$gen" "$1" >"$2"
}

# make_scaffolds <bases> <FASTA> <FASTQ or /dev/null>: a scaffold file of
# about that many bases in both forms; the size of its largest scaffold goes
# to work/largest.
make_scaffolds() {
  if [ ! -f "$2" ] || { [ "$3" != /dev/null ] && [ ! -f "$3" ]; } || [ ! -f "$here/work/largest" ] ||
    [ "$(stat -c %s "$2")" -lt "$1" ]; then
    gen=$(generator gen_scaffolds)
    "$gen" "$1" "$2" "$3" >"$here/work/largest"
  fi
}

# median <hyperfine json> <command name>: its median wall time in seconds.
median() {
  jq -r --arg n "$2" '.results[] | select(.command == $n) | .median' "$1"
}

# peak_rss_kb <command>...: the peak resident size of one run, in kB.
peak_rss_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

# agree <file> <file>: yes when they are equal, NO otherwise.
agree() { if cmp -s "$1" "$2"; then echo yes; else echo NO; fi; }

# The machine is shared: say how busy it was when the bench began.
print_load() {
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (other jobs share the machine)"
}

# timed <label> <file> <command>...: runs the command once, its output
# dropped, and appends "<label> <wall seconds> <CPU seconds>" (user + system,
# its children's included) to <file>; rounds of such runs, one contestant
# after another, pair the runs under the same load.
timed() {
  label=$1
  file=$2
  shift 2
  /usr/bin/time -f "%e %U %S" -o "$file.time" "$@" >/dev/null
  echo "$label $(awk '{ print $1, $2 + $3 }' "$file.time")" >>"$file"
  rm -f "$file.time"
}

# paired_ratio <runs> <command A> <command B>: runs A and B one after the
# other, `runs` times, and prints the median of the ratios B / A of each
# pair's wall times, then the medians of A and of B. On a machine that other
# jobs share, the load drifts less within a pair than across a hyperfine
# series, so this ratio is the steadier figure.
paired_ratio() {
  n=$1
  a=$2
  b=$3
  pairs=""
  for _ in $(seq "$n"); do
    t0=$(date +%s.%N)
    sh -c "$a" >/dev/null 2>&1
    t1=$(date +%s.%N)
    sh -c "$b" >/dev/null 2>&1
    t2=$(date +%s.%N)
    pairs="$pairs $(awk "BEGIN { print $t1 - $t0, $t2 - $t1 }" | tr ' ' ':')"
  done
  # shellcheck disable=SC2086
  printf '%s\n' $pairs | awk -F: '{ r[NR] = $2 / $1; x[NR] = $1; y[NR] = $2 }
    function med(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END { printf "%.3f %.3f %.3f\n", med(r, NR), med(x, NR), med(y, NR) }'
}
