/*
 * Turns measured text runs and GDI-style renderings into what a compositor needs. RunTextBox sizes
 * the image a run is drawn into, CreateCountDib makes bitmaps, and RemoveTextBackground rewrites a
 * finished rendering in place as colour plus alpha.
 */
#include "text/winFontUtils.h"

#include <algorithm>

#include "foundation/kxExceptions.h"

namespace app {

TRect RunTextBox(const TRunMeasure& M, const TFontParams& Font, int32_t UnderlinePosition, int32_t UnderlineSize) {
  TRect Box{0, 0, 0, M.Height};
  const bool Decorated = (Font.Style & (fs_Underline | fs_StrikeOut)) != 0;
  if (Font.Transparent && !Decorated) {
    Box.Left = M.LeftOverhang;
    Box.Right = M.InnerWidth;
  } else {
    const int32_t InkRight = M.LeftOverhang + M.InnerWidth;
    Box.Left = std::min(M.LeftOverhang, 0);
    // The max keeps a negative RightOverhang from pulling the edge in.
    Box.Right = std::max(InkRight, InkRight + M.RightOverhang);
  }
  Box.Right += 1;
  if ((Font.Style & fs_Underline) != 0)
    Box.Bottom = std::max(Box.Bottom, Box.Top + M.Ascent - UnderlinePosition + UnderlineSize);
  return Box;
}

namespace {

// Share of a channel's distance from the background, 0 to 255: how opaque a colour over the
// background must at least be to move the channel from B to C.
double ChannelAlpha(int32_t C, int32_t B) {
  // Neither division can hit zero: C > B implies B < 255, and C < B implies B > 0.
  if (C > B) return double(C - B) * 255.0 / double(255 - B);
  if (C < B) return double(B - C) * 255.0 / double(B);
  return 0;
}

uint8_t UnblendChannel(int32_t C, int32_t B, int32_t Alpha) {
  if (Alpha == 0) return 0;
  return uint8_t(std::clamp(Round32(double(C - B) * 255.0 / double(Alpha) + double(B)), 0, 255));
}

}  // namespace

void RemoveTextBackground(TSysBitmap* Bitmap, const TFColor& BkColor, const TFColor& TextColor) {
  APP_ASSERT(Bitmap != nullptr && Bitmap->PixelFormat->BytesPerPixel == 4);
  for (int32_t Y = 0; Y < Bitmap->Height; ++Y) {
    TFColorA* Row = reinterpret_cast<TFColorA*>(Bitmap->Row8(Y));
    for (int32_t X = 0; X < Bitmap->Width; ++X) {
      TFColorA& P = Row[X];
      const TFColor C{P.B, P.G, P.R};
      // Tested before the text colour, so when both colours are equal the pixel becomes
      // transparent.
      if (C == BkColor) {
        P.A = 0;
        continue;
      }
      if (C == TextColor) {
        P.A = 255;
        continue;
      }
      // The channel that moved furthest decides, since a smaller alpha would push its colour
      // outside 0 to 255. On white, channels 155, 255, 255 need 100, 0, 0, so alpha is 100 and the
      // colour becomes 0, 255, 255.
      const double A = std::max({ChannelAlpha(P.B, BkColor.B), ChannelAlpha(P.G, BkColor.G), ChannelAlpha(P.R, BkColor.R)});
      const int32_t Alpha = std::clamp(Round32(A), 0, 255);
      P = {UnblendChannel(P.B, BkColor.B, Alpha), UnblendChannel(P.G, BkColor.G, Alpha),
           UnblendChannel(P.R, BkColor.R, Alpha), uint8_t(Alpha)};
    }
  }
}

TCountDib::TCountDib() { Alive.fetch_add(1); }

// Balances the constructor's increment.
void TCountDib::Dispose() {
  Alive.fetch_sub(1);
  inherited::Dispose();
}

RefPtr<TDibBitmap> CreateCountDib(int32_t Width, int32_t Height, uint8_t BitCount) {
  RefPtr<TCountDib> D = New<TCountDib>();
  D->SetSize(Width, Height, BitCount);
  return D->CreateBitmap(true);
}

}  // namespace app
