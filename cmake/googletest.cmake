# GoogleTest and GoogleMock for the unit tests, as GTest::gtest, GTest::gmock
# and GTest::gmock_main on both builds.
#
# Natively the system packages (libgtest-dev, libgmock-dev) are used. The
# Windows cross build compiles the sources from /usr/src/googletest with the
# mingw-w64 compilers; they are added as a SYSTEM subdirectory so that their
# headers are system headers to our code and our warning flags (which are
# per target) never apply to them.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
  set(DROVA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(NOT EXISTS ${DROVA_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${DROVA_GOOGLETEST_SOURCE} "
                        "(Debian package: googletest)")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${DROVA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
  if(NOT TARGET GTest::gmock_main)
    message(FATAL_ERROR "GoogleMock not found (Debian package: libgmock-dev)")
  endif()
endif()
