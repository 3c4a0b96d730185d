// The controller socket's bytes and lines (socket_io.h): the reply framing
// and the writer of command text.
//
// Received text is moved one character at a time from rx_pending_text into
// rx_line_buf and cut at carriage returns. A carriage return alone in the
// buffer ends no line (cleaning removes it from the line that follows), so
// the line feed of a CR LF starts the next line. A line is kept whole or,
// when it is longer than the controller's 511 characters, refused whole: a
// number cut off at the buffer's end would read as another number.
//
// Nothing here allocates per line once the buffers have grown to the
// longest line: the reply lines live in buffers kept per nesting depth, and
// command text is narrowed into the send buffer on the stack.
#include "link/socket_io.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>

#include "diag/terminal.h"
#include "platform/resources.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/timers.h"
#include "platform/wformat.h"
#include "state/driver_state.h"

namespace {

constexpr int kSocketErrorMessage = 3733;

// How take_line ended.
enum class LineEnd { kNone, kKept, kRefused };

// The lines handed out, one buffer per nesting depth of ReplyLines. A deque
// keeps the buffers in place as it grows, so an outer line stays valid
// while a nested notification takes a deeper buffer.
std::deque<ReplyLine>& line_buffers() {
  static std::deque<ReplyLine> buffers;
  return buffers;
}
std::size_t g_depth = 0;

void stop_ctrl_timeout() {
  if (drv().link.ctrl_timeout_timer != 0) {
    platform::kill_timer(drv().link.ctrl_timeout_timer);
    drv().link.ctrl_timeout_timer = 0;
  }
}

// Line feeds and carriage returns go; a backspace takes the character
// before it with it, or goes alone at the start. One pass: the first
// backspace never has another backspace before it.
void clean_into(const std::wstring& line, std::wstring& cleaned) {
  cleaned.clear();
  for (wchar_t ch : line) {
    if (ch == L'\n' || ch == L'\r') continue;
    if (ch != L'\b')
      cleaned += ch;
    else if (!cleaned.empty())
      cleaned.pop_back();
  }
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

// Moves received characters into rx_line_buf up to the end of one line,
// and removes what it took from rx_pending_text.
LineEnd take_line() {
  Driver::Link& link = drv().link;
  if (link.rx_line_len == 0) link.rx_line_buf[0] = 0;
  std::size_t taken = 0;
  LineEnd end = LineEnd::kNone;
  while (end == LineEnd::kNone && taken < link.rx_pending_text.size()) {
    const char byte = static_cast<char>(static_cast<unsigned>(link.rx_pending_text[taken]) & 0xFFu);
    ++taken;
    const bool carriage_return = byte == '\r';
    if (link.rx_line_len >= kReplyLineMaxChars && !carriage_return &&
        (link.rx_line_dropped != 0 || !drop_leftover_line_end())) {
      // More than the controller's line: the rest up to the carriage return
      // is counted, not kept, and the line is refused when it ends.
      if (link.rx_line_dropped < INT_MAX) ++link.rx_line_dropped;
      continue;
    }
    if (link.rx_line_len >= kReplyLineMaxChars) {
      // Only a carriage return gets here: it ends the line without taking a
      // place in the buffer.
      end = link.rx_line_dropped != 0 ? LineEnd::kRefused : LineEnd::kKept;
      continue;
    }
    link.rx_line_buf[link.rx_line_len++] = byte;
    link.rx_line_buf[link.rx_line_len] = 0;
    if (!carriage_return || link.rx_line_len == 1) continue;
    link.rx_line_buf[link.rx_line_len - 1] = 0;
    end = LineEnd::kKept;
  }
  if (end != LineEnd::kNone) link.rx_line_len = 0;
  link.rx_pending_text.erase(0, taken);
  return end;
}

void show_socket_error(int error) {
  std::wstring format = platform::load_host_string(kSocketErrorMessage);
  std::wstring text = platform::wformat(format.c_str(), error, error);
  VLTMessageBox(drv().host.part_program, text.c_str(), 0, nullptr, 0, 0, 0, 0, 0);
}

}  // namespace

void receive_text(const char* bytes) {
  if (bytes != nullptr)
    platform::append_widened_ansi(drv().link.rx_pending_text, bytes, std::strlen(bytes));
}

ReplyLines::ReplyLines() {
  std::deque<ReplyLine>& buffers = line_buffers();
  if (g_depth == buffers.size()) buffers.emplace_back();
  line_ = &buffers[g_depth++];
}

ReplyLines::~ReplyLines() { --g_depth; }

const ReplyLine* ReplyLines::next() {
  const LineEnd end = take_line();
  if (end == LineEnd::kNone) return nullptr;
  stop_ctrl_timeout();  // the controller has answered
  Driver::Link& link = drv().link;
  line_->raw.clear();
  platform::append_widened_ansi(line_->raw, link.rx_line_buf, std::strlen(link.rx_line_buf));
  clean_into(line_->raw, line_->cleaned);
  line_->refused_length = 0;
  if (end == LineEnd::kKept) {
    debug.Printf(L"CMM=%s cmm:%s\n", cmm_name(), line_->raw.c_str());
    return line_;
  }
  line_->refused_length = kReplyLineMaxChars + link.rx_line_dropped;
  link.rx_line_dropped = 0;
  debug.Printf(L"CMM=%s cmm:%s...\n", cmm_name(), line_->raw.c_str());
  debug.Printf(L"CMM=%s reply line of %d characters refused: longer than %d characters\n",
               cmm_name(), line_->refused_length, kReplyLineMaxChars);
  return line_;
}

std::wstring clean_reply_line(const std::wstring& line) {
  std::wstring cleaned;
  clean_into(line, cleaned);
  return cleaned;
}

void WriteComm(const std::wstring& line) {
  if (line.empty() || drv().link.comm_socket == kInvalidHostSocket) return;
  // "CF" is the last line the controller gets: after the close nothing is written.
  if (drv().host.driver_closed) {
    debug.Printf(L"CMM=%s the driver is closed, not written: %s", cmm_name(), line.c_str());
    return;
  }
  drv().link.tx_pending_text += line;
  flush_pending_text(drv().link.comm_socket);
}

void flush_pending_text(HostSocket socket) {
  // The send buffer holds kSendBufferBytes: longer pending text goes out in
  // several sends, and whatever the socket does not accept stays pending.
  char bytes[kSendBufferBytes];
  std::wstring& pending = drv().link.tx_pending_text;
  bool first = true;
  while (first || !pending.empty()) {
    first = false;
    const std::size_t length = std::min(pending.size(), kSendBufferBytes);
    platform::narrow_low_bytes(pending.data(), length, bytes);
    const int accepted = platform::socket_send(socket, bytes, length);
    if (accepted < 0) {
      const int error = platform::last_socket_error();
      if (error == platform::kWouldBlock) return;  // the writable event sends the rest
      drv().link.comm_failed = true;
      show_socket_error(error);
      return;
    }
    const std::size_t taken = std::min(static_cast<std::size_t>(accepted), length);
    pending.erase(0, taken);
    if (taken < length || length == 0) return;
  }
}
