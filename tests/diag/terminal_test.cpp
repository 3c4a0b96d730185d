// The trace terminal's delivery and debug file: verbatim texts, the buffer
// bound, the file's first lines, the mandated pauses, file naming and the
// write-back of a completed name, flush-after-write, and the lock-free
// early return when no output is active.
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include "config/settings_table.h"
#include "platform/module.h"
#include "platform/text.h"
#include "trace_fixture.h"

namespace {

const char* const kHeaderPattern = R"(\d\d:\d\d:\d\d [A-Za-z]+, [A-Za-z]+ \d\d, \d{4}\r\n)";
const std::string kDisabledLines = "Debug manager error: DebugManager is disabled\r\n\r\n";

std::vector<uint32_t> pause_lengths() {
  std::vector<uint32_t> out;
  for (const auto& pause : fake_platform().pauses) out.push_back(pause.ms);
  return out;
}

// The length of the header line at the start of a debug file, 0 when the
// file does not start with one.
size_t header_length(const std::string& bytes) {
  std::smatch match;
  if (!std::regex_search(bytes, match, std::regex(kHeaderPattern),
                         std::regex_constants::match_continuous)) {
    return 0;
  }
  return static_cast<size_t>(match.length(0));
}

// A text whose every position is recognisable, so a cut shows where it was.
std::wstring alphabet_text(size_t length) {
  std::wstring text;
  for (size_t i = 0; i < length; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
  return text;
}

// True when a thread other than the caller can take the lock at once.
bool lock_is_free(platform::RecursiveMutex& lock) {
  bool taken = false;
  std::thread other([&] {
    taken = lock.lock_for(0);
    if (taken) lock.unlock();
  });
  other.join();
  return taken;
}

}  // namespace

TEST_F(TraceTest, WithNoOutputActiveTracingReturnsAtOnceWithoutTakingTheLock) {
  std::promise<void> held, release;
  std::future<void> release_seen = release.get_future();
  std::thread holder([&] {
    bool locked = terminal->trace_lock().lock_for(1000);
    held.set_value();
    release_seen.wait();
    if (locked) terminal->trace_lock().unlock();
  });
  held.get_future().wait();
  ASSERT_FALSE(lock_is_free(terminal->trace_lock()));

  auto start = std::chrono::steady_clock::now();
  int printed = terminal->Printf(L"CMM=%s idle %d\n", L"M1", 3);
  int written = terminal->WriteText(L"idle\n");
  auto waited = std::chrono::steady_clock::now() - start;
  release.set_value();
  holder.join();

  EXPECT_EQ(printed, -1);
  EXPECT_EQ(written, -1);
  // Taking the lock would have waited for its 5000 ms limit.
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_TRUE(fake_platform().pauses.empty());
}

TEST_F(TraceTest, TracedTextReachesTheFileVerbatim) {
  ASSERT_TRUE(terminal->OpenLog(L"trace", nullptr, nullptr));

  // Traced data holding format directives must never be formatted again.
  EXPECT_EQ(terminal->Printf(L"CMM=%s reply %s\n", L"M1", L"ER%d at 100%"),
            static_cast<int>(std::wcslen(L"CMM=M1 reply ER%d at 100%\n")));
  EXPECT_EQ(terminal->WriteText(L"raw %d 100% %s\n"),
            static_cast<int>(std::wcslen(L"raw %d 100% %s\n")));
  EXPECT_EQ(terminal->Printf(nullptr), -1);
  terminal->CloseLog();

  std::string bytes = log_bytes();
  size_t header = header_length(bytes);
  ASSERT_GT(header, 0u) << bytes;
  EXPECT_EQ(bytes.substr(header),
            kDisabledLines + "CMM=M1 reply ER%d at 100%\r\nraw %d 100% %s\r\n");
}

TEST_F(TraceTest, ALineLongerThanTheBufferIsCutAtTheBound) {
  ASSERT_TRUE(terminal->OpenLog(L"trace", nullptr, nullptr));
  std::wstring text = alphabet_text(kTraceBufferChars + 1000);

  EXPECT_EQ(terminal->Printf(L"%s|%d", text.c_str(), 7), kTraceBufferChars - 1);
  EXPECT_EQ(terminal->WriteText(L"end\n"), 4);
  terminal->CloseLog();

  std::string bytes = log_bytes();
  std::string expected_tail =
      platform::narrow_ansi(text.substr(0, kTraceBufferChars - 1)) + "end\r\n";
  ASSERT_GE(bytes.size(), expected_tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - expected_tail.size()), expected_tail);
}

TEST_F(TraceTest, DebugFileStartsWithTheTimeHeaderAndTheDisabledManagerLine) {
  ASSERT_TRUE(terminal->OpenLog(nullptr, nullptr, nullptr));
  EXPECT_THAT(pause_lengths(), ::testing::ElementsAre(100, 100, 100, 100));
  EXPECT_TRUE(terminal->log_open());
  EXPECT_TRUE(lock_is_free(terminal->trace_lock()));

  terminal->CloseLog();
  EXPECT_THAT(pause_lengths(), ::testing::ElementsAre(100, 100, 100, 100, 100, 100, 100, 100));
  EXPECT_FALSE(terminal->log_open());
  EXPECT_EQ(terminal->Printf(L"after close\n"), -1);

  std::string bytes = log_bytes();
  size_t header = header_length(bytes);
  ASSERT_GT(header, 0u) << bytes;
  EXPECT_EQ(bytes.substr(header), kDisabledLines);
}

TEST_F(TraceTest, AFileThatCannotBeOpenedFailsAfterTwoPausesAndFreesTheLock) {
  terminal->SetLogFolder((folder / "missing" / "").wstring().c_str());

  EXPECT_FALSE(terminal->OpenLog(L"trace", nullptr, nullptr));
  EXPECT_THAT(pause_lengths(), ::testing::ElementsAre(100, 100));
  EXPECT_FALSE(terminal->log_open());
  EXPECT_TRUE(lock_is_free(terminal->trace_lock()));
  EXPECT_EQ(terminal->Printf(L"lost\n"), -1);
}

TEST_F(TraceTest, LogNamesAreCompletedPlacedAndWrittenBack) {
  static const SettingEntry table[1] = {{nullptr, ST_END, nullptr, nullptr, 0, 0, 0, 0, 0}};
  struct Case {
    const wchar_t* name;
    const wchar_t* section;
    const SettingEntry* table;
    std::wstring expected;  // in the log folder unless it holds a backslash
    std::vector<std::wstring> writes;
  };
  const std::vector<Case> cases = {
      {L"trace", L"DROVA", table, L"trace.txt", {L"DROVA|DebugFile=trace.txt"}},
      {L"trace", nullptr, table, L"trace.txt", {}},
      {L"trace.log", L"DROVA", nullptr, L"trace.log", {}},
      {nullptr, L"DROVA", table, L"debug.txt", {}},
      {L"", L"DROVA", nullptr, L"debug.txt", {}},
      // A folder, and any '.' anywhere: used as given.
      {L"run.d\\trace", L"DROVA", table, L"run.d\\trace", {}},
  };
  fs::create_directories("run.d");
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::narrow_ansi(c.expected));
    fake_registry().reset();
    terminal = std::make_unique<CTerminal>();
    terminal->SetLogFolder((folder / "").wstring().c_str());
    ASSERT_TRUE(terminal->OpenLog(c.name, c.table, c.section));
    std::wstring full = c.expected.find(L'\\') == std::wstring::npos
                            ? (folder / "").wstring() + c.expected
                            : c.expected;
    EXPECT_EQ(terminal->log_name(), full);
    EXPECT_EQ(fake_registry().writes, c.writes);
    bool recorded = c.table != nullptr && c.section != nullptr;
    EXPECT_EQ(terminal->settings_table_ref(), recorded ? c.table : nullptr);
    EXPECT_EQ(terminal->settings_section_ref(), recorded ? c.section : L"");
    terminal->CloseLog();
    // A backslash separates folders on every platform: the file is in run.d.
    std::wstring on_disk = full;
    for (wchar_t& ch : on_disk)
      if (ch == L'\\') ch = L'/';
    EXPECT_GT(header_length(read_bytes(fs::path(on_disk))), 0u);
    fs::remove(fs::path(on_disk));
  }
}

TEST_F(TraceTest, OpenLogOnAnOpenFileKeepsItAndRetriesTheManager) {
  ASSERT_TRUE(terminal->OpenLog(L"first", nullptr, nullptr));
  terminal->WriteText(L"kept\n");
  ASSERT_TRUE(terminal->OpenLog(L"second", nullptr, L"DROVA"));

  EXPECT_EQ(terminal->log_name(), (folder / "first.txt").wstring());
  EXPECT_FALSE(fs::exists(folder / "second.txt"));
  EXPECT_TRUE(fake_registry().writes.empty());
  terminal->CloseLog();
  std::string bytes = log_bytes();
  EXPECT_EQ(bytes.substr(header_length(bytes)), kDisabledLines + "kept\r\n" + kDisabledLines);
}

// With flush-after-write every line closes the file and opens its name again
// for appending. So each line is on disk while the file stays open; and after
// the file is moved away (where an open file can be moved), the line written
// next still goes to the moved file (it was open), and the one after that to
// a new file under the old name.
TEST_F(TraceTest, FlushAfterWriteReopensTheFileByNameAfterEveryLine) {
  terminal->set_flush_after_write(1);
  ASSERT_TRUE(terminal->OpenLog(L"trace", nullptr, nullptr));
  terminal->WriteText(L"one\n");
  ASSERT_TRUE(terminal->log_open());
  std::string on_disk = log_bytes();
  EXPECT_EQ(on_disk.substr(header_length(on_disk)), kDisabledLines + "one\r\n");

  fs::path moved = folder / "moved.txt";
  std::error_code error;
  fs::rename(folder / "trace.txt", moved, error);
  if (error) GTEST_SKIP() << "an open file cannot be moved here: " << error.message();

  terminal->WriteText(L"two\n");
  terminal->Printf(L"%s\n", L"three");
  terminal->CloseLog();

  std::string old_bytes = read_bytes(moved);
  EXPECT_EQ(old_bytes.substr(header_length(old_bytes)), kDisabledLines + "one\r\ntwo\r\n");
  EXPECT_EQ(read_bytes(folder / "trace.txt"), "three\r\n");
}

TEST_F(TraceTest, AFailedReopenAfterAFlushLeavesTheFileClosed) {
  terminal->SetLogFolder((folder / "sub" / "").wstring().c_str());
  fs::create_directories(folder / "sub");
  terminal->set_flush_after_write(1);
  ASSERT_TRUE(terminal->OpenLog(L"trace", nullptr, nullptr));
  std::error_code error;
  fs::rename(folder / "sub", folder / "gone", error);
  if (error) GTEST_SKIP() << "the folder of an open file cannot be moved here: " << error.message();

  EXPECT_EQ(terminal->WriteText(L"last\n"), 5);
  EXPECT_FALSE(terminal->log_open());
  EXPECT_EQ(terminal->WriteText(L"lost\n"), -1);
  std::string bytes = read_bytes(folder / "gone" / "trace.txt");
  EXPECT_EQ(bytes.substr(header_length(bytes)), kDisabledLines + "last\r\n");
}

TEST_F(TraceTest, ConstructionReadsTheUserFlushSwitchAndTheProgramFolder) {
  EXPECT_EQ(CTerminal().log_folder(), platform::program_folder());
  std::string store = (folder / "store.ini").string();
  if (!seed_user_debug_flush(store, 1)) {
    GTEST_SKIP() << "the user's option store cannot be redirected on this platform";
  }
  for (uint32_t value : {1u, 0u, 7u}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(seed_user_debug_flush(store, value));
    EXPECT_EQ(CTerminal().flush_after_write(), value);
  }
  set_test_env("DROVA_REGISTRY", (folder / "no-store.ini").string());
  EXPECT_EQ(CTerminal().flush_after_write(), 0u);
}

TEST_F(TraceTest, WithoutAWindowSystemOpenWindowFailsCleanly) {
  EXPECT_FALSE(terminal->OpenWindow(L"Terminal Window", true, nullptr, 5));
  EXPECT_THAT(pause_lengths(), ::testing::ElementsAre(100, 100));
  EXPECT_TRUE(lock_is_free(terminal->trace_lock()));
  EXPECT_EQ(terminal->window_state(), 0);
  EXPECT_EQ(terminal->AppendText(L"text", -1), 0);
  EXPECT_EQ(terminal->Printf(L"nowhere\n"), -1);

  terminal->CloseWindow();
  EXPECT_THAT(pause_lengths(), ::testing::ElementsAre(100, 100, 100, 100, 100, 100));
  EXPECT_EQ(terminal->window_state(), 0);
}
