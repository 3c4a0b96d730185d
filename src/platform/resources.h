// Numbered strings from the host's resource module (global_Inst_ResDLL). On
// Windows the module is an HMODULE and strings come from its string table; on
// POSIX the host sets global_Inst_ResDLL to a HostStringTable.
#pragma once

#include <string>

namespace platform {

// On POSIX: the host's compiled-in string table.
struct HostStringEntry {
  int id;
  const wchar_t* text;
};
struct HostStringTable {
  const HostStringEntry* entries;
  int count;
};

// Empty when the string does not exist.
std::wstring load_host_string(int id);

}  // namespace platform
