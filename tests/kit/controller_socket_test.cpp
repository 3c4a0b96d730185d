// The host support library's controller connect: the bound it takes from the
// driver's settings, and how a connect ends against listeners of the test's
// own: one that accepts, a bound port nobody listens on (refused at once) and
// a listener whose accept queue is full (the handshake never completes).
#include "hostkit/controller_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_registry.h"
#include "listener.h"

namespace {

TEST(ConnectionTimeout, IsTheOpenDelayPlusTheControllerTimeOutAsTheDriverUsesThem) {
  struct Case {
    const wchar_t* open_delay;  // null: not stored
    const wchar_t* ctrl_timeout;
    int expected_ms;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, 500 + 8000},                            // the driver's defaults
      {L"200", L"3000", 3200},        {L"50", L"0", 100 + 500},  // raised to the lower bounds
      {L"abc", L"", 500 + 8000},                                 // not a number: the defaults
      {L"-5", L"900", 100 + 900},
  };
  for (const Case& c : cases) {
    fake_registry().reset();
    if (c.open_delay) fake_registry().sections[L"DROVA"][L"TCPOpenDelay"] = c.open_delay;
    if (c.ctrl_timeout) fake_registry().sections[L"DROVA"][L"CtrlTCPTimeout"] = c.ctrl_timeout;
    EXPECT_EQ(hostkit::connection_timeout_ms(L"DROVA"), c.expected_ms)
        << (c.open_delay ? "stored" : "none");
  }
  fake_registry().reset();
  fake_registry().sections[L"MYCMM"][L"CtrlTCPTimeout"] = L"1000";
  EXPECT_EQ(hostkit::connection_timeout_ms(L"MYCMM"), 500 + 1000);
}

class ConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kit_test::start_sockets(); }

  HostSocket connect_to(int port, int timeout_ms) {
    auto start = std::chrono::steady_clock::now();
    HostSocket s =
        hostkit::connect_controller(L"127.0.0.1", std::to_wstring(port), timeout_ms, why);
    took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    return s;
  }

  std::string why;
  long long took_ms = 0;
};

TEST_F(ConnectTest, AListeningControllerIsConnected) {
  kit_test::Listener listener(kit_test::Listener::kAccepting);
  HostSocket s = connect_to(listener.port(), 2000);
  ASSERT_NE(s, kInvalidHostSocket) << why;
  EXPECT_EQ(why, "");
  kit_test::close_socket(s);
}

TEST_F(ConnectTest, ARefusedConnectEndsAtOnceNamingTheAddressAndPort) {
  kit_test::Listener closed(kit_test::Listener::kNotListening);
  EXPECT_EQ(connect_to(closed.port(), 5000), kInvalidHostSocket);
  EXPECT_EQ(why, "the controller at 127.0.0.1:" + std::to_string(closed.port()) +
                     " refused the connection (nothing listens on that port)");
  EXPECT_LT(took_ms, 2000);
}

TEST_F(ConnectTest, AHandshakeThatNeverCompletesEndsAtTheBound) {
  kit_test::Listener full(kit_test::Listener::kBacklogFull);
  ASSERT_TRUE(full.filled()) << "the listener's queue could not be filled";
  EXPECT_EQ(connect_to(full.port(), 600), kInvalidHostSocket);
  EXPECT_EQ(why, "the controller at 127.0.0.1:" + std::to_string(full.port()) +
                     " did not accept the connection within 600 ms");
  EXPECT_GE(took_ms, 550);
  EXPECT_LT(took_ms, 3000);
}

}  // namespace
