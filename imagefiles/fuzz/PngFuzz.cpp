// PNG files from outside: every input is read by the chunk reader, through the loader registry
// at each level, and for its colour profile.
#include "imagefiles/SysPng.h"
#include "imagefiles/SysPngLoader.h"
#include "imagefiles/fuzz/ImageFuzzSupport.h"
#include "imagefiles/tests/PngGifFileMakers.h"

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
  try {
    TPNGObject P;
    RefPtr<TStream> S = StreamOfInput(Data, Size);
    P.LoadFromStream(S.Get());
  } catch (const Exception&) {
  }
  LoadThroughRegistry(Data, Size, u"picture.png");
  RefPtr<TStream> S = StreamOfInput(Data, Size);
  ReadPngIccProfile(S.Get());
}

}  // namespace app::fuzz
