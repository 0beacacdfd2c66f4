// Damaged files: every decoder entry point meets truncated and randomly altered copies of valid
// BMP, icon and JPEG files, and must refuse or raise its own errors, never crash or hang (the
// native build runs this under the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <exception>

#include "imagefiles/SysJpegLoader.h"
#include "imagefiles/kvBitmapLoader.h"
#include "imagefiles/kvJpegPas.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"

namespace app::imagefiles_test {
namespace {

// A fixed-seed generator, so a failure can be reproduced.
struct TXorShift {
  uint64_t S = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    S ^= S << 13;
    S ^= S >> 7;
    S ^= S << 17;
    return uint32_t(S >> 32);
  }
};

enum class TKind { Bmp, Icon, Jpeg };

struct TSample {
  const char* Name;
  TKind Kind;
  Bytes Data;
};

std::vector<TSample> Samples() {
  std::vector<TSample> R;
  auto Bmp = [&](const char* Name, uint16_t Bits, uint32_t Compression, Bytes Pixels, int32_t W, int32_t H,
                 std::vector<uint32_t> Masks = {}) {
    TBmpSpec S;
    S.Width = W;
    S.Height = H;
    S.BitCount = Bits;
    S.Compression = Compression;
    if (Bits <= 8) {
      S.ColorsUsed = 16;
      for (uint32_t I = 0; I < 16; ++I) S.Colors.push_back(I * 0x111111u);
    }
    S.Masks = std::move(Masks);
    S.Pixels = std::move(Pixels);
    R.push_back({Name, TKind::Bmp, MakeBmp(S)});
  };
  Bytes P8(8 * 6);
  for (size_t I = 0; I < P8.size(); ++I) P8[I] = uint8_t(I % 16);
  Bmp("8 bits", 8, 0, P8, 8, 6);
  Bmp("RLE8", 8, 1, {3, 1, 0, 4, 1, 2, 3, 4, 0, 0, 0, 2, 1, 1, 5, 7, 0, 0, 0, 1}, 8, 6);
  Bmp("RLE4", 4, 2, {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 2, 1, 6, 0x77, 0, 1}, 8, 6);
  Bytes P24(12 * 5);
  for (size_t I = 0; I < P24.size(); ++I) P24[I] = uint8_t(I * 7);
  Bmp("24 bits", 24, 0, P24, 4, -5);
  Bytes P16(8 * 4);
  for (size_t I = 0; I < P16.size(); ++I) P16[I] = uint8_t(I * 11);
  Bmp("16 bits 565", 16, 3, P16, 4, 4, {0xF800, 0x7E0, 0x1F});
  Bytes P32(16 * 3, 0);
  Bmp("32 bits", 32, 0, P32, 4, 3);

  TBmpSpec Icon;
  Icon.Width = 8;
  Icon.Height = 16;
  Icon.BitCount = 4;
  for (uint32_t I = 0; I < 16; ++I) Icon.Colors.push_back(I * 0x10203u);
  Icon.Pixels = Bytes(8 * 4 + 8 * 4, 0x5A);
  Bytes IconFile = MakeBmp(Icon);
  R.push_back({"icon", TKind::Icon, Bytes(IconFile.begin() + 14, IconFile.end())});

  TJpegSpec J;
  J.Width = 40;
  J.Height = 30;
  R.push_back({"JPEG 4:2:0 with profile", TKind::Jpeg,
               InjectSegments(MakeJpeg(J), {{0xE1, ExifPayload()}, {0xE2, IccPayload(Bytes(20, 3))}})});
  J.Progressive = true;
  J.HSamp = 1;
  J.VSamp = 1;
  R.push_back({"JPEG progressive", TKind::Jpeg, MakeJpeg(J)});
  J.Progressive = false;
  J.Components = 1;
  R.push_back({"JPEG grey", TKind::Jpeg, MakeJpeg(J)});
  return R;
}

// Runs every decoder entry point the sample kind has; errors of the decoders are fine.
void Exercise(TKind Kind, const Bytes& Data) {
  auto Guard = [](auto&& Fn) {
    try {
      Fn();
    } catch (const std::exception&) {
    }
  };
  RefPtr<TStream> S = StreamOf(Data);
  switch (Kind) {
    case TKind::Bmp:
      Guard([&] { LoadBmpFromStream(S.Get(), true); });
      S->SetPosition(0);
      Guard([&] {
        RefPtr<TBitmapStore> Store = CreateBitmapStore(S.Get(), u"m.bmp", TStoreHook{});
        if (Store) Store->GetBitmap(1, nullptr, nullptr);
      });
      break;
    case TKind::Icon:
      Guard([&] { LoadIconDibFromStream(S.Get()); });
      break;
    case TKind::Jpeg:
      Guard([&] { ReadJpegIccProfile(S.Get()); });
      S->SetPosition(0);
      Guard([&] {
        RefPtr<TBitmapStore> Store = CreateBitmapStore(S.Get(), u"m.jpg", TStoreHook{});
        if (!Store) return;
        for (int32_t L = 3; L >= 0; --L) Guard([&] { Store->GetBitmap(L, nullptr, nullptr); });
      });
      S->SetPosition(0);
      Guard([&] {
        RefPtr<TJpegLoader> L = New<TJpegLoader>();
        L->PixelFormat = 1;
        L->ProgressiveDisplay = true;
        L->LoadFromStream(S.Get(), 2147483647);
        if (L->GetImageSize().Width > 0) L->Decode(2);
      });
      break;
  }
}

TEST_F(ImageFilesTest, TruncatedFilesAreHandled) {
  for (const TSample& S : Samples()) {
    SCOPED_TRACE(S.Name);
    for (size_t N = 0; N < S.Data.size(); N += 10) Exercise(S.Kind, Bytes(S.Data.begin(), S.Data.begin() + N));
    // A BMP that says it is shorter than it is reaches the row decoders with the data cut.
    if (S.Kind == TKind::Bmp)
      for (size_t N = 54; N < S.Data.size(); N += 10) {
        Bytes Cut(S.Data.begin(), S.Data.begin() + N);
        Patch32(Cut, 2, uint32_t(N));
        Exercise(S.Kind, Cut);
      }
  }
}

TEST_F(ImageFilesTest, FilesWithFlippedBytesAreHandled) {
  TXorShift Rng;
  for (const TSample& S : Samples()) {
    SCOPED_TRACE(S.Name);
    for (int32_t Round = 0; Round < 300; ++Round) {
      Bytes D = S.Data;
      const uint32_t Flips = 1 + Rng.Next() % 4;
      for (uint32_t F = 0; F < Flips; ++F) {
        // BMP headers are where the interesting damage is; JPEG data is spread out.
        // The high bytes of a BMP's width and height are left alone: a picture of a billion
        // pixels is a valid (and slow) file, which the size tests cover.
        const size_t Span = S.Kind == TKind::Jpeg ? D.size() : std::min<size_t>(D.size(), 80);
        const size_t At = Rng.Next() % Span;
        const uint8_t Bit = uint8_t(1u << (Rng.Next() % 8));
        const size_t Info = S.Kind == TKind::Icon ? 0 : 14;
        if (S.Kind != TKind::Jpeg && (At == Info + 6 || At == Info + 7 || At == Info + 10 || At == Info + 11)) continue;
        D[At] ^= Bit;
      }
      if (S.Kind == TKind::Bmp) Patch32(D, 2, std::min<uint32_t>(uint32_t(D.size()), D[2] | D[3] << 8));
      Exercise(S.Kind, D);
    }
  }
}

}  // namespace
}  // namespace app::imagefiles_test
