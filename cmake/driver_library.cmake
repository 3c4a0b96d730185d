# The driver library: DROVA.dll on Windows, libdrova.so on Linux.
#
# It holds every object of the driver core, the trace library, the platform
# (always-real and live parts), the registry library and the library attach
# hook (DllMain / a load-time constructor calling driver_attach()).
#
# Only the entry points marked DROVA_API in include/drova/exports.h are
# exported: on Windows they carry __declspec(dllexport), which turns off the
# linker's export-everything default; on Linux a version script generated
# from the same header makes every other symbol local.
#
# The host's classes, functions and data come from the program that loads
# the library: on Windows the DLL binds them by name from the main module
# when it is attached (src/platform/win32/base_host_binding.cpp), so it
# imports nothing but system DLLs and loads into a host of any file name; on
# Linux they stay undefined in the library and are resolved from the
# executable that loads it (built with -rdynamic).
include_guard(GLOBAL)

# drova_exported_names(<out> [POSIX_ONLY <out2>]): the names of the DROVA_API
# functions declared in include/drova/exports.h.
function(drova_exported_names out)
  file(READ ${PROJECT_SOURCE_DIR}/include/drova/exports.h header)
  # Drop comments (a commented-out declaration does not count) and
  # preprocessor lines (the macro's own definition).
  string(REGEX REPLACE "//[^\n]*" "" header "${header}")
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" header "${header}")
  string(REGEX MATCHALL "DROVA_API[^;(]*\\(" decls "${header}")
  set(names "")
  foreach(decl ${decls})
    if(decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*\\($")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Exports that only the POSIX platform backend defines (hosts without a
# thread message queue drive the driver's timers through them).
set(DROVA_POSIX_ONLY_EXPORTS drova_next_timer_ms drova_run_due_timers)

drova_exported_names(DROVA_EXPORTS)

set(DROVA_ATTACH_SOURCE ${PROJECT_SOURCE_DIR}/src/platform/${DROVA_OS}/attach.cpp)
add_library(drova SHARED ${DROVA_ATTACH_SOURCE}
            $<TARGET_OBJECTS:drova_core> $<TARGET_OBJECTS:drova_trace>
            $<TARGET_OBJECTS:drova_platform_live> $<TARGET_OBJECTS:drova_platform_base>
            $<TARGET_OBJECTS:regkeep>)
drova_target_options(drova)
target_compile_definitions(drova PRIVATE DROVA_BUILDING_DRIVER VELTRA_HOST_IMPORTS)
# Usage requirements and system libraries (ws2_32, advapi32, dl) of the parts;
# their objects are already in the library, so nothing is taken twice.
target_link_libraries(drova PRIVATE drova_core drova_trace drova_platform_live regkeep)

if(WIN32)
  set_target_properties(drova PROPERTIES PREFIX "" OUTPUT_NAME DROVA IMPORT_PREFIX ""
                                         IMPORT_SUFFIX ".dll.a")
else()
  set_target_properties(drova PROPERTIES OUTPUT_NAME drova)
  set(script "VERS_1 {\n  global:\n")
  foreach(name ${DROVA_EXPORTS})
    string(APPEND script "    ${name};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  set(DROVA_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/drova.map)
  file(CONFIGURE OUTPUT ${DROVA_VERSION_SCRIPT} CONTENT "${script}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/include/drova/exports.h)
  target_link_options(drova PRIVATE -Wl,--version-script=${DROVA_VERSION_SCRIPT})
  set_property(TARGET drova APPEND PROPERTY LINK_DEPENDS ${DROVA_VERSION_SCRIPT})
endif()

# Installed beside drova-host on Windows, in lib on Linux (the host looks
# beside itself, then in ../lib); the import library (Windows) is for the
# driver's own link only.
install(TARGETS drova RUNTIME DESTINATION bin LIBRARY DESTINATION ${DROVA_INSTALL_LIBDIR})
