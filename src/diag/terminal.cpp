// CTerminal: delivery of trace texts to the window, the debug file and the
// debug manager; opening and closing the debug file.
//
// Surprising on purpose: OpenLog, CloseLog, OpenWindow and CloseWindow pause
// 100 ms around taking and releasing the lock (platform::sleep_ms, so the
// tests see every pause), and with flush-after-write every line closes and
// reopens the debug file, which is how a crash leaves a complete file behind.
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

// The host and the driver each carry a copy of this code; the address of
// this object tells the copies apart, so that release_module_objects takes
// out what its own copy put into a terminal and nothing else.
const char kThisModule = 0;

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
    : logFolder(platform::program_folder()),
      flushAfterWrite(read_flush_switch()),
      startPattern(kTerminalNeverMatches),
      stopPattern(kTerminalNeverMatches) {}

CTerminal::~CTerminal() {
  if (logFile) logFile->close();
}

bool CTerminal::any_output_active() const {
  return logFile != nullptr || (window_ != nullptr && !paused) || debugManager.initialised();
}

int CTerminal::Printf(const wchar_t* format, ...) {
  if (format == nullptr || !any_output_active()) return -1;
  va_list args;
  va_start(args, format);
  const int length = format_and_deliver(format, args);
  va_end(args);
  return length;
}

[[gnu::noinline]] int CTerminal::format_and_deliver(const wchar_t* format, va_list args) {
  wchar_t text[kTraceBufferChars];
  const int length = platform::wformat_v(text, kTraceBufferChars, format, args);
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
  // The file gets the text up to its terminator (a formatted text may hold
  // a NUL), narrowed into a buffer that keeps its room for the next line.
  platform::narrow_ansi(text, std::wcslen(text), fileBytes_);
  logFile->write(fileBytes_.data(), fileBytes_.size());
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
      tableRecordedBy_ = &kThisModule;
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
    auto view = std::make_unique<TerminalView>(static_cast<TerminalViewOwner&>(*this));
    if (!view->create(titleText, topMost != 0)) {
      lock.unlock();
      return false;
    }
    window_ = std::move(view);
    windowMadeBy_ = &kThisModule;
    UpdateTitle();
    window_->fit_after_create();
  }
  // A hidden window keeps its title and top-most state.
  windowState = 1;
  window_->show();
  notifyWindow = notify_window;
  notifyCommand = notify_command;
  leave_paused(lock);
  return true;
}

void CTerminal::CloseWindow() {
  if (!enter_paused(lock)) return;
  paused = 0;
  // A window that was never created stays "never created": a later
  // OpenWindow tries the creation again.
  if (window_) {
    windowState = -1;
    window_->reset_history();
    window_->hide();
  }
  leave_paused(lock);
}

void CTerminal::release_module_objects() {
  if (!lock.lock_for(kTraceLockTimeoutMs)) return;
  if (window_ != nullptr && windowMadeBy_ == &kThisModule) {
    window_.reset();
    windowMadeBy_ = nullptr;
    windowState = 0;
    paused = 0;
  }
  if (settingsTableRef != nullptr && tableRecordedBy_ == &kThisModule) {
    settingsTableRef = nullptr;
    settingsSectionRef.clear();
    tableRecordedBy_ = nullptr;
  }
  lock.unlock();
}

bool CTerminal::filter_suppresses(const wchar_t* text, int length) const {
  int n = 0;
  while (n < kTerminalFilterChars && (length < 0 || n < length) && text[n] != L'\0') ++n;
  std::wstring head(text, static_cast<std::size_t>(n));
  bool starts = filterActive != 0 || head.find(startPattern) != std::wstring::npos;
  return starts && head.find(stopPattern) == std::wstring::npos;
}

int CTerminal::AppendText(const wchar_t* text, int length) {
  if (!window_) return 0;
  if (text != nullptr && filter_suppresses(text, length)) return 0;
  if (text == nullptr || paused || windowState < 1) return -1;
  if (length < 0) length = static_cast<int>(std::wcslen(text));
  window_->append(text, length, inputFlags);
  return length;
}

void CTerminal::set_window_filter(bool active, const wchar_t* start, const wchar_t* stop) {
  filterActive = active ? 1 : 0;
  startPattern = std::wstring(start != nullptr ? start : L"").substr(0, kTerminalPatternChars);
  stopPattern = std::wstring(stop != nullptr ? stop : L"").substr(0, kTerminalPatternChars);
}

void CTerminal::UpdateTitle() {
  if (window_) window_->set_title(compose_terminal_title(titleText, topMost != 0, paused != 0));
}

void CTerminal::ToggleTopMost() {
  topMost = topMost != 0 ? 0 : 1;
  if (window_) window_->set_top_most(topMost != 0);
  UpdateTitle();
}

void CTerminal::TogglePause() {
  if (paused == 0) {
    pauseStart = platform::now_ms();
    // Window only: the line the resume line overwrites.
    AppendText(L"\x01<<pausing>>", -1);
    paused = 1;
  } else {
    // The clock wraps like a 32-bit tick count.
    uint32_t elapsed =
        (static_cast<uint32_t>(platform::now_ms()) - static_cast<uint32_t>(pauseStart)) / 1000u;
    int hours = static_cast<int>(elapsed / 3600u);
    int minutes = static_cast<int>(elapsed % 3600u / 60u);
    int seconds = static_cast<int>(elapsed % 60u);
    // The carriage return must empty the "<<pausing>>" line.
    uint16_t saved = inputFlags;
    inputFlags = static_cast<uint16_t>(inputFlags & ~kTerminalIgnoreCarriageReturns);
    paused = 0;
    Printf(L"\r<<paused %02d:%02d:%02d>>\n", hours, minutes, seconds);
    inputFlags = saved;
  }
  UpdateTitle();
}

void CTerminal::close_requested() {
  if (notifyWindow != nullptr && window_ && window_->window() != nullptr) {
    window_->window()->post_command(notifyWindow, notifyCommand);
    return;
  }
  ToggleTopMost();
}

void CTerminal::snippet_saved(const std::wstring& path) { Printf(L"\n<<%s>>\n", path.c_str()); }
