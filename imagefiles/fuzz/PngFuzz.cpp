// PNG files from outside: every input is read by the chunk reader (within the size bound),
// reduced while its rows are read at the level a slide would show it at (any announced size;
// interlaced ones also in bands of a few rows),
// through the loader registry with its mip levels, and for its colour profile.
#include "imagefiles/SysPng.h"
#include "imagefiles/SysPngLoader.h"
#include "imagefiles/fuzz/ImageFuzzSupport.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "testsupport/TestPictures.h"

namespace app::fuzz {
namespace {

using imagefiles_test::FillPattern;
using imagefiles_test::Greys;
using imagefiles_test::MakePng;
using imagefiles_test::TPngSpec;

TBytes Png(uint8_t Type, uint8_t Depth, bool Interlace, void (*Extra)(TPngSpec&) = nullptr) {
  TPngSpec S;
  S.Width = 9;
  S.Height = 7;
  S.ColorType = Type;
  S.BitDepth = Depth;
  S.Interlace = Interlace;
  if (Type == 3) S.Palette = Greys(1 << Depth);
  if (Extra != nullptr) Extra(S);
  FillPattern(S, Type + Depth);
  return MakePng(S);
}

int32_t BE32At(const uint8_t* Data, size_t Size, size_t At) {
  if (Size < At + 4) return 0;
  return int32_t(uint32_t(Data[At]) << 24 | uint32_t(Data[At + 1]) << 16 | uint32_t(Data[At + 2]) << 8 | Data[At + 3]);
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }


std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  // Every colour type at each of its depths, plain and interlaced.
  const struct {
    uint8_t Type;
    std::vector<uint8_t> Depths;
  } Kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const auto& K : Kinds)
    for (const uint8_t D : K.Depths)
      for (const bool I : {false, true})
        R.push_back({"type" + std::to_string(K.Type) + "-" + std::to_string(D) + (I ? "-adam7" : "") + ".png",
                     Png(K.Type, D, I)});
  R.push_back({"grey-trns.png", Png(0, 2, true, [](TPngSpec& S) { S.Trns = {0, 1}; })});
  R.push_back({"palette-trns-gamma.png", Png(3, 4, false, [](TPngSpec& S) {
                 S.Trns = {255, 0, 128};
                 S.Gamma = 100000;
               })});
  // Large pictures in a few bytes: rows of zeros, reduced as they are read.
  R.push_back({"large-1bit.png", testsupport::StreamedPng(16384, 256, 0, 1, [](int32_t, uint8_t*) {}, 9)});
  R.push_back({"large-rgba.png", testsupport::StreamedPng(2048, 1024, 6, 8, [](int32_t, uint8_t*) {}, 9)});
  // Announcing 16384 x 16384 over a few bytes of rows, plain and interlaced.
  for (const bool I : {false, true})
    R.push_back({std::string("announcing16k") + (I ? "-adam7" : "") + ".png",
                 imagefiles_test::AnnouncingPng(16384, 16384, 3, 1, I, true)});
  R.push_back({"profile-text-pieces.png", Png(4, 8, true, [](TPngSpec& S) {
                 S.IccProfile = TBytes(200, 5);
                 S.ZtxtKeyword = "k";
                 S.ZtxtText = "text";
                 S.IdatPieces = 3;
                 S.EmptyIdat = true;
               })});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  // The size the header announces: the image planes are decoded whole only within the bound;
  // the rows reduced as they are read at any size.
  const int32_t W = BE32At(Data, Size, 16), H = BE32At(Data, Size, 20);
  if (!TooLargeToDecode(W, H)) {
    try {
      TPNGObject P;
      RefPtr<TStream> S = StreamOfInput(Data, Size);
      P.LoadFromStream(S.Get());
    } catch (const Exception&) {
    }
  }
  try {
    RefPtr<TStream> S = StreamOfInput(Data, Size);
    DecodePngLevel(S.Get(), u"picture.png", FuzzLevel(W, H));
  } catch (const Exception&) {
  }
  // An interlaced picture made band after band, in bands of a few rows.
  try {
    RefPtr<TStream> S = StreamOfInput(Data, Size);
    TLevelDecodeCost Bands;
    Bands.BandRows = 1 + int32_t(Size % 3);
    DecodePngLevel(S.Get(), u"picture.png", std::max(1, FuzzLevel(W, H)), &Bands);
  } catch (const Exception&) {
  }
  LoadThroughRegistry(Data, Size, u"picture.png", 2);
  RefPtr<TStream> S = StreamOfInput(Data, Size);
  ReadPngIccProfile(S.Get());
}

}  // namespace app::fuzz
