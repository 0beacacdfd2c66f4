// A decoder's store for the tests of what a picture costs: it announces any size, makes every
// level straight at its size in one colour (a uniform bitmap, a row's cost) and every part of a
// level by itself, and records the levels it was asked to make and the parts it decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvPixelFormat.h"

namespace app::testsupport {

class TCountingStore : public TReducingBitmapStore {
public:
  std::vector<int32_t> Decoded;
  std::vector<TRect> Parts;
  TCountingStore(int32_t W, int32_t H) : TReducingBitmapStore(u"counted", {W, H}, PixelFormatR8G8B8, TStoreHook{}) {}
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override {
    Decoded.push_back(Level);
    return New<TUniformBitmap>(ReducedSize({Params.Width, Params.Height}, Level), PixelFormatR8G8B8);
  }
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override {
    Parts.push_back(Window);
    Decoded.push_back(Level);
    RefPtr<TSysBitmap> B = CreateSysBitmap(Window.Width(), Window.Height(), PixelFormatR8G8B8);
    B->FillRect({0, 0, B->Width, B->Height}, 0xFF102030u);
    return B;
  }
};

}  // namespace app::testsupport
