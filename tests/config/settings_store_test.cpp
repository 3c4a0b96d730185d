// The settings store over the in-memory registry: announcing, loading with
// the type table's text conversions, saving, listing, existence and
// deletion. The driver's own table is used where its entries show the case;
// a small table of our own covers the types the driver's table does not use.
#include "config/settings_store.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "config/settings_table.h"
#include "driver_fixture.h"
#include "state/driver.h"
#include "trace_capture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Checks how a table of settings moves between text in an in-memory registry and typed variables.
// A test fills the fake's sections or the variables, calls the store's functions with a table,
// then compares the variables, the fake's record of announcements and writes, or the captured
// trace. The tables hold pointers to the variables, so what a load leaves in memory is what the
// next save or listing shows. Small local tables cover types and flags which the driver's own
// table does not have.
const SettingEntry* find_entry(const wchar_t* key) {
  // The walk stops at the entry with a null key, so an unknown name gives nullptr. Callers here
  // dereference the result at once and must pass a key that the table holds.
  for (const SettingEntry* e = settingsTable; e->key != nullptr; ++e)
    if (std::wcscmp(e->key, key) == 0) return e;
  return nullptr;
}

// Each wide character is cut down to one char, so only ASCII text comes through unchanged. That is
// enough for the keys and values used here.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class SettingsStoreTest : public DriverTest {
 protected:
  FakeRegistry& registry = fake_registry();
  // Indexing adds a section that is missing, so even a look-up through this helper can leave an
  // empty section behind.
  std::map<std::wstring, std::wstring>& stored(const std::wstring& section) {
    return registry.sections[section];
  }
};

// Variables of every type for the store's own table.
struct AllTypes {
  uint8_t byte_value = 0;
  int16_t short_value = 0;
  int32_t long_value = 0;
  uint16_t ushort_value = 0;
  uint32_t ulong_value = 0;
  float float_value = 0;
  double double_value = 0;
  bool bool_value = false;
  int32_t bool32_value = 0;
  // Room for three characters and the terminator, which is why a stored "abcdefgh" loads as "abc".
  wchar_t chars_value[4] = {};
  std::wstring string_value;
  CPoint3 point_value;
  wchar_t char_value = 0;
};
// One object shared by the tests that use kAllTypesTable. The fixture does not reset it, so a test
// must load or set a member before comparing it.
AllTypes vars;

// The fixed -1 and the ones are the flag values that the driver's table is checked for below. Only
// per_user varies, and a set per_user places the entry in the USER_ form of its section.
SettingEntry make(const wchar_t* key, SettingType type, void* value, const wchar_t* def,
                  uint8_t per_user = 0) {
  return SettingEntry{key, type, value, def, -1, per_user, 1, 1, 0};
}

// The "?" in "P?os" is where the axis letter goes, giving PXos, PYos and PZos. "Odd" has a type
// number the store does not know and shares long_value with "L". If it were loaded, its default 1
// would replace the -70000 read just before. The last entry carries both the null key and ST_END.
const SettingEntry kAllTypesTable[] = {
    make(L"B", ST_BYTE, &vars.byte_value, L"7"),
    make(L"S", ST_SHORT, &vars.short_value, L"-5"),
    make(L"L", ST_LONG, &vars.long_value, L"-70000"),
    make(L"US", ST_USHORT, &vars.ushort_value, L"65535"),
    make(L"UL", ST_ULONG, &vars.ulong_value, L"4000000000"),
    make(L"F", ST_FLOAT, &vars.float_value, L"0.5"),
    make(L"D", ST_DOUBLE, &vars.double_value, L"2.25"),
    make(L"Flag", ST_BOOL, &vars.bool_value, L"TRUE"),
    make(L"Flag32", ST_BOOL32, &vars.bool32_value, L"TRUE"),
    make(L"Chars", ST_CHARS, vars.chars_value, L"abc"),
    make(L"Str", ST_STRING, &vars.string_value, L"50% %s"),
    make(L"P?os", ST_POINT, &vars.point_value, L"1.5"),
    make(L"Ch", ST_CHAR, &vars.char_value, L"q"),
    make(L"Odd", static_cast<SettingType>(2), &vars.long_value, L"1"),
    SettingEntry{nullptr, ST_END, nullptr, nullptr, 0, 0, 0, 0, 0},
};

TEST_F(SettingsStoreTest, TableHasFortyThreeUniqueKeysWithTheFixedFlags) {
  std::set<std::wstring> keys;
  int count = 0;
  for (const SettingEntry* e = settingsTable; e->type != ST_END; ++e, ++count) {
    keys.insert(e->key);
    EXPECT_EQ(e->registryArg, -1) << narrow(e->key);
    EXPECT_EQ(e->perUser, 0) << narrow(e->key);
    EXPECT_EQ(e->registryFlag, 1) << narrow(e->key);
    EXPECT_EQ(e->migrate, 1) << narrow(e->key);
    EXPECT_NE(e->value, nullptr) << narrow(e->key);
  }
  // 43 entries counted and 43 names in the set together rule out a repeated key, since a duplicate
  // would make the set smaller. Index 43 is then the terminator.
  EXPECT_EQ(count, 43);
  EXPECT_EQ(keys.size(), 43u);
  EXPECT_EQ(settingsTable[43].key, nullptr);
}

TEST_F(SettingsStoreTest, AnnouncesEveryEntryWithItsKindAndNoMigrationForPlainEntries) {
  RegisterSettings(settingsTable, L"DROVA");
  // One announcement per entry, because no key of the driver's table splits into three axis names.
  ASSERT_EQ(registry.announced.size(), 43u);
  std::map<std::wstring, int> kinds;
  for (const auto& a : registry.announced) {
    EXPECT_EQ(a.section, L"DROVA");
    EXPECT_EQ(a.registry_arg, -1);
    EXPECT_FALSE(a.per_user);
    EXPECT_TRUE(a.registry_flag);
    EXPECT_TRUE(a.migrate);
    kinds[a.name] = a.kind;
    EXPECT_EQ(a.default_text, find_entry(a.name.c_str())->defaultText);
  }
  // A byte is announced as text (19), not as a number.
  EXPECT_EQ(kinds[L"AxisX"], 19);
  EXPECT_EQ(kinds[L"TcpipIPAddress"], 19);
  EXPECT_EQ(kinds[L"TcpipPort"], 5);
  EXPECT_EQ(kinds[L"MaxSpeed"], 13);
  EXPECT_EQ(kinds[L"DebugLog"], 15);
  // The driver's table has no per-user entry, and RegisterSettings asks the host to move only
  // those.
  EXPECT_TRUE(host.migrations.empty());
}

TEST_F(SettingsStoreTest, RegistryKindOfEveryType) {
  // Several types share a kind: 5 for the signed integers, 9 for the unsigned ones, 13 for floats,
  // doubles and points, 15 for both booleans and 19 for what is announced as text.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {ST_BYTE, 19},   {ST_SHORT, 5},   {ST_LONG, 5},  {ST_USHORT, 9},  {ST_ULONG, 9},
      {ST_FLOAT, 13},  {ST_DOUBLE, 13}, {ST_BOOL, 15}, {ST_BOOL32, 15}, {ST_CHARS, 19},
      {ST_STRING, 19}, {ST_POINT, 13},  {ST_CHAR, 19},
  };
  for (const auto& c : cases) EXPECT_EQ(registry_kind(c.first), c.second) << "type " << c.first;
}

TEST_F(SettingsStoreTest, PerUserEntriesAreAnnouncedInTheUserSectionAndMigrated) {
  int32_t user_value = 0;
  CPoint3 point;
  // One per-user entry and two points. The points differ only in the "?" of the key, which decides
  // between three names and one.
  const SettingEntry table[] = {
      make(L"Mine", ST_LONG, &user_value, L"3", 1),
      make(L"Spot?", ST_POINT, &point, L"0.0"),
      make(L"Plain", ST_POINT, &point, L"0.0"),
      SettingEntry{nullptr, ST_END, nullptr, nullptr, 0, 0, 0, 0, 0},
  };
  RegisterSettings(table, L"CMM");
  std::vector<std::string> announced;
  for (const auto& a : registry.announced) announced.push_back(narrow(a.section + L"|" + a.name));
  // "Spot?" becomes one name per axis. "Plain" is a point too, but its key has no place for the
  // letter, so it is announced once under its own name.
  EXPECT_THAT(announced,
              ElementsAre("USER_CMM|Mine", "CMM|SpotX", "CMM|SpotY", "CMM|SpotZ", "CMM|Plain"));
  // Only "Mine" moves, from the plain section to the user form in which it has just been
  // announced.
  ASSERT_EQ(host.migrations.size(), 1u);
  EXPECT_EQ(host.migrations[0].old_section, L"CMM");
  EXPECT_EQ(host.migrations[0].new_section, L"USER_CMM");
  EXPECT_EQ(host.migrations[0].old_name, L"Mine");
  EXPECT_EQ(host.migrations[0].kind, 5);

  // Both ways: a plain migrating entry moves from the user form back.
  host.migrations.clear();
  RegisterSettingsMigrating(table, L"CMM", true);
  std::vector<std::string> moves;
  for (const auto& m : host.migrations)
    moves.push_back(narrow(m.old_section + L"|" + m.old_name + L">" + m.new_section));
  EXPECT_THAT(moves, ElementsAre("CMM|Mine>USER_CMM", "USER_CMM|SpotX>CMM", "USER_CMM|SpotY>CMM",
                                 "USER_CMM|SpotZ>CMM", "USER_CMM|Plain>CMM"));
}

// Stored text of a driver setting -> the value it loads as (shown as the
// text a save would write).
struct LoadCase {
  const wchar_t* key;
  const wchar_t* stored;
  const wchar_t* loaded;
};

TEST_F(SettingsStoreTest, StoredTextsLoadAsTheTypeTableSays) {
  // A boolean is true when "TRUE" in capitals occurs anywhere in the text, so "NOT TRUE" counts
  // and "True" does not. An integer is read up to the first character that does not fit and is
  // held to the 32-bit range. A byte keeps the low eight bits of that result: 257 gives 1, -1
  // gives 255, and 99999999999 is first held at 2147483647, whose low byte is 255.
  const LoadCase cases[] = {
      {L"DebugLog", L"True", L"FALSE"},
      {L"DebugLog", L"1", L"FALSE"},
      {L"DebugLog", L"yes", L"FALSE"},
      {L"DebugLog", L"TRUE", L"TRUE"},
      {L"DebugLog", L"NOT TRUE", L"TRUE"},
      {L"DebugLog", L"xTRUEx", L"TRUE"},
      {L"UseDebugManager", L"", L"FALSE"},
      {L"TcpipPort", L"12abc", L"12"},
      {L"TcpipPort", L"", L"0"},
      {L"TcpipPort", L"abc", L"0"},
      {L"TcpipPort", L"  -7", L"-7"},
      {L"TcpipPort", L"+5", L"5"},
      {L"TcpipPort", L"99999999999", L"2147483647"},
      {L"TcpipPort", L"-99999999999", L"-2147483648"},
      {L"AxisX", L"-1", L"255"},
      {L"AxisX", L"257", L"1"},
      {L"AxisX", L"12abc", L"12"},
      {L"AxisX", L"99999999999", L"255"},
      {L"MaxSpeed", L"75", L"75.0000000000"},
      {L"MaxSpeed", L"1.5e1", L"15.0000000000"},
      {L"MaxSpeed", L"abc", L"0.0000000000"},
      {L"DebugTitle", L"100% %d done", L"100% %d done"},
  };
  for (const LoadCase& c : cases) {
    // Without this, the text stored by the previous case would still be there for the next load.
    registry.sections.clear();
    stored(L"DROVA")[c.key] = c.stored;
    // True because the section exists, although it holds just one of the 43 values.
    EXPECT_TRUE(LoadSettings(settingsTable, L"DROVA"));
    // Comparing the text form lets one loop check variables of different types. A double is
    // written with ten decimals, so "1.5e1" comes back as 15.0000000000.
    EXPECT_EQ(setting_to_text(*find_entry(c.key)), c.loaded)
        << narrow(c.key) << " stored as \"" << narrow(c.stored) << "\"";
  }
}

TEST_F(SettingsStoreTest, AbsentValuesTakeTheirDefaultsAndNothingIsWritten) {
  // These differ from the defaults, so a load that left the variables alone would be noticed.
  settings().TcpipPort = 1;
  settings().DebugTitle = L"changed";
  settings().MaxSpeed = 1.0;
  // False says that the section was found in neither form. The defaults are put in place all the
  // same.
  EXPECT_FALSE(LoadSettings(settingsTable, L"DROVA"));
  EXPECT_EQ(settings().TcpipPort, 8888);
  EXPECT_EQ(settings().DebugTitle, L"Interface");
  EXPECT_EQ(settings().MaxSpeed, 50.0);
  EXPECT_TRUE(registry.writes.empty());
  // Every read of the load in one batch: the store is read once.
  EXPECT_EQ(registry.read_batches, 1);
  EXPECT_EQ(registry.reads_outside_batch, 0);
  // A depth of zero shows that the load closed the batch it opened.
  EXPECT_EQ(registry.read_batch_depth, 0);
}

TEST_F(SettingsStoreTest, OnlyTheUserFormOfTheSectionStillCountsAsExisting) {
  // The name is not in the driver's table, so the load below can return true only because the
  // section exists.
  stored(L"USER_DROVA")[L"Anything"] = L"1";
  EXPECT_TRUE(SettingsKeyExists(L"DROVA"));
  EXPECT_TRUE(LoadSettings(settingsTable, L"DROVA"));
  // The question names the plain section, yet the value is found in its user form.
  EXPECT_TRUE(SettingValueExists(L"DROVA", L"Anything"));
  EXPECT_FALSE(SettingValueExists(L"DROVA", L"Other"));
  EXPECT_FALSE(SettingsKeyExists(L"ELSEWHERE"));
}

// Every type of the type table: load from text, the saved text, the listing.
struct TypeCase {
  const wchar_t* key;
  const wchar_t* stored;  // nullptr: the default text
  const wchar_t* saved;   // the text a save writes
  const char* listed;     // the listing line
};

TEST_F(SettingsStoreTest, EveryTypeLoadsSavesAndListsInItsOwnForm) {
  // "S" stored as 70000 becomes 70000 - 65536 = 4464, and "US" stored as -1 becomes 65535. Saved
  // and listed forms can differ: a double is saved with ten decimals but listed with six.
  const TypeCase cases[] = {
      {L"B", nullptr, L"7", "  B = 7"},
      {L"S", L"70000", L"4464", "  S = 4464"},  // low 16 bits of a signed conversion
      {L"L", nullptr, L"-70000", "  L = -70000"},
      {L"US", L"-1", L"65535", "  US = 65535"},
      {L"UL", nullptr, L"4000000000", "  UL = 4000000000"},
      {L"F", nullptr, L"0.500000", "  F = 0.500000"},
      {L"D", nullptr, L"2.2500000000", "  D = 2.250000"},
      {L"Flag", L"FALSE", L"FALSE", "  Flag = FALSE"},
      {L"Flag32", nullptr, L"TRUE", "  Flag32 = TRUE"},
      {L"Chars", L"abcdefgh", L"abc", "  Chars = abc"},  // never more than three
      {L"Str", nullptr, L"50% %s", "  Str = 50% %s"},
      {L"Ch", nullptr, L"q", "  Ch = q"},
  };
  for (const TypeCase& c : cases) {
    // Each round loads and saves the whole table, so the texts saved by the last round must go.
    // Otherwise a case with no stored text would read those instead of its default.
    registry.reset();
    if (c.stored != nullptr) stored(L"T")[c.key] = c.stored;
    LoadSettings(kAllTypesTable, L"T");
    SaveSettings(kAllTypesTable, L"T");
    EXPECT_EQ(registry.sections[L"T"][c.key], c.saved) << narrow(c.key);
    // Capturing starts after the load and the save, so the lines compared come from the listing
    // alone.
    TraceCapture trace;
    ListSettings(kAllTypesTable, L"T");
    EXPECT_THAT(trace.lines(), ::testing::Contains(c.listed)) << narrow(c.key);
  }
  EXPECT_EQ(vars.chars_value[3], L'\0');
}

TEST_F(SettingsStoreTest, PointValuesLiveUnderThreeNamesAndAnEmptyCharIsTheTerminator) {
  // Only the y name is stored. The axes are looked up one by one, so x and z take the default 1.5
  // while y becomes -2.
  stored(L"T")[L"PYos"] = L"-2";
  // An empty text is not an absent one: an absent "Ch" would load its default "q".
  stored(L"T")[L"Ch"] = L"";
  LoadSettings(kAllTypesTable, L"T");
  EXPECT_EQ(vars.point_value.x, 1.5);
  EXPECT_EQ(vars.point_value.y, -2.0);
  EXPECT_EQ(vars.point_value.z, 1.5);
  EXPECT_EQ(vars.char_value, L'\0');

  vars.point_value = CPoint3(1, 2, 3);
  SaveSettings(kAllTypesTable, L"T");
  EXPECT_EQ(stored(L"T")[L"PXos"], L"1.0000000000");
  EXPECT_EQ(stored(L"T")[L"PYos"], L"2.0000000000");
  EXPECT_EQ(stored(L"T")[L"PZos"], L"3.0000000000");
  EXPECT_EQ(stored(L"T")[L"Ch"], L"");
  EXPECT_EQ(stored(L"T").count(L"Odd"), 0u);  // an unknown type has no text to save

  TraceCapture trace;
  ListSettings(kAllTypesTable, L"T");
  const auto lines = trace.lines();
  // A point is saved under three names but listed on one line, under its table key with the "?"
  // kept.
  EXPECT_THAT(lines, ::testing::Contains("  P?os = {1.000000, 2.000000, 3.000000}"));
  EXPECT_THAT(lines, ::testing::Contains("  Odd = *** unrecognized type 2 ***"));
  EXPECT_THAT(lines, ::testing::Contains("  Ch = "));
}

TEST_F(SettingsStoreTest, UnknownTypeLeavesItsVariableAlone) {
  // 42 is neither the stored 9 nor the default 1, so a load from either source would show.
  vars.long_value = 42;
  const SettingEntry table[] = {
      make(L"Odd", static_cast<SettingType>(2), &vars.long_value, L"1"),
      SettingEntry{nullptr, ST_END, nullptr, nullptr, 0, 0, 0, 0, 0},
  };
  stored(L"T")[L"Odd"] = L"9";
  LoadSettings(table, L"T");
  EXPECT_EQ(vars.long_value, 42);
}

TEST_F(SettingsStoreTest, WithoutAdministratorRightsOnlyPerUserEntriesAreSaved) {
  int32_t user_value = 12;
  int32_t plain_value = 34;
  const SettingEntry table[] = {
      make(L"Mine", ST_LONG, &user_value, L"3", 1),
      make(L"Plain", ST_LONG, &plain_value, L"4"),
      SettingEntry{nullptr, ST_END, nullptr, nullptr, 0, 0, 0, 0, 0},
  };
  // Without the rights, "Plain" is left out of the save, while "Mine" is still written because it
  // goes to the user form.
  registry.is_admin = 0;
  SaveSettings(table, L"CMM");
  EXPECT_THAT(registry.writes, ElementsAre(L"USER_CMM|Mine=12"));

  // A section already in the user form is not prefixed twice.
  registry.writes.clear();
  SaveSettings(table, L"USER_CMM");
  EXPECT_THAT(registry.writes, ElementsAre(L"USER_CMM|Mine=12"));

  registry.is_admin = 1;
  registry.writes.clear();
  SaveSettings(settingsTable, L"DROVA");
  // With the rights, plain entries are written too, one write for each of the 43.
  EXPECT_EQ(registry.writes.size(), 43u);
}

TEST_F(SettingsStoreTest, ListingLinesOfTheDriverTableAreExact) {
  // The percent signs would be taken for conversions if the value were used as a format. The
  // listing has to show them as they are.
  settings().DebugTitle = L"Probe 100% %s %d";
  settings().MaxSpeed = 75.0;
  settings().AxisZ = 5;
  TraceCapture trace;
  ListSettings(settingsTable, L"DROVA");
  const auto lines = trace.lines();
  // 43 entries plus the BEGIN and END lines.
  ASSERT_EQ(lines.size(), 45u);
  EXPECT_EQ(lines.front(), "BEGIN listing of INI active (in memory) values for [DROVA]");
  EXPECT_EQ(lines.back(), "END listing of INI active (in memory) values for [DROVA]");
  // The lines follow the order of the table and show the variables, not the stored or default
  // texts. Version is therefore 0.000000 here, as nothing has been loaded.
  const std::vector<std::string> expected = {
      "  TcpipPort = 8888",
      "  TcpipIPAddress = 127.0.0.1",
      "  DebugLog = FALSE",
      "  DebugFile = debug.txt",
      "  DebugPosReport = 0",
      "  DebugCPU = 3",
      "  DebugCMM = 3",
      "  DebugWindow = FALSE",
      "  DebugTitle = Probe 100% %s %d",
      "  DebugLogReset = FALSE",
      "  UseDebugManager = TRUE",
      "  Version = 0.000000",
      "  AxisX = 0",
      "  AxisY = 2",
      "  AxisZ = 5",
      "  MaxSpeed = 75.000000",
      "  ManSpeed = 100.000000",
      "  ReadoutInterval = 500",
      "  TCPOpenDelay = 500",
      "  CtrlTCPTimeout = 8000",
      "  BufferedMoves = TRUE",
      "  ExchangeABAxes = TRUE",
      "  FlipAAxis = TRUE",
      "  FlipBAxis = TRUE",
      "  UseDrovaCalData = TRUE",
      "  RunDrovaCal = TRUE",
      "  PanelcodeDone = F1",
      "  PanelcodeEraseHit = F2",
      "  PanelcodeInsertMove = TWPoint",
      "  PanelcodeStop = F4",
      "  HideDrovaDialog = TRUE",
      "  UseCaaWrist = TRUE",
      "  TipNameCapRule = 1",
      "  ManualMachineType = 0",
      "  NoErrorOnProbeNotFound = FALSE",
      "  UseMZForMove = TRUE",
      "  ExtDebug = 0",
      "  UseCircularMoves = TRUE",
      "  UseToolChanger = FALSE",
      "  DrovaNoToolName = not_defined",
      "  TcAllowUnload = FALSE",
      "  UsesTipOffsets = TRUE",
      "  ConfigSelectionStrategy = 0",
  };
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
              ElementsAreArray(expected));
}

TEST_F(SettingsStoreTest, RegistryDumpFollowsOnlyTheFirstListingOfTheProcess) {
  // Other tests here list settings too, so the count of 1 needs the mark of a first listing to be
  // unset when this test starts.
  ListSettings(nullptr, nullptr);  // nothing listed, the dump still comes
  EXPECT_EQ(registry.dump_count, 1);
  ListSettings(settingsTable, L"DROVA");
  ListSettings(settingsTable, L"DROVA");
  EXPECT_EQ(registry.dump_count, 1);
}

TEST_F(SettingsStoreTest, DeletingTheSectionWritesTheValuesInMemoryAgain) {
  // No table entry has this name, so saving the table again cannot bring it back.
  stored(L"DROVA")[L"Stale"] = L"x";
  settings().TcpipPort = 4242;
  // The table is needed because its variables are saved again once the section is gone. That is
  // how 4242, which was only in memory, gets into the store.
  EXPECT_EQ(DeleteSettings(settingsTable, L"DROVA"), 1);
  EXPECT_EQ(stored(L"DROVA").count(L"Stale"), 0u);
  EXPECT_EQ(stored(L"DROVA")[L"TcpipPort"], L"4242");
  // The result tells whether there was a value to remove: 1 the first time, 0 when the same name
  // is deleted again.
  EXPECT_EQ(DeleteSetting(L"DROVA", L"TcpipPort"), 1);
  EXPECT_EQ(DeleteSetting(L"DROVA", L"TcpipPort"), 0);
  EXPECT_EQ(stored(L"DROVA").count(L"TcpipPort"), 0u);
}

}  // namespace
