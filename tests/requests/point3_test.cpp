// CPoint3: construction, arithmetic, Normalize and UnitCross edge cases, the
// layout the host relies on, and serialisation through the archive.
#include "veltra/point3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Exact comparison works because the inputs are chosen so that results have no rounding error.
// Negative zero still equals 0 here, but a NaN would never match.
void expect_point(const CPoint3& p, double x, double y, double z) {
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, y);
  EXPECT_EQ(p.z, z);
}

// A null pointer is accepted as the zero point, both in construction and in assignment. The cast
// gives the null the type const double*, so that the pointer overload is chosen.
TEST(Point3, ConstructionAndAssignmentFromThreeDoubles) {
  const double xyz[3] = {1.5, -2.0, 3.25};
  expect_point(CPoint3(), 0, 0, 0);
  expect_point(CPoint3(xyz), 1.5, -2.0, 3.25);
  expect_point(CPoint3(static_cast<const double*>(nullptr)), 0, 0, 0);
  // Non-zero start values make the null assignment visible, since it must clear all three.
  CPoint3 p(7, 8, 9);
  p = static_cast<const double*>(nullptr);
  expect_point(p, 0, 0, 0);
  p = xyz;
  expect_point(p, 1.5, -2.0, 3.25);
  CPoint3 copy(p);
  expect_point(copy, 1.5, -2.0, 3.25);
  CPoint3 assigned;
  assigned = p;
  expect_point(assigned, 1.5, -2.0, 3.25);
}

// The three doubles take 24 of the 32 bytes; the remaining 8 match a vtable pointer on a 64-bit
// target. Callers that need a double pointer must therefore use data(), not the address of the
// object. A new field or a reordering would break this layout.
TEST(Point3, ComponentsAreContiguousSoTheHostCanPassDoublePointers) {
  CPoint3 p(1, 2, 3);
  EXPECT_EQ(p.data(), &p.x);
  EXPECT_EQ(p.data() + 1, &p.y);
  EXPECT_EQ(p.data() + 2, &p.z);
  EXPECT_EQ(sizeof(CPoint3), 32u);
  const CPoint3& c = p;
  EXPECT_EQ(c.data()[2], 3.0);
}

// The operands are small integers and halves, so exact results can be expected. The array passed
// to += shows that it accepts a plain pointer to three doubles.
TEST(Point3, Arithmetic) {
  const CPoint3 p(1, 2, 3), q(4, -5, 6);
  expect_point(p + q, 5, -3, 9);
  expect_point(p - q, -3, 7, -3);
  expect_point(p * 2.0, 2, 4, 6);
  CPoint3 r = p;
  r *= -1.0;
  expect_point(r, -1, -2, -3);
  const double add[3] = {0.5, 0.5, 0.5};
  r += add;
  expect_point(r, -0.5, -1.5, -2.5);
  EXPECT_EQ(Dot(p, q), 4 - 10 + 18);
  EXPECT_EQ(LengthSquared(p), 14.0);
  EXPECT_EQ(Length(CPoint3(3, 4, 12)), 13.0);
}

struct DivideCase {
  CPoint3 p;
  double s;
  CPoint3 result;
};

TEST(Point3, DivisionByZeroGivesTheZeroPoint) {
  const DivideCase cases[] = {
      {{2, 4, 6}, 0.0, {0, 0, 0}}, {{2, 4, 6}, 2.0, {1, 2, 3}}, {{2, 4, 6}, -0.5, {-4, -8, -12}}};
  for (const DivideCase& c : cases) {
    const CPoint3 r = c.p / c.s;
    expect_point(r, c.result.x, c.result.y, c.result.z);
  }
}

// `returned` is the length before normalising, which Normalize() hands back.
struct NormalizeCase {
  CPoint3 p;
  CPoint3 result;
  double returned;
};

// A vector too short to normalise only gets z set to 1, while x and y stay: (1e-30, 0, 0) becomes
// (1e-30, 0, 1), and the measured 1e-30 is still returned. For the zero vector this gives +z, the
// default that parse_position_reply negates when a reply has no vector.
TEST(Point3, NormalizeEdgeCases) {
  const NormalizeCase cases[] = {
      {{0, 0, 0}, {0, 0, 1}, 0.0},   {{3, 4, 0}, {0.6, 0.8, 0}, 5.0},
      {{0, 0, 1}, {0, 0, 1}, 1.0},   {{1e-30, 0, 0}, {1e-30, 0, 1}, 1e-30},
      {{0, -2, 0}, {0, -1, 0}, 2.0},
  };
  for (const NormalizeCase& c : cases) {
    CPoint3 p = c.p;
    const double l = p.Normalize();
    EXPECT_DOUBLE_EQ(l, c.returned);
    EXPECT_DOUBLE_EQ(p.x, c.result.x);
    EXPECT_DOUBLE_EQ(p.y, c.result.y);
    EXPECT_DOUBLE_EQ(p.z, c.result.z);
  }
}

// A NaN length ends like a too-short one: z becomes 1 and the other components are untouched.
// isnan is needed because NaN compares unequal even to itself.
TEST(Point3, NormalizeOfANotANumberLengthSetsZ) {
  CPoint3 p(std::numeric_limits<double>::quiet_NaN(), 2, 0);
  EXPECT_TRUE(std::isnan(p.Normalize()));
  EXPECT_TRUE(std::isnan(p.x));
  EXPECT_EQ(p.y, 2.0);
  EXPECT_EQ(p.z, 1.0);
}

struct CrossCase {
  CPoint3 p, q, result;
};

// The cross product is normalised, so the lengths of the inputs drop out: (2, 0, 0) x (0, 0, 3) is
// (0, -6, 0), giving (0, -1, 0). Parallel inputs have a zero product and so fall back to +z.
TEST(Point3, UnitCross) {
  const CrossCase cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{2, 0, 0}, {0, 0, 3}, {0, -1, 0}},
      {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}},  // parallel
  };
  for (const CrossCase& c : cases)
    expect_point(UnitCross(c.p, c.q), c.result.x, c.result.y, c.result.z);
}

// The stored form is just x, y and z, 24 bytes with no header. Changing the order or width of the
// fields would make data written earlier unreadable.
TEST(Point3, SerializeWritesLittleEndianDoublesAndReadsThemBack) {
  // An archive built on a null sink is in storing mode and keeps its bytes for stored().
  CPoint3 p(1.5, -2.0, 0.0);
  CArchive store(nullptr);
  CObject& object = p;  // through the base class's virtual slot
  object.Serialize(store);
  EXPECT_THAT(store.stored(), ElementsAreArray<unsigned char>({
                                  0, 0, 0, 0, 0, 0, 0xF8, 0x3F,  // 1.5
                                  0, 0, 0, 0, 0, 0, 0,    0xC0,  // -2.0
                                  0, 0, 0, 0, 0, 0, 0,    0,     // 0.0
                              }));
  EXPECT_EQ(object.GetRuntimeClass(), nullptr);

  CArchive load(store.stored().data(), store.stored().size());
  CPoint3 back;
  back.Serialize(load);
  expect_point(back, 1.5, -2.0, 0.0);
}

// Refuses every write, to drive the archive into its write error.
class FailingSink : public CArchiveSink {
 public:
  bool write(const void*, std::size_t) override { return false; }
};

// The constructor fixes the mode: a byte buffer makes a loading archive, a sink pointer a storing
// one. ADD_FAILURE is reached only if the call before it did not throw, so a missing exception
// fails the test.
TEST(Point3, ArchiveInTheWrongModeOrShortOfDataRaises) {
  const unsigned char bytes[16] = {};
  CArchive load(bytes, sizeof bytes);
  double d = 0;
  try {
    load.Write(&d, sizeof d);
    ADD_FAILURE() << "writing into a loading archive";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause(), CArchiveException::kBadMode);
  }
  CArchive store(nullptr);
  try {
    store.Read(&d, sizeof d);
    ADD_FAILURE() << "reading from a storing archive";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause(), CArchiveException::kBadMode);
  }
  CPoint3 p;
  try {
    p.Serialize(load);  // 16 bytes: the third double is missing
    ADD_FAILURE() << "loading past the end";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause(), CArchiveException::kEndOfFile);
  }
  // The refusal has to surface from Serialize() itself, without a separate flush or close.
  FailingSink sink;
  CArchive to_sink(&sink);
  try {
    p.Serialize(to_sink);
    ADD_FAILURE() << "a sink that refuses the bytes";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.cause(), CArchiveException::kWriteFailed);
  }
}

}  // namespace
