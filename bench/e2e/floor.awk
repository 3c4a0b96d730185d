# The mandated floor of one run, from the simulator's transcript (lines
# "SECONDS DIR TEXT": "<" a line the driver wrote, ">" a line it received,
# "#" a connection event).
#
#   awk -v open_delay=MS -v init_tail=MS [-v waits="MS:PREFIX;..."] \
#       [-v trace_ops=N] -f floor.awk transcript.txt
#
# What the driver mandates, counted from the transcript:
#   - 50 ms before every line it writes through its queue: every "<" line
#     except "CF" (the close, written at once) and "SYMovesComplete" (the
#     synchronisation request, written at once when the queue meets it);
#   - 50 ms for every reply line it takes: every ">" line up to the close;
#   - 200 ms for every rack change ("GetProbeFromRackWithProbeName(...)",
#     "TU"), 100 ms for every stop ("ZA") and for every error recovery
#     ("EC"): each of those waits writes exactly that line;
#   - 400 ms for each trace open or close (OpenLog, CloseLog, OpenWindow,
#     CloseWindow), trace_ops of them, given by the caller from the run's
#     settings;
#   - the open delay (TCPOpenDelay) between the connection and the start-up.
# What the host mandates: waits of a fixed length during which the driver
# may or may not be busy. Only the part of such a wait that the driver's
# own pauses leave idle is added. The host's wait after start-up
# (init_tail ms) begins when the driver returns from the reply that
# completed start-up (the status reply "CH..."); each wait in `waits`
# ("MS:PREFIX") begins when the driver returns from writing the first line
# that starts with PREFIX. "Returns" is the end of the run of back-to-back
# pauses (gaps under 5 ms) that holds that line.
#
# Prints one line of name=value pairs (times in ms):
#   written paused_writes received racks stops recoveries trace_ops
#   host_idle floor session
# session is the time from the connection to the close as the transcript
# saw it.
function add_interval(s, e) { n_iv++; iv_s[n_iv] = s; iv_e[n_iv] = e }
# Busy time of the merged pause intervals inside [a, b].
function busy_within(a, b,    i, s, e, total) {
  total = 0
  for (i = 1; i <= n_run; ++i) {
    s = run_s[i] < a ? a : run_s[i]
    e = run_e[i] > b ? b : run_e[i]
    if (e > s) total += e - s
  }
  return total
}
# End of the run of pauses that holds time t.
function run_end_at(t,    i) {
  for (i = 1; i <= n_run; ++i)
    if (run_s[i] <= t + 0.5 && t <= run_e[i] + 0.5) return run_e[i]
  return t
}
BEGIN {
  pause = 50
  if (open_delay == "") open_delay = 500
  if (init_tail == "") init_tail = 0
  if (trace_ops == "") trace_ops = 0
  last_end = -1e9
  closed = 0
}
{
  t = $1 * 1000.0
  dir = $2
  text = $0
  sub(/^ *[0-9.]+ [<>#@] ?/, "", text)
  if (dir == "#") {
    if (text == "host connected" && connected == "") connected = t
    else if (connected != "" && end_t == "") end_t = t
    next
  }
  if (closed) next
  if (dir == "<") {
    ++written
    if (text == "CF") { closed = 1; end_t = t; next }
    if (text == "SYMovesComplete") next
    ++paused_writes
    add_interval(t - pause, t)
    if (t > last_end) last_end = t
    if (text ~ /^GetProbeFromRackWithProbeName\(/ || text == "TU") ++racks
    if (text == "ZA") ++stops
    if (text == "EC") ++recoveries
    line_t[n_iv] = t
    line_text[n_iv] = "<" text
  } else if (dir == ">") {
    ++received
    s = t > last_end ? t : last_end
    add_interval(s, s + pause)
    last_end = s + pause
    line_t[n_iv] = s
    line_text[n_iv] = ">" text
  }
}
END {
  # Merge the pause intervals into runs (they are in time order).
  n_run = 0
  for (i = 1; i <= n_iv; ++i) {
    if (n_run > 0 && iv_s[i] <= run_e[n_run] + 5) {
      if (iv_e[i] > run_e[n_run]) run_e[n_run] = iv_e[i]
    } else {
      n_run++; run_s[n_run] = iv_s[i]; run_e[n_run] = iv_e[i]
    }
  }
  host_idle = 0
  if (init_tail > 0) {
    for (i = 1; i <= n_iv; ++i) if (line_text[i] ~ /^>CH/) break
    if (i <= n_iv) {
      a = run_end_at(line_t[i] + pause)
      idle = init_tail - busy_within(a, a + init_tail)
      if (idle > 0) host_idle += idle
    } else {
      missing = missing " start-up-status"
    }
  }
  nw = split(waits, wl, ";")
  for (k = 1; k <= nw; ++k) {
    if (wl[k] == "") continue
    ms = wl[k]; sub(/:.*/, "", ms)
    prefix = wl[k]; sub(/^[0-9]+:/, "", prefix)
    for (i = 1; i <= n_iv; ++i) if (index(line_text[i], "<" prefix) == 1) break
    if (i > n_iv) { missing = missing " " prefix; continue }
    a = run_end_at(line_t[i])
    idle = ms - busy_within(a, a + ms)
    if (idle > 0) host_idle += idle
  }
  floor = open_delay + pause * (paused_writes + received) + 200 * racks + 100 * (stops + recoveries) \
          + 400 * trace_ops + host_idle
  printf "written=%d paused_writes=%d received=%d racks=%d stops=%d recoveries=%d trace_ops=%d " \
         "host_idle=%.0f floor=%.0f session=%.0f", written, paused_writes, received, racks, stops,
         recoveries, trace_ops, host_idle, floor, (end_t == "" || connected == "") ? -1 : end_t - connected
  if (missing != "") printf " missing=%s", substr(missing, 2)
  printf "\n"
}
