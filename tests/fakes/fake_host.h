// The fake host for unit tests: implements every item of the host contract
// (include/veltra/host.h) and records every callback with its arguments:
// completions of requests, hits, readouts, messages, error dialogs, host
// commands, message boxes (answered from a script, each step able to deliver
// controller text while the box is "shown"), opened sockets, profile reads,
// migrations.
//
// One global instance; fake_host().reset() puts it back to its initial state
// (the fixture in driver_fixture.h does this before every test). A message
// box script step left unused at the end of a test fails the test.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "veltra/host.h"

// One call of CVLTinterface::complete.
struct Completion {
  bool has_point = false;
  CPoint3 point;
  bool has_vector = false;
  CPoint3 vector;
  double value = 0.0;
  bool has_angles = false;
  double angles[2] = {0.0, 0.0};
  const double* angles_ptr = nullptr;  // the pointer passed (head_angles?)
  int words_nonzero = 0;               // how many of the ten words were not 0
  double last = 0.0;
};

class FakeRequest : public CVLTinterface {
 public:
  explicit FakeRequest(int kind = 0) : kind_(kind) {}
  virtual ~FakeRequest() = default;

  void set_flag(int flag, int on) override { flags_set.push_back({flag, on}); }
  void complete(double* point, double* vector, double value, double* angles, int w1, int w2, int w3,
                int w4, int w5, int w6, int w7, int w8, int w9, int w10, double last) override;
  void complete_axes(MachineAxesList* axes, int w1, int w2, int w3, int w4, int w5, int w6, int w7,
                     int w8, int w9, int w10, int w11) override;
  int request_kind() override { return kind_; }

  std::vector<Completion> completions;
  std::vector<MachineAxesList*> axes_completions;
  std::vector<std::pair<int, int>> flags_set;
  int completed_count() const {
    return static_cast<int>(completions.size() + axes_completions.size());
  }

 private:
  int kind_;
};

class FakeTip : public CVLTtip_data {
 public:
  FakeTip(std::wstring id, int number) : id_(std::move(id)), number_(number) {}
  std::wstring get_id(int) override { return id_; }
  int get_tip() override { return number_; }
  double get_ph9a() override { return a; }
  double get_ph9b() override { return b; }
  double get_diam() override { return diam; }
  double get_meas_diam(int, int) override { return meas_diam; }
  void set_meas_diam(double d) override {
    meas_diam = d;
    ++meas_diam_sets;
  }
  void set_date(const wchar_t* d) override { date = d; }
  void set_time(const wchar_t* t) override { time = t; }
  CPoint3& get_meas_xyz(int, int) override { return offset; }
  CVLTtip_data* get_next() override { return next; }

  double a = 0.0, b = 0.0, diam = 0.0, meas_diam = 0.0;
  int meas_diam_sets = 0;
  std::wstring date, time;
  CPoint3 offset;
  CVLTtip_data* next = nullptr;

 private:
  std::wstring id_;
  int number_;
};

class FakeCommand : public CVLTcommand {
 public:
  int IsExecutedByArm(int arm) override { return executed_by_arm == 0 || arm == executed_by_arm; }
  std::wstring probe_name() override { return name; }
  CVLTtip_data* first_tip() override { return first; }

  std::wstring name;
  CVLTtip_data* first = nullptr;
  int executed_by_arm = 0;  // 0: every arm
};

class FakeAxes : public MachineAxesList {
 public:
  CPoint3 GetPoint(CMachineInterface*) override { return point; }
  void SetPoint(CMachineInterface*, const CPoint3& p) override {
    point = p;
    set_points.push_back(p);
  }
  CPoint3 point;
  std::vector<CPoint3> set_points;
};

class FakeAlignment : public CVLTalignment {
 public:
  CTransform GetTransform(int a, int b) override {
    asked.push_back({a, b});
    return transform;
  }
  CTransform transform;
  std::vector<std::pair<int, int>> asked;
};

class FakeModalSettings : public CModalSettings {};

class FakeMachine : public CMachineInterface {
 public:
  std::wstring add_cmm(const wchar_t* n) override;
  void MachineInitComplete() override { ++init_complete_count; }
  int init_complete_count = 0;
  FakeAxes own_axes;
};

class FakePartProgram : public CVLTpart_program {
 public:
  CMachineInterface* GetMachineForArm(int arm, int) override;
  int GetCurrentArmNumber() override { return current_arm; }
  CModalSettings* GetCurrentSettings() override { return settings; }
  CVLTtip_data* GetActiveTip() override { return active_tip; }

  std::map<int, CMachineInterface*> machines;  // by arm; default: the host's machine
  int current_arm = 1;
  CModalSettings* settings = nullptr;
  CVLTtip_data* active_tip = nullptr;
};

struct HitRecord {
  CPoint3 point, vector;
  double angles[2];
  double value;
  int a, b, d;
  double last;
};
struct ReadoutRecord {
  CPoint3 position;
  double angles[2];
};
struct MessageRecord {
  int id = 0;         // 0 for the text form
  std::wstring text;  // empty for the id form
};
struct ErrorRecord {
  std::wstring text;
  int kind;
};
struct MessageBoxRecord {
  int id = 0;  // 0 for the text form
  std::wstring text;
  int style;
  int answer;
};
struct MessageBoxStep {
  int answer = 1;  // 1 OK, 2 Cancel
  // Run while the box is "shown" (the host's modal loop delivers socket
  // events and timers), before the answer is returned.
  std::function<void()> while_shown;
};
struct SocketOpenRecord {
  std::wstring port, address;
};

class FakeHost {
 public:
  FakeMachine machine;
  FakePartProgram program;
  FakeModalSettings settings;
  FakeAxes settings_axes;

  std::vector<HitRecord> hits;
  std::vector<ReadoutRecord> readouts;
  std::vector<MessageRecord> messages;
  std::vector<int> commands;
  std::vector<ErrorRecord> errors;
  int show_error_result = 1;
  std::vector<MessageBoxRecord> message_boxes;
  std::deque<MessageBoxStep> box_script;  // empty: answer OK
  std::vector<SocketOpenRecord> sockets_opened;
  HostSocket socket_to_return = 7;
  std::map<std::wstring, std::wstring> profile_strings;  // "section|key" -> text
  std::map<std::wstring, bool> profile_bools;            // "section|key" -> flag
  struct Migration {
    std::wstring old_section, old_name;
    int kind;
    bool per_user, migrate;
    std::wstring new_section, new_name;
  };
  std::vector<Migration> migrations;
  std::wstring section_name = L"DROVA";  // what add_cmm("DROVA") returns
  std::wstring option_section = L"Option";

  // Puts everything back and wires machine, program and settings together:
  // global_machine_active = &machine, machine.part_program = &program,
  // program.settings = &settings, settings.axes = &settings_axes; the
  // alignment search order 0 and no user alignment folder.
  void reset();
  // Messages of the text form only.
  std::vector<std::wstring> message_texts() const;
};

FakeHost& fake_host();
