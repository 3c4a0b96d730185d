// The program check's memory: the heap's peak while a program is checked
// and held, against the size of its text. Every allocation of this program
// goes through the counting operator new below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "host/program.h"

namespace {

size_t g_live = 0, g_peak = 0;

// Each block carries its size in front, so delete knows what it frees.
constexpr size_t kHeader = 16;

}  // namespace

void* operator new(size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<size_t*>(block) = size;
  g_live += size;
  if (g_live > g_peak) g_peak = g_live;
  return block + kHeader;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  g_live -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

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
    g_peak = g_live;
    const size_t before = g_live;
    Program program;
    const auto problems = check_program(std::move(text), program);
    ASSERT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(program.size(), named ? 60003u : 50003u);
    // The text moved in is counted: it is the program's own copy.
    const double per_byte = static_cast<double>(g_peak - before + bytes) / bytes;
    EXPECT_LE(per_byte, 3.0) << (named ? "named" : "unnamed") << " points, " << bytes << " bytes";
    const double held = static_cast<double>(g_live - before + bytes) / bytes;
    EXPECT_LE(held, 1.5) << (named ? "named" : "unnamed") << " points: held after the check";
  }
}

}  // namespace
}  // namespace host
