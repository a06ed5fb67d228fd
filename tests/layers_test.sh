#!/bin/sh
# The common library's layers, lowest first: a file includes headers of its
# own layer and of the layers below it, never above, never a sibling's of the
# same rank, never a tool's. Every source of common/ sits in a layer folder.
# Each folder is one namespace named after it: a header opens no other
# namespace than its folder's (a nested detail or an anonymous one aside),
# and, given a compiler, all headers of a folder compile together in one
# translation unit, so two modules of a folder cannot declare one name twice.
#   layers_test.sh [ROOT [CXX]]
set -u
root=${1:-$(dirname "$0")/..}
cxx=${2:-}
cd "$root/common" || exit 1
rank() {
  case $1 in
    console) echo 0 ;;
    io) echo 1 ;;
    lines | seq | tables) echo 2 ;;
    run) echo 3 ;;
    *) echo "" ;;
  esac
}
status=0
for f in *.h *.cpp; do
  [ -e "$f" ] || continue
  echo "common/$f: not in a layer folder"
  status=1
done
for f in */*.h */*.cpp; do
  layer=${f%%/*}
  own=$(rank "$layer")
  if [ -z "$own" ]; then
    echo "common/$f: $layer is not a known layer"
    status=1
    continue
  fi
  # The quoted includes: "layer/name.h", or the generated version header.
  for inc in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f"); do
    [ "$inc" = project_version.h ] && continue
    to=${inc%%/*}
    [ "$to" = "$inc" ] && to=""
    theirs=$(rank "$to")
    if [ -z "$theirs" ]; then
      echo "common/$f includes \"$inc\": not a header of the library's layers"
      status=1
    elif [ "$to" != "$layer" ] && [ "$theirs" -ge "$own" ]; then
      echo "common/$f ($layer) includes \"$inc\" ($to): a layer includes only the layers below it"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "layers: every include points down"

# One namespace per folder.
ns_status=0
for f in */*.h; do
  layer=${f%%/*}
  if ! grep -q "^namespace $layer {" "$f"; then
    echo "common/$f: declares nothing in namespace $layer"
    ns_status=1
  fi
  for ns in $(sed -n 's/^[[:space:]]*namespace \([A-Za-z_][A-Za-z_0-9:]*\)[[:space:]]*{.*/\1/p' "$f"); do
    case $ns in
      "$layer" | detail | "$layer::detail") ;;
      *)
        echo "common/$f opens namespace $ns: the headers of common/$layer/ declare in namespace $layer"
        ns_status=1
        ;;
    esac
  done
done
[ $ns_status -eq 0 ] && echo "layers: each folder is one namespace"

# All headers of a folder in one translation unit.
tu_status=0
if [ -n "$cxx" ]; then
  for layer in */; do
    layer=${layer%/}
    [ -n "$(rank "$layer")" ] || continue
    if ! for h in "$layer"/*.h; do echo "#include \"$h\""; done |
      "$cxx" -std=c++20 -fsyntax-only -I . -x c++ -; then
      echo "common/$layer: its headers do not compile together"
      tu_status=1
    fi
  done
  [ $tu_status -eq 0 ] && echo "layers: the headers of each folder compile together"
fi
[ $status -eq 0 ] && [ $ns_status -eq 0 ] && [ $tu_status -eq 0 ]
