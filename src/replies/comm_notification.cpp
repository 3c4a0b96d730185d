// What the socket notification HandleCommNotification runs, and the reply
// framing: received text collects in rx_pending_text, is moved one character
// at a time into rx_line_buf, cut into lines at carriage returns, traced,
// cleaned and handed to dispatch_reply.
//
// Re-entrant: dispatch_reply may show a host message box whose modal loop
// delivers further notifications. The consumed part of rx_pending_text is
// therefore removed before each dispatch, so a nested call continues with
// exactly the text not yet taken.
#include "replies/comm_notification.h"

#include <cstdint>

#include "diag/terminal.h"
#include "driver/driver_state.h"
#include "link/command_queue.h"
#include "platform/text.h"
#include "platform/timers.h"
#include "platform/wformat.h"
#include "replies/reply_dispatcher.h"

namespace {

constexpr int kRxLineMaxChars = kRxLineBufSize - 1;

void end_line() {
  if (drv().link.ctrl_timeout_timer != 0) {
    platform::kill_timer(drv().link.ctrl_timeout_timer);
    drv().link.ctrl_timeout_timer = 0;
  }
  std::wstring raw = platform::widen_ansi(std::string(drv().link.rx_line_buf));
  // The trace line is built only when the trace goes somewhere: every reply
  // line passes here.
  if (debug.any_output_active()) {
    std::wstring trace = platform::wformat(L"CMM=%s cmm:", cmm_name()) + raw + L"\n";
    debug.WriteText(trace.c_str());
  }
  if (drv().link.rx_line_dropped != 0) {
    debug.Printf(L"CMM=%s reply line longer than %d characters: %d characters dropped\n",
                 cmm_name(), kRxLineMaxChars, drv().link.rx_line_dropped);
    drv().link.rx_line_dropped = 0;
  }
  dispatch_reply(clean_reply_line(raw), raw);
}

void assemble_lines() {
  if (drv().link.rx_line_len == 0) drv().link.rx_line_buf[0] = 0;
  std::size_t taken = 0;
  while (taken < drv().link.rx_pending_text.size()) {
    char byte = static_cast<char>(static_cast<unsigned>(drv().link.rx_pending_text[taken]) & 0xFFu);
    ++taken;
    bool carriage_return = byte == '\r';
    if (drv().link.rx_line_len >= kRxLineMaxChars) {
      // The buffer is full: keep its 511 characters and drop the rest of the
      // line up to its carriage return, which then ends the line.
      if (!carriage_return) {
        ++drv().link.rx_line_dropped;
        continue;
      }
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
      cmm_name(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(drv().requests.call_back)),
      drv().requests.call_back_count, static_cast<int>(drv().link.strlist.size()), L"NONE");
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
