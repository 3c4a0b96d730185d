// The registry library against its real store (a file on POSIX, the
// registry on Windows), always at a test-only location set through
// DROVA_REGISTRY and removed afterwards: round trips of any text, sections
// and values appearing and going, persistence across processes, the
// location override, corrupt stores, a process killed while saving, the
// direct DWORD read and the settings dump.
#include "regkeep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/registry_value.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/store_file.h"
#endif

namespace {

#ifdef _WIN32
const wchar_t kToolName[] = L"regkeep_tool.exe";
#else
const wchar_t kToolName[] = L"regkeep_tool";
#endif

// Cuts each wide character down to one char, which is right for ASCII only. The paths, names and
// messages passed to it must stay within that.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Runs a helper program and returns its exit code (-1: it did not run).
int run_program(const std::wstring& tool, const std::vector<std::string>& args) {
#ifdef _WIN32
  std::vector<std::wstring> wide_args{tool};
  for (const auto& a : args) wide_args.emplace_back(a.begin(), a.end());
  // The pointers refer into wide_args, so they are taken after it is complete; a vector that still
  // grows may move its strings.
  std::vector<const wchar_t*> argv;
  for (const auto& a : wide_args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // With _P_WAIT the call blocks until the program ends and gives its exit code, or -1 when it
  // could not be started.
  return static_cast<int>(_wspawnv(_P_WAIT, tool.c_str(), argv.data()));
#else
  std::string path = narrow(tool);
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // execv wants writable char pointers, hence &a[0] on the copies in all, which must stay
  // unchanged until the call.
  for (auto& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execv(path.c_str(), argv.data());
    // Reached when execv fails. _exit ends the child without running the test program's exit
    // handlers or flushing its copied output buffers a second time. The parent sees this as exit
    // code 127.
    _exit(127);
  }
  int status = 0;
  // A child ended by a signal has no exit code, so it gives -1 just like a failed fork or wait.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

int run_tool(const std::vector<std::string>& args) {
  return run_program(platform::program_folder() + kToolName, args);
}

// The variable is set in this process and inherited by the helpers it starts, so run_tool works on
// the same store as the test.
void set_location(const std::string& where) {
#ifdef _WIN32
  _putenv_s("DROVA_REGISTRY", where.c_str());
#else
  setenv("DROVA_REGISTRY", where.c_str(), 1);
#endif
}

// Gives each test a store of its own, named after the process id and the test, so that tests
// running side by side do not meet. Nothing is created here: the store's folder or key appears
// with the first write, which some tests rely on.
class Regkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    location_ = "SOFTWARE\\DrovaTests\\regkeep-" + std::to_string(GetCurrentProcessId()) + "-" +
                info->name();
#else
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    location_ = std::string(cwd) + "/store-" + std::to_string(getpid()) + "-" + info->name() +
                "/registry.ini";
#endif
    set_location(location_);
  }
  void TearDown() override {
#ifdef _WIN32
    std::wstring key(location_.begin(), location_.end());
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    // RegDeleteKeyW refuses a key that still has subkeys, so the shared parent stays while another
    // running test has its key below it.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\DrovaTests");  // only when empty
#else
    std::string folder = location_.substr(0, location_.rfind('/'));
    // The whole folder goes, and with it the kept corrupt copies, links and temporary files a test
    // made. The quotes allow for spaces in the working directory.
    std::string command = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
#endif
    set_location("");
  }
  std::string location_;
};

TEST_F(Regkeep, AnyTextRoundTrips) {
  struct Case {
    const wchar_t* section;
    const wchar_t* name;
    const wchar_t* text;
  };
  // The rows use the characters that have a meaning in the store file: brackets, equals signs,
  // backslashes, line ends, a # line and even a text that looks like a section of its own.
  const Case cases[] = {
      {L"DROVA", L"TcpipPort", L"8888"},
      {L"DROVA", L"Empty", L""},
      {L"DROVA", L"Specials", L"a=b [c] \\d\\ \r\n# end\n[DROVA]\nx=y"},
      {L"USER_DROVA", L"Path", L"C:\\Program Files\\Veltra\\debug.txt"},
      {L"CTerminal History", L"Font", L"Courier New,-13,400"},
      {L"Option", L"Unicode", L"caf\u00e9 \u0141\u00f3d\u017a \u20ac"},
      {L"Odd [section]", L"name=with=equals", L"=leading"},
  };
  // All rows are written before the first is read, so a text that breaks out of its line would
  // also spoil its neighbours' values.
  for (const Case& c : cases)
    EXPECT_TRUE(WriteRegString(c.section, c.name, c.text, false)) << narrow(c.name);
  for (const Case& c : cases) {
    // The default differs from each stored text, so an empty value that is stored can be told from
    // one that is missing.
    EXPECT_EQ(GetRegString(c.section, c.name, L"<default>"), c.text) << narrow(c.name);
    EXPECT_TRUE(RegValueExists(c.section, c.name)) << narrow(c.name);
  }
  EXPECT_EQ(GetRegString(L"DROVA", L"Missing", L"<default>"), L"<default>");
  // TcpipPort does exist in DROVA with 8888; getting 7 shows that the section takes part in the
  // lookup.
  EXPECT_EQ(GetRegString(L"NoSuchSection", L"TcpipPort", L"7"), L"7");
  // Overwriting keeps one value.
  EXPECT_TRUE(WriteRegString(L"DROVA", L"TcpipPort", L"9999", false));
  EXPECT_EQ(GetRegString(L"DROVA", L"TcpipPort", L""), L"9999");
}

TEST_F(Regkeep, AReadBatchReadsTheStoreOnceAndSeesItsOwnWrites) {
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));
  {
    // The batch lasts until the closing brace of this block, where the object's destructor ends
    // it.
    RegkeepReadBatch batch;
    EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"1");
    // Another process changes A while the batch is open. Where the store is a file, the two reads
    // below must still give the old picture: A is 1 and B is absent.
    ASSERT_EQ(run_tool({"set", "DROVA", "A", "2"}), 0);
#ifndef _WIN32
    // The store file was read at the batch's first read, not again.
    EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"1");
    EXPECT_FALSE(RegValueExists(L"DROVA", L"B"));
#endif
    ASSERT_TRUE(WriteRegString(L"DROVA", L"B", L"3", false));
    EXPECT_EQ(GetRegString(L"DROVA", L"B", L""), L"3");
    // The write of B took up the store as it was by then, so the batch now also shows the 2 from
    // the other process, and that value was not overwritten with the old 1.
    EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"2");
  }
  ASSERT_EQ(run_tool({"set", "DROVA", "A", "4"}), 0);
  EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"4");  // the batch is over
}

TEST_F(Regkeep, SectionsAndValuesComeAndGo) {
  EXPECT_FALSE(RegKeyExists(L"DROVA"));
  EXPECT_FALSE(RegValueExists(L"DROVA", L"A"));
  // Deleting something that is not there reports false, as does the second deletion of value A
  // further down.
  EXPECT_FALSE(DeleteRegKey(L"DROVA"));
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));
  ASSERT_TRUE(WriteRegString(L"DROVA", L"B", L"2", false));
  ASSERT_TRUE(WriteRegString(L"USER_DROVA", L"A", L"3", false));
  EXPECT_TRUE(RegKeyExists(L"DROVA"));
  EXPECT_TRUE(DeleteRegValue(L"DROVA", L"A"));
  EXPECT_FALSE(DeleteRegValue(L"DROVA", L"A"));
  EXPECT_FALSE(RegValueExists(L"DROVA", L"A"));
  EXPECT_TRUE(RegValueExists(L"DROVA", L"B"));
  // The section still holds B here: deleting it takes its values along and does not need it to be
  // empty.
  EXPECT_TRUE(DeleteRegKey(L"DROVA"));
  EXPECT_FALSE(RegKeyExists(L"DROVA"));
  EXPECT_EQ(GetRegString(L"DROVA", L"B", L"gone"), L"gone");
  EXPECT_EQ(GetRegString(L"USER_DROVA", L"A", L""), L"3");  // another section is untouched
  EXPECT_FALSE(DeleteRegKey(L""));                          // never the whole branch
  EXPECT_TRUE(RegKeyExists(L"USER_DROVA"));
}

TEST_F(Regkeep, ValuesSurviveANewProcess) {
  ASSERT_EQ(run_tool({"set", "DROVA", "TcpipIPAddress", "10.0.0.5"}), 0);
  EXPECT_EQ(GetRegString(L"DROVA", L"TcpipIPAddress", L""), L"10.0.0.5");
  ASSERT_TRUE(WriteRegString(L"DROVA", L"Probe", L"[T1=A0B0]", false));
  EXPECT_EQ(run_tool({"expect", "DROVA", "Probe", "[T1=A0B0]"}), 0);
  // The differing text must give 1. Without this check, a helper that ended with 0 whatever it
  // found would pass the other two.
  EXPECT_EQ(run_tool({"expect", "DROVA", "Probe", "[T1=A90B0]"}), 1);
  EXPECT_EQ(run_tool({"expect", "DROVA", "TcpipIPAddress", "10.0.0.5"}), 0);
}

TEST_F(Regkeep, LocationComesFromTheEnvironment) {
  ASSERT_TRUE(WriteRegString(L"DROVA", L"Here", L"yes", false));
#ifdef _WIN32
  std::wstring key(location_.begin(), location_.end());
  wchar_t text[16] = {0};
  DWORD size = sizeof text;
  // Reads the value through the system call and not through the library, which would find its own
  // value even if it ignored the variable.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, (key + L"\\DROVA").c_str(), L"Here", RRF_RT_REG_SZ,
                         nullptr, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"yes");
  std::string other = location_ + "-other";
#else
  std::ifstream in(location_, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("Here=yes\n"), std::string::npos) << content;
  std::string other = location_ + ".other";
#endif
  // The location is looked up again after it changes, not remembered from the first use: the value
  // is missing at the other place and there again after switching back.
  set_location(other);
  EXPECT_EQ(GetRegString(L"DROVA", L"Here", L"no"), L"no");
  EXPECT_FALSE(RegKeyExists(L"DROVA"));
  set_location(location_);
  EXPECT_EQ(GetRegString(L"DROVA", L"Here", L"no"), L"yes");
}

TEST_F(Regkeep, DwordReadFindsTheStoredNumber) {
  // 77 marks an untouched result: a failed read must leave the caller's variable as it was, which
  // the loop below checks for each refused text.
  uint32_t flush = 77;
  EXPECT_FALSE(platform::read_user_dword(L"SOFTWARE\\QVA\\Veltra\\Option", L"DebugFlush", flush));
  struct Case {
    const wchar_t* text;
    bool found;
    uint32_t value;
  };
  // 4294967295 is the largest number 32 bits hold. One more must be refused, not wrapped round to
  // 0 or cut to the maximum; the same goes for a sign, a word and an empty text.
  const Case cases[] = {{L"1", true, 1},    {L"4294967295", true, 4294967295u},
                        {L"0", true, 0},    {L"4294967296", false, 0},
                        {L"yes", false, 0}, {L"", false, 0},
                        {L"-1", false, 0}};
  for (const Case& c : cases) {
    // Written as section Option and read back under a full path ending in Option. The read finds
    // it at the test location, so the override holds for this direct read too.
    ASSERT_TRUE(WriteRegString(L"Option", L"DebugFlush", c.text, false));
    uint32_t value = 77;
    EXPECT_EQ(platform::read_user_dword(L"SOFTWARE\\QVA\\Veltra\\Option", L"DebugFlush", value),
              c.found)
        << narrow(c.text);
    EXPECT_EQ(value, c.found ? c.value : 77u) << narrow(c.text);
  }
}

// collect has no parameter for a target, so the dumped lines gather in this global. The test
// empties it before each dump it looks at.
std::vector<std::wstring> g_dump;
void collect(const wchar_t* text) { g_dump.push_back(text); }

TEST_F(Regkeep, DumpListsAnnouncedSettingsWithTheirValues) {
  g_dump.clear();
  AddRegSetting(L"DUMPTEST", L"TcpipPort", L"8888", 1, 0, false, false, false);
  AddRegSetting(L"DUMPTEST", L"TcpipPort", L"8888", 2, 5, true, true, true);  // replaces the first
  AddRegSetting(L"DUMPTEST", L"Speed", L"50.0", 3, 0, false, false, false);
  // Only the port is stored. Its line must therefore show 9000 and "stored", while Speed falls
  // back to its default 50.0 and says "not stored".
  ASSERT_TRUE(WriteRegString(L"DUMPTEST", L"TcpipPort", L"9000", false));
  RegkeepSetDebugSink(collect);
  WriteRegSettingsToDebugFile();
  RegkeepSetDebugSink(nullptr);
  std::vector<std::wstring> mine;
  // Other settings may be announced in the same process, so only this test's section is compared.
  // The result has one TcpipPort line, with kind 2 and arg 5 of the second announcement, still
  // ahead of Speed.
  for (const auto& line : g_dump) {
    if (line.find(L"[DUMPTEST]") != std::wstring::npos) mine.push_back(line);
  }
  EXPECT_EQ(
      mine,
      (std::vector<std::wstring>{
          L"Regkeep: [DUMPTEST] TcpipPort = 9000 (default \"8888\", kind 2, arg 5, per-user 1, "
          L"flag 1, "
          L"migrate 1, stored)\n",
          L"Regkeep: [DUMPTEST] Speed = 50.0 (default \"50.0\", kind 3, arg 0, per-user 0, flag 0, "
          L"migrate 0, not stored)\n"}));
  g_dump.clear();
  WriteRegSettingsToDebugFile();  // no sink: nothing
  EXPECT_TRUE(g_dump.empty());
}

TEST_F(Regkeep, AHealthyStoreReportsNoProblem) {
  // A problem stays noted until it is taken. Taking it here drops anything left from before, so
  // the check at the end speaks for this test's calls alone.
  RegkeepTakeStoreProblem();
  // Nothing stored yet: a missing store, section or value is no problem.
  EXPECT_EQ(GetRegString(L"DROVA", L"A", L"d"), L"d");
  EXPECT_FALSE(RegKeyExists(L"DROVA"));
  EXPECT_FALSE(RegValueExists(L"DROVA", L"A"));
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));
  EXPECT_EQ(GetRegString(L"DROVA", L"A", L"d"), L"1");
  EXPECT_EQ(GetRegString(L"DROVA", L"Missing", L"d"), L"d");
  EXPECT_FALSE(RegValueExists(L"Other", L"A"));
  EXPECT_EQ(RegkeepTakeStoreProblem(), L"");
}

#ifdef _WIN32

TEST_F(Regkeep, ValueThatIsNotTextReadsAsItsDefaultAndIsReported) {
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));
  const std::wstring key = std::wstring(location_.begin(), location_.end()) + L"\\DROVA";
  const DWORD number = 5;
  // The library writes text values, so the number is put there through the system call.
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Port", REG_DWORD, &number, sizeof number),
      ERROR_SUCCESS);
  RegkeepTakeStoreProblem();
  EXPECT_EQ(GetRegString(L"DROVA", L"Port", L"8888"), L"8888");
  EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"1");  // the first problem is kept
  EXPECT_EQ(RegkeepTakeStoreProblem(),
            L"HKEY_CURRENT_USER\\" + key + L" value \"Port\": not a text value");
  EXPECT_TRUE(RegValueExists(L"DROVA", L"Port"));  // it is there, of another type
  EXPECT_EQ(RegkeepTakeStoreProblem(), L"");
}

TEST_F(Regkeep, ValueFarTooLargeIsNotReadAndIsReported) {
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));
  const std::wstring key = std::wstring(location_.begin(), location_.end()) + L"\\DROVA";
  // 5 << 20 is 5242880 characters. At two bytes each, with the terminating zero, that makes
  // 10485762 bytes, well over the limit of 4194304 named in the message.
  const std::wstring big(5u << 20, L'x');  // 10 MB of text
  const DWORD bytes = static_cast<DWORD>((big.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Big", REG_SZ, big.c_str(), bytes),
            ERROR_SUCCESS);
  RegkeepTakeStoreProblem();
  EXPECT_EQ(GetRegString(L"DROVA", L"Big", L"small"), L"small");
  EXPECT_EQ(RegkeepTakeStoreProblem(),
            L"HKEY_CURRENT_USER\\" + key + L" value \"Big\": the value holds " +
                std::to_wstring(bytes) + L" bytes, more than the 4194304 a setting may have");
  EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"1");
}

TEST_F(Regkeep, KeyThatCannotBeOpenedReadsAsEmptyAndIsReported) {
  ASSERT_TRUE(WriteRegString(L"Locked", L"A", L"1", false));
  const std::wstring key = std::wstring(location_.begin(), location_.end()) + L"\\Locked";
  HKEY handle = nullptr;
  // This handle is opened before the permissions go and kept to the end, since they are put back
  // through it. Rights are checked when a key is opened, so it goes on working.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, WRITE_DAC, &handle), ERROR_SUCCESS);
  SECURITY_DESCRIPTOR sd;
  ACL empty;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &empty, FALSE));  // no entry: nobody may read
  ASSERT_EQ(RegSetKeySecurity(handle, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
  HKEY probe = nullptr;
  // Tries to open the key as a reader would, to learn whether the system applies the permissions
  // at all. If not, the checks are left out and the test is marked as skipped.
  const bool enforced =
      RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &probe) == ERROR_ACCESS_DENIED;
  if (probe) RegCloseKey(probe);
  if (enforced) {
    RegkeepTakeStoreProblem();
    EXPECT_EQ(GetRegString(L"Locked", L"A", L"d"), L"d");
    EXPECT_FALSE(RegKeyExists(L"Locked"));
    const std::wstring problem = RegkeepTakeStoreProblem();
    // rfind with position 0 tests for a prefix. The report names value A, from the first of the
    // two calls, because a later problem does not replace an earlier one.
    EXPECT_EQ(problem.rfind(L"HKEY_CURRENT_USER\\" + key + L" value \"A\": ", 0), 0u)
        << narrow(problem);
    // The fixed parts of the prefix have 18 characters before the key and 12 after it, 30
    // together. Anything longer means that some text follows.
    EXPECT_GT(problem.size(), key.size() + 30);  // the system's reason follows
  }
  // A descriptor without an access list lets everyone in, while the empty list above let nobody
  // in. This must run whether or not the checks did, or TearDown could not delete the key.
  ASSERT_TRUE(
      SetSecurityDescriptorDacl(&sd, FALSE, nullptr, FALSE));  // open again for the clean-up
  EXPECT_EQ(RegSetKeySecurity(handle, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
  RegCloseKey(handle);
  if (!enforced) GTEST_SKIP() << "this system does not enforce registry key permissions";
}

#endif  // _WIN32

#ifndef _WIN32

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so comparing with a text that is not
  // empty also shows that the file exists.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(Regkeep, CorruptStoreReadsAsEmptyIsReportedAndKeptAsideByTheNextWrite) {
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));
  ASSERT_TRUE(WriteRegString(L"DROVA", L"B", L"2", false));
  const std::string good = read_file(location_);
  ASSERT_FALSE(good.empty());
  const std::wstring where(location_.begin(), location_.end());
  struct Case {
    const char* what;
    std::string content;
    int bad_line;
  };
  const Case cases[] = {
      {"cut before the end line", good.substr(0, good.rfind("# end")), 5},
      {"cut inside a line", good.substr(0, good.size() - 9), 4},
      {"no header", good.substr(good.find('\n') + 1), 1},
      {"text after the end", good + "[X]\n", 6},
      {"value before any section", "# drova registry store 1\nA=1\n# end\n", 2},
      {"unknown escape", "# drova registry store 1\n[DROVA]\nA=\\q\n# end\n", 3},
      {"broken UTF-8", "# drova registry store 1\n[DROVA]\nA=\xc3\n# end\n", 3},
      {"binary", std::string("\0\xff\xfe garbage\n\n", 14), 1},
      {"empty file", "", 1},
  };
  for (const Case& c : cases) {
    write_file(location_, c.content);
    RegkeepTakeStoreProblem();
    EXPECT_EQ(GetRegString(L"DROVA", L"A", L"none"), L"none") << c.what;
    // This second access meets the same corrupt store again, yet there is one report to take and
    // nothing after it.
    EXPECT_FALSE(RegKeyExists(L"DROVA")) << c.what;
    EXPECT_EQ(RegkeepTakeStoreProblem(),
              where + L": not a store file (line " + std::to_wstring(c.bad_line) + L")")
        << c.what;
    EXPECT_EQ(RegkeepTakeStoreProblem(), L"") << c.what;  // taken once
  }
  write_file(location_, good);
  EXPECT_EQ(GetRegString(L"DROVA", L"B", L"none"), L"2");  // the good file itself reads
  EXPECT_EQ(RegkeepTakeStoreProblem(), L"");
  // A write replaces a corrupt store and keeps the old file beside it.
  const std::string corrupt = "# drova registry store 1\n[DROVA]\nA=1\nB=";
  write_file(location_, corrupt);
  ASSERT_TRUE(WriteRegString(L"DROVA", L"C", L"3", false));
  EXPECT_EQ(GetRegString(L"DROVA", L"C", L""), L"3");
  EXPECT_FALSE(RegValueExists(L"DROVA", L"A"));
  EXPECT_EQ(read_file(location_ + ".corrupt"), corrupt);
  EXPECT_EQ(RegkeepTakeStoreProblem(),  // met by the write, with where the file went
            where + L": not a store file (line 4); kept as " + where + L".corrupt");
  EXPECT_EQ(GetRegString(L"DROVA", L"C", L""), L"3");
  EXPECT_EQ(RegkeepTakeStoreProblem(), L"");
}

TEST_F(Regkeep, EveryCorruptCopyIsKept) {
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));  // makes the folder
  const std::wstring where(location_.begin(), location_.end());
  // The first copy is named .corrupt, the next ones .corrupt.2 and .corrupt.3. Each corrupt text
  // contains its own suffix, so the last loop would notice a copy that had been overwritten by a
  // later one.
  const std::string copies[] = {"", ".2", ".3"};
  for (const std::string& copy : copies) {
    const std::string corrupt = "# drova registry store 1\n[DROVA]\nA=" + copy;
    write_file(location_, corrupt);
    RegkeepTakeStoreProblem();
    ASSERT_TRUE(WriteRegString(L"DROVA", L"C", L"3", false)) << copy;
    EXPECT_EQ(RegkeepTakeStoreProblem(), where + L": not a store file (line 3); kept as " + where +
                                             L".corrupt" + std::wstring(copy.begin(), copy.end()));
  }
  for (const std::string& copy : copies)
    EXPECT_EQ(read_file(location_ + ".corrupt" + copy),
              "# drova registry store 1\n[DROVA]\nA=" + copy);
}

TEST_F(Regkeep, StoreThatIsNoPlainFileOrTooLargeIsRefusedUnreadAndKept) {
  struct Case {
    const char* what;
    // A failed ASSERT inside such a function leaves just that function and not the test, so the
    // lstat after the call checks that something was really made.
    void (*make)(const std::string& store);
    std::string reason;
  };
  const Case cases[] = {
      // Opening a named pipe for reading would wait for a writer forever.
      {"a named pipe", [](const std::string& store) { ASSERT_EQ(mkfifo(store.c_str(), 0600), 0); },
       "not a regular file (a named pipe)"},
      // Reading the zero device never ends.
      {"a link to the zero device",
       [](const std::string& store) { ASSERT_EQ(symlink("/dev/zero", store.c_str()), 0); },
       "not a regular file (a character device)"},
      {"a store of 100 MB",
       [](const std::string& store) {
         // The stream is a temporary and closes at the end of this statement, before truncate
         // stretches the file to 100 << 20, that is 104857600 bytes.
         std::ofstream(store, std::ios::binary) << "# drova registry store 1\n[DROVA]\nA=1\n";
         ASSERT_EQ(truncate(store.c_str(), 100 << 20), 0);  // sparse: no 100 MB written
       },
       "the file holds 104857600 bytes, more than the 4194304 a store may have"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false)) << c.what;
    // The write above created the folder. The store itself has to go again, because mkfifo and
    // symlink fail on a name that exists.
    std::remove(location_.c_str());
    c.make(location_);
    struct stat made {};
    ASSERT_EQ(lstat(location_.c_str(), &made), 0) << c.what;
    RegkeepTakeStoreProblem();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetRegString(L"DROVA", L"A", L"none"), L"none") << c.what;
    // A blocked open would hang before this line. The limit is for a read that does end, but only
    // after taking in a great deal.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    EXPECT_EQ(narrow(RegkeepTakeStoreProblem()), location_ + ": " + c.reason) << c.what;
    // Not replaced either: what is there may be the user's own.
    EXPECT_FALSE(WriteRegString(L"DROVA", L"A", L"2", false)) << c.what;
    EXPECT_EQ(narrow(RegkeepTakeStoreProblem()), location_ + ": " + c.reason) << c.what;
    struct stat after {};
    ASSERT_EQ(lstat(location_.c_str(), &after), 0) << c.what;
    // A save that put a new file in this place would show another inode number. lstat looks at the
    // link itself and not at the device behind it.
    EXPECT_EQ(after.st_ino, made.st_ino) << c.what;
    std::remove(location_.c_str());
  }
}

TEST_F(Regkeep, SaveThroughALinkReplacesItsTargetAndKeepsTheFilesMode) {
  const std::string folder = location_.substr(0, location_.rfind('/'));
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));  // makes the folder
  const std::string target_folder = folder + "/real";
  ASSERT_EQ(mkdir(target_folder.c_str(), 0700), 0);
  const std::string target = target_folder + "/store.ini";
  // Moves the real store into a subfolder and puts a link in its old place. The library still
  // knows only the link's path.
  ASSERT_EQ(std::rename(location_.c_str(), target.c_str()), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/store.ini", location_.c_str()), 0);  // relative to the link's folder

  ASSERT_TRUE(WriteRegString(L"DROVA", L"B", L"2", false));
  struct stat link {};
  ASSERT_EQ(lstat(location_.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  // Reads the target by its own path: both the old and the new value must be there, not in a new
  // file put where the link was.
  platform::store::Sections stored = platform::store::read_store(target);
  EXPECT_EQ(stored[L"DROVA"][L"A"], L"1");
  EXPECT_EQ(stored[L"DROVA"][L"B"], L"2");
  struct stat file {};
  ASSERT_EQ(stat(target.c_str(), &file), 0);
  // 0640 was set by hand above, so a file newly created by the save must have been given the old
  // one's mode. The mask leaves out the file type bits.
  EXPECT_EQ(file.st_mode & 07777, 0640u);
  // A corrupt target is kept aside next to the target, the link stays.
  write_file(target, "garbage\n");
  ASSERT_TRUE(WriteRegString(L"DROVA", L"C", L"3", false));
  EXPECT_EQ(read_file(target + ".corrupt"), "garbage\n");
  ASSERT_EQ(lstat(location_.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(GetRegString(L"DROVA", L"C", L""), L"3");
}

TEST_F(Regkeep, ReadOnlyStoreIsReportedAndNeverReplaced) {
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));
  const std::string before = read_file(location_);
  // The folder stays writable, so putting a new file in place of this one would succeed. The
  // refusal has to come from a check of the store file itself.
  ASSERT_EQ(chmod(location_.c_str(), 0444), 0);
  RegkeepTakeStoreProblem();
  EXPECT_FALSE(IsAdmin());  // so the driver's save writes nothing either
  EXPECT_FALSE(WriteRegString(L"DROVA", L"A", L"2", false));
  EXPECT_EQ(narrow(RegkeepTakeStoreProblem()),
            location_ + ": the store is read-only; nothing was written");
  EXPECT_EQ(read_file(location_), before);
  struct stat file {};
  ASSERT_EQ(stat(location_.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0444u);
  // Read-only stops the writing and nothing else: the stored value is still found, not the
  // default.
  EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"1");
  chmod(location_.c_str(), 0600);
}

TEST_F(Regkeep, UnreadableStoreReadsAsEmptyIsReportedAndNeverReplaced) {
  struct Case {
    const char* what;
    // Each function puts its obstacle where the store is and returns the text the report must end
    // with. The last one changes just the mode, so the old values stay in the file.
    std::string (*make)(const std::string& store);  // returns the reason's system text
    bool needs_non_root;
  };
  const Case cases[] = {
      {"a folder",
       [](const std::string& store) {
         std::remove(store.c_str());
         mkdir(store.c_str(), 0700);
         return std::string("not a regular file (a folder)");
       },
       false},
      {"a link to itself",
       [](const std::string& store) {
         std::remove(store.c_str());
         // Following the link leads back to itself until the system gives up, and the report
         // carries the system's own words for that.
         EXPECT_EQ(symlink(store.c_str(), store.c_str()), 0);
         return std::string("Too many levels of symbolic links");
       },
       false},
      {"no read permission",
       [](const std::string& store) {
         chmod(store.c_str(), 0200);
         return std::string("Permission denied");
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needs_non_root && geteuid() == 0) continue;  // root reads everything
    ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false)) << c.what;
    ASSERT_TRUE(WriteRegString(L"DROVA", L"B", L"2", false)) << c.what;
    const std::string reason = c.make(location_);
    struct stat made {};
    ASSERT_EQ(lstat(location_.c_str(), &made), 0) << c.what;
    RegkeepTakeStoreProblem();
    EXPECT_EQ(GetRegString(L"DROVA", L"A", L"none"), L"none") << c.what;
    EXPECT_FALSE(RegValueExists(L"DROVA", L"B")) << c.what;
    EXPECT_EQ(narrow(RegkeepTakeStoreProblem()), location_ + ": " + reason) << c.what;
    // A write would throw away values that are only out of reach: refused,
    // and the file stays the one it was.
    EXPECT_FALSE(WriteRegString(L"DROVA", L"A", L"new", false)) << c.what;
    // A deletion is a write of the store too, so it is refused in the same way and cannot empty a
    // file whose contents were not read.
    EXPECT_FALSE(DeleteRegValue(L"DROVA", L"B")) << c.what;
    EXPECT_EQ(narrow(RegkeepTakeStoreProblem()), location_ + ": " + reason) << c.what;
    struct stat after {};
    ASSERT_EQ(lstat(location_.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_ino, made.st_ino) << c.what;
    // The type is compared as well as the inode number: a folder must still be a folder and a link
    // still a link.
    EXPECT_EQ(after.st_mode & S_IFMT, made.st_mode & S_IFMT) << c.what;
    if (c.needs_non_root) {
      chmod(location_.c_str(), 0600);  // readable again: every old value is there
      EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"1") << c.what;
      EXPECT_EQ(GetRegString(L"DROVA", L"B", L""), L"2") << c.what;
      EXPECT_EQ(RegkeepTakeStoreProblem(), L"") << c.what;
    }
    // The obstacle may be a folder, so it is removed recursively. The next case starts by writing
    // a normal store to this path.
    std::string command = "rm -rf '" + location_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
}

TEST_F(Regkeep, IsAdminMeansTheStoreCanBeWritten) {
  EXPECT_TRUE(IsAdmin());  // the folder does not exist yet but can be created
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  std::string folder = location_.substr(0, location_.rfind('/'));
  ASSERT_TRUE(WriteRegString(L"DROVA", L"A", L"1", false));
  // The file keeps its own write permission, but no new file can be made in the folder. Both
  // IsAdmin and the write must say no, so a writable file alone is not enough for a save.
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  EXPECT_FALSE(IsAdmin());
  EXPECT_FALSE(WriteRegString(L"DROVA", L"A", L"2", false));
  EXPECT_EQ(GetRegString(L"DROVA", L"A", L""), L"1");
  // Gives the folder back its write permission, without which TearDown could not remove the files
  // in it.
  chmod(folder.c_str(), 0700);
}

// Starts tool with args, waits for its "ready", lets it run for up to
// max_us microseconds (a random share) and kills it.
void kill_while_running(const std::string& tool, const std::vector<std::string>& args,
                        std::mt19937& random, unsigned max_us) {
  // The pipe carries the helper's "ready" from its standard output to this process, so that the
  // random delay starts once it is at work and not while it is still loading.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::vector<std::string> all{tool};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // With this end still open here, the read below would wait forever for a helper that died before
  // writing. Closed, the read returns 0 and the check fails.
  close(out[1]);
  char ready[8] = {0};
  ASSERT_GT(read(out[0], ready, sizeof ready - 1), 0) << "the helper did not start";
  close(out[0]);
  // The generator has a fixed seed in both callers, so the delays repeat from run to run, though
  // the point the helper has reached by then does not.
  usleep(static_cast<useconds_t>(random() % max_us));
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The helper must have died from the signal. One that had ended by itself was not interrupted at
  // work and would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
}

// Whether the values of "churn" after some saves could come from one save:
// value v<k> must be the last n <= max with n % count == k.
bool one_consistent_save(const std::string& path, int count, long& max_out) {
  platform::store::Sections sections = platform::store::read_store(path);
  auto s = sections.find(L"CHURN");
  // A store without the section counts as a failure. The helper must therefore have saved at least
  // once by the time it says it is ready.
  if (s == sections.end()) return false;
  long max = -1;
  // -1 stands for a value that is not in the store, which is normal for the higher keys while
  // fewer than count numbers have been written.
  std::vector<long> values(static_cast<std::size_t>(count), -1);
  for (int k = 0; k < count; ++k) {
    auto v = s->second.find(L"v" + std::to_wstring(k));
    if (v == s->second.end()) continue;
    values[static_cast<std::size_t>(k)] = std::stol(v->second);
    if (values[static_cast<std::size_t>(k)] > max) max = values[static_cast<std::size_t>(k)];
  }
  // Up to max there are max + 1 numbers, but no more than count keys: max 2 means 3 entries, max
  // 450 with count 200 means 200. This also rules out entries under unexpected names.
  if (s->second.size() != static_cast<std::size_t>(max < count ? max + 1 : count)) return false;
  for (int k = 0; k < count; ++k) {
    // With count 200 and max 450, key 50 must hold 450, key 0 holds 400 and key 51 holds 251, a
    // full round back. With max 2, key 3 works out as -197 and so must be absent. Adding count
    // makes up for the negative remainder when k is greater than max.
    long expected = max - ((max - k) % count + count) % count;
    if (expected < 0) expected = -1;
    if (values[static_cast<std::size_t>(k)] != expected) return false;
  }
  max_out = max;
  return true;
}

TEST_F(Regkeep, ProcessKilledWhileSavingLeavesOneWholeSave) {
  const int count = 200;  // a store of some size, so that a save takes time
  std::string tool = narrow(platform::program_folder() + kToolName);
  std::mt19937 random(12345);
  long last_max = -1;
  int kills = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Stops after three seconds or 60 kills, whichever comes first; the check after the loop wants
  // at least 5, so that a slow machine does not pass on next to nothing.
  while (std::chrono::steady_clock::now() < until && kills < 60) {
    std::remove(location_.c_str());  // each helper counts from 0 again
    kill_while_running(tool, {"churn", "CHURN", std::to_string(count)}, random, 20000);
    // An ASSERT in the helper function returns from that function alone, so this test has to look
    // for the failure and stop by itself.
    if (HasFatalFailure()) return;
    ++kills;
    long max = -1;
    ASSERT_TRUE(one_consistent_save(location_, count, max)) << "after kill " << kills;
    last_max = max;
  }
  EXPECT_GE(kills, 5);
  EXPECT_GE(last_max, 0);
}

// A batch is one change of the store file: nothing of it is in the file
// before its end, reads inside it see it, batches nest, and single writes
// outside a batch still go to the file at once.
TEST_F(Regkeep, ABatchIsStoredWholeAtItsOuterEnd) {
  ASSERT_TRUE(WriteRegString(L"B", L"kept", L"old", false));
  ASSERT_TRUE(WriteRegString(L"B", L"gone", L"x", false));
  RegkeepBeginBatch();
  EXPECT_TRUE(WriteRegString(L"B", L"kept", L"new", false));
  EXPECT_TRUE(DeleteRegValue(L"B", L"gone"));
  // The value is missing, so the deletion says false, but that does not spoil the batch: its end
  // still reports 1.
  EXPECT_FALSE(DeleteRegValue(L"B", L"never there"));
  RegkeepBeginBatch();
  EXPECT_TRUE(WriteRegString(L"C", L"added", L"1", false));
  // Ending the inner batch reports 1 although nothing has reached the file yet, which the reads of
  // the file below confirm.
  EXPECT_EQ(RegkeepEndBatch(), 1);
  // Inside the batch: its changes are seen, the file is as it was.
  EXPECT_EQ(GetRegString(L"B", L"kept", L""), L"new");
  EXPECT_FALSE(RegValueExists(L"B", L"gone"));
  EXPECT_TRUE(RegKeyExists(L"C"));
  // read_store goes to the file directly, whereas GetRegString and the other calls also see the
  // batch's pending changes.
  auto on_file = platform::store::read_store(location_);
  EXPECT_EQ(on_file[L"B"][L"kept"], L"old");
  // count is used because operator[] would add an empty entry and so hide that a value or section
  // is missing.
  EXPECT_EQ(on_file[L"B"].count(L"gone"), 1u);
  EXPECT_EQ(on_file.count(L"C"), 0u);
  EXPECT_EQ(RegkeepEndBatch(), 1);
  on_file = platform::store::read_store(location_);
  EXPECT_EQ(on_file[L"B"][L"kept"], L"new");
  EXPECT_EQ(on_file[L"B"].count(L"gone"), 0u);
  EXPECT_EQ(on_file[L"C"][L"added"], L"1");
  ASSERT_TRUE(WriteRegString(L"B", L"single", L"1", false));
  EXPECT_EQ(platform::store::read_store(location_)[L"B"][L"single"], L"1");
}

// Temporary files of writes in the store's folder.
int temp_files(const std::string& store) {
  DIR* dir = opendir(store.substr(0, store.rfind('/')).c_str());
  // -1 and not 0, so that a folder that cannot be opened fails the caller's check and is not taken
  // for one without leftovers.
  if (!dir) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (std::strstr(entry->d_name, ".tmp.") != nullptr) ++count;
  }
  closedir(dir);
  return count;
}

// The driver's whole settings table saved (43 values, one batch) over and
// over by a process killed at random points: every load afterwards finds
// the whole table old or the whole table new, never a mixture; the store
// always parses, and what the killed writers left behind goes with the next
// write. DROVA_SAVE_KILLS sets the number of kills (40 here; the figure in
// docs/reliability.md is DROVA_SAVE_KILLS=1000).
TEST_F(Regkeep, ProcessKilledDuringWholeSettingsSavesLeavesTheOldOrTheNewTable) {
  const std::wstring save_tool = platform::program_folder() + L"regkeep_save_tool";
  const char* wanted = std::getenv("DROVA_SAVE_KILLS");
  // A setting that is not a positive number counts as not set, since atoi gives 0 for text it
  // cannot read.
  const int target = wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : 40;
  std::mt19937 random(4242);
  int kills = 0, old_table = 0, new_table = 0;
  while (kills < target) {
    // The store is not removed between rounds. Each helper starts from what the killed one before
    // it left, including its temporary files.
    kill_while_running(narrow(save_tool), {"save", "DROVA"}, random, 30000);
    if (HasFatalFailure()) return;
    ++kills;
    platform::store::Sections sections;
    std::wstring problem;
    ASSERT_EQ(platform::store::read_store_checked(location_, sections, problem),
              platform::store::ReadStatus::ok)
        << "after kill " << kills << ": " << narrow(problem);
    // The checking program tells the two tables apart by its exit codes 10 and 11. Any other
    // result, such as 127 when it could not be started, fails the test.
    int found = run_program(save_tool, {"check", "DROVA"});
    ASSERT_TRUE(found == 10 || found == 11) << "after kill " << kills << ": check said " << found;
    ++(found == 10 ? old_table : new_table);
  }
  // How often each table was found depends on timing, so the two counts are printed and not
  // checked.
  std::printf("%d kills: %d left the table of one save, %d of the other, none a mixture\n", kills,
              old_table, new_table);
  ASSERT_TRUE(WriteRegString(L"DROVA", L"After", L"1", false));
  // The kills may have left temporary files behind. The single write just above has to clear them
  // as well as its own.
  EXPECT_EQ(temp_files(location_), 0);
}

#endif  // !_WIN32

}  // namespace
