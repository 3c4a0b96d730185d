// CTransform: the two vector operations (aliasing allowed) and the 96-byte
// serialisation.
#include "veltra/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Each row is a local axis written in base components: X goes to (0, 1, 0), Y to (-1, 0, 0) and Z
// stays. Copying nine doubles from row(0) relies on the three rows lying next to each other.
CTransform rotated_quarter_turn() {
  CTransform t;
  const double rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  std::memcpy(t.row(0), rows, sizeof rows);
  return t;
}

TEST(Transform, TheIdentityMapsEveryVectorToItselfBothWays) {
  const CTransform t;
  const double in[3] = {1.5, -2.0, 1e6};
  double out[3];
  t.LocalToBaseVector(in, out);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], in[i]);
  t.BaseToLocalVector(in, out);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], in[i]);
}

TEST(Transform, TheRowsTurnVectorsAndTheTwoOperationsUndoEachOther) {
  const CTransform t = rotated_quarter_turn();
  struct Case {
    double local[3], base[3];
  };
  // The last case adds the weighted rows: 1*(0, 1, 0) + 2*(-1, 0, 0) + 3*(0, 0, 1) = (-2, 1, 3).
  // Swapping the two operations would flip the signs in x and y.
  const Case cases[] = {
      {{10, 0, 0}, {0, 10, 0}}, {{0, 10, 0}, {-10, 0, 0}}, {{1, 2, 3}, {-2, 1, 3}}};
  for (const Case& c : cases) {
    double out[3];
    t.LocalToBaseVector(c.local, out);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], c.base[i]);
    t.BaseToLocalVector(c.base, out);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], c.local[i]);
  }
}

TEST(Transform, InAndOutMayBeTheSameArray) {
  const CTransform t = rotated_quarter_turn();
  double v[3] = {1, 2, 3};
  // The new y needs the old x. Storing -2 in v[0] before y is worked out would give -2 there
  // instead of 1.
  t.LocalToBaseVector(v, v);
  EXPECT_DOUBLE_EQ(v[0], -2);
  EXPECT_DOUBLE_EQ(v[1], 1);
  EXPECT_DOUBLE_EQ(v[2], 3);
  t.BaseToLocalVector(v, v);
  EXPECT_DOUBLE_EQ(v[0], 1);
  EXPECT_DOUBLE_EQ(v[1], 2);
  EXPECT_DOUBLE_EQ(v[2], 3);
}

TEST(Transform, RowsAreUsedAsStoredWithoutNormalising) {
  CTransform t;
  // Row 0 becomes (2, 0, 0), so a unit x comes out as 2; scaling the row to unit length would give
  // 1.
  t.row(0)[0] = 2.0;
  const double in[3] = {1, 0, 0};
  double out[3];
  t.LocalToBaseVector(in, out);
  EXPECT_EQ(out[0], 2.0);
}

TEST(Transform, SerialisedAndReadBackBitForBitAsNinetySixLittleEndianBytes) {
  CTransform t;
  // These values expose any conversion on the way: the sign of -0.0, a subnormal, a NaN and an
  // infinity. The checks below use memcmp because NaN never equals itself and -0.0 == 0.0.
  const double values[12] = {1.0,  -0.0, 1e-310, std::numeric_limits<double>::quiet_NaN(),
                             -1.5, 3.25, 0.1,    1e300,
                             -7,   8,    9,      std::numeric_limits<double>::infinity()};
  std::memcpy(t.v, values, sizeof values);
  CArchive out(nullptr);
  t.Serialize(out);
  ASSERT_EQ(out.stored().size(), 96u);
  // 1.0 is 0x3FF0000000000000: its first byte on the wire is the lowest.
  EXPECT_EQ(out.stored()[0], 0x00);
  EXPECT_EQ(out.stored()[7], 0x3F);
  EXPECT_EQ(out.stored()[6], 0xF0);

  // An archive built over bytes makes the same Serialize call read instead of store.
  CArchive in(out.stored().data(), out.stored().size());
  CTransform back;
  back.Serialize(in);
  EXPECT_EQ(std::memcmp(back.v, values, sizeof values), 0);

  CTransform copy(back);
  EXPECT_EQ(std::memcmp(copy.v, values, sizeof values), 0);
}

TEST(Transform, ReadingFromTooFewBytesFails) {
  // One byte short: eleven doubles fit in 88 bytes, and the twelfth finds only seven.
  const unsigned char bytes[95] = {};
  CArchive in(bytes, sizeof bytes);
  CTransform t;
  EXPECT_THROW(t.Serialize(in), CArchiveException);
}

}  // namespace
