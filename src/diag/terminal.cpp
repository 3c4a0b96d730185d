// CTerminal: delivery of trace texts to the window, the debug file and the
// debug manager; opening and closing the debug file.
//
// Writes no driver globals. Surprising on purpose: OpenLog, CloseLog,
// OpenWindow and CloseWindow pause 100 ms around taking and releasing the
// lock (platform::sleep_ms, so the tests see every pause), and with
// flush-after-write every line closes and reopens the debug file, which is
// how a crash leaves a complete file behind.
//
// Debug file names: a name that holds no folder separator ('\' or, for POSIX
// paths, '/') is put into logFolder; a name without any '.' gets ".txt".
#include "diag/terminal.h"

#include <cstdarg>
#include <cwchar>

#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/module.h"
#include "platform/registry_value.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "regkeep.h"

namespace {

constexpr uint32_t kOpenClosePauseMs = 100;
constexpr const wchar_t* kOptionKey = L"SOFTWARE\\QVA\\Veltra\\Option";
constexpr const wchar_t* kFlushValue = L"DebugFlush";
constexpr const wchar_t* kDefaultLogName = L"debug.txt";

uint32_t read_flush_switch() {
  uint32_t value = 0;
  if (!platform::read_user_dword(kOptionKey, kFlushValue, value)) return 0;
  return value;
}

bool has_folder(const std::wstring& name) {
  return name.find_first_of(L"\\/") != std::wstring::npos;
}

// Takes the lock between the two mandated pauses; false (after the first
// pause only) when it cannot be had.
bool enter_paused(platform::RecursiveMutex& lock) {
  platform::sleep_ms(kOpenClosePauseMs);
  if (!lock.lock_for(kTraceLockTimeoutMs)) return false;
  platform::sleep_ms(kOpenClosePauseMs);
  return true;
}

void leave_paused(platform::RecursiveMutex& lock) {
  platform::sleep_ms(kOpenClosePauseMs);
  lock.unlock();
  platform::sleep_ms(kOpenClosePauseMs);
}

}  // namespace

CTerminal::CTerminal()
    : logFolder(platform::program_folder()), flushAfterWrite(read_flush_switch()) {}

CTerminal::~CTerminal() {
  if (logFile) logFile->close();
}

bool CTerminal::any_output_active() const {
  return logFile != nullptr || (windowHost != nullptr && !paused) || debugManager.initialised();
}

int CTerminal::Printf(const wchar_t* format, ...) {
  if (format == nullptr || !any_output_active()) return -1;
  wchar_t text[kTraceBufferChars];
  va_list args;
  va_start(args, format);
  int length = platform::wformat_v(text, kTraceBufferChars, format, args);
  va_end(args);
  if (length < 0) return -1;
  if (!lock.lock_for(kTraceLockTimeoutMs)) return length;
  // From here on the text is data, never a format.
  deliver(text, length);
  lock.unlock();
  return length;
}

int CTerminal::WriteText(const wchar_t* text) {
  if (text == nullptr || !any_output_active()) return -1;
  int length = static_cast<int>(std::wcslen(text));
  if (!lock.lock_for(kTraceLockTimeoutMs)) return length;
  deliver(text, length);
  lock.unlock();
  return length;
}

void CTerminal::deliver(const wchar_t* text, int length) {
  if (!paused) AppendText(text, length);
  write_to_file(text);
  send_to_debug_manager(text, length);
}

void CTerminal::write_to_file(const wchar_t* text) {
  if (!logFile) return;
  std::string bytes = platform::narrow_ansi(text);
  logFile->write(bytes.data(), bytes.size());
  if (flushAfterWrite == 0) return;
  logFile->close();
  logFile.reset();
  // A failed reopen leaves the file closed until the next OpenLog.
  if (!logName.empty())
    logFile = platform::open_write_file(logName, platform::OpenMode::kAppendText);
}

void CTerminal::send_to_debug_manager(const wchar_t* text, int length) {
  if (!debugManager.initialised()) return;
  if (length < kTraceBufferChars) {
    debugManager.Send(text);
    return;
  }
  // The manager takes at most kTraceBufferChars characters with the
  // terminator; a longer verbatim text goes in pieces.
  wchar_t piece[kTraceBufferChars];
  for (int at = 0; at < length; at += kTraceBufferChars - 1) {
    int n = length - at < kTraceBufferChars - 1 ? length - at : kTraceBufferChars - 1;
    std::wmemcpy(piece, text + at, static_cast<size_t>(n));
    piece[n] = L'\0';
    debugManager.Send(piece);
  }
}

bool CTerminal::OpenLog(const wchar_t* name, const SettingEntry* table, const wchar_t* section) {
  if (!enter_paused(lock)) return true;
  if (!logFile) {
    if (name != nullptr && name[0] != L'\0') {
      logName = name;
      if (logName.find(L'.') == std::wstring::npos) {
        logName += L".txt";
        if (section != nullptr) WriteRegString(section, L"DebugFile", logName.c_str(), false);
      }
    } else {
      logName = kDefaultLogName;
    }
    if (!has_folder(logName)) logName = logFolder + logName;
    logFile = platform::open_write_file(logName, platform::OpenMode::kReplaceText);
    if (!logFile) {
      lock.unlock();
      return false;
    }
    std::string header = platform::narrow_ansi(platform::trace_header_time_text());
    logFile->write(header.data(), header.size());
    if (table != nullptr && section != nullptr) {
      settingsTableRef = table;
      settingsSectionRef = section;
    }
  }
  if (debugManager.Start()) {
    // The debug manager takes the file's place.
    if (logFile) {
      logFile->close();
      logFile.reset();
    }
  } else if (logFile) {
    std::string line = platform::narrow_ansi(
        platform::wformat(L"Debug manager error: %s\n", debugManager.GetErrorText().c_str()));
    logFile->write(line.data(), line.size());
  }
  leave_paused(lock);
  return true;
}

void CTerminal::CloseLog() {
  if (!enter_paused(lock)) return;
  if (logFile) {
    logFile->close();
    logFile.reset();
  }
  debugManager.Stop();
  leave_paused(lock);
}

void CTerminal::SetLogFolder(const wchar_t* folder) {
  logFolder = folder != nullptr ? folder : L"";
}

void CTerminal::SetDebugManagerEnabled(bool enabled) { debugManager.set_enabled(enabled); }

bool CTerminal::OpenWindow(const wchar_t* title, bool top_most, HostWindow notify_window,
                           int notify_command) {
  if (!enter_paused(lock)) return true;
  if (windowState > 0) {
    lock.unlock();
    return false;
  }
  if (windowState == 0) {
    titleText = title != nullptr ? title : L"";
    topMost = top_most ? 1 : 0;
    windowHost = create_terminal_window(titleText.c_str(), top_most);
    if (!windowHost) {
      lock.unlock();
      return false;
    }
  }
  windowState = 1;
  windowHost->show();
  notifyWindow = notify_window;
  notifyCommand = notify_command;
  leave_paused(lock);
  return true;
}

void CTerminal::CloseWindow() {
  if (!enter_paused(lock)) return;
  paused = false;
  // A window that was never created stays "never created": a later
  // OpenWindow tries the creation again.
  if (windowHost) {
    windowState = -1;
    windowHost->clear();
    windowHost->hide();
  }
  leave_paused(lock);
}

int CTerminal::AppendText(const wchar_t* text, int length) {
  if (!windowHost) return 0;
  if (text == nullptr || paused || windowState < 1) return -1;
  if (length < 0) length = static_cast<int>(std::wcslen(text));
  windowHost->append(text, length);
  return length;
}
