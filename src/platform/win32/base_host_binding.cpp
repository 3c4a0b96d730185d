// The host contract on Windows, bound at run time from the main module.
//
// Code built with VELTRA_HOST_IMPORTS reaches each host function and data
// item through the pointer the compiler names "__imp__" followed by the
// item's symbol, as it would for an import from a DLL. Those pointers are
// defined here instead of by an import library, and bind_host_contract fills
// them with GetProcAddress on GetModuleHandleW(nullptr): the executable that
// loaded the driver, whatever its file name. No import of an executable is
// left in the driver, so the loader never maps a second program into the
// process.
//
// The table holds the exported name of every item of include/veltra/host.h
// (C++ names as the compiler decorates them). A name that does not match a
// declaration of the header leaves a driver reference unresolved and fails
// the driver's link, so the table cannot drift from the header unnoticed.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/host_binding.h"

// X(slot, name in the header, exported name): every function and data item
// of the host contract, in the header's order.
#define DROVA_HOST_CONTRACT(X)                                                               \
  X(send_hit, "send_hit", "_Z8send_hitP17CMachineInterfacePdS1_S1_diiPvid")                  \
  X(update_readouts, "update_readouts",                                                      \
    "_Z15update_readoutsPdP17CMachineInterfacedS_ibidddPvdS2_S2_")                           \
  X(show_error, "show_error", "_Z10show_errorP17CMachineInterfacePKwiibP11CVLTcommand")      \
  X(send_message_id, "send_message", "_Z12send_messageP17CMachineInterfaceiii")              \
  X(send_message_text, "send_message", "_Z12send_messageP17CMachineInterfacePKwii")          \
  X(send_command, "send_command", "_Z12send_commandP17CMachineInterfaceiii")                 \
  X(message_box_text, "VLTMessageBox", "_Z13VLTMessageBoxP16CVLTpart_programPKwiPviiiii")    \
  X(message_box_id, "VLTMessageBox", "_Z13VLTMessageBoxP16CVLTpart_programiiPviiiii")        \
  X(instr, "instr", "_Z5instrPKwS0_")                                                        \
  X(open_tcpip_socket, "open_tcpip_socket", "_Z17open_tcpip_socketPviPKwS_S1_i")             \
  X(profile_string, "VLTGetProfileString", "_Z19VLTGetProfileStringB5cxx11PKwS0_S0_")        \
  X(profile_bool, "VLTGetProfileBool", "_Z17VLTGetProfileBoolPKwS0_b")                       \
  X(migrate_ini_setting, "MigrateINISetting", "_Z17MigrateINISettingPKwS0_ibbS0_S0_")        \
  X(version_text, "VLTRUNGetVersStr", "_Z16VLTRUNGetVersStrv")                               \
  X(dblstr, "dblstr", "_Z6dblstrB5cxx11P16CVLTpart_programdPKwii")                           \
  X(machine_active, "global_machine_active", "global_machine_active")                        \
  X(part_program_active, "global_part_program_active", "global_part_program_active")         \
  X(main_winapp, "global_main_winapp", "global_main_winapp")                                 \
  X(resource_module, "global_Inst_ResDLL", "global_Inst_ResDLL")                             \
  X(calibration_folder, "global_calibration_folder", "_Z25global_calibration_folderB5cxx11") \
  X(force_debug, "global_force_debug", "global_force_debug")                                 \
  X(search_order, "global_search_order", "global_search_order")                              \
  X(recall_folder, "global_recall_alignment_user_search_directory",                          \
    "_Z45global_recall_alignment_user_search_directoryB5cxx11")                              \
  X(terminal, "debug", "debug")

// The pointers the driver's code goes through. On i686 a C-level symbol
// carries a leading underscore, so the pointer of "debug" is "__imp__debug".
#define DROVA_HOST_SLOT(slot, declared, name) void* host_##slot asm("__imp__" name) = nullptr;
extern "C" {
DROVA_HOST_CONTRACT(DROVA_HOST_SLOT)
}
#undef DROVA_HOST_SLOT

namespace platform {
namespace {

struct ContractItem {
  const char* declared;
  const char* name;
  void** slot;
};

#define DROVA_HOST_ITEM(slot, declared, name) {declared, name, &host_##slot},
const ContractItem kContract[] = {DROVA_HOST_CONTRACT(DROVA_HOST_ITEM)};
#undef DROVA_HOST_ITEM

}  // namespace

bool bind_host_contract(std::string& missing) {
  missing.clear();
  HMODULE host = GetModuleHandleW(nullptr);
  for (const ContractItem& item : kContract) {
    FARPROC address = host != nullptr ? GetProcAddress(host, item.name) : nullptr;
    if (address == nullptr) {
      missing = item.declared;
      if (missing != item.name) missing += std::string(" (") + item.name + ")";
      // Nothing half-bound: every pointer stays null.
      for (const ContractItem& other : kContract) *other.slot = nullptr;
      return false;
    }
    *item.slot = reinterpret_cast<void*>(address);
  }
  return true;
}

bool bind_host_item(const char* name) {
  HMODULE host = GetModuleHandleW(nullptr);
  for (const ContractItem& item : kContract) {
    if (std::string(item.name) != name) continue;
    FARPROC address = host != nullptr ? GetProcAddress(host, item.name) : nullptr;
    *item.slot = reinterpret_cast<void*>(address);
    return address != nullptr;
  }
  return false;
}

void report_unbound_host(const std::string& missing) {
  const std::string text =
      "drova: the host program does not export " + missing + "; DROVA.dll refuses to attach.\n";
  OutputDebugStringA(text.c_str());
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

}  // namespace platform
