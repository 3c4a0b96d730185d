// The controller's stored work-piece systems: the name list received after
// "ListWPSystems()" (appended to, never emptied while loaded) and the system
// last read back with "ReadWPSystem(...)".
//
// While wp_list_receiving is set, the reply dispatcher hands every line here
// first, so a name that looks like another reply is never misread; only the
// exact line "TE" ends the list.
#include "wps/wp_list.h"

#include <cwchar>
#include <vector>

#include "diag/terminal.h"
#include "requests/value_checks.h"
#include "state/driver_state.h"

namespace {

// Characters of the list's first line before its first name.
constexpr std::wstring::size_type kFirstLineHeader = 14;
constexpr int kSkippedTokens = 2;

std::vector<std::wstring> split_at_blanks(const std::wstring& line) {
  std::vector<std::wstring> tokens;
  std::wstring::size_type i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    const std::wstring::size_type start = i;
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// A token read as "%lf" would: a number at its start. False when it holds
// none, which ends the parse like a missing token; a number that does not
// fit (not finite, out of range) is refused, traced, and ends it the same way.
bool read_number(const std::wstring& token, double& value) {
  const wchar_t* begin = token.c_str();
  wchar_t* end = nullptr;
  value = std::wcstod(begin, &end);
  return end != begin && reply_values_fit(token, &value, 1);
}

void add_name(const std::wstring& name) {
  drv().wps.wp_system_names.push_back(name);
  debug.Printf(L"CMM=%s AddToWPList: Adding %s\n", cmm_name(), name.c_str());
}

}  // namespace

bool end_wp_listing_arriving() {
  const bool arriving = drv().wps.wp_list_receiving;
  drv().wps.wp_list_receiving = false;
  return arriving;
}

void AddToWPList(const std::wstring& line) {
  if (line.compare(0, 7, L"ListWPS") == 0) {
    drv().wps.wp_list_receiving = true;
    add_name(line.size() > kFirstLineHeader ? line.substr(kFirstLineHeader) : std::wstring());
  } else if (line != L"TE") {
    add_name(line);
  } else {
    debug.Printf(L"CMM=%s AddToWPList: received TE, end of adding to liost\n", cmm_name());
    drv().wps.wp_list_receiving = false;
  }
}

void LoadWpStorage(const std::wstring& line) {
  debug.Printf(L"CMM=%s LoadWpStorage: parsing %s\n", cmm_name(), line.c_str());
  drv().wps.wp_loaded = 0;

  const std::vector<std::wstring> tokens = split_at_blanks(line);
  std::size_t next = kSkippedTokens;
  bool complete = true;
  for (int i = 0; i < 9 && complete; ++i) {
    double value = 0.0;
    if (next >= tokens.size() || !read_number(tokens[next], value)) {
      complete = false;
      break;
    }
    ++next;
    drv().wps.wp_transform.v[3 + i] = value;
  }
  double t[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3 && complete; ++i) {
    if (next >= tokens.size() || !read_number(tokens[next], t[i])) {
      complete = false;
      break;
    }
    ++next;
  }
  if (complete) {
    // The controller gives the origin in the system's own components.
    drv().wps.wp_transform.LocalToBaseVector(t, drv().wps.wp_transform.origin());
    drv().wps.wp_loaded = 1;
  }
  debug.Printf(L"CMM=%s LoadWpStorage: Done, Status = %d\n", cmm_name(), drv().wps.wp_loaded);
}
