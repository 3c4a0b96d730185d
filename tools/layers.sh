#!/usr/bin/env bash
# The folder drawing of the driver's sources: which folder includes which,
# derived from the compiler's own dependency lists (g++ -MM), checked
# against the layer order below. Every source and header is read: each
# folder of src/ (each subfolder of src/platform/ as a folder of its own),
# the published headers (include/) and the registry library (regkeep/). A
# folder may include its own files and those of a lower layer; an include of
# a higher layer, or of another folder of the same layer, is an upward edge
# and fails, unless it is listed in tools/layers.known (the edges still to
# undo). A folder that is not in the order fails too.
#
#   tools/layers.sh          print the folder graph and check it
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

# Lowest first; folders of one layer (one word, separated by commas) may
# not include each other. The published headers lie below everything. The
# platform's backends and its headless window side stand on the seam's
# headers and never on one another. The registry library is built on the
# platform (its file store, the formatter) and serves the trace and the
# settings above it. The library's entries (exports/) are the top.
LAYERS=(include platform platform/headless,platform/posix,platform/win32 regkeep
        state diag config link requests wps probe motion replies setup lifecycle exports)
declare -A RANK
for i in "${!LAYERS[@]}"; do
  IFS=, read -r -a group <<<"${LAYERS[$i]}"
  for folder in "${group[@]}"; do RANK[$folder]=$i; done
done

KNOWN=()
[[ -f tools/layers.known ]] && mapfile -t KNOWN < <(grep -v '^#' tools/layers.known | grep -v '^$')

# The folder a path belongs to: src/platform/<sub>/... is platform/<sub>,
# src/<folder>/... is <folder>, include/... and regkeep/... are themselves.
# folder_of PATH sets FOLDER (empty for a path outside the checked trees).
folder_of() {
  local path=$1 rest
  FOLDER=""
  case $path in
    src/platform/*/*) rest=${path#src/platform/}; FOLDER="platform/${rest%%/*}" ;;
    src/*/*) rest=${path#src/}; FOLDER=${rest%%/*} ;;
    src/*) FOLDER=src ;;  # a source outside every folder: in no layer
    include/* | regkeep/*) FOLDER=${path%%/*} ;;
  esac
}

# folder -> folder edges, each with one file that makes it.
declare -A EDGE
files=$(find src include regkeep -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
[[ -n $files ]] || { echo "layers: no sources found" >&2; exit 1; }
# The compiler's dependency rules of every file, in batches run side by
# side (each batch into a file of its own, so that rules never interleave).
list_dependencies() {
  local work
  work=$(mktemp -d)
  # shellcheck disable=SC2016  # expanded by the batch's shell
  printf '%s\n' $files | xargs -P "${DROVA_JOBS:-4}" -n 40 sh -c \
    'g++ -std=c++17 -x c++ -MM -MG -Isrc -Iinclude -Iregkeep "$@" >"$(mktemp -p "$0")"' "$work"
  local status=$?
  cat "$work"/*
  rm -rf "$work"
  return $status
}

RULES=$(mktemp)
trap 'rm -f "$RULES"' EXIT
list_dependencies >"$RULES" || { echo "layers: the compiler could not read the sources" >&2; exit 1; }
# The compiler lists every file's dependencies: a rule per file, its
# target first, then the file itself, then what it includes.
while read -r _target source deps; do
  folder_of "$source"; from=$FOLDER
  for d in $deps; do
    folder_of "$d"; to=$FOLDER
    [[ -z $to || $to == "$from" ]] && continue
    key="$from -> $to"
    [[ -n ${EDGE[$key]:-} ]] || EDGE[$key]=$source
  done
done < <(sed -e ':a' -e '/\\$/{N;s/\\\n//;ba}' "$RULES")

bad=0
declare -A OUTSIDE  # folders already said to be outside the order
for key in $(printf '%s\n' "${!EDGE[@]}" | tr ' ' '_' | sort); do
  key=${key//_->_/ -> }
  from=${key%% -> *}; to=${key##* -> }
  mark=""
  if [[ -z ${RANK[$from]:-} || -z ${RANK[$to]:-} ]]; then
    mark="  NOT IN THE LAYER ORDER (${EDGE[$key]})"; bad=1
    [[ -n ${RANK[$from]:-} ]] || OUTSIDE[$from]=1
  elif (( RANK[$to] >= RANK[$from] )); then
    if printf '%s\n' "${KNOWN[@]}" | grep -qxF "$key"; then
      mark="  upward (known, to undo)"
    else
      mark="  UPWARD (${EDGE[$key]})"; bad=1
    fi
  fi
  printf '%s%s\n' "$key" "$mark"
done
# A folder whose sources include nothing of another one is still placed in
# the order.
for f in $files; do
  folder_of "$f"; from=$FOLDER
  if [[ -n $from && -z ${RANK[$from]:-} && -z ${OUTSIDE[$from]:-} ]]; then
    echo "$from  NOT IN THE LAYER ORDER ($f)"; bad=1
    OUTSIDE[$from]=1
  fi
done
if (( bad )); then echo "layers: an include runs upward or outside the order" >&2; exit 1; fi
echo "layers: no new upward include"
