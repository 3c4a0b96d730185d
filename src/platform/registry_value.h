// Reading one DWORD value of the current user's registry directly (the
// trace's "DebugFlush" switch). On POSIX the value is read from the registry
// library's store file, section = the key's last component.
#pragma once

#include <cstdint>

namespace platform {

// False when the key or value is absent.
bool read_user_dword(const wchar_t* key_path, const wchar_t* value_name, uint32_t& out);

}  // namespace platform
