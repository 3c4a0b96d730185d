#!/usr/bin/env bash
# End-to-end checks of what drova-host writes: the report folder checked
# before anything moves; features judged against their nominals (the exit
# status, the JSON event, features.csv); names and controller text that
# cannot corrupt the terminal, the CSV files or the SVG; an inch program's
# figures with their decimals and never a negative zero; a deadline shown as
# it was given; a report of many points on pages that rsvg-convert renders
# at the page's size.
# Usage: report_e2e.sh NAME BIN [HOST_CMD...]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../e2e/lib.sh"
e2e_scenario "$@"

HOST=${HOST_CMD:-"$BIN/drova-host"}
STORE="${E2E_STORE_KEY:-$E2E_TMP/store.ini}"
# readable [host options...]: runs the host on p.prg in readable mode into
# out.txt and err.txt (the line ends of Windows taken off); returns its exit
# status.
readable() {
  DROVA_REGISTRY="$STORE" $HOST --store "$STORE" --set "TcpipPort=${SIM_PORT:-1}" \
    --set TcpipIPAddress=127.0.0.1 --deadline 30 "$@" "$(host_path "$E2E_TMP/p.prg")" \
    >"$E2E_TMP/out.txt" 2>"$E2E_TMP/err.txt"
  local status=$?
  sed -i 's/\r$//' "$E2E_TMP/out.txt" "$E2E_TMP/err.txt"
  return "$status"
}
# render SVG PNG: the page rendered; the PNG's width and height printed.
render() {
  command -v rsvg-convert >/dev/null || fail "rsvg-convert is missing (Debian: librsvg2-bin)"
  rsvg-convert -o "$2" "$1" 2>"$E2E_TMP/rsvg.err" || fail "rsvg-convert refused $1: $(cat "$E2E_TMP/rsvg.err")"
  od -An -tu1 -j16 -N8 "$2" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 "x" $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

case "$NAME" in
  report_folder)
    # A report folder that cannot be written is refused before the host
    # talks to the controller (none listens here: a run would end with
    # status 1 after trying), with the reason.
    printf '%s\ninit\nmeasure 20 20 0 0 0 1\n' "$PROBE_HEADER" | program
    : >"$E2E_TMP/plain-file"
    readable --report "$(host_path "$E2E_TMP/plain-file")"
    status=$?
    [ "$status" = 2 ] || fail "status $status, not 2, for a file as the report folder: $(cat "$E2E_TMP/err.txt")"
    grep -q -- '--report: .*plain-file is not a folder\.$' "$E2E_TMP/err.txt" ||
      fail "no reason given: $(cat "$E2E_TMP/err.txt")"
    readable --report "$(host_path "$E2E_TMP/plain-file/sub")"
    status=$?
    [ "$status" = 2 ] || fail "status $status, not 2, for a folder inside a file"
    grep -q -- '--report: cannot make the folder .*sub: .' "$E2E_TMP/err.txt" ||
      fail "no reason given: $(cat "$E2E_TMP/err.txt")"
    ! grep -q 'controller' "$E2E_TMP/err.txt" || fail "the host ran first: $(cat "$E2E_TMP/err.txt")"
    ;;
  features_judged)
    # The bore measured against a nominal diameter it does not have, the
    # top plane against nominals it keeps: status 3, the verdicts and
    # checks in the JSON events and in features.csv.
    start_sim || exit 1
    printf '%s\ninit\nactivate T1\nmove 20 20 30\nmeasure 20 20 0 0 0 1 name top-1\nmeasure 180 20 0 0 0 1 name top-2\nmeasure 180 130 0 0 0 1 name top-3\nfeature top plane top-* position 100 75 0 position-tol 0.01 direction 0 0 1 direction-tol 0.1 form-tol 0.01\nmove 60 75 30\nmove 60 75 -20\nmeasure 80 75 -20 -1 0 0 name bore-1\nmeasure 60 95 -20 0 -1 0 name bore-2\nmeasure 40 75 -20 1 0 0 name bore-3\nmeasure 60 55 -20 0 1 0 name bore-4\nfeature bore circle bore-* position 60 75 -20 position-tol 0.01 diameter 40.1 size-tol 0.01\nmove 60 75 30\n' \
      "$PROBE_HEADER" | program
    run_status() {
      run_host "$E2E_TMP/p.prg" --report "$(host_path "$E2E_TMP/report")"
      local got=$?
      [ "$got" = 3 ] || fail "status $got, not 3, with a feature outside its tolerance"
    }
    run_status
    expect_json '"event":"feature","name":"top",.*"verdict":"pass","checks":\[{"check":"position",.*"pass":true},{"check":"form",.*"pass":true},{"check":"direction",.*"pass":true}\]'
    expect_json '"event":"feature","name":"bore",.*"verdict":"fail","checks":\[{"check":"position",.*"pass":true},{"check":"diameter","nominal":40.1,"actual":40.0[0-9]*,"deviation":-0.0[89][0-9]*,"tolerance":0.01,"pass":false}\]'
    expect_json '"event":"summary","status":3,'
    # The controller's approach vectors come negated: their zeros must not
    # turn into negative zeros on the way.
    ! grep -q -- '-0\.0[],]' "$E2E_TMP/host.json" || fail "a negative zero in the JSON: $(grep -o -- '.\{40\}-0\.0[],]' "$E2E_TMP/host.json" | head -3)"
    fcsv="$E2E_TMP/report/features.csv"
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; n = NF; next }
             NF != n { print "row " NR " has " NF " fields"; next }
             $1 == "top" && $col["verdict"] != "pass" { print "top: " $0 }
             $1 == "bore" && ($col["verdict"] != "fail" || $col["size_tol_mm"] != "0.010000") { print "bore: " $0 }' \
      "$fcsv" >"$E2E_TMP/csv.bad"
    [ -s "$E2E_TMP/csv.bad" ] && fail "features.csv: $(cat "$E2E_TMP/csv.bad")"
    grep -q 'fill="#d53a3a">bore (circle, line [0-9]*, 4 points): fail</text>' "$E2E_TMP/report/report.svg" ||
      fail "the SVG does not show the bore failing"
    ;;
  hostile_text)
    # Point names with a comma, a formula and a control character, and a
    # controller reply with escape sequences and a bell: the terminal gets
    # them shown as \xHH, the CSV keeps its columns and shows no formula,
    # the SVG stays XML that a renderer takes.
    start_sim || exit 1
    printf '%s\ninit\nmove 20 20 30\nmeasure 20 20 0 0 0 1 name a,b\nmeasure 180 20 0 0 0 1 name =cmd|calc\nmeasure 180 130 0 0 0 1 name bad\001name\nwait 1500\nmove 20 20 40\n' \
      "$PROBE_HEADER" | program
    (
      for _ in $(seq 300); do
        grep -q '< MZX20.000000Y20.000000Z40' "$E2E_TMP/transcript.txt" 2>/dev/null && break
        grep -q 'bad.*name' "$E2E_TMP/out.txt" 2>/dev/null && break
        sleep 0.1
      done
      operator $'send XQ\e]0;owned\a\e[2J\e[31mred' >/dev/null
    ) &
    sender=$!
    readable --report "$(host_path "$E2E_TMP/report")"
    wait "$sender"
    grep -q 'XQ' "$E2E_TMP/out.txt" || fail "the reply was not shown: $(cat "$E2E_TMP/out.txt")"
    ! grep -q $'[\e\a\001]' "$E2E_TMP/out.txt" "$E2E_TMP/err.txt" ||
      fail "control characters reached the terminal: $(grep -a $'[\e\a\001]' "$E2E_TMP/out.txt" | od -c | head)"
    grep -qF 'XQ\x1B]0;owned\x07\x1B[2J\x1B[31mred' "$E2E_TMP/out.txt" ||
      fail "the reply's control characters are not shown: $(grep -a XQ "$E2E_TMP/out.txt")"
    grep -qF 'bad\x01name' "$E2E_TMP/out.txt" || fail "the point name is not shown"
    csv="$E2E_TMP/report/report.csv"
    grep -q '^"a,b",[0-9]*,20.000000,' "$csv" || fail "a comma in a name is not quoted: $(cat "$csv")"
    grep -q "^'=cmd|calc," "$csv" || fail "a formula is not neutralised: $(cat "$csv")"
    [ "$(awk -F, 'NR > 1 && $1 != "\"a" { print NF }' "$csv" | sort -u)" = 13 ] ||
      fail "rows do not keep their 13 columns: $(cat "$csv")"
    ! grep -q $'\001' "$E2E_TMP/report/report.svg" || fail "the SVG holds a control character"
    grep -qF '>bad\x01name</text>' "$E2E_TMP/report/report.svg" || fail "the SVG does not show the name"
    render "$E2E_TMP/report/report.svg" "$E2E_TMP/report.png" >/dev/null
    ;;
  inch_figures)
    # An inch program's figures: five decimals with the unit, in the
    # readable lines and the table, and never a negative zero.
    start_sim || exit 1
    printf 'units inch\ntip T1 number 1 diameter 0.08 angles 0 0\nprobe PROBE1 tips T1\ninit\nactivate T1\nmove 0.8 0.8 1.2\nmeasure 0.8 0.8 0 0 0 1 name top-1\nmeasure 7 0.8 0 0 0 1 name top-2\nmeasure 7 5 0 0 0 1 name top-3\nmove 0.8 0.8 1.2\nread\n' | program
    readable || fail "host failed: $(cat "$E2E_TMP/err.txt")"
    grep -Eq '^point top-1 \(line 7\): deviation [+-]0\.[0-9]{5} inch$' "$E2E_TMP/out.txt" ||
      fail "the point's deviation: $(grep '^point top-1' "$E2E_TMP/out.txt")"
    grep -Eq '^top-1 +7 +0\.80000 +0\.80000 +0\.00000 ' "$E2E_TMP/out.txt" || fail "the table's row: $(grep '^top-1' "$E2E_TMP/out.txt")"
    grep -Eq '^done read \(line 11\) point 0\.80000 0\.80000 1\.20000' "$E2E_TMP/out.txt" || fail "the read position: $(grep 'done read' "$E2E_TMP/out.txt")"
    ! grep -Eq -- '-0\.0+([^0-9]|$)' "$E2E_TMP/out.txt" || fail "a negative zero: $(grep -E -- '-0\.0+([^0-9]|$)' "$E2E_TMP/out.txt" | head -3)"
    ;;
  deadline_as_given)
    # A request that outlasts a deadline of 0.9 s is reported with 0.9 s.
    SIM_SCALE=1 start_sim || exit 1
    printf '%s\ninit\nmove 20 20 30\nmove 180 130 30 speed 5\n' "$PROBE_HEADER" | program
    # (run_host and readable set --deadline 30; this run gives its own.)
    DROVA_REGISTRY="$STORE" $HOST --store "$STORE" --set "TcpipPort=$SIM_PORT" \
      --set TcpipIPAddress=127.0.0.1 --deadline 0.9 "$(host_path "$E2E_TMP/p.prg")" \
      >"$E2E_TMP/out.txt" 2>"$E2E_TMP/err.txt"
    status=$?
    sed -i 's/\r$//' "$E2E_TMP/err.txt"
    [ "$status" = 1 ] || fail "status $status, not 1, after the deadline"
    grep -q 'did not complete within 0\.9 s\.' "$E2E_TMP/err.txt" ||
      fail "the deadline is not shown as given: $(cat "$E2E_TMP/err.txt")"
    ;;
  report_pages)
    # Sixty points with a long name: the SVG report runs onto a second
    # page; each page renders at the page's size (210 x 279 mm at 96 dpi)
    # and names every point once.
    start_sim || exit 1
    {
      printf '%s\ninit\nactivate T1\nmove 5 5 30\n' "$PROBE_HEADER"
      for j in 0 1 2; do
        for i in $(seq 0 19); do
          n=$((j * 20 + i + 1))
          name="grid-$n"
          [ "$n" = 7 ] && name="grid-with-a-name-longer-than-its-column-7"
          printf 'measure %d %d 0 0 0 1 name %s\n' $((5 + 10 * i)) $((5 + 10 * j)) "$name"
        done
      done
      printf 'move 100 75 30\n'
    } | program
    run_host "$E2E_TMP/p.prg" --report "$(host_path "$E2E_TMP/report")" || fail "host failed"
    [ -f "$E2E_TMP/report/report-2.svg" ] || fail "no second page: $(ls "$E2E_TMP/report")"
    [ -f "$E2E_TMP/report/report-3.svg" ] && fail "a third page for sixty points"
    for page in report report-2; do
      size=$(render "$E2E_TMP/report/$page.svg" "$E2E_TMP/$page.png")
      [ "$size" = 794x1055 ] || fail "$page.svg renders at $size, not the page's 794x1055"
    done
    cat "$E2E_TMP/report/report.svg" "$E2E_TMP/report/report-2.svg" >"$E2E_TMP/pages.svg"
    for n in $(seq 1 60); do
      [ "$n" = 7 ] && continue
      [ "$(grep -c ">grid-$n</text>" "$E2E_TMP/pages.svg")" = 1 ] || fail "grid-$n is not shown once"
    done
    grep -q '>page 2 of 2<\|; page 2 of 2</text>' "$E2E_TMP/report/report-2.svg" || fail "page 2 is not numbered"
    grep -q '>Points (continued)</text>' "$E2E_TMP/report/report-2.svg" || fail "page 2 has no column heading"
    ;;
  *)
    echo "unknown scenario $NAME" >&2
    exit 2
    ;;
esac
E2E_PASSED=1
echo "PASS $NAME"
