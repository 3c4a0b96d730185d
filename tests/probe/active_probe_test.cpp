// The controller's active probe: selection lines, the tip-name rule, rack
// changes, the "AC" answer, tip activation and the two tool exports.
#include "probe/active_probe.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "link/command_queue.h"
#include "state/driver_state.h"
#include "trace_capture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class ProbeTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    host.machine.tool_notification = 1;  // the host names its tools
  }
  void notify(const wchar_t* tool) { driver_notify_tool(nullptr, tool); }
  // Answers each line the queue waits for, once, as a controller that has
  // done everything before it: "AC" with the loaded probe, the
  // synchronisation request with its done line, every other line "CS".
  // Stops when nothing waits or an answer did not move the queue on.
  void answer_waiting_lines(const std::string& loaded) {
    for (int i = 0; i < 10 && !awaited_line().empty(); ++i) {
      const std::wstring awaited = awaited_line();
      const size_t before = written().size();
      if (awaited.rfind(L"AC", 0) == 0)
        controller_says("AC" + loaded + "\r\n");
      else if (awaited.rfind(L"SYMovesComplete", 0) == 0)
        controller_says("MovesComplete\r\n");
      else
        controller_says("CS\r\n");
      if (written().size() == before && awaited_line() == awaited) return;
    }
  }
};

TEST_F(ProbeTest, TheSameProbeTwiceIsSelectedOnce) {
  notify(L"PROBE_1");
  controller_says("CS\r\n");  // the selection's answer
  notify(L"PROBE_1");
  controller_says("\nCS\r\n");  // the tip-data query's answer
  EXPECT_THAT(written(), ElementsAre("LCProbe_1\r\n", "GX\r\n"));
  EXPECT_EQ(drv().probe.active_probe_name, L"Probe_1");
}

TEST_F(ProbeTest, AFolderPartTakesTheCapitalAndIsThenRemoved) {
  notify(L"C:\\Rack\\PROBE_A");
  EXPECT_THAT(written(), ElementsAre("LCprobe_a\r\n"));
  EXPECT_EQ(drv().probe.notified_tool_name, L"C:\\Rack\\PROBE_A");
}

TEST_F(ProbeTest, ANameThatNormalisesToNothingSendsNothing) {
  drv().probe.active_probe_name = L"Probe_0";
  notify(L"C:\\Rack\\");
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(drv().probe.active_probe_name, L"Probe_0");
}

// A probe name goes to the controller exactly as normalised, or the
// selection is refused with a message: a changed name could select another
// probe, and two names could select the same one.
TEST_F(ProbeTest, ANameTheControllerCannotCarryIsRefusedOnceWithAMessage) {
  std::wstring wide_low_cr = L"PRO";
  wide_low_cr += static_cast<wchar_t>(0x010D);  // becomes a carriage return as a byte
  struct Case {
    bool tool_changer;
    std::wstring name;
    std::wstring why;  // after "Refused: the probe name "; empty: selected
  };
  const Case cases[] = {
      {false, L"PRO\rBE", L"holds U+000D at position 4"},
      {false, wide_low_cr, L"holds U+010D at position 4"},
      {true, L"RACK\r\nTU", L"holds U+000D at position 5"},
      {false, L"\u00e4\u00f6", L"holds U+00E4 at position 1"},
      {false, L"P\u00e9\u20acZ", L"holds U+00E9 at position 2"},
      {false, std::wstring(10240, L'p'), L"is 10240 characters long"},
      {false, std::wstring(1997, L'p'), L"is 1997 characters long"},
      {true, std::wstring(1968, L'p'), L"is 1968 characters long"},
      {false, L"P" + std::wstring(1995, L'p'), L""},  // "LC" + name + CR LF: 2000 bytes
      {true, L"P" + std::wstring(1966, L'p'), L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        std::string(c.name.begin(), c.name.begin() + std::min<std::size_t>(12, c.name.size())));
    SetUp();
    settings().UseToolChanger = c.tool_changer;
    notify(c.name.c_str());
    notify(c.name.c_str());  // asked again (as every readout poll does): shown once
    if (c.why.empty()) {
      ASSERT_FALSE(written().empty());
      EXPECT_EQ(written()[0].size(), 2000u);
      EXPECT_TRUE(host.errors.empty());
      continue;
    }
    EXPECT_THAT(written(), IsEmpty());
    EXPECT_EQ(drv().probe.active_probe_name, L"");
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].text.rfind(L"Refused: the probe name " + c.why, 0), 0u)
        << std::string(host.errors[0].text.begin(), host.errors[0].text.end());
    EXPECT_THAT(host.errors[0].text, HasSubstr(L"; nothing was sent to the controller"));
  }
  // Another name afterwards is selected as usual.
  SetUp();
  notify(L"\u00e4\u00f6");
  notify(L"PROBE_2");
  EXPECT_THAT(written(), ElementsAre("LCProbe_2\r\n"));  // GX waits for its answer
  EXPECT_EQ(host.errors.size(), 1u);
}

TEST_F(ProbeTest, TheHostsProbeCommandIsUsedWhenTheHostDoesNotNameTools) {
  FakeCommand command;
  command.name = L"CZRprobe";
  host.settings.probe_command = &command;
  host.machine.tool_notification = 0;
  drv().probe.probe_name_from_command = false;
  set_drova_active_probe();
  EXPECT_THAT(written(), ElementsAre("LCCZRprobe\r\n"));
  EXPECT_TRUE(drv().probe.probe_name_from_command);
}

TEST_F(ProbeTest, AProbeCommandForAnotherArmIsIgnored) {
  TraceCapture trace;
  FakeCommand command;
  command.name = L"P1";
  command.executed_by_arm = 2;
  host.settings.probe_command = &command;
  host.machine.tool_notification = 0;
  set_drova_active_probe();
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_THAT(
      trace.lines(),
      Contains(HasSubstr("---- set_drova_active_probe: Active probe ignored, not for this arm")));
}

TEST_F(ProbeTest, NoSelectionWhileHeldBackOrCalibratingWithoutControllerData) {
  struct Case {
    const char* what;
    bool reselect, changing, calibrating_without_data;
  };
  const Case cases[] = {{"refused selection", true, false, false},
                        {"rack change running", false, true, false},
                        {"calibration", false, false, true}};
  for (const Case& c : cases) {
    drv().probe.probe_reselect_pending = c.reselect;
    drv().probe.tool_change_pending = c.changing;
    settings().UseDrovaCalData = !c.calibrating_without_data;
    drv().requests.operation_state =
        c.calibrating_without_data ? OperationState::kCalibrating : OperationState::kIdle;
    notify(L"PROBE_9");
    EXPECT_THAT(written(), IsEmpty()) << c.what;
    EXPECT_TRUE(drv().probe.active_probe_name.empty()) << c.what;
  }
}

TEST_F(ProbeTest, RetryClearsTheRefusalAndSelectsAgain) {
  drv().probe.notified_tool_name = L"PROBE_3";
  drv().probe.probe_reselect_pending = true;
  retry_probe_selection();
  EXPECT_FALSE(drv().probe.probe_reselect_pending);
  EXPECT_THAT(written(), ElementsAre("LCProbe_3\r\n"));
}

TEST_F(ProbeTest, WithTheToolChangerTheLoadedProbeIsNotFetchedAgain) {
  settings().UseToolChanger = true;
  drv().probe.loaded_probe_name = L"Probe_b";
  notify(L"PROBE_B");
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(drv().probe.active_probe_name, L"Probe_b");
  EXPECT_EQ(drv().probe.requested_tool_name, L"Probe_b");
  EXPECT_FALSE(drv().probe.tool_change_pending);
}

TEST_F(ProbeTest, ARackChangeFetchesWaitsAndEndsWithTheLoadedProbeAsked) {
  settings().UseToolChanger = true;
  notify(L"PROBE_C");
  EXPECT_THAT(written(),
              ElementsAre("GetProbeFromRackWithProbeName(Probe_c)\r\n", "SYChangeProbeDone\r\n"));
  EXPECT_TRUE(drv().probe.tool_change_pending);
  // The 200 ms pause lies between the two lines.
  bool paused_between = false;
  for (const FakePlatform::Pause& p : platform.pauses)
    if (p.ms == 200 &&
        p.bytes_written_before == std::string("GetProbeFromRackWithProbeName(Probe_c)\r\n").size())
      paused_between = true;
  EXPECT_TRUE(paused_between);

  clear_written();
  controller_says("ChangeProbeDone\r\n");
  EXPECT_FALSE(drv().probe.tool_change_pending);
  EXPECT_EQ(drv().probe.loaded_probe_name, L"Probe_c");
  EXPECT_THAT(written(), ElementsAre("AC\r\n"));
}

TEST_F(ProbeTest, ARackChangeOnABusyQueuePausesBetweenItsLinesAsTheControllerSeesThem) {
  settings().UseToolChanger = true;
  AddStringList(L"AC\r\n", 1);  // the queue waits for the probe-name answer
  clear_written();
  platform.pauses.clear();
  notify(L"PROBE_C");
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_THAT(queued(),
              ElementsAre("WaitResponse:", "WriteComm:GetProbeFromRackWithProbeName(Probe_c)\r\n",
                          "Nap:200", "WriteComm:SYChangeProbeDone\r\n", "WaitResponse:"));
  for (const FakePlatform::Pause& p : platform.pauses) EXPECT_NE(p.ms, 200u);

  controller_says("ACProbe_a\r\n");
  EXPECT_THAT(written(),
              ElementsAre("GetProbeFromRackWithProbeName(Probe_c)\r\n", "SYChangeProbeDone\r\n"));
  const size_t fetch_end = std::string("GetProbeFromRackWithProbeName(Probe_c)\r\n").size();
  int between = 0;
  for (const FakePlatform::Pause& p : platform.pauses)
    if (p.ms == 200 && p.bytes_written_before == fetch_end) ++between;
  EXPECT_EQ(between, 1);
}

// A stop during a rack change ends it, whether its lines were written or
// were still queued behind another line, and whether the change's own late
// answer still arrives or not: the controller is asked which probe the rack
// left loaded, and the same probe can then be selected again.
TEST_F(ProbeTest, AStopDuringARackChangeEndsItAndTheProbeCanBeSelectedAgain) {
  enum class Change { kWrittenAnswerLate, kWrittenAnswerDropped, kStillQueued };
  for (const Change change :
       {Change::kWrittenAnswerLate, Change::kWrittenAnswerDropped, Change::kStillQueued}) {
    SCOPED_TRACE(static_cast<int>(change));
    SetUp();
    settings().UseToolChanger = true;
    drv().probe.loaded_probe_name = L"Probe_a";
    if (change == Change::kStillQueued) AddStringList(L"AC\r\n", 1);  // a poll waits
    notify(L"PROBE_C");
    ASSERT_TRUE(drv().probe.tool_change_pending);
    clear_written();

    driver_stop_probe();
    EXPECT_FALSE(drv().probe.tool_change_pending);
    EXPECT_THAT(drv().probe.requested_tool_name, IsEmpty());
    EXPECT_THAT(queued(), Contains("WriteComm:AC\r\n"));  // behind the stop's own lines
    // A controller that drops the aborted change's answer leaves only the
    // stop's ready answers, which the link must sort out: the probe's part
    // is done once the flag is clear and "AC" is on its way.
    if (change == Change::kWrittenAnswerDropped) continue;

    if (change == Change::kWrittenAnswerLate) controller_says("ChangeProbeDone\r\n");
    answer_waiting_lines("Probe_a");
    EXPECT_EQ(drv().probe.loaded_probe_name, L"Probe_a");
    clear_written();
    notify(L"PROBE_C");
    EXPECT_THAT(written(),
                ElementsAre("GetProbeFromRackWithProbeName(Probe_c)\r\n", "SYChangeProbeDone\r\n"));
  }
}

// A "ChangeProbeDone" when no rack change is in progress (a change already
// ended) loads nothing: the probe the driver knows as loaded stays.
TEST_F(ProbeTest, AChangeAnswerWithoutAChangeInProgressRecordsNoLoad) {
  settings().UseToolChanger = true;
  drv().probe.loaded_probe_name = L"Probe_a";
  controller_says("ChangeProbeDone\r\n");
  EXPECT_EQ(drv().probe.loaded_probe_name, L"Probe_a");
  EXPECT_THAT(written(), IsEmpty());
}

TEST_F(ProbeTest, AnUnloadNameSendsTheUnloadLine) {
  settings().UseToolChanger = true;
  settings().TcAllowUnload = true;
  drv().probe.unload_probe_name = L"Unload";
  notify(L"UNLOAD_ALL");
  EXPECT_THAT(written(), ElementsAre("TU\r\n", "SYChangeProbeDone\r\n"));
}

TEST_F(ProbeTest, TheProbeNameAnswerRecordsActiveAndLoadedProbe) {
  drv().probe.unload_probe_name = L"Unload";
  struct Case {
    bool allow_unload;
    const char* reply;
    const wchar_t* expected;
  };
  const Case cases[] = {{true, "ACnot_defined", L"Unload"},
                        {true, "ACnot_defined_2", L"Unload"},
                        {false, "ACnot_defined", L"not_defined"},
                        {true, "ACProbe_7", L"Probe_7"},
                        {true, "AC", L""}};
  for (const Case& c : cases) {
    settings().TcAllowUnload = c.allow_unload;
    controller_says(std::string(c.reply) + "\r");
    EXPECT_EQ(drv().probe.active_probe_name, c.expected) << c.reply;
    EXPECT_EQ(drv().probe.loaded_probe_name, c.expected) << c.reply;
  }
}

TEST_F(ProbeTest, TipActivationOnlyForANamedNumberedTipWhenAllowed) {
  struct Case {
    const wchar_t* id;
    int number;
    int notification;
    bool caa_wrist, changing;
    bool sends;
  };
  const Case cases[] = {{L"T1", 3, 0, true, false, true},   {L"", 3, 0, true, false, false},
                        {L"T1", 0, 0, true, false, false},  {L"T1", 3, 1, true, false, false},
                        {L"T1", 3, 0, false, false, false}, {L"T1", 3, 0, true, true, false}};
  for (const Case& c : cases) {
    drv().link.strlist.clear();
    clear_written();
    FakeTip tip(c.id, c.number);
    host.program.active_tip = &tip;
    host.machine.tool_notification = c.notification;
    settings().UseCaaWrist = c.caa_wrist;
    drv().probe.tool_change_pending = c.changing;
    activate_active_tip();
    if (c.sends)
      EXPECT_THAT(written(), ElementsAre("AON3\r\n"));
    else
      EXPECT_THAT(written(), IsEmpty()) << c.number;
  }
  host.program.active_tip = nullptr;
}

TEST_F(ProbeTest, NoActiveTipNoActivation) {
  activate_active_tip();
  EXPECT_THAT(written(), IsEmpty());
}

TEST(TipNameRule, EachRuleCapitalisesAsItSays) {
  struct Case {
    int rule;
    const wchar_t* in;
    const wchar_t* out;
  };
  const Case cases[] = {
      {1, L"PROBE_1", L"Probe_1"},
      {1, L"czrHead", L"CZRhead"},
      {1, L"3D_TIP", L"3d_tip"},
      {1, L"Cz", L"Cz"},
      {1, L"", L""},
      {1, L"_X", L"_x"},
      {2, L"3D_TIP", L"3D_TIP"},
      {2, L"PROBE_1", L"Probe_1"},
      {2, L"CZRA", L"CZRa"},
      {3, L"PROBE_1", L"probe_1"},
      {3, L"czrHEAD", L"CZRhead"},
      {0, L"PROBE_1", L"PROBE_1"},
      {7, L"czr", L"czr"},
  };
  const int32_t saved = settings().TipNameCapRule;
  for (const Case& c : cases) {
    settings().TipNameCapRule = c.rule;
    std::wstring name = c.in;
    normalise_tip_name(name);
    EXPECT_EQ(name, c.out) << c.rule;
  }
  settings().TipNameCapRule = saved;
}

TEST(ProbePath, OnlyWhatFollowsTheLastBackslashIsKept) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"C:\\a\\b\\probe", L"probe"}, {L"probe", L"probe"}, {L"dir\\", L""}, {L"\\x", L"x"}};
  for (const auto& c : cases) {
    std::wstring name = c.first;
    strip_probe_path(name);
    EXPECT_EQ(name, c.second);
  }
}

TEST_F(ProbeTest, ChangeToolCompletesAtOnceWithoutControllerWork) {
  FakeRequest request;
  FakeTip tip(L"T1", 1);
  double a[3] = {1, 2, 3};
  driver_change_tool(&request, a, a, a, 1, 2.0, 3.0, &tip, 4.0);
  ASSERT_EQ(request.completions.size(), 1u);
  const Completion& done = request.completions[0];
  EXPECT_FALSE(done.has_point);
  EXPECT_FALSE(done.has_vector);
  EXPECT_FALSE(done.has_angles);
  EXPECT_EQ(done.value, kNoValue);
  EXPECT_EQ(done.last, kNoValue);
  EXPECT_THAT(written(), IsEmpty());
  driver_change_tool(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                     0);  // nothing to complete
}

TEST_F(ProbeTest, NotifyToolCompletesAndSelectsOnlyWhenTheHostNamesTools) {
  TraceCapture trace;
  FakeRequest request;
  host.machine.tool_notification = 0;
  driver_notify_tool(&request, L"PROBE_5");
  EXPECT_EQ(request.completions.size(), 1u);
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(drv().probe.notified_tool_name, L"PROBE_5");
  EXPECT_THAT(trace.lines(), Contains(HasSubstr("driver_notify_tool call_back=")));
  EXPECT_THAT(trace.lines(), Contains(HasSubstr("tool=PROBE_5")));
}

}  // namespace
