# Writes OUT: the driver's setting keys as the settings table names them
# (src/config/settings_table.cpp), for the host's check of --set.
file(STRINGS ${TABLE} lines REGEX "^ *entry\\(L\"[A-Za-z0-9_]+\"")
set(body "")
set(count 0)
foreach(line ${lines})
  string(REGEX REPLACE "^ *entry\\(L\"([A-Za-z0-9_]+)\".*" "\\1" key "${line}")
  string(APPEND body "    \"${key}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from src/config/settings_table.cpp by cmake/setting_keys.cmake.\nnamespace host {\nextern const char* const kDriverSettingKeys[] = {\n${body}};\nextern const int kDriverSettingKeyCount = ${count};\n}  // namespace host\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
