// The pixels a store makes its levels of when they are made from another picture of the same
// size (the mask of a picture, a recoloured copy): each level, or each part of one, is asked of
// the source through the sizing function at that level's size, so that the source makes that
// level or that part of it and nothing finer, however far a chain of such stores reaches.
#pragma once

#include <cstdint>

#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"

namespace app {

// The part Window (in the pixels of level Level; WholeLevel: all of it) of level Level of
// Source's picture, as a bitmap of that part (cut to the level) in Format that the caller may
// change; where the source gives one colour (a picture that could not be made) a TUniformBitmap
// of it, whose rows are one row. The source makes that part of its level Level, or, where Level
// is finer than the source makes for a caller (its texture ceiling), of the level it gives
// instead, stretched to the part. Null when nothing of the part is left or the source gives
// nothing.
RefPtr<TSysBitmap> SourceLevelPart(TBitmapStore* Source, int32_t Level, const TRect& Window, TPixelFormat* Format);

}  // namespace app
