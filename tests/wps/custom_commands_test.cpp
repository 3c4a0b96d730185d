// Custom commands 150 to 155: the name list, loading and reading back a
// work-piece system, storing the host's alignment, and the alignment file
// checked field by field.
#include "wps/custom_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "drova/exports.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

std::vector<int32_t> ints_of(const std::string& text) {
  return std::vector<int32_t>(text.begin(), text.end());
}

// The driver writes paths with the Windows separator; the platform takes a
// backslash as the folder separator everywhere, and so do these helpers.
std::string local_path(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(local_path(path), std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::ifstream(local_path(path)).good(); }

void remove_file(const std::string& path) { std::remove(local_path(path).c_str()); }

class CustomCommandTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    drv().wps.wp_system_names.clear();
    drv().wps.wp_transform = CTransform();
    drv().wps.wp_loaded = 0;
    host.settings.alignment = &alignment;
  }
  void TearDown() override {
    delete[] out_ints;
    delete[] out_doubles;
    drv().wps.wp_system_names.clear();
    DriverTest::TearDown();
  }
  static constexpr int kWholeArray = INT32_MIN;
  // Runs a command with text input (count: how many ints the host claims,
  // by default the whole array); the outputs stay in the members.
  int run(int command, const std::vector<int32_t>& in, int count = kWholeArray) {
    delete[] out_ints;
    delete[] out_doubles;
    out_ints = nullptr;
    out_doubles = nullptr;
    out_int_count = out_double_count = -7;
    std::vector<int32_t> copy = in;
    return driver_execute_custom_command(
        command, copy.empty() ? nullptr : copy.data(),
        count == kWholeArray ? static_cast<int>(copy.size()) : count, nullptr, 0, &out_ints,
        out_int_count, &out_doubles, out_double_count);
  }
  std::wstring out_text() const {
    std::wstring s;
    for (int i = 0; i < out_int_count; ++i) s += static_cast<wchar_t>(out_ints[i]);
    return s;
  }

  FakeAlignment alignment;
  int32_t* out_ints = nullptr;
  int out_int_count = -7;
  double* out_doubles = nullptr;
  int out_double_count = -7;
};

TEST_F(CustomCommandTest, LoadByNameQueuesTheSystemRequest) {
  EXPECT_EQ(run(152, {87, 49}), 1);
  EXPECT_THAT(written(), ElementsAre("ReadWPSystem(W1)\r\n"));
}

TEST_F(CustomCommandTest, LoadReadsOnlyAsManyIntsAsCounted) {
  struct Case {
    std::vector<int32_t> ints;
    int count;
    int result;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{87, 49, 50}, 2, 1, {"ReadWPSystem(W1)\r\n"}},
      {{87, 49}, 0, 0, {}},
      {{87, 49}, -3, 0, {}},
      {{}, 5, 0, {}},  // null array with a count
      // Only the low byte of each int counts.
      {{0x157, 0x231}, 2, 1, {"ReadWPSystem(W1)\r\n"}},
      {{'\r', '\n'}, 2, 0, {}},  // white space only: no name to load
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ints));
    clear_written();
    drv().link.strlist.clear();
    EXPECT_EQ(run(152, c.ints, c.count), c.result);
    EXPECT_EQ(written(), c.lines);
  }
}

TEST_F(CustomCommandTest, NameListIsWalkedByCursor) {
  drv().wps.wp_system_names = {L"ALPHA", L"", L"BETA"};
  EXPECT_EQ(run(151, {}), 0);  // before any 150
  EXPECT_EQ(out_ints, nullptr);

  EXPECT_EQ(run(150, {}), 0);
  ASSERT_EQ(out_int_count, 1);
  EXPECT_EQ(out_ints[0], 3);

  EXPECT_EQ(run(151, {}), 1);
  EXPECT_EQ(out_text(), L"ALPHA");
  EXPECT_EQ(run(151, {}), 0);  // the empty name: nothing, but the cursor moves
  EXPECT_EQ(out_ints, nullptr);
  EXPECT_EQ(out_int_count, -7);
  EXPECT_EQ(run(151, {}), 1);
  EXPECT_EQ(out_text(), L"BETA");
  EXPECT_EQ(run(151, {}), 0);  // past the end: outputs untouched
  EXPECT_EQ(out_ints, nullptr);
  EXPECT_EQ(out_int_count, -7);

  EXPECT_EQ(run(150, {}), 0);  // restarts
  EXPECT_EQ(run(151, {}), 1);
  EXPECT_EQ(out_text(), L"ALPHA");
}

TEST_F(CustomCommandTest, EmptyListGivesZeroCountAndNoName) {
  EXPECT_EQ(run(150, {}), 0);
  ASSERT_EQ(out_int_count, 1);
  EXPECT_EQ(out_ints[0], 0);
  EXPECT_EQ(run(151, {}), 0);
  EXPECT_EQ(out_ints, nullptr);
}

TEST_F(CustomCommandTest, ReadBackGivesLoadedFlagAndTwelveValues) {
  EXPECT_EQ(run(153, {}), 0);
  ASSERT_EQ(out_int_count, 1);
  EXPECT_EQ(out_ints[0], 0);
  ASSERT_EQ(out_double_count, 12);
  const double identity[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(out_doubles[i], identity[i]) << i;

  drv().wps.wp_loaded = 1;
  for (int i = 0; i < 12; ++i) drv().wps.wp_transform.v[i] = i + 0.5;
  EXPECT_EQ(run(153, {}), 0);
  EXPECT_EQ(out_ints[0], 1);
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(out_doubles[i], i + 0.5) << i;
}

TEST_F(CustomCommandTest, SaveSendsRowsAndOriginInTheSystemsAxes) {
  struct Case {
    std::string name;
    double v[12];
    const char* line;
  };
  const Case cases[] = {
      {"W1",
       {10, 20, 30, 1, 0, 0, 0, 1, 0, 0, 0, 1},
       "SaveWPSystem(W1 1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 "
       "0.000000 1.000000 10.000000 20.000000 30.000000)\r\n"},
      // The origin is given along the system's own axes.
      {"  W2 ",
       {0, 10, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1},
       "SaveWPSystem(W2 0.000000 1.000000 0.000000 -1.000000 0.000000 0.000000 0.000000 "
       "0.000000 1.000000 10.000000 0.000000 0.000000)\r\n"},
      {"",
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
       "SaveWPSystem( 1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 "
       "0.000000 1.000000 0.000000 0.000000 0.000000)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    clear_written();
    alignment.asked.clear();
    std::memcpy(alignment.transform.v, c.v, sizeof c.v);
    EXPECT_EQ(run(155, ints_of(c.name)), 1);
    EXPECT_THAT(written(), ElementsAre(c.line));
    EXPECT_THAT(alignment.asked, ElementsAre(std::pair<int, int>(0, 1)));
    // No wait follows the line.
    EXPECT_THAT(drv().link.strlist, IsEmpty());
  }
}

// A name goes into the load (152) or store (155) line exactly as given or
// not at all: the command is refused with result 0 and a message.
TEST_F(CustomCommandTest, ANameTheLineCannotCarryIsRefusedWithAMessage) {
  struct Case {
    int command;
    std::string name;
    std::string why;  // what the message says, after "Refused: the work-piece system name "
  };
  const std::string fits_load(1984, 'L');   // "ReadWPSystem(" + name + ")\r\n": 2000 bytes
  const std::string fits_store(1876, 'S');  // with the twelve values of the identity: 2000
  const Case cases[] = {
      {152, "A) CF EC;x,y\"z(", "holds ')' at position 2, which ends the command's argument"},
      {155, "A(B", "holds '(' at position 2, which ends the command's argument"},
      // Blanks separate the store line's values.
      {155, "A B", "holds ' ' at position 2, which ends the command's argument"},
      {152, "W\r\n1", "holds U+000D at position 2"},
      {155, "W\r\n3\x1b", "holds U+000D at position 2"},
      {152, "Caf\xe9", "holds U+00E9 at position 4"},
      {152, fits_load + "L", "is 1985 characters long"},
      {155, fits_store + "S", "is 1877 characters long"},
      {152, std::string(1 << 20, 'M'), "is 1048576 characters long"},
      {155, std::string(1 << 20, 'M'), "is 1048576 characters long"},
      {152, fits_load, ""},
      {155, fits_store, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " + c.name.substr(0, 20));
    clear_written();
    host.errors.clear();
    drv().link.strlist.clear();
    const bool sent = c.why.empty();
    EXPECT_EQ(run(c.command, ints_of(c.name)), sent ? 1 : 0);
    if (sent) {
      ASSERT_EQ(written().size(), 1u);
      EXPECT_EQ(written()[0].size(), 2000u);
      EXPECT_TRUE(host.errors.empty());
      continue;
    }
    EXPECT_THAT(written(), IsEmpty());
    EXPECT_THAT(drv().link.strlist, IsEmpty());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_THAT(host.errors[0].text, HasSubstr(L"Refused: the work-piece system name " +
                                               std::wstring(c.why.begin(), c.why.end())));
    EXPECT_THAT(host.errors[0].text, HasSubstr(L"; nothing was sent to the controller"));
  }
}

TEST_F(CustomCommandTest, AlignmentFileFieldByField) {
  host.program.alignment_file_value = 0x12345678;
  const double rows[12] = {10, 20, 30, 0, 1, 0, -1, 0, 0, 0, 0, 1};
  std::memcpy(drv().wps.wp_transform.v, rows, sizeof rows);
  // A name with a backslash is the path, whatever the folders say.
  host.program.search_folder = L"";
  EXPECT_EQ(run(154, ints_of(".\\align1")), 1);

  const std::vector<unsigned char> f = read_file(".\\align1.aln");
  ASSERT_EQ(f.size(), 218u);
  auto i32 = [&](std::size_t at) {
    return static_cast<int32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 |
                                static_cast<uint32_t>(f[at + 3]) << 24);
  };
  auto f64 = [&](std::size_t at) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | f[at + b];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };
  EXPECT_EQ(i32(0), 0x12345678);  // host value
  EXPECT_EQ(i32(4), 1);
  EXPECT_EQ(i32(8), 1);
  // "DROVA" as an archived wide string: 0xFF, 0xFFFE, length 5, UTF-16LE.
  const unsigned char name[14] = {0xFF, 0xFE, 0xFF, 5, 'D', 0, 'R', 0, 'O', 0, 'V', 0, 'A', 0};
  for (int b = 0; b < 14; ++b) EXPECT_EQ(f[12 + b], name[b]) << "name byte " << b;
  // Per component, per vector (origin, X, Y, Z): identity value, then ours.
  const double pairs[24] = {0, 10, 1, 0, 0, -1, 0, 0,   // x
                            0, 20, 0, 1, 1, 0,  0, 0,   // y
                            0, 30, 0, 0, 0, 0,  1, 1};  // z
  for (int k = 0; k < 24; ++k) EXPECT_DOUBLE_EQ(f64(26 + 8 * k), pairs[k]) << "double " << k;
  remove_file(".\\align1.aln");
}

TEST_F(CustomCommandTest, AlignmentFolderFollowsSearchOrder) {
  std::filesystem::create_directories("pp");
  std::filesystem::create_directories("user");
  host.program.search_folder = L"pp";
  global_recall_alignment_user_search_directory = L"user\\";
  struct Case {
    unsigned order;
    const char* path;
  };
  const Case cases[] = {{0, "user\\B.aln"}, {1, "pp\\B.aln"}, {3, "user\\B.aln"},
                        {7, "pp\\B.aln"},   {5, "pp\\B.aln"}, {2, "user\\B.aln"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    global_search_order = c.order;
    EXPECT_EQ(run(154, ints_of("B")), 1);
    EXPECT_EQ(read_file(c.path).size(), 218u);
    remove_file(c.path);
  }
}

TEST_F(CustomCommandTest, AlignmentFileNotWrittenWithoutNameOrFolder) {
  global_search_order = 1;  // the part program's folder
  host.program.search_folder = L"";
  EXPECT_EQ(run(154, ints_of("B")), 0);
  EXPECT_FALSE(file_exists("B.aln"));
  EXPECT_FALSE(file_exists("\\B.aln"));

  host.program.search_folder = L"pp";
  EXPECT_EQ(run(154, {}), 0);
  // The user folder is chosen but empty: nothing lands at the drive's root.
  global_search_order = 0;
  EXPECT_EQ(run(154, ints_of("B")), 0);
  EXPECT_FALSE(file_exists("\\B.aln"));
}

TEST_F(CustomCommandTest, AlignmentFileNameIsNeverCutShort) {
  // A NUL inside the name would end the path early at the system call.
  std::vector<int32_t> name = ints_of(".\\cut");
  name.push_back(0);
  for (char ch : std::string("tail")) name.push_back(ch);
  EXPECT_EQ(run(154, name), 0);
  EXPECT_FALSE(file_exists(".\\cut"));
  EXPECT_FALSE(file_exists(".\\cut.aln"));
}

TEST_F(CustomCommandTest, AlignmentFileThatCannotBeOpenedGivesZero) {
  global_search_order = 1;
  host.program.search_folder = L"no_such_folder/deeper";
  EXPECT_EQ(run(154, ints_of("B")), 0);
}

TEST_F(CustomCommandTest, UnknownCommandLeavesOutputsAlone) {
  EXPECT_EQ(run(149, {1, 2}), 0);
  EXPECT_EQ(run(156, {}), 0);
  EXPECT_EQ(out_ints, nullptr);
  EXPECT_EQ(out_int_count, -7);
  EXPECT_EQ(out_double_count, -7);
  EXPECT_THAT(written(), IsEmpty());
}

TEST_F(CustomCommandTest, NullOutputPointersAreNotWritten) {
  int count = -1, dcount = -1;
  EXPECT_EQ(
      driver_execute_custom_command(153, nullptr, 0, nullptr, 0, nullptr, count, nullptr, dcount),
      0);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(dcount, -1);
}

}  // namespace
