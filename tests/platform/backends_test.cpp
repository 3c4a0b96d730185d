// The real platform backends where a fault would hide from the unit tests:
// the mutex's timed wait, text-mode files, other writers denied, narrowing
// and widening, module loading errors, the trace header's time text, and
// (POSIX) the socket's would-block code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/mutex.h"
#include "platform/socket.h"
#include "platform/text.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#endif

namespace {

// Binary mode keeps "\r\n" visible to the comparisons. A file that cannot be opened reads as an
// empty string.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds the mutex on another thread until released.
class OtherThreadHolder {
 public:
  // The constructor returns only after the other thread's attempt has ended, which takes at most
  // about wait_ms, so held() is already final. The mutex must outlive this object.
  OtherThreadHolder(platform::RecursiveMutex& m, uint32_t wait_ms)
      : thread_([this, &m, wait_ms] {
          bool got = m.lock_for(wait_ms);
          {
            std::lock_guard<std::mutex> g(state_);
            held_ = got;
            ready_ = true;
          }
          changed_.notify_all();
          std::unique_lock<std::mutex> lock(state_);
          // The predicate is checked before sleeping, so a release that was signalled earlier is
          // not lost.
          changed_.wait(lock, [this] { return release_; });
          // The unlock runs on the thread that took the lock, because a recursive mutex belongs to
          // its owning thread. After a failed wait there is nothing to give back.
          if (got) m.unlock();
        }) {
    std::unique_lock<std::mutex> lock(state_);
    changed_.wait(lock, [this] { return ready_; });
  }
  // Joining after the release means the mutex is free again once the destructor returns; the tests
  // rely on this when a holder's scope ends.
  ~OtherThreadHolder() {
    {
      std::lock_guard<std::mutex> g(state_);
      release_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // No lock is needed: held_ is written before ready_ under state_, the constructor waited for
  // ready_ under the same mutex, and nothing changes held_ afterwards.
  bool held() const { return held_; }

 private:
  std::mutex state_;
  std::condition_variable changed_;
  bool ready_ = false, release_ = false, held_ = false;
  // Declared last on purpose. Members are initialised in declaration order, and the thread uses
  // the mutex, the condition variable and the flags as soon as it starts.
  std::thread thread_;
};

TEST(RecursiveMutex, TimedWaitFailsWhileAnotherThreadHoldsIt) {
  platform::RecursiveMutex m;
  {
    OtherThreadHolder holder(m, 1000);
    ASSERT_TRUE(holder.held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m.lock_for(60));
    // The bound is 10 ms below the requested 60 to allow for coarse timers. There is no upper
    // bound, so a slow machine cannot fail the check.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  }
  // Released: this thread takes it, twice (recursive), and another thread
  // cannot until both are given back.
  ASSERT_TRUE(m.lock_for(0));
  ASSERT_TRUE(m.lock_for(0));
  m.unlock();
  {
    // One of the two holds is still outstanding here, so the other thread's 20 ms attempt must
    // time out.
    OtherThreadHolder holder(m, 20);
    EXPECT_FALSE(holder.held());
  }
  m.unlock();
  OtherThreadHolder holder(m, 1000);
  EXPECT_TRUE(holder.held());
}

TEST(WriteFile, ModesWriteTheExpectedBytes) {
  struct Case {
    platform::OpenMode mode;
    const char* before;  // file content before opening
    const char* expected;
  };
  // The text modes turn each "\n" into "\r\n"; the binary mode writes it as it is. Appending
  // leaves the existing "old\r\n" untouched.
  const Case cases[] = {
      {platform::OpenMode::kReplaceText, "old content", "line 1\r\nline 2\r\n\r\nend"},
      {platform::OpenMode::kAppendText, "old\r\n", "old\r\nline 1\r\nline 2\r\n\r\nend"},
      {platform::OpenMode::kReplaceBinary, "old content", "line 1\nline 2\n\nend"},
  };
  const std::string path = "modes.txt";
  for (const Case& c : cases) {
    {
      std::ofstream seed(path, std::ios::binary | std::ios::trunc);
      seed << c.before;
    }
    auto file = platform::open_write_file(L"modes.txt", c.mode);
    ASSERT_TRUE(file) << static_cast<int>(c.mode);
    const std::string text = "line 1\nline 2\n\nend";
    EXPECT_TRUE(file->write(text.data(), 7));  // written in two pieces
    EXPECT_TRUE(file->write(text.data() + 7, text.size() - 7));
    EXPECT_TRUE(file->close());
    EXPECT_EQ(read_bytes(path), c.expected) << static_cast<int>(c.mode);
  }
  std::remove(path.c_str());
}

TEST(WriteFile, SecondWriterIsRefusedWhileTheFileIsOpen) {
  auto first = platform::open_write_file(L"shared.txt", platform::OpenMode::kReplaceText);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->write("kept\n", 5));
  EXPECT_FALSE(platform::open_write_file(L"shared.txt", platform::OpenMode::kAppendText));
  EXPECT_FALSE(platform::open_write_file(L"shared.txt", platform::OpenMode::kReplaceText));
  EXPECT_TRUE(first->close());
  EXPECT_EQ(read_bytes("shared.txt"), "kept\r\n");  // the refused replace did not truncate it
  auto again = platform::open_write_file(L"shared.txt", platform::OpenMode::kAppendText);
  EXPECT_TRUE(again);
  // The handle is given up before the removal, since Windows can refuse to delete a file that is
  // still open.
  again.reset();
  std::remove("shared.txt");
}

TEST(WriteFile, ABackslashSeparatesFoldersAsOnWindows) {
  // The driver joins a search folder and a file name with a backslash.
  std::filesystem::create_directories("sub");
  auto file = platform::open_write_file(L"sub\\joined.aln", platform::OpenMode::kReplaceBinary);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->write("x", 1));
  EXPECT_TRUE(file->close());
  // Reading through a forward slash proves that the file is inside the folder. On POSIX a
  // backslash is an ordinary name character and could have produced a single file called
  // "sub\joined.aln".
  EXPECT_EQ(read_bytes("sub/joined.aln"), "x");
  std::remove("sub/joined.aln");
}

TEST(WriteFile, MissingFolderGivesNull) {
  EXPECT_FALSE(
      platform::open_write_file(L"no-such-folder/x/debug.txt", platform::OpenMode::kReplaceText));
}

TEST(Text, NarrowingAndWidening) {
  // Low bytes: what the controller link does with command text.
  EXPECT_EQ(platform::narrow_low_bytes(L"MS50\r\n"), "MS50\r\n");
  // U+0141 has the low byte 0x41, so it turns into a plain "A" and the result is "AAB". The
  // literal is split because "\x41B" would be read as one longer hex escape.
  EXPECT_EQ(platform::narrow_low_bytes(std::wstring(L"A\u0141B")), std::string("A\x41"
                                                                               "B"));
  // Through the code page: e-acute exists in it, L-stroke does not.
  EXPECT_EQ(platform::narrow_ansi(L"caf\u00e9"), "caf\xe9");
  EXPECT_EQ(platform::narrow_ansi(L"\u0141odz"), "?odz");
  EXPECT_EQ(platform::widen_ansi("caf\xe9"), L"caf\u00e9");
  // The explicit length 3 carries the embedded zero through; a plain literal would stop at it.
  EXPECT_EQ(platform::widen_ansi(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
  EXPECT_EQ(platform::widen_ansi(""), L"");
}

TEST(Module, MissingLibraryFailsWithAnErrorText) {
  const std::wstring name = platform::library_file_name(L"NoSuchDrovaLibrary");
  EXPECT_EQ(platform::load_module_beside_driver(name), nullptr);
  std::wstring text = platform::last_error_text();
  EXPECT_FALSE(text.empty());
  // On POSIX the text includes the program folder's path, so a very deep build folder uses up part
  // of these 200 characters.
  EXPECT_LE(text.size(), 200u);
#ifndef _WIN32
  // The loader's text names the full path beside the program.
  EXPECT_NE(text.find(platform::program_folder() + name), std::wstring::npos)
      << std::string(text.begin(), text.end());
#endif
}

TEST(Module, LibraryInTheCurrentFolderIsNeverLoaded) {
  // A real library copied into the working folder (not the program's).
#ifdef _WIN32
  const std::string source = "C:\\windows\\system32\\version.dll";
#else
  // dladdr gives the path of the library that holds cos. The copy has to be a loadable library, or
  // the load would fail for its content and prove nothing about the search path. The typed pointer
  // picks the double overload.
  Dl_info info{};
  double (*cosine)(double) = &::cos;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(cosine), &info), 0);
  const std::string source = info.dli_fname;
#endif
  const std::wstring name = platform::library_file_name(L"PlantedDrova");
  const std::string planted(name.begin(), name.end());
  {
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(planted, std::ios::binary);
    out << in.rdbuf();
  }
  // With an empty program folder the path would become relative and point at the planted copy. For
  // the same reason the test must not run with the program's folder as its working folder.
  ASSERT_NE(platform::program_folder(), L"");
  EXPECT_EQ(platform::load_module_beside_driver(name), nullptr);
  EXPECT_EQ(platform::load_module_beside_driver(L"./" + name), nullptr);
  std::remove(planted.c_str());
}

TEST(DateTime, TraceHeaderIsInTheCLocale) {
  std::wstring header = platform::trace_header_time_text();
  std::string narrow(header.begin(), header.end());
  // regex_match needs the whole text to fit, including the final newline. The seconds may reach 60
  // for a leap second.
  std::regex form(
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
      "(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), "
      "(January|February|March|April|May|June|July|August|September|October|November|December) "
      "[0-3][0-9], 2[0-9]{3}\n");
  EXPECT_TRUE(std::regex_match(narrow, form)) << narrow;
  EXPECT_FALSE(platform::short_date_text().empty());
  EXPECT_FALSE(platform::time_text().empty());
}

#ifndef _WIN32
TEST(Socket, WouldBlockIsReportedAsTheWindowsCode) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Non-blocking mode is added to the existing flags; without it the loop below would hang once
  // the buffer is full.
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  const std::string chunk(4096, 'x');
  int sent = 0, last = 0;
  // Nobody reads the other end, so the buffer fills and a send fails. The cap of 100000 rounds,
  // about 410 million bytes, stops an endless loop and keeps the sum within an int.
  for (int i = 0;
       i < 100000 && (last = platform::socket_send(pair[0], chunk.data(), chunk.size())) > 0; ++i) {
    sent += last;
  }
  EXPECT_GT(sent, 0);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(platform::last_socket_error(), platform::kWouldBlock);
  // A closed peer is an error, not a SIGPIPE that ends the host.
  close(pair[1]);
  EXPECT_EQ(platform::socket_send(pair[0], "x", 1), -1);
  EXPECT_EQ(platform::last_socket_error(), EPIPE);
  close(pair[0]);
}
#endif

}  // namespace
