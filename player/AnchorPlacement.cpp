/*
 * Turns an anchor number into a point of the area and a point of the rectangle, both in per cent,
 * and then into pixels, each axis on its own. The second half reads brace tokens into a hash list
 * under UTF-8 keys, and the lookup converts its text the same way, so keys match only when the
 * braces are included.
 */
#include "player/AnchorPlacement.h"

#include "foundation/kvUTF8.h"

namespace app {

void AnchorOffsets(int32_t Anchor, float Offset, TFloatPoint& AnchorPos, TFloatPoint& AnchorAlign) {
  // Near lies on the left or top side, Far mirrors it: an Offset of 10 gives -90 and 90, an Offset
  // of 100 gives 0, the centre, for both.
  const float Near = Offset - 100.0f, Far = 100.0f - Offset;
  switch (Anchor) {
    case ak_LeftTop: AnchorPos = {Near, Near}; AnchorAlign = {-100, -100}; break;
    case ak_Top: AnchorPos = {0, Near}; AnchorAlign = {0, -100}; break;
    case ak_RightTop: AnchorPos = {Far, Near}; AnchorAlign = {100, -100}; break;
    case ak_Right: AnchorPos = {Far, 0}; AnchorAlign = {100, 0}; break;
    case ak_RightBottom: AnchorPos = {Far, Far}; AnchorAlign = {100, 100}; break;
    case ak_Bottom: AnchorPos = {0, Far}; AnchorAlign = {0, 100}; break;
    case ak_LeftBottom: AnchorPos = {Near, Far}; AnchorAlign = {-100, 100}; break;
    case ak_Left: AnchorPos = {Near, 0}; AnchorAlign = {-100, 0}; break;
    // ak_Center has no case of its own and lands here with the unknown numbers; Offset has no
    // effect on it.
    default: AnchorPos = {0, 0}; AnchorAlign = {0, 0}; break;
  }
}

namespace {

// The start of a Size-long run placed by the anchor along one axis of the span Lo..Hi.
int32_t PlaceAxis(int32_t Lo, int32_t Hi, float Pos, float Align, int32_t Size) {
  // With Lo 0, Hi 1920, Pos 90, Align 100 and Size 200, Point is 1824 and Shift the whole 200, so
  // the run starts at 1624 and ends at the anchor point. Align -100 makes Shift 0, Align 0 half of
  // Size.
  const float Span = float(Hi - Lo);
  const float Point = Span * (Pos / 100.0f + 1.0f) * 0.5f;
  const float Shift = (Align + 100.0f) * float(Size) / 200.0f;
  return Round32(Point) + Lo - Round32(Shift);
}

}  // namespace

void PlaceAnchoredRect(TRect& Rect, const TFloatPoint& AnchorPos, const TFloatPoint& AnchorAlign, const TRect& Area,
                       int32_t Width, int32_t Height) {
  // The far edges are the near ones plus the size, so rounding moves the rectangle but never
  // changes its size. Nothing clips it to Area.
  Rect.Left = PlaceAxis(Area.Left, Area.Right, AnchorPos.X, AnchorAlign.X, Width);
  Rect.Right = Rect.Left + Width;
  Rect.Top = PlaceAxis(Area.Top, Area.Bottom, AnchorPos.Y, AnchorAlign.Y, Height);
  Rect.Bottom = Rect.Top + Height;
}

int32_t AddBraceList(TIntHashList& List, int32_t Value, const std::u16string& Text) {
  const int32_t N = Length(Text);
  // P and Q are 1-based, hence the -1 at each index. "{a}{b}x" enters "{a}" and "{b}" and returns
  // 7; an empty text returns 0.
  int32_t P = 1;
  while (P <= N && Text[size_t(P - 1)] == u'{') {
    int32_t Q = P;
    while (Q <= N && Text[size_t(Q - 1)] != u'}') ++Q;
    SetHashValueRange(List, Value, Text, P, Q - P + 1);
    P = Q + 1;
  }
  // Tokens read before the offending character stay in the list.
  return P <= N ? P : 0;
}

void SetHashValueRange(TIntHashList& List, int32_t Value, const std::u16string& Text, int32_t Start, int32_t Count) {
  List.SetValue(UnicodeToUtf8Range(Text, Start, Count), Value);
}

int32_t GetHashValue(const TIntHashList& List, const std::u16string& Text, int32_t Default) {
  return List.GetValue(UnicodeToUtf8(Text), Default);
}

}  // namespace app
