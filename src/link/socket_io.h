// The controller socket's bytes, both ways. Received text collects in
// rx_pending_text and is cut into reply lines in rx_line_buf (at most 511
// characters and the terminator); command text goes out through a send
// buffer of kSendBufferBytes, and what the socket does not accept waits in
// tx_pending_text. Writes the link's framing and sending state and kills the
// controller time-out timer when the first line arrives.
//
// What a line means is not decided here: the socket notification takes the
// lines one at a time (ReplyLines) and hands each to the reply handling.
#pragma once

#include <cstddef>
#include <string>

#include "state/driver.h"
#include "veltra/host.h"

// The bytes of command text one send takes.
constexpr std::size_t kSendBufferBytes = 2000;
// The characters of the longest reply line the framing keeps: rx_line_buf
// with its terminator.
constexpr int kReplyLineMaxChars = kRxLineBufSize - 1;

// One received reply line.
struct ReplyLine {
  std::wstring raw;      // as received (the unrecognised-reply message shows it)
  std::wstring cleaned;  // line feeds and carriage returns removed, backspaces applied
  // The characters of a line longer than kReplyLineMaxChars, which is
  // refused whole (raw and cleaned then hold its first characters); 0 for a
  // line that is kept.
  int refused_length = 0;
};

// Appends received text (zero-terminated bytes) to rx_pending_text.
void receive_text(const char* bytes);

// The complete lines of the received text, one at a time, each traced as
// received. Re-entrant: handling a line may show a host message box whose
// modal loop delivers further notifications. A line leaves rx_pending_text
// before it is handed out, so a nested notification's ReplyLines continues
// with exactly the text not yet taken, and each ReplyLines keeps its line in
// a buffer of its own nesting depth, which a nested one does not touch.
class ReplyLines {
 public:
  ReplyLines();
  ~ReplyLines();
  ReplyLines(const ReplyLines&) = delete;
  ReplyLines& operator=(const ReplyLines&) = delete;
  // The next complete line, or null when the received text holds none (a
  // partial line waits for the next notification). Valid until the next call.
  const ReplyLine* next();

 private:
  ReplyLine* line_;
};

// The text as it is cleaned before dispatch: line feeds and carriage returns
// removed, backspaces applied (at position 0 alone, elsewhere with the
// character before it).
std::wstring clean_reply_line(const std::wstring& line);

// Writes one command line now, bypassing the queue; keeps what the socket
// does not accept in tx_pending_text. Nothing is written without a socket,
// for an empty line, or once the driver is closed.
void WriteComm(const std::wstring& line);
// Writes tx_pending_text on the given socket, at most the send buffer at a
// time; what the socket does not accept stays pending. A failure other than
// "would block" sets comm_failed and shows host message 3733.
void flush_pending_text(HostSocket socket);
