# Cross build for 32-bit Windows with mingw-w64 (-posix thread model: the
# -win32 flavour has no std::mutex). Programs built here run under Wine:
# CTest starts each test program through CMAKE_CROSSCOMPILING_EMULATOR.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
# libgcc, libstdc++ and winpthread are linked statically (-static makes the
# linker take every library it can as an archive; the Windows system import
# libraries stay import libraries), so DROVA.dll and the programs need only
# Windows system DLLs and, for the driver, the host module.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DROVA_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER ${DROVA_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${DROVA_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${DROVA_MINGW_PREFIX}-windres REQUIRED)
find_program(CMAKE_AR ${DROVA_MINGW_PREFIX}-ar REQUIRED)
find_program(CMAKE_RANLIB ${DROVA_MINGW_PREFIX}-ranlib REQUIRED)
find_program(CMAKE_STRIP ${DROVA_MINGW_PREFIX}-strip)
find_program(DROVA_OBJDUMP ${DROVA_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${DROVA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(DROVA_STATIC_RUNTIME "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${DROVA_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${DROVA_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${DROVA_STATIC_RUNTIME}")

find_program(DROVA_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${DROVA_WINE})
