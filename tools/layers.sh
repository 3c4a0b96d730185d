#!/usr/bin/env bash
# The folder drawing of src/: which folder includes which, derived from the
# compiler's own dependency lists (g++ -MM), checked against the layer order
# below. A folder may include its own files and any folder of a lower layer;
# an include of a higher or the same-rank other folder is an upward edge and
# fails, unless it is listed in tools/layers.known (the edges still to undo).
#
#   tools/layers.sh          print the folder graph and check it
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

# Lowest first. include/ (the published headers) lies below everything.
LAYERS=(platform state diag config driver link requests wps probe motion replies setup lifecycle exports)
declare -A RANK
for i in "${!LAYERS[@]}"; do RANK[${LAYERS[$i]}]=$i; done

KNOWN=()
[[ -f tools/layers.known ]] && mapfile -t KNOWN < <(grep -v '^#' tools/layers.known | grep -v '^$')

# folder -> folder edges, each with one file that makes it.
declare -A EDGE
for f in $(find src -name '*.cpp' -not -path 'src/platform/*' | sort); do
  from=${f#src/}; from=${from%%/*}
  deps=$(g++ -std=c++17 -MM -MG -Isrc -Iinclude "$f" | tr -d '\\' | tr ' ' '\n' | grep '^src/' || true)
  for d in $deps; do
    to=${d#src/}; to=${to%%/*}
    [[ $to == "$from" ]] && continue
    key="$from -> $to"
    [[ -n ${EDGE[$key]:-} ]] || EDGE[$key]=$f
  done
done

bad=0
for key in $(printf '%s\n' "${!EDGE[@]}" | tr ' ' '_' | sort); do
  key=${key//_->_/ -> }
  from=${key%% -> *}; to=${key##* -> }
  mark=""
  if [[ -z ${RANK[$from]:-} || -z ${RANK[$to]:-} ]]; then
    mark="  NOT IN THE LAYER ORDER"; bad=1
  elif (( RANK[$to] >= RANK[$from] )); then
    if printf '%s\n' "${KNOWN[@]}" | grep -qxF "$key"; then
      mark="  upward (known, to undo)"
    else
      mark="  UPWARD (${EDGE[$key]})"; bad=1
    fi
  fi
  printf '%s%s\n' "$key" "$mark"
done
if (( bad )); then echo "layers: an include runs upward or outside the order" >&2; exit 1; fi
echo "layers: no new upward include"
