// Numbers at the driver's boundary: a host request with a number that is
// not finite, or too large for a command line, sends nothing and is
// reported through the host's error display; a controller reply with such a
// number reaches the host neither as a value nor as a completion.
#include "requests/value_checks.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "../motion/motion_dialogue.h"
#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "link/current_request.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// NaN compares false against any bound, so a check worded as "refuse what is above the limit"
// would let it pass. A range check has to be worded as "accept what lies within", and the rows
// with this value show that it is.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Hands a request and a tip to the tests. GoogleTest builds one fixture per test, not one per
// table row, so the loops below put the shared members back by hand. A row that changes further
// state must either undo it itself or have it added to the resets at the head of the loop.
class HostValueTest : public MotionTest {
 protected:
  FakeRequest request{0};
  FakeTip tip{L"T1", 1};
};

// Runs one exported call per row and then looks at both ends: no line written or queued for the
// controller, one error shown to the host, and no trace of the request in the driver's state. The
// rows cover three grounds for refusal: a number that is not finite, one beyond the limit, and a
// point that is missing.
TEST_F(HostValueTest, ARequestWithANumberThatDoesNotFitSendsNothingAndIsReported) {
  struct Case {
    const char* name;
    const wchar_t* sentence;                                     // how the error display begins
    std::function<int(FakeRequest&, FakeTip&, FakeHost&)> call;  // custom commands: the result
  };
  // Builds the call of a row. The numbers are captured by value, since the returned lambda runs
  // long after this factory has returned; capturing by reference would read dead parameters.
  auto move = [](double x, double y, double z, double speed) {
    return [=](FakeRequest& r, FakeTip& t, FakeHost&) {
      Xyz p(x, y, z);
      driver_move_absolute(&r, p.ptr(), &t, speed);
      return -1;
    };
  };
  auto measure = [](Xyz target, Xyz vector, double touch, double prehit) {
    // Without mutable the captured points would be const inside the body, where ptr() is called on
    // them.
    return [=](FakeRequest& r, FakeTip& t, FakeHost&) mutable {
      driver_measure_point(&r, target.ptr(), vector.ptr(), &t, 50.0, touch, prehit, 2.0, 0.0);
      return -1;
    };
  };
  auto arc = [](Xyz end, Xyz centre, double speed) {
    return [=](FakeRequest& r, FakeTip& t, FakeHost&) mutable {
      driver_circular_move(&r, end.ptr(), centre.ptr(), 0, &t, speed);
      return -1;
    };
  };
  // A row has one unfit value and is fit otherwise, so the sentence shows which value was caught.
  // The limit itself is probed from just above: 1.000001e9 is 1000001000 and is refused, while 1e9
  // goes out in a later test.
  const Case cases[] = {
      {"move x nan", L"driver_move_absolute refused: the target x is nan", move(kNan, 2, 3, 50)},
      {"move z inf", L"driver_move_absolute refused: the target z is inf", move(1, 2, kInf, 50)},
      {"move 1e308", L"driver_move_absolute refused: the target y is 1e+308",
       move(1, 1e308, 3, 50)},
      {"move just too far", L"driver_move_absolute refused: the target x is 1000001000,",
       move(1.000001e9, 0, 0, 50)},
      {"move speed nan", L"driver_move_absolute refused: the speed is nan", move(1, 2, 3, kNan)},
      {"move tip offset", L"driver_move_absolute refused: the tip offset x is -inf",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         // The target 1, 2, 3 fits, so only the offset can cause the refusal. This changes the
         // shared tip, which the loop rebuilds before the next row.
         t.offset = CPoint3(-kInf, 0, 0);
         Xyz p(1, 2, 3);
         driver_move_absolute(&r, p.ptr(), &t, 50.0);
         return -1;
       }},
      {"relative nan", L"driver_move_relative refused: the distance z is nan",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         // The sentence speaks of the distance, not of the target: the distance is checked before
         // it is added to the position.
         Xyz d(0, 0, kNan);
         driver_move_relative(&r, d.ptr(), &t, 50.0);
         return -1;
       }},
      {"relative past the limit", L"driver_move_relative refused: the target x is",
       [](FakeRequest& r, FakeTip& t, FakeHost& h) {
         // Neither number is too large alone, but 900000000 + 200000000 = 1100000000 is past the
         // limit. The sum has to be checked as well as the distance, and the sentence therefore
         // names the target.
         h.machine.own_axes.point = CPoint3(9e8, 0, 0);
         Xyz d(2e8, 0, 0);
         driver_move_relative(&r, d.ptr(), &t, 50.0);
         return -1;
       }},
      {"arc end nan", L"driver_circular_move refused: the end point x is nan",
       arc(Xyz(kNan, 0, 0), Xyz(0, 0, 0), 20)},
      {"arc centre inf", L"driver_circular_move refused: the centre y is inf",
       arc(Xyz(1, 0, 0), Xyz(0, kInf, 0), 20)},
      {"arc speed", L"driver_circular_move refused: the speed is 1e+12",
       arc(Xyz(1, 0, 0), Xyz(0, 0, 0), 1e12)},
      {"measure target", L"driver_measure_point refused: the target x is nan",
       measure(Xyz(kNan, 0, 0), Xyz(0, 0, 1), 5, 2)},
      {"measure touch speed", L"driver_measure_point refused: the touch speed is inf",
       measure(Xyz(0, 0, 0), Xyz(0, 0, 1), kInf, 2)},
      {"measure prehit point", L"driver_measure_point refused: the prehit point z is",
       measure(Xyz(0, 0, 0), Xyz(0, 0, 1e8), 5, 100)},
      // A point the host passes as a null pointer is missing, not the origin.
      {"move without a target", L"driver_move_absolute refused: the target is missing",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         driver_move_absolute(&r, nullptr, &t, 50.0);
         return -1;
       }},
      {"relative without a distance", L"driver_move_relative refused: the distance is missing",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         driver_move_relative(&r, nullptr, &t, 50.0);
         return -1;
       }},
      {"arc without an end", L"driver_circular_move refused: the end point is missing",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         Xyz centre(0, 0, 0);
         driver_circular_move(&r, nullptr, centre.ptr(), 0, &t, 20.0);
         return -1;
       }},
      {"arc without a centre", L"driver_circular_move refused: the centre is missing",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         Xyz end(1, 0, 0);
         driver_circular_move(&r, end.ptr(), nullptr, 0, &t, 20.0);
         return -1;
       }},
      {"measure without a target", L"driver_measure_point refused: the target is missing",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         Xyz vector(0, 0, 1);
         driver_measure_point(&r, nullptr, vector.ptr(), &t, 50.0, 5.0, 2.0, 2.0, 0.0);
         return -1;
       }},
      {"measure without a direction", L"driver_measure_point refused: the direction is missing",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         Xyz target(1, 2, 3);
         driver_measure_point(&r, target.ptr(), nullptr, &t, 50.0, 5.0, 2.0, 2.0, 0.0);
         return -1;
       }},
      {"head angle", L"driver_move_ph9 refused: the tip's head angle B is nan",
       [](FakeRequest& r, FakeTip& t, FakeHost& h) {
         // The new settings the loop gives the host for the next row take this switch back.
         h.settings.head_positioning = 1;
         t.b = kNan;
         driver_move_ph9(&r, &t);
         return -1;
       }},
      {"manual retract", L"driver_go_manual refused: the manual retract distance is nan",
       [](FakeRequest& r, FakeTip&, FakeHost& h) {
         h.settings.manual_retract = kNan;
         driver_go_manual(&r);
         return -1;
       }},
      {"percent of no maximum speed",
       L"driver_move_absolute refused: the maximum speed (MaxSpeed) that a speed in percent is "
       L"taken of is 0",
       [](FakeRequest& r, FakeTip& t, FakeHost& h) {
         // With this option 50.0 means 50 percent of MaxSpeed, so a MaxSpeed of 0 leaves no speed
         // to move with although 0 is a finite number.
         h.program.option_word = CVLTpart_program::kSpeedsAsPercentOption;
         const double kept = settings().MaxSpeed;
         settings().MaxSpeed = 0.0;  // a stored setting: any text
         Xyz p(1, 2, 3);
         driver_move_absolute(&r, p.ptr(), &t, 50.0);
         // The option word and MaxSpeed are put back here because the loop's own resets do not
         // name them. No assertion stands between the change and this point, so the row cannot
         // return early and leave them changed.
         h.program.option_word = 0;
         settings().MaxSpeed = kept;
         return -1;
       }},
      {"manual speed", L"driver_go_manual refused: the manual speed (ManSpeed) is nan",
       [](FakeRequest& r, FakeTip&, FakeHost&) {
         const double kept = settings().ManSpeed;
         settings().ManSpeed = kNan;  // a stored setting: any text
         driver_go_manual(&r);
         settings().ManSpeed = kept;
         return -1;
       }},
      {"work-piece system",
       L"driver_execute_custom_command refused: the work-piece system's origin",
       [](FakeRequest&, FakeTip&, FakeHost& h) {
         // Static because the host's settings keep a pointer to it after the lambda has returned.
         // This is the last row, so no later reset of the settings replaces the pointer within
         // this test.
         static FakeAlignment alignment;
         // A static keeps its contents between runs, so it is set up anew before the one bad
         // number goes in.
         alignment.transform = CTransform();
         alignment.transform.v[0] = kNan;
         h.settings.alignment = &alignment;
         // The name travels as one integer per character, and its length, 2, is passed beside it.
         int32_t name[] = {'W', '1'};
         int32_t* out_ints = nullptr;
         double* out_doubles = nullptr;
         int n_ints = 0, n_doubles = 0;
         // The one row that hands back a result of the driver; the loop expects it to be 0. The
         // motion calls have none, and their rows return -1 to say so.
         return driver_execute_custom_command(155, name, 2, nullptr, 0, &out_ints, n_ints,
                                              &out_doubles, n_doubles);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    host.errors.clear();
    // Undoes what a row stored in the settings, such as head_positioning, manual_retract or the
    // alignment pointer. The assignment also overwrites the axes pointer, which is why the next
    // line sets it again.
    host.settings = FakeModalSettings{};
    host.settings.axes = &host.settings_axes;
    // Takes back the 900000000 that the relative row stored; left there, it would be the starting
    // point of a later relative move.
    host.machine.own_axes.point = CPoint3();
    tip = FakeTip(L"T1", 1);
    request = FakeRequest(0);
    const int result = c.call(request, tip, host);
    // A result other than -1 comes from the custom command, which reports a refusal as 0.
    if (result != -1) {
      EXPECT_EQ(result, 0);
    }
    // Lines already sent and lines still waiting are checked apart: a refusal that came after
    // queueing would leave written() empty and yet send the line later.
    EXPECT_THAT(written(), IsEmpty());
    EXPECT_THAT(queued(), IsEmpty());
    // ASSERT, because the next checks read errors[0], which does not exist when no error was
    // shown.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_THAT(host.errors[0].text, StartsWith(c.sentence));
    EXPECT_THAT(host.errors[0].text, HasSubstr(L"nothing was sent to the controller"));
    EXPECT_EQ(host.errors[0].kind, 0);
    EXPECT_EQ(request.completed_count(), 0);
    // A call back left registered or a state other than idle would hold up the next request, so
    // the refusal must leave neither.
    EXPECT_EQ(drv().requests.call_back_count, 0);
    EXPECT_EQ(drv().requests.call_back, nullptr);
    EXPECT_EQ(drv().requests.operation_state, OperationState::kIdle);
    EXPECT_EQ(drv().motion.block_state, BlockState::kAfterLoadOrStop);  // no motion block opened
  }
}

// Before the start-up has completed, and after the user cancelled the
// homing question, the machine is not initialised: motion is refused as a
// value that does not fit is, never completed as if it had been made.
TEST_F(HostValueTest, MotionOfAMachineNotInitialisedIsRefusedNotCompleted) {
  struct Case {
    const char* name;
    const wchar_t* sentence;
    std::function<void(FakeRequest&, FakeTip&, FakeHost&)> call;
  };
  // The values in these rows fit, so the state of the machine is the only ground for refusal.
  const Case cases[] = {
      {"move", L"driver_move_absolute refused: the machine is not initialised (",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         Xyz p(1, 2, 3);
         driver_move_absolute(&r, p.ptr(), &t, 50.0);
       }},
      {"relative move", L"driver_move_absolute refused: the machine is not initialised (",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         // The sentence names driver_move_absolute: a relative move meets this check inside the
         // absolute move it leads to. The checks of the distance and of the resulting target, in
         // the table above, report as driver_move_relative.
         Xyz d(1, 0, 0);
         driver_move_relative(&r, d.ptr(), &t, 50.0);
       }},
      {"arc", L"driver_circular_move refused: the machine is not initialised (",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         Xyz end(1, 0, 0), centre(0, 0, 0);
         driver_circular_move(&r, end.ptr(), centre.ptr(), 0, &t, 20.0);
       }},
      {"measure", L"driver_measure_point refused: the machine is not initialised (",
       [](FakeRequest& r, FakeTip& t, FakeHost&) {
         Xyz target(1, 2, 3), vector(0, 0, 1);
         driver_measure_point(&r, target.ptr(), vector.ptr(), &t, 50.0, 5.0, 2.0, 2.0, 0.0);
       }},
      {"head move", L"driver_move_ph9 refused: the machine is not initialised (",
       [](FakeRequest& r, FakeTip& t, FakeHost& h) {
         h.settings.head_positioning = 1;
         driver_move_ph9(&r, &t);
       }},
  };
  // Runs the table once per ground for refusal, since the same sentence must carry a different
  // reason in brackets.
  for (const bool cancelled : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cancelled ? ", homing cancelled" : ", starting up"));
      fresh();
      host.errors.clear();
      host.settings = FakeModalSettings{};
      host.settings.axes = &host.settings_axes;
      request = FakeRequest(0);
      // Set after fresh(), and only one of the two, so that the reason shown can be traced to it.
      // In the start-up pass operation_state is not idle by design, so the checks below leave it
      // out.
      if (cancelled)
        drv().status.homing_cancelled = true;
      else
        drv().requests.operation_state = OperationState::kStartingUp;
      c.call(request, tip, host);
      EXPECT_THAT(written(), IsEmpty());
      EXPECT_THAT(queued(), IsEmpty());
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_THAT(host.errors[0].text, StartsWith(c.sentence));
      EXPECT_THAT(host.errors[0].text,
                  HasSubstr(cancelled ? L"(homing cancelled); nothing was sent to the controller"
                                      : L"(start-up not complete); nothing was sent"));
      EXPECT_EQ(host.errors[0].kind, 0);
      EXPECT_EQ(request.completed_count(), 0);
      EXPECT_EQ(drv().requests.call_back_count, 0);
      EXPECT_EQ(drv().requests.call_back, nullptr);
    }
  }
}

// Sends a refused move and then a good one. The written lines must be exactly those of the good
// move: anything left over from the first would show up as an extra line, or as a completion of
// the wrong request.
TEST_F(HostValueTest, AfterARefusedRequestTheNextOneGoesOutAsUsual) {
  Xyz bad(kNan, 0, 0), good(10, 20, 30);
  driver_move_absolute(&request, bad.ptr(), nullptr, 50.0);
  FakeRequest next;
  driver_move_absolute(&next, good.ptr(), nullptr, 50.0);
  // The replies for the good move, ending with MZSY600, whose 600 is also the number at the end of
  // the move line. After them the second request is complete, and once only.
  controller_says("CS\r\n");
  controller_says("MS\r\n");
  controller_says("MZSY600\r\n");
  EXPECT_THAT(written(), ElementsAre("BI\r\n", "MS50.000000\r\n",
                                     "MZX10.000000Y20.000000Z30.000000P5T600\r\n"));
  EXPECT_EQ(request.completed_count(), 0);
  EXPECT_EQ(next.completed_count(), 1);
}

// The limit is inclusive on both sides: 1e9 and -1e9 go out, written in full with six decimals and
// no exponent. The last reply is not given, as only the lines sent matter here.
TEST_F(HostValueTest, TheLargestValueThatFitsStillGoesOut) {
  Xyz far(1e9, -1e9, 0);
  driver_move_absolute(&request, far.ptr(), nullptr, 50.0);
  controller_says("CS\r\n");
  controller_says("MS\r\n");
  EXPECT_THAT(host.errors, IsEmpty());
  EXPECT_THAT(written(), ElementsAre("BI\r\n", "MS50.000000\r\n",
                                     "MZX1000000000.000000Y-1000000000.000000Z0.000000P5T600\r\n"));
}

// Replies: a value that does not fit is refused, traced and reported, and
// neither the value nor a completion reaches the host.
TEST_F(HostValueTest, AReplyWithANumberThatDoesNotFitNeverReachesTheHost) {
  struct Case {
    const char* name;
    // Left empty for a reply that comes without being asked for.
    std::function<void(FakeRequest&)> before;  // the request that waits, if any
    const char* reply;
  };
  // Starts a measurement and answers it as far as MZSY600, so that the hit is what remains to come
  // and the row's reply is taken as that hit.
  auto measuring = [this](FakeRequest& r) {
    Xyz target(0, 0, 0), vector(0, 0, 1);
    driver_measure_point(&r, target.ptr(), vector.ptr(), nullptr, 50.0, 5.0, 2.0, 2.0, 0.0);
    controller_says("SS\r\nPS\r\nCS\r\nMS\r\nMZSY600\r\n");
  };
  auto reading = [this](FakeRequest& r) {
    // Replaces the loop's request before the read starts, because the driver is given its address.
    r = FakeRequest(2);
    driver_read_position(&r, nullptr);
  };
  // The unfit numbers arrive in two ways. 1e308 still is a finite double, 309 digits long when
  // written out, and is refused for its size; 1e999 is beyond the largest double, about 1.8e308,
  // and cannot be held at all. Only one number in a reply is bad, and it is enough to refuse the
  // whole reply.
  const Case cases[] = {
      {"unsolicited position nan", nullptr, "PGXnanY2.000000Z3.000000"},
      {"read position inf", reading, "PGX1.000000Y2.000000Z-inf"},
      {"read position 309 digits", reading, "PGX1e308Y2Z3"},
      {"position beyond the range of a double", reading, "PGX1Y1e999Z3"},
      {"measured hit nan", measuring, "MMXnanY0Z1U0V0W1"},
      {"measured hit vector", measuring, "MMX0Y0Z1UnanV0W1"},
      {"unsolicited hit", nullptr, "MRX1Y2ZinfU0V0W1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    host.errors.clear();
    host.hits.clear();
    host.readouts.clear();
    request = FakeRequest(0);
    // Calling an empty std::function throws, so the rows without a request are skipped here.
    if (c.before) c.before(request);
    clear_written();
    controller_says(std::string(c.reply) + "\r\n");
    EXPECT_EQ(request.completed_count(), 0);
    EXPECT_THAT(host.hits, IsEmpty());
    EXPECT_THAT(host.readouts, IsEmpty());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_THAT(host.errors[0].text, HasSubstr(L"the reply was refused"));
    // The error must quote the reply as received. The pointer pair widens it character by
    // character, which is enough for plain ASCII.
    EXPECT_THAT(host.errors[0].text,
                HasSubstr(std::wstring(c.reply, c.reply + std::strlen(c.reply))));
    // Reported and recovered from like a controller error: nothing waits.
    EXPECT_EQ(drv().requests.call_back_count, 0);
    EXPECT_EQ(drv().requests.call_back, nullptr);
  }
}

// A reply with two angles is taken whole or not at all: B is 0 and would fit, yet the stored 20
// stays because A is nan.
TEST_F(HostValueTest, HeadAnglesAndStoredSystemsThatDoNotFitAreRefused) {
  drv().head.head_angles[0] = 10.0;
  drv().head.head_angles[1] = 20.0;
  controller_says("PQAnanB0\r\n");
  EXPECT_EQ(drv().head.head_angles[0], 10.0);
  EXPECT_EQ(drv().head.head_angles[1], 20.0);
  ASSERT_EQ(host.errors.size(), 1u);

  // After the name come nine numbers, here an identity matrix, and then three for the origin. The
  // nan is the first of the origin, so the count of loaded systems stays 0.
  LoadWpStorage(L"ReadWPSystem W1 1 0 0 0 1 0 0 0 1 nan 0 0");
  EXPECT_EQ(drv().wps.wp_loaded, 0);
  // The same name with a good origin, 5 6 7, loads afterwards, so the refused line left nothing in
  // its way.
  LoadWpStorage(L"ReadWPSystem W1 1 0 0 0 1 0 0 0 1 5 6 7");
  EXPECT_EQ(drv().wps.wp_loaded, 1);
}

TEST(ValueFits, TheBoundIsFiniteAndAtMostTheLineLimit) {
  EXPECT_TRUE(value_fits(0.0));
  EXPECT_TRUE(value_fits(-kMaxLineValue));
  // nextafter gives the very next double above the limit, so this and the line before pin the
  // bound to the exact value, inclusive.
  EXPECT_FALSE(value_fits(std::nextafter(kMaxLineValue, kInf)));
  EXPECT_FALSE(value_fits(kNan));
  EXPECT_FALSE(value_fits(-kInf));
  // Finite, yet refused: being finite is not enough.
  EXPECT_FALSE(value_fits(std::numeric_limits<double>::max()));
}

}  // namespace
