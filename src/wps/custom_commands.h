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
