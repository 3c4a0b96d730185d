// The pending-operation list and the move tags, with their traces.
#include "link/current_request.h"

#include <cstdint>
#include <sstream>
#include <string>

#include "link_fixture.h"
#include "state/driver.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Exercises two separate lists in drv().requests. AddPending puts a request and its tip at the
// back of call_back_list, TakePending hands back the oldest pair and ClearPending drops them all,
// with call_back_count kept equal to the list's length. Each of the three takes a reason that goes
// to the trace when ExtDebug has its lowest bit set. Move tags are plain numbers in move_tags,
// added, removed and generated on their own. The hex helpers rebuild the addresses as the traces
// print them.
std::string hex(const void* p) {
  std::ostringstream out;
  out << std::hex << static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
  return out.str();
}

// The "Removed" trace shows pointers as 32-bit values.
std::string hex32(const void* p) {
  std::ostringstream out;
  // In a 64-bit build the cast drops the upper half of the address: 0x1234567890 comes out as
  // 34567890.
  out << std::hex << static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
  return out.str();
}

class PendingTest : public LinkTest {
 protected:
  FakeRequest first, second;
  FakeTip tip_a{L"T1A0B0", 1}, tip_b{L"T2A90B0", 2};
};

TEST_F(PendingTest, OldestRequestIsTakenFirstAndTheCountFollowsTheList) {
  settings().ExtDebug = 1;
  start_trace();
  EXPECT_EQ(drv().requests.call_back_count, 0);
  AddPending(&first, &tip_a, L" first");
  EXPECT_EQ(drv().requests.call_back_count, 1);
  AddPending(&second, &tip_b, L" second");
  EXPECT_EQ(drv().requests.call_back_count, 2);

  Ccall_back taken = TakePending(L" Received PQ !");
  EXPECT_EQ(taken.interf, &first);
  EXPECT_EQ(taken.pTip, &tip_a);
  EXPECT_EQ(drv().requests.call_back_count, 1);
  EXPECT_EQ(drv().requests.call_back_list.size(), 1u);

  std::string trace = stop_trace();
  EXPECT_THAT(trace, HasSubstr("CMM=CMM1 >>----- Added: interf=0x" + hex(&second) + " pTip=0x" +
                               hex(&tip_b) + " cnt=2  second\n\r"));
  // Added gives the count after the new entry has joined, Removed the count before the entry
  // leaves, so both say 2 although one entry is left.
  EXPECT_THAT(trace, HasSubstr("CMM=CMM1 ----->> Removed: interf=0x" + hex32(&first) + " pTip=0x" +
                               hex32(&tip_a) + " cnt=2  Removed: Received PQ !\n\r"));
}

TEST_F(PendingTest, NullInterfaceIsKeptWithItsTip) {
  // A null request still counts as an entry, so its tip comes back with it instead of being lost.
  AddPending(nullptr, &tip_b, L" calibration");
  Ccall_back taken = TakePending(L" Received MR or MM !");
  EXPECT_EQ(taken.interf, nullptr);
  EXPECT_EQ(taken.pTip, &tip_b);
  EXPECT_EQ(drv().requests.call_back_count, 0);
}

TEST_F(PendingTest, TakingFromAnEmptyListGivesAnEmptyRecord) {
  Ccall_back taken = TakePending(L" Received PQ !");
  EXPECT_EQ(taken.interf, nullptr);
  EXPECT_EQ(taken.pTip, nullptr);
  EXPECT_EQ(drv().requests.call_back_count, 0);
}

TEST_F(PendingTest, ClearRemovesEverythingAndSaysWhy) {
  settings().ExtDebug = 1;
  start_trace();
  AddPending(&first, nullptr, L" a");
  AddPending(&second, nullptr, L" b");
  ClearPending(L" Driver_stop_probe");
  EXPECT_EQ(drv().requests.call_back_count, 0);
  EXPECT_TRUE(drv().requests.call_back_list.empty());
  EXPECT_THAT(stop_trace(),
              HasSubstr("CMM=CMM1 ----- Callback list cleared : Driver_stop_probe\n\r"));
}

TEST_F(PendingTest, NoTraceWithoutTheDebugBit) {
  settings().ExtDebug = 2;  // other bits do not trace the list
  start_trace();
  AddPending(&first, nullptr, L" a");
  TakePending(L" b");
  ClearPending(L" c");
  std::string trace = stop_trace();
  EXPECT_THAT(trace, Not(HasSubstr("Added")));
  EXPECT_THAT(trace, Not(HasSubstr("Removed")));
  EXPECT_THAT(trace, Not(HasSubstr("cleared")));
}

TEST_F(PendingTest, PercentSignsInReasonAndMachineNameAreWrittenUnchanged) {
  settings().ExtDebug = 1;
  host.machine.name = L"Arm%d%s";
  start_trace();
  // The reason must reach the trace as data, not as a format: %s and %n would otherwise ask for
  // arguments that are not there, and the %% of the next call would shrink to a single percent
  // sign.
  AddPending(&first, nullptr, L" 100% done %s%n");
  ClearPending(L" %x%%");
  std::string trace = stop_trace();
  EXPECT_THAT(trace, HasSubstr("CMM=Arm%d%s >>----- Added: "));
  EXPECT_THAT(trace, HasSubstr("cnt=1  100% done %s%n\n\r"));
  EXPECT_THAT(trace, HasSubstr("CMM=Arm%d%s ----- Callback list cleared : %x%%\n\r"));
}

TEST_F(PendingTest, MoveTagsAreRemovedFirstMatchOnly) {
  AddMoveTag(601);
  AddMoveTag(602);
  AddMoveTag(601);
  struct Step {
    int tag;
    bool found;
    std::deque<int> left;  // the type of move_tags
  };
  // Removing 601 from 601, 602, 601 takes the front one and leaves 602, 601; the second removal
  // takes the other, and the third finds none and changes nothing.
  const Step steps[] = {
      {603, false, {601, 602, 601}},
      {601, true, {602, 601}},
      {601, true, {602}},
      {601, false, {602}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(RemoveMoveTag(s.tag), s.found) << s.tag;
    EXPECT_EQ(drv().requests.move_tags, s.left);
  }
  ClearMoveTags();
  EXPECT_THAT(drv().requests.move_tags, IsEmpty());
}

TEST_F(PendingTest, MoveTagsRunFromZeroToNinetyEightAndWrapEachJoiningTheList) {
  for (int expected = 0; expected <= 98; ++expected) {
    ASSERT_EQ(new_move_tag(), expected);
    // The caller gets 0 to 98, while the list holds that number plus 600, so 600 to 698.
    ASSERT_EQ(drv().requests.move_tags.back(), 600 + expected);
  }
  EXPECT_EQ(new_move_tag(), 0);  // the 100th call
  EXPECT_EQ(new_move_tag(), 1);
  // 99 calls and 2 more make 101 entries. Starting over does not remove the old tag, so 600 is now
  // in the list twice.
  EXPECT_THAT(drv().requests.move_tags, Contains(600).Times(2));
  EXPECT_EQ(drv().requests.move_tags.size(), 101u);
}

}  // namespace
