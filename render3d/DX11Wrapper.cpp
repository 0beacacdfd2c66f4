// The surface buffer pool, format codes, vertex streams, wrapper error texts and the gate that
// logs each kind of device failure once.
#include "render3d/DX11Wrapper.h"

#include <algorithm>

#include "foundation/BaseUtils.h"

namespace app {

// The last list entry is taken out together with its reference, so the caller becomes the owner
// until it hands the item back through Release. A reused buffer keeps its old bytes: resize zeroes
// only what it adds beyond the former size, so callers must not expect cleared memory.
RefPtr<TPoolItem> TSurfMemoryPool::Acquire(int32_t Size) {
  RefPtr<TPoolItem> Item;
  if (Is<TPoolItem>(Items->Last())) Item = RefPtr<TPoolItem>::Adopt(static_cast<TPoolItem*>(Items->ExtractAt(Items->Count - 1)));
  else Item = New<TPoolItem>();
  Item->Data.resize(size_t(std::max(Size, 0)));
  return Item;
}

// The caller's reference moves into the list, so the caller must not touch the item's bytes
// afterwards. A null item is ignored.
void TSurfMemoryPool::Release(RefPtr<TPoolItem> Item) {
  if (Item) Items->Add(Item.Detach());
}

void TSurfMemoryPool::Dispose() {
  if (Items) Items->Clear();
  Items.Reset();
  inherited::Dispose();
}

bool IsRenderTargetFormat(uint8_t Code) { return Code == 1 || Code == 2 || Code == 3 || Code == 6; }

TPixelFormat* SurfacePixelFormat(uint8_t Code) {
  switch (Code) {
    case TexAlpha8: return PixelFormatA8;
    case TexRGB565: return PixelFormatB5G6R5;
    case TexRenderTarget16: return PixelFormatA16R16G16B16;
    case TexY16: return PixelFormatY16;
    default: return PixelFormatA8R8G8B8;
  }
}

TVertexColumns VertexColumns(const TVertexParams& V) {
  auto Byte = [&](int Shift) { return float((V.Color >> Shift) & 0xFF) / 255.0f; };
  // For colour 0x80FF0000 the stream holds red 1, green 0, blue 0 and alpha 128 / 255, about
  // 0.502.
  return {{V.Position.X, V.Position.Y, V.Position.Z, 1.0f},
          {V.TexCoords[0].X, V.TexCoords[0].Y, V.TexCoords[1].X, V.TexCoords[1].Y},
          {Byte(16), Byte(8), Byte(0), Byte(24)}};
}

void FillRectVertices(const TRect& R, const TRect& ViewportRect, uint32_t Color, std::span<TVertexParams, 6> Out) {
  const float W = float(ViewportRect.Width()), H = float(ViewportRect.Height());
  auto At = [&](int32_t X, int32_t Y) {
    TVertexParams V;
    // In a 100 x 50 viewport at (0, 0), pixel (0, 0) becomes (-50, 25) and pixel (100, 50) becomes
    // (50, -25).
    V.Position = {float(X - ViewportRect.Left) - W / 2, float(ViewportRect.Bottom - Y) - H / 2, 0};
    V.Color = Color;
    return V;
  };
  const TVertexParams LT = At(R.Left, R.Top), LB = At(R.Left, R.Bottom), RB = At(R.Right, R.Bottom),
                      RT = At(R.Right, R.Top);
  Out[0] = LT;
  Out[1] = LB;
  Out[2] = RB;
  Out[3] = LT;
  Out[4] = RB;
  Out[5] = RT;
}

TPoint SwapChainBufferSize(int32_t Width, int32_t Height) {
  return {std::min(Width, MaxSwapChainSide), std::min(Height, MaxSwapChainSide)};
}

TRect ScaleRectToBuffer(const TRect& R, const TPoint& Window, const TPoint& Buffer) {
  // A window side of zero or less would divide by zero or mirror the rectangle, so R is returned
  // unscaled.
  if (Window == Buffer || Window.X <= 0 || Window.Y <= 0) return R;
  // The product is formed in 64 bits so that it cannot overflow. With a window 10000 wide and a
  // buffer 8192 wide, 5000 becomes 4096; fractions are cut off.
  auto X = [&](int32_t V) { return int32_t(int64_t(V) * Buffer.X / Window.X); };
  auto Y = [&](int32_t V) { return int32_t(int64_t(V) * Buffer.Y / Window.Y); };
  return {X(R.Left), Y(R.Top), X(R.Right), Y(R.Bottom)};
}

void WrapperErrorTexts(int32_t HR, std::u16string& LogText, std::u16string& DebugText) {
  const int64_t X = int64_t(HR) - int64_t(0x80000000);
  const std::u16string Head = u"DX11Wrapper err = " + IntToHexStr(uint64_t(X), 4) + u" ";
  LogText = Head + IntToStr(X);
  DebugText = Head + IntToStr(int32_t(uint32_t(HR) ^ 0x80000000u));
}

bool TFailureLogGate::FirstOfKind(const std::u16string& Kind) {
  std::lock_guard Guard(Mutex);
  // The limit is tested before the search, so once 64 kinds are stored the answer is false without
  // a search.
  if (Seen.size() >= MaxKinds || std::find(Seen.begin(), Seen.end(), Kind) != Seen.end()) return false;
  Seen.push_back(Kind);
  return true;
}

TFailureLogGate& DeviceFailureLogGate() {
  static TFailureLogGate Gate;
  return Gate;
}

}  // namespace app
