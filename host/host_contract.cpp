// The host contract of include/veltra/host.h, implemented for real by the
// reference host: every host function and data item the driver imports.
// Each function reports what it received through the session's output and
// updates the session state the program runner watches.
//
// Globals defined here: the contract's data items and the trace terminal
// `debug`. global_Inst_ResDLL is the host's own module on Windows (its .rc
// string table) and the compiled-in string table on Linux.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "diag/terminal.h"
#include "host/host_runtime.h"
#include "hostkit/controller_socket.h"
#include "platform/resources.h"
#include "platform/wformat.h"
#include "veltra/host.h"

#ifdef _WIN32
#include <windows.h>
#endif

using host::Event;
using host::json_number;
using host::json_point;
using host::json_string;
using host::narrow;
using host::session;

namespace {

host::Json angles_json(const double* a) {
  if (!a) return nullptr;
  return host::Json::array({json_number(a[0]), json_number(a[1])});
}

// Calls inside this namespace find only this overload, so the three-number version must be named
// host::point_text. A null pointer prints as "-" here, whereas the JSON output gives null.
std::string point_text(const double* p) { return p ? host::point_text(p[0], p[1], p[2]) : "-"; }

}  // namespace

// Null until main points it, and global_part_program_active, at the session's own objects just
// before it loads the driver. The session owns both objects, so nothing may delete them through
// these pointers.
VELTRA_HOST_API CMachineInterface* global_machine_active = nullptr;
VELTRA_HOST_API CVLTpart_program* global_part_program_active = nullptr;
VELTRA_HOST_API void* global_main_winapp = nullptr;
VELTRA_HOST_API void* global_Inst_ResDLL = nullptr;
VELTRA_HOST_API std::wstring global_calibration_folder;
VELTRA_HOST_API int global_force_debug = 0;
VELTRA_HOST_API unsigned int global_search_order = 0;
VELTRA_HOST_API std::wstring global_recall_alignment_user_search_directory;
VELTRA_HOST_API CTerminal debug;

VELTRA_HOST_API void send_hit(CMachineInterface*, double* point, double* vector, double* angles,
                              double value, int, int, void*, int, double) {
  auto& s = session();
  ++s.hits;
  // A hit that comes without a point or a vector is still counted but leaves the earlier value
  // standing, so last_hit and last_hit_vector can stem from different hits.
  if (point) s.last_hit = CPoint3(point[0], point[1], point[2]);
  if (vector) s.last_hit_vector = CPoint3(vector[0], vector[1], vector[2]);
  Event e;
  e.kind = "hit";
  // The angles and the value go into the JSON form only; the readable line carries just the point
  // and the vector.
  if (s.out.json)
    e.fields = {{"point", json_point(point)},
                {"vector", json_point(vector)},
                {"angles", angles_json(angles)},
                {"value", json_number(value)}};
  else
    e.text = "hit " + point_text(point) + " vector " + point_text(vector);
  s.out.emit(e);
}

VELTRA_HOST_API void update_readouts(double* position, CMachineInterface*, double, double* angles,
                                     int, bool, int, double, double, double, void*, double, void*,
                                     void*) {
  auto& s = session();
  if (position) {
    s.last_readout = CPoint3(position[0], position[1], position[2]);
    s.have_readout = true;
  }
  // The position is stored above this test because the session state must follow the machine even
  // when readable output leaves readouts out.
  if (!s.out.shows("readout")) return;
  Event e;
  e.kind = "readout";
  if (s.out.json)
    e.fields = {{"position", json_point(position)}, {"angles", angles_json(angles)}};
  else
    e.text = "readout " + point_text(position);
  s.out.emit(e);
}

VELTRA_HOST_API int show_error(CMachineInterface*, const wchar_t* text, int kind, int, bool,
                               CVLTcommand*) {
  auto& s = session();
  ++s.errors_shown;
  // The narrowed text is stored first because the readable line below takes it back from
  // error_texts; a null text is recorded as an empty entry, so the list stays in step with
  // errors_shown.
  s.error_texts.push_back(narrow(text ? text : L""));
  // The kinds the driver gives its dialog, in words.
  const char* what = kind == 1 ? "axis error" : kind == 2 ? "missed surface" : "controller error";
  Event e;
  e.kind = "error";
  e.fields = {{"text", json_string(text ? text : L"")}, {"kind", kind}};
  e.text = std::string("error dialog (") + what + "): " + s.error_texts.back();
  // Error dialogs do not pass through admit_message, so repeated ones are all written, unlike
  // messages.
  s.out.emit(e);
  // The reference host recovers automatically: the operator is not asked.
  return 1;
}

VELTRA_HOST_API void send_message(CMachineInterface*, int string_id, int, int) {
  auto& s = session();
  ++s.messages;
  std::wstring text = s.string_text(string_id);
  // Must come before the admit_message test: a suppressed message would otherwise return early and
  // leave start-up waiting for a completion that will not come.
  if (string_id == host::kHomingCancelledMessage) s.init_refused = true;
  if (!s.admit_message(text)) return;
  Event e;
  e.kind = "message";
  e.fields = {{"id", string_id}, {"text", json_string(text)}};
  e.text = "message " + std::to_string(string_id) + ": " + narrow(text);
  s.out.emit(e);
}

VELTRA_HOST_API void send_message(CMachineInterface*, const wchar_t* text, int, int) {
  auto& s = session();
  ++s.messages;
  std::wstring t = text ? text : L"";
  // An empty prefix has to be ruled out, since comparing zero characters matches every text. A
  // text shorter than the prefix simply does not match. Counting ahead of admit_message keeps
  // suppressed replies in the total that main prints at the end.
  if (!s.unrecognised_prefix.empty() &&
      t.compare(0, s.unrecognised_prefix.size(), s.unrecognised_prefix) == 0)
    ++s.unrecognised;
  if (!s.admit_message(t)) return;
  Event e;
  e.kind = "message";
  e.fields = {{"text", json_string(t)}};
  e.text = "message: " + narrow(t);
  s.out.emit(e);
}

// The command is only reported, not carried out; of its two arguments the first appears in the
// JSON fields and the second is dropped.
VELTRA_HOST_API void send_command(CMachineInterface*, int command_id, int a, int) {
  auto& s = session();
  Event e;
  e.kind = "command";
  e.fields = {{"id", command_id}, {"arg", a}};
  e.text = "host command " + std::to_string(command_id);
  s.out.emit(e);
}

VELTRA_HOST_API int VLTMessageBox(CVLTpart_program*, const wchar_t* text, int style, HostWindow,
                                  int, int, int, int, int) {
  // The id 0 stands for a box that has no message number. The event loop runs while the box is
  // open, so socket events and timers can be delivered before this call returns.
  return session().message_box(text ? text : L"", 0, style);
}

VELTRA_HOST_API int VLTMessageBox(CVLTpart_program*, int string_id, int style, HostWindow, int, int,
                                  int, int, int) {
  auto& s = session();
  // The number is passed along with its text so that an answer set for that message number can
  // apply.
  return s.message_box(s.string_text(string_id), string_id, style);
}

// Gives the zero-based position of the first match, or -1 for no match or a null argument: "CD" in
// "ABCD" gives 2. An empty key matches at 0.
VELTRA_HOST_API int instr(const wchar_t* text, const wchar_t* key) {
  if (!text || !key) return -1;
  const wchar_t* at = std::wcsstr(text, key);
  if (!at) return -1;
  return static_cast<int>(at - text);
}

// The connect is bounded by the driver's own connection time-out (its open
// delay and controller time-out, hostkit/controller_socket.h); a refused or
// unfinished connect is reported at once with the address and the port.
VELTRA_HOST_API HostSocket open_tcpip_socket(HostWindow, int, const wchar_t* port, void*,
                                             const wchar_t* address, int) {
  auto& s = session();
  std::wstring addr = address && *address ? address : L"127.0.0.1";
  std::wstring p = port ? port : L"";
  // Stands as the reason when the session has no loop; otherwise open() fills it in on failure.
  std::string why = "no event loop";
  const std::wstring section = s.machine.add_cmm(L"DROVA");
  HostSocket sock =
      s.loop ? s.loop->open(addr, p, hostkit::connection_timeout_ms(section.c_str()), why)
             : kInvalidHostSocket;
  Event e;
  e.kind = "socket";
  // The port as a number when it is one (the driver passes it as text).
  host::Json port_value = json_string(p);
  // At most nine digits are converted, because 999999999 fits a 32-bit long while a ten-digit text
  // could make std::stol throw. "4000" becomes the number 4000; anything else stays text.
  if (!p.empty() && p.find_first_not_of(L"0123456789") == std::wstring::npos && p.size() < 10)
    port_value = std::stol(p);
  e.fields = {
      {"address", json_string(addr)}, {"port", port_value}, {"ok", sock != kInvalidHostSocket}};
  if (sock == kInvalidHostSocket) e.fields["error"] = why;
  e.text = "socket " + narrow(addr) + ":" + narrow(p) +
           (sock == kInvalidHostSocket ? " failed: " + why : " open");
  s.out.emit(e);
  if (sock == kInvalidHostSocket) std::fprintf(stderr, "drova-host: %s.\n", why.c_str());
  return sock;
}

VELTRA_HOST_API std::wstring VLTGetProfileString(const wchar_t* section, const wchar_t* key,
                                                 const wchar_t* default_text) {
  auto& s = session();
  // The lookup is exact, including case, on "Section\Key", the form in which main stores the
  // profile options. An entry that exists but is empty still wins over the default.
  auto it = s.profile.find(std::wstring(section ? section : L"") + L"\\" + (key ? key : L""));
  if (it != s.profile.end()) return it->second;
  return default_text ? default_text : L"";
}

VELTRA_HOST_API bool VLTGetProfileBool(const wchar_t* section, const wchar_t* key,
                                       bool default_value) {
  // The default travels as "1" or "0" through the same test as a stored value. A stored text
  // outside the four spellings, such as "YES", therefore reads as false even when the default is
  // true.
  std::wstring v = VLTGetProfileString(section, key, default_value ? L"1" : L"0");
  return v == L"1" || v == L"TRUE" || v == L"true" || v == L"yes";
}

VELTRA_HOST_API void MigrateINISetting(const wchar_t*, const wchar_t*, int, bool, bool,
                                       const wchar_t*, const wchar_t*) {
  // The reference host keeps no INI files of an earlier release: nothing to
  // migrate.
}

VELTRA_HOST_API const wchar_t* VLTRUNGetVersStr() { return L"drova-host 1.0"; }

VELTRA_HOST_API std::wstring dblstr(CVLTpart_program* program, double value, const wchar_t* unit,
                                    int, int) {
  // Without a program the format is millimetres. The value is not converted, and a given unit
  // replaces only the suffix: 25.4 becomes "25.4000 mm", or "25.40000 in" in an inch program.
  const bool inch = program && std::fabs(program->units_per_inch - 1.0) < 1e-9;
  std::wstring u = unit && *unit ? unit : (inch ? L"in" : L"mm");
  return platform::wformat(inch ? L"%.5f %s" : L"%.4f %s", value, u.c_str());
}

CMachineInterface* host::HostPartProgram::GetMachineForArm(int arm, int) {
  return (arm == 1 || arm == -1) ? machine : nullptr;
}

void host::HostMachine::MachineInitComplete() {
  auto& s = session();
  s.init_complete = true;
  Event e;
  e.kind = "init";
  e.text = "machine initialisation complete";
  s.out.emit(e);
}

void host::install_host_strings() {
#ifdef _WIN32
  global_Inst_ResDLL = GetModuleHandleW(nullptr);
#else
  extern const platform::HostStringTable kHostStrings;
  // The cast is needed only because the contract's item is a plain void pointer; the table is
  // const and must not be written through it.
  global_Inst_ResDLL = const_cast<platform::HostStringTable*>(&kHostStrings);
#endif
}
