#!/bin/sh
# The common library's layers, lowest first: a file includes headers of its
# own layer and of the layers below it, never above, never a sibling's of the
# same rank, never a tool's. Every source of common/ sits in a layer folder.
set -u
root=${1:-$(dirname "$0")/..}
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
exit $status
