// Group-icon resources from outside (the icon directories of packs and of Windows modules): the
// input's first two bytes give the length of the group resource that follows them, and the rest
// is the data of every icon the group names. The group is read, each entry's image loaded and
// the best icon chosen for a few sizes.
#include <algorithm>

#include "imagefiles/fuzz/IconFuzzSupport.h"
#include "imagefiles/kvResUtils.h"
#include "imagefiles/tests/IconFileMakers.h"

namespace app::fuzz {
namespace {

using testsupport::DibIconImage;
using testsupport::MakeGroupIcon;
using testsupport::TTestGroupSpec;

constexpr int32_t MaxImages = 16;

// A source holding one group ("1") and, under every name, the same icon data.
class TInputSource : public TResSource {
public:
  TResBytes Group, Icon;
  RefPtr<TResList> ListNames(const TResType&, int32_t) override { return nullptr; }
  TResBytes ReadData(const TResType& Type, const std::u16string& Name) override {
    if (Type.Kind == rk_IconGroup) return Name == u"1" ? Group : TResBytes();
    return Icon;
  }
};

TBytes InputOf(const TBytes& Group, const TBytes& Icon) {
  TBytes B = {uint8_t(Group.size()), uint8_t(Group.size() >> 8)};
  B.insert(B.end(), Group.begin(), Group.end());
  B.insert(B.end(), Icon.begin(), Icon.end());
  return B;
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  TTestGroupSpec G;
  G.Images = {DibIconImage(16, 16, 0xFFFF0000u, 1), DibIconImage(48, 48, 0xFF00FF00u, 2)};
  R.push_back({"group-dib", InputOf(MakeGroupIcon(G), G.Images[0].Data)});
  const auto Png = imagefiles_test::PngIconImage(24, 0xFF102030u, 3);
  G.Images = {Png};
  R.push_back({"group-png", InputOf(MakeGroupIcon(G), Png.Data)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  if (Size < 2) return;
  const size_t G = std::min<size_t>(Size - 2, size_t(Data[0] | Data[1] << 8));
  RefPtr<TInputSource> Source = New<TInputSource>();
  Source->Group.assign(Data + 2, Data + 2 + G);
  Source->Icon.assign(Data + 2 + G, Data + Size);
  if (IconDataTooLarge(Source->Icon.data(), Source->Icon.size())) return;
  RefPtr<TResIconGroup> Group = New<TResIconGroup>(Source);
  if (!Group->Load(u"1")) return;
  for (int32_t I = 0; I < Group->Count && I < MaxImages; ++I) Group->LoadIcon(I);
  for (int32_t Wanted : {16, 256, 0}) Group->BestIcon(Wanted, Wanted);
}

}  // namespace app::fuzz
