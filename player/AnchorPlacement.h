// The nine-way anchor rule that places the logo and the navigation panel on the screen, and
// the reading of runs of brace-delimited tokens into a hash list (linked audio of the music
// options). Free functions without state.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvHashUtils.h"

namespace app {

// Anchor numbers, in the order of the names the placement options accept.
enum TAnchorKind : int32_t {
  ak_LeftTop = 0,
  ak_Top = 1,
  ak_RightTop = 2,
  ak_Right = 3,
  ak_RightBottom = 4,
  ak_Bottom = 5,
  ak_LeftBottom = 6,
  ak_Left = 7,
  ak_Center = 8,
};

// AnchorPos: the point of the area in per cent (-100 left or top edge, 0 centre, 100 right or
// bottom edge); AnchorAlign: the point of the placed rectangle that lies there, on the same
// scale. Offset is a distance in per cent from the edge towards the centre. Unknown anchors
// centre.
void AnchorOffsets(int32_t Anchor, float Offset, TFloatPoint& AnchorPos, TFloatPoint& AnchorAlign);
// Rect of Width x Height placed in Area by the anchor (single precision, ties to even).
void PlaceAnchoredRect(TRect& Rect, const TFloatPoint& AnchorPos, const TFloatPoint& AnchorAlign, const TRect& Area,
                       int32_t Width, int32_t Height);

// Enters every "{...}" token at the start of Text, written back to back, with Value (a later
// equal token replaces the value). 0 when the whole text was read, else the 1-based position of
// the first character that begins no token. A token without its closing brace runs to the end.
int32_t AddBraceList(TIntHashList& List, int32_t Value, const std::u16string& Text);
// The UTF-8 form of Count characters of Text from the 1-based Start as key.
void SetHashValueRange(TIntHashList& List, int32_t Value, const std::u16string& Text, int32_t Start, int32_t Count);
int32_t GetHashValue(const TIntHashList& List, const std::u16string& Text, int32_t Default);

}  // namespace app
