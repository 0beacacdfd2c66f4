// Scene objects on the recording back end: texture allocation, upload and mip levels, the
// re-creation rules, triangle batches, the object list, and the quad shader table.
#include "render3d/tests/SceneTestSupport.h"

#include <climits>
#include <initializer_list>
#include <vector>

#include "testsupport/LogLines.h"

#include "render3d/DX11ShaderBlobs.h"
#include "render3d/DX11Wrapper.h"

namespace app::scene_test {

namespace {

// The code a recorded shader was loaded with.
std::string CodeOf(TShader* S) { return static_cast<testsupport::TRecordingDevShader*>(S->DevShader.Get())->Codes[1]; }

// A pattern whose every channel differs from pixel to pixel.
uint32_t PatternAt(int32_t X, int32_t Y) {
  // The pixel (5, 9) gives blue 20, green 36, red 28 and alpha 250, so 0xFA1C2414. In a 64 x 64
  // content no channel wraps; in one 100 wide the blue repeats after 64 columns, and the alpha
  // still tells the columns apart.
  const uint32_t B = uint32_t(X * 4) & 0xFF, G = uint32_t(Y * 4) & 0xFF, R = uint32_t((X + Y) * 2) & 0xFF,
                 A = uint32_t(255 - X) & 0xFF;
  return A << 24 | R << 16 | G << 8 | B;
}

// Has the signature of a texture's Paint, which runs when the content is filled and not when it is
// assigned. Tests therefore set it before the first GetDeviceTexture.
void PaintPattern(TSysBitmap* B) {
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width; ++X) B->Row32(Y)[X] = PatternAt(X, Y);
}

// The truncated average of the 2 x 2 block at (2X, 2Y), channel by channel.
template <class F>
uint32_t BlockAverage(F At, int32_t X, int32_t Y) {
  // At may be any callable giving a packed colour for a pixel, so the same helper averages the
  // pattern itself or a level read back from the recorded texture.
  uint32_t Out = 0;
  for (int32_t Shift = 0; Shift < 32; Shift += 8) {
    // Each channel is summed apart from its neighbours, up to 4 * 255 = 1020, so no carry spills
    // into the next one. For the pattern's block at (0, 0) the alphas 255, 254, 255, 254 sum to
    // 1018, and the shift by two gives 254, the half being cut off.
    uint32_t Sum = 0;
    for (auto [DX, DY] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) Sum += (At(2 * X + DX, 2 * Y + DY) >> Shift) & 0xFF;
    Out |= (Sum >> 2) << Shift;
  }
  return Out;
}

using testsupport::TLogScope;

}  // namespace

// Sizes of zero or less give 0, which stands for no allocation; anything from 1 to 32 gives 32.
TEST(SceneTextureAllocation, NextPowerOfTwoOfAtLeast32) {
  struct Case {
    int32_t Size, Want;
  };
  // The upper end matters too: 1 << 30 is the largest power of two an int32_t holds, so one more
  // than that has no next power and gives 0 instead of overflowing.
  const Case Cases[] = {{0, 0},   {-4, 0},   {1, 32},          {20, 32},         {31, 32},          {32, 32},
                        {33, 64}, {100, 128}, {1 << 30, 1 << 30}, {(1 << 30) + 1, 0}, {INT32_MAX, 0}};
  for (const Case& C : Cases) EXPECT_EQ(TextureAllocSize(C.Size), C.Want) << C.Size;
}

// The allocation is chosen for each side by itself: 100 goes up to 128 and 20 to 32. The texel
// scales are exact powers of two, which is why they can be compared with EXPECT_EQ.
TEST_F(SceneTest, AContentOf100By20IsAllocated128By32AndUploadedAtItsCorner) {
  RefPtr<TTestTexture> T = Texture(100, 20, 0xFF102030);
  EXPECT_EQ(T->AllocWidth, 128);
  EXPECT_EQ(T->AllocHeight, 32);
  EXPECT_EQ(T->TexelScaleU, 1.0 / 128);
  EXPECT_EQ(T->TexelScaleV, 1.0 / 32);
  Screen->BeginDraw();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  TRecordingTexture* D = T->Recorded();
  EXPECT_EQ(D->Width, 128);
  EXPECT_EQ(D->Height, 32);
  EXPECT_EQ(D->GetMipLevelCount(), 1);
  EXPECT_EQ(D->PixelAt(0, 0, 0), 0xFF102030u);
  EXPECT_EQ(D->PixelAt(0, 99, 19), 0xFF102030u);
  // Column 100 and row 20 hold a copy of the content's edge, so the empty part is looked for one
  // texel further, at 101 and 21.
  EXPECT_EQ(D->PixelAt(0, 101, 0), 0u);
  EXPECT_EQ(D->PixelAt(0, 0, 21), 0u);
  EXPECT_EQ(T->Fills, 1);
  EXPECT_EQ(T->FilledFormat, PixelFormatA8R8G8B8);
  EXPECT_FALSE(T->FilledPrem);
  EXPECT_EQ(T->GetDeviceTexture(), D);  // uploaded once
  EXPECT_EQ(T->Fills, 1);
  Screen->EndDraw(false);
}

TEST_F(SceneTest, TheTexelsPastTheContentRepeatItsEdges) {
  // Sampled at the content's right or bottom edge (as the antialiasing ring is), the texture
  // gives the edge's colour, not the empty rest of the allocation.
  RefPtr<TTestTexture> T = Texture(100, 20);
  // A pattern is needed here: with a single colour, a copy of the wrong row or column would look
  // the same as the right one.
  T->Paint = PaintPattern;
  Screen->BeginDraw();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  TRecordingTexture* D = T->Recorded();
  for (int32_t Y : {0, 7, 19}) EXPECT_EQ(D->PixelAt(0, 100, Y), PatternAt(99, Y)) << Y;
  for (int32_t X : {0, 42, 99}) EXPECT_EQ(D->PixelAt(0, X, 20), PatternAt(X, 19)) << X;
  // The corner texel lies past both edges and takes the content's last pixel, so that filtering at
  // the corner mixes in nothing empty.
  EXPECT_EQ(D->PixelAt(0, 100, 20), PatternAt(99, 19));
  EXPECT_EQ(D->PixelAt(0, 101, 5), 0u);
  EXPECT_EQ(D->PixelAt(0, 5, 21), 0u);
  // A content filling its allocation has no room and needs none (sampling clamps there).
  RefPtr<TTestTexture> Full = Texture(32, 64, 0xFF808080);
  ASSERT_NE(Full->GetDeviceTexture(), nullptr);
  EXPECT_EQ(Full->Recorded()->PixelAt(0, 31, 63), 0xFF808080u);
  Screen->EndDraw(false);
}

// One side of zero is enough to make a texture empty. Both ways of asking for the device texture,
// GetDeviceTexture and PrepareDevice, must leave it null and must not call for the content.
TEST_F(SceneTest, AnEmptyTextureNeverGetsADeviceTexture) {
  Screen->BeginDraw();
  for (const TPoint& Size : {TPoint{0, 0}, TPoint{100, 0}, TPoint{0, 7}}) {
    RefPtr<TTestTexture> T = Texture(Size.X, Size.Y);
    EXPECT_EQ(T->GetDeviceTexture(), nullptr);
    T->PrepareDevice();
    EXPECT_EQ(T->DeviceTexture, nullptr);
    EXPECT_EQ(T->Fills, 0);
  }
  // The device was not even asked, which a null DeviceTexture alone would not show.
  EXPECT_EQ(Log()->TexturesMade, 0);
  Screen->EndDraw(false);
}

// A device texture that came without levels (the device refused its memory) takes no content:
// the texture is not counted as uploaded and draws nothing, is made again at its next uses, and
// after MaxTextureTries failures in a row stops trying, with one line in the log.
TEST_F(SceneTest, ATextureThatCouldNotBeFilledIsNotUploadedAndIsTriedABoundedNumberOfTimes) {
  TLogScope Captured;
  RefPtr<TTestTexture> T = Texture(40, 40);
  Screen->BeginDraw();
  // More than the ten calls below could use up, so no attempt succeeds and the count of textures
  // made shows where the trying stopped.
  Renderer()->LevellessTextures = 100;
  for (int32_t I = 0; I < 10; ++I) EXPECT_EQ(T->GetDeviceTexture(), nullptr) << I;
  EXPECT_FALSE(T->Uploaded);
  EXPECT_EQ(Log()->TexturesMade, MaxTextureTries);
  EXPECT_EQ(Captured.Log->Lines.size(), 1u);
  // A new device (or content) starts over; a texture that takes its levels is uploaded.
  Renderer()->LevellessTextures = 0;
  // Having given up, the texture would go on returning null even from a device that works again.
  // Releasing the device texture is what clears the count of failures here.
  T->ReleaseDeviceTexture();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  EXPECT_TRUE(T->Uploaded);
  EXPECT_EQ(T->Recorded()->PixelAt(0, 39, 39), 0xFF204060u);
  Screen->EndDraw(false);
}

// A texture refused for want of video memory is not made until the next frame has freed the
// textures that were not used in the last frames; then it is made.
TEST_F(SceneTest, ATextureRefusedForWantOfVideoMemoryIsMadeOnceUnusedTexturesAreFreed) {
  // Old is used in the first frame alone, Current in each of the three, and Big first asks for its
  // texture in the third. When the fourth begins, Old has gone unused for two frames and Current
  // for none.
  RefPtr<TTestTexture> Old = Texture(64, 64), Current = Texture(32, 32), Big = Texture(128, 128);
  auto Frame = [&](std::initializer_list<TTestTexture*> Used) {
    Screen->BeginDraw();
    for (TTestTexture* U : Used) U->GetDeviceTexture();
    Screen->EndDraw(false);
  };
  Frame({Old, Current});
  Frame({Current});
  // Just one creation is refused. Current already has its device texture in the next frame, so the
  // refusal falls on Big.
  Renderer()->FailingTextures = 1;
  Frame({Current, Big});
  EXPECT_EQ(Big->DeviceTexture, nullptr);
  EXPECT_EQ(Renderer()->ResourceState, 2);
  EXPECT_TRUE(Screen->VideoMemoryShort);
  EXPECT_NE(Old->DeviceTexture, nullptr) << "nothing is freed inside the frame";
  // The freeing happens at the start of a frame, before anything is drawn. Inside the frame that
  // ran short, a texture may already have been used by a draw, so none is taken away there.
  Screen->BeginDraw();
  EXPECT_EQ(Old->DeviceTexture, nullptr) << "not used for two frames";
  EXPECT_NE(Current->DeviceTexture, nullptr);
  ASSERT_NE(Big->GetDeviceTexture(), nullptr);
  EXPECT_TRUE(Big->Uploaded);
  Screen->EndDraw(false);
  EXPECT_FALSE(Screen->VideoMemoryShort);
  ASSERT_NE(Old->GetDeviceTexture(), nullptr) << "made again at its next use";
}

// The device texture is dropped on a change of the content's size, not of the allocation: 40 x 40
// and 50 x 40 both need 64 x 64, yet the second has to be filled anew, hence two fills.
TEST_F(SceneTest, ANewSizeDropsTheDeviceTextureTheSameSizeKeepsIt) {
  RefPtr<TTestTexture> T = Texture(40, 40);
  Screen->BeginDraw();
  T3DTexture* D = T->GetDeviceTexture();
  T->SetSize({40, 40});
  EXPECT_EQ(T->DeviceTexture.Get(), D);
  T->SetSize({50, 40});
  EXPECT_EQ(T->DeviceTexture, nullptr);
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  EXPECT_EQ(T->Recorded()->Width, 64);
  EXPECT_EQ(T->Fills, 2);
  Screen->EndDraw(false);
}

// The smallest content still gets a 32 x 32 allocation and its whole chain of levels. The content
// stays at least one pixel in each level, though halving 1 would give 0.
TEST_F(SceneTest, AOnePixelMipMappedContentFillsEveryLevel) {
  RefPtr<TTestTexture> T = Texture(1, 1, 0xFF405060);
  T->SetMipMapped(true);
  Screen->BeginDraw();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  TRecordingTexture* D = T->Recorded();
  ASSERT_EQ(D->GetMipLevelCount(), 6);  // 32, 16, 8, 4, 2, 1
  for (int32_t L = 0; L < 6; ++L) {
    EXPECT_EQ(D->PixelAt(L, 0, 0), 0xFF405060u) << "level " << L;
    EXPECT_EQ(D->Levels[size_t(L)].Uploads, 1) << "level " << L;
    // Levels 0 to 3 are 32, 16, 8 and 4 texels wide and have a column 2 to look at; level 4 is 2
    // wide and level 5 is 1 wide.
    if (L < 4) {
      EXPECT_EQ(D->PixelAt(L, 1, 0), 0xFF405060u) << "level " << L;  // the repeated edge
      EXPECT_EQ(D->PixelAt(L, 2, 0), 0u) << "level " << L;
    }
  }
  // The content is painted once for level 0; the lower levels are computed from it.
  EXPECT_EQ(T->Fills, 1);
  Screen->EndDraw(false);
}

// A content of 64 x 64 fills its allocation and halves evenly, so every texel compared here is the
// plain average of four, without resampling or repeated edges.
TEST_F(SceneTest, MipLevelsAreTheAveragesOfTheLevelAbove) {
  RefPtr<TTestTexture> T = Texture(64, 64);
  T->Paint = PaintPattern;
  T->SetMipMapped(true);
  Screen->BeginDraw();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  TRecordingTexture* D = T->Recorded();
  ASSERT_EQ(D->GetMipLevelCount(), 7);
  for (auto [X, Y] : {std::pair{0, 0}, {5, 9}, {31, 31}, {17, 2}})
    EXPECT_EQ(D->PixelAt(1, X, Y), BlockAverage(PatternAt, X, Y)) << X << "," << Y;
  // Level 2 is compared with the recorded level 1 and not with the pattern: each level cuts off
  // fractions, so an average of averages can differ from the average of the 16 pixels it covers.
  auto AtLevel1 = [D](int32_t X, int32_t Y) { return D->PixelAt(1, X, Y); };
  for (auto [X, Y] : {std::pair{0, 0}, {7, 3}, {15, 15}})
    EXPECT_EQ(D->PixelAt(2, X, Y), BlockAverage(AtLevel1, X, Y)) << X << "," << Y;
  Screen->EndDraw(false);
}

// One colour throughout keeps its value under any weighting, so what is checked is how far the
// content reaches in each level, not the weights of the resampling.
TEST_F(SceneTest, LevelsOfAnOddContentSizeAreResampled) {
  RefPtr<TTestTexture> T = Texture(100, 20, 0x80FF8040);
  T->SetMipMapped(true);
  Screen->BeginDraw();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  TRecordingTexture* D = T->Recorded();
  ASSERT_EQ(D->GetMipLevelCount(), 8);  // 128 x 32 down to 1 x 1
  // Content 100 x 20, 50 x 10, 25 x 5 (exact halves), then 12 x 2, 6 x 1, 3 x 1, 1 x 1 resampled.
  const TPoint Content[] = {{100, 20}, {50, 10}, {25, 5}, {12, 2}, {6, 1}, {3, 1}, {1, 1}, {1, 1}};
  for (int32_t L = 0; L < 8; ++L) {
    const TPoint C = Content[L];
    EXPECT_EQ(D->PixelAt(L, C.X - 1, C.Y - 1), 0x80FF8040u) << "level " << L;
    // True for levels 0 to 4. Level 5 has 3 content texels in a width of 4: the repeated edge
    // takes the last column and nothing lies beyond it. In the last two levels there is no such
    // column either.
    if (C.X + 1 < D->Levels[size_t(L)].Width) {
      EXPECT_EQ(D->PixelAt(L, C.X, 0), 0x80FF8040u) << "level " << L;  // the repeated edge
      EXPECT_EQ(D->PixelAt(L, C.X + 1, 0), 0u) << "level " << L;
    }
  }
  Screen->EndDraw(false);
}

// In each pair of two bitmaps the target is exactly half the source, so the sizes cannot be the
// reason for the refusal; the null or the pixel format is.
TEST(SceneDownsample, RefusesMissingOrMismatchedBitmaps) {
  // This test runs without the scene fixture, so it starts the libraries itself before it makes
  // bitmaps.
  StartLibraries();
  RefPtr<TSysBitmap> A = CreateSysBitmap(4, 4, PixelFormatA8R8G8B8);
  // The two format names differ only in the case of their colour letters: this one is the
  // premultiplied form, the one above it the straight form.
  RefPtr<TSysBitmap> P = CreateSysBitmap(2, 2, PixelFormatA8r8g8b8);
  RefPtr<TSysBitmap> Rgb = CreateSysBitmap(2, 2, PixelFormatR8G8B8);
  RefPtr<TSysBitmap> Rgb4 = CreateSysBitmap(4, 4, PixelFormatR8G8B8);
  EXPECT_THROW(DownsampleBitmap(nullptr, P), EAssertionFailed);
  EXPECT_THROW(DownsampleBitmap(A, nullptr), EAssertionFailed);
  EXPECT_THROW(DownsampleBitmap(A, P), EAssertionFailed);       // formats differ
  EXPECT_THROW(DownsampleBitmap(Rgb4, Rgb), EAssertionFailed);  // not 32-bit ARGB
}

// Turning levels on needs a new texture if the present one has a single level. Turning them off
// leaves the texture as it is, and turning them on again finds its seven levels still there, so
// the whole sequence costs two fills.
TEST_F(SceneTest, SetMipMappedRemakesOnlyATextureUploadedWithoutLevels) {
  RefPtr<TTestTexture> T = Texture(64, 64);
  Screen->BeginDraw();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  EXPECT_EQ(T->Recorded()->GetMipLevelCount(), 1);
  T->SetMipMapped(true);
  EXPECT_EQ(T->DeviceTexture, nullptr);
  T3DTexture* D = T->GetDeviceTexture();
  EXPECT_EQ(T->Recorded()->GetMipLevelCount(), 7);
  T->SetMipMapped(false);
  EXPECT_EQ(T->DeviceTexture.Get(), D);
  T->SetMipMapped(true);
  EXPECT_EQ(T->DeviceTexture.Get(), D);
  EXPECT_EQ(T->Fills, 2);
  Screen->EndDraw(false);
}

TEST_F(SceneTest, APremultipliedTextureIsFilledThroughAPremultipliedView) {
  RefPtr<TTestTexture> T = Texture(8, 8);
  // A valid premultiplied colour: no channel exceeds the alpha of 0x80. It must arrive unchanged,
  // so nothing may multiply it by its alpha a second time.
  T->Paint = [](TSysBitmap* B) { B->Row32(7)[7] = 0x80404040; };
  T->SetPremultiplied(true);
  Screen->BeginDraw();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  EXPECT_TRUE(T->FilledPrem);
  EXPECT_EQ(T->FilledFormat, PixelFormatA8r8g8b8);
  EXPECT_EQ(T->Recorded()->PixelAt(0, 7, 7), 0x80404040u);
  EXPECT_TRUE(T->Recorded()->Premultiplied);
  // The setting is passed on to the device texture that already exists; no GetDeviceTexture call
  // comes in between.
  T->SetPremultiplied(false);
  EXPECT_FALSE(T->Recorded()->Premultiplied);
  Screen->EndDraw(false);
}

// The buffer holds two triangles, so five are drawn as 2, 2 and 1. The texture set once stays in
// force across the draws made on the way, and the last triangle waits for the Flush.
TEST_F(SceneTest, AOneTextureBatchAtItsLimitIsDrawnAndGoesOn) {
  Screen->BeginDraw();
  RefPtr<TVertexBuffer> B = New<TVertexBuffer>(Screen.Get());
  B->Allocate(2, 2);
  RefPtr<TTestTexture> T = Texture(32, 32);
  TCustomTexture* One[1] = {T.Get()};
  B->SetTextures(One, 1);
  const TFloatPoint Texel[1] = {{16, 8}};
  for (int32_t I = 0; I < 5; ++I)
    B->AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, Texel, Texel, Texel, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1);
  EXPECT_EQ(Log()->DrawCount, 2);  // each full batch was drawn on the way
  B->Flush();
  ASSERT_EQ(Log()->Draws.size(), 3u);
  const int32_t Want[] = {2, 2, 1};
  for (size_t I = 0; I < 3; ++I) {
    const TRecordedDraw& D = Log()->Draws[I];
    EXPECT_EQ(D.Triangles, Want[I]);
    ASSERT_EQ(D.Stages.size(), 1u);
    EXPECT_EQ(D.Stages[0].TextureId, T->Recorded()->Id);
    // Texel (16, 8) over the 32 x 32 allocation gives 0.5 and 0.25.
    EXPECT_EQ(D.Vertices[0].TexCoords[0].X, 0.5f);  // texels over the allocated size
    EXPECT_EQ(D.Vertices[0].TexCoords[0].Y, 0.25f);
  }
  Screen->EndDraw(false);
}

// Within the screen's quad batch, quads that follow each other with one texture, sampled alike,
// go to the device as one draw, in their order; another texture, a change of sampling or the
// camera draws what is open first.
TEST_F(SceneTest, QuadsSharingATextureInARowAreOneDraw) {
  // A and B have the same size and settings, so between them only the change of texture can end a
  // draw.
  RefPtr<TTestTexture> A = Texture(16, 16, 0xFFFF0000u), B = Texture(16, 16, 0xFF00FF00u);
  auto Quad = [&](TTestTexture* T, float X) {
    Screen->DrawTexture(T, {X, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 16, 16});
  };
  Screen->BeginDraw();
  Screen->BeginQuadBatch();
  const int64_t Before = Log()->DrawCount;
  for (int32_t I = 0; I < 5; ++I) Quad(A, float(I * 20));
  EXPECT_EQ(Log()->DrawCount, Before) << "left open";
  for (int32_t I = 0; I < 3; ++I) Quad(B, float(100 + I * 20));
  Quad(A, 200);
  // The quad at 200 is still open at this point. It has to keep the filter it was added with,
  // although the texture it shares with the next quad now says otherwise.
  A->PointFilter = true;  // sampled otherwise: a draw of its own
  Quad(A, 220);
  // Setting an equal camera is enough to draw what is open. The four draws so far are five quads
  // of A, three of B, one of A, and one of A with the point filter.
  TScreenCamera C = Screen->Camera;
  Screen->SetCamera(C);  // draws what is open
  EXPECT_EQ(Log()->DrawCount, Before + 4);
  Quad(A, 240);
  Screen->EndQuadBatch();
  Screen->EndDraw(false);
  ASSERT_EQ(Log()->Draws.size(), size_t(Before + 5));
  // Before counts the draws made earlier, so it is also the position of this batch's first draw in
  // the log; in the copy they are numbered from 0.
  const std::vector<TRecordedDraw> D(Log()->Draws.begin() + Before, Log()->Draws.end());
  // Each row holds the number of quads in the draw and the place of its texture in Ids. A appears
  // again after B as a draw of its own: joining it to the first run would change the order of
  // drawing.
  const int32_t Want[5][2] = {{5, 0}, {3, 1}, {1, 0}, {1, 0}, {1, 0}};
  const int32_t Ids[2] = {A->Recorded()->Id, B->Recorded()->Id};
  for (size_t I = 0; I < 5; ++I) {
    EXPECT_EQ(D[I].Triangles, 2 * Want[I][0]) << I;
    EXPECT_EQ(D[I].Stages[0].TextureId, Ids[Want[I][1]]) << I;
  }
  EXPECT_EQ(D[2].Stages[0].Filter, 1) << "drawn as it was sampled when it was made";
  EXPECT_EQ(D[3].Stages[0].Filter, 0) << "the point-filtered quad";
  // In their order: the first draw's quads from left to right.
  EXPECT_LT(D[0].Vertices[0].Position.X, D[0].Vertices[6].Position.X);
  // Outside a quad batch every quad is drawn at once.
  Screen->BeginDraw();
  // Both quads below use B with the same sampling, so inside a quad batch they would have been one
  // draw.
  const int64_t Unbatched = Log()->DrawCount;
  Quad(B, 0);
  Quad(B, 20);
  EXPECT_EQ(Log()->DrawCount, Unbatched + 2);
  Screen->EndDraw(false);
}

// Unlike a batch of one texture, a full batch of several is not drawn to make room: the caller has
// to flush in time, and the third triangle fails the assertion.
TEST_F(SceneTest, AFullBatchOfSeveralTexturesIsAnError) {
  Screen->BeginDraw();
  RefPtr<TVertexBuffer> B = New<TVertexBuffer>(Screen.Get());
  B->Allocate(2, 2);
  RefPtr<TTestTexture> T1 = Texture(32, 32), T2 = Texture(32, 32);
  TCustomTexture* Two[2] = {T1.Get(), T2.Get()};
  B->SetTextures(Two, 2);
  const TFloatPoint Texels[2] = {{1, 1}, {2, 2}};
  auto Add = [&] { B->AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, Texels, Texels, Texels, 0, 0, 0, 2); };
  Add();
  Add();
  EXPECT_THROW(Add(), EAssertionFailed);
  // The two triangles accepted before the failure are still in the batch; they are thrown away so
  // that the frame ends with nothing open.
  B->DiscardBatch();
  Screen->EndDraw(false);
}

TEST_F(SceneTest, TriangleArgumentsAreChecked) {
  Screen->BeginDraw();
  RefPtr<TVertexBuffer> B = New<TVertexBuffer>(Screen.Get());
  RefPtr<TTestTexture> T = Texture(32, 32);
  TCustomTexture* One[1] = {T.Get()};
  B->SetTextures(One, 1);
  // Long enough for any count used below, so the first call can fail only for its count of two
  // with one texture bound, and the second only for its empty middle array.
  const TFloatPoint Eight[8] = {};
  const std::span<const TFloatPoint> None;
  EXPECT_THROW(B->AddTriangle({}, {}, {}, Eight, Eight, Eight, 0, 0, 0, 2), EAssertionFailed);  // more than bound
  EXPECT_THROW(B->AddTriangle({}, {}, {}, Eight, None, Eight, 0, 0, 0, 1), EAssertionFailed);   // a short array
  EXPECT_THROW(B->SetTextures(One, 2), EAssertionFailed);
  B->DiscardBatch();
  Screen->EndDraw(false);
}

// Removal fills the gap with the last object instead of shifting the rest, so an object's Index
// can change when another one is disposed of. With A, B, C at Base, Base + 1 and Base + 2,
// dropping A puts C at Base and leaves B where it was.
TEST_F(SceneTest, DisposingAnObjectMovesTheLastIntoItsSlot) {
  const int32_t Base = Screen->ObjList->Count;  // the screen's own vertex buffers
  RefPtr<TTestTexture> A = Texture(8, 8), B = Texture(8, 8), C = Texture(8, 8);
  EXPECT_EQ(A->Index, Base);
  EXPECT_EQ(C->Index, Base + 2);
  A.Reset();
  EXPECT_EQ(C->Index, Base);
  EXPECT_EQ(Screen->ObjList->Get(Base), C.Get());
  EXPECT_EQ(B->Index, Base + 1);
  B.Reset();  // the last one: nothing moves
  EXPECT_EQ(C->Index, Base);
  EXPECT_EQ(Screen->ObjList->Count, Base + 1);
}

// A texture does not keep its screen alive. The screen clears the pointer in the objects that
// remain, so a texture held longer answers with null instead of reaching into a freed screen.
TEST_F(SceneTest, ObjectsOutlivingTheScreenLetGoOfItAndOfTheDevice) {
  RefPtr<TTestTexture> T = Texture(8, 8);
  Screen->BeginDraw();
  ASSERT_NE(T->GetDeviceTexture(), nullptr);
  Screen->EndDraw(false);
  Screen.Reset();
  EXPECT_EQ(T->Screen, nullptr);
  EXPECT_EQ(T->DeviceTexture, nullptr);  // released with the renderer
  EXPECT_EQ(T->GetDeviceTexture(), nullptr);
}

// Four values of the flags have a shader. For 7, 5 and 1 the premultiplied textures take entries 0
// to 2 and the straight ones 3 to 5; for 6 the kind of texture makes no difference. Every other
// value listed gives -1 for both entry and record.
TEST(SceneQuadShaderTable, EntriesRecordsAndBlendModes) {
  struct Case {
    uint8_t Flags;
    bool Premultiplied;
    int32_t Entry, Record;
    uint8_t Option;
  };
  const Case Cases[] = {
      {7, true, 0, sb_PSPremulModulate, 1},  {5, true, 1, sb_PSPremulAlpha, 1},  {1, true, 2, sb_PSPremulModulate2, 1},
      {7, false, 3, sb_PSModulate, 0},       {5, false, 4, sb_PSAlphaModulate, 0}, {1, false, 5, sb_PSModulate2, 0},
      {6, false, 6, sb_PSVertexColor, 0},    {6, true, 6, sb_PSVertexColor, 0},
      {3, false, -1, -1, 0},                 {0, true, -1, -1, 0},                 {2, false, -1, -1, 0},
      {4, false, -1, -1, 0},                 {15, false, -1, -1, 0},
  };
  for (const Case& C : Cases) {
    const TQuadShaderChoice Q = ChooseQuadShader(C.Flags, C.Premultiplied);
    EXPECT_EQ(Q.Entry, C.Entry) << int(C.Flags) << " " << C.Premultiplied;
    EXPECT_EQ(Q.Record, C.Record) << int(C.Flags) << " " << C.Premultiplied;
    EXPECT_EQ(Q.Option, C.Option) << int(C.Flags) << " " << C.Premultiplied;
  }
  // The twin records hold the same shader.
  EXPECT_EQ(ShaderBlobCode(sb_PSPremulModulate), ShaderBlobCode(sb_PSPremulModulate2));
  // The entries remain separate although their code is equal, so flags 7 and 1 still lead to
  // different shader objects.
  EXPECT_EQ(ShaderBlobCode(sb_PSModulate), ShaderBlobCode(sb_PSModulate2));
}

TEST_F(SceneTest, QuadShadersAreMadeOnceWithTheirCodeAndBlendMode) {
  Screen->BeginDraw();
  // The two textures are made alike and differ just in the flag set below, so a different shader
  // can come only from that flag.
  RefPtr<T3DTexture> Prem = Renderer()->CreateTexture(TexOrdinary, {8, 8}, {32, 32}, false);
  RefPtr<T3DTexture> Straight = Renderer()->CreateTexture(TexOrdinary, {8, 8}, {32, 32}, false);
  Prem->Premultiplied = true;
  for (const uint8_t Flags : {7, 5, 1, 6}) {
    for (T3DTexture* First : {Prem.Get(), Straight.Get()}) {
      T3DTexture* Ts[1] = {First};
      const TQuadShaderChoice Q = ChooseQuadShader(Flags, First == Prem.Get() && Flags != 6);
      TShader* S = Screen->GetQuadShader(Flags, Ts, 1);
      ASSERT_NE(S, nullptr);
      EXPECT_EQ(S, Screen->QuadShaders[Q.Entry].Get());
      // The second request returns the same object, kept in QuadShaders under its entry number.
      EXPECT_EQ(S, Screen->GetQuadShader(Flags, Ts, 1));
      EXPECT_EQ(S->DevShader->Option, Q.Option);
      EXPECT_EQ(S->DevShader->ParamCount, 1);
      EXPECT_EQ(CodeOf(S), ShaderBlobCode(Q.Record));
      ASSERT_NE(S->GetDeviceShader(), nullptr);
      EXPECT_EQ(S->GetDeviceShader()->Renderer, Renderer());
    }
  }
  T3DTexture* Ts[1] = {Straight.Get()};
  // Flags without an entry give null, so a caller has to check the result before using it.
  EXPECT_EQ(Screen->GetQuadShader(3, Ts, 1), nullptr);
  // Flags 6 choose the shader without looking at a texture, so an empty list is accepted.
  EXPECT_EQ(Screen->GetQuadShader(6, {}, 0), Screen->QuadShaders[6].Get());
  Screen->EndDraw(false);
}

TEST_F(SceneTest, EachKindOfBatchDrawsWithItsShader) {
  RefPtr<TTestTexture> Straight = Texture(16, 16), Prem = Texture(16, 16), Other = Texture(16, 16);
  Prem->SetPremultiplied(true);
  Screen->BeginDraw();
  // ASSERT_FALSE leaves this lambda only, not the test; it keeps LastDraw from being read while
  // the log has no draw.
  auto Expect = [&](int32_t Record, uint8_t Option, const char* What) {
    ASSERT_FALSE(Log()->Draws.empty()) << What;
    // The code is compared, not the record number. Twin records hold equal code, so this cannot
    // tell entry 0 from 2 or entry 3 from 5.
    EXPECT_EQ(LastDraw().Code, ShaderBlobCode(Record)) << What;
    EXPECT_EQ(LastDraw().Option, Option) << What;
  };
  const T3DPoint O{0, 0, 0}, AX{1, 0, 0}, AY{0, 1, 0};
  // The quad operations multiply by the vertex colour, which carries the opacity.
  Screen->DrawTexture(Straight, O, {0, 0}, AX, AY, {0, 0, 16, 16});
  Expect(sb_PSModulate, 0, "a straight texture");
  Screen->DrawTexture(Prem, O, {0, 0}, AX, AY, {0, 0, 16, 16});
  Expect(sb_PSPremulModulate, 1, "a premultiplied texture");
  TQuadGrid G;
  BuildAntialiasedQuad(Screen, G, [] { T3DBasis B; B.Init({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}); return B; }(),
                       {0, 0}, {320, 240, -480}, {0, 0, 16, 16}, 15);
  TCustomTexture* One[1] = {Straight.Get()};
  Screen->DrawAntialiasedQuad(One, 1, G, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 15);
  Expect(sb_PSModulate, 0, "an antialiased quad (vertex alpha)");
  Screen->FillQuad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000);
  Expect(sb_PSVertexColor, 0, "a fill");
  // Batches made directly, as a transition tile makes them: one texture, then two.
  TCustomTexture* One1[1] = {Straight.Get()};
  // Two entries serve both the batches of one texture and the batch of two. The coordinates and
  // colours are all zero, since only the choice of shader is looked at.
  const TFloatPoint Texels[2] = {};
  Screen->QuadBuffer->SetTextures(One1, 1);
  Screen->QuadBuffer->AddTriangle(O, AX, AY, Texels, Texels, Texels, 0, 0, 0, 1);
  Screen->QuadBuffer->Flush();
  // The same straight texture drawn by DrawTexture got sb_PSModulate: the shader depends on how
  // the batch was made, not on the texture alone.
  Expect(sb_PSAlphaModulate, 0, "one straight texture");
  TCustomTexture* Prem1[1] = {Prem.Get()};
  Screen->QuadBuffer->SetTextures(Prem1, 1);
  Screen->QuadBuffer->AddTriangle(O, AX, AY, Texels, Texels, Texels, 0, 0, 0, 1);
  Screen->QuadBuffer->Flush();
  Expect(sb_PSPremulModulate, 1, "one premultiplied texture");
  TCustomTexture* Two[2] = {Straight.Get(), Other.Get()};
  Screen->QuadBuffer->SetTextures(Two, 2);
  Screen->QuadBuffer->AddTriangle(O, AX, AY, Texels, Texels, Texels, 0, 0, 0, 2);
  Screen->QuadBuffer->Flush();
  Expect(sb_PSModulate2, 0, "two straight textures");
  ASSERT_EQ(LastDraw().Stages.size(), 2u);
  // The order given to SetTextures is the order of the stages, so the second texture is found in
  // stage 1.
  EXPECT_EQ(LastDraw().Stages[1].TextureId, Other->Recorded()->Id);
  Screen->EndDraw(false);
}

// The settings are made before the first draw and must all reach the recorded stage. The point
// filter holds although the texture has mip levels, and a bias of -0.5 is exact in a float, so it
// can be compared directly.
TEST_F(SceneTest, SamplingFollowsTheTexturesSettings) {
  RefPtr<TTestTexture> T = Texture(16, 16);
  T->PointFilter = true;
  T->SetMipMapped(true);
  T->MipLodBias = -0.5;
  Screen->BeginDraw();
  Screen->DrawTexture(T, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 16, 16});
  ASSERT_EQ(LastDraw().Stages.size(), 1u);
  const testsupport::TRecordedStage& S = LastDraw().Stages[0];
  EXPECT_EQ(S.WrapU, 1);  // clamped both ways
  EXPECT_EQ(S.WrapV, 1);
  EXPECT_EQ(S.Filter, 0);
  EXPECT_EQ(S.SamplerInt, 1);
  EXPECT_EQ(S.LodBias, -0.5f);
  Screen->EndDraw(false);
}

TEST_F(SceneTest, WithoutShadersBatchesDrawNothing) {
  // Has to come before the first draw: a quad shader is made once and then kept, so one made
  // earlier would still work.
  Scope->Engine()->MakesShaders = false;
  RefPtr<TTestTexture> T = Texture(16, 16);
  Screen->BeginDraw();
  Screen->DrawTexture(T, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 16, 16});
  EXPECT_EQ(Log()->DrawCount, 0);
  T3DTexture* Ts[1] = {T->GetDeviceTexture()};
  // The shader object exists even when the device makes none; its DevShader and GetDeviceShader
  // are null, and that is what a batch has to check before it draws.
  TShader* S = Screen->GetQuadShader(5, Ts, 1);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->DevShader, nullptr);
  EXPECT_EQ(S->GetDeviceShader(), nullptr);
  Screen->EndDraw(false);
}

}  // namespace app::scene_test
