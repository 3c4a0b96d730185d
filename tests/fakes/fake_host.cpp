// The fake host: every function and data item of the host contract
// (include/veltra/host.h), recording into the one FakeHost instance.
//
// Message boxes take the next step of FakeHost::box_script: the record is
// written first, then the step's while_shown runs (as the host's modal loop
// would deliver socket events and timers), then its answer is returned. With
// an empty script a box answers OK (1).
#include "fake_host.h"

#include <cstdio>
#include <cstdlib>

#include "diag/terminal.h"
#include "platform/host_binding.h"
#include "platform/resources.h"
#include "platform/wformat.h"

// ---- Host data ------------------------------------------------------------

CMachineInterface* global_machine_active = nullptr;
// The host pointers are null from load until the first FakeHost::reset, which points them into the
// one FakeHost instance.
CVLTpart_program* global_part_program_active = nullptr;
void* global_main_winapp = nullptr;
void* global_Inst_ResDLL = nullptr;
std::wstring global_calibration_folder;
int global_force_debug = 0;
unsigned int global_search_order = 0;
std::wstring global_recall_alignment_user_search_directory;
CTerminal debug;

// The test program is the host: it exports the items above (built with
// VELTRA_HOST_EXPORTS) and binds the driver core to them before any other
// static initialisation, as the driver library does when it is attached.
__attribute__((constructor(101))) static void bind_fake_host() {
  // This body may run before globals such as global_calibration_folder and debug are constructed,
  // so it must not use their contents. A failed binding ends the program before any test can
  // start.
  std::string missing;
  if (!platform::bind_host_contract(missing)) {
    std::fprintf(stderr, "fake host: the test program does not export %s\n", missing.c_str());
    std::abort();
  }
}

namespace {

CPoint3 point_from(const double* p) {
  if (p == nullptr) return CPoint3();
  return CPoint3(p[0], p[1], p[2]);
}

// Builds the lookup key as section, bar, key: L"DROVA" and L"Port" give L"DROVA|Port", and a null
// section gives L"|Port". Tests must fill profile_strings and profile_bools with keys of this
// form.
std::wstring profile_key(const wchar_t* section, const wchar_t* key) {
  std::wstring k = section ? section : L"";
  k += L"|";
  k += key ? key : L"";
  return k;
}

int run_message_box(int id, const std::wstring& text, int style) {
  FakeHost& h = fake_host();
  MessageBoxStep step;
  if (!h.box_script.empty()) {
    // The step is copied out and removed before its callback runs, so a box opened inside
    // while_shown takes the next step of the script. A callback that throws has still used up its
    // step, and DriverTest::TearDown does not count it as left over.
    step = h.box_script.front();
    h.box_script.pop_front();
  }
  h.message_boxes.push_back({id, text, style, step.answer});
  if (step.while_shown) step.while_shown();
  return step.answer;
}

}  // namespace

// ---- Fake objects ---------------------------------------------------------

void FakeRequest::complete(double* point, double* vector, double value, double* angles, int w1,
                           int w2, int w3, int w4, int w5, int w6, int w7, int w8, int w9, int w10,
                           double last) {
  Completion c;
  // point_from turns null into a default CPoint3, so the has_ flags are what tell a missing
  // argument from a point with that same value.
  c.has_point = point != nullptr;
  c.point = point_from(point);
  c.has_vector = vector != nullptr;
  c.vector = point_from(vector);
  c.value = value;
  c.has_angles = angles != nullptr;
  if (angles != nullptr) {
    c.angles[0] = angles[0];
    c.angles[1] = angles[1];
  }
  // Kept for comparing identity only: the caller's array may be gone once the call returns, so
  // tests should read the copied angles instead.
  c.angles_ptr = angles;
  // Only the number of nonzero words is kept, not which ones they were: w2 = 5 and w9 = -1 with
  // the rest 0 add 2.
  for (int w : {w1, w2, w3, w4, w5, w6, w7, w8, w9, w10}) c.words_nonzero += (w != 0);
  c.last = last;
  completions.push_back(c);
}

void FakeRequest::complete_axes(MachineAxesList* axes, int, int, int, int, int, int, int, int, int,
                                int, int) {
  axes_completions.push_back(axes);
}

// Two exact, case-sensitive names are answered with sections a test can choose; other names come
// back unchanged, and null comes back as an empty string.
std::wstring FakeMachine::add_cmm(const wchar_t* n) {
  std::wstring requested = n ? n : L"";
  if (requested == L"DROVA") return fake_host().section_name;
  if (requested == L"Option") return fake_host().option_section;
  return requested;
}

CMachineInterface* FakePartProgram::GetMachineForArm(int arm, int) {
  auto it = machines.find(arm);
  // An entry is returned as it stands, so an arm mapped to null yields null; only an arm with no
  // entry falls back to the fake host's machine.
  if (it != machines.end()) return it->second;
  return &fake_host().machine;
}

void FakeHost::reset() {
  *this = FakeHost();
  // The links are set after the assignment because it overwrites the members they live in. The
  // object itself stays at its address, so references such as DriverTest::host remain valid across
  // a reset.
  global_machine_active = &machine;
  global_part_program_active = &program;
  machine.part_program = &program;
  machine.axes = &machine.own_axes;
  program.settings = &settings;
  settings.axes = &settings_axes;
  // The host items the alignment-file writer reads: the search order and
  // the user's alignment folder.
  global_search_order = 0;
  global_recall_alignment_user_search_directory.clear();
}

// An id of 0 marks a message sent as text; those sent by string id are left out, as their record
// carries no text.
std::vector<std::wstring> FakeHost::message_texts() const {
  std::vector<std::wstring> texts;
  for (const MessageRecord& m : messages)
    if (m.id == 0) texts.push_back(m.text);
  return texts;
}

FakeHost& fake_host() {
  static FakeHost host;
  return host;
}

// ---- Host functions -------------------------------------------------------

void send_hit(CMachineInterface*, double* point, double* vector, double* angles, double value,
              int a, int b, void*, int d, double last) {
  HitRecord r;
  r.point = point_from(point);
  r.vector = point_from(vector);
  // Null angles are recorded as 0.0, so a test cannot tell them from real zero angles here.
  r.angles[0] = angles ? angles[0] : 0.0;
  r.angles[1] = angles ? angles[1] : 0.0;
  r.value = value;
  r.a = a;
  r.b = b;
  r.d = d;
  r.last = last;
  fake_host().hits.push_back(r);
}

void update_readouts(double* position, CMachineInterface*, double, double* angles, int, bool, int,
                     double, double, double, void*, double, void*, void*) {
  ReadoutRecord r;
  r.position = point_from(position);
  r.angles[0] = angles ? angles[0] : 0.0;
  r.angles[1] = angles ? angles[1] : 0.0;
  fake_host().readouts.push_back(r);
}

int show_error(CMachineInterface*, const wchar_t* text, int kind, int, bool, CVLTcommand*) {
  // The error is only recorded, and the return value is whatever the test put in
  // show_error_result.
  fake_host().errors.push_back({text ? text : L"", kind});
  return fake_host().show_error_result;
}

void send_message(CMachineInterface*, int string_id, int, int) {
  MessageRecord m;
  m.id = string_id;
  fake_host().messages.push_back(m);
}

void send_message(CMachineInterface*, const wchar_t* text, int, int) {
  MessageRecord m;
  m.text = text ? text : L"";
  fake_host().messages.push_back(m);
}

void send_command(CMachineInterface*, int command_id, int, int) {
  fake_host().commands.push_back(command_id);
}

int VLTMessageBox(CVLTpart_program*, const wchar_t* text, int style, HostWindow, int, int, int, int,
                  int) {
  return run_message_box(0, text ? text : L"", style);
}

int VLTMessageBox(CVLTpart_program*, int string_id, int style, HostWindow, int, int, int, int,
                  int) {
  // The record keeps both the id and the loaded text, whereas a box given its text directly is
  // recorded with id 0.
  return run_message_box(string_id, platform::load_host_string(string_id), style);
}

int instr(const wchar_t* text, const wchar_t* key) {
  if (text == nullptr || key == nullptr) return -1;
  std::wstring t = text;
  // The result is a zero-based position: L"SY" in L"MZSY600" gives 2. An empty key is found at 0,
  // and -1 means not found or a null argument.
  size_t at = t.find(key);
  if (at == std::wstring::npos) return -1;
  return static_cast<int>(at);
}

HostSocket open_tcpip_socket(HostWindow, int, const wchar_t* port, void*, const wchar_t* address,
                             int) {
  // No connection is made: the port and address are recorded, and the caller gets the same socket
  // value that DriverTest::SetUp stores in comm_socket.
  fake_host().sockets_opened.push_back({port ? port : L"", address ? address : L""});
  return fake_host().socket_to_return;
}

std::wstring VLTGetProfileString(const wchar_t* section, const wchar_t* key,
                                 const wchar_t* default_text) {
  const auto& strings = fake_host().profile_strings;
  auto it = strings.find(profile_key(section, key));
  // A stored entry wins even when it is an empty string; the default serves only when the key is
  // absent.
  if (it != strings.end()) return it->second;
  return default_text ? default_text : L"";
}

bool VLTGetProfileBool(const wchar_t* section, const wchar_t* key, bool default_value) {
  const auto& bools = fake_host().profile_bools;
  auto it = bools.find(profile_key(section, key));
  // Likewise a stored false overrides a default of true.
  if (it != bools.end()) return it->second;
  return default_value;
}

void MigrateINISetting(const wchar_t* old_section, const wchar_t* old_name, int kind, bool per_user,
                       bool migrate, const wchar_t* new_section, const wchar_t* new_name) {
  // The request is only recorded; no profile entry is moved, so a later lookup under the new name
  // finds just what the test stored there.
  FakeHost::Migration m;
  m.old_section = old_section ? old_section : L"";
  m.old_name = old_name ? old_name : L"";
  m.kind = kind;
  m.per_user = per_user;
  m.migrate = migrate;
  m.new_section = new_section ? new_section : L"";
  m.new_name = new_name ? new_name : L"";
  fake_host().migrations.push_back(m);
}

const wchar_t* VLTRUNGetVersStr() { return L"7.2.0"; }

std::wstring dblstr(CVLTpart_program*, double value, const wchar_t* unit, int, int) {
  std::wstring text = platform::wformat(L"%.4lf", value);
  // A null or empty unit adds no trailing space: 12.5 gives L"12.5000", and with L"mm" it gives
  // L"12.5000 mm".
  if (unit != nullptr && *unit != 0) {
    text += L" ";
    text += unit;
  }
  return text;
}
