// CTerminal: the trace terminal. The host creates, owns and exports the one
// instance `debug`; the driver contains the class's code and works on the
// host's instance. A text goes at once to every active output: the terminal
// window, the debug file and the debug manager.
//
// Every operation takes the terminal's recursive lock with a 5000 ms limit.
// OpenLog, CloseLog, OpenWindow and CloseWindow wait 100 ms before and after
// taking and releasing it (each takes at least 400 ms).
//
// Delivery formats into a stack buffer of kTraceBufferChars wide characters
// (terminator included; longer texts are cut there), so a line costs no
// allocation for formatting and the text is ready before the lock is taken:
// when the lock cannot be had within kTraceLockTimeoutMs nothing is written,
// and Printf and WriteText still return their lengths.
//
// The window's behaviour lives in TerminalView (terminal_view.h), its frame
// window behind terminal_window_factory (terminal_window_host.h). Without a
// window system (POSIX) OpenWindow fails and the window output is never
// active. The window is created once, then only shown and hidden; the
// window's message handlers run on the thread that created it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "diag/debug_manager.h"
#include "diag/terminal_view.h"
#include "platform/file.h"
#include "platform/mutex.h"
#include "veltra/host.h"

// The settings table (config/settings_table.h), which the trace keeps only a
// pointer to: the trace lies below the settings, which list through it.
struct SettingEntry;

constexpr int kTraceBufferChars = 5000;
constexpr uint32_t kTraceLockTimeoutMs = 5000;
// The window filter's patterns: at most this many characters; the initial
// pattern matches no trace text.
constexpr std::size_t kTerminalPatternChars = 100;
constexpr const wchar_t* kTerminalNeverMatches = L"~+!_@)willnevermatch";
// The window filter looks at this many characters of a text.
constexpr int kTerminalFilterChars = 100;

class CTerminal : private TerminalViewOwner {
 public:
  CTerminal();
  ~CTerminal() override;
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  // Formats with Windows meaning (platform/wformat.h). Returns the formatted
  // length; -1 when the format is null or no output is active.
  int Printf(const wchar_t* format, ...);
  // Delivers text verbatim. Returns its length; -1 when no output is active.
  int WriteText(const wchar_t* text);
  bool OpenLog(const wchar_t* name, const SettingEntry* table, const wchar_t* section);
  void CloseLog();
  void SetLogFolder(const wchar_t* folder);
  void SetDebugManagerEnabled(bool enabled);

  // The terminal window.
  bool OpenWindow(const wchar_t* title, bool top_most, HostWindow notify_window,
                  int notify_command);
  void CloseWindow();
  int AppendText(const wchar_t* text, int length);
  // The window's commands (also reached through its keys and menu).
  void TogglePause();
  void ToggleTopMost();
  void UpdateTitle();

  // Set by the host only: bit 2 (kTerminalIgnoreCarriageReturns) makes the
  // window ignore carriage returns.
  uint16_t input_flags() const { return inputFlags; }
  void set_input_flags(uint16_t flags) { inputFlags = flags; }
  // The window filter: a text is kept out of the window when (active or it
  // contains start) and it does not contain stop. Patterns are cut at
  // kTerminalPatternChars characters.
  void set_window_filter(bool active, const wchar_t* start, const wchar_t* stop);
  // The window's view, null until the window was created.
  const TerminalView* window_view() const { return window_.get(); }
  TerminalView* window_view() { return window_.get(); }
  bool paused_output() const { return paused; }
  bool top_most() const { return topMost != 0; }

  DebugManager& debug_manager() { return debugManager; }
  // The terminal's lock, for a caller that must keep the outputs unchanged
  // across several operations (lock_for / unlock; it is recursive).
  platform::RecursiveMutex& trace_lock() { return lock; }
  // Flush-after-write is read from the user's "DebugFlush" value at
  // construction; an options page (and a test) may switch it later.
  uint32_t flush_after_write() const { return flushAfterWrite; }
  void set_flush_after_write(uint32_t on) { flushAfterWrite = on; }
  const std::wstring& log_folder() const { return logFolder; }
  const SettingEntry* settings_table_ref() const { return settingsTableRef; }
  const std::wstring& settings_section_ref() const { return settingsSectionRef; }
  int16_t window_state() const { return windowState; }
  const std::wstring& log_name() const { return logName; }
  bool log_open() const { return logFile != nullptr; }
  // Takes out of the terminal what this module's copy of the class put into
  // it and what would run this module's code once it is unloaded: the
  // window it created (its view and frame window) is destroyed, leaving the
  // window "never created", and the settings table reference it recorded is
  // forgotten. The debug file stays open: its object runs the code of
  // whichever module touches it (platform/file.h). The driver calls this at
  // close and when it is unloaded, as the terminal is the host's and
  // outlives it; the host's own window and table are left alone.
  void release_module_objects();
  // True when a text would reach an output (the debug file, the shown
  // window, the debug manager); a caller on a per-line path checks it
  // before building a trace text that nothing would take.
  bool any_output_active() const;

 private:
  // Printf's formatting and delivery, apart from Printf so that a trace
  // line nothing takes costs no frame with the text buffer (under ASan that
  // frame's guard zones are written on every call).
  int format_and_deliver(const wchar_t* format, va_list args);
  // Steps shared by Printf and WriteText, under the lock.
  void deliver(const wchar_t* text, int length);
  void write_to_file(const wchar_t* text);
  void send_to_debug_manager(const wchar_t* text, int length);
  bool filter_suppresses(const wchar_t* text, int length) const;

  // TerminalViewOwner
  int16_t terminal_window_state() const override { return windowState; }
  bool terminal_paused() const override { return paused; }
  bool terminal_top_most() const override { return topMost != 0; }
  void toggle_pause() override { TogglePause(); }
  void toggle_top_most() override { ToggleTopMost(); }
  void close_requested() override;
  void snippet_saved(const std::wstring& path) override;

  platform::RecursiveMutex lock;
  std::unique_ptr<platform::WriteFile> logFile;
  std::wstring logName;
  std::wstring logFolder;
  uint32_t flushAfterWrite = 0;
  const SettingEntry* settingsTableRef = nullptr;
  std::wstring settingsSectionRef;
  int32_t paused = 0;
  // The window: 0 never created, 1 shown, -1 hidden.
  int16_t windowState = 0;
  std::wstring titleText;
  int32_t topMost = 0;
  HostWindow notifyWindow = nullptr;
  int notifyCommand = 0;
  uint16_t inputFlags = 0;
  uint8_t filterActive = 0;
  std::wstring startPattern;
  std::wstring stopPattern;
  // Moment of the last pause (platform::now_ms).
  int32_t pauseStart = 0;
  std::unique_ptr<TerminalView> window_;
  std::string fileBytes_;  // the last text written to the debug file, narrowed
  // Which module's copy of this code created the window and recorded the
  // settings table (release_module_objects).
  const void* windowMadeBy_ = nullptr;
  const void* tableRecordedBy_ = nullptr;
  DebugManager debugManager;
};
