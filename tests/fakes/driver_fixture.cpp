// The driver test fixture: the driver state back at its values at load (one
// assignment of a fresh Driver), the reset-hook registry of the test seams,
// and the dialogue helpers of DriverTest.
#include "driver_fixture.h"

#include <cstdint>

#include "drova/exports.h"
#include "lifecycle/layer_handlers.h"
#include "state/driver.h"

namespace {

std::vector<ResetFn>& reset_hooks() {
  static std::vector<ResetFn> hooks;
  return hooks;
}

}  // namespace

ResetHook::ResetHook(ResetFn fn) { reset_hooks().push_back(fn); }

void reset_all_driver_state() {
  drv() = Driver{};
  for (ResetFn fn : reset_hooks()) fn();
  // As the library attach does.
  install_layer_handlers();
}

void DriverTest::SetUp() {
  fake_platform().reset();
  fake_host().reset();
  fake_registry().reset();
  reset_all_driver_state();
  drv().host.machine_interface = &host.machine;
  drv().host.part_program = &host.program;
  drv().link.comm_socket = host.socket_to_return;
}

void DriverTest::TearDown() {
  if (!host.box_script.empty()) {
    ADD_FAILURE() << host.box_script.size()
                  << " scripted message box answer(s) left unused at the end of the test";
    host.box_script.clear();
  }
}

void DriverTest::controller_says(const std::string& text) {
  HandleCommNotification(0, static_cast<long>(reinterpret_cast<intptr_t>(text.c_str())));
}

void DriverTest::socket_writable() {
  HandleCommNotification(0xFFFFFFFFu, static_cast<long>(drv().link.comm_socket));
}

std::vector<std::string> queued() {
  std::vector<std::string> out;
  for (const std::wstring& e : drv().link.strlist) out.emplace_back(e.begin(), e.end());
  return out;
}
