// The program check's memory: the heap's peak while a program is checked
// and held, against the size of its text. Every allocation of this program
// goes through the counting operator new (counting_new.cpp).
#include <gtest/gtest.h>

#include <string>

#include "counting_new.h"
#include "host/program.h"

namespace host {
namespace {

// Rounds of four named measurements issued without waiting, a sync and a
// feature on their prefix; or short unnamed measurements, the densest
// names a program can define.
std::string program_text(int rounds, bool named) {
  std::string text = "units mm\ntip T1 number 1 diameter 2.0\ninit\n";
  for (int r = 1; r <= rounds; ++r) {
    for (int k = 1; k <= 4; ++k)
      text += named ? "&measure " + std::to_string(r % 200) + " " + std::to_string(10 * k) +
                          " 0 0 0 1 name bore" + std::to_string(r) + "-" + std::to_string(k) + "\n"
                    : std::string("measure 0 0 0 0 0 1\n");
    text +=
        named ? "sync\nfeature f" + std::to_string(r) + " circle bore" + std::to_string(r) + "-*\n"
              : "sync\n";
  }
  return text;
}

TEST(ProgramMemory, CheckingAndHoldingAProgramTakesAtMostThreeBytesAByte) {
  for (bool named : {true, false}) {
    std::string text = program_text(10000, named);
    const size_t bytes = text.size();
    reset_heap_peak();
    const size_t before = heap_live();
    Program program;
    const auto problems = check_program(std::move(text), program);
    ASSERT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(program.size(), named ? 60003u : 50003u);
    // The text moved in is counted: it is the program's own copy.
    const double per_byte = static_cast<double>(heap_peak() - before + bytes) / bytes;
    EXPECT_LE(per_byte, 3.0) << (named ? "named" : "unnamed") << " points, " << bytes << " bytes";
    const double held = static_cast<double>(heap_live() - before + bytes) / bytes;
    EXPECT_LE(held, 1.5) << (named ? "named" : "unnamed") << " points: held after the check";
  }
}

}  // namespace
}  // namespace host
