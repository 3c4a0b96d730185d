# Included by the top-level CMakeLists.txt: the fuzz targets are added only
# when the compiler is clang (libFuzzer) and DROVA_FUZZ is ON.
option(DROVA_FUZZ "Build the libFuzzer targets (clang only; with DROVA_SANITIZE)" OFF)
if(DROVA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/fuzz)
elseif(DROVA_FUZZ)
  message(WARNING "DROVA_FUZZ needs clang; the fuzz targets are not built")
endif()
