// ".kvres" resource packs from outside: every input is opened as a pack; every name its index
// lists is read, and every icon group is read with the images of its entries and its best icon.
#include <string>

#include "foundation/BaseUtils.h"
#include "imagefiles/fuzz/IconFuzzSupport.h"
#include "imagefiles/kvResUtils.h"
#include "imagefiles/tests/IconFileMakers.h"

namespace app::fuzz {
namespace {

using testsupport::DibIconImage;
using testsupport::EscapedPackKey;
using testsupport::MakeGroupIcon;
using testsupport::TTestGroupSpec;
using testsupport::TTestPackWriter;

// At most this many names of a type are read: an index may list very many.
constexpr int32_t MaxNames = 16;

TBytes PackOf(const TTestGroupSpec& Group) {
  TTestPackWriter W;
  W.Add("icogrp", "dlg_error", MakeGroupIcon(Group));
  for (const auto& I : Group.Images) W.Add("icon", EscapedPackKey(std::to_string(I.Id)), I.Data);
  W.Add("strings", "title", {'Q', 'o', 'r'});
  W.AddIndexLine("icon", "; a comment");
  return W.Finish();
}

void ReadGroup(TKvResSource* Pack, const std::u16string& Name) {
  RefPtr<TResIconGroup> Group = New<TResIconGroup>(RefPtr<TResSource>(Pack));
  if (!Group->Load(Name)) return;
  for (int32_t I = 0; I < Group->Count && I < MaxNames; ++I) {
    const TResBytes Icon = Pack->ReadData(IconResType(), IntToStr(static_cast<int32_t>(Group->Entries[size_t(I)]->Id)));
    if (IconDataTooLarge(Icon.data(), Icon.size())) return;
    Group->LoadIcon(I);
  }
  Group->BestIcon(32, 32);
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  TTestGroupSpec Two;
  Two.Images = {DibIconImage(16, 16, 0xFFFF0000u, 1), imagefiles_test::PngIconImage(32, 0xFF00FF00u, 2)};
  R.push_back({"two-icons.kvres", PackOf(Two)});
  TTestGroupSpec One;
  One.Images = {DibIconImage(8, 8, 0xFF0000FFu, 7)};
  R.push_back({"one-icon.kvres", PackOf(One)});
  R.push_back({"empty.kvres", TTestPackWriter().Finish()});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TKvResSource> Pack = New<TKvResSource>();
  if (!Pack->Open(StreamOfInput(Data, Size))) return;
  for (const TResType& Type : {IconResType(), TResType{rk_Named, u"strings"}}) {
    RefPtr<TResList> L = Pack->ListNames(Type, MaxNames);
    for (int32_t I = 0; L != nullptr && I < L->Count && I < MaxNames; ++I)
      if (!L->Names[size_t(I)].empty()) Pack->ReadData(Type, L->Names[size_t(I)]);
  }
  RefPtr<TResList> Groups = Pack->ListNames(IconGroupResType(), MaxNames);
  for (int32_t I = 0; Groups != nullptr && I < Groups->Count && I < MaxNames; ++I)
    ReadGroup(Pack.Get(), Groups->Names[size_t(I)]);
}

}  // namespace app::fuzz
