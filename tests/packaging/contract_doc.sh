#!/usr/bin/env bash
# The host contract document names every numbered host text the driver uses
# (the host's string table, resources/host_strings.txt, holds exactly those)
# and every entry point of include/drova/exports.h, so that a host written
# from the document alone provides every text and knows every call.
#   contract_doc.sh SOURCE_DIR
set -u
ROOT=$1
DOC=$ROOT/docs/host-contract.md
[ -f "$DOC" ] || { echo "FAIL: no $DOC"; exit 1; }
missing=()
ids=$(grep -oE '^[0-9]+' "$ROOT/resources/host_strings.txt")
names=$(sed -n 's/^DROVA_API [^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$ROOT/include/drova/exports.h")
# A list that comes out empty (a file moved, its form changed) checks nothing.
[ -n "$ids" ] || { echo "FAIL: no numbered host texts read from resources/host_strings.txt"; exit 1; }
[ -n "$names" ] || { echo "FAIL: no entry points read from include/drova/exports.h"; exit 1; }
for id in $ids; do
  grep -qE "(^|[^0-9])$id([^0-9]|$)" "$DOC" || missing+=("message $id")
done
for name in $names; do
  grep -q "\`$name" "$DOC" || missing+=("entry point $name")
done
if ((${#missing[@]})); then
  printf 'FAIL: docs/host-contract.md does not name %s\n' "${missing[@]}"
  exit 1
fi
echo "PASS contract document"
