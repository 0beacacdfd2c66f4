// The two texture caches on images, on the recording back end: the drawer's (by key and texture
// source) and the forms' (one texture per texture manager, dead ones dropped).
#include <atomic>
#include <thread>

#include "imaging/SysImage.h"
#include "render3d/Dev3DTexStore.h"
#include "render3d/kvDev3DImageUtils.h"
#include "render3d/tests/SceneTestSupport.h"
#include "imaging/TileBitmap.h"

namespace app::scene_test {

namespace {

// An image over a W x H bitmap of one colour in Format.
RefPtr<TImage> SolidImage(int32_t W, int32_t H, TPixelFormat* Format, uint32_t Color) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, W, H}, Color);
  RefPtr<TBitmap> Stored = Format == PixelFormatA8R8G8B8 ? RefPtr<TBitmap>(B) : B->CloneAs(Format, nullptr, {});
  return ImageFromBitmap(Stored, u"test");
}

TBitmapSize SizeOf(TImage* Image) { return {Image->Params.Width, Image->Params.Height}; }

int32_t ChainLength(TTexStore* S, int32_t Bucket) {
  int32_t N = 0;
  for (TTexItem* I = S->Buckets[Bucket]; I; I = I->Next) ++N;
  return N;
}

}  // namespace

class TextureCacheTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    Source = New<TTextureSource>(Screen.Get());
  }
  void TearDown() override {
    Source.Reset();
    SceneTest::TearDown();
  }
  RefPtr<TTextureSource> Source;
};

TEST_F(TextureCacheTest, KeysMatchOnLevelAlphaFormAndAtlasAndOnTheGridOnlyForAnAtlas) {
  struct Case {
    TTexKey A, B;
    bool Match;
  };
  const Case Cases[] = {
      {{0, 1, 1, false, false}, {0, 1, 1, false, false}, true},
      {{0, 1, 1, false, false}, {0, 4, 2, false, false}, true},   // the grid counts only for an atlas
      {{0, 4, 2, true, false}, {0, 4, 2, true, false}, true},
      {{0, 4, 2, true, false}, {0, 2, 4, true, false}, false},
      {{0, 4, 2, true, false}, {0, 4, 2, false, false}, false},
      {{1, 1, 1, false, false}, {0, 1, 1, false, false}, false},
      {{0, 1, 1, false, true}, {0, 1, 1, false, false}, false},
  };
  for (const Case& C : Cases) EXPECT_EQ(TexKeysMatch(C.A, C.B), C.Match);
}

TEST_F(TextureCacheTest, TheSameKeyGivesTheSameTextureAndAnAtlasGridItsOwn) {
  RefPtr<TImage> Image = SolidImage(100, 80, PixelFormatA8R8G8B8, 0xFF336699);
  RefPtr<TMultiTexture6> A = Source->GetTexture(Image, {0, 1, 1, false, false});
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(Source->GetTexture(Image, {0, 1, 1, false, false}), A);
  EXPECT_EQ(Source->GetTexture(Image, {0, 2, 2, false, false}), A);
  EXPECT_EQ(A->Tiles->Count, 0);  // no tiles until drawn or prepared
  EXPECT_EQ(A->Manager, Source->Manager.Get());
  RefPtr<TMultiTexture6> Atlas = Source->GetTexture(Image, {0, 2, 2, true, false});
  EXPECT_NE(Atlas, A);
  EXPECT_TRUE(Is<TTileBitmap>(Atlas->Source.Get()));
  EXPECT_EQ(Atlas->Source->Width, 104);
  EXPECT_NE(Source->GetTexture(Image, {0, 1, 2, true, false}), Atlas);
  EXPECT_NE(Source->GetTexture(Image, {1, 1, 1, false, false}), A);
  // A grid whose cells' borders would make a texture wider than a device's, or that has cells
  // of no pixel, is drawn as the picture is.
  RefPtr<TImage> Strip = SolidImage(6000, 1, PixelFormatA8R8G8B8, 0xFF336699);
  for (const TTexKey Grid : {TTexKey{0, 2000, 1, true, false}, TTexKey{0, 4096, 1, true, false}}) {
    RefPtr<TMultiTexture6> T = Source->GetTexture(Strip, Grid);
    EXPECT_FALSE(Is<TTileBitmap>(T->Source.Get()));
    EXPECT_LE(T->Source->Width, MaxLevelSide);
  }
  TTexStore* S = GetTexStore(Image, false);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(ChainLength(S, 0), 3);
  EXPECT_EQ(ChainLength(S, 1), 1);
  EXPECT_EQ(GetTexStore(nullptr, true), nullptr);
}

// A key's part of a level (a page of a large atlas) gives a texture of that part alone, cut at
// the level's own pixels, and bordered when it is an atlas. Only the last parts asked for stay
// cached (KeptParts of a pool), the one used longest ago going first; a texture pushed out lives
// on while someone holds it, and whole levels are never pushed out.
TEST_F(TextureCacheTest, APartOfALevelIsItsOwnTextureAndOnlyTheLastPartsStay) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(64, 32, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < 32; ++Y)
    for (int32_t X = 0; X < 64; ++X) B->Row32(Y)[X] = 0xFF000000u | uint32_t(Y) << 8 | uint32_t(X);
  RefPtr<TImage> Image = ImageFromBitmap(B, u"cells");
  auto Part = [](int32_t I) {
    TTexKey K{0, 1, 1, false, false};
    K.Window = {I * 8, 4, I * 8 + 8, 20};
    return K;
  };
  RefPtr<TMultiTexture6> Whole = Source->GetTexture(Image, {0, 1, 1, false, false});
  RefPtr<TMultiTexture6> First = Source->GetTexture(Image, Part(0));
  ASSERT_NE(First, nullptr);
  EXPECT_NE(First, Whole);
  EXPECT_EQ(First->Source->Width, 8);
  EXPECT_EQ(First->Source->Height, 16);
  std::vector<uint32_t> Row(8);
  RefPtr<TMultiTexture6> Third = Source->GetTexture(Image, Part(3));
  Third->Source->GetPixels32(Row, 0, 0, 2, 8);
  EXPECT_EQ(Row[0] & 0xFFFFFFu, uint32_t(6) << 8 | 24u) << "the part starts at its window";
  EXPECT_EQ(Source->GetTexture(Image, Part(0)), First);
  // An atlas part gets its cells' borders.
  TTexKey Cells = Part(4);
  Cells.Atlas = true;
  Cells.AtlasColumns = 2;
  RefPtr<TMultiTexture6> Atlas = Source->GetTexture(Image, Cells);
  EXPECT_TRUE(Is<TTileBitmap>(Atlas->Source.Get()));
  EXPECT_EQ(Atlas->Source->Width, 12);
  // Parts 0, 3 and 4 are cached; part 0 is used again, then three new parts push out the ones
  // used longest ago (3, then 4), and 0 stays.
  EXPECT_EQ(Source->GetTexture(Image, Part(0)), First);
  for (const int32_t I : {5, 6, 7}) Source->GetTexture(Image, Part(I));
  EXPECT_EQ(Source->GetTexture(Image, Part(0)), First);
  EXPECT_NE(Source->GetTexture(Image, Part(3)), Third);
  EXPECT_EQ(Third->Source->Width, 8) << "a texture pushed out lives on with its holder";
  EXPECT_EQ(Source->GetTexture(Image, {0, 1, 1, false, false}), Whole);
  int32_t Parts = 0;
  TTexStore* S = GetTexStore(Image, false);
  for (TTexItem* I = S->Buckets[0]; I; I = I->Next) Parts += I->Key.Part() ? 1 : 0;
  EXPECT_EQ(Parts, TTexStore::KeptParts);
}

TEST_F(TextureCacheTest, TwoTextureSourcesGetTwoTexturesInOneBucket) {
  RefPtr<TImage> Image = SolidImage(64, 64, PixelFormatA8R8G8B8, 0xFF102030);
  RefPtr<TTextureSource> Other = New<TTextureSource>(Screen.Get());
  RefPtr<TMultiTexture6> A = Source->GetTexture(Image, {3, 1, 1, false, false});
  RefPtr<TMultiTexture6> B = Other->GetTexture(Image, {3, 1, 1, false, false});
  EXPECT_NE(A, B);
  EXPECT_EQ(B->Manager, Other->Manager.Get());
  EXPECT_EQ(ChainLength(GetTexStore(Image, false), 3), 2);
  EXPECT_EQ(Source->GetTexture(Image, {3, 1, 1, false, false}), A);
  EXPECT_EQ(Other->GetTexture(Image, {3, 1, 1, false, false}), B);
  // A source freed meanwhile leaves its texture detached; a pool that came later never gets it,
  // even when it takes the freed pool's address.
  Other.Reset();
  EXPECT_EQ(B->Manager, nullptr);
  RefPtr<TTextureSource> Later = New<TTextureSource>(Screen.Get());
  TTexStore* S = GetTexStore(Image, false);
  for (TTexItem* I = S->Buckets[3]; I; I = I->Next)
    if (I->Texture == B) I->Manager = Later->Manager;
  RefPtr<TMultiTexture6> C = Later->GetTexture(Image, {3, 1, 1, false, false});
  EXPECT_NE(C, B);
  EXPECT_EQ(C->Manager, Later->Manager.Get());
}

// A picture with alpha reaches its textures premultiplied at every level, whatever the request
// says of the picture's own form: its mip levels and the GPU's filtering then leave no dark
// fringes at transparent edges. One without alpha comes as it is.
TEST_F(TextureCacheTest, EveryLevelOfAnAlphaImageIsTakenPremultiplied) {
  RefPtr<TImage> Alpha = SolidImage(64, 64, PixelFormatA8R8G8B8, 0x80FF0000);
  RefPtr<TImage> Opaque = SolidImage(64, 64, PixelFormatR8G8B8, 0xFF00FF00);
  struct Case {
    TImage* Image;
    TTexKey Key;
    TPixelFormat* Want;
  };
  const Case Cases[] = {
      {Alpha, {2, 1, 1, false, true}, PixelFormatA8r8g8b8},
      {Alpha, {0, 1, 1, false, true}, PixelFormatA8r8g8b8},
      {Alpha, {1, 1, 1, false, false}, PixelFormatA8r8g8b8},  // a straight picture too
      {Opaque, {2, 1, 1, false, true}, PixelFormatR8G8B8},    // no alpha: the level as it comes
      {Opaque, {0, 1, 1, false, false}, PixelFormatR8G8B8},
  };
  for (const Case& C : Cases) {
    RefPtr<TMultiTexture6> T = Source->GetTexture(C.Image, C.Key);
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->Source->PixelFormat, C.Want) << C.Key.MipLevel;
    EXPECT_EQ(T->Premultiplied, C.Want->Premultiplied);
    EXPECT_EQ(T->Source->Width, 64 >> C.Key.MipLevel);
  }
  // Drawn, the premultiplied level 0 reaches its tiles premultiplied.
  RefPtr<TMultiTexture6> T = Source->GetTexture(Alpha, {0, 1, 1, false, true});
  Screen->BeginDraw();
  T->PrepareDevice();
  Screen->EndDraw(false);
  auto* Tile = static_cast<TTextureTile*>(T->Tiles->Get(0));
  const uint32_t P = static_cast<TRecordingTexture*>(Tile->DeviceTexture.Get())->PixelAt(0, 5, 5);
  EXPECT_EQ(P >> 24, 0x80u);
  EXPECT_NEAR(int32_t((P >> 16) & 0xFF), 0x80, 1);
}

TEST_F(TextureCacheTest, TwoThreadsAskingFirstAtOnceEndWithOneCachedTexture) {
  constexpr int32_t Rounds = 40;
  for (int32_t R = 0; R < Rounds; ++R) {
    RefPtr<TImage> Image = SolidImage(200 + R, 100, PixelFormatA8R8G8B8, 0xFF000000u | uint32_t(R));
    const TTexKey Key{R % 3, 1, 1, false, R % 2 == 0};
    RefPtr<TMultiTexture6> Got[2];
    // Both threads ask at once. Not through std::barrier: the MinGW build's libstdc++ waits on
    // one through a condition variable that can miss its wake-up, and the thread slept forever
    // (this test hung the Windows test program under Wine on a loaded machine).
    std::atomic<int32_t> Arrived{0};
    auto Ask = [&](int32_t I) {
      ++Arrived;
      while (Arrived.load() < 2) std::this_thread::yield();
      Got[I] = Source->GetTexture(Image, Key);
    };
    std::thread Other(Ask, 1);
    Ask(0);
    Other.join();
    ASSERT_NE(Got[0], nullptr);
    EXPECT_EQ(Got[0], Got[1]) << R;
    EXPECT_EQ(ChainLength(GetTexStore(Image, false), Key.MipLevel), 1) << R;
  }
}

// ---------------------------------------------------------------------------------------------
// The forms' cache

class ImageTexCacheTest : public SceneTest {};

TEST_F(ImageTexCacheTest, OneImageOnTwoDevicesGetsTwoTexturesInOneList) {
  RefPtr<TImage> Image = SolidImage(50, 40, PixelFormatR8G8B8, 0xFF204060);
  RefPtr<TTextureManager6> First = New<TTextureManager6>(Screen.Get());
  RefPtr<TTextureManager6> Second = New<TTextureManager6>(Screen.Get());
  TImageTexStore* List = GetImageTexStore(Image);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(GetImageTexStore(Image), List);
  EXPECT_EQ(GetImageTexStore(nullptr), nullptr);
  TImageTex* A = List->GetTexture(First, Image, NaturalSize(SizeOf(Image)));
  TImageTex* B = List->GetTexture(Second, Image, NaturalSize(SizeOf(Image)));
  EXPECT_NE(A, B);
  EXPECT_EQ(List->Count, 2);
  EXPECT_EQ(A->Owner, List);
  EXPECT_EQ(B->OwnerIndex, 1);
  EXPECT_EQ(List->GetTexture(First, Image, NaturalSize(SizeOf(Image))), A);
  EXPECT_EQ(List->Count, 2);
  EXPECT_EQ(A->SourceRect, (TRect{0, 0, 50, 40}));
  EXPECT_EQ(A->Index, 0);
  EXPECT_EQ(B->Index, 0);  // each in its own manager's list
}

TEST_F(ImageTexCacheTest, ADeadTextureIsRemovedAtTheNextRequestAndTheListCompacted) {
  RefPtr<TImage> Image = SolidImage(50, 40, PixelFormatR8G8B8, 0xFF204060);
  RefPtr<TTextureManager6> M[3] = {New<TTextureManager6>(Screen.Get()), New<TTextureManager6>(Screen.Get()),
                                   New<TTextureManager6>(Screen.Get())};
  TImageTexStore* List = GetImageTexStore(Image);
  TImageTex* T[3];
  for (int32_t I = 0; I < 3; ++I) T[I] = List->GetTexture(M[I], Image, NaturalSize(SizeOf(Image)));
  M[0].Reset();
  EXPECT_EQ(T[0]->Manager, nullptr);
  const int32_t Live = LiveInstanceCount();
  EXPECT_EQ(List->GetTexture(M[2], Image, NaturalSize(SizeOf(Image))), T[2]);
  EXPECT_LT(LiveInstanceCount(), Live);  // the dead texture is freed
  ASSERT_EQ(List->Count, 2);
  EXPECT_EQ(List->Get(0), T[2]);
  EXPECT_EQ(T[2]->OwnerIndex, 0);
  EXPECT_EQ(List->Get(1), T[1]);
  EXPECT_EQ(T[1]->OwnerIndex, 1);
  // A request from a new manager appends after the live ones.
  RefPtr<TTextureManager6> Fresh = New<TTextureManager6>(Screen.Get());
  TImageTex* N = List->GetTexture(Fresh, Image, NaturalSize(SizeOf(Image)));
  EXPECT_EQ(N->OwnerIndex, 2);
  EXPECT_EQ(List->Count, 3);
}

TEST_F(ImageTexCacheTest, AnImageWithoutAlphaUploadsR8G8B8AndOneWithAlphaPremultipliedPixels) {
  RefPtr<TTextureManager6> Manager = New<TTextureManager6>(Screen.Get());
  RefPtr<TImage> Opaque = SolidImage(30, 20, PixelFormatR8G8B8, 0xFF204060);
  RefPtr<TImage> Alpha = SolidImage(30, 20, PixelFormatA8R8G8B8, 0x80FF8000);
  TImageTex* O = GetImageTexStore(Opaque)->GetTexture(Manager, Opaque, NaturalSize(SizeOf(Opaque)));
  TImageTex* A = GetImageTexStore(Alpha)->GetTexture(Manager, Alpha, NaturalSize(SizeOf(Alpha)));
  EXPECT_EQ(O->Source->PixelFormat, PixelFormatR8G8B8);
  EXPECT_FALSE(O->Premultiplied);
  EXPECT_EQ(A->Source->PixelFormat, PixelFormatA8r8g8b8);
  EXPECT_TRUE(A->Premultiplied);
  struct Case {
    TImage* Image;
    bool WantAlpha, UsePremultiplied, Force;
    TPixelFormat* Want;
  };
  const Case Cases[] = {
      {Opaque, true, true, true, PixelFormatR8G8B8},      {Alpha, false, true, true, PixelFormatR8G8B8},
      {Alpha, true, false, false, PixelFormatA8R8G8B8},    {Alpha, true, true, false, PixelFormatA8R8G8B8},
      {Alpha, true, false, true, PixelFormatA8r8g8b8},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TextureSourceBitmap(C.Image, NaturalSize(SizeOf(C.Image)), C.WantAlpha, C.UsePremultiplied, C.Force).Bitmap->PixelFormat, C.Want);
  Screen->BeginDraw();
  O->PrepareDevice();
  A->PrepareDevice();
  Screen->EndDraw(false);
  auto Texel = [](TImageTex* T) {
    auto* Tile = static_cast<TTextureTile*>(T->Tiles->Get(0));
    return static_cast<TRecordingTexture*>(Tile->DeviceTexture.Get())->PixelAt(0, 5, 5);
  };
  EXPECT_EQ(Texel(O), 0xFF204060u);
  const uint32_t P = Texel(A);
  EXPECT_EQ(P >> 24, 0x80u);
  EXPECT_NEAR(int32_t((P >> 16) & 0xFF), 0x80, 1);
  EXPECT_NEAR(int32_t((P >> 8) & 0xFF), 0x40, 1);
}

TEST_F(ImageTexCacheTest, FreeingTheImageFreesItsTexturesWhoseTilesGoBackToThePool) {
  RefPtr<TTextureManager6> Manager = New<TTextureManager6>(Screen.Get());
  RefPtr<TImage> Image = SolidImage(300, 200, PixelFormatR8G8B8, 0xFF204060);
  TImageTex* T = GetImageTexStore(Image)->GetTexture(Manager, Image, NaturalSize(SizeOf(Image)));
  Screen->BeginDraw();
  T->PrepareDevice();
  Screen->EndDraw(false);
  EXPECT_EQ(Manager->Textures->Count, 1);
  Image.Reset();
  EXPECT_EQ(Manager->Textures->Count, 0);
  int32_t Free = 0;
  for (int32_t I = 0; I < Manager->TileManagerCount; ++I) Free += Manager->TileManagers[I]->FreeTiles->Count;
  EXPECT_EQ(Free, 1);
}

}  // namespace app::scene_test
