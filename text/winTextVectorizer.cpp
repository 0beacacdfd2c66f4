/*
 * Converts the native outline buffer of GetGlyphOutline into a TPath, fits such a path into a
 * horizontal range, and splits a font name that carries style words. ReadGlyphOutline walks
 * polygons and, inside each, curve records, appending points to the path. FitGlyphOutline then
 * works on a filled path in place and changes only X.
 */
#include "text/winTextVectorizer.h"

#include <algorithm>
#include <cstring>

#include "foundation/kvFloatTypes.h"
#include "foundation/kxExceptions.h"
#include "imaging/kvFColor.h"

namespace app {

namespace {

constexpr int32_t PolygonHeaderSize = 16;  // cb, type, start point
constexpr int32_t CurveHeaderSize = 4;     // type, point count
constexpr int32_t PointSize = 8;           // two 16.16 values

// Reads fields at byte offsets without any bounds check, so callers must first make sure the bytes
// are there. It only views the data, which must outlive it.
class OutlineBuffer {
public:
  explicit OutlineBuffer(std::span<const uint8_t> AData) : Data(AData) {}

  uint32_t DWord(int32_t At) const { return Read<uint32_t>(At); }
  uint16_t Word(int32_t At) const { return Read<uint16_t>(At); }
  TFloatPoint Point(int32_t At) const { return {FixedToFloat(Read<int32_t>(At)), FixedToFloat(Read<int32_t>(At + 4))}; }

private:
  template <class T>
  T Read(int32_t At) const {
    // Copying the bytes avoids any alignment demand on the buffer.
    T V{};
    std::memcpy(&V, Data.data() + At, sizeof(T));
    return V;
  }
  std::span<const uint8_t> Data;
};

void AddPoint(TPath& Path, const TFloatPoint& P, int32_t Kind) { PathAddPoint(Path, P.X, P.Y, Kind); }

// One curve record of Count points from At.
void ReadCurve(const OutlineBuffer& B, uint16_t Type, int32_t At, int32_t Count, TPath& Path) {
  switch (Type) {
    case OutlinePrimLine:
      for (int32_t I = 0; I < Count; ++I) AddPoint(Path, B.Point(At + I * PointSize), pk_LineTo);
      break;
    case OutlinePrimQSpline:
      // All points but the last are off-curve controls, and the on-curve point between two
      // controls is implied as their midpoint. Points P0, P1, P2 give P0, mid(P0, P1), P1, P2,
      // that is two quadratic segments. A record of one point adds nothing.
      for (int32_t I = 0; I + 1 < Count; ++I) {
        const TFloatPoint Control = B.Point(At + I * PointSize);
        const TFloatPoint Next = B.Point(At + (I + 1) * PointSize);
        AddPoint(Path, Control, pk_Quad);
        if (I + 2 == Count)
          AddPoint(Path, Next, pk_Quad);
        else
          AddPoint(Path, {(Control.X + Next.X) * 0.5f, (Control.Y + Next.Y) * 0.5f}, pk_Quad);
      }
      break;
    case OutlinePrimCSpline:
      for (int32_t I = 0; I < Count; ++I) AddPoint(Path, B.Point(At + I * PointSize), pk_Cubic);
      break;
    default:
      break;  // a kind of record this reader does not know
  }
}

}  // namespace

void ReadGlyphOutline(std::span<const uint8_t> Buffer, TPath& Path) {
  const OutlineBuffer B(Buffer);
  // Offsets are int32_t, so the size is capped to their range.
  const int32_t Size = static_cast<int32_t>(std::min<size_t>(Buffer.size(), INT32_MAX));
  int32_t Polygon = 0;
  while (Size - Polygon >= PolygonHeaderSize) {
    const int32_t Rest = Size - Polygon;
    // A header's size below its own would never advance; beyond the buffer it is cut.
    const int32_t Cb = static_cast<int32_t>(std::clamp<int64_t>(B.DWord(Polygon), PolygonHeaderSize, Rest));
    APP_ASSERT(B.DWord(Polygon + 4) == OutlinePolygonType, u"'GetGlyphOutline: don't exist HeaderType");
    // The start point is stored only in the header; the curve records continue from it.
    AddPoint(Path, B.Point(Polygon + 8), pk_MoveTo);
    const int32_t End = Polygon + Cb;
    int32_t Curve = Polygon + PolygonHeaderSize;
    while (End - Curve >= CurveHeaderSize + PointSize) {
      const uint16_t Type = B.Word(Curve);
      const int32_t Declared = B.Word(Curve + 2);
      // A record cut short yields just its whole points: with 30 bytes left, (30 - 4) / 8 = 3 at
      // most.
      const int32_t Count = std::min(Declared, (End - Curve - CurveHeaderSize) / PointSize);
      ReadCurve(B, Type, Curve + CurveHeaderSize, Count, Path);
      // Advancing by the declared count, not the cut one, carries a truncated record past End and
      // so ends the loop instead of reading leftovers as a new record.
      Curve += Declared * PointSize + CurveHeaderSize;
    }
    Polygon = End;
  }
}

// Moves the outline right until it starts at A or later, then squeezes it if it extends past A +
// B. With A = 2, B = 10 and X from 0 to 15, the shift gives 2 to 17 and the factor 10 / 15 brings
// the right edge to 12. An outline that already fits is left alone.
void FitGlyphOutline(TPath& Path, int32_t A, int32_t B) {
  if (Path.Count <= 0) return;
  const int32_t N = std::min(Path.Count, static_cast<int32_t>(Path.Points.size()));
  float MinX = Path.Points[0].X, MaxX = Path.Points[0].X;
  for (int32_t I = 1; I < N; ++I) {
    MinX = std::min(MinX, Path.Points[size_t(I)].X);
    MaxX = std::max(MaxX, Path.Points[size_t(I)].X);
  }
  const float Shift = static_cast<float>(A) - MinX;
  if (Shift > 0 && MinX < MaxX) {
    for (int32_t I = 0; I < N; ++I) Path.Points[size_t(I)].X += Shift;
    MinX += Shift;
    MaxX += Shift;
  }
  // MaxX > MinX also keeps the division below from a zero width.
  if (MaxX - static_cast<float>(A) - static_cast<float>(B) > 0 && MaxX > MinX) {
    const double Factor = (double(A) + double(B) - double(MinX)) / (double(MaxX) - double(MinX));
    for (int32_t I = 0; I < N; ++I) {
      float& X = Path.Points[size_t(I)].X;
      X = static_cast<float>((double(X) - MinX) * Factor + MinX);
    }
  }
}

// Splits "Arial:Bold, Italic:x" into the face "Arial" and the bits fs_Bold | fs_Italic; what
// follows a second colon is ignored. FaceName must not be the same string as FontName, which is
// still read after the assignment.
void ParseGlyphFontName(const std::u16string& FontName, std::u16string& FaceName, uint8_t& Style) {
  Style = 0;
  const size_t Colon = FontName.find(u':');
  FaceName = FontName.substr(0, Colon);
  if (Colon == std::u16string::npos) return;
  const size_t ListEnd = FontName.find(u':', Colon + 1);
  const std::u16string List = FontName.substr(Colon + 1, ListEnd == std::u16string::npos ? std::u16string::npos
                                                                                          : ListEnd - Colon - 1);
  struct StyleName {
    const char16_t* Name;
    uint8_t Bit;
  };
  static constexpr StyleName Names[] = {
      {u"Bold", fs_Bold}, {u"Italic", fs_Italic}, {u"Underline", fs_Underline}, {u"StrikeOut", fs_StrikeOut}};
  size_t At = 0;
  // At most four words are read. Matching is exact and case-sensitive, and only blanks before a
  // word are skipped, so "Bold ," sets no bit.
  for (int32_t Item = 0; Item < 4 && At <= List.size(); ++Item) {
    while (At < List.size() && (List[At] == u' ' || List[At] == u'\t')) ++At;
    const size_t Comma = List.find(u',', At);
    const std::u16string Word = List.substr(At, Comma == std::u16string::npos ? std::u16string::npos : Comma - At);
    for (const StyleName& N : Names)
      if (Word == N.Name) Style |= N.Bit;
    if (Comma == std::u16string::npos) break;
    At = Comma + 1;
  }
}

}  // namespace app
