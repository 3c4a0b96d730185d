// The driver's entry points: C linkage, cdecl, undecorated names. The host
// calls them on its user-interface thread; the reference host and the tests
// reach them only through this header (the host through LoadLibraryW/dlopen
// and GetProcAddress/dlsym).
//
// No export reports failure through its result and no exception crosses one.
#pragma once

#include "veltra/host.h"

#if defined(_WIN32) && defined(DROVA_BUILDING_DRIVER)
#define DROVA_API __declspec(dllexport)
#else
#define DROVA_API
#endif

#if defined(_WIN32)
#define DROVA_CDECL __cdecl
#else
#define DROVA_CDECL
#endif

extern "C" {

// Lifecycle.
DROVA_API int DROVA_CDECL driver_initialize();
DROVA_API void DROVA_CDECL driver_close();
DROVA_API const wchar_t* DROVA_CDECL driver_get_version();
DROVA_API void DROVA_CDECL driver_add_entries();
DROVA_API void DROVA_CDECL driver_send_readouts(double* position, double value, double* angles);
DROVA_API void DROVA_CDECL driver_wait_end();

// Socket events: code 0 = received text (value points to zero-terminated
// bytes); code 0xFFFFFFFF = the socket is writable (value is the socket).
DROVA_API long DROVA_CDECL HandleCommNotification(unsigned int code, long value);

// Writes axis_index for X, Y, Z into [0..2] and AxisX, AxisY, AxisZ into [3..5].
DROVA_API void DROVA_CDECL GetAxisPointMapping(int32_t* mapping);

// Motion.
DROVA_API void DROVA_CDECL driver_move_absolute(CVLTinterface* request, double* target,
                                                CVLTtip_data* tip, double speed);
DROVA_API void DROVA_CDECL driver_move_relative(CVLTinterface* request, double* delta,
                                                CVLTtip_data* tip, double speed);
DROVA_API void DROVA_CDECL driver_circular_move(CVLTinterface* request, double* end, double* centre,
                                                int large_arc, CVLTtip_data* tip, double speed);
DROVA_API void DROVA_CDECL driver_measure_point(CVLTinterface* request, double* target,
                                                double* vector, CVLTtip_data* tip, double speed,
                                                double touch_speed, double prehit, double retract,
                                                double check);
DROVA_API void DROVA_CDECL driver_go_manual(CVLTinterface* request);
DROVA_API int DROVA_CDECL driver_in_manual();
DROVA_API void DROVA_CDECL driver_manual_hit(CVLTinterface* request, double* unused1,
                                             double* unused2, CVLTtip_data* tip);
DROVA_API void DROVA_CDECL driver_begin_manual_scan(CVLTinterface* request, double* unused1,
                                                    double* unused2, CVLTtip_data* tip);
DROVA_API void DROVA_CDECL driver_end_manual_scan();
DROVA_API void DROVA_CDECL driver_begin_dcc_scan(CVLTinterface* request, CVLTtip_data* tip);
DROVA_API void DROVA_CDECL driver_stop_probe();
DROVA_API void DROVA_CDECL driver_read_position(CVLTinterface* request, CVLTtip_data* tip);
DROVA_API void DROVA_CDECL driver_move_rotab(CVLTinterface* request, double angle, int direction,
                                             CVLTtip_data* tip, double speed);

// Probe and head.
DROVA_API void DROVA_CDECL driver_move_ph9(CVLTinterface* request, CVLTtip_data* tip);
DROVA_API void DROVA_CDECL driver_read_ph9(CVLTinterface* request);
DROVA_API void DROVA_CDECL driver_change_tool(CVLTinterface* request, double* a, double* b,
                                              double* c, int d, double e, double f,
                                              CVLTtip_data* tip, double g);
DROVA_API void DROVA_CDECL driver_notify_tool(CVLTinterface* request, const wchar_t* tool);
DROVA_API void DROVA_CDECL driver_calibrate_probe();

// Work-piece systems. Output arrays are allocated with new[] and owned by the
// host afterwards.
DROVA_API int DROVA_CDECL driver_execute_custom_command(int command, int32_t* in_ints,
                                                        int in_int_count, double* in_doubles,
                                                        int in_double_count, int32_t** out_ints,
                                                        int& out_int_count, double** out_doubles,
                                                        int& out_double_count);

// Setup sheet; the application argument is not used.
DROVA_API void DROVA_CDECL driver_cmm_setup_dialog(void* application);

// The driver's own record of its pacing since it was loaded: the number of
// mandated pauses and how long they ran past their deadlines, in
// milliseconds (the same figures as the trace line the driver writes at
// close). Not part of the host application's contract; the reference host
// reports it.
struct DrovaPauseSummary {
  int32_t count;
  double mean_ms, median_ms, p99_ms, max_ms;
};
DROVA_API void DROVA_CDECL drova_pause_summary(DrovaPauseSummary* summary);

// Systems without a thread message queue (Linux) have no SetTimer: the host's
// loop asks how long until the next driver timer is due (-1: none) and runs
// the due ones. Defined only by the POSIX platform backend.
DROVA_API int DROVA_CDECL drova_next_timer_ms();
DROVA_API void DROVA_CDECL drova_run_due_timers();

}  // extern "C"
