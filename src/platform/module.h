// Loading a library at run time and looking up its entry points.
#pragma once

#include <string>

namespace platform {

using ModuleHandle = void*;

// Loads the library by file name from the folder the driver itself was loaded
// from (never from the current folder or the search path). Null on failure.
ModuleHandle load_module_beside_driver(const std::wstring& file_name);
// Null when the symbol is missing.
void* find_symbol(ModuleHandle module, const char* name);
void free_module(ModuleHandle module);
// The system's message text for the calling thread's last error, at most 200
// characters (on POSIX: the dynamic loader's last error text).
std::wstring last_error_text();
// The folder of the running program, with a trailing path separator.
std::wstring program_folder();
// The platform's file name for a library base name ("TraceBridge" gives
// "TraceBridge.dll" on Windows and "libTraceBridge.so" on POSIX).
std::wstring library_file_name(const std::wstring& base_name);

}  // namespace platform
