// The numbered custom commands (150 to 155) through which the host lists,
// loads, reads back, files and stores the controller's work-piece systems.
#pragma once

#include <cstdint>
#include <string>

#include "veltra/transform.h"

// Queues "SaveWPSystem(" with the name, the nine row values and the origin in
// the system's own axes. Returns 1 when the line was queued.
int save_wp_system(const std::wstring& name, const CTransform& t);
// Writes t as a 218-byte alignment file (name + ".aln", in the folder the
// host's search settings choose unless the name is a path). Returns 1 when
// the file was written, 0 when nothing or not all of it could be written.
int write_alignment_file(const std::wstring& name, const CTransform& t);

// What driver_execute_custom_command runs (src/exports/execute_custom_command.cpp):
// the numbered command's result; its outputs as far as they were set when
// it throws.
namespace wps {
int execute_custom_command(int command, int32_t* in_ints, int in_int_count, int32_t** out_ints,
                           int& out_int_count, double** out_doubles, int& out_double_count);
}  // namespace wps
