// Binding the host contract (include/veltra/host.h) to the program that
// loaded the driver.
//
// On Windows the driver does not import the host's functions and data from a
// named executable: each is reached through a pointer (the driver is built
// with VELTRA_HOST_IMPORTS), and bind_host_contract fills every pointer by
// its exported name from the process's main module, so a host of any file
// name that exports the contract can load the driver. On POSIX the dynamic
// loader resolves the same names from the executable's dynamic symbols
// before the library runs, and bind_host_contract has nothing to do.
#pragma once

#include <string>

namespace platform {

// Binds every item of the contract. False when the main module lacks one:
// missing then names the first item lacking (its name in the header, and
// the exported name when that differs), and nothing of the contract may be
// used (the pointers stay null).
bool bind_host_contract(std::string& missing);

// Binds one item by its exported name after bind_host_contract refused:
// the driver then still writes its refusal into the host's trace terminal
// ("debug") when the host has one.
bool bind_host_item(const char* name);

// Says, where it can, that the host lacks an item of the contract: on the
// system's debug output and on the standard error stream when the process
// has one (the host's trace terminal is one of the items, so it cannot be
// relied on here).
void report_unbound_host(const std::string& missing);

}  // namespace platform
