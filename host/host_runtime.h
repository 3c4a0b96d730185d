// The reference host's session: the one machine and part program, the
// output sink, the message-box policy, the profile values and the event
// loop that delivers socket events and driver timers. host_contract.cpp
// forwards every host function of the contract here.
//
// Globals: host::session() is the one session of the process; the host
// contract's data items (global_machine_active, ...) point into it.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/host_objects.h"

namespace host {

// JSON objects keep their fields in the order they were given.
using Json = nlohmann::ordered_json;

// One host callback (or a result of the host's own), as the output shows it.
struct Event {
  std::string kind;  // "complete", "hit", "readout", "message", "error", "command",
                     // "messagebox", "flag", "init", "socket", "note", "point",
                     // "feature", "report", "summary", "stop"
  Json fields = Json::object();
  std::string text;  // the readable line
};

// With json, every event is one line: {"event":KIND, fields..., "time":S},
// S the seconds since the host started (a monotonic clock).
class Output {
 public:
  bool json = false;
  bool verbose = false;  // readable mode: also readouts and flags
  FILE* stream = stdout;
  // Whether an event of this kind is written at all (readable mode leaves
  // readouts and flags out unless verbose); a caller builds only the
  // representation that is written: e.fields for JSON, e.text otherwise.
  bool shows(const std::string& kind) const {
    return json || verbose || (kind != "readout" && kind != "flag");
  }
  // Writes the event. Only what needs the reader at once (a message box,
  // an error, a stop, the end of the run) is flushed here; the rest stays in the stream's
  // buffer until flush(), which the event loop calls before it waits, and
  // the exit: a run writes once per wait, not once per event.
  void emit(const Event& e);
  void flush();
  // Called before a line is written and after, so that a status line on
  // standard error is cleared and redrawn around it.
  std::function<void()> before_write, after_write;
};

// Seconds since the host started, on the monotonic clock.
double elapsed_seconds();

// JSON values of the output: numbers rounded to the six decimals the
// controller lines carry (not finite: null), points as [x, y, z], texts as
// UTF-8.
Json json_number(double v);
Json json_point(const double* p);  // null for a null pointer
Json json_point(const CPoint3& p);
Json json_string(const std::wstring& text);
// The event as its JSON line (without the line break).
std::string json_line(const Event& e);
// printf's "%.Nf" digits of v for a precision of 0 to 17 (std::to_chars:
// the same text, far cheaper), except that a value that rounds to zero has
// no minus sign.
std::string fixed_text(double v, int precision);
// "x y z" with four decimals (five in an inch program), the readable form of
// a point.
std::string point_text(double x, double y, double z);
std::string narrow(const std::wstring& text);
// A number of the program or the command line as an int: NaN gives 0, and a
// value beyond the range of an int its nearest limit (never an undefined
// conversion).
int saturated_int(double value);
std::wstring widen(const std::string& text);

// The event loop: the socket to the controller and the driver's timers.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Connects within timeout_ms (non-blocking afterwards). kInvalidHostSocket
  // on failure, with why naming the address, the port and the reason.
  virtual HostSocket open(const std::wstring& address, const std::wstring& port, int timeout_ms,
                          std::string& why) = 0;
  // Delivers pending socket events and due timers, waiting at most
  // max_wait_ms for something to happen. False when the connection is gone.
  virtual bool pump(int max_wait_ms) = 0;
  virtual bool connected() const = 0;
  // Ends the connection in order, once the host is done with the driver:
  // half-closes the sending side, so that everything written (the driver's
  // "CF" last) reaches the controller ahead of the end, reads and drops
  // what the controller still sends until it closes its side or
  // max_wait_ms pass, then closes the socket. Closing a socket with unread
  // data would reset the connection instead.
  virtual void close_gracefully(int max_wait_ms) = 0;
};
// How long the host waits for the controller's side of the end.
constexpr int kCloseDrainMs = 500;
std::unique_ptr<EventLoop> make_event_loop();
// The "socket" event of a connection the controller closed (both loops).
void emit_socket_closed();

// The driver's message when the operator cancels the homing question.
constexpr int kHomingCancelledMessage = 4692;

struct Session {
  HostMachine machine;
  HostPartProgram program;
  HostAxes axes;
  HostAlignment alignment;
  Output out;
  std::unique_ptr<EventLoop> loop;

  // Message boxes: the answer by message number, else the default (1 = OK).
  int default_answer = 1;
  std::map<int, int> answers;
  int boxes_shown = 0;
  int box_depth = 0;
  int box_dwell_ms = 300;  // how long a box stays "shown"

  std::map<std::wstring, std::wstring> profile;  // "Section\\Key" -> value

  // What the program runner watches.
  int errors_shown = 0;
  std::vector<std::string> error_texts;  // the text of each error dialog, in order
  int messages = 0;
  int unrecognised = 0;
  bool init_complete = false;
  // Set when the driver says start-up will not complete (the operator
  // cancelled the homing question): "init" then ends at once.
  bool init_refused = false;
  int hits = 0;
  CPoint3 last_hit, last_hit_vector;
  CPoint3 last_readout;
  bool have_readout = false;
  std::wstring unrecognised_prefix;  // the text of string 3684
  // What the --set writes found wrong with the settings store (a corrupt
  // store kept aside), written to the trace once the driver has opened it.
  std::wstring store_note;

  // Messages to the user are limited: of each kind (the text; for an
  // unrecognised reply, string 3684 and the reply's leading key) the first
  // in every kMessageWindowMs is shown, the rest are counted, and the count
  // is shown as a note when the kind's window has passed and another of its
  // messages comes, or at the end of the run (flush_suppressed_messages). A
  // controller that floods the link with junk so costs one line a second.
  static constexpr int kMessageWindowMs = 1000;
  bool admit_message(const std::wstring& text);
  void flush_suppressed_messages();
  struct MessageKind {
    long long window_start_ms = 0;
    int suppressed = 0;
    std::wstring example;  // the first text not shown
  };
  std::map<std::wstring, MessageKind> message_kinds;

  // Called when a message box is "shown": keeps the loop running briefly so
  // that socket events and timers are delivered while it is open.
  int message_box(const std::wstring& text, int id, int style);
  int ask_operator(const std::wstring& text, int id);
  std::wstring string_text(int id) const;
};

Session& session();

// The host's string table (resources/host_strings.txt).
std::wstring host_string(int id);
void install_host_strings();

}  // namespace host
