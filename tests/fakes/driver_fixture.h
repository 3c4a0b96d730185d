// The fixture every driver unit test starts from: fake host, fake platform
// and in-memory registry reset, the driver state a fresh Driver (its values
// at load, settings included), the driver attached to the fake host's
// machine with a socket, and helpers that read like the controller dialogue:
//
//   controller_says("MZSY600\r\n");             // through HandleCommNotification
//   EXPECT_THAT(written(), ElementsAre("BI\r\n", "MS50.000000\r\n"));
//
// A test seam outside the driver state (the trace terminal's window factory,
// the headless setup sheet) is put back by a hook: a test-support file
// registers one with a static ResetHook.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "fake_platform.h"
#include "fake_registry.h"

using ResetFn = void (*)();
struct ResetHook {
  explicit ResetHook(ResetFn fn);
};
// Puts a fresh Driver in place, runs every registered hook, then
// sets the layer handlers as the library attach does.
void reset_all_driver_state();

// The entries of the command queue, narrowed ("WriteComm:BI\r\n",
// "WaitResponse:", "WaitEnd:" ...).
std::vector<std::string> queued();

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Feeds controller text through HandleCommNotification(0, text).
  void controller_says(const std::string& text);
  // The socket becomes writable again.
  void socket_writable();
  // Lines accepted by the socket so far (each with its "\r\n").
  std::vector<std::string> written() const { return fake_platform().written_lines(); }
  void clear_written() { fake_platform().clear_written(); }

  FakeHost& host = fake_host();
  FakePlatform& platform = fake_platform();
};
