// The driver state as one object: a fresh Driver is the driver as loaded
// (settings included), so a test, a fuzz run or a benchmark that starts from
// one meets no trace of what ran before.
#include <string>
#include <vector>

#include "config/settings_store.h"
#include "config/settings_table.h"
#include "driver_fixture.h"
#include "drova/exports.h"
#include "requests/conversions.h"
#include "state/driver.h"

using ::testing::ElementsAre;

namespace {

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class DriverStateTest : public DriverTest {
 protected:
  // A move from load to its confirmation; what the controller was sent.
  std::vector<std::string> move_dialogue() {
    InitializeScaleAxis();
    double target[3] = {10, 20, 30};
    driver_move_absolute(&request, target, nullptr, 50.0);
    controller_says("CS\r\n");
    controller_says("MS\r\n");
    controller_says("MZSY600\r\n");
    return written();
  }
  FakeRequest request;
};

TEST_F(DriverStateTest, AFreshDriverRunsTheSameDialogueAgain) {
  const std::vector<std::string> first = move_dialogue();
  EXPECT_THAT(first, ElementsAre("BI\r\n", "MS50.000000\r\n",
                                 "MZX10.000000Y20.000000Z30.000000P5T600\r\n"));
  // What the dialogue leaves behind, and a setting changed on top: as they
  // are, a second move would neither open a block nor send its speed, and
  // would carry the next tag at the lower speed.
  EXPECT_EQ(drv().motion.block_state, BlockState::kOpen);
  EXPECT_EQ(drv().motion.last_speed, 50.0);
  EXPECT_NE(drv().requests.move_tag_counter, 0);
  settings().MaxSpeed = 20.0;
  drv().errors.error_pending = true;

  SetUp();
  EXPECT_EQ(settings().MaxSpeed, 50.0);
  EXPECT_FALSE(drv().errors.error_pending);
  EXPECT_EQ(move_dialogue(), first);
}

TEST_F(DriverStateTest, FreshSettingsHoldWhatEveryDefaultTextStandsFor) {
  for (const SettingEntry* e = settingsTable; e->type != ST_END; ++e) {
    const std::wstring fresh = setting_to_text(*e);
    setting_from_text(*e, e->defaultText);
    EXPECT_EQ(narrow(fresh), narrow(setting_to_text(*e))) << narrow(e->key);
  }
}

}  // namespace
