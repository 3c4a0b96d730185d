// The host support library's received-text backlog: what one pass of the event
// loop hands to the driver while a controller floods the link.
#include "hostkit/receive_backlog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using hostkit::ReceiveBacklog;
using ::testing::ElementsAre;

namespace {

// The pieces one pass hands on.
std::vector<std::string> pass(ReceiveBacklog& backlog) {
  std::vector<std::string> got;
  // Each piece arrives as zero-terminated text and is copied into a string of its own, so the
  // result does not depend on the backlog's buffer.
  backlog.deliver_some([&](const char* text) { got.push_back(text); });
  return got;
}

void add(ReceiveBacklog& backlog, const std::string& text) {
  backlog.add(text.data(), text.size());
}

TEST(ReceiveBacklog, APassHandsOnAtMostFourLineEndsAndKeepsTheRestInOrder) {
  ReceiveBacklog backlog;
  std::string text;
  for (int i = 0; i < 10; ++i) text += "PGX" + std::to_string(i) + "\r\n";
  add(backlog, text);
  // The carriage return is what counts as the line end: the piece is cut right after the fourth
  // one, so that line's "\n" opens the next pass.
  EXPECT_THAT(pass(backlog), ElementsAre("PGX0\r\nPGX1\r\nPGX2\r\nPGX3\r"));
  EXPECT_THAT(pass(backlog), ElementsAre("\nPGX4\r\nPGX5\r\nPGX6\r\nPGX7\r"));
  EXPECT_THAT(pass(backlog), ElementsAre("\nPGX8\r\nPGX9\r\n"));
  EXPECT_TRUE(backlog.empty());
  EXPECT_THAT(pass(backlog), ElementsAre());
}

TEST(ReceiveBacklog, TextWithoutLineEndsGoesOnInPiecesOfTheByteBound) {
  ReceiveBacklog backlog;
  add(backlog, std::string(10000, 'J'));
  std::vector<size_t> sizes;
  while (!backlog.empty()) {
    auto got = pass(backlog);
    ASSERT_EQ(got.size(), 1u);
    sizes.push_back(got[0].size());
  }
  // 4095 + 4095 + 1810 = 10000: nothing is lost or repeated at the cuts.
  EXPECT_THAT(sizes, ElementsAre(4095u, 4095u, 1810u));
}

TEST(ReceiveBacklog, ZeroBytesSeparatePiecesAndAreNotHandedOn) {
  ReceiveBacklog backlog;
  // The explicit length keeps the embedded zeros: 22 characters and the literal's own closing
  // zero. That last zero yields no piece and does not keep the backlog from being empty.
  add(backlog, std::string("CS\r\n\0\0MovesCom\0plete\r\n", 23));
  EXPECT_THAT(pass(backlog), ElementsAre("CS\r\n", "MovesCom", "plete\r\n"));
  EXPECT_TRUE(backlog.empty());
}

TEST(ReceiveBacklog, ANestedPassContinuesWithTheNextPieceSoTheOrderIsKept) {
  // A handler that shows a modal box runs the loop again inside itself.
  ReceiveBacklog backlog;
  add(backlog, std::string("A\r\0B\r\0C\r\0D\r\0E\r", 14));
  std::vector<std::string> order;
  bool nested = false;
  // A std::function rather than auto, because the handler has to name itself to start the nested
  // pass.
  std::function<void(const char*)> hand = [&](const char* text) {
    order.push_back(text);
    if (!nested) {
      nested = true;
      // Runs while the outer pass is still inside its call for "A\r". The order holds only if a
      // piece has left the backlog before its handler is called; otherwise "A\r" would come twice.
      backlog.deliver_some(hand);
    }
  };
  backlog.deliver_some(hand);
  while (!backlog.empty()) backlog.deliver_some(hand);
  EXPECT_THAT(order, ElementsAre("A\r", "B\r", "C\r", "D\r", "E\r"));
}

}  // namespace
