// Host strings on POSIX: global_Inst_ResDLL points to the host's
// HostStringTable (or is null: no strings).
#include "platform/resources.h"

namespace platform {

std::wstring load_host_string(int id) {
  const auto* table = static_cast<const HostStringTable*>(host_resources());
  if (!table || !table->entries) return std::wstring();
  for (int i = 0; i < table->count; ++i) {
    if (table->entries[i].id == id) return table->entries[i].text ? table->entries[i].text : L"";
  }
  return std::wstring();
}

}  // namespace platform
