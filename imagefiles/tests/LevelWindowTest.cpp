// A part of a level that a store makes by itself (GetLevelWindow): for every decoder's store it is
// that part of the whole level, pixel for pixel, and its decode holds the part, a few rows and
// the decoder's own state, never the level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagefiles/SysGfxLoader.h"
#include "imagefiles/SysJpegLoader.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/BitmapProbes.h"

namespace app::imagefiles_test {
namespace {

using testsupport::TAllocationProbe;

// Pseudo-random bytes: every block of a level then averages pixels that differ.
struct TRandom {
  uint32_t V;
  explicit TRandom(uint32_t Seed) : V(Seed * 2654435761u + 1) {}
  uint32_t Next() {
    V = V * 1103515245u + 12345u;
    return V >> 8;
  }
  uint8_t Byte() { return uint8_t(Next()); }
};

uint32_t BmpStride(int32_t Width, int32_t Bits) { return uint32_t((int64_t(Bits) * Width + 31) / 32 * 4); }

std::vector<uint32_t> RandomColours(int32_t N, TRandom& R) {
  std::vector<uint32_t> C(static_cast<size_t>(N));
  for (uint32_t& E : C) E = R.Next() & 0xFFFFFF;
  return C;
}

// Where a 32-bit BMP's alpha bytes are not 0: nowhere (it is made opaque), everywhere, or in the
// first stored row only (outside most parts, which are then transparent).
enum class TAlpha { None, Every, FirstStoredRow };

// A plain BMP of random pixels (rows top down when TopDown); 16 bits: 5-6-5 bit fields when
// Masks.
Bytes RandomBmp(int32_t W, int32_t H, uint16_t Bits, bool TopDown, TAlpha Alpha = TAlpha::Every, bool Masks = false) {
  TRandom R(uint32_t(W * 7 + H + Bits));
  TBmpSpec S;
  S.Width = W;
  S.Height = TopDown ? -H : H;
  S.BitCount = Bits;
  if (Bits <= 8) {
    S.ColorsUsed = 1u << Bits;
    S.Colors = RandomColours(1 << Bits, R);
  }
  if (Masks) {
    S.Compression = 3;
    S.Masks = {0xF800, 0x7E0, 0x1F};
  }
  const uint32_t Stride = BmpStride(W, Bits);
  S.Pixels.resize(size_t(Stride) * size_t(H));
  for (uint8_t& B : S.Pixels) B = R.Byte();
  if (Bits == 32)
    for (int32_t K = 0; K < H; ++K)
      for (int32_t X = 0; X < W; ++X) {
        uint8_t& A = S.Pixels[size_t(K) * Stride + size_t(X) * 4 + 3];
        if (Alpha == TAlpha::None || (Alpha == TAlpha::FirstStoredRow && K > 0)) A = 0;
      }
  return MakeBmp(S);
}

// A run-length BMP (8 or 4 bits) of random runs, literal stretches, rows that end early, and a
// jump over rows, as an encoder writes them.
Bytes RunLengthBmp(int32_t W, int32_t H, uint16_t Bits, bool TopDown) {
  TRandom R(uint32_t(W + H * 3 + Bits));
  TBmpSpec S;
  S.Width = W;
  S.Height = TopDown ? -H : H;
  S.BitCount = Bits;
  S.Compression = Bits == 8 ? 1 : 2;
  S.ColorsUsed = 1u << Bits;
  S.Colors = RandomColours(1 << Bits, R);
  Bytes& D = S.Pixels;
  for (int32_t K = 0; K < H; ++K) {
    if (K == H / 3) {
      // A jump of two rows down and five pixels right: what it passes is entry 0.
      D.insert(D.end(), {0, 2, 5, 2});
      K += 2;
      int32_t X = 5;
      while (X < W) {
        const int32_t N = std::min<int32_t>(W - X, 1 + R.Next() % 40);
        D.insert(D.end(), {uint8_t(N), R.Byte()});
        X += N;
      }
      D.insert(D.end(), {0, 0});
      continue;
    }
    const int32_t End = K % 7 == 3 ? W / 2 : W;  // some rows end early
    for (int32_t X = 0; X < End;) {
      const int32_t Left = End - X;
      if (Left >= 3 && R.Next() % 3 == 0) {
        const int32_t N = std::min<int32_t>(Left, 3 + R.Next() % 30);
        D.insert(D.end(), {0, uint8_t(N)});
        const int32_t Bytes = Bits == 8 ? N : (N + 1) / 2;
        for (int32_t I = 0; I < Bytes; ++I) D.push_back(R.Byte());
        if (Bytes & 1) D.push_back(0);
        X += N;
      } else {
        const int32_t N = std::min<int32_t>(Left, 1 + R.Next() % 60);
        D.insert(D.end(), {uint8_t(N), R.Byte()});
        X += N;
      }
    }
    D.insert(D.end(), {0, 0});
  }
  D.insert(D.end(), {0, 1});
  return MakeBmp(S);
}

Bytes Gfx(const Bytes& Bmp, int32_t W, int32_t H) {
  return MakeGfx({{"File", "p.bmp"},
                  {"Width", std::to_string(W)},
                  {"Height", std::to_string(H)},
                  {"OriginalSize", std::to_string(Bmp.size())}},
                 RawDeflate(Bmp));
}

Bytes RandomGif(int32_t W, int32_t H, bool Interlaced) {
  TRandom R(uint32_t(W + H + Interlaced));
  TGifSpec S;
  S.Width = W;
  S.Height = H;
  for (int32_t I = 0; I < 256 * 3; ++I) S.GlobalTable.push_back(R.Byte());
  TGifFrame F;
  F.Width = W;
  F.Height = H;
  F.Interlaced = Interlaced;
  F.TransparentIndex = 7;
  F.Indices.resize(size_t(W) * size_t(H));
  for (uint8_t& I : F.Indices) I = R.Byte();
  S.Frames.push_back(std::move(F));
  return MakeGif(S);
}

// An animation of random frames over a screen of W x H, of every disposal, some interlaced,
// some with transparent pixels, some covering a part of the screen only.
Bytes RandomAnimation(int32_t W, int32_t H) {
  TRandom R(uint32_t(W * 3 + H));
  TGifSpec S;
  S.Width = W;
  S.Height = H;
  S.Loop = 0;
  for (int32_t I = 0; I < 256 * 3; ++I) S.GlobalTable.push_back(R.Byte());
  struct TShape {
    int32_t Left, Top, Width, Height, Disposal;
    bool Interlaced;
    int32_t Transparent;
  };
  const TShape Shapes[] = {{0, 0, W, H, 1, false, -1},
                           {W / 5, H / 7, W / 2, H / 2, 2, false, 3},
                           {W / 3 + 1, H / 3 + 1, W / 2, H / 2, 3, true, 5},
                           {1, H / 2, W - 2, H / 3, 0, false, 9},
                           {0, 0, W, H, 1, true, 11}};
  for (const TShape& Shape : Shapes) {
    TGifFrame F;
    F.Left = Shape.Left;
    F.Top = Shape.Top;
    F.Width = Shape.Width;
    F.Height = Shape.Height;
    F.Disposal = Shape.Disposal;
    F.Interlaced = Shape.Interlaced;
    F.TransparentIndex = Shape.Transparent;
    F.Indices.resize(size_t(F.Width) * size_t(F.Height));
    // Transparent pixels in runs, so that blocks are partly covered.
    for (size_t I = 0; I < F.Indices.size(); ++I) F.Indices[I] = (I / 5) % 4 == 0 ? uint8_t(Shape.Transparent) : R.Byte();
    S.Frames.push_back(std::move(F));
  }
  return MakeGif(S);
}

// A PNG of random samples; Trns: a colour key (grey, RGB) or palette alpha; pieces: the image
// data split over that many chunks.
Bytes RandomPng(int32_t W, int32_t H, uint8_t Type, uint8_t Depth, bool Interlace, bool Trns = false,
                int32_t Pieces = 1) {
  TPngSpec S;
  S.Width = W;
  S.Height = H;
  S.ColorType = Type;
  S.BitDepth = Depth;
  S.Interlace = Interlace;
  S.IdatPieces = Pieces;
  if (Type == 3) {
    TRandom R{Depth};
    for (int32_t I = 0; I < (1 << Depth) * 3; ++I) S.Palette.push_back(R.Byte());
    if (Trns)
      for (int32_t I = 0; I < (1 << Depth); ++I) S.Trns.push_back(uint8_t(I * 37));
  } else if (Trns) {
    S.Trns = Type == 0 ? Bytes{0, 1} : Bytes{0, 1, 0, 2, 0, 3};
  }
  FillPattern(S, uint32_t(W + Type * 16 + Depth));
  return MakePng(S);
}

Bytes PatternJpeg(int32_t W, int32_t H, int32_t Components, bool Progressive) {
  TJpegSpec J;
  J.Width = W;
  J.Height = H;
  J.Components = Components;
  J.Progressive = Progressive;
  return MakeJpeg(J);
}

struct TFileCase {
  std::string What;
  std::u16string Name;  // its extension picks the loader
  std::function<Bytes(int32_t W, int32_t H)> Make;
  int32_t Levels = 4;  // 0 .. Levels - 1 are tried
  int32_t Cells = 1;   // frames side by side in an atlas
};

std::vector<TFileCase> FileCases() {
  std::vector<TFileCase> C;
  for (const uint16_t Bits : {1, 4, 8, 16, 24, 32})
    for (const bool TopDown : {false, true})
      C.push_back({std::to_string(Bits) + "-bit BMP" + (TopDown ? ", top down" : ""), u"p.bmp",
                   [=](int32_t W, int32_t H) { return RandomBmp(W, H, Bits, TopDown); }});
  C.push_back({"16-bit BMP of 5-6-5 bit fields", u"p.bmp",
               [](int32_t W, int32_t H) { return RandomBmp(W, H, 16, false, TAlpha::Every, true); }});
  C.push_back({"32-bit BMP whose alpha is all 0", u"p.bmp",
               [](int32_t W, int32_t H) { return RandomBmp(W, H, 32, false, TAlpha::None); }});
  C.push_back({"32-bit BMP with alpha in its first stored row only", u"p.bmp",
               [](int32_t W, int32_t H) { return RandomBmp(W, H, 32, false, TAlpha::FirstStoredRow); }});
  C.push_back({"top-down 32-bit BMP with alpha in its first stored row only", u"p.bmp",
               [](int32_t W, int32_t H) { return RandomBmp(W, H, 32, true, TAlpha::FirstStoredRow); }});
  for (const uint16_t Bits : {4, 8})
    for (const bool TopDown : {false, true})
      C.push_back({std::to_string(Bits) + "-bit run-length BMP" + (TopDown ? ", top down" : ""), u"p.bmp",
                   [=](int32_t W, int32_t H) { return RunLengthBmp(W, H, Bits, TopDown); }});
  C.push_back({".kvgfx of a 24-bit BMP", u"p.kvgfx",
               [](int32_t W, int32_t H) { return Gfx(RandomBmp(W, H, 24, false), W, H); }});
  C.push_back({".kvgfx of a 32-bit BMP", u"p.kvgfx",
               [](int32_t W, int32_t H) { return Gfx(RandomBmp(W, H, 32, true), W, H); }});
  C.push_back({".kvgfx of a run-length BMP", u"p.kvgfx",
               [](int32_t W, int32_t H) { return Gfx(RunLengthBmp(W, H, 8, false), W, H); }});
  for (const bool Interlaced : {false, true})
    C.push_back({Interlaced ? "interlaced GIF" : "GIF", u"p.gif",
                 [=](int32_t W, int32_t H) { return RandomGif(W, H, Interlaced); }});
  C.push_back({"GIF animation as an atlas", u"p.gif|framesatlas", [](int32_t W, int32_t H) { return RandomAnimation(W, H); },
               4, 5});
  struct TPngType {
    uint8_t Type, Depth;
    bool Trns;
  };
  const TPngType PngTypes[] = {{0, 1, false},  {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false},
                               {0, 8, true},   {2, 8, false}, {2, 16, false}, {2, 8, true}, {3, 1, false},
                               {3, 2, false},  {3, 4, true},  {3, 8, true},   {4, 8, false}, {4, 16, false},
                               {6, 8, false},  {6, 16, false}};
  for (const TPngType& T : PngTypes)
    for (const bool Interlace : {false, true})
      C.push_back({"PNG of colour type " + std::to_string(T.Type) + ", " + std::to_string(T.Depth) + " bits" +
                       (T.Trns ? ", tRNS" : "") + (Interlace ? ", interlaced" : ""),
                   u"p.png", [=](int32_t W, int32_t H) { return RandomPng(W, H, T.Type, T.Depth, Interlace, T.Trns, 3); }});
  struct TJpegKind {
    const char* What;
    int32_t Components;
    bool Progressive;
  };
  for (const TJpegKind& K : {TJpegKind{"baseline JPEG", 3, false}, TJpegKind{"progressive JPEG", 3, true},
                             TJpegKind{"grey JPEG", 1, false}, TJpegKind{"progressive grey JPEG", 1, true},
                             TJpegKind{"CMYK JPEG", 4, false}})
    C.push_back({K.What, u"p.jpg", [=](int32_t W, int32_t H) { return PatternJpeg(W, H, K.Components, K.Progressive); },
                 6});
  return C;
}

// A store of the file that decodes its levels when asked (none at opening).
RefPtr<TSysBitmapStore> OpenStore(const Bytes& File, const std::u16string& Name) {
  RefPtr<TBitmapStore> S = CreateBitmapStore(StreamOf(File), Name, TStoreHook{});
  return RefPtr<TSysBitmapStore>(dynamic_cast<TSysBitmapStore*>(S.Get()));
}

using testsupport::Visible;

// Parts of a level of Size: one inside at no block's corner, one at the right and bottom edges,
// one of a pixel, the whole level, and one that reaches past the level's corner (cut there). Of an
// atlas of Cells frames, parts within a cell, across the end of one and the start of the next, and
// across the end of one and much of the next.
std::vector<TRect> PartsOf(const TBitmapSize& S, int32_t Cells) {
  const int32_t W = S.Width, H = S.Height;
  std::vector<TRect> Parts = {{W / 7, H / 5, W / 7 + std::max(1, W / 3), H / 5 + std::max(1, H / 4)},
                              {W / 2, H * 2 / 3, W, H},
                              {W - 1, 0, W, 1},
                              {0, 0, W, H},
                              {W / 3, H / 3, W + 40, H + 40}};
  const int32_t Cell = W / Cells;
  if (Cells > 1 && Cell > 4)
    for (const TRect& P : {TRect{Cell + 1, 1, 2 * Cell - 1, H}, TRect{Cell - 2, H / 4, Cell + 3, H / 2 + 1},
                           TRect{Cell / 2, 0, Cell + Cell * 3 / 4, H}})
      Parts.push_back(P);
  return Parts;
}

class LevelWindowTest : public ImageFilesTest {};

// Each part (PartsOf) of level Level that Parts makes is that part cut from Whole, the level made
// whole by a store of the same file.
void ExpectPartsOfLevel(TSysBitmapStore* Parts, int32_t Level, TBitmap* Whole, int32_t Cells) {
  for (const TRect& Part : PartsOf({Whole->Width, Whole->Height}, Cells)) {
    SCOPED_TRACE("part " + std::to_string(Part.Left) + ", " + std::to_string(Part.Top) + " .. " +
                 std::to_string(Part.Right) + ", " + std::to_string(Part.Bottom));
    RefPtr<TSysBitmap> Got = Parts->GetLevelWindow(Level, Part);
    RefPtr<TSysBitmap> Want = CopyBitmapWindow(Whole, Part);
    ASSERT_TRUE(Got && Want);
    ASSERT_EQ(Got->Width, Want->Width);
    ASSERT_EQ(Got->Height, Want->Height);
    EXPECT_EQ(Visible(Got.Get()), Visible(Want.Get()));
  }
}

// Each part of each level, made by a store that holds no level, is the part cut from the whole
// level of a store of the same file.
TEST_F(LevelWindowTest, EveryPartOfEveryLevelIsThatPartOfTheWholeLevel) {
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 100);
  const int32_t W = 173, H = 131;
  for (const TFileCase& Case : FileCases()) {
    const TBitmapSize Picture{W * Case.Cells, H};
    SCOPED_TRACE(Case.What);
    const Bytes File = Case.Make(W, H);
    RefPtr<TSysBitmapStore> Parts = OpenStore(File, Case.Name);
    ASSERT_TRUE(Parts);
    // The whole levels, coarse to fine, each decoded (a finer level held would be halved).
    for (int32_t Level = Case.Levels - 1; Level >= 0; --Level) {
      SCOPED_TRACE("level " + std::to_string(Level));
      RefPtr<TSysBitmapStore> Whole = OpenStore(File, Case.Name);
      TBitmap* L = Whole->GetBitmap(Level, nullptr, &TSysBitmap::Class);
      ASSERT_TRUE(L);
      ASSERT_EQ(L->Width, ReducedExtent(Picture.Width, Level));
      ExpectPartsOfLevel(Parts.Get(), Level, L, Case.Cells);
      // The parts were made by themselves: the store keeps no level.
      for (const TLevelCache& Kept : Parts->Levels) EXPECT_EQ(Kept.Count, 0);
    }
  }
}

// A hook that turns every level as a show's recorded orientation does (3, 6 or 8) and says so.
template <uint8_t Orientation>
void TurnLevel(TBitmapStore* Store, TMipLevel& Rec) {
  TRotateImageHook Turn = Orientation == 3 ? RotateImageBitmap180 : Orientation == 6 ? RotateImageBitmap90CW : RotateImageBitmap90CCW;
  TOwnedBitmap Holder{std::move(Rec.Bitmap), Rec.Owned};
  Turn(Store, Holder);
  Rec.Bitmap = std::move(Holder.Bitmap);
  Rec.Owned = Holder.Owned;
}
template <uint8_t Orientation>
TLevelHook TurnHook(void*, TImageParams* Params) {
  if (Orientation != 3) std::swap(Params->Width, Params->Height);
  Params->Orientation = Orientation;
  return &TurnLevel<Orientation>;
}

// A picture whose levels the store turns (a photograph's recorded orientation) gives a part of a
// turned level by decoding the part of the picture that turns into it, by itself, and turning it:
// the same pixels as that part cut from the whole turned level, and no level is made whole (a
// background of a turned picture tiled far larger than the slide made the whole level).
TEST_F(LevelWindowTest, APartOfATurnedLevelIsThatPartOfTheWholeTurnedLevel) {
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 100);
  const int32_t W = 173, H = 131;
  const std::pair<uint8_t, TStoreHook> Turns[] = {{3, {&TurnHook<3>, nullptr}}, {6, {&TurnHook<6>, nullptr}},
                                                  {8, {&TurnHook<8>, nullptr}}};
  for (const TFileCase& Case : FileCases()) {
    if (Case.Cells > 1) continue;
    SCOPED_TRACE(Case.What);
    const Bytes File = Case.Make(W, H);
    for (const auto& Turn : Turns) {
      const uint8_t Orientation = Turn.first;
      SCOPED_TRACE("orientation " + std::to_string(Orientation));
      auto Open = [&] {
        RefPtr<TBitmapStore> S = CreateBitmapStore(StreamOf(File), Case.Name, Turn.second);
        return RefPtr<TSysBitmapStore>(dynamic_cast<TSysBitmapStore*>(S.Get()));
      };
      RefPtr<TSysBitmapStore> Parts = Open();
      ASSERT_TRUE(Parts);
      ASSERT_EQ(Parts->Params.Width, Orientation == 3 ? W : H);
      for (const int32_t Level : {0, 2}) {
        SCOPED_TRACE("level " + std::to_string(Level));
        RefPtr<TSysBitmapStore> Whole = Open();
        TBitmap* L = Whole->GetBitmap(Level, nullptr, &TSysBitmap::Class);
        ASSERT_TRUE(L);
        ASSERT_EQ(L->Width, ReducedExtent(Parts->Params.Width, Level));
        ExpectPartsOfLevel(Parts.Get(), Level, L, 1);
        for (const TLevelCache& Kept : Parts->Levels) EXPECT_EQ(Kept.Count, 0) << "a level was made whole";
      }
    }
  }
}

// A part of a level of a large picture holds the part and what the decoder needs to go through
// its data (rows, a band of rows, its own state), never the level: the level is many times what
// that may be.
TEST_F(LevelWindowTest, APartOfALevelCostsThePartNotTheLevel) {
  if (!TAllocationProbe::Available()) GTEST_SKIP() << "no allocation counts in this build";
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 100);
  const int32_t W = 1536, H = 1152;
  for (const TFileCase& Case : FileCases()) {
    SCOPED_TRACE(Case.What);
    const Bytes File = Case.Make(W, H);
    RefPtr<TSysBitmapStore> Store = OpenStore(File, Case.Name);
    ASSERT_TRUE(Store);
    for (const int32_t Level : {0, 1}) {
      SCOPED_TRACE("level " + std::to_string(Level));
      const TBitmapSize Size = ReducedSize({W * Case.Cells, H}, Level);
      // An eighth of each side, in the middle.
      const TRect Part{Size.Width * 7 / 16, Size.Height * 7 / 16, Size.Width * 9 / 16, Size.Height * 9 / 16};
      const int64_t PartBytes = int64_t(Part.Right - Part.Left) * (Part.Bottom - Part.Top) * 4;
      const int64_t LevelBytes = int64_t(Size.Width) * Size.Height * 3;
      // What the decode may hold beside the part's bitmap and the sums of a band of it (up to
      // five times it): rows of the picture at up to eight bytes a pixel, and the decoders' own
      // state (inflaters and their windows, the LZW tables and window of rows, a JPEG decoder's
      // buffers). Beside it, what a decoder must hold of its file whatever it makes of it: the
      // run-length data, which is read whole, and a progressive JPEG's coefficients of every
      // block of the picture (libjpeg reads all its scans before its first row).
      const int64_t Slack = 6 * PartBytes + 16 * int64_t(W) * 8 + (int64_t(1) << 19);
      ASSERT_LT(Slack, LevelBytes) << "the case cannot tell";
      const bool RunLength = Case.What.find("run-length") != std::string::npos;
      const bool MultiScan = Case.What.find("progressive") != std::string::npos;
      const int64_t Allowed = Slack + (RunLength ? int64_t(File.size()) * 2 : 0) + (MultiScan ? int64_t(W) * H * 3 : 0);
      RefPtr<TSysBitmap> Got;
      int64_t Held = 0;
      {
        TAllocationProbe Probe;
        Got = Store->GetLevelWindow(Level, Part);
        Held = Probe.PeakBytes();
        EXPECT_FALSE(Probe.Overflowed());
      }
      ASSERT_TRUE(Got);
      EXPECT_EQ(Got->Width, Part.Right - Part.Left);
      EXPECT_LE(Held, Allowed) << "the level holds " << LevelBytes << " bytes, the part " << PartBytes;
    }
  }
}

}  // namespace
}  // namespace app::imagefiles_test
