# Header-only libraries from the system (Debian: libcli11-dev,
# nlohmann-json3-dev, libeigen3-dev) as INTERFACE targets with SYSTEM include
# folders, so their headers stay out of our warning flags.
#
# The cross build must not see /usr/include as a whole (glibc's headers would
# shadow mingw-w64's): a staging folder in the build tree holds copies of
# only these libraries' folders, for both builds alike.
set(DROVA_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
set(DROVA_THIRD_PARTY_SOURCES CLI=/usr/include/CLI nlohmann=/usr/include/nlohmann
    Eigen=/usr/include/eigen3/Eigen)
foreach(entry ${DROVA_THIRD_PARTY_SOURCES})
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing (install libcli11-dev, nlohmann-json3-dev and "
                        "libeigen3-dev)")
  endif()
  if(NOT EXISTS ${DROVA_THIRD_PARTY_INCLUDE}/${name})
    file(MAKE_DIRECTORY ${DROVA_THIRD_PARTY_INCLUDE})
    file(COPY ${source} DESTINATION ${DROVA_THIRD_PARTY_INCLUDE})
  endif()
endforeach()

foreach(lib cli11 json eigen)
  add_library(drova_${lib} INTERFACE)
  target_include_directories(drova_${lib} SYSTEM INTERFACE ${DROVA_THIRD_PARTY_INCLUDE})
endforeach()
