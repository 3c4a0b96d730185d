// A second process for the registry tests (arguments are ASCII):
//   regkeep_tool set <section> <name> <text>     exit 0 when stored
//   regkeep_tool expect <section> <name> <text>  exit 0 when the stored text is <text>
//   regkeep_tool churn <section> <count>         stores v<n % count> = n for n = 0, 1, ...
//                                                until killed; prints "ready" after the first
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "regkeep.h"

namespace {

std::wstring wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "set") == 0) {
    return WriteRegString(wide(argv[2]).c_str(), wide(argv[3]).c_str(), wide(argv[4]).c_str(),
                          false)
               ? 0
               : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "expect") == 0) {
    std::wstring stored = GetRegString(wide(argv[2]).c_str(), wide(argv[3]).c_str(),
                                       L"\x1"
                                       L"absent");
    return stored == wide(argv[4]) ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "churn") == 0) {
    std::wstring section = wide(argv[2]);
    long count = std::atol(argv[3]);
    if (count <= 0) return 2;
    for (long n = 0;; ++n) {
      std::wstring name = L"v" + std::to_wstring(n % count);
      if (!WriteRegString(section.c_str(), name.c_str(), std::to_wstring(n).c_str(), false))
        return 1;
      if (n == 0) {
        std::puts("ready");
        std::fflush(stdout);
      }
    }
  }
  std::fprintf(
      stderr, "usage: regkeep_tool set|expect <section> <name> <text> | churn <section> <count>\n");
  return 2;
}
