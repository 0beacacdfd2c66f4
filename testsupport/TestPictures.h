// Test tool: pictures drawn by code (gradients, rectangles, discs with smooth edges) on an RGB
// canvas and written as JPEG or PNG files, so shows and image tests need no picture from
// elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace app::testsupport {

using TBytes = std::vector<uint8_t>;

struct TRgb {
  uint8_t R = 0, G = 0, B = 0;
};

// A colour between A (T = 0) and B (T = 1).
TRgb MixRgb(TRgb A, TRgb B, double T);

class TTestCanvas {
public:
  TTestCanvas(int32_t AWidth, int32_t AHeight, TRgb Fill = {});

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TRgb At(int32_t X, int32_t Y) const;

  void VerticalGradient(TRgb Top, TRgb Bottom);
  void HorizontalGradient(TRgb Left, TRgb Right);
  // Pixels X0 <= x < X1, Y0 <= y < Y1 (clipped to the canvas).
  void FillRect(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TRgb Color);
  // A disc whose edge is blended over one pixel.
  void FillDisc(double CX, double CY, double Radius, TRgb Color);

  TBytes Jpeg(int32_t Quality = 90) const;
  TBytes Png() const;

private:
  void Blend(int32_t X, int32_t Y, TRgb Color, double Cover);
  int32_t FWidth, FHeight;
  std::vector<uint8_t> FPixels;  // R, G, B per pixel, rows top down
};

TBytes SolidJpeg(int32_t Width, int32_t Height, TRgb Color);
TBytes SolidPng(int32_t Width, int32_t Height, TRgb Color);

// Fills the raw bytes of picture row Y (as the PNG format packs its samples).
using TPngRowMaker = std::function<void(int32_t Y, uint8_t* Row)>;
// A PNG of any size written a row at a time (no filter, zlib at the given level): only one row
// is ever held, so pictures of hundreds of megapixels can be made for benchmarks. Interlaced, the
// rows are asked for pass after pass of Adam7 (each row once per pass that has pixels of it).
TBytes StreamedPng(int32_t Width, int32_t Height, uint8_t ColorType, uint8_t BitDepth, const TPngRowMaker& RowOf,
                   int32_t ZlibLevel = 1, bool Interlace = false);

}  // namespace app::testsupport
