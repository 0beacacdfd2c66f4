/*
 * Draws simple pictures in memory and encodes them as JPEG or PNG. TTestCanvas holds RGB bytes;
 * the gradients are drawn as one-pixel rectangles, and every drawing method ends in Blend, the one
 * place that changes a pixel after construction. Jpeg and Png hand a copy of the pixels to the
 * imagefiles_test encoders and leave the canvas as it was. StreamedPng bypasses the canvas: it
 * asks a callback for raw rows, deflates them one by one and puts the chunks together itself.
 */
#include "testsupport/TestPictures.h"

#include <algorithm>
#include <cmath>

#include "imagefiles/tests/PngGifFileMakers.h"

namespace app::testsupport {

TRgb MixRgb(TRgb A, TRgb B, double T) {
  // The difference is taken as int, so falling channels work too: from 200 to 100 at T 0.25 gives
  // 175. T must stay within 0 to 1, or the result may not fit a byte.
  auto Mix = [T](uint8_t X, uint8_t Y) { return static_cast<uint8_t>(std::lround(X + (Y - X) * T)); };
  return {Mix(A.R, B.R), Mix(A.G, B.G), Mix(A.B, B.B)};
}

// Sizes below 1 are raised to 1, so there is at least one pixel and the buffer is never empty.
TTestCanvas::TTestCanvas(int32_t AWidth, int32_t AHeight, TRgb Fill)
    : FWidth(std::max(1, AWidth)), FHeight(std::max(1, AHeight)) {
  FPixels.resize(size_t(FWidth) * size_t(FHeight) * 3);
  FillRect(0, 0, FWidth, FHeight, Fill);
}

// X and Y are not checked; they must lie on the canvas.
TRgb TTestCanvas::At(int32_t X, int32_t Y) const {
  const uint8_t* P = &FPixels[(size_t(Y) * size_t(FWidth) + size_t(X)) * 3];
  return {P[0], P[1], P[2]};
}

void TTestCanvas::VerticalGradient(TRgb Top, TRgb Bottom) {
  for (int32_t Y = 0; Y < FHeight; ++Y)
    FillRect(0, Y, FWidth, Y + 1, MixRgb(Top, Bottom, FHeight > 1 ? double(Y) / (FHeight - 1) : 0));
}

void TTestCanvas::HorizontalGradient(TRgb Left, TRgb Right) {
  for (int32_t X = 0; X < FWidth; ++X)
    FillRect(X, 0, X + 1, FHeight, MixRgb(Left, Right, FWidth > 1 ? double(X) / (FWidth - 1) : 0));
}

// Clipping here is what lets Blend index without checks. A rectangle that is empty, reversed or
// wholly outside draws nothing.
void TTestCanvas::FillRect(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TRgb Color) {
  X0 = std::max(X0, 0);
  Y0 = std::max(Y0, 0);
  X1 = std::min(X1, FWidth);
  Y1 = std::min(Y1, FHeight);
  for (int32_t Y = Y0; Y < Y1; ++Y)
    for (int32_t X = X0; X < X1; ++X) Blend(X, Y, Color, 1);
}

void TTestCanvas::FillDisc(double CX, double CY, double Radius, TRgb Color) {
  // The box reaches one pixel past the radius to take in the soft edge, and is clipped to the
  // canvas.
  const int32_t X0 = std::max(0, int32_t(std::floor(CX - Radius - 1)));
  const int32_t X1 = std::min(FWidth, int32_t(std::ceil(CX + Radius + 1)));
  const int32_t Y0 = std::max(0, int32_t(std::floor(CY - Radius - 1)));
  const int32_t Y1 = std::min(FHeight, int32_t(std::ceil(CY + Radius + 1)));
  for (int32_t Y = Y0; Y < Y1; ++Y)
    for (int32_t X = X0; X < X1; ++X) {
      // Distance is measured from the pixel's centre. With Radius 10, cover is 1 up to a distance
      // of 9.5, one half at 10 and 0 from 10.5 on.
      const double D = std::hypot(X + 0.5 - CX, Y + 0.5 - CY);
      Blend(X, Y, Color, std::clamp(Radius + 0.5 - D, 0.0, 1.0));
    }
}

void TTestCanvas::Blend(int32_t X, int32_t Y, TRgb Color, double Cover) {
  if (Cover <= 0) return;
  uint8_t* P = &FPixels[(size_t(Y) * size_t(FWidth) + size_t(X)) * 3];
  const TRgb Mixed = MixRgb({P[0], P[1], P[2]}, Color, Cover);
  P[0] = Mixed.R;
  P[1] = Mixed.G;
  P[2] = Mixed.B;
}

TBytes TTestCanvas::Jpeg(int32_t Quality) const {
  imagefiles_test::TJpegSpec S;
  S.Width = FWidth;
  S.Height = FHeight;
  S.Quality = Quality;
  S.Pixels = FPixels;
  return imagefiles_test::MakeJpeg(S);
}

TBytes TTestCanvas::Png() const {
  imagefiles_test::TPngSpec S;
  S.Width = FWidth;
  S.Height = FHeight;
  S.ColorType = 2;
  S.BitDepth = 8;
  S.Filter = 1;  // one filter for every row: the file stays small and quick to write
  // The encoder takes one 32-bit sample per channel, so each row is widened from bytes.
  S.Samples.assign(size_t(FHeight), std::vector<uint32_t>(size_t(FWidth) * 3));
  for (int32_t Y = 0; Y < FHeight; ++Y)
    for (size_t I = 0; I < size_t(FWidth) * 3; ++I) S.Samples[size_t(Y)][I] = FPixels[size_t(Y) * size_t(FWidth) * 3 + I];
  return imagefiles_test::MakePng(S);
}

TBytes StreamedPng(int32_t Width, int32_t Height, uint8_t ColorType, uint8_t BitDepth, const TPngRowMaker& RowOf,
                   int32_t ZlibLevel, bool Interlace) {
  using imagefiles_test::Bytes;
  Bytes Png = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes H;
  imagefiles_test::PutBE32(H, uint32_t(Width));
  imagefiles_test::PutBE32(H, uint32_t(Height));
  H.insert(H.end(), {BitDepth, ColorType, 0, 0, uint8_t(Interlace ? 1 : 0)});
  imagefiles_test::AddChunk(Png, "IHDR", H);
  const int32_t Bits = imagefiles_test::Channels(ColorType) * BitDepth;
  // Rows are rounded up to whole bytes: 10 pixels of 1 bit take 2.
  const size_t RowBytes = (size_t(Width) * size_t(Bits) + 7) / 8;
  // Row has a filter byte in front, which stays 0 (no filter). The buffers are reused, so RowOf
  // must write every byte of its row or old pixels remain.
  std::vector<uint8_t> Full(RowBytes, 0), Row(RowBytes + 1, 0);
  Bytes Z;
  z_stream S{};
  deflateInit(&S, ZlibLevel);
  uint8_t Out[1 << 16];
  // Repeats while deflate fills the whole buffer, since more output may be pending. Space left
  // over means that the input is used up. Z collects the entire compressed stream; only the raw
  // rows are held singly.
  auto Drain = [&](int Flush) {
    do {
      S.next_out = Out;
      S.avail_out = sizeof Out;
      deflate(&S, Flush);
      Z.insert(Z.end(), Out, Out + (sizeof Out - S.avail_out));
    } while (S.avail_out == 0);
  };
  auto Put = [&](size_t Bytes) {
    S.next_in = Row.data();
    S.avail_in = uInt(Bytes + 1);
    Drain(Z_NO_FLUSH);
  };
  if (!Interlace) {
    for (int32_t Y = 0; Y < Height; ++Y) {
      RowOf(Y, Row.data() + 1);
      Put(RowBytes);
    }
  } else {
    static constexpr int32_t SX[7] = {0, 4, 0, 2, 0, 1, 0}, SY[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int32_t DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int32_t P = 0; P < 7; ++P) {
      // A pass without columns adds nothing, not even filter bytes.
      if (SX[P] >= Width) continue;
      // Rounds up: at width 10 the first pass has columns 0 and 8, so 2 pixels, and the second
      // only column 4.
      const int32_t Count = (Width - SX[P] + DX[P] - 1) / DX[P];
      for (int32_t Y = SY[P]; Y < Height; Y += DY[P]) {
        RowOf(Y, Full.data());
        // The bits are set with OR below, so the last row must be cleared first; the filter byte
        // is skipped.
        std::fill(Row.begin() + 1, Row.end(), uint8_t(0));
        // The pass's pixels, bit by bit (whole bytes at depths of 8 and 16).
        for (int32_t I = 0; I < Count; ++I) {
          const int64_t From = int64_t(SX[P] + I * DX[P]) * Bits, To = int64_t(I) * Bits;
          if (Bits % 8 == 0) {
            std::memcpy(&Row[1 + size_t(To / 8)], &Full[size_t(From / 8)], size_t(Bits / 8));
            continue;
          }
          for (int32_t K = 0; K < Bits; ++K) {
            const int64_t A = From + K, B = To + K;
            // Samples are packed from the high bit down. At 1 bit in the sixth pass, pixel 3 is
            // column 7: bit 0x01 of the full row's first byte moves to 0x10 of the pass row's.
            if ((Full[size_t(A / 8)] >> (7 - A % 8)) & 1) Row[1 + size_t(B / 8)] |= uint8_t(0x80 >> (B % 8));
          }
        }
        Put((size_t(Count) * size_t(Bits) + 7) / 8);
      }
    }
  }
  // Writes out what deflate still holds and the closing checksum; it must come before the stream
  // is cut into chunks.
  Drain(Z_FINISH);
  deflateEnd(&S);
  // IDAT chunks of at most 1 MB, as writers split them.
  for (size_t A = 0; A < Z.size(); A += size_t(1) << 20)
    imagefiles_test::AddChunk(Png, "IDAT", Bytes(Z.begin() + ptrdiff_t(A), Z.begin() + ptrdiff_t(std::min(Z.size(), A + (size_t(1) << 20)))));
  imagefiles_test::AddChunk(Png, "IEND", {});
  return Png;
}

TBytes SolidJpeg(int32_t Width, int32_t Height, TRgb Color) { return TTestCanvas(Width, Height, Color).Jpeg(); }
TBytes SolidPng(int32_t Width, int32_t Height, TRgb Color) { return TTestCanvas(Width, Height, Color).Png(); }

}  // namespace app::testsupport
