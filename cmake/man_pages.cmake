# The manual pages of drova-host and drova-sim: help2man makes each from the
# program's own --help and --version and the sections written in docs/man/
# (description, exit status, examples, files), so the options never drift
# from the program. Native builds only, where help2man is installed (./run
# installs it on Debian); installed into share/man/man1.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(DROVA_HELP2MAN help2man)
if(NOT DROVA_HELP2MAN)
  message(STATUS "help2man not found: no manual pages")
  return()
endif()
set(DROVA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(man_pages)
foreach(program drova-host drova-sim)
  set(page ${DROVA_MAN_DIR}/${program}.1)
  set(include ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m)
  if(program STREQUAL "drova-host")
    set(name "run a part program through the Drova CMM driver")
  else()
    set(name "a Drova CMM controller simulator")
  endif()
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DROVA_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${DROVA_HELP2MAN} --no-info
            --section=1 --name=${name} --include=${include} --output=${page}
            $<TARGET_FILE:${program}>
    DEPENDS ${program} ${include}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
# OPTIONAL: a tree built for some targets only (the packages) has none.
install(FILES ${man_pages} DESTINATION share/man/man1 OPTIONAL)
