// Float geometry: rectangles, normalisation, bases and fixed point.
#include "foundation/kvFloatTypes.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace app {
namespace floattypes_test {

// Checks the rectangle, vector, basis and fixed-point helpers against results worked out by hand.
// Where the sign of a zero or the last bit matters, values are compared as bit patterns; where a
// result is approximate, a tolerance is used. Two parameterised suites take their cases from
// tables, and the basis tests turn coordinates into a point and back again. The tests share only
// constants and pure helpers, so their order does not matter.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Float equality takes 0 and -0 as equal and a NaN as unequal to itself; comparing the bits avoids
// both.
uint32_t Bits(float F) { return std::bit_cast<uint32_t>(F); }

TEST(FloatTypes, EmptyFloatRectConstant) {
  EXPECT_EQ(Bits(EmptyFloatRect.Left), 0x7F7FC99Eu);
  EXPECT_EQ(Bits(EmptyFloatRect.Top), 0x7F7FC99Eu);
  // The smallest positive float, not zero. Left is far greater than Right, so the rectangle is
  // inverted and counts as empty.
  EXPECT_EQ(Bits(EmptyFloatRect.Right), 0x00000001u);
  EXPECT_EQ(Bits(EmptyFloatRect.Bottom), 0x00000001u);
  EXPECT_EQ(EmptyFloatRect.Left, 3.4e38f);
  EXPECT_TRUE(IsFloatRectEmpty(EmptyFloatRect));
}

struct IntersectCase {
  const char* Name;
  TFloatRect A, B;
  bool Result;
  TFloatRect Expected;
};

class IntersectFloatRectTest : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(IntersectFloatRectTest, Cases) {
  const IntersectCase& C = GetParam();
  // Starts with edges that no case expects, so an edge left unwritten shows up, also when the
  // result is false.
  TFloatRect R{-1, -1, -1, -1};
  EXPECT_EQ(IntersectFloatRect(R, C.A, C.B), C.Result);
  EXPECT_EQ(Bits(R.Left), Bits(C.Expected.Left));
  EXPECT_EQ(Bits(R.Top), Bits(C.Expected.Top));
  EXPECT_EQ(Bits(R.Right), Bits(C.Expected.Right));
  EXPECT_EQ(Bits(R.Bottom), Bits(C.Expected.Bottom));
}

// For "Touching", the left edge is max(0, 10) = 10 and the right edge min(10, 20) = 10: zero width
// counts as no intersection, and the result is the empty constant, not {10, 0, 10, 10}.
INSTANTIATE_TEST_SUITE_P(
    Table, IntersectFloatRectTest,
    ::testing::Values(
        IntersectCase{"Disjoint", {0, 0, 10, 10}, {20, 20, 30, 30}, false, EmptyFloatRect},
        IntersectCase{"Self", {1, 2, 3, 4}, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
        IntersectCase{"Overlap", {0, 0, 10, 10}, {5, -5, 15, 5}, true, {5, 0, 10, 5}},
        IntersectCase{"Inside", {0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
        IntersectCase{"Touching", {0, 0, 10, 10}, {10, 0, 20, 10}, false, EmptyFloatRect},
        // A comparison with a NaN replaces nothing.
        IntersectCase{"NaNEdge", {0, 0, 10, 10}, {NaN, 2, NaN, 8}, true, {0, 2, 10, 8}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The destination is also the first source, so writing an edge must not disturb the ones still to
// be compared.
TEST(FloatTypes, IntersectIntoOneOfItsArguments) {
  TFloatRect R{0, 0, 10, 10};
  EXPECT_TRUE(IntersectFloatRect(R, R, FloatRect(5, 5, 20, 20)));
  EXPECT_TRUE(FloatRectsEqual(R, FloatRect(5, 5, 10, 10)));
}

TEST(FloatTypes, EmptinessEqualityAndOffsets) {
  EXPECT_TRUE(IsFloatRectEmpty(FloatRect(0, 0, 0, 5)));
  // Top 5 lies below Bottom 4: an inverted rectangle is empty, just as one of zero width is.
  EXPECT_TRUE(IsFloatRectEmpty(FloatRect(0, 5, 1, 4)));
  EXPECT_FALSE(IsFloatRectEmpty(FloatRect(0, 0, 1, 1)));
  EXPECT_FALSE(IsFloatRectEmpty(FloatRect(NaN, 0, 1, 1)));  // a NaN edge is not empty
  EXPECT_FALSE(FloatRectsEqual(FloatRect(NaN, 0, 1, 1), FloatRect(NaN, 0, 1, 1)));
  // FloatBounds takes a width and a height: 1 + 3 = 4 and 2 + 4 = 6.
  EXPECT_TRUE(FloatRectsEqual(FloatBounds(1, 2, 3, 4), FloatRect(1, 2, 4, 6)));
  EXPECT_TRUE(FloatRectsEqual(SizeToFloatRect(7, 9), FloatRect(0, 0, 7, 9)));
  EXPECT_TRUE(FloatRectsEqual(RectToFloatRect(TRect{-1, 2, 3, 4}), FloatRect(-1, 2, 3, 4)));
  EXPECT_EQ(FloatRectWidth(FloatRect(1, 2, 4, 8)), 3.0f);
  EXPECT_EQ(FloatRectHeight(FloatRect(1, 2, 4, 8)), 6.0f);

  // Each edge is summed in Double and rounded once to Single.
  TFloatRect R = FloatRect(1, 0, 16777216.0f, 0);
  // Floats from 16777216 (2^24) upwards are 2 apart, so 16777216.5 rounds back and Right stays put
  // while Left moves.
  EXPECT_TRUE(OffsetFloatRect(R, 0.5, 1.0000001));
  EXPECT_EQ(R.Left, 1.5f);
  EXPECT_EQ(R.Right, 16777216.0f);
  EXPECT_EQ(R.Top, static_cast<float>(1.0000001));
}

TEST(FloatTypes, MinMaxAndRangeWithNaN) {
  // A comparison with NaN is false, and the second argument is then the result. Swapping the
  // arguments therefore changes the answer when one is NaN.
  EXPECT_EQ(MaxSingle(NaN, 1), 1.0f);
  EXPECT_TRUE(std::isnan(MaxSingle(1, NaN)));
  EXPECT_EQ(MinSingle(NaN, 1), 1.0f);
  EXPECT_TRUE(std::isnan(MinSingle(1, NaN)));
  EXPECT_EQ(MaxSingle(2, 3), 3.0f);
  EXPECT_EQ(MinSingle(2, 3), 2.0f);
  EXPECT_EQ(EnsureRangeSingle(5, 0, 1), 1.0f);
  EXPECT_EQ(EnsureRangeSingle(-5, 0, 1), 0.0f);
  EXPECT_EQ(EnsureRangeSingle(0.5f, 0, 1), 0.5f);
  EXPECT_EQ(EnsureRangeSingle(0.5f, 2, 1), 2.0f);  // Lo is tested first
}

TEST(FloatTypes, VectorsAndPoints) {
  const TFlatVector V = FlatVector(3, -4);
  // A plus turn maps (X, Y) to (-Y, X), a minus turn to (Y, -X).
  EXPECT_EQ(RotatePlus90(V).X, 4.0f);
  EXPECT_EQ(RotatePlus90(V).Y, 3.0f);
  EXPECT_EQ(RotateMinus90(V).X, -4.0f);
  EXPECT_EQ(RotateMinus90(V).Y, -3.0f);
  // The sign is flipped by its bit: zero becomes minus zero.
  EXPECT_EQ(Bits(RotatePlus90(FlatVector(1, 0)).X), 0x80000000u);
  EXPECT_EQ(DotProduct(FlatVector(1, 2), FlatVector(3, 4)), 11.0f);
  const T3DPoint X = CrossProduct3D(Vector3D(1, 0, 0), Vector3D(0, 1, 0));
  EXPECT_EQ(X.X, 0.0f);
  EXPECT_EQ(X.Y, 0.0f);
  EXPECT_EQ(X.Z, 1.0f);
  // The differences are 2, 3 and 6, and the root of 4 + 9 + 36 is 7.
  EXPECT_EQ(Distance3D(Point3D(1, 2, 3), Point3D(3, 5, 9)), 7.0f);
  // The X edges add up to 4294967246, beyond 32 signed bits; half of that is 2147483623, which is
  // then rounded to a float on both sides of the comparison.
  const TFloatPoint C = RectCenter(TRect{2147483600, -3, 2147483646, 4});
  EXPECT_EQ(C.X, 2147483623.0f);  // no wrap of the 32-bit sum
  EXPECT_EQ(C.Y, 0.5f);
  // With the unit points as input, each weight ends up alone in one coordinate, so swapped weights
  // would show.
  const T3DPoint W = WeightedSum3D3(Point3D(1, 0, 0), Point3D(0, 1, 0), Point3D(0, 0, 1), 2, 3, 4);
  EXPECT_EQ(W.X, 2.0f);
  EXPECT_EQ(W.Y, 3.0f);
  EXPECT_EQ(W.Z, 4.0f);
  const TFlatVector F = WeightedSumFlat(FlatVector(1, 2), FlatVector(3, 4), 0.5f, 2);
  EXPECT_EQ(F.X, 6.5f);
  EXPECT_EQ(F.Y, 9.0f);
  EXPECT_TRUE(FloatPointsEqual(PointAddVector(FloatPoint(1, 1), FlatVectorFromTo(FloatPoint(0, 0), FloatPoint(2, 3))),
                               FloatPoint(3, 4)));
}

TEST(FloatTypes, Normalisation) {
  EXPECT_TRUE(IsNonZero(3e-39));
  // This is 1 / 3.4e38, and the bound itself still counts as zero. The magnitude decides, so
  // -1e-40 is zero too.
  EXPECT_FALSE(IsNonZero(2.9411764705882355e-39));
  EXPECT_FALSE(IsNonZero(-1e-40));
  EXPECT_NEAR(FastInvSqrt(4), 0.5f, 1e-5f);
  EXPECT_NEAR(FastInvSqrt(25), 0.2f, 1e-5f);

  // A zero vector has no direction to scale; it stays zero instead of turning into NaN.
  const TFlatVector Z = ScaleToLength(FlatVector(0, 0), 10);
  EXPECT_EQ(Z.X, 0.0f);
  EXPECT_EQ(Z.Y, 0.0f);
  const TFlatVector S = ScaleToLength(FlatVector(3, 4), 10);
  EXPECT_NEAR(S.X, 6.0f, 1e-4f);
  EXPECT_NEAR(S.Y, 8.0f, 1e-4f);

  const T3DPoint N = Normalize3D(Vector3D(0, 3, 4));
  EXPECT_NEAR(N.Y, 0.6f, 1e-5f);
  EXPECT_NEAR(N.Z, 0.8f, 1e-5f);
  const T3DPoint N0 = Normalize3D(Vector3D(0, 0, 0));
  EXPECT_EQ(N0.X, 0.0f);

  // Divides by the largest magnitude, 4, and keeps the signs.
  const TFlatVector M = NormalizeMaxAbs(FlatVector(-4, 2));
  EXPECT_EQ(M.X, -1.0f);
  EXPECT_EQ(M.Y, 0.5f);
  const TFlatVector M0 = NormalizeMaxAbs(FlatVector(0, 0));
  EXPECT_EQ(M0.X, 0.0f);
  EXPECT_EQ(M0.Y, 0.0f);
}

TEST(FloatTypes, TwoDBasis) {
  T2DBasis B;
  // The determinant is 2 * 2 - 4 * 1 = 0. Init then returns false and leaves InvDet at 0, which
  // makes CoordsOf answer (0, 0) for the point below.
  EXPECT_FALSE(B.Init(FloatPoint(1, 1), FlatVector(2, 4), FlatVector(1, 2)));  // parallel axes
  EXPECT_EQ(B.InvDet, 0.0);
  const TFloatPoint Z = B.CoordsOf(FloatPoint(5, 7));
  EXPECT_EQ(Z.X, 0.0f);
  EXPECT_EQ(Z.Y, 0.0f);

  ASSERT_TRUE(B.Init(FloatPoint(10, 20), FlatVector(2, 0), FlatVector(1, 3)));
  EXPECT_DOUBLE_EQ(B.InvDet, 1.0 / 6.0);
  // X is 10 + 1.5 * 2 - 2 * 1 = 11, Y is 20 + 1.5 * 0 - 2 * 3 = 14.
  const TFloatPoint P = B.PointAt(1.5f, -2);
  EXPECT_EQ(P.X, 11.0f);
  EXPECT_EQ(P.Y, 14.0f);
  const TFloatPoint UV = B.CoordsOf(P);
  EXPECT_NEAR(UV.X, 1.5f, 1e-6f);
  EXPECT_NEAR(UV.Y, -2.0f, 1e-6f);
}

TEST(FloatTypes, ThreeDBasis) {
  T3DBasis B;
  // The third axis is the sum of the other two, so the three span only a plane and the determinant
  // is 0.
  EXPECT_FALSE(B.Init(Point3D(0, 0, 0), Vector3D(1, 0, 0), Vector3D(0, 1, 0), Vector3D(1, 1, 0)));
  EXPECT_EQ(B.InvDet, 0.0);  // keeps the determinant

  ASSERT_TRUE(B.Init(Point3D(1, -2, 3), Vector3D(2, 0.5f, 0), Vector3D(-0.25f, 1.5f, 0.75f), Vector3D(0.5f, 0, 3)));
  struct UVW {
    float U, V, W;
  };
  for (const UVW& C : {UVW{0, 0, 0}, UVW{1, 2, 3}, UVW{-0.5f, 0.25f, 7}, UVW{100, -40, 0.125f}}) {
    const T3DPoint P = B.PointAt(C.U, C.V, C.W);
    const T3DPoint Back = B.CoordsOf(P);
    // The tolerance grows with the coordinate: about 0.01 for 100, 0.0001 near zero.
    EXPECT_NEAR(Back.X, C.U, 1e-4f * (1 + std::fabs(C.U)));
    EXPECT_NEAR(Back.Y, C.V, 1e-4f * (1 + std::fabs(C.V)));
    EXPECT_NEAR(Back.Z, C.W, 1e-4f * (1 + std::fabs(C.W)));
    const T3DPoint D = B.DirectionAt(C.U, C.V, C.W);
    // A direction leaves the origin out; a point is the origin plus that direction.
    EXPECT_EQ(P.X, B.Origin.X + D.X);
  }
  // Scaled coordinates with S = 1 are the plain ones.
  const T3DPoint P = B.PointAt(1, 2, 3);
  const T3DPoint S1 = B.CoordsOfScaled(P, 1);
  const T3DPoint C1 = B.CoordsOf(P);
  EXPECT_EQ(S1.X, C1.X);
  EXPECT_EQ(S1.Y, C1.Y);
  EXPECT_EQ(S1.Z, C1.Z);

  T3DBasis Same = B;
  // InvDet takes no part in the equality, which looks at the origin and axes.
  Same.InvDet = 12345;
  EXPECT_TRUE(T3DBasisEqual(B, Same));
  Same.C.Z = 2;
  EXPECT_FALSE(T3DBasisEqual(B, Same));
}

struct FixedCase {
  float X;
  int32_t Fixed;
};

class FloatToFixedTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FloatToFixedTest, RoundsHalfDownToEven) { EXPECT_EQ(FloatToFixed(GetParam().X), GetParam().Fixed); }

INSTANTIATE_TEST_SUITE_P(Table, FloatToFixedTest,
                         ::testing::Values(FixedCase{1.0f, 65536}, FixedCase{1.0f / 65536, 0},
                                           FixedCase{2.0f / 65536, 2}, FixedCase{3.0f / 65536, 2},
                                           FixedCase{0, 0}, FixedCase{-1.0f, -65536}, FixedCase{0.5f, 32768}));

TEST(FloatTypes, FixedPoint) {
  EXPECT_EQ(FixedToFloat(65536), 1.0f);
  EXPECT_EQ(FixedToFloat(-32768), -0.5f);
  // X fills the low 32 bits (0x00010000), Y the high 32 bits (-65536 is 0xFFFF0000).
  EXPECT_EQ(FloatPointToFixed(FloatPoint(1, -1)), 0xFFFF000000010000ull);
}

}  // namespace floattypes_test
}  // namespace app
