#!/usr/bin/env bash
# The manual pages as a user reads them: each renders without a warning,
# has its exit statuses and examples, and names every option its program's
# --help lists (the pages are made from --help; a page made before an option
# was added would lack it).
# Usage: man_pages_check.sh MAN_DIR BIN_DIR
set -u
man_dir=$1 bin=$2
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
for program in drova-host drova-sim; do
  page=$man_dir/$program.1
  [ -f "$page" ] || { fail "no manual page $page"; continue; }
  text=$(LC_ALL=C.UTF-8 MANWIDTH=120 groff -man -Tutf8 -ww "$page" 2>"$man_dir/$program.warnings" | col -b)
  [ -s "$man_dir/$program.warnings" ] && fail "$program.1: $(cat "$man_dir/$program.warnings")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" <<<"$text" || fail "$program.1 lacks the section $section"
  done
  options=$(ASAN_OPTIONS=detect_leaks=0 "$bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
  [ -n "$options" ] || fail "$program --help lists no options"
  for option in $options; do
    grep -q -- "$option" <<<"$text" || fail "$program.1 does not name $option"
  done
done
statuses=$(groff -man -Tutf8 "$man_dir/drova-host.1" 2>/dev/null | col -b |
  sed -n '/^EXIT STATUS/,/^EXAMPLES/p' | grep -oE '^ +(0|1|2|3|130) ' | tr -d ' ' | tr '\n' ' ')
[ "$statuses" = "0 1 2 3 130 " ] || fail "drova-host.1 exit statuses: '$statuses'"
[ "$status" = 0 ] && echo "PASS man pages"
exit "$status"
