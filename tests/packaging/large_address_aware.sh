#!/usr/bin/env bash
# large_address_aware.sh OBJDUMP PROGRAM...: fails unless every PROGRAM (a
# 32-bit Windows executable) carries the large-address-aware flag in its
# file header, so that it may use more than 2 GB.
set -euo pipefail
objdump=$1
shift
rc=0
for program in "$@"; do
  header=$("$objdump" -f -p "$program")
  if grep -qi 'large address aware' <<<"$header"; then
    echo "$(basename "$program"): large address aware"
  else
    echo "$(basename "$program"): NOT large address aware" >&2
    rc=1
  fi
done
exit $rc
