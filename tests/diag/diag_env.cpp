// Environment and option-store helpers of the trace tests (see diag_env.h).
#include "diag_env.h"

#include <cstdlib>

#if defined(_WIN32)

void set_test_env(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

bool seed_user_debug_flush(const std::string&, uint32_t) { return false; }

#else

#include "platform/posix/store_file.h"

void set_test_env(const std::string& name, const std::string& value) {
  // setenv with an empty value would leave the variable defined, and getenv would still find it,
  // so clearing goes through unsetenv.
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

bool seed_user_debug_flush(const std::string& store_path, uint32_t value) {
  platform::store::Sections sections;
  sections[L"Option"][L"DebugFlush"] = std::to_wstring(value);
  // The file is written before the variable names it, so a failed write returns false with the
  // environment as it was.
  if (!platform::store::write_store(store_path, sections)) return false;
  set_test_env("DROVA_REGISTRY", store_path);
  return true;
}

#endif
