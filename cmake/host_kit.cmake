# What a third-party Windows host needs to build against the host contract,
# installed into the Windows package (cmake --install, ./run package):
#   include/   the contract (veltra/), the driver's entry points (drova/)
#              and the trace terminal class CTerminal with the headers it
#              needs (diag/, platform/, config/settings_table.h);
#   lib/libdrova_host_support.a
#              the terminal's code (trace library, platform layer, registry
#              library): a host owns the terminal object `debug`, so it
#              links this;
#   samples/example-host/
#              a minimal host that builds from the unpacked package alone;
#   README-windows.md
#              for the Windows user.
include_guard(GLOBAL)
if(NOT WIN32)
  return()
endif()

add_library(drova_host_support STATIC $<TARGET_OBJECTS:drova_trace>
            $<TARGET_OBJECTS:drova_platform_base> $<TARGET_OBJECTS:drova_platform_live>
            $<TARGET_OBJECTS:regkeep>)
set_target_properties(drova_host_support PROPERTIES LINKER_LANGUAGE CXX)
install(TARGETS drova_host_support ARCHIVE DESTINATION lib)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/src/diag/terminal.h ${PROJECT_SOURCE_DIR}/src/diag/terminal_view.h
              ${PROJECT_SOURCE_DIR}/src/diag/debug_manager.h
        DESTINATION include/diag)
install(FILES ${PROJECT_SOURCE_DIR}/src/platform/file.h ${PROJECT_SOURCE_DIR}/src/platform/module.h
              ${PROJECT_SOURCE_DIR}/src/platform/mutex.h
              ${PROJECT_SOURCE_DIR}/src/platform/terminal_window.h
        DESTINATION include/platform)
install(FILES ${PROJECT_SOURCE_DIR}/src/config/settings_table.h DESTINATION include/config)
install(FILES ${PROJECT_SOURCE_DIR}/README-windows.md DESTINATION .)
