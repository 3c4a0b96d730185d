// The debug-manager bridge with real libraries built beside the test
// program: TraceBridge (every text to the file in DROVA_TRACEBRIDGE_FILE),
// TraceBridgeStub (no DebugManager_Send) and a library that does not exist.
#include <gmock/gmock.h>

#include <regex>
#include <vector>

#include "platform/module.h"
#include "platform/text.h"
#include "trace_fixture.h"

namespace {

// Runs a terminal whose texts go either to a debug-manager library loaded by name or to its own
// log file. Opening the log also starts the manager. If that succeeds, the log file is closed
// after its header and later texts go to the bridge. If it fails, the error is written to the log
// and tracing goes on there. The tests tell the two paths apart by comparing the bytes of both
// files.
const char* const kHeaderPattern = R"(\d\d:\d\d:\d\d [A-Za-z]+, [A-Za-z]+ \d\d, \d{4}\r\n)";

// The size test must come first: for a text shorter than the tail, the unsigned subtraction would
// wrap round to a huge start position.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class BridgeTest : public TraceTest {
 protected:
  void SetUp() override {
    // The base class goes first because it provides the folder and the terminal used below.
    TraceTest::SetUp();
    bridge_file = folder / "bridge.txt";
    // Set before a test body can start the manager, so the library finds the path whenever it
    // looks for it.
    set_test_env("DROVA_TRACEBRIDGE_FILE", bridge_file.string());
    terminal->SetDebugManagerEnabled(true);
  }
  std::string bridge_bytes() const { return read_bytes(bridge_file); }

  fs::path bridge_file;
};

}  // namespace

TEST_F(BridgeTest, ALibraryThatCannotBeStartedLeavesItsErrorInTheFile) {
  struct Case {
    const wchar_t* library;
    std::wstring missing;  // the name the error text ends with
  };
  // The first library exists but lacks a needed function, the second cannot be loaded at all. The
  // error text ends with the function's name or with the library's file name.
  const std::vector<Case> cases = {
      {L"TraceBridgeStub", L"DebugManager_Send"},
      {L"NoSuchTraceBridge", platform::library_file_name(L"NoSuchTraceBridge")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::narrow_ansi(c.library));
    debug_manager_library_name = c.library;
    // A new terminal keeps the manager state of the previous case out of this one. It replaces the
    // fixture's, so the folder and the enabled flag have to be set again.
    terminal = std::make_unique<CTerminal>();
    terminal->SetLogFolder((folder / "").wstring().c_str());
    terminal->SetDebugManagerEnabled(true);

    ASSERT_TRUE(terminal->OpenLog(L"trace", nullptr, nullptr));
    DebugManager& manager = terminal->debug_manager();
    EXPECT_FALSE(manager.initialised());
    // This holds for the stub as well: a library without the needed function is not kept loaded.
    EXPECT_FALSE(manager.loaded());
    EXPECT_TRUE(ends_with(platform::narrow_ansi(manager.GetErrorText()),
                          "\n" + platform::narrow_ansi(c.missing)));
    EXPECT_TRUE(terminal->log_open());
    // A menu request without a started manager does nothing.
    manager.RunMenu(0, 1, 2);
    terminal->WriteText(L"still traced\n");
    terminal->CloseLog();

    std::string bytes = log_bytes();
    std::smatch match;
    // match_continuous ties the header to the start of the file, so whatever follows the match is
    // the text written after it.
    ASSERT_TRUE(std::regex_search(bytes, match, std::regex(kHeaderPattern),
                                  std::regex_constants::match_continuous))
        << bytes;
    std::string rest = bytes.substr(static_cast<size_t>(match.length(0)));
    EXPECT_EQ(rest.rfind("Debug manager error: ", 0), 0u) << rest;
    // The line breaks of the error text, a plain "\n" in memory, are "\r\n" in the log file.
    EXPECT_TRUE(ends_with(rest, "\r\n" + platform::narrow_ansi(c.missing) + "\r\nstill traced\r\n"))
        << rest;
    EXPECT_FALSE(fs::exists(bridge_file));
  }
}

TEST_F(BridgeTest, EveryTextReachesTheBridgeWhichReplacesTheFile) {
  ASSERT_TRUE(terminal->OpenLog(L"trace", nullptr, nullptr));
  EXPECT_TRUE(terminal->debug_manager().initialised());
  EXPECT_FALSE(terminal->log_open());
  // regex_match has to cover the whole file, so the log holds its header and nothing else.
  EXPECT_TRUE(std::regex_match(log_bytes(), std::regex(kHeaderPattern))) << log_bytes();

  // Three times the trace buffer, to show that WriteText passes a long text on whole while Printf
  // cuts it to kTraceBufferChars - 1 characters and so loses the final newline.
  std::wstring long_text(3 * kTraceBufferChars, L'x');
  long_text += L"\n";
  const wchar_t* wide = L"caf\u00e9 \u2126 \U0001F600\n";
  EXPECT_EQ(terminal->Printf(L"CMM=%s reply %s\n", L"M1", L"ER%d at 100%"),
            static_cast<int>(std::wcslen(L"CMM=M1 reply ER%d at 100%\n")));
  // The result counts wide characters, not the UTF-8 bytes that arrive in the file.
  EXPECT_EQ(terminal->WriteText(wide), static_cast<int>(std::wcslen(wide)));
  EXPECT_EQ(terminal->WriteText(long_text.c_str()), static_cast<int>(long_text.size()));
  EXPECT_EQ(terminal->Printf(L"%s", long_text.c_str()), kTraceBufferChars - 1);

  std::string expected =
      "CMM=M1 reply ER%d at 100%\n"
      "caf\xC3\xA9 \xE2\x84\xA6 \xF0\x9F\x98\x80\n" +
      std::string(long_text.size() - 1, 'x') + "\n" + std::string(kTraceBufferChars - 1, 'x');
  EXPECT_EQ(bridge_bytes(), expected);

  terminal->CloseLog();
  EXPECT_FALSE(terminal->debug_manager().initialised());
  EXPECT_FALSE(terminal->debug_manager().loaded());
  // With the log closed and the manager stopped there is nowhere to write, so the result is -1 and
  // the bridge file stays as it was.
  EXPECT_EQ(terminal->Printf(L"nowhere\n"), -1);
  EXPECT_EQ(bridge_bytes(), expected);
}

// Stop forgets the entry points: the next start looks all four up again, in
// whatever library it then loads.
TEST_F(BridgeTest, StopThenStartReloadsTheLibraryAndResolvesAgain) {
  ASSERT_TRUE(terminal->OpenLog(L"trace", nullptr, nullptr));
  terminal->CloseLog();
  ASSERT_TRUE(terminal->OpenLog(L"trace", nullptr, nullptr));
  EXPECT_TRUE(terminal->debug_manager().loaded());
  terminal->WriteText(L"after restart\n");
  EXPECT_EQ(bridge_bytes(), "after restart\n");
  terminal->CloseLog();

  debug_manager_library_name = L"TraceBridgeStub";
  DebugManager& manager = terminal->debug_manager();
  // The new name takes effect at this start. Entry points kept from the first library would let it
  // succeed, although the stub has no DebugManager_Send.
  EXPECT_FALSE(manager.Start());
  EXPECT_TRUE(ends_with(platform::narrow_ansi(manager.GetErrorText()), "\nDebugManager_Send"));
  EXPECT_FALSE(manager.loaded());
  EXPECT_FALSE(manager.initialised());
}

TEST_F(BridgeTest, ADisabledManagerLoadsNothing) {
  DebugManager& manager = terminal->debug_manager();
  // The fixture has switched the manager on, so it must be switched off before Start.
  manager.set_enabled(false);
  EXPECT_FALSE(manager.Start());
  EXPECT_EQ(manager.GetErrorText(), L"DebugManager is disabled\n");
  EXPECT_FALSE(manager.loaded());
}

TEST_F(BridgeTest, MenuChoicesOfTheBridge) {
  struct Case {
    int32_t index;
    const char* expected;  // the whole file afterwards, as a pattern
  };
  // Choice 0 appends a marker with the two numbers passed, 1 appends a heading with the time, 2
  // empties the file and 5 changes nothing.
  const std::vector<Case> cases = {
      {0, "before\n<<marker 12,-3>>\n"},
      {1, R"(before\n\n==== section \d{4}-\d\d-\d\d \d\d:\d\d:\d\d ====\n)"},
      {2, ""},
      {5, "before\n"},
  };
  DebugManager& manager = terminal->debug_manager();
  ASSERT_TRUE(manager.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the library works on it.
    std::ofstream(bridge_file, std::ios::binary | std::ios::trunc) << "before\n";
    manager.RunMenu(c.index, 12, -3);
    EXPECT_TRUE(std::regex_match(bridge_bytes(), std::regex(c.expected))) << bridge_bytes();
  }
  manager.Stop();
  std::ofstream(bridge_file, std::ios::binary | std::ios::trunc) << "before\n";
  // Choice 2 emptied the file while the manager ran. After Stop the same request leaves it alone.
  manager.RunMenu(2, 0, 0);
  EXPECT_EQ(bridge_bytes(), "before\n");
}
