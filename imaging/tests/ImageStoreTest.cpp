// Bitmap stores, mip levels, images over bitmaps, tags and the loader registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "ImagingTestMain.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysImage.h"
#include "imaging/kvImageTags.h"

namespace app::imaging_test {

// A decoder's store that gives only level 0: W x H in Format, filled with Fill.
class TFakeStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  uint32_t Fill = 0;
  int32_t Loads = 0;
  TFakeStore(int32_t W, int32_t H, TPixelFormat* F, uint32_t AFill)
      : TSysBitmapStore(u"fake", {W, H}, F, TStoreHook{}), Fill(AFill) {}
  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    if (Level != 0) return;
    ++Loads;
    RefPtr<TDirectBitmap> B = New<TDirectBitmap>(Params.Width, Params.Height, Params.PixelFormat);
    B->FillRect(TRect{0, 0, Params.Width, Params.Height}, Fill);
    Rec.Bitmap = std::move(B);
    Rec.Owned = true;
    Rec.Level = 0;
  }
};

TEST_F(ImagingTest, DeepLevelIsMadeByHalvingAndCachesTheLevelsOnTheWay) {
  RefPtr<TFakeStore> S = New<TFakeStore>(1000, 600, PixelFormatR8G8B8, 0xFF336699u);
  TBitmap* L3 = S->GetBitmap(3, nullptr, nullptr);
  ASSERT_NE(L3, nullptr);
  EXPECT_EQ(L3->Width, 125);
  EXPECT_EQ(L3->Height, 75);
  EXPECT_EQ(L3->PixelFormat, PixelFormatR8G8B8);
  ASSERT_GE(Length(S->Levels), 4);
  EXPECT_EQ(S->Levels[1].Count, 1);
  EXPECT_EQ(S->Levels[1].Bitmaps[0]->Width, 500);
  EXPECT_EQ(S->Levels[1].Bitmaps[0]->Height, 300);
  EXPECT_EQ(S->Levels[2].Count, 1);
  EXPECT_EQ(S->Levels[2].Bitmaps[0]->Width, 250);
  EXPECT_EQ(S->Levels[2].Bitmaps[0]->Height, 150);
  EXPECT_EQ(S->Loads, 1);
  EXPECT_EQ(static_cast<TSysBitmap*>(L3)->Row24(74)[124], (TFColor{0x99, 0x66, 0x33}));
  EXPECT_EQ(S->GetBitmap(3, nullptr, nullptr), L3);
  // Odd sizes round up: 125 x 75 -> 63 x 38.
  EXPECT_EQ(S->GetBitmap(4, nullptr, nullptr)->Height, 38);
}

TEST_F(ImagingTest, LevelCacheKeepsOneBitmapPerFormat) {
  RefPtr<TFakeStore> S = New<TFakeStore>(4, 4, PixelFormatA8R8G8B8, 0x80FFFFFFu);
  TBitmap* A = S->GetBitmap(0, nullptr, nullptr);
  EXPECT_EQ(S->GetBitmap(0, nullptr, nullptr), A);
  TBitmap* P = S->GetBitmap(0, PixelFormatA8r8g8b8, nullptr);
  EXPECT_NE(P, A);
  EXPECT_EQ(P->PixelFormat, PixelFormatA8r8g8b8);
  EXPECT_EQ(S->Levels[0].Count, 2);
  EXPECT_EQ(S->GetBitmap(0, PixelFormatA8r8g8b8, nullptr), P);
  EXPECT_EQ(static_cast<TSysBitmap*>(P)->Row32(3)[3], 0x807F7F7Fu);
  EXPECT_THROW(S->GetBitmap(-1, nullptr, nullptr), EAssertionFailed);
}

// 2 x 2: opaque red at (0, 0), the rest transparent white. Level 1 is one pixel centred on
// (0, 0): red weighs 9 of 16. Premultiplied, red gives 255 * 9 shr 4 = 143 in red and alpha and
// the transparent pixels nothing; unpremultiplied with f = 65280 div 143 = 456: 143 * 456 shr 8
// = 254. Averaging straight pixels would have mixed the invisible white in.
class TAlphaStore : public TSysBitmapStore {
public:
  TAlphaStore() : TSysBitmapStore(u"alpha", {2, 2}, PixelFormatA8R8G8B8, TStoreHook{}) {}
  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    if (Level != 0) return;
    RefPtr<TDirectBitmap> B = New<TDirectBitmap>(2, 2, PixelFormatA8R8G8B8);
    B->Rows32(0)[0] = 0xFFFF0000u;
    B->Rows32(0)[1] = 0x00FFFFFFu;
    B->Rows32(1)[0] = 0x00FFFFFFu;
    B->Rows32(1)[1] = 0x00FFFFFFu;
    Rec.Bitmap = std::move(B);
    Rec.Owned = true;
  }
};

TEST_F(ImagingTest, AlphaImagesHalvePremultiplied) {
  RefPtr<TAlphaStore> S = New<TAlphaStore>();
  auto* Straight = dynamic_cast<TSysBitmap*>(S->GetBitmap(1, PixelFormatA8R8G8B8, nullptr));
  ASSERT_NE(Straight, nullptr);
  EXPECT_EQ(Straight->Row32(0)[0], 0x8FFE0000u);
  RefPtr<TAlphaStore> T = New<TAlphaStore>();
  auto* Premul = dynamic_cast<TSysBitmap*>(T->GetBitmap(1, PixelFormatA8r8g8b8, nullptr));
  ASSERT_NE(Premul, nullptr);
  EXPECT_EQ(Premul->PixelFormat, PixelFormatA8r8g8b8);
  EXPECT_EQ(Premul->Row32(0)[0], 0x8F8F0000u);
}

TEST_F(ImagingTest, ImageFromDirectBitmapWrapsIt) {
  RefPtr<TDirectBitmap> D = New<TDirectBitmap>(3, 2, PixelFormatR8G8B8);
  RefPtr<TImage> I = ImageFromBitmap(D, u"pic");
  D.Reset();  // the image keeps its own reference
  EXPECT_EQ(I->Params.Name, u"pic");
  EXPECT_EQ(I->Params.Width, 3);
  TBitmap* L0 = I->GetBitmap();
  ASSERT_TRUE(IsExactly<TSysDirectWrapper>(L0));
  EXPECT_EQ(I->Store->GetBitmap(0, nullptr, &TDirectBitmap::Class), static_cast<TSysDirectWrapper*>(L0)->Bitmap.Get());
  RefPtr<TImage> C = I->Clone();
  EXPECT_EQ(C->Store, I->Store);
  EXPECT_EQ(ImageFromBitmap(nullptr, u"x"), nullptr);
}

// The image takes over the reference it is handed: a moved-in system bitmap is the image's level
// 0 itself, held by the image alone, and lives exactly as long as the image.
TEST_F(ImagingTest, ImageFromBitmapTakesOverTheBitmap) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(4, 3, PixelFormatA8R8G8B8);
  TSysBitmap* Raw = B.Get();
  RefPtr<TImage> I = ImageFromBitmap(std::move(B), u"moved");
  EXPECT_EQ(B, nullptr);
  EXPECT_EQ(I->GetBitmap(), Raw);
  EXPECT_EQ(Raw->RefCount.load(), 1);
  RefPtr<TSysBitmap> Watch = Raw;  // a second reference, to see the image let its own go
  I.Reset();
  EXPECT_EQ(Watch->RefCount.load(), 1);
}

TEST_F(ImagingTest, RotationHooksTurnTheHoldersBitmap) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(3, 2, PixelFormatA8R8G8B8);
  B->Row32(0)[0] = 1;
  TOwnedBitmap H{RefPtr<TBitmap>(B.Get()), false};
  RotateImageBitmap90CW(nullptr, H);
  EXPECT_EQ(H.Bitmap->Width, 2);
  EXPECT_EQ(static_cast<TSysBitmap*>(H.Bitmap.Get())->Row32(0)[1], 1u);
  EXPECT_TRUE(H.Owned);
  TOwnedBitmap K{RefPtr<TBitmap>(B.Get()), false};
  RotateImageBitmap180(nullptr, K);
  EXPECT_NE(K.Bitmap.Get(), B.Get());  // not owned: turned in a copy
  EXPECT_EQ(B->Row32(0)[0], 1u);
  EXPECT_EQ(static_cast<TSysBitmap*>(K.Bitmap.Get())->Row32(1)[2], 1u);
}

// A reducing store whose decoder fails: it raises, or gives nothing.
class TFailingStore : public TReducingBitmapStore {
public:
  bool Raises = true;
  int32_t Decodes = 0;
  TFailingStore(int32_t W, int32_t H, TPixelFormat* F) : TReducingBitmapStore(u"broken", {W, H}, F, TStoreHook{}) {}
  RefPtr<TSysBitmap> DecodeLevel(int32_t) override {
    ++Decodes;
    if (Raises) throw Exception(u"damaged");
    return nullptr;
  }
};

// The distinct rows of memory a bitmap shows.
size_t RowsOfMemory(const TSysBitmap* B) {
  TScanLines L = B->ScanLines;
  std::sort(L.begin(), L.end());
  return size_t(std::unique(L.begin(), L.end()) - L.begin());
}

// A picture that could not be made shows empty at the size of each level asked for, so that it
// is drawn as the level would be, but costs a row of it, whatever size the file announces, at the
// level asked for and at every level halved from it; turned by the orientation hooks, it stays.
TEST_F(ImagingTest, APictureThatCouldNotBeMadeCostsARowOfEachLevel) {
  struct TCase {
    const char* What;
    bool Raises;
    TPixelFormat* Format;
    TPixelFormat* Shown;
  };
  const TCase Cases[] = {{"raising", true, PixelFormatR8G8B8, PixelFormatR8G8B8},
                         {"giving nothing", false, PixelFormatR8G8B8, PixelFormatR8G8B8},
                         {"with alpha", true, PixelFormatA8R8G8B8, PixelFormatA8r8g8b8}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    RefPtr<TFailingStore> Store = New<TFailingStore>(60000, 50000, C.Format);
    Store->Raises = C.Raises;
    auto* L3 = dynamic_cast<TSysBitmap*>(Store->GetBitmap(3, nullptr, nullptr));
    ASSERT_NE(L3, nullptr);
    EXPECT_EQ(L3->Width, 7500);
    EXPECT_EQ(L3->Height, 6250);
    EXPECT_EQ(L3->PixelFormat, C.Shown);
    EXPECT_EQ(RowsOfMemory(L3), 1u);
    const uint8_t* Last = L3->Row8(6249);
    EXPECT_TRUE(std::all_of(Last, Last + L3->RowBytes(), [](uint8_t B) { return B == 0; }));
    auto* L5 = dynamic_cast<TSysBitmap*>(Store->GetBitmap(5, nullptr, &TSysBitmap::Class));
    ASSERT_NE(L5, nullptr);
    EXPECT_EQ(L5->Width, 1875);
    EXPECT_EQ(RowsOfMemory(L5), 1u);
    EXPECT_EQ(Store->Decodes, 1) << "the coarser level is halved from the empty one";
    EXPECT_EQ(Store->GetBitmap(3, nullptr, nullptr), L3) << "kept";
    EXPECT_EQ(Store->Decodes, 1);
    for (auto Turn : {RotateImageBitmap90CW, RotateImageBitmap180}) {
      TOwnedBitmap H{RefPtr<TBitmap>(L3), false};
      Turn(Store.Get(), H);
      EXPECT_EQ(H.Bitmap.Get(), L3) << "made at the store's size, which is turned already";
    }
  }
}

TEST_F(ImagingTest, TagsBelongToTheStore) {
  RefPtr<TFakeStore> S = New<TFakeStore>(2, 2, PixelFormatR8G8B8, 0);
  EXPECT_EQ(S->FindTag<TTilesTag>(), nullptr);
  RefPtr<TTilesTag> T = New<TTilesTag>(S.Get());
  EXPECT_EQ(S->FindTag<TTilesTag>(), T.Get());
  EXPECT_EQ(T->RefCount.load(), 2);
  S.Reset();
  EXPECT_EQ(T->RefCount.load(), 1);
}

// ---------------------------------------------------------------------------------------------
// Loader registry

constexpr char PngSig[] = "\x89PNG\r\n\x1A\n";

int PngCalls = 0, BmpCalls = 0, AnyCalls = 0;
int64_t PngEntryPosition = -1;

RefPtr<TBitmapStore> FakePngLoader(RefPtr<TStream> S, const std::u16string& Name, const TStoreHook&) {
  ++PngCalls;
  PngEntryPosition = S->GetPosition();
  char Head[8] = {};
  const int32_t N = S->Read(Head, 7, 0, 8);
  if (N != 8 || std::memcmp(Head, PngSig, 8) != 0) {
    S->SetPosition(PngEntryPosition);
    return nullptr;
  }
  RefPtr<TBitmapStore> Store = New<TFakeStore>(1, 1, PixelFormatR8G8B8, 0);
  Store->Params.Name = Name;
  return Store;
}

RefPtr<TBitmapStore> FakeBmpLoader(RefPtr<TStream> S, const std::u16string&, const TStoreHook&) {
  ++BmpCalls;
  char Head[2] = {};
  const int64_t P = S->GetPosition();
  if (S->Read(Head, 1, 0, 2) != 2 || Head[0] != 'B' || Head[1] != 'M') {
    S->SetPosition(P);
    return nullptr;
  }
  return New<TFakeStore>(2, 2, PixelFormatR8G8B8, 0);
}

RefPtr<TBitmapStore> RefuseAll(RefPtr<TStream>, const std::u16string&, const TStoreHook&) {
  ++AnyCalls;
  return nullptr;
}

// Raises for the names it claims (an unnamed load offers the data to every loader).
RefPtr<TBitmapStore> RaiseAlways(RefPtr<TStream>, const std::u16string& Name, const TStoreHook&) {
  if (Name.ends_with(u".boom")) throw EAssertionFailed(u"damaged picture");
  return nullptr;
}

class LoaderRegistry : public ImagingTest {
protected:
  static void SetUpTestSuite() {
    ImagingTest::SetUpTestSuite();
    static bool Registered = false;
    if (Registered) return;
    Registered = true;
    RegisterImageLoader(&FakeBmpLoader, {u".bmp", u".dib"});
    RegisterImageLoader(&FakePngLoader, {u"png"});
    RegisterImageLoader(&RefuseAll, {u" *.fake"});
    RegisterImageLoader(&RaiseAlways, {u".boom"});
  }
  void SetUp() override { PngCalls = BmpCalls = AnyCalls = 0; }
};

TEST_F(LoaderRegistry, ExtensionsAreNormalised) {
  bool Found = false;
  for (const TImageLoader& L : ImageLoaders())
    if (L.Factory == &FakePngLoader) {
      EXPECT_EQ(L.Extensions, std::vector<std::u16string>{u".png"});
      Found = true;
    } else if (L.Factory == &RefuseAll) {
      EXPECT_EQ(L.Extensions, std::vector<std::u16string>{u".fake"});
    }
  EXPECT_TRUE(Found);
}

TEST_F(LoaderRegistry, BmpNameHoldingPngDataGoesToThePngLoader) {
  const std::string Data = std::string(PngSig, 8) + "rest";
  RefPtr<TImage> I = LoadImageFromBytes(Data, u"C:\\pics\\photo.bmp");
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(PngCalls, 1);
  EXPECT_EQ(BmpCalls, 0);
  EXPECT_EQ(PngEntryPosition, 0);  // the sniffing read was undone
  EXPECT_EQ(I->Params.Name, u"C:\\pics\\photo.bmp");
  // Only the exact ".bmp" switches; other case goes to the ".bmp" loaders, which refuse it.
  EXPECT_EQ(LoadImageFromBytes(Data, u"photo.BMP"), nullptr);
  EXPECT_EQ(BmpCalls, 1);
  EXPECT_EQ(PngCalls, 1);
  EXPECT_NE(LoadImageFromBytes("BM....", u"x.Bmp"), nullptr);  // extensions match without case
}

// The reference handed to the registry is released however the call ends: nothing accepted the
// data, a loader accepted it, or a loader raised.
TEST_F(LoaderRegistry, TheHandedReferenceIsReleasedOnEveryPath) {
  RefPtr<TStringStream> S = New<TStringStream>(std::string("junk"));
  EXPECT_EQ(LoadImageEx(S, u"a.fake"), nullptr);
  EXPECT_EQ(AnyCalls, 1);
  EXPECT_EQ(PngCalls + BmpCalls, 0);
  EXPECT_EQ(S->RefCount.load(), 1);
  EXPECT_EQ(LoadImage(S.Get(), u""), nullptr);  // no name: every loader is tried
  EXPECT_EQ(PngCalls, 1);
  EXPECT_EQ(BmpCalls, 1);
  EXPECT_EQ(S->RefCount.load(), 1);
  RefPtr<TStringStream> Bmp = New<TStringStream>(std::string("BM...."));
  EXPECT_NE(CreateBitmapStore(Bmp, u"x.bmp", TStoreHook{}), nullptr);
  EXPECT_EQ(Bmp->RefCount.load(), 1);
  EXPECT_THROW(CreateBitmapStore(S, u"a.boom", TStoreHook{}), EAssertionFailed);
  EXPECT_EQ(S->RefCount.load(), 1);
  // Moved in, the stream goes with the call.
  const int32_t Live = LiveInstanceCount();
  EXPECT_THROW(CreateBitmapStore(std::move(S), u"a.boom", TStoreHook{}), EAssertionFailed);
  EXPECT_EQ(LiveInstanceCount(), Live - 1);
}

RefPtr<TStream> OpenFakeFile(const std::u16string& Name) {
  if (Name == u"missing.bmp") return nullptr;
  return New<TStringStream>(std::string("BM..."));
}

TEST_F(LoaderRegistry, LoadImageFileOpensThroughTheReadHook) {
  const kvStream::TReadFileHook Saved = kvStream::ReadFile;
  kvStream::ReadFile = &OpenFakeFile;
  ScopeExit Restore([&] { kvStream::ReadFile = Saved; });
  RefPtr<TImage> I = LoadImageFile(u"pic.dib");
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Params.Width, 2);
  EXPECT_EQ(BmpCalls, 1);
  EXPECT_EQ(LoadImageFile(u"missing.bmp"), nullptr);
  EXPECT_EQ(BmpCalls, 1);
}

}  // namespace app::imaging_test
