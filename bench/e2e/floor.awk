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
# own pauses leave idle is added: the wait less 50 ms for every paused line
# written, and every line received, after the wait began and before it
# ended. The host's wait after start-up (init_tail ms) begins when the
# driver returns from the reply that completed start-up (the status reply
# "CH..."): at the first line written after it that waits for an answer
# (the next transcript line is a received one). Each wait in `waits`
# ("MS:PREFIX") begins when the driver has written the first line that
# starts with PREFIX.
#
# Prints one line of name=value pairs (times in ms):
#   written paused_writes received racks stops recoveries trace_ops
#   host_idle floor session
# session is the time from the connection to the close as the transcript
# saw it.
# Paused lines after event `from` that fall into the wait [t(from), +ms].
function busy_after(from, ms,    i, a, total) {
  a = ev_t[from]
  total = 0
  for (i = from + 1; i <= n_ev; ++i) {
    if (ev_dir[i] == "<" && ev_t[i] <= a + ms) total += pause
    else if (ev_dir[i] == ">" && ev_t[i] < a + ms) total += pause
    if (ev_t[i] > a + ms) break
  }
  return total
}
function add_event(d, when, what) { n_ev++; ev_dir[n_ev] = d; ev_t[n_ev] = when; ev_text[n_ev] = what }
BEGIN {
  pause = 50
  if (open_delay == "") open_delay = 500
  if (init_tail == "") init_tail = 0
  if (trace_ops == "") trace_ops = 0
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
    add_event("<", t, text)
    if (text ~ /^GetProbeFromRackWithProbeName\(/ || text == "TU") ++racks
    if (text == "ZA") ++stops
    if (text == "EC") ++recoveries
  } else if (dir == ">") {
    ++received
    add_event(">", t, text)
  }
}
END {
  host_idle = 0
  if (init_tail > 0) {
    for (i = 1; i <= n_ev; ++i) if (ev_dir[i] == ">" && ev_text[i] ~ /^CH/) break
    for (++i; i < n_ev; ++i) if (ev_dir[i] == "<" && ev_dir[i + 1] == ">") break
    if (i < n_ev) {
      idle = init_tail - busy_after(i, init_tail)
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
    for (i = 1; i <= n_ev; ++i) if (ev_dir[i] == "<" && index(ev_text[i], prefix) == 1) break
    if (i > n_ev) { missing = missing " " prefix; continue }
    idle = ms - busy_after(i, ms)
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
