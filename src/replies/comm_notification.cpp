// What the socket notification HandleCommNotification runs, and the reply
// framing: received text collects in rx_pending_text, is moved one character
// at a time into rx_line_buf, cut into lines at carriage returns, traced,
// cleaned and handed to dispatch_reply. A line is kept whole or, when it is
// longer than the controller's 511 characters, refused whole.
//
// Re-entrant: dispatch_reply may show a host message box whose modal loop
// delivers further notifications. The consumed part of rx_pending_text is
// therefore removed before each dispatch, so a nested call continues with
// exactly the text not yet taken.
#include "replies/comm_notification.h"

#include <climits>
#include <cstdint>

#include "diag/terminal.h"
#include "diag/trace_pointer.h"
#include "link/command_queue.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/timers.h"
#include "platform/wformat.h"
#include "replies/reply_dispatcher.h"
#include "state/driver_state.h"

namespace {

constexpr int kRxLineMaxChars = kRxLineBufSize - 1;
constexpr int kUnrecognisedReplyString = 3684;

void stop_ctrl_timeout() {
  if (drv().link.ctrl_timeout_timer != 0) {
    platform::kill_timer(drv().link.ctrl_timeout_timer);
    drv().link.ctrl_timeout_timer = 0;
  }
}

void end_line() {
  stop_ctrl_timeout();
  std::wstring raw = platform::widen_ansi(std::string(drv().link.rx_line_buf));
  // The trace line is built only when the trace goes somewhere: every reply
  // line passes here.
  if (debug.any_output_active()) {
    std::wstring trace = platform::wformat(L"CMM=%s cmm:", cmm_name()) + raw + L"\n";
    debug.WriteText(trace.c_str());
  }
  dispatch_reply(clean_reply_line(raw), raw);
}

// A line longer than the controller's line is refused as a whole: a number
// cut off at the buffer's end would read as another number. Its start is
// traced and shown like an unrecognised reply; nothing of it is parsed.
void refuse_overlong_line() {
  stop_ctrl_timeout();
  const std::wstring head = platform::widen_ansi(std::string(drv().link.rx_line_buf));
  const int length = kRxLineMaxChars + drv().link.rx_line_dropped;
  drv().link.rx_line_dropped = 0;
  if (debug.any_output_active()) {
    std::wstring trace = platform::wformat(L"CMM=%s cmm:", cmm_name()) + head + L"...\n";
    debug.WriteText(trace.c_str());
  }
  debug.Printf(L"CMM=%s reply line of %d characters refused: longer than %d characters\n",
               cmm_name(), length, kRxLineMaxChars);
  const std::wstring text = platform::load_host_string(kUnrecognisedReplyString) +
                            clean_reply_line(head) + L"... (" + std::to_wstring(length) +
                            L" characters, refused)";
  send_message(drv().host.machine_interface, text.c_str(), 0, -1);
}

// Makes room in a full buffer by removing the first line feed or carriage
// return it holds: those are line ends left over from the previous line
// (the LF of its CR LF, a lone CR) that cleaning removes anyway, so they do
// not take one of the line's 511 places. False when there is none.
bool drop_leftover_line_end() {
  char* buf = drv().link.rx_line_buf;
  for (int i = 0; i < drv().link.rx_line_len; ++i) {
    if (buf[i] != '\n' && buf[i] != '\r') continue;
    for (int k = i; k < drv().link.rx_line_len; ++k) buf[k] = buf[k + 1];
    --drv().link.rx_line_len;
    return true;
  }
  return false;
}

void assemble_lines() {
  if (drv().link.rx_line_len == 0) drv().link.rx_line_buf[0] = 0;
  std::size_t taken = 0;
  while (taken < drv().link.rx_pending_text.size()) {
    char byte = static_cast<char>(static_cast<unsigned>(drv().link.rx_pending_text[taken]) & 0xFFu);
    ++taken;
    bool carriage_return = byte == '\r';
    bool overlong = false;
    if (drv().link.rx_line_len >= kRxLineMaxChars && !carriage_return &&
        (drv().link.rx_line_dropped != 0 || !drop_leftover_line_end())) {
      // More than the controller's line: the rest up to the carriage return
      // is counted, not kept, and the line is refused when it ends.
      if (drv().link.rx_line_dropped < INT_MAX) ++drv().link.rx_line_dropped;
      continue;
    }
    if (drv().link.rx_line_len >= kRxLineMaxChars) {
      // Only a carriage return gets here: it ends the line without taking a
      // place in the buffer.
      overlong = drv().link.rx_line_dropped != 0;
    } else {
      drv().link.rx_line_buf[drv().link.rx_line_len++] = byte;
      drv().link.rx_line_buf[drv().link.rx_line_len] = 0;
      if (!carriage_return) continue;
      // A carriage return alone in the buffer ends no line; cleaning removes
      // it from the line that follows.
      if (drv().link.rx_line_len == 1) continue;
      drv().link.rx_line_buf[drv().link.rx_line_len - 1] = 0;
    }
    drv().link.rx_line_len = 0;
    drv().link.rx_pending_text.erase(0, taken);
    taken = 0;
    if (overlong)
      refuse_overlong_line();
    else
      end_line();
  }
  drv().link.rx_pending_text.erase(0, taken);
}

}  // namespace

std::wstring clean_reply_line(const std::wstring& line) {
  // Every line feed and every carriage return go, in one pass.
  std::wstring cleaned;
  cleaned.reserve(line.size());
  for (wchar_t ch : line)
    if (ch != L'\n' && ch != L'\r') cleaned += ch;
  for (std::size_t at = cleaned.find(L'\b'); at != std::wstring::npos; at = cleaned.find(L'\b')) {
    if (at == 0)
      cleaned.erase(0, 1);
    else
      cleaned.erase(at - 1, 2);
  }
  return cleaned;
}

namespace replies {

long handle_comm_notification(unsigned int code, long value) {
  refresh_part_program();
  debug.Printf(
      L"CMM=%s HandleCommNotification call_back=%x,call_back_count=%d,strlist_count=%d "
      L"tip=%s\n",
      cmm_name(), trace_pointer(drv().requests.call_back), drv().requests.call_back_count,
      static_cast<int>(drv().link.strlist.size()), L"NONE");
  if (settings().TcpipPort == 0) return 1;
  if (code == kCodeReceived) {
    const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(value));
    if (text != nullptr) drv().link.rx_pending_text += platform::widen_ansi(text);
    assemble_lines();
    return 0;
  }
  if (code == kCodeWritable) {
    flush_pending_text(static_cast<HostSocket>(static_cast<uintptr_t>(value)));
    return 1;
  }
  return 1;
}

}  // namespace replies
