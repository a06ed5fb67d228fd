#!/bin/sh
# Runs workflow/Snakefile with Debian's snakemake and a local executor on the
# examples, in 3 parts: the joined data of every hit filter must equal one
# whole run's, from a plain, a BGZF and a gzip hit file, and scafsplit over two
# assembly files must give one whole run's outputs. Then the faults: a
# malformed line fails the workflow with the tool's message and the line of
# the whole file; a damaged or cut gzip file fails it; a job killed while
# writing leaves no output under its name, and a run after it gives the full
# result; changed options make the filter run again; settings come from a
# config file too.
#   tests/workflow_test.sh <folder of the built tools>
set -u
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
snakefile="$root/workflow/Snakefile"
examples="$root/examples"
command -v snakemake >/dev/null 2>&1 || { echo "snakemake is not installed (scripts/ensure-deps.sh test)"; exit 1; }
command -v bgzip >/dev/null 2>&1 || { echo "bgzip is not installed (scripts/ensure-deps.sh test)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

run_workflow() {  # <folder> <snakemake words...> (--config words last)
  dir=$1
  shift
  snakemake -s "$snakefile" --directory "$dir" --cores 2 --quiet "$@" >"$dir.snakemake.log" 2>&1
}

# The examples four times over, reads renamed in each copy: enough groups for
# three parts.
grow() {  # <example> <out>
  for copy in a b c d; do
    awk -v c="$copy" 'BEGIN { FS = OFS = "\t" } NF >= 3 { $3 = $3 "_" c } { print }' "$1"
  done >"$2"
}

for tool in hitsieve hitsieve_merge hitsieve_rc; do
  example="$examples/hits.txt"
  [ "$tool" = hitsieve_merge ] && example="$examples/hits_scored.txt"
  input="$work/$tool.txt"
  grow "$example" "$input"
  "$bin/$tool" -o "$work/$tool.whole.txt" "$input" >/dev/null || fail "$tool whole run"
  for form in plain bgzf gzip; do
    hits=$input
    [ "$form" = bgzf ] && { bgzip -c "$input" >"$work/$tool.in.bgz"; hits="$work/$tool.in.bgz"; }
    [ "$form" = gzip ] && { gzip -c "$input" >"$work/$tool.in.gz"; hits="$work/$tool.in.gz"; }
    dir="$work/$tool.$form"
    mkdir -p "$dir"
    if run_workflow "$dir" --config bin="$bin" hits="$hits" parts=3 tool="$tool"; then
      cmp -s "$dir/results/$tool.txt" "$work/$tool.whole.txt" || fail "$tool ($form): joined data differs from one run"
      logs=$(ls "$dir/results/logs" | grep -c "^${tool}_")
      # gzip that is not BGZF is read whole, by one job.
      want=3
      [ "$form" = gzip ] && want=1
      [ "$logs" -eq "$want" ] || fail "$tool ($form): $logs filter logs, not $want"
      grep -q "^ERROR" "$dir"/results/logs/*.log && fail "$tool ($form): an error line in a log"
      # The recipe sets SIEVES_NO_LISTING=1: no process listing in the logs.
      grep -q "grep hitsieve" "$dir"/results/logs/*.log && fail "$tool ($form): a log holds the start-up listing"
      ls -a "$dir/results" "$dir/results/parts" 2>/dev/null | grep -q partial && fail "$tool ($form): a partial file left"
    else
      fail "$tool ($form): workflow failed"
      cat "$dir.snakemake.log"
    fi
  done
done

# Up to date: a second run does nothing; changed options run the filter
# again (hitsieve_rc -rc 1, then -rc 0).
dir="$work/hitsieve_rc.plain"
run_workflow "$dir" --config bin="$bin" hits="$work/hitsieve_rc.txt" parts=3 tool=hitsieve_rc
grep -q "Nothing to be done" "$dir.snakemake.log" || { fail "a second run with the same settings ran jobs"; cat "$dir.snakemake.log"; }
"$bin/hitsieve_rc" -rc 1 -o "$work/rc1.whole.txt" "$work/hitsieve_rc.txt" >/dev/null
cmp -s "$work/rc1.whole.txt" "$work/hitsieve_rc.whole.txt" && fail "examples: -rc 1 gives what -rc 0 does"
run_workflow "$dir" --config bin="$bin" hits="$work/hitsieve_rc.txt" parts=3 tool=hitsieve_rc options="-rc 1"
cmp -s "$dir/results/hitsieve_rc.txt" "$work/rc1.whole.txt" || fail "options changed to -rc 1: the result was not made again"
run_workflow "$dir" --config bin="$bin" hits="$work/hitsieve_rc.txt" parts=3 tool=hitsieve_rc options="-rc 0"
cmp -s "$dir/results/hitsieve_rc.txt" "$work/hitsieve_rc.whole.txt" || fail "options changed back to -rc 0: the result was not made again"

# Settings from a config file, the results under another out= folder.
dir="$work/configfile"
mkdir -p "$dir"
cat >"$work/run.yaml" <<EOF
hits: $work/hitsieve.txt
parts: 2
bin: $bin
out: elsewhere
EOF
if run_workflow "$dir" --configfile "$work/run.yaml"; then
  cmp -s "$dir/elsewhere/hitsieve.txt" "$work/hitsieve.whole.txt" || fail "config file: joined data differs from one run"
  [ "$(ls "$dir/elsewhere/logs" | grep -c '^hitsieve_')" -eq 2 ] || fail "config file: not 2 parts, or logs not under out="
  [ -e "$dir/results" ] && fail "config file: something written under results/ despite out="
else
  fail "config file: workflow failed"
  cat "$dir.snakemake.log"
fi

# scafsplit over two files: each job names its contigs after their
# scaffolds, so the joined outputs are those of one run over both files, and
# no contig name repeats. With -fastq 0 the joined contigs are FASTA and
# named so; with -agp 2 the joined AGP has one header and passes scafjoin -check.
grep -n '^>ctg' "$examples/scaffolds.fa" >/dev/null || fail "examples/scaffolds.fa changed: no ctg scaffold"
awk '/^>/{part = /^>ctg/ ? 2 : 1} {print > (part == 2 ? b : a)}' a="$work/asm1.fa" b="$work/asm2.fa" \
  "$examples/scaffolds.fa"
cat "$work/asm1.fa" "$work/asm2.fa" >"$work/asm.fa"
for case in "fq|" "fa|-fastq 0" "fq|-agp 2"; do
  ext=${case%%|*}
  options=${case#*|}
  # shellcheck disable=SC2086
  "$bin/scafsplit" "$work/asm.fa" "$work/whole.$ext" "$work/whole.agp" -names scaffold $options >/dev/null 2>&1
  dir="$work/split.$ext.$(echo "$options" | tr -d ' -')"
  mkdir -p "$dir"
  if run_workflow "$dir" --config bin="$bin" assemblies="$work/asm1.fa,$work/asm2.fa" split_options="$options"; then
    # FASTA headers and AGP 2.1 numbers count over the whole input: only
    # the FASTQ form joins to one run's bytes.
    if [ -z "$options" ]; then
      cmp -s "$dir/results/contigs.$ext" "$work/whole.$ext" || fail "scafsplit: joined contigs differ from one run"
      cmp -s "$dir/results/scaffolds.agp" "$work/whole.agp" || fail "scafsplit: joined AGP differs from one run"
    fi
    names=$(if [ "$ext" = fq ]; then awk 'NR % 4 == 1' "$dir/results/contigs.$ext"; else grep '^>' "$dir/results/contigs.$ext"; fi)
    [ -z "$(echo "$names" | sort | uniq -d)" ] || fail "scafsplit $options: joined contigs repeat a name"
    first=$(head -c 1 "$dir/results/contigs.$ext")
    { [ "$ext" = fa ] && [ "$first" = ">" ]; } || { [ "$ext" = fq ] && [ "$first" = "@" ]; } ||
      fail "scafsplit $options: contigs.$ext does not hold the form its name says"
    [ "$(grep -c '^##agp-version' "$dir/results/scaffolds.agp")" -le 1 ] || fail "scafsplit $options: AGP header repeated"
    "$bin/scafjoin" -check "$dir/results/scaffolds.agp" "$dir/results/contigs.$ext" >"$dir.check.log" 2>&1 ||
      { fail "scafsplit $options: scafjoin -check refuses the joined outputs"; cat "$dir.check.log"; }
  else
    fail "scafsplit $options: workflow failed"
    cat "$dir.snakemake.log"
  fi
done

# A malformed line late in the file: the part that holds it fails, and the
# tool's message, with the line number in the whole file, is in Snakemake's
# output and in the part's log.
awk 'NR == 70 {print "1 2 broken_read"} {print}' "$work/hitsieve.txt" >"$work/broken.txt"
dir="$work/broken"
mkdir -p "$dir"
if run_workflow "$dir" --config bin="$bin" hits="$work/broken.txt" parts=3; then
  fail "a malformed line did not fail the workflow"
else
  grep -q "ERROR main:: .*broken.txt line 70: expected 13 fields, found 3" "$dir.snakemake.log" ||
    { fail "the tool's message with the whole file's line is not in Snakemake's output"; cat "$dir.snakemake.log"; }
  grep -q "broken.txt line 70: expected 13 fields" "$dir"/results/logs/hitsieve_*.log || fail "the message is not in the part's log"
fi
[ -e "$dir/results/hitsieve.txt" ] && fail "a failed workflow left a joined result"

# Damaged gzip input: a second member zeroed (its size kept), a cut file.
# Every tool refuses these; the workflow must fail, not filter half the data.
head -n 40 "$work/hitsieve.txt" | gzip -c >"$work/zeroed.gz"
first=$(wc -c <"$work/zeroed.gz")
tail -n +41 "$work/hitsieve.txt" | gzip -c >>"$work/zeroed.gz"
size=$(wc -c <"$work/zeroed.gz")
head -c "$first" "$work/zeroed.gz" >"$work/zeroed.tmp"
head -c $((size - first)) /dev/zero >>"$work/zeroed.tmp"
mv "$work/zeroed.tmp" "$work/zeroed.gz"
gzip -c "$work/hitsieve.txt" >"$work/whole.gz"
head -c $(($(wc -c <"$work/whole.gz") - 6)) "$work/whole.gz" >"$work/cut.gz"
bgzip -c "$work/hitsieve.txt" >"$work/zeroed.bgz"
bsize=$(wc -c <"$work/zeroed.bgz")
head -c $((bsize - 28)) "$work/zeroed.bgz" >"$work/zeroed.tmp"
head -c 28 /dev/zero >>"$work/zeroed.tmp"
mv "$work/zeroed.tmp" "$work/zeroed.bgz"
for case in "zeroed.gz|trailing garbage after the last member" "cut.gz|truncated" \
  "zeroed.bgz|trailing garbage after the last member"; do
  name=${case%%|*}
  reason=${case#*|}
  dir="$work/damaged.$name"
  mkdir -p "$dir"
  if run_workflow "$dir" --config bin="$bin" hits="$work/$name" parts=3; then
    fail "$name: a damaged gzip file did not fail the workflow"
  else
    grep -q "$name is not a valid gzip file ($reason)" "$dir.snakemake.log" ||
      { fail "$name: the tool's refusal is not in Snakemake's output"; cat "$dir.snakemake.log"; }
  fi
  [ -e "$dir/results/hitsieve.txt" ] && fail "$name: a damaged input gave a result"
done

# A job killed while it writes (a node that fails): what it wrote has no
# output's name, so a later run (trusting the files there, as a requeued job
# does) makes the part again and the result is whole. The stand-in tool
# writes half its data, then waits to be killed.
fake="$work/fake-bin"
mkdir -p "$fake"
for t in hitsieve scafjoin scafsplit; do ln -s "$bin/$t" "$fake/$t.real"; done
cat >"$fake/hitsieve" <<EOF
#!/bin/sh
case "\$*" in
*"-part 1/3"*)
  if [ -e "$work/kill-part-1" ]; then
    out=\$(printf '%s\n' "\$@" | sed -n '/^-o\$/{n;p;}')
    "$fake/hitsieve.real" "\$@" >/dev/null
    head -c 100 "\$out" >"\$out.half" && mv "\$out.half" "\$out"
    touch "$work/killed-while-writing"
    exec sleep 600
  fi ;;
esac
exec "$fake/hitsieve.real" "\$@"
EOF
chmod +x "$fake/hitsieve"
dir="$work/killed"
mkdir -p "$dir"
touch "$work/kill-part-1"
setsid snakemake -s "$snakefile" --directory "$dir" --cores 2 --quiet \
  --config bin="$fake" hits="$work/hitsieve.txt" parts=3 >"$dir.snakemake.log" 2>&1 &
leader=$!
waited=0
while [ ! -e "$work/killed-while-writing" ] && [ "$waited" -lt 120 ]; do sleep 1; waited=$((waited + 1)); done
# setsid made Snakemake the leader of a group of its own: the node fails.
group=$(ps -o pgid= -p "$leader" | tr -d ' ')
[ -n "$group" ] && kill -KILL "-$group" 2>/dev/null
wait "$leader" 2>/dev/null
rm -f "$work/kill-part-1"
[ -e "$work/killed-while-writing" ] || fail "killed job: the stand-in tool never ran"
ls "$dir/results/parts/" 2>/dev/null | grep -q "^hitsieve_0001.txt$" && fail "killed job: a half-written part has its output's name"
if run_workflow "$dir" --nolock --ignore-incomplete --config bin="$fake" hits="$work/hitsieve.txt" parts=3; then
  cmp -s "$dir/results/hitsieve.txt" "$work/hitsieve.whole.txt" || fail "killed job: the result after a new run is not whole"
else
  fail "killed job: the run after it failed"
  cat "$dir.snakemake.log"
fi

[ "$failures" -eq 0 ] && echo "workflow: all checks passed"
exit "$failures"
