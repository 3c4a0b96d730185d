# What a host of one's own needs to build against the host contract,
# installed into both packages (cmake --install, ./run package):
#   include/   the contract (veltra/), the driver's entry points (drova/),
#              the trace terminal class CTerminal with the headers it needs
#              (diag/, platform/, config/settings_table.h) and the host
#              support library's own headers (hostkit/);
#   lib/libdrova_host_support.a
#              the host support library: the terminal's code (trace library,
#              platform layer, registry library), which a host links because
#              it owns the terminal object `debug`, and the helpers of a
#              host's loop (hostkit/: the bounded reply feeder, the bounded
#              controller connect);
#   samples/example-host/ (Windows), share/drova/samples/example-host-linux/
#              a minimal host that builds from the unpacked package alone;
#   docs/host-contract.md (share/doc/drova/docs/ on Linux)
#              what a host must provide, link and do;
#   README-windows.md
#              for the Windows user (README.md on Linux, host/CMakeLists.txt).
include_guard(GLOBAL)

# The helpers of a host's loop; the registry library (GetRegString) comes
# from whoever links them: the support library, the reference host, a test.
set(HOSTKIT_SOURCES ${PROJECT_SOURCE_DIR}/hostkit/receive_backlog.cpp
                    ${PROJECT_SOURCE_DIR}/hostkit/connection_timeout.cpp
                    ${PROJECT_SOURCE_DIR}/hostkit/controller_socket_${DROVA_OS}.cpp)
drova_static_library(drova_hostkit ${HOSTKIT_SOURCES})
target_include_directories(drova_hostkit PUBLIC ${PROJECT_SOURCE_DIR})
if(WIN32)
  target_link_libraries(drova_hostkit PUBLIC ws2_32)
endif()

add_library(drova_host_support STATIC $<TARGET_OBJECTS:drova_trace>
            $<TARGET_OBJECTS:drova_platform_base> $<TARGET_OBJECTS:drova_platform_live>
            $<TARGET_OBJECTS:regkeep> $<TARGET_OBJECTS:drova_hostkit>)
set_target_properties(drova_host_support PROPERTIES LINKER_LANGUAGE CXX)
install(TARGETS drova_host_support ARCHIVE DESTINATION lib)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/src/diag/terminal.h ${PROJECT_SOURCE_DIR}/src/diag/terminal_view.h
              ${PROJECT_SOURCE_DIR}/src/diag/debug_manager.h
        DESTINATION include/diag)
install(FILES ${PROJECT_SOURCE_DIR}/src/platform/file.h ${PROJECT_SOURCE_DIR}/src/platform/module.h
              ${PROJECT_SOURCE_DIR}/src/platform/mutex.h
              ${PROJECT_SOURCE_DIR}/src/platform/terminal_window.h ${PROJECT_SOURCE_DIR}/src/platform/ui.h
              ${PROJECT_SOURCE_DIR}/src/platform/resources.h
        DESTINATION include/platform)
install(FILES ${PROJECT_SOURCE_DIR}/src/config/settings_table.h DESTINATION include/config)
install(FILES ${PROJECT_SOURCE_DIR}/hostkit/receive_backlog.h
              ${PROJECT_SOURCE_DIR}/hostkit/controller_socket.h
        DESTINATION include/hostkit)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-contract.md DESTINATION ${DROVA_INSTALL_DOCDIR}/docs)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README-windows.md DESTINATION .)
endif()
