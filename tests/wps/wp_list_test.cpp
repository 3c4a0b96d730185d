// The work-piece system list and the read-back of one stored system, as
// controller dialogues.
#include "wps/wp_list.h"

#include <string>

#include "driver_fixture.h"
#include "link/command_queue.h"
#include "state/driver_state.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The array holds the origin in v[0] to v[2], then the three rows in v[3] to v[11].
void expect_transform(const double (&want)[12]) {
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(drv().wps.wp_transform.v[i], want[i]) << i;
}

TEST_F(DriverTest, TheListTakesEveryLineUntilTheExactEndLine) {
  controller_says("ListWPSystems:ALPHA\r\n");
  EXPECT_TRUE(drv().wps.wp_list_receiving);
  // Only a line that is exactly "TE" ends the list. The match is case-sensitive and covers the
  // whole line, so "te" and "TE extra" are stored as names.
  controller_says("\nBETA\r\n\nte\r\n\nTE extra\r\n\nTE\r\n");
  EXPECT_FALSE(drv().wps.wp_list_receiving);
  EXPECT_THAT(drv().wps.wp_system_names, ElementsAre(L"ALPHA", L"BETA", L"te", L"TE extra"));
}

TEST_F(DriverTest, AShortFirstLineGivesAnEmptyNameAndASecondListAppends) {
  // "ListWPS" is shorter than the "ListWPSystems:" prefix that gets cut off, yet it still opens a
  // list and adds an empty name. The second list does not clear the first.
  controller_says("ListWPS\r\nTE\r\n");
  controller_says("\nListWPSystems:GAMMA\r\nTE\r\n");
  EXPECT_THAT(drv().wps.wp_system_names, ElementsAre(L"", L"GAMMA"));
}

TEST_F(DriverTest, AStoredSystemWithIdentityRowsKeepsItsOrigin) {
  // The answer carries the nine row values first and the origin last, the reverse of the order in
  // v.
  controller_says("ReadWPSystem WPS1 1 0 0 0 1 0 0 0 1 10 20 30\r\n");
  EXPECT_EQ(drv().wps.wp_loaded, 1);
  expect_transform({10, 20, 30, 1, 0, 0, 0, 1, 0, 0, 0, 1});
}

TEST_F(DriverTest, AStoredSystemsOriginIsTurnedIntoBaseComponents) {
  // The origin arrives in local components: 10 along local X, whose row is (0, 1, 0), is stored as
  // (0, 10, 0). Identity rows could not show this step. Runs of spaces count as one separator.
  controller_says("ReadWPSystem   WPS2  0 1 0   -1 0 0 0 0 1 10 0 0\r\n");
  EXPECT_EQ(drv().wps.wp_loaded, 1);
  expect_transform({0, 10, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1});
}

TEST_F(DriverTest, AShortOrBadAnswerReportsStatusZeroAndKeepsTheOrigin) {
  // A good answer first sets the status to 1 and the origin to 10, 20, 30, so the checks below can
  // tell a reset status and an untouched origin.
  controller_says("ReadWPSystem WPS1 1 0 0 0 1 0 0 0 1 10 20 30\r\n");
  struct Case {
    const char* line;
    double rows[9];
  };
  // The order matters, as each case starts from the rows the previous one left. Numbers overwrite
  // the rows until the first one that is missing or unreadable: "8 x 8" changes only the first
  // value, and the 8 after x is ignored. Eleven numbers fill all rows but still fail, leaving the
  // origin alone.
  const Case cases[] = {
      {"ReadWPSystem WPS1 2 3 4 5 6", {2, 3, 4, 5, 6, 0, 0, 0, 1}},
      {"ReadWPSystem WPS1 7 7 7 7 7 7 7 7 7 1 2", {7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"ReadWPSystem WPS1 8 x 8", {8, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"ReadWPSystem", {8, 7, 7, 7, 7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    controller_says(std::string("\n") + c.line + "\r\n");
    EXPECT_EQ(drv().wps.wp_loaded, 0) << c.line;
    for (int i = 0; i < 9; ++i)
      EXPECT_DOUBLE_EQ(drv().wps.wp_transform.v[3 + i], c.rows[i]) << c.line;
    EXPECT_DOUBLE_EQ(drv().wps.wp_transform.v[0], 10.0);
    EXPECT_DOUBLE_EQ(drv().wps.wp_transform.v[1], 20.0);
    EXPECT_DOUBLE_EQ(drv().wps.wp_transform.v[2], 30.0);
  }
}

TEST_F(DriverTest, TheReadBackAnswerLetsTheQueueGoOn) {
  AddStringList(L"ReadWPSystem(WPS1)\r\n", 1);
  AddStringList(L"GX\r\n", 1);
  // Drops what was sent so far, so the final check sees only what the answer releases.
  clear_written();
  controller_says("ReadWPSystem WPS1 1 0 0 0 1 0 0 0 1 0 0 0\r\n");
  EXPECT_THAT(written(), ElementsAre("GX\r\n"));
}

}  // namespace
