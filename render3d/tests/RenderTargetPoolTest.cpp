// The render-target pool on the recording back end: targets of exactly the sizes asked for,
// reuse of the target of that size given back last, targets that come back by being dropped,
// the checks on what comes back, and the trim of targets that waited unused.
#include "render3d/tests/SceneTestSupport.h"

#include "render3d/DX11Wrapper.h"
#include "render3d/Dev3DRTPool.h"

namespace app::scene_test {

namespace {

// Whether the exception is the pool module's assertion.
bool IsPoolAssertion(const EAssertionFailed& E) {
  return ExceptionTextToUtf8(E.Message).find("Dev3DRTPool") != std::string::npos;
}

TRecordingTexture* RecordedOf(TCustomTexture* T) { return static_cast<TRecordingTexture*>(T->DeviceTexture.Get()); }

}  // namespace

TEST(RenderTargetPool, TheOptionsChooseThePixelFormat) {
  struct Case {
    bool Premultiplied, Option2, Option3;
    uint8_t Code;
  };
  const Case Cases[] = {{false, true, false, 6}, {true, true, true, 6},   {false, false, false, 1},
                        {false, false, true, 1}, {true, false, true, 3}, {true, false, false, 2}};
  for (const Case& C : Cases)
    EXPECT_EQ(RenderTargetFormatCode(C.Premultiplied, C.Option2, C.Option3), C.Code)
        << C.Premultiplied << C.Option2 << C.Option3;
}

TEST_F(SceneTest, TargetsHaveExactlyTheSizeAskedFor) {
  struct Case {
    int32_t W, H;
    TPoint Size;
  };
  const Case Cases[] = {{800, 600, {800, 600}}, {1024, 1, {1024, 1}}, {1025, 600, {1025, 600}},
                        {3, 5, {3, 5}},         {0, 600, {0, 600}},   {-5, 1, {0, 1}}};
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  EXPECT_EQ(Pool->Size, (TPoint{0, 0}));
  for (const Case& C : Cases) {
    Pool->SetSize(C.W, C.H);
    EXPECT_EQ(Pool->Size, C.Size) << C.W << " x " << C.H;
  }
}

// One pool serves targets of several sizes (the view's, half of it): each size is handed the
// free target of that size, and the others wait.
TEST_F(SceneTest, AFreeTargetIsHandedOutOnlyForItsOwnSize) {
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(800, 600);
  RefPtr<TRenderTargetTexture> A = Pool->Acquire(Screen), Half = Pool->Acquire(Screen, {400, 300});
  TRenderTargetTexture *PA = A, *PHalf = Half;
  EXPECT_EQ(Half->TexSize, (TPoint{400, 300}));
  Pool->Release(std::move(A));
  Pool->Release(std::move(Half));
  ASSERT_EQ(Pool->FreeList->Count, 2);
  EXPECT_EQ(Pool->Acquire(Screen).Get(), PA);  // dropped again at once
  EXPECT_EQ(Pool->Acquire(Screen, {400, 300}).Get(), PHalf);
  Pool->SetSize(1000, 1000);
  RefPtr<TRenderTargetTexture> New1000 = Pool->Acquire(Screen);
  EXPECT_NE(New1000.Get(), PA);
  EXPECT_EQ(New1000->TexSize, (TPoint{1000, 1000}));
  EXPECT_EQ(Pool->FreeList->Count, 2) << "the others wait for their trim";
}

// Targets that waited unused for the given number of frames are freed; the ones given back
// later stay.
TEST_F(SceneTest, TrimmingFreesTheTargetsThatWaitedUnused) {
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(64, 64);
  auto Frames = [&](int32_t N) {
    for (int32_t I = 0; I < N; ++I) {
      Screen->BeginDraw();
      Screen->EndDraw(false);
    }
  };
  Frames(1);  // the scene's own objects of a frame are made
  const int32_t Before = LiveInstanceCount();
  RefPtr<TRenderTargetTexture> Old = Pool->Acquire(Screen), Recent = Pool->Acquire(Screen);
  Pool->Release(std::move(Old));
  Frames(5);
  Pool->Release(std::move(Recent));
  EXPECT_EQ(Pool->FreePixels(), 2 * 64 * 64);
  Pool->Trim(Screen->FrameCount, 5);
  EXPECT_EQ(Pool->FreeList->Count, 1);
  EXPECT_EQ(Pool->FreePixels(), 64 * 64);
  Frames(5);
  Pool->Trim(Screen->FrameCount, 5);
  EXPECT_EQ(Pool->FreeList->Count, 0);
  EXPECT_EQ(LiveInstanceCount(), Before) << "the trimmed targets are freed";
}

TEST_F(SceneTest, AnAcquiredTargetIsARenderTargetOfThePoolsKind) {
  RefPtr<TRenderTargetManager> General = New<TRenderTargetManager>(true, false, true);
  RefPtr<TRenderTargetManager> Accum = New<TRenderTargetManager>(true, true, false);
  General->SetSize(800, 600);
  Accum->SetSize(800, 600);
  RefPtr<TRenderTargetTexture> G = General->Acquire(Screen), A = Accum->Acquire(Screen);
  EXPECT_EQ(G->Owner, General);
  EXPECT_EQ(G->TexSize, (TPoint{800, 600}));
  EXPECT_TRUE(G->Premultiplied);
  EXPECT_EQ(G->FormatCode, 3);
  EXPECT_EQ(A->FormatCode, 6);
  // The device texture is made at once, at exactly that size, and nothing is uploaded into a
  // render target.
  ASSERT_NE(RecordedOf(G), nullptr);
  EXPECT_EQ(RecordedOf(G)->Width, 800);
  EXPECT_EQ(RecordedOf(G)->Height, 600);
  EXPECT_TRUE(IsRenderTargetFormat(G->DeviceTexture->Format));
  EXPECT_EQ(Log()->LevelUploads, 0);
  General->Release(std::move(G));
  Accum->Release(std::move(A));
}

TEST_F(SceneTest, TheTargetGivenBackLastIsHandedOutFirst) {
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(64, 64);
  RefPtr<TRenderTargetTexture> A = Pool->Acquire(Screen), B = Pool->Acquire(Screen);
  EXPECT_NE(A, B);
  TRenderTargetTexture *PA = A, *PB = B;
  Pool->Release(std::move(A));
  EXPECT_EQ(PA->Owner, nullptr);
  Pool->Release(std::move(B));
  RefPtr<TRenderTargetTexture> First = Pool->Acquire(Screen), Second = Pool->Acquire(Screen);
  EXPECT_EQ(First.Get(), PB);
  EXPECT_EQ(Second.Get(), PA);
  EXPECT_EQ(Pool->FreeList->Count, 0);
  Pool->Release(std::move(First));
  Pool->Release(std::move(Second));
  Pool->Release(nullptr);  // ignored
  EXPECT_EQ(Pool->FreeList->Count, 2);
}

TEST_F(SceneTest, ADroppedTargetGoesBackToItsPool) {
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(64, 64);
  RefPtr<TRenderTargetTexture> T = Pool->Acquire(Screen);
  TRenderTargetTexture* P = T;
  T.Reset();
  ASSERT_EQ(Pool->FreeList->Count, 1);
  EXPECT_EQ(Pool->FreeList->First(), P);
  EXPECT_EQ(P->Owner, nullptr);
  EXPECT_EQ(P->RefCount.load(), 1);
  EXPECT_EQ(Pool->Acquire(Screen).Get(), P);  // and dropped again at once
  EXPECT_EQ(Pool->FreeList->Count, 1);
}

TEST_F(SceneTest, ATargetMadeDirectlyIsSimplyFreed) {
  const int32_t Before = LiveInstanceCount();
  RefPtr<TRenderTargetTexture> T = New<TRenderTargetTexture>(Screen.Get(), TPoint{32, 32}, false, false, false);
  EXPECT_EQ(T->FormatCode, 1);
  EXPECT_FALSE(T->Premultiplied);
  T.Reset();
  EXPECT_EQ(LiveInstanceCount(), Before);
}

TEST_F(SceneTest, ATargetOfAnotherKindFailsThePoolsAssertion) {
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(800, 600);
  const int32_t Before = LiveInstanceCount();
  RefPtr<TRenderTargetTexture> Straight = New<TRenderTargetTexture>(Screen.Get(), Pool->Size, false, false, false);
  RefPtr<TRenderTargetTexture> Wide = New<TRenderTargetTexture>(Screen.Get(), Pool->Size, true, true, false);
  for (TRenderTargetTexture* T : {Straight.Get(), Wide.Get()}) {
    try {
      Pool->Release(RefPtr<TRenderTargetTexture>(T));
      ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& E) {
      EXPECT_TRUE(IsPoolAssertion(E)) << ExceptionTextToUtf8(E.Message);
    }
  }
  EXPECT_EQ(Pool->FreeList->Count, 0);
  Straight.Reset();
  Wide.Reset();
  EXPECT_EQ(LiveInstanceCount(), Before);
}

TEST_F(SceneTest, APoolLivesUntilItsLastTargetIsBack) {
  const int32_t Before = LiveInstanceCount();
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(64, 64);
  RefPtr<TRenderTargetTexture> T = Pool->Acquire(Screen);
  TRenderTargetManager* P = Pool;
  Pool.Reset();
  EXPECT_EQ(T->Owner.Get(), P) << "the target keeps its pool";
  T.Reset();  // goes back, and the pool, now unowned, frees it with itself
  EXPECT_EQ(LiveInstanceCount(), Before);
}

TEST_F(SceneTest, AFreeTargetGetsANewDeviceTextureAfterTheDeviceChanged) {
  RefPtr<TRenderTargetManager> Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(64, 64);
  RefPtr<TRenderTargetTexture> T = Pool->Acquire(Screen);
  const int32_t FirstId = RecordedOf(T)->Id;
  Pool->Release(std::move(T));
  Screen->ReleaseDeviceObjects();
  RefPtr<TRenderTargetTexture> Again = Pool->Acquire(Screen);
  ASSERT_NE(RecordedOf(Again), nullptr);
  EXPECT_NE(RecordedOf(Again)->Id, FirstId);
  Pool->Release(std::move(Again));
}

}  // namespace app::scene_test
