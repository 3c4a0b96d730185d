// The reference host's own objects behind the host contract: the machine,
// its part program, tips and probe commands, the modal settings with the
// current alignment, the axes record and the request objects that motion
// requests pass to the driver. One machine (arm 1) per host process; the
// arm -1 query answers the same machine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "veltra/host.h"

namespace host {

class HostTip : public CVLTtip_data {
 public:
  std::wstring id;
  int number = 0;
  double a = 0.0, b = 0.0;  // head angles, host convention
  double diameter = 0.0;    // nominal, host units
  double measured_diameter = 0.0;
  CPoint3 offset;  // measured offset, host units and axes
  std::wstring date, time;
  HostTip* next = nullptr;  // next tip of the same probe

  std::wstring get_id(int) override { return id; }
  int get_tip() override { return number; }
  double get_ph9a() override { return a; }
  double get_ph9b() override { return b; }
  double get_diam() override { return diameter; }
  double get_meas_diam(int, int) override {
    return measured_diameter != 0.0 ? measured_diameter : diameter;
  }
  void set_meas_diam(double d) override {
    measured_diameter = d;
    ++diameter_updates;
  }
  int diameter_updates = 0;  // the controller's tip data given to this tip
  void set_date(const wchar_t* d) override { date = d ? d : L""; }
  void set_time(const wchar_t* t) override { time = t ? t : L""; }
  CPoint3& get_meas_xyz(int, int) override { return offset; }
  CVLTtip_data* get_next() override { return next; }
};

class HostProbeCommand : public CVLTcommand {
 public:
  std::wstring name;
  HostTip* first = nullptr;
  int IsExecutedByArm(int arm) override { return arm == 1 || arm == -1; }
  std::wstring probe_name() override { return name; }
  CVLTtip_data* first_tip() override { return first; }
};

class HostAxes : public MachineAxesList {
 public:
  CPoint3 point;
  CPoint3 GetPoint(CMachineInterface*) override { return point; }
  void SetPoint(CMachineInterface*, const CPoint3& p) override { point = p; }
};

class HostAlignment : public CVLTalignment {
 public:
  CTransform transform;  // identity unless the program sets one
  CTransform GetTransform(int, int) override { return transform; }
};

class HostSettings : public CModalSettings {};

class HostMachine;

class HostPartProgram : public CVLTpart_program {
 public:
  HostMachine* machine = nullptr;
  HostSettings settings;
  HostTip* active_tip = nullptr;
  CMachineInterface* GetMachineForArm(int arm, int reserved) override;
  int GetCurrentArmNumber() override { return 1; }
  CModalSettings* GetCurrentSettings() override { return &settings; }
  CVLTtip_data* GetActiveTip() override { return active_tip; }
};

class HostMachine : public CMachineInterface {
 public:
  std::wstring add_cmm(const wchar_t* section) override { return section ? section : L""; }
  void MachineInitComplete() override;
};

// What a request completion delivered.
struct Completion {
  bool done = false;
  bool has_point = false, has_vector = false, has_angles = false, has_value = false;
  CPoint3 point, vector;
  double value = kNoValue;
  double angles[2] = {kNoValue, kNoValue};
  bool axes = false;  // completed through complete_axes
};

// The request object of one part program line. Kind: 2 read position,
// 1 manual hit, 6 manual mode, 0 anything else.
class HostRequest : public CVLTinterface {
 public:
  HostRequest(std::wstring verb, int kind, int line)
      : verb_(std::move(verb)), kind_(kind), line_(line) {}
  virtual ~HostRequest() = default;
  void set_flag(int flag, int on) override;
  void complete(double* point, double* vector, double value, double* angles, int, int, int, int,
                int, int, int, int, int, int, double last) override;
  void complete_axes(MachineAxesList* axes, int, int, int, int, int, int, int, int, int, int,
                     int) override;
  int request_kind() override { return kind_; }

  const std::wstring& verb() const { return verb_; }
  int line() const { return line_; }
  int completions() const { return completions_; }
  const Completion& last() const { return last_; }
  std::vector<Completion> all;  // every completion, in order (scans deliver many)
  // The host's own request (the end of a run asks where the machine is to
  // learn that no motion is pending): its completions are not reported.
  bool silent = false;

 private:
  std::wstring verb_;
  int kind_;
  int line_;
  int completions_ = 0;
  Completion last_;
};

}  // namespace host
