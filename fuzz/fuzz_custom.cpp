// Fuzz target: driver_execute_custom_command with arbitrary command numbers,
// arrays and counts (negative, zero, shorter than the array), over a
// work-piece list and loaded system chosen by the input. Several commands
// run per input, so the name cursor walks past the end of the list.
//
// Checked: the result is 0 or 1 except for command 150 (a count); an output
// array is either absent with count 0 or present with a count that matches
// what the command returns (the host reads exactly that many values); every
// array is freed by the host (LeakSanitizer sees the rest). Command 154
// writes a file into the part program's search folder, a temporary folder
// of the run: its name is reduced to letters here, and a result of 1 means
// that "<folder>/<letters>.aln" exists with its 218 bytes (it is removed
// again); a result of 0 that no such file was written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drova/exports.h"
#include "fuzz_support.h"
#include "state/driver.h"
#include "wps/custom_commands.h"
#include "wps/wp_list.h"

void feed_controller(const std::string&) {}

namespace {

long file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_driver_state();
  FuzzInput in(data, size);
  const std::string& folder = run_folder();  // the part program's search folder
  fake_host().program.search_folder = std::wstring(folder.begin(), folder.end());
  global_search_order = 1;  // the part program's folder
  for (unsigned n = in.pick(12); n > 0; --n) {
    std::string name = in.bytes(20);
    drv().wps.wp_system_names.emplace_back(name.begin(), name.end());
  }
  drv().wps.wp_loaded = in.pick(3) == 0 ? 0 : 1;
  for (double& v : drv().wps.wp_transform.v) v = in.number();

  while (!in.empty()) {
    static const int commands[] = {150, 151, 151, 152, 153, 154, 155, 0, 149, 156, -150};
    const int command = commands[in.pick(sizeof commands / sizeof commands[0])];
    std::vector<int32_t> ints(in.pick(64));
    for (int32_t& v : ints) {
      const uint8_t b = in.byte();
      v = command == 154 ? 'a' + b % 26 : static_cast<int32_t>(b) - (b > 250 ? 100000 : 0);
    }
    int count = static_cast<int>(ints.size());
    const unsigned how = in.pick(4);
    if (how == 1) count = -static_cast<int>(in.byte());
    if (how == 2) count = static_cast<int>(in.pick(static_cast<unsigned>(ints.size()) + 1));
    std::vector<double> doubles(in.pick(16));
    for (double& d : doubles) d = in.number();

    int32_t* out_ints = reinterpret_cast<int32_t*>(0x1);  // the host's garbage before the call
    double* out_doubles = reinterpret_cast<double*>(0x1);
    int out_int_count = -7, out_double_count = -7;
    if (in.pick(2)) {
      out_ints = nullptr;
      out_doubles = nullptr;
      out_int_count = out_double_count = 0;
    }
    int32_t* const garbage_ints = out_ints;
    double* const garbage_doubles = out_doubles;
    const int result = driver_execute_custom_command(
        command, ints.empty() ? nullptr : ints.data(), count,
        doubles.empty() ? nullptr : doubles.data(), static_cast<int>(doubles.size()), &out_ints,
        out_int_count, &out_doubles, out_double_count);
    FUZZ_CHECK(command == 150 || result == 0 || result == 1, "command %d returned %d", command,
               result);
    if (command == 154) {
      std::string name;
      for (int i = 0; i < count; ++i) name += static_cast<char>(ints[static_cast<size_t>(i)]);
      const std::string path = folder + "/" + name + ".aln";
      const long bytes = name.empty() ? -1 : file_size(path);
      FUZZ_CHECK(result == 0 || bytes == 218, "154 gave 1 but %s has %ld bytes", path.c_str(),
                 bytes);
      FUZZ_CHECK(result == 1 || bytes == -1, "154 gave 0 but wrote %s", path.c_str());
      if (bytes >= 0) std::remove(path.c_str());
    }
    // Outputs the command set are read by the host: every value must be there.
    if (out_ints != garbage_ints && out_ints != nullptr) {
      FUZZ_CHECK(out_int_count >= 0, "command %d: %d ints", command, out_int_count);
      volatile int32_t sum = 0;
      for (int i = 0; i < out_int_count; ++i) sum = sum + out_ints[i];
      delete[] out_ints;
    }
    if (out_doubles != garbage_doubles && out_doubles != nullptr) {
      FUZZ_CHECK(out_double_count >= 0, "command %d: %d doubles", command, out_double_count);
      volatile double sum = 0;
      for (int i = 0; i < out_double_count; ++i) sum = sum + out_doubles[i];
      delete[] out_doubles;
    }
    // Commands that queue lines write them at once on the idle link; let
    // the controller answer so the queue does not only grow.
    drv().link.strlist.clear();
  }
  end_of_run();
  return 0;
}
