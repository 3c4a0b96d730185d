// Fuzz target: the reply framing's bound. The input is a program of steps:
// stored work-piece system answers ("ReadWPSystem ...") of a chosen length
// around the controller's 511 characters, each ending in an origin z of a
// chosen value, fed in chosen pieces after chosen line ends (none, the LF
// of the CR LF before, more line feeds, an empty line).
//
// Checked after every answer: an answer of at most 511 characters (the line
// ends left over from the line before not counted) is parsed whole, so its
// z is the value sent; a longer one is refused whole, so nothing of it is
// parsed: the loaded flag stays 0 and the origin is untouched. No value
// read from a line longer than the bound reaches the driver's state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drova/exports.h"
#include "fuzz_support.h"
#include "state/driver.h"

void feed_controller(const std::string& text) {
  HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(text.c_str())));
}

namespace {

constexpr std::size_t kLineBound = 511;
constexpr double kUntouched = -1.0;

// "ReadWPSystem W 1 0 0 0 1 0 0 0 1 10 20 " then z padded with leading zeros
// to `length` characters (the digits of z are kept when length is short).
std::string wps_answer(std::size_t length, unsigned z) {
  const std::string head = "ReadWPSystem W 1 0 0 0 1 0 0 0 1 10 20 ";
  const std::string digits = std::to_string(z);
  const std::size_t fixed = head.size() + digits.size();
  return head + std::string(length > fixed ? length - fixed : 0, '0') + digits;
}

void feed_in_pieces(FuzzInput& in, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t piece = 1 + in.pick(255) * (1 + in.pick(4));
    feed_controller(text.substr(at, piece));
    at += piece;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  fresh_driver_state();
  while (!in.empty()) {
    // Left-over line ends before the answer (the LF of the CR LF before is
    // always there after the first answer).
    static const char* const kBefore[] = {"", "\n", "\r\n", "\n\n"};
    feed_controller(kBefore[in.pick(4)]);
    const std::size_t length = 480 + in.pick(64) + (in.pick(8) == 0 ? in.byte() * 16u : 0u);
    const unsigned z = 1 + in.pick(250) * 4;
    const std::string answer = wps_answer(length, z);
    // A list answer in progress would take the line as a name.
    drv().wps.wp_list_receiving = false;
    drv().wps.wp_loaded = 0;
    drv().wps.wp_transform.v[2] = kUntouched;
    feed_in_pieces(in, answer);
    feed_controller("\r\n");
    if (answer.size() <= kLineBound) {
      FUZZ_CHECK(drv().wps.wp_loaded == 1 && drv().wps.wp_transform.v[2] == z,
                 "an answer of %zu characters was not parsed whole: loaded %d, z %f for %u",
                 answer.size(), drv().wps.wp_loaded, drv().wps.wp_transform.v[2], z);
    } else {
      FUZZ_CHECK(drv().wps.wp_loaded == 0 && drv().wps.wp_transform.v[2] == kUntouched,
                 "an answer of %zu characters was parsed: loaded %d, z %f", answer.size(),
                 drv().wps.wp_loaded, drv().wps.wp_transform.v[2]);
    }
    FUZZ_CHECK(drv().link.rx_line_len >= 0 && drv().link.rx_line_len < kRxLineBufSize,
               "rx_line_len %d", drv().link.rx_line_len);
  }
  // Nothing of this run may reach the next one.
  end_of_run();
  return 0;
}
