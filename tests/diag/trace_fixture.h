// The fixture of the trace tests: a fresh CTerminal of the test's own (not
// the fake host's `debug`), fake platform and registry reset, an empty folder
// for the test's files set as the terminal's log folder, no flush-after-write,
// the user's option store pointed at a file that does not exist, and the
// debug-manager library name put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "diag/terminal.h"
#include "diag_env.h"
#include "fake_platform.h"
#include "fake_registry.h"

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_platform().reset();
    fake_registry().reset();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    folder = fs::current_path() / "out" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    set_test_env("DROVA_REGISTRY", (folder / "no-store.ini").string());
    terminal = std::make_unique<CTerminal>();
    terminal->set_flush_after_write(0);
    terminal->SetLogFolder((folder / "").wstring().c_str());
  }

  void TearDown() override {
    terminal.reset();
    debug_manager_library_name = saved_library_name;
    set_test_env("DROVA_TRACEBRIDGE_FILE", "");
  }

  // The debug file as the terminal named it.
  std::string log_bytes() const { return read_bytes(fs::path(terminal->log_name())); }

  fs::path folder;
  std::unique_ptr<CTerminal> terminal;
  const wchar_t* saved_library_name = debug_manager_library_name;
};
