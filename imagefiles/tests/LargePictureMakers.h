// Files that announce a large picture and hold little or none of its data, in each format the
// program reads: PNG of any colour type, depth and interlace, GIF stills and animations,
// run-length BMP, JPEG of any process and colour space, ".kvgfx", icon and cursor files with a
// PNG entry, and the TIFF and WebP files FFmpeg decodes for the program. A decoder that sizes
// anything by what the header says rather than by what the data holds is found with these; each
// is only as long as its decoder insists on before it takes the file.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "imagefiles/tests/ImageFileMakers.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "testsupport/TestIconWriter.h"

namespace app::imagefiles_test {

// PNG: the header, a palette (with alpha when Trns) for colour type 3, and a compressed stream of
// a few zero bytes as the only image data. The loader refuses a file shorter than deflate would
// need for the rows it announces, so an ancillary chunk of that length follows the data.
inline Bytes AnnouncingPng(int32_t Width, int32_t Height, uint8_t ColorType, uint8_t BitDepth, bool Interlace,
                           bool Trns = false) {
  Bytes Png = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes H;
  PutBE32(H, uint32_t(Width));
  PutBE32(H, uint32_t(Height));
  H.insert(H.end(), {BitDepth, ColorType, 0, 0, uint8_t(Interlace ? 1 : 0)});
  AddChunk(Png, "IHDR", H);
  if (ColorType == 3) AddChunk(Png, "PLTE", {0x60, 0x50, 0x40, 0xFF, 0xFF, 0xFF});
  if (Trns) AddChunk(Png, "tRNS", ColorType == 3 ? Bytes{0x80, 0xFF} : Bytes(ColorType == 0 ? 2 : 6, 0));
  AddChunk(Png, "IDAT", ZlibCompress(Bytes(64, 0)));
  const int64_t RowBytes = (int64_t(Width) * Channels(ColorType) * BitDepth + 7) / 8;
  AddChunk(Png, "fiLl", Bytes(size_t((RowBytes + 1) * Height / 1032 + 64), 0));
  AddChunk(Png, "IEND", {});
  return Png;
}

// GIF: a two-colour screen of Width x Height with Frames images that cover it, each a few
// pixels of LZW data, then a comment as long as the reader wants the rest of the file to be
// for an image of that size.
inline Bytes AnnouncingGif(int32_t Width, int32_t Height, bool Interlaced, int32_t Frames = 1) {
  TGifSpec S;
  S.Width = Width;
  S.Height = Height;
  S.GlobalTable = {0x60, 0x50, 0x40, 0xFF, 0xFF, 0xFF};
  if (Frames > 1) S.Loop = 0;
  Bytes G = MakeGif(S);
  G.pop_back();  // the trailer: the frames come first
  for (int32_t F = 0; F < Frames; ++F) {
    G.insert(G.end(), {0x21, 0xF9, 4, 1 << 2, 10, 0, 0, 0});
    G.push_back(0x2C);
    Put16(G, 0);
    Put16(G, 0);
    Put16(G, uint32_t(Width));
    Put16(G, uint32_t(Height));
    G.push_back(Interlaced ? 0x40 : 0);
    const Bytes L = LzwEncode(Bytes(64, uint8_t(F & 1)), false);
    G.insert(G.end(), L.begin(), L.end());
  }
  G.insert(G.end(), {0x21, 0xFE});
  PutSubBlocks(G, Bytes(size_t(int64_t(Width) * Height / (8 * 4096) + 64), ' '));
  G.push_back(0x3B);
  return G;
}

// A run-length BMP (8 or 4 bits) whose data is the end-of-bitmap code; rows stored top down
// when Height is negative.
inline Bytes RunLengthBmp(int32_t Width, int32_t Height, uint16_t BitCount = 8) {
  TBmpSpec S;
  S.Width = Width;
  S.Height = Height;
  S.BitCount = BitCount;
  S.Compression = BitCount == 8 ? 1 : 2;
  S.ColorsUsed = 2;
  S.Colors = {0x00405060, 0x00FFFFFF};
  S.Pixels = {0, 1};
  return MakeBmp(S);
}

// A plain BMP of Width x Height (rows top down when Height is negative) at any bit depth the
// loader takes, its rows all there, of squares of 64 bytes (a show's container deflates them
// to little): Masks are bit fields (16 bits 5-6-5, 32 bits).
inline Bytes PlainBmp(int32_t Width, int32_t Height, uint16_t Bits, std::vector<uint32_t> Masks = {}) {
  TBmpSpec S;
  S.Width = Width;
  S.Height = Height;
  S.BitCount = Bits;
  S.Compression = Masks.empty() ? 0 : 3;
  S.Masks = std::move(Masks);
  if (Bits <= 8) {
    S.ColorsUsed = 1u << Bits;
    for (uint32_t I = 0; I < S.ColorsUsed; ++I) S.Colors.push_back(I * 0x010101u * (255 / (S.ColorsUsed - 1)));
  }
  const int32_t Rows = Height < 0 ? -Height : Height;
  const size_t Stride = (size_t(Bits) * size_t(Width) + 31) / 32 * 4;
  S.Pixels.resize(Stride * size_t(Rows));
  for (int32_t Y = 0; Y < Rows; ++Y)
    for (size_t X = 0; X < Stride; ++X) S.Pixels[size_t(Y) * Stride + X] = uint8_t((X / 64 + size_t(Y) / 64) * 37);
  return MakeBmp(S);
}

// A JPEG of 64 x 64 pixels made as Source says (its size aside) whose frame header is changed to
// announce Width x Height: its data ends long before the rows it announces.
inline Bytes AnnouncingJpeg(int32_t Width, int32_t Height, TJpegSpec Source) {
  Source.Width = Source.Height = 64;
  return WithJpegFrameSize(MakeJpeg(Source), uint16_t(Width), uint16_t(Height));
}

inline Bytes AnnouncingJpeg(int32_t Width, int32_t Height, int32_t Components, bool Progressive) {
  TJpegSpec J;
  J.Components = Components;
  J.Progressive = Progressive;
  return AnnouncingJpeg(Width, Height, J);
}

// A ".kvgfx" file whose payload is the deflated run-length BMP of that size.
inline Bytes AnnouncingGfx(int32_t Width, int32_t Height) {
  const Bytes Bmp = RunLengthBmp(Width, Height);
  return MakeGfx({{"File", "p.bmp"},
                  {"Width", std::to_string(Width)},
                  {"Height", std::to_string(Height)},
                  {"OriginalSize", std::to_string(Bmp.size())}},
                 RawDeflate(Bmp));
}

// An icon (or cursor) file whose one entry is the announcing PNG of that size.
inline Bytes AnnouncingIcon(int32_t Width, int32_t Height, bool Cursor) {
  testsupport::TTestIcoSpec S;
  S.Type = Cursor ? 2 : 1;
  testsupport::TTestIconImage I;
  I.Data = AnnouncingPng(Width, Height, 6, 8, false);
  S.Images.push_back(std::move(I));
  return MakeIcoFile(S);
}

// The header of a little-endian TIFF of 8-bit samples (1 grey, 3 RGB, 4 RGB and alpha) in one
// uncompressed strip of StripBytes bytes, which is to follow it.
inline Bytes TiffHeader(int32_t Width, int32_t Height, int32_t Samples, uint32_t StripBytes) {
  Bytes T = {'I', 'I', 42, 0};
  Put32(T, 8);
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  const uint32_t Entries = Samples == 4 ? 11 : 10;
  const uint32_t BitsAt = 8 + 2 + Entries * 12 + 4, DataAt = BitsAt + 8;
  std::vector<TEntry> E = {{256, 4, 1, uint32_t(Width)},
                           {257, 4, 1, uint32_t(Height)},
                           {258, 3, uint32_t(Samples), Samples == 1 ? 8 : BitsAt},
                           {259, 3, 1, 1},
                           {262, 3, 1, Samples == 1 ? 1u : 2u},
                           {273, 4, 1, DataAt},
                           {277, 3, 1, uint32_t(Samples)},
                           {278, 4, 1, uint32_t(Height)},
                           {279, 4, 1, StripBytes},
                           {284, 3, 1, 1}};
  if (Samples == 4) E.push_back({338, 3, 1, 2});  // unassociated alpha
  Put16(T, Entries);
  for (const TEntry& X : E) {
    Put16(T, X.Tag);
    Put16(T, X.Type);
    Put32(T, X.Count);
    Put32(T, X.Value);
  }
  Put32(T, 0);
  for (int32_t I = 0; I < 4; ++I) Put16(T, 8);
  return T;
}

// A TIFF of which only the first 64 bytes of its strip are there.
inline Bytes AnnouncingTiff(int32_t Width, int32_t Height, int32_t Samples) {
  Bytes T = TiffHeader(Width, Height, Samples, 64);
  T.resize(T.size() + 64, 0x80);
  return T;
}

// A WebP file: a RIFF of one "VP8 " (lossy) or "VP8L" (lossless) chunk whose frame header
// announces Width x Height (16383 a side at most) and whose data is a few zero bytes.
inline Bytes AnnouncingWebP(int32_t Width, int32_t Height, bool Lossless) {
  Bytes Chunk;
  if (Lossless) {
    Chunk.push_back(0x2F);
    Put32(Chunk, uint32_t(Width - 1) | uint32_t(Height - 1) << 14);
  } else {
    constexpr uint32_t FirstPartition = 32;
    const uint32_t Tag = 0 /* key frame, version 0 */ | 1u << 4 /* shown */ | FirstPartition << 5;
    Chunk.insert(Chunk.end(), {uint8_t(Tag), uint8_t(Tag >> 8), uint8_t(Tag >> 16), 0x9D, 0x01, 0x2A});
    Put16(Chunk, uint32_t(Width));
    Put16(Chunk, uint32_t(Height));
  }
  Chunk.resize((Chunk.size() + 64 + 1) / 2 * 2, 0);  // chunks are of even length
  Bytes W = {'R', 'I', 'F', 'F'};
  Put32(W, uint32_t(4 + 8 + Chunk.size()));
  W.insert(W.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', uint8_t(Lossless ? 'L' : ' ')});
  Put32(W, uint32_t(Chunk.size()));
  W.insert(W.end(), Chunk.begin(), Chunk.end());
  return W;
}

}  // namespace app::imagefiles_test
