#!/usr/bin/env bash
# Checks the packaging of the driver library:
#   check_exports.sh pe  DROVA.dll   exports.h OBJDUMP
#   check_exports.sh elf libdrova.so exports.h NM
#
# pe:  a PE32 i386 DLL; its export table ("[Ordinal/Name Pointer] Table")
#      holds exactly the DROVA_API functions of exports.h under their plain
#      names (the POSIX-only timer calls excepted); it imports only Windows
#      system DLLs (never an executable: the host contract is bound from
#      whichever program loads it).
# elf: the shared library's dynamic symbol table defines exactly the
#      DROVA_API functions (the timer calls included) and nothing else.
set -euo pipefail

mode=$1 library=$2 header=$3 tool=$4
posix_only="drova_next_timer_ms drova_run_due_timers"
status=0
fail() { echo "FAIL: $*"; status=1; }

[[ -f $library ]] || { echo "FAIL: $library does not exist (build the drova target)"; exit 1; }

# DROVA_API declarations of the header (comments and preprocessor lines
# removed), one name a line.
declared=$(sed -e 's://.*$::' -e '/^[[:space:]]*#/d' "$header" | tr '\n' ' ' | grep -o 'DROVA_API[^;(]*(' |
  sed -E 's/[[:space:]]*\($//; s/.*[^A-Za-z0-9_]//' | sort -u)
[[ -n $declared ]] || { echo "FAIL: no DROVA_API declarations found in $header"; exit 1; }

expected=$declared
if [[ $mode == pe ]]; then
  for name in $posix_only; do expected=$(grep -vx "$name" <<<"$expected"); done
fi

# compare <what> <actual names>: reports names missing from, and extra in, the library.
compare() {
  local what=$1 actual=$2
  local missing extra
  missing=$(comm -23 <(echo "$expected") <(echo "$actual" | sort -u))
  extra=$(comm -13 <(echo "$expected") <(echo "$actual" | sort -u) | sed '/^$/d')
  [[ -z $missing ]] || fail "$what is missing:" $missing
  [[ -z $extra ]] || fail "$what has names that are not declared exports:" $extra
}

case $mode in
  pe)
    dump=$("$tool" -p "$library")
    header_dump=$("$tool" -f "$library")
    grep -q 'file format pei-i386' <<<"$header_dump" || fail "not a pei-i386 file"
    grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$dump" || fail "not PE32 (optional header magic 010b)"
    grep -q 'architecture: i386' <<<"$header_dump" || fail "not built for i386"
    awk '/^Characteristics/ {block=1; next} block && /^[[:space:]]*$/ {exit}
         block && /^[[:space:]]+DLL[[:space:]]*$/ {found=1} END {exit !found}' <<<"$dump" ||
      fail "the DLL characteristic is not set"
    # The name pointer table lists "[   n] name" lines until the next blank line.
    exported=$(awk '/\[Ordinal\/Name Pointer\] Table/ {in_table=1; next}
                    in_table && /^[[:space:]]*$/ {in_table=0}
                    in_table && match($0, /\][[:space:]]+[^[:space:]]+/) {
                      s = substr($0, RSTART + 1, RLENGTH - 1); gsub(/[[:space:]]/, "", s); print s }' <<<"$dump")
    [[ -n $exported ]] || fail "no export name table found"
    compare "the export table" "$exported"
    imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump")
    system_dlls="kernel32.dll user32.dll gdi32.dll advapi32.dll ws2_32.dll comctl32.dll comdlg32.dll
                 shell32.dll shlwapi.dll ole32.dll oleaut32.dll msvcrt.dll uxtheme.dll version.dll
                 winmm.dll ntdll.dll"
    while read -r dll; do
      [[ -n $dll ]] || continue
      lower=${dll,,}
      if [[ $lower == *.exe ]]; then
        fail "imports the executable $dll (the host contract must be bound at attach)"
      elif [[ " $(echo $system_dlls) " != *" $lower "* && $lower != api-ms-win-* ]]; then
        fail "imports $dll, which is not a Windows system DLL"
      fi
    done <<<"$imports"
    ;;
  elf)
    # Defined dynamic symbols; the version node (type A) is not a symbol of ours.
    exported=$("$tool" -D --defined-only "$library" | awk '$2 != "A" {print $3}' | sed 's/@.*//')
    compare "the dynamic symbol table" "$exported"
    ;;
  *)
    echo "usage: $0 pe|elf LIBRARY EXPORTS_HEADER TOOL"; exit 2 ;;
esac

if [[ $status == 0 ]]; then
  echo "OK: $library exports the $(wc -l <<<"$expected") declared entry points"
fi
exit $status
