# Writes OUT: the driver's setting keys and their types as the settings
# table names them (src/config/settings_table.cpp), for the host's check of
# --set.
file(STRINGS ${TABLE} lines REGEX "^ *entry\\(L\"[A-Za-z0-9_]+\", *ST_[A-Z0-9]+")
set(body "")
set(types "")
set(count 0)
foreach(line ${lines})
  string(REGEX REPLACE "^ *entry\\(L\"([A-Za-z0-9_]+)\".*" "\\1" key "${line}")
  string(REGEX REPLACE "^ *entry\\(L\"[A-Za-z0-9_]+\", *(ST_[A-Z0-9]+).*" "\\1" type "${line}")
  string(APPEND body "    \"${key}\",\n")
  string(APPEND types "    \"${type}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from src/config/settings_table.cpp by cmake/setting_keys.cmake.\nnamespace host {\nextern const char* const kDriverSettingKeys[] = {\n${body}};\nextern const char* const kDriverSettingTypes[] = {\n${types}};\nextern const int kDriverSettingKeyCount = ${count};\n}  // namespace host\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
