// The export boundary: an exception inside an export is stopped there,
// traced with the export's name, and the host gets the export's failure
// value; and the handlers through which lower folders reach upper ones,
// when one is missing, are traced and skipped rather than called through
// null.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "drova/exports.h"
#include "lifecycle/lifecycle.h"
#include "link/command_queue.h"
#include "link/fence.h"
#include "platform/headless/headless.h"
#include "platform/timers.h"
#include "requests/error_report.h"
#include "state/driver_state.h"
#include "state/layer_handlers_set.h"
#include "trace_capture.h"
#include "wps/custom_commands.h"
#include "wps/wp_list.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

void reporter_throws(const std::wstring&) { throw std::runtime_error("reporter down"); }

class ExportBoundaryTest : public DriverTest {
 protected:
  std::vector<std::string> traced(TraceCapture& trace) { return trace.lines(); }
  // Going manual on a manual machine activates the request's tip, found by
  // its angles in the (empty) tip-data list: the driver reports the angles.
  void unknown_tip_on_manual_machine() {
    settings().ManualMachineType = 1;
    settings().UseDrovaCalData = true;
    settings().UseCaaWrist = false;
    request.tip = &tip;
    driver_go_manual(&request);
  }
  FakeRequest request;
  FakeTip tip{L"T1", 1};
};

TEST_F(ExportBoundaryTest, AnExceptionIsTracedAndTheExportReturnsItsFailureValue) {
  struct Case {
    const char* name;
    std::function<long()> call;  // arranges the throw and calls the export
    long failure_value;
    const char* trace_line;
  };
  const std::string ready = "CS\r\n";
  FakeCommand command;
  command.name = L"PROBE_1";
  const Case cases[] = {
      {"received text whose next line's socket error box throws",
       [&] {
         drv().link.comm_socket = 7;
         AddStringList(L"BI\r\n", 1);
         AddStringList(L"CH\r\n", 1);  // written when the ready answer arrives
         fake_platform().fail_next(10054);
         host.box_script.push_back({1, [] { throw std::runtime_error("box down"); }});
         return HandleCommNotification(
             0, static_cast<long>(reinterpret_cast<intptr_t>(ready.c_str())));
       },
       0, "HandleCommNotification stopped by an exception: box down"},
      {"a request whose error report throws",
       [this] {
         layer_handlers().report_error = reporter_throws;
         unknown_tip_on_manual_machine();
         return -1L;
       },
       -1, "driver_go_manual stopped by an exception: reporter down"},
      {"a custom command past the end of the name list",
       [] {
         drv().wps.wp_system_names = {L"ALPHA"};
         drv().wps.wp_name_cursor = 1;
         int32_t* out_ints = nullptr;
         double* out_doubles = nullptr;
         int out_int_count = 0;
         int out_double_count = 0;
         return static_cast<long>(driver_execute_custom_command(151, nullptr, 0, nullptr, 0,
                                                                &out_ints, out_int_count,
                                                                &out_doubles, out_double_count));
       },
       0, "driver_execute_custom_command stopped by an exception: no work-piece system name left"},
      {"a setup sheet whose user throws",
       [] {
         platform::ui::headless_sheet_driver = [](platform::ui::HeadlessSheet&) {
           throw std::runtime_error("sheet down");
         };
         driver_cmm_setup_dialog(nullptr);
         return -1L;
       },
       -1, "driver_cmm_setup_dialog stopped by an exception: sheet down"},
      {"a calibration whose message box throws",
       [this, &command] {
         host.settings.probe_command = &command;
         host.box_script.push_back({1, [] { throw std::runtime_error("box down"); }});
         driver_calibrate_probe();
         // The calibration is over also when it was stopped so.
         return drv().requests.operation_state == OperationState::kCalibrating ? 1L : -1L;
       },
       -1, "driver_calibrate_probe stopped by an exception: box down"},
      // Timer procedures are called by the host's loop as exports are.
      {"the controller time-out whose message box throws",
       [this] {
         host.box_script.push_back({1, [] { throw std::runtime_error("box down"); }});
         const platform::TimerId id = platform::start_timer(8000, TimerCtrlTimeout);
         TimerCtrlTimeout(id);
         return fake_platform().is_running(id) ? 1L : -1L;  // one-shot: killed first
       },
       -1, "TimerCtrlTimeout stopped by an exception: box down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_all_driver_state();
    drv().host.machine_interface = &host.machine;
    drv().host.part_program = &host.program;
    TraceCapture trace;
    EXPECT_EQ(c.call(), c.failure_value);
    EXPECT_THAT(traced(trace), Contains(HasSubstr(c.trace_line)));
  }
}

TEST_F(ExportBoundaryTest, AMissingHandlerIsTracedAndSkipped) {
  struct Case {
    const char* name;
    std::function<void()> unset;
    std::function<void()> call;
    const char* trace_line;
  };
  auto unknown_tip = [this] { unknown_tip_on_manual_machine(); };
  const Case cases[] = {
      {"the queue's motion block", [] { layer_handlers().close_move_block = nullptr; },
       [] { AppendLine(L"SetCmmInitialState:"); }, "no queue handler to close the motion block"},
      {"the error report", [] { layer_handlers().report_error = nullptr; }, unknown_tip,
       "no error reporter: Angles a="},
      {"the work-piece listing", [] { layer_handlers().end_wp_listing = nullptr; },
       [] { driver_stop_probe(); }, "no work-piece listing handler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_all_driver_state();
    drv().host.machine_interface = &host.machine;
    drv().host.part_program = &host.program;
    host.errors.clear();
    c.unset();
    TraceCapture trace;
    c.call();
    EXPECT_THAT(traced(trace), Contains(HasSubstr(c.trace_line)));
    // Nothing reached the upper layer: no error shown to the host.
    EXPECT_TRUE(host.errors.empty());
  }
}

}  // namespace
