#!/bin/sh
# scafjoin against a real scaffolder: Debian's ragout (with sibelia) scaffolds
# the E. coli example that its package ships, and scafjoin, given Ragout's
# AGP and the same input contigs, must give Ragout's scaffold sequences
# exactly (names and bases, case included). Installs ragout and sibelia when
# missing. About two minutes on an idle machine.
# Usage: check_ragout.sh <bin dir> [work dir]
set -eu
bin=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
work=$(cd "$work" && pwd)

missing=""
for p in ragout sibelia; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing missing Debian packages:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q >/dev/null 2>&1 || true
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null
fi

example=/usr/share/doc/ragout/examples/E.Coli
[ -d "$example" ] || { echo "no Ragout example in $example"; exit 1; }
rm -rf "$work/ecoli"
cp -r "$example" "$work/ecoli"
cd "$work/ecoli"
find . -name '*.gz' -exec gunzip -f {} +
echo "ragout: scaffolding the E. coli example in $work/ecoli (log in ragout.log)"
ragout ecoli.rcp --outdir out -t 2 >ragout.log 2>&1 || { tail -20 ragout.log; exit 1; }
agp=out/mg1655_scaffolds.agp
scaffolds=out/mg1655_scaffolds.fasta
[ -s "$agp" ] && [ -s "$scaffolds" ] || { echo "ragout wrote no AGP or scaffolds"; exit 1; }

"$bin/scafjoin" "$agp" mg1655_contigs.fasta joined.fasta >scafjoin.console || { cat scafjoin.console; exit 1; }
cat scafjoin.console
"$bin/scafjoin" -check "$agp" mg1655_contigs.fasta >/dev/null || { echo "scafjoin -check failed"; exit 1; }

python3 - "$scaffolds" joined.fasta <<'PY'
import sys

def records(path):
    out, name, seq = [], None, []
    for line in open(path):
        line = line.rstrip("\n")
        if line.startswith(">"):
            if name is not None:
                out.append((name, "".join(seq)))
            name, seq = line[1:].split()[0], []
        else:
            seq.append(line)
    if name is not None:
        out.append((name, "".join(seq)))
    return out

ragout, joined = records(sys.argv[1]), records(sys.argv[2])
ok = len(ragout) == len(joined)
for (rn, rs), (jn, js) in zip(ragout, joined):
    if rn != jn or rs != js:
        ok = False
        print(f"differs: Ragout {rn} ({len(rs)} bases), scafjoin {jn} ({len(js)} bases)")
total = sum(len(s) for _, s in ragout)
print(f"Ragout: {len(ragout)} scaffolds, {total} bases; scafjoin: {len(joined)} scaffolds, "
      f"{sum(len(s) for _, s in joined)} bases: {'identical' if ok else 'DIFFERENT'}")
sys.exit(0 if ok else 1)
PY
