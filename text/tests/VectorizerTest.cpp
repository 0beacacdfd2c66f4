// The portable half of the GDI vectorizer: outline buffers as GetGlyphOutlineW fills them (built
// here byte by byte), the fit into the black box, and the font description of a FontName.
#include "text/winTextVectorizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/kxExceptions.h"
#include "imaging/kvFColor.h"
#include "text/kvTextElementEx.h"

namespace app::testing {
namespace {

struct TPt {
  float X, Y;
  int32_t Kind;
  friend bool operator==(const TPt&, const TPt&) = default;
};

std::vector<TPt> Points(const TPath& P) {
  std::vector<TPt> R;
  for (int32_t I = 0; I < P.Count; ++I) R.push_back({P.Points[size_t(I)].X, P.Points[size_t(I)].Y, P.Points[size_t(I)].Kind});
  return R;
}

std::string Show(const std::vector<TPt>& V) {
  std::string S;
  for (const TPt& P : V) S += "(" + std::to_string(P.X) + "," + std::to_string(P.Y) + "," + std::to_string(P.Kind) + ")";
  return S;
}

// An outline buffer in the layout GDI fills: per polygon a header (size, type 24, start point)
// and curve records (type, point count, points), points as two 16.16 fixed-point values.
class OutlineBuilder {
public:
  std::vector<uint8_t> Bytes;

  OutlineBuilder& Polygon(double X, double Y, uint32_t Type = 24) {
    Start = Bytes.size();
    U32(0);
    U32(Type);
    Fixed(X);
    Fixed(Y);
    return *this;
  }
  OutlineBuilder& Curve(uint16_t Type, const std::vector<std::pair<double, double>>& Pts) {
    U16(Type);
    U16(uint16_t(Pts.size()));
    for (auto [X, Y] : Pts) {
      Fixed(X);
      Fixed(Y);
    }
    return *this;
  }
  // Writes the polygon's size into its header (or a size of one's own).
  OutlineBuilder& End(int64_t Size = -1) {
    const uint32_t Cb = uint32_t(Size >= 0 ? Size : int64_t(Bytes.size() - Start));
    for (int I = 0; I < 4; ++I) Bytes[Start + size_t(I)] = uint8_t(Cb >> (8 * I));
    return *this;
  }
  TPath Read() const {
    TPath P;
    ReadGlyphOutline(Bytes, P);
    return P;
  }

private:
  void U16(uint16_t V) {
    Bytes.push_back(uint8_t(V));
    Bytes.push_back(uint8_t(V >> 8));
  }
  void U32(uint32_t V) {
    U16(uint16_t(V));
    U16(uint16_t(V >> 16));
  }
  void Fixed(double V) { U32(uint32_t(int32_t(std::lround(V * 65536)))); }
  size_t Start = 0;
};

TEST(GlyphOutlineBuffer, LinesQuadraticAndCubicRecords) {
  struct TCase {
    const char* Name;
    OutlineBuilder Buffer;
    std::vector<TPt> Want;
  };
  const TCase Cases[] = {
      {"lines", OutlineBuilder().Polygon(1, 2).Curve(1, {{3, 2}, {3, 5}}).End(), {{1, 2, 0}, {3, 2, 1}, {3, 5, 1}}},
      // The on-curve point between two control points is implied at their midpoint; the last
      // point of the record ends the last curve itself.
      {"quadratic spline",
       OutlineBuilder().Polygon(0, 0).Curve(2, {{2, 0}, {4, 2}, {4, 4}}).End(),
       {{0, 0, 0}, {2, 0, 2}, {3, 1, 2}, {4, 2, 2}, {4, 4, 2}}},
      {"one quadratic curve", OutlineBuilder().Polygon(0, 0).Curve(2, {{1, 0}, {1, 1}}).End(),
       {{0, 0, 0}, {1, 0, 2}, {1, 1, 2}}},
      {"cubic", OutlineBuilder().Polygon(0, 0).Curve(3, {{1, 0}, {2, 1}, {3, 3}}).End(),
       {{0, 0, 0}, {1, 0, 3}, {2, 1, 3}, {3, 3, 3}}},
      {"fractions and negatives", OutlineBuilder().Polygon(-1.5, 0.25).Curve(1, {{-0.75, -2.5}}).End(),
       {{-1.5f, 0.25f, 0}, {-0.75f, -2.5f, 1}}},
      {"two polygons and a record of an unknown type",
       OutlineBuilder()
           .Polygon(0, 0)
           .Curve(1, {{1, 0}})
           .Curve(7, {{9, 9}, {9, 9}})
           .Curve(1, {{1, 1}})
           .End()
           .Polygon(5, 5)
           .Curve(1, {{6, 5}})
           .End(),
       {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {5, 5, 0}, {6, 5, 1}}},
      {"the outline of a space", OutlineBuilder(), {}},
      // Sizes that reach past the buffer are cut to it: a polygon claiming more, a record
      // claiming more points than follow.
      {"polygon size past the end", OutlineBuilder().Polygon(0, 0).Curve(1, {{1, 0}}).End(4000), {{0, 0, 0}, {1, 0, 1}}},
      {"point count past the end",
       [] {
         OutlineBuilder B;
         B.Polygon(0, 0).Curve(1, {{1, 0}, {2, 0}}).End();
         B.Bytes[18] = 200;  // the record's point count
         return B;
       }(),
       {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}}},
      {"polygon size below its header",
       OutlineBuilder().Polygon(0, 0).End(3).Polygon(1, 1).Curve(1, {{2, 2}}).End(),
       {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}}},
  };
  for (const TCase& C : Cases) {
    const std::vector<TPt> Got = Points(C.Buffer.Read());
    EXPECT_EQ(Got, C.Want) << C.Name << ": " << Show(Got);
  }
}

TEST(GlyphOutlineBuffer, AnotherPolygonTypeFailsAnAssertion) {
  OutlineBuilder B;
  B.Polygon(0, 0, 25).Curve(1, {{1, 0}}).End();
  try {
    B.Read();
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& E) {
    const std::string Text = ExceptionTextToUtf8(E.Message);
    EXPECT_NE(Text.find("'GetGlyphOutline: don't exist HeaderType"), std::string::npos) << Text;
    EXPECT_NE(Text.find("winTextVectorizer.cpp"), std::string::npos) << Text;
  }
}

TEST(GlyphOutlineFit, ShiftsRightOfAAndCompressesToAPlusB) {
  struct TCase {
    const char* Name;
    std::vector<float> X;
    int32_t A, B;
    std::vector<float> Want;
  };
  const TCase Cases[] = {
      {"leaning left of A: moved to start at A", {2, 12, 7}, 5, 10, {5, 15, 10}},
      {"wider than B: compressed to A + B", {5, 20, 12.5f}, 5, 10, {5, 15, 10}},
      {"both: moved, then compressed", {0, 30, 15}, 2, 10, {2, 12, 7}},
      {"inside the black box: unchanged", {6, 14}, 5, 10, {6, 14}},
      {"no width: unchanged", {3, 3}, 5, 10, {3, 3}},
  };
  for (const TCase& C : Cases) {
    TPath P;
    for (float X : C.X) PathAddPoint(P, X, 1, pk_LineTo);
    FitGlyphOutline(P, C.A, C.B);
    std::vector<float> Got;
    for (int32_t I = 0; I < P.Count; ++I) {
      Got.push_back(P.Points[size_t(I)].X);
      EXPECT_EQ(P.Points[size_t(I)].Y, 1) << C.Name;
    }
    EXPECT_EQ(Got, C.Want) << C.Name;
  }
  TPath Empty;
  FitGlyphOutline(Empty, 5, 10);
  EXPECT_EQ(Empty.Count, 0);
}

TEST(GlyphFontName, FaceAndStyleBits) {
  struct TCase {
    std::u16string FontName;
    std::u16string Face;
    uint8_t Style;
  };
  const TCase Cases[] = {
      {u"Arial:Bold,Italic", u"Arial", fs_Bold | fs_Italic},
      {u"Arial:Italic,Bold", u"Arial", fs_Italic | fs_Bold},
      {u"Arial:bold", u"Arial", 0},
      {u"Arial:", u"Arial", 0},
      {u"Arial", u"Arial", 0},
      {u"Times New Roman:Underline,StrikeOut", u"Times New Roman", fs_Underline | fs_StrikeOut},
      {u"Arial: Bold,\tItalic", u"Arial", fs_Bold | fs_Italic},  // blanks and tabs before an item
      {u"Arial:Bold ", u"Arial", 0},                            // but not after it
      {u"Arial:X,Y,Z,W,Bold", u"Arial", 0},                     // four items at most
      {u"Arial:X,Y,Z,Bold", u"Arial", fs_Bold},
      {u"Odd:Face:Bold", u"Odd", 0},  // a colon in the face cuts it; later parts are ignored
      {u"Odd:Bold:Italic", u"Odd", fs_Bold},
      {u"", u"", 0},
  };
  for (const TCase& C : Cases) {
    std::u16string Face = u"x";
    uint8_t Style = 0xFF;
    ParseGlyphFontName(C.FontName, Face, Style);
    EXPECT_TRUE(Face == C.Face) << std::string(C.FontName.begin(), C.FontName.end());
    EXPECT_EQ(Style, C.Style) << std::string(C.FontName.begin(), C.FontName.end());
  }
  // What a text element writes reads back as the same face and style.
  for (uint8_t Style = 0; Style < 16; ++Style) {
    std::u16string Face;
    uint8_t Back = 0;
    ParseGlyphFontName(GlyphFontName(u"Liberation Sans", Style), Face, Back);
    EXPECT_TRUE(Face == u"Liberation Sans");
    EXPECT_EQ(Back, Style);
  }
}

}  // namespace
}  // namespace app::testing
