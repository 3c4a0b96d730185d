// The fixture of the controller-link tests: the driver fixture with the
// settings the link reads set to known values, the host texts the link shows,
// and a trace capture through the debug file.
#pragma once

#include <fstream>
#include <iterator>
#include <list>
#include <sstream>
#include <string>

#include "diag/terminal.h"
#include "driver_fixture.h"
#include "state/driver_state.h"

class LinkTest : public DriverTest {
 protected:
  static constexpr const wchar_t* kTraceFile = L"link_trace.txt";

  void SetUp() override {
    DriverTest::SetUp();
    settings().TcpipPort = 8888;
    settings().ExtDebug = 0;
    settings().ReadoutInterval = 500;
    settings().HideDrovaDialog = false;
    settings().ManualMachineType = 0;
    settings().UseToolChanger = false;
    settings().ConfigSelectionStrategy = 1;  // no probe selection from the readout tick
    host.machine.name = L"CMM1";
    platform.host_strings[3733] = L"Socket error %d (code %d)";
    platform.host_strings[4691] = L"Home the machine now?";
    platform.host_strings[3684] = L"Unknown reply: ";
  }

  void TearDown() override {
    if (tracing_) debug.CloseLog();
    tracing_ = false;
    DriverTest::TearDown();
  }

  // Starts writing the trace to a file in the test's working folder. The
  // pauses of opening the file are not part of what a test looks at.
  void start_trace() {
    debug.SetLogFolder(L"");
    ASSERT_TRUE(debug.OpenLog(kTraceFile, nullptr, nullptr));
    tracing_ = true;
    platform.pauses.clear();
  }

  // Ends the trace and returns what reached the file, with the file's CR LF
  // line ends turned back into the "\n" the driver wrote.
  std::string stop_trace() {
    debug.CloseLog();
    tracing_ = false;
    std::ifstream in("link_trace.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      text += bytes[i];
    }
    return text;
  }

  static std::list<std::wstring> entries(std::initializer_list<const wchar_t*> items) {
    std::list<std::wstring> list;
    for (const wchar_t* item : items) list.push_back(item);
    return list;
  }

 private:
  bool tracing_ = false;
};
