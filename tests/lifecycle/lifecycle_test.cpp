// The driver's lifecycle on the fake host and platform: attach, the
// settings version rule at initialisation, the two start-up timers, the
// socket opening, the start-up command sequence with its waits, the
// controller time-out message, version text and close.
#include "lifecycle/lifecycle.h"

#include <cstring>

#include "config/settings_store.h"
#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "link/command_queue.h"
#include "probe/readout_polling.h"
#include "requests/conversions.h"
#include "requests/entry_trace.h"
#include "state/driver_state.h"
#include "trace_capture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Common ground of the lifecycle tests: a machine with a known name, direct access to the stored
// settings, and lookups for the two start-up timers by their callbacks.
class LifecycleTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The trace tests expect this name in the "CMM=CMM1" prefix of their lines.
    host.machine.name = L"CMM1";
  }
  void TearDown() override {
    // A test may have left the debug manager enabled through a profile flag; it is turned off here
    // so that the next case does not start with it.
    debug.SetDebugManagerEnabled(false);
    DriverTest::TearDown();
  }
  // Returned by reference: tests put stored texts in before the initialisation and read from the
  // same map what the driver saved.
  std::map<std::wstring, std::wstring>& stored() { return fake_registry().sections[L"DROVA"]; }
  platform::TimerId open_delay_timer() const { return platform.timer_with(TimerOpenTcpip); }
  platform::TimerId timeout_timer() const { return platform.timer_with(TimerCtrlTimeout); }
};

TEST_F(LifecycleTest, AttachTakesTheActiveMachineAndItsPartProgram) {
  // Cleared first, so that the pointers checked below can only come from the attach.
  drv().host.machine_interface = nullptr;
  drv().host.part_program = nullptr;
  driver_attach();
  EXPECT_EQ(drv().host.machine_interface, &host.machine);
  EXPECT_EQ(drv().host.part_program, &host.program);

  // With no active machine both pointers must go back to null rather than keep the previous
  // machine, and the name falls back to a fixed text.
  global_machine_active = nullptr;
  driver_attach();
  EXPECT_EQ(drv().host.machine_interface, nullptr);
  EXPECT_EQ(drv().host.part_program, nullptr);
  EXPECT_STREQ(cmm_name(), L"<undefined>");
}

// The defaults a first start writes, with their exact text.
const std::pair<const wchar_t*, const wchar_t*> kFirstStartTexts[] = {
    {L"TcpipPort", L"8888"},
    {L"TcpipIPAddress", L"127.0.0.1"},
    {L"DebugLog", L"FALSE"},
    {L"DebugFile", L"debug.txt"},
    {L"DebugPosReport", L"0"},
    {L"DebugCPU", L"3"},
    {L"DebugCMM", L"3"},
    {L"DebugWindow", L"FALSE"},
    {L"DebugTitle", L"Interface"},
    {L"DebugLogReset", L"FALSE"},
    {L"UseDebugManager", L"TRUE"},
    {L"Version", L"1.3000000000"},
    {L"AxisX", L"0"},
    {L"AxisY", L"2"},
    {L"AxisZ", L"4"},
    {L"MaxSpeed", L"50.0000000000"},
    {L"ManSpeed", L"100.0000000000"},
    {L"ReadoutInterval", L"500"},
    {L"TCPOpenDelay", L"500"},
    {L"CtrlTCPTimeout", L"8000"},
    {L"BufferedMoves", L"TRUE"},
    {L"ExchangeABAxes", L"TRUE"},
    {L"FlipAAxis", L"TRUE"},
    {L"FlipBAxis", L"TRUE"},
    {L"UseDrovaCalData", L"TRUE"},
    {L"RunDrovaCal", L"TRUE"},
    {L"PanelcodeDone", L"F1"},
    {L"PanelcodeEraseHit", L"F2"},
    {L"PanelcodeInsertMove", L"TWPoint"},
    {L"PanelcodeStop", L"F4"},
    {L"HideDrovaDialog", L"TRUE"},
    {L"UseCaaWrist", L"TRUE"},
    {L"TipNameCapRule", L"1"},
    {L"ManualMachineType", L"0"},
    {L"NoErrorOnProbeNotFound", L"FALSE"},
    {L"UseMZForMove", L"TRUE"},
    {L"ExtDebug", L"0"},
    {L"UseCircularMoves", L"TRUE"},
    {L"UseToolChanger", L"FALSE"},
    {L"DrovaNoToolName", L"not_defined"},
    {L"TcAllowUnload", L"FALSE"},
    {L"UsesTipOffsets", L"TRUE"},
    {L"ConfigSelectionStrategy", L"0"},
};

TEST_F(LifecycleTest, FirstStartOnAnEmptyStoreWritesEveryDefault) {
  // Values left over from an earlier run must not leak into the save.
  settings().TcpipIPAddress = L"10.0.0.1";
  // Higher than the driver's own 1.3: if the version rule saw this value instead of the empty
  // store, it would take the settings for newer and save nothing.
  settings().Version = 7.0;
  driver_initialize();
  // In table order, the version last (a save cut short is redone at the
  // next start), and all of it one batch of the registry library.
  std::vector<std::wstring> expected;
  for (const auto& kv : kFirstStartTexts)
    if (std::wstring(kv.first) != L"Version")
      expected.push_back(std::wstring(L"DROVA|") + kv.first + L"=" + kv.second);
  expected.push_back(L"DROVA|Version=1.3000000000");
  EXPECT_THAT(fake_registry().writes, ElementsAreArray(expected));
  EXPECT_EQ(fake_registry().batches_ended, 1);
  // No write outside a batch and a depth back at 0: the one batch encloses every change and is
  // closed again.
  EXPECT_EQ(fake_registry().changes_outside_batch, 0);
  EXPECT_EQ(fake_registry().batch_depth, 0);
  EXPECT_EQ(settings().Version, 1.3);
}

TEST_F(LifecycleTest, FirstStartWithoutAdministratorRightsSavesNothing) {
  fake_registry().is_admin = 0;
  driver_initialize();
  EXPECT_THAT(fake_registry().writes, IsEmpty());
  // Only the saving is skipped; in memory the settings still carry the driver's version.
  EXPECT_EQ(settings().Version, 1.3);
}

struct VersionCase {
  const wchar_t* stored_version;
  bool saved;
};

// Versions compare as numbers: "1.29" is below 1.3 and is upgraded, while "1.30" equals 1.3 and is
// left alone, although its text differs from the "1.3000000000" a save would write.
TEST_F(LifecycleTest, AnOlderStoredVersionIsUpgradedAndSavedANewerOneIsNot) {
  const VersionCase cases[] = {
      {L"1.2", true},  {L"1.29", true},  {L"0.0", true},
      {L"1.3", false}, {L"1.30", false}, {L"2.0", false},
  };
  for (const VersionCase& c : cases) {
    // SetUp and TearDown are called by hand to give each case a fresh store and host. The
    // framework calls them around the test body as well, so both have to bear being run twice in a
    // row.
    SetUp();
    stored()[L"Version"] = c.stored_version;
    stored()[L"MaxSpeed"] = L"75";
    stored()[L"TCPOpenDelay"] = L"50";
    driver_initialize();
    const std::string what =
        std::string("stored ") +
        std::string(c.stored_version, c.stored_version + std::wcslen(c.stored_version));
    if (c.saved) {
      // One write for each of the 43 settings of the table, the version among them.
      EXPECT_EQ(fake_registry().writes.size(), 43u) << what;
      EXPECT_EQ(stored()[L"Version"], L"1.3000000000") << what;
      // An upgrade keeps the stored value instead of putting back the default of 50; only its text
      // changes, to the ten decimals the driver writes.
      EXPECT_EQ(stored()[L"MaxSpeed"], L"75.0000000000") << what;
      EXPECT_EQ(stored()[L"TCPOpenDelay"], L"100") << what;  // the raised value is saved
      EXPECT_EQ(settings().Version, 1.3) << what;
    } else {
      EXPECT_THAT(fake_registry().writes, IsEmpty()) << what;
      EXPECT_EQ(stored()[L"Version"], c.stored_version) << what;
    }
    // Checked for both outcomes: the stored speed is loaded whether or not the version rule leads
    // to a save.
    EXPECT_EQ(settings().MaxSpeed, 75.0) << what;
    TearDown();
  }
}

struct TimerCase {
  const wchar_t* open_delay;  // nullptr: not stored
  const wchar_t* ctrl_timeout;
  uint32_t open_delay_ms, ctrl_timeout_ms;
};

// The bounds are 100 ms for the open delay and 500 ms for the controller time-out. Smaller and
// negative values are raised to them ("20" gives 100, "-1" gives 500), values on the bound stay,
// and missing ones take the defaults 500 and 8000.
TEST_F(LifecycleTest, StartsBothTimersWithTheirLowerBounds) {
  const TimerCase cases[] = {
      {L"50", L"0", 100, 500},       {L"20", L"499", 100, 500}, {L"100", L"500", 100, 500},
      {nullptr, nullptr, 500, 8000}, {L"-5", L"-1", 100, 500},
  };
  for (const TimerCase& c : cases) {
    SetUp();
    // The driver's own version, so the initialisation has no upgrade to save in these cases.
    stored()[L"Version"] = L"1.30";
    if (c.open_delay != nullptr) stored()[L"TCPOpenDelay"] = c.open_delay;
    if (c.ctrl_timeout != nullptr) stored()[L"CtrlTCPTimeout"] = c.ctrl_timeout;
    EXPECT_EQ(driver_initialize(), 0);
    ASSERT_EQ(platform.timers.size(), 2u);
    ASSERT_NE(open_delay_timer(), 0u);
    ASSERT_NE(timeout_timer(), 0u);
    EXPECT_EQ(platform.timers[open_delay_timer()].ms, c.open_delay_ms);
    EXPECT_EQ(platform.timers[timeout_timer()].ms, c.ctrl_timeout_ms);
    EXPECT_EQ(drv().link.ctrl_timeout_timer, timeout_timer());
    // The raised value also replaces the one in the settings, so later readers see the time the
    // timer really runs.
    EXPECT_EQ(settings().TCPOpenDelay, static_cast<int32_t>(c.open_delay_ms));
    EXPECT_EQ(settings().CtrlTCPTimeout, static_cast<int32_t>(c.ctrl_timeout_ms));
    EXPECT_THAT(written(), IsEmpty());  // nothing goes out before the open delay
    TearDown();
  }
}

TEST_F(LifecycleTest, InitialisationSetsTheHostMembersAndOpensTheSocket) {
  // Preset to values the driver would not choose, so that a member it resets (connection) can be
  // told from one it leaves alone (manual_value).
  host.machine.connection = 5;
  host.machine.manual_value = 3.5;
  host.machine.window = reinterpret_cast<HostWindow>(0x40);
  host.profile_strings[L"Option|ProbeFileUsedToForceUnloadWithNoPickup"] = L"unload.prb";
  stored()[L"UseDrovaCalData"] = L"FALSE";
  stored()[L"DebugLogReset"] = L"TRUE";
  stored()[L"UseCircularMoves"] = L"FALSE";
  stored()[L"TcpipIPAddress"] = L"192.168.1.9";
  stored()[L"TcpipPort"] = L"4000";
  // A line left in the queue by earlier use must be dropped, or it would go out on the new
  // connection ahead of the start-up lines.
  drv().link.strlist.push_back(L"WriteComm:left over\r\n");
  // Made invalid first, so that the 11 checked below can only be the socket the host returned.
  drv().link.comm_socket = kInvalidHostSocket;
  host.socket_to_return = 11;

  driver_initialize();

  EXPECT_EQ(host.program.driver_attached, 1);
  EXPECT_EQ(host.machine.driver_attached, 1);
  EXPECT_EQ(host.machine.circular_moves, 0);
  EXPECT_EQ(host.machine.log_reset, 1);
  EXPECT_EQ(host.machine.calibration_data, 0);
  EXPECT_EQ(host.machine.manual_value, 3.5);  // not a manual machine
  EXPECT_EQ(host.machine.connection, 0);
  EXPECT_EQ(drv().probe.unload_probe_name, L"unload.prb");
  EXPECT_THAT(drv().link.strlist, IsEmpty());
  ASSERT_EQ(host.sockets_opened.size(), 1u);
  EXPECT_EQ(host.sockets_opened[0].port, L"4000");
  EXPECT_EQ(host.sockets_opened[0].address, L"192.168.1.9");
  EXPECT_EQ(drv().link.comm_socket, 11u);
  // The window timer is killed on the machine's own window. With port 0, where no socket is
  // opened, this call does not happen (PortZeroOpensNoSocketAndStartsAtOnce).
  ASSERT_EQ(platform.killed_window_timers.size(), 1u);
  EXPECT_EQ(platform.killed_window_timers[0].first, host.machine.window);
  EXPECT_EQ(platform.killed_window_timers[0].second, 500003u);
}

// The value cleared belongs to the machine that current_arm selects, here number 2. The active
// machine keeps its 4.5, which shows that the driver does not simply take the active one.
TEST_F(LifecycleTest, AManualMachineClearsTheCurrentArmsValue) {
  FakeMachine arm2;
  arm2.manual_value = 3.5;
  host.program.machines[2] = &arm2;
  host.program.current_arm = 2;
  host.machine.manual_value = 4.5;
  stored()[L"ManualMachineType"] = L"1";
  driver_initialize();
  EXPECT_EQ(arm2.manual_value, 0.0);
  EXPECT_EQ(host.machine.manual_value, 4.5);
}

struct ManagerCase {
  bool profile_flag;
  const wchar_t* use_debug_manager;
  bool enabled;
};

// Either switch alone is not enough: of the four combinations only true with "TRUE" enables the
// manager.
TEST_F(LifecycleTest, DebugManagerNeedsTheHostProfileFlagAndTheSetting) {
  const ManagerCase cases[] = {{false, L"TRUE", false},
                               {true, L"TRUE", true},
                               {true, L"FALSE", false},
                               {false, L"FALSE", false}};
  for (const ManagerCase& c : cases) {
    SetUp();
    // The flag is looked up in the section the host names, so the test uses an unusual name to
    // show that it is not a fixed one.
    host.option_section = L"Options of arm";
    host.profile_bools[L"Options of arm|EnabledDebugManager"] = c.profile_flag;
    stored()[L"UseDebugManager"] = c.use_debug_manager;
    driver_initialize();
    EXPECT_EQ(debug.debug_manager().enabled(), c.enabled) << c.profile_flag;
    TearDown();
  }
}

TEST_F(LifecycleTest, StartUpTraceComesInOrder) {
  // Has to exist before the initialisation, since it collects the lines traced while it lives.
  TraceCapture trace;
  driver_initialize();
  const auto lines = trace.lines();
  std::vector<std::string> markers;
  // Keeps only the marker lines. The settings listed between BEGIN and END and any other trace are
  // left out, so the test fixes the order of the markers without depending on the rest.
  for (const std::string& l : lines) {
    if (l.compare(0, 8, "CMM=CMM1") == 0 || l.compare(0, 5, "BEGIN") == 0 ||
        l.compare(0, 3, "END") == 0 || l == "InitializeScaleAxis")
      markers.push_back(l);
  }
  EXPECT_THAT(
      markers,
      ElementsAre(
          "CMM=CMM1 VELTRA    version info: 7.2.0",
          "CMM=CMM1 Interface version info: drova Nov 30 2010 release 1.30",
          "BEGIN listing of INI active (in memory) values for [DROVA]",
          "END listing of INI active (in memory) values for [DROVA]",
          "CMM=CMM1 driver_initialize call_back=0,call_back_count=0,strlist_count=0 tip=NONE",
          "InitializeScaleAxis"));
  EXPECT_EQ(fake_registry().dump_count, 1);
}

// One set of start-up settings with the lines it leads to. The first step is what the open delay
// sends by itself; every later step needs one more answer from the controller.
struct SequenceCase {
  const char* what;
  bool debug_log;
  int32_t manual_machine;
  bool tool_changer;
  // What goes out at once, then after each reply that releases the queue.
  std::vector<std::vector<std::string>> steps;
};

// Lines go out until a query holds the queue: "CH" ends the first step, and each later query goes
// out alone. The debug log turns "LF" into "LN", the tool changer adds "AC" before "GX", and a
// manual machine leaves out "MissingBoreMode(1)".
TEST_F(LifecycleTest, OpenDelayQueuesTheStartUpLinesWithTheirWaits) {
  const SequenceCase cases[] = {
      {"defaults",
       false,
       0,
       false,
       {{"LF\r\n", "MissingBoreMode(1)\r\n", "CH\r\n"}, {"RevNrDROVA()\r\n"}, {"GX\r\n"}}},
      {"debug log and tool changer",
       true,
       0,
       true,
       {{"LN\r\n", "MissingBoreMode(1)\r\n", "CH\r\n"},
        {"RevNrDROVA()\r\n"},
        {"AC\r\n"},
        {"GX\r\n"}}},
      {"manual machine", false, 1, false, {{"LF\r\n", "CH\r\n"}, {"RevNrDROVA()\r\n"}, {"GX\r\n"}}},
  };
  for (const SequenceCase& c : cases) {
    SetUp();
    driver_initialize();
    // Changed after the initialisation, which loads the settings from the store and would
    // overwrite them. The start-up lines are built only when the open delay fires, so they still
    // see these values.
    settings().DebugLog = c.debug_log;
    settings().ManualMachineType = c.manual_machine;
    settings().UseToolChanger = c.tool_changer;
    // Kept in a variable so that is_running can be asked about this same timer once it has fired.
    const platform::TimerId timer = open_delay_timer();
    ASSERT_TRUE(platform.fire(timer)) << c.what;
    EXPECT_FALSE(platform.is_running(timer)) << c.what;  // one shot
    EXPECT_EQ(drv().requests.operation_state, OperationState::kStartingUp) << c.what;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      if (i > 0) SendNext(true);  // the answer to the previous query
      EXPECT_THAT(written(), ElementsAreArray(c.steps[i])) << c.what << ", step " << i;
      clear_written();
    }
    EXPECT_THAT(drv().link.strlist, ElementsAre(L"WaitResponse:"))
        << c.what;  // GX waits for its answer
    TearDown();
  }
}

// What the controller sends before the time-out, and whether the operator then gets the message.
struct SilenceCase {
  const char* controller_text;  // nullptr: the controller says nothing
  bool message;
};

// Only a complete line counts as a sign of life. "PARTIAL" without a line end still leads to the
// message, while "PARTIAL\r\n" ends the timer, so that firing it returns false.
TEST_F(LifecycleTest, ControllerSilentMessageOnlyWithoutACompleteLine) {
  const SilenceCase cases[] = {{nullptr, true}, {"PARTIAL", true}, {"PARTIAL\r\n", false}};
  for (const SilenceCase& c : cases) {
    SetUp();
    driver_initialize();
    // Looked up before the controller speaks, because a complete line ends the timer and the id is
    // still needed below.
    const platform::TimerId timer = timeout_timer();
    if (c.controller_text != nullptr) controller_says(c.controller_text);
    const bool fired = platform.fire(timer);
    EXPECT_EQ(fired, c.message) << (c.controller_text ? c.controller_text : "(nothing)");
    if (c.message) {
      ASSERT_EQ(host.message_boxes.size(), 1u);
      EXPECT_EQ(host.message_boxes[0].id, 4687);
      EXPECT_EQ(host.message_boxes[0].style, 0);
      EXPECT_FALSE(platform.is_running(timer));
      // The driver forgets the id along with the timer, so that nothing later stops or tests a
      // timer that is gone.
      EXPECT_EQ(drv().link.ctrl_timeout_timer, 0u);
    } else {
      EXPECT_THAT(host.message_boxes, IsEmpty());
    }
    TearDown();
  }
}

// A failed opening is turned into the port 0 case: the port in the settings becomes 0, neither
// start-up timer runs, and the start-up sequence is queued within driver_initialize itself.
TEST_F(LifecycleTest, FailedSocketOpeningRunsWithoutController) {
  host.socket_to_return = kInvalidHostSocket;
  drv().link.comm_socket = kInvalidHostSocket;
  driver_initialize();
  EXPECT_EQ(settings().TcpipPort, 0);
  EXPECT_THAT(platform.timers, IsEmpty());
  EXPECT_EQ(drv().requests.operation_state,
            OperationState::kStartingUp);  // start-up sequence ran at once
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(drv().link.strlist.front(), L"WaitResponse:");  // held for good: nobody answers
}

// Port 0 means work without a controller: there is no connection to wait for, so neither the open
// delay nor the time-out is started and the state changes before driver_initialize returns.
TEST_F(LifecycleTest, PortZeroOpensNoSocketAndStartsAtOnce) {
  stored()[L"TcpipPort"] = L"0";
  driver_initialize();
  EXPECT_THAT(host.sockets_opened, IsEmpty());
  EXPECT_THAT(platform.killed_window_timers, IsEmpty());
  EXPECT_THAT(platform.timers, IsEmpty());
  EXPECT_EQ(drv().requests.operation_state, OperationState::kStartingUp);
}

TEST_F(LifecycleTest, VersionTextIsTheSameBufferEveryCall) {
  const wchar_t* first = driver_get_version();
  EXPECT_STREQ(first, L"drova Nov 30 2010 release 1.30");
  // Compares addresses, not texts: the pointer the host gets is the driver's own buffer and stays
  // the same from call to call.
  EXPECT_EQ(first, drv().host.version_text);
  EXPECT_EQ(driver_get_version(), first);
}

TEST_F(LifecycleTest, CloseSendsCfOnceAndStopsReadoutPolling) {
  // A timer with an empty callback stands in for running readout polling; the close has to find it
  // through the stored id.
  drv().link.readout_timer = platform::start_timer(500, [](platform::TimerId) {});
  const platform::TimerId polling = drv().link.readout_timer;
  driver_close();
  // The second close must be harmless: the single "CF" below covers both calls.
  driver_close();
  EXPECT_THAT(written(), ElementsAre("CF\r\n"));
  EXPECT_TRUE(drv().host.driver_closed);
  EXPECT_FALSE(platform.is_running(polling));
  EXPECT_EQ(drv().link.readout_timer, 0u);
}

// A close before the open delay has run ends the session's start-up too:
// no start-up line and no controller time-out message after it.
TEST_F(LifecycleTest, ACloseBeforeTheStartUpStopsBothStartUpTimers) {
  driver_initialize();
  // The ids are taken before the close, since the timers can no longer be looked up by callback
  // once they are stopped.
  const platform::TimerId open_delay = open_delay_timer();
  const platform::TimerId timeout = timeout_timer();
  ASSERT_NE(open_delay, 0u);
  ASSERT_NE(timeout, 0u);
  driver_close();
  EXPECT_FALSE(platform.is_running(open_delay));
  EXPECT_FALSE(platform.is_running(timeout));
  EXPECT_THAT(written(), ElementsAre("CF\r\n"));
  EXPECT_THAT(host.message_boxes, IsEmpty());
}

// After "CF" nothing is written, whatever the host still forwards: here the
// answers of a readout poll that was under way at the close. What the poll
// still had queued is the driver's own, so the host is told nothing.
TEST_F(LifecycleTest, AnswersForwardedAfterTheCloseWriteNothingAfterCf) {
  settings().ConfigSelectionStrategy = 1;  // no probe selection from the poll
  drv().motion.block_state = BlockState::kClosed;
  drv().status.HeadIsIndexable = 1;
  drv().link.readout_timer = platform::start_timer(500, ReadoutTimerProc);
  // The poll sends "PQ" and then waits for its answer, so the close finds it half done with the
  // rest of its lines still queued.
  ASSERT_TRUE(platform.fire(drv().link.readout_timer));
  ASSERT_THAT(written(), ElementsAre("PQ\r\n"));

  driver_close();
  for (const char* answer : {"PQA0B0\r\n", "PGX1Y2Z3\r\n", "ACProbe_1\r\n", "CS\r\n"})
    controller_says(answer);
  // Gives output held back for a busy socket its chance to go out; without this, a line kept for
  // later would go unnoticed.
  socket_writable();
  EXPECT_THAT(written(), ElementsAre("PQ\r\n", "CF\r\n"));
  EXPECT_THAT(drv().link.strlist, IsEmpty());
  EXPECT_THAT(host.errors, IsEmpty());
}

// A move the host did not wait for ("MS" and the "MZ" line still queued
// behind the block's "BI") and a work-piece system save queued behind them
// when the host closes: their lines never follow "CF", and the host, which
// was told the save was stored, hears what was not done.
TEST_F(LifecycleTest, WhatTheHostAskedForAndNeverReachedTheControllerIsReportedAtTheClose) {
  // Called directly, because this test does not go through driver_initialize, which runs it
  // otherwise.
  InitializeScaleAxis();
  FakeAlignment alignment;
  host.settings.alignment = &alignment;
  FakeRequest move;
  double target[3] = {10, 20, 30};
  driver_move_absolute(&move, target, nullptr, 10.0);
  // The name travels as one character code per integer; 'W', '1' comes back as "W1" in the report
  // below.
  int32_t name[] = {'W', '1'};
  int32_t* out_ints = nullptr;
  double* out_doubles = nullptr;
  int n_ints = 0, n_doubles = 0;
  // Returns 1 although the line is only queued behind the move. The host therefore takes the save
  // as done, which is why the close has to report it.
  ASSERT_EQ(driver_execute_custom_command(155, name, 2, nullptr, 0, &out_ints, n_ints, &out_doubles,
                                          n_doubles),
            1);
  ASSERT_THAT(written(), ElementsAre("BI\r\n"));

  driver_close();
  controller_says("CS\r\n");       // the block's answer
  controller_says("MZSY600\r\n");  // a controller that moved anyway
  EXPECT_THAT(written(), ElementsAre("BI\r\n", "CF\r\n"));
  // The late "MZ" answer must not complete the request: the close has already counted it as not
  // completed.
  EXPECT_EQ(move.completed_count(), 0);
  ASSERT_EQ(host.errors.size(), 1u);
  // One message covers both: the move as a count of open requests, the save as the full text of
  // its unsent line. The twelve numbers are a 3x3 identity matrix and three zeros, taken from the
  // alignment as the fake sets it up.
  EXPECT_EQ(host.errors[0].text,
            L"driver_close: not done before the close: 1 request(s) not completed; not sent to "
            L"the controller: SaveWPSystem(W1 1.000000 0.000000 0.000000 0.000000 1.000000 "
            L"0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000)");
  EXPECT_EQ(host.errors[0].kind, 0);
  // The command hands its output arrays over to the caller, who frees them with delete[].
  delete[] out_ints;
  delete[] out_doubles;
}

// A second initialisation while the first session is open is refused with
// the error display and changes nothing: no second connection, the first
// session's start-up goes on. After the close a new session starts, and its
// close writes "CF" again.
TEST_F(LifecycleTest, InitialisingAgainNeedsTheCloseFirst) {
  driver_initialize();
  // Brings the first session to the middle of its start-up, with "CH" sent and the queue waiting
  // for its answer. That is the state the refused call must not disturb.
  ASSERT_TRUE(platform.fire(open_delay_timer()));
  ASSERT_EQ(host.sockets_opened.size(), 1u);
  // Copies of the queue and the number of timers, to compare with after the refusal.
  const std::vector<std::string> queue = queued();
  const std::map<platform::TimerId, FakePlatform::Timer>::size_type timers = platform.timers.size();
  clear_written();

  driver_initialize();
  EXPECT_EQ(host.sockets_opened.size(), 1u);
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(queued(), queue);
  EXPECT_EQ(platform.timers.size(), timers);
  EXPECT_EQ(drv().requests.operation_state, OperationState::kStartingUp);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].text,
            L"driver_initialize refused: the driver is already initialised; driver_close must "
            L"come first, the first connection stays in use; nothing was sent to the controller");
  SendNext(true);  // the status answer: the start-up goes on
  EXPECT_THAT(written(), ElementsAre("RevNrDROVA()\r\n"));

  driver_close();
  driver_initialize();
  EXPECT_EQ(host.sockets_opened.size(), 2u);
  // Still the one error of the refused call: after a close the initialisation is accepted without
  // a message.
  EXPECT_EQ(host.errors.size(), 1u);
  // Drops the first session's "CF", so that the one expected below can only come from the second
  // close.
  clear_written();
  driver_close();
  EXPECT_THAT(written(), ElementsAre("CF\r\n"));
}

TEST_F(LifecycleTest, ExportsRefreshThePartProgram) {
  // Entry points that do quite different work have one duty in common: each fetches the part
  // program from the host again, so that a pointer kept from an earlier call is not used.
  void (*const exports[])() = {
      [] { driver_send_readouts(nullptr, 0.0, nullptr); },
      [] { driver_wait_end(); },
      [] { driver_get_version(); },
  };
  for (auto call : exports) {
    // Cleared before each call, so that one export cannot pass on the strength of the one before
    // it.
    drv().host.part_program = nullptr;
    call();
    EXPECT_EQ(drv().host.part_program, &host.program);
  }
}

TEST_F(LifecycleTest, AddEntriesAnnouncesTheTableInTheHostsSection) {
  host.section_name = L"MY_CMM";
  driver_add_entries();
  // The same 43 settings a first start writes, but under the section name the host supplies
  // instead of the driver's DROVA.
  ASSERT_EQ(fake_registry().announced.size(), 43u);
  for (const auto& a : fake_registry().announced) EXPECT_EQ(a.section, L"MY_CMM");
}

// Names and tips may hold percent signs and must be traced as plain text, never as a format:
// "odd%s%dname" and "100%s" come out unchanged. A null call-back shows as 0 and a null tip as
// NONE.
TEST_F(LifecycleTest, EntryTraceShowsNamesVerbatimAndTheTip) {
  FakeTip tip(L"T1A0B0", 1);
  EXPECT_EQ(tip_identifier(&tip), L"T1A0B0");
  EXPECT_EQ(tip_identifier(nullptr), L"NONE");
  // The trace reads both counts from the driver's state: 2 call-backs and, with the one entry
  // queued next, a strlist_count of 1.
  drv().requests.call_back_count = 2;
  drv().link.strlist.push_back(L"WaitResponse:");
  TraceCapture trace;
  trace_entry(L"odd%s%dname", reinterpret_cast<void*>(0x1234abcd), L"100%s");
  trace_entry(L"driver_read_ph9", nullptr, nullptr);
  EXPECT_THAT(
      trace.lines(),
      ElementsAre(
          "CMM=CMM1 odd%s%dname call_back=1234abcd,call_back_count=2,strlist_count=1 tip=100%s",
          "CMM=CMM1 driver_read_ph9 call_back=0,call_back_count=2,strlist_count=1 tip=NONE"));
}

}  // namespace
