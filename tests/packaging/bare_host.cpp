// A program that exports nothing of the host contract and tries to load the
// driver library named on its command line. Prints "loaded" or
// "refused error=<GetLastError>" and exits 0 when the load was refused, 1
// when it succeeded, 2 on a wrong command line. The driver must refuse it
// cleanly: LoadLibraryW returns null, nothing crashes, and the driver says
// which item of the contract is missing (on the standard error stream).
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: bare_host DRIVER.dll\n", stderr);
    return 2;
  }
  HMODULE driver = LoadLibraryW(argv[1]);
  if (driver != nullptr) {
    std::puts("loaded");
    FreeLibrary(driver);
    return 1;
  }
  std::printf("refused error=%lu\n", GetLastError());
  return 0;
}
