// The host contract: everything of the host metrology application that the
// driver reaches. The host owns every object named here; the driver uses it
// only through these items.
//
// CVLTinterface keeps the member and virtual-slot order the driver relies on
// (vptr, flags, tip; set_flag, complete, complete_axes, request_kind). The
// host's other classes are abstract interfaces that the reference host and
// the tests' fake host implement. The host functions and data are defined by
// the host executable (the reference host and the tests' fake host export
// them).
//
// Texts are wide strings. Numbered texts (message boxes, resources) are the
// host's; the driver passes the numbers.
//
// What each item means, how every request ends, the host's loop, the
// toolchain a host must be built with and what it links:
// docs/host-contract.md (in the packages: docs/host-contract.md on Windows,
// share/doc/drova/docs/host-contract.md on Linux).
#pragma once

#include <cstdint>
#include <string>

#include "veltra/point3.h"
#include "veltra/transform.h"

// Functions and data the host module provides. On Windows a host exports
// them by these names from its executable (build the file that defines them
// with VELTRA_HOST_EXPORTS); the driver, built with VELTRA_HOST_IMPORTS,
// reaches each through a pointer that it binds by name from the executable
// that loaded it when the library is attached, so the host's file name does
// not matter. Elsewhere the loader resolves them from the executable's
// dynamic symbols.
#if defined(_WIN32) && defined(VELTRA_HOST_EXPORTS)
#define VELTRA_HOST_API __declspec(dllexport)
#elif defined(_WIN32) && defined(VELTRA_HOST_IMPORTS)
#define VELTRA_HOST_API __declspec(dllimport)
#else
#define VELTRA_HOST_API
#endif

class CVLTtip_data;
class CVLTpart_program;
class CMachineInterface;
class CModalSettings;
class MachineAxesList;
class CVLTcommand;
class CTerminal;

// An opaque window handle of the host (HWND on Windows).
using HostWindow = void*;
// A socket handle; all bits set means none.
using HostSocket = uintptr_t;
constexpr HostSocket kInvalidHostSocket = ~static_cast<HostSocket>(0);

// The double that marks a value not given in a completion or hit.
constexpr double kNoValue = -9876.54;
// The value the readout call uses for values the driver does not report.
constexpr double kNoReadout = -999.0;

// The request object the host passes to motion exports.
class CVLTinterface {
 public:
  static constexpr int KEEP_BLOCK = 0x400;

  virtual void set_flag(int flag, int on) = 0;
  // Ends the request. The ten words are always 0; kNoValue marks a value not
  // given.
  virtual void complete(double* point, double* vector, double value, double* angles, int w1, int w2,
                        int w3, int w4, int w5, int w6, int w7, int w8, int w9, int w10,
                        double last) = 0;
  virtual void complete_axes(MachineAxesList* axes, int w1, int w2, int w3, int w4, int w5, int w6,
                             int w7, int w8, int w9, int w10, int w11) = 0;
  virtual int request_kind() = 0;

  int flags = 0;
  CVLTtip_data* tip = nullptr;

 protected:
  ~CVLTinterface() = default;
};

// A probe tip record of the host.
class CVLTtip_data {
 public:
  virtual ~CVLTtip_data() = default;
  virtual std::wstring get_id(int which) = 0;  // the tip's name (which = 0)
  virtual int get_tip() = 0;                   // the tip number
  virtual double get_ph9a() = 0;               // head angle A, host convention
  virtual double get_ph9b() = 0;               // head angle B, host convention
  virtual double get_diam() = 0;               // nominal diameter, host units
  virtual double get_meas_diam(int a, int b) = 0;
  virtual void set_meas_diam(double d) = 0;
  virtual void set_date(const wchar_t* date) = 0;
  virtual void set_time(const wchar_t* time) = 0;
  // The measured offset vector (host units, host axes), by reference.
  virtual CPoint3& get_meas_xyz(int a, int b) = 0;
  virtual CVLTtip_data* get_next() = 0;  // the next tip of a probe, or null
};

// A probe command of the part program: names a probe and its tips.
class CVLTcommand {
 public:
  virtual ~CVLTcommand() = default;
  virtual int IsExecutedByArm(int arm) = 0;
  virtual std::wstring probe_name() = 0;
  virtual CVLTtip_data* first_tip() = 0;
};

class MachineAxesList {
 public:
  virtual ~MachineAxesList() = default;
  virtual CPoint3 GetPoint(CMachineInterface* machine) = 0;
  virtual void SetPoint(CMachineInterface* machine, const CPoint3& point) = 0;
};

// The host's current alignment; gives its system as a transform.
class CVLTalignment {
 public:
  virtual ~CVLTalignment() = default;
  virtual CTransform GetTransform(int a, int b) = 0;  // asked with (0, 1)
};

class CModalSettings {
 public:
  virtual ~CModalSettings() = default;
  MachineAxesList* axes = nullptr;       // machine axes record
  CVLTcommand* probe_command = nullptr;  // may be null
  int head_positioning = 0;              // head positioned by the controller
  double manual_retract = 0.0;           // manual retract distance, host units
  CVLTalignment* alignment = nullptr;    // current alignment, may be null
};

class CVLTpart_program {
 public:
  static constexpr uint32_t kSpeedsAsPercentOption = 0x100000;

  virtual ~CVLTpart_program() = default;
  virtual CMachineInterface* GetMachineForArm(int arm, int reserved) = 0;
  virtual int GetCurrentArmNumber() = 0;
  virtual CModalSettings* GetCurrentSettings() = 0;
  virtual CVLTtip_data* GetActiveTip() = 0;

  double units_per_inch = 25.4;      // 25.4 for a millimetre program, 1.0 for inch
  uint32_t option_word = 0;          // bit 0x100000: speeds given as absolute values
  std::wstring search_folder;        // folder for alignment files
  int32_t alignment_file_value = 0;  // written first into an alignment file
  int driver_attached = 0;           // set to 1 by driver initialisation
};

class CMachineInterface {
 public:
  virtual ~CMachineInterface() = default;
  // The settings section for a driver name ("DROVA"), or the option section.
  virtual std::wstring add_cmm(const wchar_t* name) = 0;
  virtual void MachineInitComplete() = 0;

  CVLTpart_program* part_program = nullptr;
  std::wstring name;  // the machine name in every trace line
  HostWindow window = nullptr;
  int arm_number = 1;
  MachineAxesList* axes = nullptr;
  // Members of the arm-1 machine the driver reads or writes at start-up.
  int tool_notification = 0;  // read: the host names tools itself
  int circular_moves = 0;     // written from UseCircularMoves
  int log_reset = 0;          // written from DebugLogReset
  int calibration_data = 0;   // written from UseDrovaCalData
  int driver_attached = 0;    // set to 1 by driver initialisation
  double manual_value = 0.0;  // set to 0.0 on a manual machine
  int connection = 0;         // set to 0 before the socket is opened
};

// ---- Host functions -------------------------------------------------------

VELTRA_HOST_API void send_hit(CMachineInterface* machine, double* point, double* vector,
                              double* angles, double value, int a, int b, void* c, int d,
                              double last);
VELTRA_HOST_API void update_readouts(double* position, CMachineInterface* machine, double value,
                                     double* angles, int a, bool b, int c, double d1, double d2,
                                     double d3, void* p1, double d4, void* p2, void* p3);
VELTRA_HOST_API int show_error(CMachineInterface* machine, const wchar_t* text, int kind, int a,
                               bool b, CVLTcommand* command);
VELTRA_HOST_API void send_message(CMachineInterface* machine, int string_id, int a, int b);
VELTRA_HOST_API void send_message(CMachineInterface* machine, const wchar_t* text, int a, int b);
VELTRA_HOST_API void send_command(CMachineInterface* machine, int command_id, int a, int b);
// Modal: the host keeps delivering socket events and timers while it shows.
// Returns the button chosen; 2 is Cancel.
VELTRA_HOST_API int VLTMessageBox(CVLTpart_program* program, const wchar_t* text, int style,
                                  HostWindow parent, int z1, int z2, int z3, int z4, int z5);
VELTRA_HOST_API int VLTMessageBox(CVLTpart_program* program, int string_id, int style,
                                  HostWindow parent, int z1, int z2, int z3, int z4, int z5);
// 0 when text begins with key, negative when key is absent, else its position.
VELTRA_HOST_API int instr(const wchar_t* text, const wchar_t* key);
// Opens the controller socket and forwards its events to
// HandleCommNotification. Returns kInvalidHostSocket on failure.
VELTRA_HOST_API HostSocket open_tcpip_socket(HostWindow window, int a, const wchar_t* port, void* b,
                                             const wchar_t* address, int c);
VELTRA_HOST_API std::wstring VLTGetProfileString(const wchar_t* section, const wchar_t* key,
                                                 const wchar_t* default_text);
VELTRA_HOST_API bool VLTGetProfileBool(const wchar_t* section, const wchar_t* key,
                                       bool default_value);
VELTRA_HOST_API void MigrateINISetting(const wchar_t* old_section, const wchar_t* old_name,
                                       int kind, bool per_user, bool migrate,
                                       const wchar_t* new_section, const wchar_t* new_name);
VELTRA_HOST_API const wchar_t* VLTRUNGetVersStr();
// A length or speed as the host shows it.
VELTRA_HOST_API std::wstring dblstr(CVLTpart_program* program, double value, const wchar_t* unit,
                                    int a, int b);

// ---- Host data ------------------------------------------------------------

extern VELTRA_HOST_API CMachineInterface* global_machine_active;
extern VELTRA_HOST_API CVLTpart_program* global_part_program_active;
extern VELTRA_HOST_API void* global_main_winapp;
// The host's resource module (an HMODULE on Windows; on other systems a
// pointer to the host's compiled-in resource table, see
// src/platform/resources.h).
extern VELTRA_HOST_API void* global_Inst_ResDLL;
extern VELTRA_HOST_API std::wstring global_calibration_folder;
extern VELTRA_HOST_API int global_force_debug;
extern VELTRA_HOST_API unsigned int global_search_order;
extern VELTRA_HOST_API std::wstring global_recall_alignment_user_search_directory;
// The trace terminal (src/diag/terminal.h); created and owned by the host.
extern VELTRA_HOST_API CTerminal debug;
