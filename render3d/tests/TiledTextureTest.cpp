// Tiled textures on the recording back end: the choice of tile sizes, how a source is covered,
// what each tile holds (its border included), drawing without gaps and with feathered outer
// edges only, reuse of released tiles, textures outliving their pool, and a loading thread that
// prepares textures while the drawing thread draws and frees them.
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/kxLoadCallBack.h"
#include "render3d/Dev3DExt2.h"
#include "render3d/tests/SceneTestSupport.h"

namespace app::scene_test {

namespace {

// Every pixel of a source differs from every other one (for sources below 4096 x 4096).
uint32_t SourcePixel(int32_t X, int32_t Y) { return 0xFF000000u | uint32_t(X & 0xFFF) << 12 | uint32_t(Y & 0xFFF); }

RefPtr<TSysBitmap> PatternSource(int32_t W, int32_t H) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) B->Row32(Y)[X] = SourcePixel(X, Y);
  return B;
}

T3DBasis FlatBasis() {
  T3DBasis B;
  B.Init({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  return B;
}

const T3DPoint Eye{320, 240, -480};

TTextureTile* TileOf(TMultiTexture6* T, int32_t I) { return static_cast<TTextureTile*>(T->Tiles->Get(I)); }
TRecordingTexture* Recorded(TTextureTile* T) { return static_cast<TRecordingTexture*>(T->DeviceTexture.Get()); }

}  // namespace

class TiledTextureTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    Manager = New<TTextureManager6>(Screen.Get());
    Manager->PreparePause = 0;
  }
  void TearDown() override {
    Manager.Reset();
    SceneTest::TearDown();
  }
  RefPtr<TMultiTexture6> Texture(int32_t W, int32_t H) {
    RefPtr<TMultiTexture6> T = New<TMultiTexture6>(Manager.Get());
    T->SetSource(PatternSource(W, H), {0, 0, W, H}, 1, 1, false, false);
    return T;
  }
  void Draw(TMultiTexture6* T, const TFloatRect& R) {
    Screen->BeginDraw();
    T->Draw(FlatBasis(), {0, 0}, Eye, R);
    Screen->EndDraw(false);
  }
  RefPtr<TTextureManager6> Manager;
};

TEST_F(TiledTextureTest, TheTileSizeCoveringMostWithTheLeastWasteIsChosen) {
  struct Case {
    int32_t W, H;
    TPoint Want;  // (0, 0): none
  };
  const Case Cases[] = {
      {1002, 702, {512, 512}}, {492, 512, {512, 512}}, {1002, 192, {512, 256}}, {64, 64, {64, 64}},
      {10, 300, {256, 512}},   {300, 10, {512, 256}},   {66, 66, {256, 128}},   {40, 40, {64, 64}},
      {200, 60, {256, 64}},    {60, 200, {64, 256}},    {0, 0, {0, 0}},         {-5, 30, {0, 0}},
  };
  for (const Case& C : Cases) {
    TTileManager* M = Manager->FindTileManager(C.W, C.H);
    const TPoint Got = M ? TPoint{M->Width, M->Height} : TPoint{};
    EXPECT_EQ(Got, C.Want) << C.W << " x " << C.H;
  }
  EXPECT_EQ(Manager->TileManagerCount, 9);
}

TEST_F(TiledTextureTest, A1000By700SourceIsCoveredInBandsOfOverlappingTiles) {
  RefPtr<TMultiTexture6> T = Texture(1000, 700);
  EXPECT_EQ(T->Tiles->Count, 0);  // no tiles before the first use
  Screen->BeginDraw();
  T->AllocTiles();
  Screen->EndDraw(false);
  struct Want {
    TPoint Size, Position, Used;
  };
  // The first tile shows 510 x 510 interior pixels; the band right of it asks for 492 x 512.
  const Want Tiles[] = {{{512, 512}, {-1, -1}, {512, 512}},
                        {{512, 512}, {509, -1}, {492, 512}},
                        {{512, 256}, {-1, 509}, {512, 192}},
                        {{512, 256}, {509, 509}, {492, 192}}};
  ASSERT_EQ(T->Tiles->Count, 4);
  for (int32_t I = 0; I < 4; ++I) {
    TTextureTile* Tile = TileOf(T, I);
    EXPECT_EQ(Tile->TexSize, Tiles[I].Size) << I;
    EXPECT_EQ(Tile->Position, Tiles[I].Position) << I;
    EXPECT_EQ((TPoint{Tile->UsedWidth, Tile->UsedHeight}), Tiles[I].Used) << I;
    EXPECT_EQ(Tile->Owner, T.Get());
    // Allocated, not yet filled.
    EXPECT_NE(Tile->DeviceTexture, nullptr) << I;
    EXPECT_TRUE(Tile->Dirty) << I;
  }
  EXPECT_EQ(Log()->LevelUploads, 0);
}

TEST_F(TiledTextureTest, A62By62SourceFillsOneTileWhoseBorderRepeatsTheOutermostPixels) {
  RefPtr<TMultiTexture6> T = Texture(62, 62);
  Screen->BeginDraw();
  T->PrepareDevice();
  Screen->EndDraw(false);
  ASSERT_EQ(T->Tiles->Count, 1);
  TTextureTile* Tile = TileOf(T, 0);
  EXPECT_EQ(Tile->TexSize, (TPoint{64, 64}));
  EXPECT_EQ((TPoint{Tile->UsedWidth, Tile->UsedHeight}), (TPoint{64, 64}));
  EXPECT_FALSE(Tile->Dirty);
  TRecordingTexture* D = Recorded(Tile);
  ASSERT_NE(D, nullptr);
  struct Case {
    TPoint Texel, Source;
  };
  const Case Cases[] = {{{1, 1}, {0, 0}},    {{62, 62}, {61, 61}}, {{30, 17}, {29, 16}}, {{0, 0}, {0, 0}},
                        {{0, 30}, {0, 29}},  {{63, 30}, {61, 29}}, {{30, 0}, {29, 0}},   {{30, 63}, {29, 61}},
                        {{63, 63}, {61, 61}}, {{63, 0}, {61, 0}},  {{0, 63}, {0, 61}}};
  for (const Case& C : Cases)
    EXPECT_EQ(D->PixelAt(0, C.Texel.X, C.Texel.Y), SourcePixel(C.Source.X, C.Source.Y)) << C.Texel.X << "," << C.Texel.Y;
}

TEST_F(TiledTextureTest, EachTileHoldsItsSourceRegionAndRepeatsTheEdgesBeyondIt) {
  RefPtr<TMultiTexture6> T = Texture(1000, 700);
  Screen->BeginDraw();
  T->PrepareDevice();
  Screen->EndDraw(false);
  ASSERT_EQ(T->Tiles->Count, 4);
  TRecordingTexture* Right = Recorded(TileOf(T, 1));    // at (509, -1), used 492 x 512
  TRecordingTexture* Corner = Recorded(TileOf(T, 3));   // at (509, 509), used 492 x 192 of 512 x 256
  struct Case {
    TRecordingTexture* Tile;
    TPoint Texel, Source;
  };
  const Case Cases[] = {
      {Right, {1, 1}, {510, 0}},       // the first interior pixel
      {Right, {0, 5}, {509, 4}},       // the border overlaps the neighbour's interior
      {Right, {490, 5}, {999, 4}},     // the last column of the source
      {Right, {491, 5}, {999, 4}},     // past the source: repeated
      {Right, {500, 5}, {999, 4}},     // past the used width: repeated too
      {Right, {5, 0}, {514, 0}},       // above the source
      {Right, {5, 511}, {514, 510}},   // the bottom border is the next band's first row
      {Corner, {5, 0}, {514, 509}},
      {Corner, {5, 191}, {514, 699}},  // past the source
      {Corner, {5, 250}, {514, 699}},  // past the used height
      {Corner, {511, 255}, {999, 699}},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(C.Tile->PixelAt(0, C.Texel.X, C.Texel.Y), SourcePixel(C.Source.X, C.Source.Y))
        << C.Texel.X << "," << C.Texel.Y;
}

TEST_F(TiledTextureTest, TheTilesAreDrawnEdgeToEdgeFromTheirInteriors) {
  RefPtr<TMultiTexture6> T = Texture(1000, 700);
  Draw(T, {0, 0, 1000, 700});
  ASSERT_EQ(Log()->Draws.size(), 4u);
  const TFloatRect Want[] = {{0, 0, 510, 510}, {510, 0, 1000, 510}, {0, 510, 510, 700}, {510, 510, 1000, 700}};
  for (size_t I = 0; I < 4; ++I) {
    const TRecordedDraw& D = Log()->Draws[I];
    EXPECT_EQ(D.Triangles, 2);
    const TFloatRect B = Bounds(D);
    EXPECT_TRUE(FloatRectsEqual(B, Want[I])) << I << ": " << B.Left << "," << B.Top << "," << B.Right << "," << B.Bottom;
    ASSERT_EQ(D.Stages.size(), 1u);
    EXPECT_EQ(D.Stages[0].TextureId, Recorded(TileOf(T, int32_t(I)))->Id);
    EXPECT_EQ(D.Stages[0].Filter, 1);  // bilinear
    for (const TVertexParams& V : D.Vertices) EXPECT_EQ(V.Color, 0xFFFFFFFFu);
  }
  // Texel coordinates: the interior of the first tile, (1, 1) to (511, 511) of 512.
  const TRecordedDraw& First = Log()->Draws[0];
  for (const TVertexParams& V : First.Vertices) {
    EXPECT_FLOAT_EQ(V.TexCoords[0].X, V.Position.X == 0 ? 1.0f / 512 : 511.0f / 512);
    EXPECT_FLOAT_EQ(V.TexCoords[0].Y, V.Position.Y == 0 ? 1.0f / 512 : 511.0f / 512);
  }
  for (int32_t I = 0; I < 4; ++I) EXPECT_TRUE(TileOf(T, I)->Prepared);
}

TEST_F(TiledTextureTest, OnlyTheOuterEdgesOfTheDrawnAreaAreFeathered) {
  RefPtr<TMultiTexture6> T = Texture(1000, 700);
  T->Antialias = true;
  Draw(T, {0, 0, 1000, 700});
  ASSERT_EQ(Log()->Draws.size(), 4u);
  // Two outer edges per tile: the centre cell, two strips and the corner between them.
  for (const TRecordedDraw& D : Log()->Draws) EXPECT_EQ(D.Triangles, 8);
  for (int32_t I = 0; I < 4; ++I) {
    const TRecordedDraw& D = Log()->Draws[size_t(I)];
    TTextureTile* Tile = TileOf(T, I);
    for (const TVertexParams& V : D.Vertices) {
      // The ring reads the tile's interior, never its border.
      EXPECT_GE(V.TexCoords[0].X * 512, 1.0f - 1e-3f);
      EXPECT_LE(V.TexCoords[0].X * 512, float(Tile->UsedWidth - 1) + 1e-3f);
      EXPECT_GE(V.TexCoords[0].Y * float(Tile->AllocHeight), 1.0f - 1e-3f);
      EXPECT_LE(V.TexCoords[0].Y * float(Tile->AllocHeight), float(Tile->UsedHeight - 1) + 1e-3f);
    }
  }
  // A part inside one tile is feathered on all four sides.
  Log()->Draws.clear();
  Draw(T, {100, 100, 300, 250});
  ASSERT_EQ(Log()->Draws.size(), 1u);
  EXPECT_EQ(Log()->Draws[0].Triangles, 18);
  // A point-filtered texture is never feathered.
  Log()->Draws.clear();
  T->PointFilter = true;
  Draw(T, {100, 100, 300, 250});
  ASSERT_EQ(Log()->Draws.size(), 1u);
  EXPECT_EQ(Log()->Draws[0].Triangles, 2);
  EXPECT_EQ(Log()->Draws[0].Stages[0].Filter, 0);
}

TEST_F(TiledTextureTest, OpacityZeroNeitherDrawsNorFillsAndATintColoursTheVertices) {
  RefPtr<TMultiTexture6> T = Texture(300, 200);
  T->Opacity = 0;
  Draw(T, {0, 0, 300, 200});
  EXPECT_EQ(Log()->DrawCount, 0);
  EXPECT_EQ(T->Tiles->Count, 0);
  EXPECT_EQ(Log()->LevelUploads, 0);
  T->Opacity = 128;
  T->Tinted = true;
  T->Tint = {30, 20, 10};  // blue, green, red
  Draw(T, {0, 0, 300, 200});
  ASSERT_EQ(Log()->Draws.size(), 1u);
  for (const TVertexParams& V : Log()->Draws[0].Vertices) EXPECT_EQ(V.Color, 0x800A141Eu);
  EXPECT_EQ(TileOf(T, 0)->Opacity, 128);
}

TEST_F(TiledTextureTest, ReleasedTilesAreReusedAndRefilled) {
  RefPtr<TMultiTexture6> A = Texture(400, 300);
  Screen->BeginDraw();
  A->PrepareDevice();
  std::vector<TTextureTile*> Held;
  for (int32_t I = 0; I < A->Tiles->Count; ++I) Held.push_back(TileOf(A, I));
  const int32_t Made = Log()->TexturesMade;
  A.Reset();
  RefPtr<TMultiTexture6> B = New<TMultiTexture6>(Manager.Get());
  RefPtr<TSysBitmap> Red = CreateSysBitmap(400, 300, PixelFormatA8R8G8B8);
  Red->FillRect({0, 0, 400, 300}, 0xFFFF0000u);
  B->SetSource(Red, {0, 0, 400, 300}, 1, 1, false, false);
  B->PrepareDevice();
  Screen->EndDraw(false);
  ASSERT_EQ(B->Tiles->Count, int32_t(Held.size()));
  for (int32_t I = 0; I < B->Tiles->Count; ++I) {
    TTextureTile* Tile = TileOf(B, I);
    EXPECT_NE(std::find(Held.begin(), Held.end(), Tile), Held.end()) << I;
    EXPECT_EQ(Tile->Owner, B.Get());
    EXPECT_EQ(Recorded(Tile)->PixelAt(0, 10, 10), 0xFFFF0000u) << I;
  }
  EXPECT_EQ(Log()->TexturesMade, Made);  // no new device texture
}

TEST_F(TiledTextureTest, TexturesOutlivingTheirPoolKeepDrawingAndFreeTheirTiles) {
  RefPtr<TMultiTexture6> T = Texture(700, 300);
  Draw(T, {0, 0, 700, 300});
  const size_t Drawn = Log()->Draws.size();
  ASSERT_EQ(Drawn, 2u);
  TTextureTile* First = TileOf(T, 0);
  const int32_t LiveWithPool = LiveInstanceCount();
  Manager.Reset();
  EXPECT_EQ(T->Manager, nullptr);
  EXPECT_EQ(First->Manager, nullptr);
  EXPECT_LT(LiveInstanceCount(), LiveWithPool);  // the pool and its tile sizes are gone
  Draw(T, {0, 0, 700, 300});
  ASSERT_EQ(Log()->Draws.size(), 2 * Drawn);
  EXPECT_EQ(TileOf(T, 0), First);
  EXPECT_EQ(Log()->Draws[Drawn].Stages[0].TextureId, Log()->Draws[0].Stages[0].TextureId);
  // A new source frees the tiles held; without a pool no new ones come.
  const int32_t Before = LiveInstanceCount();
  T->SetSource(PatternSource(64, 64), {0, 0, 64, 64}, 1, 1, false, false);
  EXPECT_EQ(T->Tiles->Count, 0);
  EXPECT_LT(LiveInstanceCount(), Before);
  Draw(T, {0, 0, 64, 64});
  EXPECT_EQ(Log()->Draws.size(), 2 * Drawn);
  EXPECT_EQ(T->Tiles->Count, 0);
}

TEST_F(TiledTextureTest, ASourceMustBeANonEmptyRectangleOfTheBitmap) {
  RefPtr<TMultiTexture6> T = New<TMultiTexture6>(Manager.Get());
  RefPtr<TSysBitmap> B = PatternSource(100, 50);
  const TRect Bad[] = {{10, 10, 10, 20}, {0, 0, 0, 0}, {-1, 0, 50, 50}, {50, 0, 101, 50}, {0, 40, 100, 51}};
  for (const TRect& R : Bad) {
    try {
      T->SetSource(B, R, 1, 1, false, false);
      ADD_FAILURE() << R.Left << "," << R.Top << "," << R.Right << "," << R.Bottom;
    } catch (const EAssertionFailed& E) {
      EXPECT_NE(std::string(E.what()).find("Dev3DExt2.cpp"), std::string::npos) << E.what();
    }
  }
  EXPECT_THROW(T->SetSource(nullptr, {0, 0, 1, 1}, 1, 1, false, false), EAssertionFailed);
  // A valid source always gets a tile, a tile atlas included.
  T->SetSource(B, {99, 49, 100, 50}, 1, 1, false, false);
  T->AllocTiles();
  EXPECT_EQ(T->Tiles->Count, 1);
  T->SetSource(B, {0, 0, 100, 50}, 2, 1, false, true);
  EXPECT_EQ(T->Source->Width, 104);
  EXPECT_EQ(T->Source->Height, 52);
  T->AllocTiles();
  ASSERT_EQ(T->Tiles->Count, 1);
  EXPECT_EQ(TileOf(T, 0)->TexSize, (TPoint{256, 64}));  // 106 x 54 with its borders
}

TEST_F(TiledTextureTest, PreparingUploadsEachTileOnceAndStopsWhenTheLoadCallbackSaysSo) {
  RefPtr<TMultiTexture6> T = Texture(600, 200);
  Screen->BeginDraw();
  T->PrepareDevice();
  T->PrepareDevice();
  ASSERT_EQ(T->Tiles->Count, 2);
  for (int32_t I = 0; I < 2; ++I) {
    EXPECT_EQ(Recorded(TileOf(T, I))->Prepares, 1) << I;
    EXPECT_TRUE(TileOf(T, I)->Prepared);
  }
  // Told to stop, a fill leaves the tile dirty; the next fill completes it.
  const uint8_t Mode = GetLoadYieldMode();
  ScopeExit Restore([Mode] { SetLoadYieldMode(Mode); });
  RefPtr<TMultiTexture6> U = Texture(100, 100);
  SetLoadYieldMode(3);
  U->PrepareDevice();
  ASSERT_EQ(U->Tiles->Count, 1);
  EXPECT_TRUE(TileOf(U, 0)->Dirty);
  SetLoadYieldMode(Mode);
  U->UpdateTiles();
  EXPECT_FALSE(TileOf(U, 0)->Dirty);
  EXPECT_EQ(Recorded(TileOf(U, 0))->PixelAt(0, 50, 50), SourcePixel(49, 49));
  Screen->EndDraw(false);
}

TEST(TiledTextureEdges, EverythingOutsideTheRectangleRepeatsItsEdges) {
  StartLibraries();
  RefPtr<TSysBitmap> B = CreateSysBitmap(5, 4, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 5; ++X) B->Row32(Y)[X] = uint32_t(Y * 10 + X);
  ExtendBitmapEdges(B, {1, 1, 3, 3});
  const uint32_t Want[4][5] = {{11, 11, 12, 12, 12}, {11, 11, 12, 12, 12}, {21, 21, 22, 22, 22}, {21, 21, 22, 22, 22}};
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 5; ++X) EXPECT_EQ(B->Row32(Y)[X], Want[Y][X]) << X << "," << Y;
  // A progress that asks to stop stops before the first row.
  RefPtr<TSysBitmap> C = CreateSysBitmap(3, 3, PixelFormatA8R8G8B8);
  C->Row32(1)[1] = 7;
  C->Progress = {[](void*, float) { return false; }, nullptr};
  ExtendBitmapEdges(C, {1, 1, 2, 2});
  EXPECT_EQ(C->Row32(0)[0], 0u);
  RefPtr<TSysBitmap> Rgb = CreateSysBitmap(3, 3, PixelFormatR8G8B8);
  EXPECT_THROW(ExtendBitmapEdges(Rgb, {1, 1, 2, 2}), EAssertionFailed);
}

TEST_F(TiledTextureTest, ALoadingThreadPreparesTexturesWhileTheDrawingThreadDrawsAndFreesThem) {
  std::mutex QueueLock;
  std::deque<RefPtr<TMultiTexture6>> Queue;
  std::atomic<bool> LoaderDone{false};
  constexpr int32_t Count = 60;
  std::thread Loader([&] {
    for (int32_t I = 0; I < Count; ++I) {
      const int32_t W = 60 + (I * 97) % 900, H = 40 + (I * 53) % 600;
      RefPtr<TMultiTexture6> T = New<TMultiTexture6>(Manager.Get());
      T->SetSource(PatternSource(W, H), {0, 0, W, H}, 1, 1, I % 3 == 0, false);
      T->MipMapped = I % 2 == 0;
      {
        std::lock_guard Guard(QueueLock);
        Queue.push_back(T);  // the drawing thread may draw it while it is still prepared here
      }
      T->PrepareDevice();
    }
    LoaderDone = true;
  });
  int32_t Drawn = 0;
  while (true) {
    std::vector<RefPtr<TMultiTexture6>> Batch;
    {
      std::lock_guard Guard(QueueLock);
      while (!Queue.empty()) {
        Batch.push_back(std::move(Queue.front()));
        Queue.pop_front();
      }
    }
    if (Batch.empty()) {
      if (LoaderDone) {
        std::lock_guard Guard(QueueLock);
        if (Queue.empty()) break;
      }
      std::this_thread::yield();
      continue;
    }
    Screen->BeginDraw();
    for (RefPtr<TMultiTexture6>& T : Batch) {
      T->Antialias = Drawn % 2 == 0;
      T->Draw(FlatBasis(), {0, 0}, Eye, {0, 0, float(T->SourceRect.Width()), float(T->SourceRect.Height())});
      ++Drawn;
    }
    Screen->EndDraw(false);
    Batch.clear();  // freed here, or by the loader when it is done with them
  }
  Loader.join();
  EXPECT_EQ(Drawn, Count);
  EXPECT_GE(Log()->DrawCount, Count);
  // Every texture's tiles went back to the pool, which now frees them.
  EXPECT_EQ(Manager->Textures->Count, 0);
}

TEST_F(TiledTextureTest, ThePoolFreedWhileALoadingThreadAllocatesLeavesEveryTextureWhole) {
  // Textures made on the drawing thread, prepared on a loading thread; the pool goes while that
  // thread takes tiles from it.
  constexpr int32_t Count = 40;
  std::vector<RefPtr<TMultiTexture6>> Textures;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t W = 100 + (I * 131) % 1200, H = 80 + (I * 71) % 700;
    Textures.push_back(New<TMultiTexture6>(Manager.Get()));
    Textures.back()->SetSource(PatternSource(W, H), {0, 0, W, H}, 1, 1, false, false);
  }
  std::atomic<int32_t> Prepared{0};
  std::thread Loader([&] {
    for (RefPtr<TMultiTexture6>& T : Textures) {
      T->PrepareDevice();
      ++Prepared;
    }
  });
  while (Prepared < Count / 4) std::this_thread::yield();
  Manager.Reset();
  Loader.join();
  // Each texture is drawable with the tiles it got, or has none; none is half covered.
  Screen->BeginDraw();
  for (RefPtr<TMultiTexture6>& T : Textures) {
    EXPECT_EQ(T->Manager, nullptr);
    if (T->Tiles->Count == 0) continue;
    int64_t Interior = 0;
    for (int32_t I = 0; I < T->Tiles->Count; ++I) {
      TTextureTile* Tile = TileOf(T, I);
      EXPECT_EQ(Tile->Manager, nullptr);
      Interior += int64_t(Tile->UsedWidth - 2) * (Tile->UsedHeight - 2);
    }
    EXPECT_GE(Interior, int64_t(T->Source->Width) * T->Source->Height);
    T->Draw(FlatBasis(), {0, 0}, Eye, {0, 0, float(T->Source->Width), float(T->Source->Height)});
  }
  Screen->EndDraw(false);
  Textures.clear();  // every tile freed by its texture
}

}  // namespace app::scene_test
