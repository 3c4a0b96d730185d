// The custom-command export: the host's numbered entry point to the
// controller's work-piece systems. An exception ends a command with result 0
// (the end of the name list is signalled that way).
#include "drova/exports.h"
#include "exports/export_guard.h"
#include "wps/custom_commands.h"

extern "C" {

DROVA_API int DROVA_CDECL driver_execute_custom_command(int command, int32_t* in_ints,
                                                        int in_int_count, double* /*in_doubles*/,
                                                        int /*in_double_count*/, int32_t** out_ints,
                                                        int& out_int_count, double** out_doubles,
                                                        int& out_double_count) {
  return guard_export(L"driver_execute_custom_command", 0, [&] {
    return wps::execute_custom_command(command, in_ints, in_int_count, out_ints, out_int_count,
                                       out_doubles, out_double_count);
  });
}

}  // extern "C"
