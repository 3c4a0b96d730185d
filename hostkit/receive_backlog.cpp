// The received-text backlog of a host's event loop (see receive_backlog.h).
#include "hostkit/receive_backlog.h"

namespace hostkit {

void ReceiveBacklog::deliver_some(const std::function<void(const char*)>& hand) {
  int line_ends = 0;
  std::size_t bytes = 0;
  while (!text_.empty() && line_ends < kMaxLineEndsPerPass && bytes < kMaxBytesPerPass) {
    std::size_t end = 0;
    while (end < text_.size() && text_[end] != '\0' && bytes + end < kMaxBytesPerPass) {
      // The carriage return stays in the piece. Of five short lines without zero bytes, the first
      // four go out as one piece and the fifth waits for another pass.
      if (text_[end++] == '\r' && ++line_ends == kMaxLineEndsPerPass) break;
    }
    std::string piece = text_.substr(0, end);
    bool at_zero = end < text_.size() && text_[end] == '\0';
    text_.erase(0, at_zero ? end + 1 : end);
    // The dropped zero byte counts too, so a run of zeros also uses up the pass.
    bytes += at_zero ? end + 1 : end;
    if (!piece.empty()) hand(piece.c_str());
  }
}

}  // namespace hostkit
