// Resource packs and icon groups from the test-side pack writer: the pack's frame and index
// bounds, names and keys, entry bounds, the group-icon directory, the choice of the best entry
// and the images of PNG and DIB entries; icon locations and the resource-source hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Lang.h"
#include "foundation/kxFileUtils.h"
#include "imagefiles/kvResUtils.h"
#include "imagefiles/tests/IconsTestSupport.h"

namespace app::imagefiles_test {
namespace {

using testsupport::DibIconImage;
using testsupport::MakeGroupIcon;
using testsupport::EscapedPackKey;
using testsupport::TTestGroupSpec;
using testsupport::TTestPackWriter;

class ResUtilsTest : public ImageFilesTest {};

RefPtr<TKvResSource> OpenPack(const Bytes& B) {
  RefPtr<TKvResSource> P = New<TKvResSource>();
  return P->Open(StreamOf(B)) ? P : nullptr;
}

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

std::string Str(const TResBytes& B) { return std::string(B.begin(), B.end()); }

// Six bytes of signature and a length, with Filler bytes between them.
Bytes Frame(int32_t Filler, int32_t L, const std::string& Signature = "KVRES0") {
  Bytes B(Signature.begin(), Signature.end());
  B.insert(B.end(), size_t(Filler), ' ');
  Put32(B, uint32_t(L));
  return B;
}

TEST_F(ResUtilsTest, PackFrameAndIndexBounds) {
  struct Case {
    const char* What;
    Bytes File;
    bool Opens;
  } Cases[] = {
      {"13 bytes", Frame(3, 0), false},
      {"14 bytes, empty index", Frame(4, 0), true},
      {"index from byte 6 (L = S - 10)", Frame(4, 4), true},
      {"index inside the signature (L = S - 9)", Frame(4, 5), false},
      {"negative L", Frame(4, -1), false},
      {"L far beyond the file", Frame(4, 0x7FFFFFFF), false},
      {"lowest L", Frame(4, INT32_MIN), false},
      {"wrong signature", Frame(4, 0, "KVRES1"), false},
      {"no file", Bytes(), false},
  };
  for (const Case& C : Cases) {
    RefPtr<TKvResSource> P = New<TKvResSource>();
    EXPECT_EQ(P->Open(StreamOf(C.File)), C.Opens) << C.What;
    EXPECT_EQ(P->Index != nullptr, C.Opens) << C.What;  // a refused pack leaves the source closed
    EXPECT_EQ(P->Stream != nullptr, C.Opens) << C.What;
  }
  RefPtr<TKvResSource> Empty = OpenPack(Frame(4, 0));
  RefPtr<TResList> L = Empty->ListNames(IconGroupResType(), 10);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Count, 0);
  EXPECT_TRUE(Empty->ReadData(IconResType(), u"1").empty());
  EXPECT_FALSE(New<TKvResSource>()->Open(nullptr));
}

TEST_F(ResUtilsTest, NamesAndKeys) {
  TTestPackWriter W;
  W.Add("icon", "_12", Text("twelve"));
  W.Add("icon", EscapedPackKey("_x"), Text("underscore"));
  W.Add("icon", "plain", Text("plain"));
  W.AddIndexLine("icon", "; a comment");
  W.AddIndexLine("icon", "");
  W.Add("icogrp", "dlg_error", Text("group"));
  W.Add("strings", "7", Text("named type"));  // a type given by name keeps its key as written
  RefPtr<TKvResSource> P = OpenPack(W.Finish());
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(PackKeyOf(u"_x"), u"__x");
  EXPECT_EQ(PackKeyOf(u"12"), u"_12");
  EXPECT_EQ(PackKeyOf(u"x_"), u"x_");
  EXPECT_EQ(Str(P->ReadData(IconResType(), u"12")), "twelve");
  EXPECT_EQ(Str(P->ReadData(IconResType(), u"_x")), "underscore");
  EXPECT_EQ(Str(P->ReadData(IconResType(), u"PLAIN")), "plain");  // keys ignore case
  EXPECT_EQ(Str(P->ReadData(IconGroupResType(), u"dlg_error")), "group");
  EXPECT_TRUE(P->ReadData(IconResType(), u"dlg_error").empty());
  EXPECT_TRUE(P->ReadData(TResType{rk_Named, u"strings"}, u"7").empty());  // looked up as "_7"
  RefPtr<TResList> L = P->ListNames(IconResType(), 1);  // the limit does not apply to packs
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Names, (std::vector<std::u16string>{u"12", u"_x", u"plain"}));
  EXPECT_EQ(P->GetName(IconResType(), 1), u"_x");
  EXPECT_EQ(P->GetName(IconResType(), 3), u"");
  EXPECT_EQ(P->GetName(IconResType(), -1), u"");
  // A type without a section lists nothing.
  L = P->ListNames(TResType{rk_Named, u"nosuch"}, 5);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Count, 0);
  EXPECT_NE(AssertionTextOf([&] { P->ReadData(IconResType(), u""); }), "");
}

TEST_F(ResUtilsTest, EntryBounds) {
  // The index "[icon]\r\na=6\r\n" follows a fake entry whose length field is at offset 6.
  const std::string Index = "[icon]\r\na=6\r\n";
  const int64_t S = 6 + 4 + int64_t(Index.size()) + 4;
  auto PackWithLength = [&](int64_t N) {
    Bytes B = {'K', 'V', 'R', 'E', 'S', '0'};
    Put32(B, uint32_t(N));
    B.insert(B.end(), Index.begin(), Index.end());
    Put32(B, uint32_t(Index.size()));
    return B;
  };
  const int64_t Last = S - 6 - 4;  // O + 4 + N = S: the data would end at the last byte
  struct Case {
    int64_t N;
    size_t Expected;
  } Cases[] = {{Last, 0}, {Last - 1, size_t(Last - 1)}, {0, 0}, {-1, 0}, {INT32_MAX, 0}, {1, 1}};
  for (const Case& C : Cases) {
    RefPtr<TKvResSource> P = OpenPack(PackWithLength(C.N));
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->ReadData(IconResType(), u"a").size(), C.Expected) << C.N;
  }
  // Offsets that are missing, not numbers, 0, negative or beyond the file give nothing.
  TTestPackWriter W;
  W.Add("icon", "good", Text("data"));
  for (const char* Line : {"zero=0", "minus=-6", "word=six", "far=99999", "huge=99999999999", "end=" })
    W.AddIndexLine("icon", Line);
  RefPtr<TKvResSource> P = OpenPack(W.Finish());
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(Str(P->ReadData(IconResType(), u"good")), "data");
  for (const char16_t* Name : {u"zero", u"minus", u"word", u"far", u"huge", u"end", u"missing"})
    EXPECT_TRUE(P->ReadData(IconResType(), Name).empty()) << ExceptionTextToUtf8(Name);
}

// A pack with the group "g" and its images as icon resources.
RefPtr<TKvResSource> PackWithGroup(const TTestGroupSpec& Group, bool WriteImages = true) {
  TTestPackWriter W;
  W.Add("icogrp", "g", MakeGroupIcon(Group));
  if (WriteImages)
    for (const TTestIconImage& I : Group.Images) W.Add("icon", EscapedPackKey(std::to_string(I.Id)), I.Data);
  return OpenPack(W.Finish());
}

TEST_F(ResUtilsTest, GroupDirectory) {
  const TTestIconImage A = DibIconImage(16, 16, 0xFFFF0000u, 1), B = DibIconImage(48, 48, 0xFF00FF00u, 2);
  TTestGroupSpec Good;
  Good.Images = {A, B};
  struct Case {
    const char* What;
    TTestGroupSpec Spec;
    bool Loads;
  };
  std::vector<Case> Cases = {{"two entries", Good, true}};
  TTestGroupSpec G = Good;
  G.Trailer = {0, 0};
  Cases.push_back({"two spare bytes", G, false});
  G = Good;
  G.Count = 3;
  Cases.push_back({"count beyond the data", G, false});
  G = Good;
  G.Count = 1;
  Cases.push_back({"count short of the data", G, false});
  G = Good;
  G.Type = 2;
  Cases.push_back({"type 2", G, false});
  G = Good;
  G.Images.clear();
  Cases.push_back({"no entries", G, false});
  G = Good;
  G.Reserved = 7;
  Cases.push_back({"reserved is not looked at", G, true});
  for (const Case& C : Cases) {
    RefPtr<TResIconGroup> Group = New<TResIconGroup>(PackWithGroup(C.Spec));
    EXPECT_EQ(Group->Load(u"g"), C.Loads) << C.What;
    EXPECT_EQ(Group->Count, C.Loads ? 2 : 0) << C.What;
  }
  // Too short for a header, or cut inside an entry.
  for (size_t Cut : {size_t(5), size_t(6 + 14 + 7)}) {
    Bytes Data = MakeGroupIcon(Good);
    Data.resize(Cut);
    TTestPackWriter W;
    W.Add("icogrp", "g", Data);
    RefPtr<TResIconGroup> Group = New<TResIconGroup>(OpenPack(W.Finish()));
    EXPECT_FALSE(Group->Load(u"g")) << Cut;
  }
  RefPtr<TResIconGroup> Group = New<TResIconGroup>(PackWithGroup(Good));
  EXPECT_FALSE(Group->Load(u""));
  EXPECT_FALSE(Group->Load(u"missing"));
  ASSERT_TRUE(Group->Load(u"g"));
  EXPECT_EQ(Group->Entries[1]->Width, 48);
  EXPECT_EQ(Group->Entries[1]->Id, 2);
  EXPECT_EQ(Group->Entries[1]->BytesInRes, B.Data.size());
  // Planes 0 is kept as 1.
  G = Good;
  G.Images[0].Planes = 0;
  Group = New<TResIconGroup>(PackWithGroup(G));
  ASSERT_TRUE(Group->Load(u"g"));
  EXPECT_EQ(Group->Entries[0]->Planes, 1);
}

TEST_F(ResUtilsTest, BestEntryOfAGroup) {
  TTestGroupSpec Two;
  Two.Images = {DibIconImage(16, 16, 0xFFFF0000u, 1), DibIconImage(48, 48, 0xFF00FF00u, 2)};
  RefPtr<TResIconGroup> Group = New<TResIconGroup>(PackWithGroup(Two));
  ASSERT_TRUE(Group->Load(u"g"));
  // 32: the only big-enough entry; 64: the wider of the two too-small ones; 16: the first of
  // the big-enough ones, since the second is neither narrower, lower nor deeper.
  EXPECT_EQ(SizeOf(Group->BestIcon(32, 32).Get()), "48 x 48");
  EXPECT_EQ(SizeOf(Group->BestIcon(64, 64).Get()), "48 x 48");
  EXPECT_EQ(SizeOf(Group->BestIcon(16, 16).Get()), "16 x 16");
  EXPECT_EQ(CentreOf(Group->BestIcon(32, 32).Get()), 0xFF00FF00u);
  // A width byte of 0 counts as 256: for 250 only that entry is big enough.
  TTestGroupSpec Wide;
  Wide.Images = {DibIconImage(200, 200, 0xFF0000FFu, 1), PngIconImage(256, 0xFFFFFFFFu, 2)};
  Wide.Images[1].Height = 0;
  Group = New<TResIconGroup>(PackWithGroup(Wide));
  ASSERT_TRUE(Group->Load(u"g"));
  EXPECT_EQ(Group->Entries[1]->PixelWidth(), 256);
  EXPECT_EQ(Group->BestIndex(250, 250), 1);
  EXPECT_EQ(SizeOf(Group->BestIcon(250, 250).Get()), "256 x 256");  // decoded by the PNG loader
  // Among big-enough entries a deeper one wins.
  TTestGroupSpec Deep;
  Deep.Images = {DibIconImage(32, 32, 0xFF000000u, 1), DibIconImage(32, 32, 0xFF000000u, 2)};
  Deep.Images[0].BitCount = 8;
  Group = New<TResIconGroup>(PackWithGroup(Deep));
  ASSERT_TRUE(Group->Load(u"g"));
  EXPECT_EQ(Group->BestIndex(32, 32), 1);
  EXPECT_EQ(New<TResIconGroup>(nullptr)->BestIcon(16, 16), nullptr);
}

TEST_F(ResUtilsTest, IconImagesOfAGroup) {
  TTestGroupSpec Spec;
  Spec.Images = {PngIconImage(24, 0xFF102030u, 5), DibIconImage(20, 10, 0xFF405060u, 6),
                 DibIconImage(16, 16, 0, 7)};
  Spec.Images[2].Data.resize(30);  // a DIB cut inside its header
  RefPtr<TResIconGroup> Group = New<TResIconGroup>(PackWithGroup(Spec));
  ASSERT_TRUE(Group->Load(u"g"));
  RefPtr<TImage> Png = Group->LoadIcon(0);
  ASSERT_NE(Png, nullptr);
  EXPECT_EQ(SizeOf(Png.Get()), "24 x 24");
  EXPECT_EQ(CentreOf(Png.Get()), 0xFF102030u);
  RefPtr<TImage> Dib = Group->LoadIcon(1);
  ASSERT_NE(Dib, nullptr);
  EXPECT_EQ(SizeOf(Dib.Get()), "20 x 10");
  EXPECT_EQ(CentreOf(Dib.Get()), 0xFF405060u);
  EXPECT_EQ(Group->LoadIcon(2), nullptr);
  EXPECT_EQ(Group->LoadIcon(3), nullptr);
  EXPECT_EQ(Group->LoadIcon(-1), nullptr);
  // A group whose images are missing.
  Group = New<TResIconGroup>(PackWithGroup(Spec, false));
  ASSERT_TRUE(Group->Load(u"g"));
  EXPECT_EQ(Group->BestIcon(16, 16), nullptr);
}

TEST_F(ResUtilsTest, IconLocations) {
  const std::u16string Folder = ProgramFolder;
  struct Case {
    std::u16string Text, Path;
    int32_t Index;
  } Cases[] = {
      {u"lib.dll,-98", Folder + u"lib.dll", -98},
      {u"lib.dll,3", Folder + u"lib.dll", 3},
      {u"lib.dll", Folder + u"lib.dll", 0},
      {u"lib.dll,x", Folder + u"lib.dll", 0},
      {u"a,b.dll,7", Folder + u"a,b.dll", 7},
      {u",-98", u"", -98},
      {u"", u"", 0},
  };
  for (const Case& C : Cases) {
    std::u16string Path = u"old";
    int32_t Index = 99;
    ParseIconLocation(C.Text, Path, Index);
    EXPECT_EQ(Path, C.Path) << ExceptionTextToUtf8(C.Text);
    EXPECT_EQ(Index, C.Index) << ExceptionTextToUtf8(C.Text);
  }
}

constinit int32_t HookCalls = 0;
RefPtr<TResSource> CountingHook(const std::u16string&) {
  ++HookCalls;
  return nullptr;
}

TEST_F(ResUtilsTest, SourcesOfFiles) {
  const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "respacks";
  std::filesystem::create_directories(Dir);
  TTestPackWriter W;
  W.Add("icon", "_1", Text("one"));
  const Bytes Pack = W.Finish();
  {
    std::ofstream F(Dir / "Icons.KVRES", std::ios::binary);
    F.write(reinterpret_cast<const char*>(Pack.data()), std::streamsize(Pack.size()));
    std::ofstream(Dir / "broken.kvres", std::ios::binary) << "KVRES0 not a pack";
  }
  auto Name = [&](const char* File) {
    const std::string U = (Dir / File).string();
    return std::u16string(U.begin(), U.end());
  };
  const TResourceSourceHook Saved = ResourceSourceHook;
  ScopeExit Restore([Saved] { ResourceSourceHook = Saved; });
  ResourceSourceHook = &CountingHook;
  HookCalls = 0;
  RefPtr<TResSource> S = OpenResourceSource(Name("Icons.KVRES"));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(Str(S->ReadData(IconResType(), u"1")), "one");
  EXPECT_EQ(HookCalls, 0);
  // A pack that does not open, a missing pack and any other file go to the hook.
  EXPECT_EQ(OpenResourceSource(Name("broken.kvres")), nullptr);
  EXPECT_EQ(OpenResourceSource(Name("missing.kvres")), nullptr);
  EXPECT_EQ(OpenResourceSource(Name("lib.dll")), nullptr);
  EXPECT_EQ(HookCalls, 3);
  ResourceSourceHook = nullptr;
  EXPECT_EQ(OpenResourceSource(Name("lib.dll")), nullptr);
}

}  // namespace
}  // namespace app::imagefiles_test
