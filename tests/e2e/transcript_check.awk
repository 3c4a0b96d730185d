# Checks a drova-sim transcript: every command line the driver sent that
# waits for an answer got one, and no answer came that nothing asked for.
#   awk -f transcript_check.awk transcript.txt
# Exit status 0 when all is answered; otherwise the unanswered commands and
# the unsolicited answers are listed on standard output.
#
# Transcript lines: "SECONDS DIR TEXT" with DIR "<" (from the driver), ">"
# (to the driver), "@" (operator channel) or "#" (connection events).
# Answers are matched per kind in order: a "CS" releases the oldest command
# still waiting for a "CS". An "EF" error line answers the oldest command
# still waiting for anything. Operator lines (manual hits, jog-box buttons,
# pause and continue) are unsolicited by nature and are not counted.

function expects(cmd) {
  if (cmd ~ /^(LN|LF|VI0|CTP3|GC|CF|EC|TU)$/) return ""
  if (cmd ~ /^(MissingBoreMode|GetProbeFromRackWithProbeName|SaveWPSystem)\(/) return ""
  if (cmd == "CH") return "CH"
  if (cmd ~ /^RevNrDROVA\(/) return "RevNrDROVA"
  if (cmd ~ /^(HC|BI|EI|SCMETRIC|RMP1|PK1|ZC|ZA)$/ || cmd ~ /^AON/ || cmd ~ /^PP/) return "CS"
  if (cmd ~ /^M[PW]/ || cmd ~ /^PositionOnSphere\(/) return "CS"
  if (cmd ~ /^MS/) return "MS"
  if (cmd ~ /^PS/) return "PS"
  if (cmd ~ /^SS/) return "SS"
  if (cmd ~ /^RetractDistanceManProbe\(/) return "RetractDistanceManProbe"
  if (cmd ~ /^MZ/) return cmd ~ /T6[0-9]*$/ ? "MZSY" : ""
  if (cmd == "SYMovesComplete") return "MovesComplete"
  if (cmd == "SYMovesCirDone") return "MovesCirDone"
  if (cmd == "SYChangeProbeDone") return "ChangeProbeDone"
  if (cmd ~ /^MM/ || cmd == "CC") return "MM"
  if (cmd == "PG") return "PG"
  if (cmd == "PQ") return "PQ"
  if (cmd == "AC" || cmd ~ /^LC/) return "AC"
  if (cmd == "GX" || cmd == "ListWPSystems()") return "TE"
  if (cmd ~ /^ReadWPSystem\(/) return "ReadWPSystem"
  return "?"
}

function kind_of(answer) {
  if (answer ~ /^EF/) return "EF"
  if (answer ~ /^CH/) return "CH"
  if (answer ~ /^RevNrDROVA\(/) return "RevNrDROVA"
  if (answer ~ /^MZSY/) return "MZSY"
  if (answer ~ /^(MovesComplete|MovesCirDone|ChangeProbeDone|RetractDistanceManProbe)$/) return answer
  if (answer ~ /^ReadWPSystem /) return "ReadWPSystem"
  if (answer ~ /^(TSD|TDN|ListWPSystems:|MR|Panelcode=|ZZZZ|ZCZZ)/) return ""
  if (answer ~ /^(MS|PS|SS|TE)$/) return answer
  if (answer ~ /^CS/) return "CS"
  if (answer ~ /^(MM|PG|PQ|AC)/) return substr(answer, 1, 2)
  return "other"
}

{
  dir = $2
  text = $0
  sub(/^ *[0-9.]+ . /, "", text)
  if (dir == "<") {
    want = expects(text)
    if (want == "?") {
      bad[++nbad] = "line " NR ": a command the controller does not know: " text
    } else if (want != "") {
      order[++nsent] = NR
      kind[NR] = want
      what[NR] = text
      open[NR] = 1
    }
  } else if (dir == ">") {
    k = kind_of(text)
    if (k == "") next
    found = 0
    for (i = 1; i <= nsent; i++) {
      n = order[i]
      if (open[n] && (k == "EF" || kind[n] == k || (k == "CS" && kind[n] == "ChangeProbeDone"))) {
        open[n] = 0
        found = 1
        break
      }
    }
    # An "EF" error line need not answer a command (the controller may raise
    # it on its own); any other answer must.
    if (!found && k != "EF") bad[++nbad] = "line " NR ": an answer nothing asked for: " text
  }
}

END {
  for (i = 1; i <= nsent; i++) {
    n = order[i]
    if (open[n]) bad[++nbad] = "line " n ": no answer to " what[n]
  }
  for (i = 1; i <= nbad; i++) print bad[i]
  exit nbad > 0
}
