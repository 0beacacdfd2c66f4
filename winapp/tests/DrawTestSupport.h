// Test doubles of drawn forms on the portable build: a software drawer over a plain memory back
// buffer that records what it was asked to show, images made from generated pixels, and a font
// service with fixed metrics that counts what it renders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvFColor.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "text/kvTextServices.h"
#include "winapp/SysDevDrawer.h"

namespace app {
namespace testsupport {

class TMemoryDrawer : public TSysDevDrawer {
  using inherited = TSysDevDrawer;

public:
  TPixelFormat* Format = nullptr;  // null: "R8G8B8"
  TPixelFormat* MadeFormat = nullptr;  // what CreateBitmap really makes, null: Format
  int32_t Created = 0;
  std::vector<TRect> Presented;  // every Present, in order
  std::vector<TRect> Ended;      // every EndPaint's rectangle

  RefPtr<TSysBitmap> CreateBitmap(int32_t Width, int32_t Height) override {
    ++Created;
    TPixelFormat* F = MadeFormat ? MadeFormat : Format ? Format : PixelFormatR8G8B8;
    return CreateSysBitmap(Width, Height, F);
  }
  bool Present(TRefreshParams* Params) override {
    Presented.push_back(Params->Rect);
    return true;
  }
  void EndPaint(TRect& Rect) override {
    inherited::EndPaint(Rect);
    Ended.push_back(Rect);
  }
  // The B, G, R bytes of a pixel of the back buffer, in memory order.
  TFColor Pixel(int32_t X, int32_t Y) const { return BackBuffer->Row24(Y)[X]; }
  // The same pixel as 0x00RRGGBB.
  uint32_t Rgb(int32_t X, int32_t Y) const { return FColorToColorA(Pixel(X, Y), 0); }
  void Clear(uint8_t Byte) {
    for (int32_t Y = 0; Y < BackBuffer->Height; ++Y)
      for (int32_t I = 0; I < BackBuffer->RowBytes(); ++I) BackBuffer->Row8(Y)[I] = Byte;
  }
};

// A W x H image of Format whose pixel (X, Y) has the bytes Fill gives, in memory order.
inline RefPtr<TImage> MakeImage(int32_t W, int32_t H, TPixelFormat* Format,
                                const std::function<std::vector<uint8_t>(int32_t X, int32_t Y)>& Fill) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, Format);
  const int32_t Bpp = Format->BytesPerPixel;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const std::vector<uint8_t> P = Fill(X, Y);
      for (int32_t I = 0; I < Bpp; ++I) B->Row8(Y)[X * Bpp + I] = P[size_t(I)];
    }
  return ImageFromBitmap(B, u"");
}

inline RefPtr<TImage> MakeSolidImage(int32_t W, int32_t H, TPixelFormat* Format, std::vector<uint8_t> Bytes) {
  return MakeImage(W, H, Format, [Bytes](int32_t, int32_t) { return Bytes; });
}

// Every character 7 pixels wide, 1 pixel of left and 2 of right overhang, ascent 8, descent 2;
// renders an image of the full width in the font's text colour, 1 pixel left of the pen.
class TFakeFontUtils : public TFontUtils {
public:
  int32_t Renders = 0;
  std::vector<TFColor> RenderedColors;
  int32_t MetricsCalls = 0;
  int32_t UnderlineCalls = 0;
  int32_t MeasureCalls = 0;

  void GetFontMetrics(TFontMetrics& Metrics, const TFontParams&) override {
    ++MetricsCalls;
    Metrics = {8, 2, 10};
  }
  void GetUnderlineMetrics(const TFontParams&, int32_t& Position, int32_t& Size) override {
    ++UnderlineCalls;
    Position = -1;
    Size = 1;
  }
  int32_t MeasureText(const TFontParams&, const std::u16string& Text, int32_t Start, int32_t Count,
                      int32_t& LeftOverhang, int32_t& RightOverhang) override {
    ++MeasureCalls;
    const ClipSpan C = Clip1(Length(Text), Start, Count);
    LeftOverhang = C.Count > 0 ? 1 : 0;
    RightOverhang = C.Count > 0 ? 2 : 0;
    return C.Count * 7 + LeftOverhang + RightOverhang;
  }
  RefPtr<TImage> RenderText(const TFontParams& Font, const std::u16string& Text, int32_t Start, int32_t Count,
                            TPoint& Offset) override {
    const ClipSpan C = Clip1(Length(Text), Start, Count);
    Offset = {-1, 0};
    if (C.Count <= 0) return nullptr;
    ++Renders;
    RenderedColors.push_back(Font.Color);
    return MakeSolidImage(C.Count * 7 + 3, 10, PixelFormatA8R8G8B8, {Font.Color.B, Font.Color.G, Font.Color.R, 255});
  }
};

// Installs a fake font service for the scope and removes it however the test ends.
class TFontServiceScope {
public:
  TFakeFontUtils* Fake = nullptr;
  TFontServiceScope() {
    RefPtr<TFakeFontUtils> F = New<TFakeFontUtils>();
    Fake = F.Get();
    SetFontUtils(std::move(F));
  }
  ~TFontServiceScope() { SetFontUtils(nullptr); }
  TFontServiceScope(const TFontServiceScope&) = delete;
  TFontServiceScope& operator=(const TFontServiceScope&) = delete;
};

}  // namespace testsupport
}  // namespace app
