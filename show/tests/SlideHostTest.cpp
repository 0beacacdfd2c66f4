// The slide host's named resources: masks keep an alpha or take the luminance of an opaque
// picture, effect resources by digit, the sized placeholder with its frame, names that match no
// prefix, the "ExeGUID" entry read only within its size, generators serialised across threads,
// and mutated resource names that never crash.
#include "show/objects/kvQorSlideHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/kvStream.h"
#include "foundation/BaseUtils.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "show/kvQorImageCache.h"
#include "show/objects/kvQorObjects4.h"
#include "show/objects/kvQorSlideGenerators.h"
#include "show/tests/ObjectTreeMakers.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/LogLines.h"
#include "text/Text.h"
#include "text/kvGlyphCache.h"
#include "text/tests/FakeVectorizer.h"

namespace app::show_test {
namespace {

// A large picture as a reducing decoder's store gives it: every level decoded is recorded, and a
// level is white on its left half and black on its right.
class TLargePicture : public TReducingBitmapStore {
public:
  std::vector<int32_t> Decoded;
  TLargePicture() : TReducingBitmapStore(u"huge.png", {16384, 8192}, PixelFormatR8G8B8, TStoreHook{}) {}
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override {
    Decoded.push_back(Level);
    RefPtr<TSysBitmap> B = CreateSysBitmap(ReducedExtent(16384, Level), ReducedExtent(8192, Level), PixelFormatR8G8B8);
    B->FillRect({0, 0, B->Width / 2, B->Height}, 0xFFFFFFFFu);
    return B;
  }
};
RefPtr<TLargePicture> Large;

// A large picture that decodes a part of a level by itself, as the program's decoders do, and
// records the levels it made whole and the parts it decoded. Its pixels follow the full size's:
// white over the left half, a grey pattern over the right; with alpha, its lower half is
// translucent.
class TPartPicture : public TSysBitmapStore {
public:
  std::vector<int32_t> WholeLevels;
  std::vector<TRect> Parts;

  explicit TPartPicture(bool AAlpha)
      : TSysBitmapStore(u"parts.png", {16384, 8192}, AAlpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8, TStoreHook{}),
        Alpha(AAlpha) {}

  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    WholeLevels.push_back(Level);
    Rec.Bitmap = Made(Level, WithinLevel(Level, WholeLevel));
    Rec.Owned = true;
    Rec.Level = Level;
  }
  bool DecodesLevel(int32_t) override { return true; }
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override {
    Parts.push_back(Window);
    return Made(Level, WithinLevel(Level, Window));
  }
  // The pixels it made, whole levels and parts.
  int64_t PixelsMade() const {
    int64_t N = 0;
    for (const int32_t L : WholeLevels) N += int64_t(ReducedExtent(Params.Width, L)) * ReducedExtent(Params.Height, L);
    for (const TRect& P : Parts) N += int64_t(P.Right - P.Left) * (P.Bottom - P.Top);
    return N;
  }

private:
  bool Alpha;

  RefPtr<TSysBitmap> Made(int32_t Level, const TRect& W) {
    RefPtr<TSysBitmap> B = CreateSysBitmap(W.Right - W.Left, W.Bottom - W.Top, PixelFormatA8R8G8B8);
    for (int32_t Y = 0; Y < B->Height; ++Y)
      for (int32_t X = 0; X < B->Width; ++X) {
        const int64_t FX = int64_t(W.Left + X) << Level, FY = int64_t(W.Top + Y) << Level;
        const uint32_t Grey = FX < Params.Width / 2 ? 255 : uint32_t((FX * 3 + FY * 5) >> 6) & 0xFF;
        const uint32_t A = Alpha && FY >= Params.Height / 2 ? 128 : 255;
        B->Row32(Y)[X] = A << 24 | Grey << 16 | (Grey / 2) << 8 | (255 - Grey);
      }
    return B;
  }
};
std::map<std::u16string, RefPtr<TPartPicture>> PartPictures;

// Two pictures of the show: one with an alpha channel, one opaque (as a JPEG decodes).
RefPtr<TImage> TestPictures(void*, TFileSource*, const std::u16string& Name) {
  if (Name == u"huge.png" && Large) return New<TImage>(Large.Get());
  if (const auto It = PartPictures.find(Name); It != PartPictures.end()) return New<TImage>(It->second.Get());
  if (Name == u"alpha.png") {
    RefPtr<TSysBitmap> B = CreateSysBitmap(4, 2, PixelFormatA8R8G8B8);
    B->FillRect({0, 0, 4, 2}, 0x80FFFFFFu);
    return ImageFromBitmap(B, Name);
  }
  if (Name.size() > 5 && Name[0] == u'p' && Name.substr(Name.size() - 4) == u".jpg" && Name != u"photo.jpg")
    std::this_thread::sleep_for(std::chrono::microseconds(300));  // a slow decode widens the window
  if (Name == u"effect7" || (Name[0] == u'p' && Name.size() > 4 && Name.substr(Name.size() - 4) == u".jpg")) {
    RefPtr<TSysBitmap> B = CreateSysBitmap(4, 2, PixelFormatR8G8B8);
    B->FillRect({0, 0, 2, 2}, 0xFFFFFFFFu);
    B->FillRect({2, 0, 4, 2}, 0xFF000000u);
    return ImageFromBitmap(B, Name);
  }
  return nullptr;
}

std::string ExeGuidEntry(uint32_t Count, std::u16string_view Text) {
  std::string S{char(Count), char(Count >> 8), char(Count >> 16), char(Count >> 24)};
  for (char16_t C : Text) S += {char(C & 0xFF), char(C >> 8)};
  return S;
}

class SlideHostTest : public ShowTest {
protected:
  static void SetUpTestSuite() {
    ShowTest::SetUpTestSuite();
    Initialize_text();
  }
  void SetUp() override {
    Source = New<TMemoryFileSource>();
    Accessor = New<TFileAccessor>(Source);
  }
  RefPtr<TQorSlideHost> MakeHost() {
    RefPtr<TQorSlideHost> H = New<TQorSlideHost>(Accessor.Get(), false, u"buttons\\",
                                                 BindMethod<&SlideHostTest::SlideSize>(this), TQorSlideHost::TOwnerCallback(),
                                                 BindMethod<&SlideHostTest::Section>(this),
                                                 BindMethod<&SlideHostTest::EffectResource>(this));
    Pictures = AddImageProvider(Source.Get(), TestPictures, nullptr);
    return H;
  }
  TPoint SlideSize() { return {32, 24}; }
  TIniSection* Section(const std::u16string&) { return nullptr; }
  RefPtr<TImage> EffectResource(int32_t Index) {
    AskedEffect = Index;
    if (Large) return New<TImage>(Large.Get());
    return TestPictures(nullptr, nullptr, u"effect7");
  }
  static uint32_t Pixel(TImage* I, int32_t X, int32_t Y) {
    TBitmap* B = I->Store->GetBitmap(0, PixelFormatA8R8G8B8, nullptr);
    return static_cast<TSysBitmap*>(B)->Row32(Y)[X];
  }

  RefPtr<TMemoryFileSource> Source;
  RefPtr<TFileAccessor> Accessor;
  RefPtr<TCallbackHandle> Pictures;
  int32_t AskedEffect = -1;
};

TEST_F(SlideHostTest, MaskKeepsAlphaOrTakesLuminance) {
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TImage> Alpha = H->ProvideNamedResource(u"Mask: alpha.png");
  ASSERT_NE(Alpha, nullptr);
  EXPECT_EQ(Pixel(Alpha.Get(), 0, 0) >> 24, 0x80u);
  RefPtr<TImage> Luma = H->ProvideNamedResource(u"Mask: photo.jpg");
  ASSERT_NE(Luma, nullptr);
  EXPECT_EQ(Pixel(Luma.Get(), 0, 0) >> 24, 0xFFu);
  EXPECT_EQ(Pixel(Luma.Get(), 3, 1) >> 24, 0x00u);
  // Through the accessor the mask is the shared image of its name.
  RefPtr<TImage> Cached = AccessorGetImage(Accessor.Get(), u"Mask: photo.jpg");
  ASSERT_NE(Cached, nullptr);
  EXPECT_EQ(Cached->GetBitmap()->Width, 4);
}

TEST_F(SlideHostTest, MaskOfALargePictureIsMadeAtTheLevelAskedFromThatLevel) {
  Large = New<TLargePicture>();
  ScopeExit Clear([] { Large.Reset(); });
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TImage> Mask = H->ProvideNamedResource(u"Mask: huge.png");
  ASSERT_NE(Mask, nullptr);
  EXPECT_EQ(Mask->Params.Width, 16384);
  EXPECT_EQ(Mask->Params.Height, 8192);
  auto* L3 = dynamic_cast<TSysBitmap*>(Mask->Store->GetBitmap(3, PixelFormatA8R8G8B8, nullptr));
  ASSERT_NE(L3, nullptr);
  EXPECT_EQ(L3->Width, 2048);
  EXPECT_EQ(L3->Row32(5)[10] >> 24, 0xFFu);
  EXPECT_EQ(L3->Row32(5)[2000] >> 24, 0x00u);
  // The picture was decoded at that level only: no full-size copy of it or of the mask exists.
  EXPECT_EQ(Large->Decoded, std::vector<int32_t>{3});
  EXPECT_EQ(Large->Levels[0].Count, 0);
  EXPECT_EQ(Mask->Store->Levels[0].Count, 0);
  // Coarser levels of the mask come from its own level.
  EXPECT_EQ(Mask->Store->GetBitmap(5, nullptr, nullptr)->Width, 512);
  EXPECT_EQ(Large->Decoded, std::vector<int32_t>{3});
}

TEST_F(SlideHostTest, EffectResourcesByDigit) {
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TImage> I = H->ProvideNamedResource(u"EffectResource:7 and more");
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(AskedEffect, 7);
  EXPECT_EQ(I->GetBitmap()->Width, 32);
  EXPECT_EQ(I->GetBitmap()->Height, 24);
  AskedEffect = -1;
  EXPECT_EQ(H->ProvideNamedResource(u"EffectResource:x"), nullptr);
  EXPECT_EQ(H->ProvideNamedResource(u"EffectResource:"), nullptr);
  EXPECT_EQ(AskedEffect, -1);
  RefPtr<TImage> Buffer = H->ProvideNamedResource(u"SlideEffectBuffer:anything");
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Buffer->GetBitmap()->Width, 32);
}

TEST_F(SlideHostTest, SizedTextPlaceholder) {
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TImage> I = H->ProvideNamedResource(u"TextWithSize: 640: 480:x");
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->GetBitmap()->Width, 640);
  EXPECT_EQ(I->GetBitmap()->Height, 480);
  EXPECT_EQ(Pixel(I.Get(), 9, 9) & 0xFFFFFF, 0xAAAAAAu);    // the 10-pixel light frame
  EXPECT_EQ(Pixel(I.Get(), 10, 10) & 0xFFFFFF, 0x646464u);  // dark grey inside
  EXPECT_EQ(Pixel(I.Get(), 629, 469) & 0xFFFFFF, 0x646464u);
  EXPECT_EQ(Pixel(I.Get(), 630, 470) & 0xFFFFFF, 0xAAAAAAu);
  for (const char16_t* Bad : {u"TextWithSize:0:480:x", u"TextWithSize:640:-3:x", u"TextWithSize:abc",
                              u"TextWithSize:640", u"TextWithSize:x:y:z"})
    EXPECT_EQ(H->ProvideNamedResource(Bad), nullptr) << UnicodeToUtf8(Bad);
}

TEST_F(SlideHostTest, AnEffectResourceIsStretchedFromTheLevelOfThePictureNearestTheSlide) {
  Large = New<TLargePicture>();
  ScopeExit Clear([] { Large.Reset(); });
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TImage> I = H->ProvideNamedResource(u"EffectResource:1");
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Params.Width, 32);
  EXPECT_EQ(I->Params.Height, 24);
  EXPECT_TRUE(Large->Decoded.empty()) << "nothing is read before a level is asked for";
  EXPECT_EQ(Pixel(I.Get(), 2, 12) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(Pixel(I.Get(), 30, 12) & 0xFFFFFF, 0u);
  // 16384 x 8192 for a slide of 32 x 24: stretched from 64 x 32, the last level larger on both sides.
  EXPECT_EQ(Large->Decoded, std::vector<int32_t>{8});
}

TEST_F(SlideHostTest, APlaceholderIsMadeAtTheLevelAskedFor) {
  testing::FakeVectorizerScope Fake;
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TImage> I = H->ProvideNamedResource(u"TextWithSize:30000:30000:x");
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Params.Width, 4096);
  EXPECT_EQ(I->Params.Name, u"Sized Text Zaglushka");
  auto* B = dynamic_cast<TSysBitmap*>(I->Store->GetBitmap(4, PixelFormatA8R8G8B8, &TSysBitmap::Class));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Width, 256);
  EXPECT_EQ(B->Height, 256);
  EXPECT_EQ(I->Store->Levels[0].Count, 0) << "no full-size placeholder";
  // The frame of 82 pixels at full size is 5 at this level; the text is drawn in the middle.
  EXPECT_EQ(B->Row32(4)[128] & 0xFFFFFF, 0xAAAAAAu);
  EXPECT_EQ(B->Row32(5)[128] & 0xFFFFFF, 0x646464u);
  EXPECT_EQ(B->Row32(128)[251] & 0xFFFFFF, 0xAAAAAAu);
  EXPECT_EQ(B->Row32(128)[250] & 0xFFFFFF, 0x646464u);
  EXPECT_EQ(B->Row32(128)[20] & 0xFFFFFF, 0x646464u);
  bool Text = false;
  for (int32_t X = 100; X < 156; ++X) Text = Text || (B->Row32(128)[X] & 0xFFFFFF) != 0x646464u;
  EXPECT_TRUE(Text) << "the text is rendered at the level";
}

// A part of a level of the placeholder (a shadow's shape) is drawn by itself, frame and text, and
// is that part of the whole level; the store keeps no level for it.
TEST_F(SlideHostTest, APartOfAPlaceholderIsDrawnByItself) {
  testing::FakeVectorizerScope Fake;
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TImage> Whole = H->ProvideNamedResource(u"TextWithSize:30000:30000:x");
  RefPtr<TImage> Parts = H->ProvideNamedResource(u"TextWithSize:30000:30000:x");
  ASSERT_TRUE(Whole && Parts);
  TBitmap* L = Whole->Store->GetBitmap(4, nullptr, &TSysBitmap::Class);
  ASSERT_TRUE(L);
  for (const TRect& Part : {TRect{0, 0, 40, 40}, TRect{90, 110, 170, 150}, TRect{200, 200, 256, 256}, TRect{0, 0, 256, 256}}) {
    SCOPED_TRACE(std::to_string(Part.Left) + ", " + std::to_string(Part.Top));
    RefPtr<TSysBitmap> Got = StoreLevelWindow(Parts->Store.Get(), 4, Part);
    RefPtr<TSysBitmap> Want = CopyBitmapWindow(L, Part);
    ASSERT_TRUE(Got && Want);
    ASSERT_EQ(Got->Width, Want->Width);
    ASSERT_EQ(Got->Height, Want->Height);
    ASSERT_EQ(Got->PixelFormat, Want->PixelFormat);
    for (int32_t Y = 0; Y < Got->Height; ++Y)
      ASSERT_EQ(0, std::memcmp(Got->Row8(Y), Want->Row8(Y), size_t(Got->Width) * Got->PixelFormat->BytesPerPixel)) << Y;
  }
  for (const TLevelCache& Kept : Parts->Store->Levels) EXPECT_EQ(Kept.Count, 0) << "a level was made whole";
}

TEST_F(SlideHostTest, SizedTextPlaceholderIsKeptWithinItsLimits) {
  RefPtr<TQorSlideHost> H = MakeHost();
  // 30000 x 30000 would take 2.7 GB; the placeholder keeps its aspect at a bounded size.
  RefPtr<TImage> I = H->ProvideNamedResource(u"TextWithSize:30000:30000:x");
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->GetBitmap()->Width, 4096);
  EXPECT_EQ(I->GetBitmap()->Height, 4096);
  struct TCase {
    int32_t W, H, WantW, WantH;
  };
  const TCase Cases[] = {{1920, 1080, 1920, 1080}, {30000, 10, 8192, 2}, {2147483647, 1, 8192, 1},
                         {8192, 8192, 4096, 4096}, {5000, 4000, 4579, 3663}};
  for (const TCase& C : Cases) {
    int32_t W = C.W, Hh = C.H;
    LimitPlaceholderSize(W, Hh);
    EXPECT_EQ(W, C.WantW) << C.W << " x " << C.H;
    EXPECT_EQ(Hh, C.WantH) << C.W << " x " << C.H;
    EXPECT_LE(double(W) * Hh, MaxPlaceholderPixels);
  }
}

TEST_F(SlideHostTest, NamesWithoutAGeneratorOrPrefixGiveNil) {
  RefPtr<TQorSlideHost> H = MakeHost();
  for (const char16_t* Name : {u"Button:x", u"Button: 1:2:3:4:5:ok", u"Shadow: x", u"CustomBtn:2:{}",
                               u"PresetedMask:1", u"mask: alpha.png", u"picture.png", u""})
    EXPECT_EQ(H->ProvideNamedResource(Name), nullptr) << UnicodeToUtf8(Name);
  struct TFake {
    std::u16string Rest;
    RefPtr<TImage> Make(TQorSlideHost*, const std::u16string& R) {
      Rest = R;
      return TestPictures(nullptr, nullptr, u"photo.jpg");
    }
  } Fake;
  H->ButtonGenerator.Make = BindMethod<&TFake::Make>(&Fake);
  EXPECT_NE(H->ProvideNamedResource(u"Button: 1:2:3:4:5:ok"), nullptr);
  EXPECT_EQ(Fake.Rest, u"1:2:3:4:5:ok");
  EXPECT_EQ(H->ProvideNamedResource(u"Button:x"), nullptr);
}

TEST_F(SlideHostTest, ExeGuidReadOnlyWithinItsEntry) {
  const struct {
    const char* Name;
    std::string Entry;
    std::u16string Expected;
  } Cases[] = {
      {"valid", ExeGuidEntry(3, u"abc"), u"abc"},
      {"count beyond the entry", ExeGuidEntry(1000, u"abc"), u""},
      {"huge count", ExeGuidEntry(0xFFFFFFFFu, u"abc"), u""},
      {"short header", std::string("\x02\x00", 2), u""},
      {"empty", ExeGuidEntry(0, u""), u""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    GetGlyphCache()->SetName(u"before");
    Source->Files[u"ExeGUID"] = C.Entry;
    RefPtr<TQorSlideHost> H = MakeHost();
    EXPECT_EQ(GetGlyphCache()->Name, C.Expected);
  }
  Source->Files.clear();
  GetGlyphCache()->SetName(u"before");
  RefPtr<TQorSlideHost> H = MakeHost();
  EXPECT_EQ(GetGlyphCache()->Name, u"");
}

// A generator that counts its runs and how many were in it at once.
struct TCountingGenerator {
  std::atomic<int32_t> Inside{0}, MostInside{0}, Calls{0};
  RefPtr<TImage> Make(TQorSlideHost*, const std::u16string&) {
    const int32_t Now = Inside.fetch_add(1) + 1;
    for (int32_t M = MostInside.load(); Now > M && !MostInside.compare_exchange_weak(M, Now);) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++Calls;
    Inside.fetch_sub(1);
    return nullptr;
  }
};

// Threads asking for generated names each get theirs: a generator may run for two names at once
// (it keeps no state between runs), and every run ends.
TEST_F(SlideHostTest, TwoThreadsAskingGeneratedNamesRunClean) {
  RefPtr<TQorSlideHost> H = MakeHost();
  TCountingGenerator Shadows;
  TQorSlideHost::InstallGenerator(H->ShadowGenerator, BindMethod<&TCountingGenerator::Make>(&Shadows));
  auto Ask = [&](int32_t Thread) {
    for (int32_t I = 0; I < 40; ++I) {
      H->ProvideNamedResource(u"Shadow: " + std::u16string(1, char16_t(u'a' + Thread)) + char16_t(u'0' + I % 10));
      RefPtr<TImage> T = AccessorGetImage(Accessor.Get(), u"TextWithSize:64:48:t" + std::u16string(1, char16_t(u'a' + Thread)) +
                                                              char16_t(u'0' + I % 10));
      EXPECT_NE(T, nullptr);
    }
  };
  std::thread A(Ask, 0), B(Ask, 1);
  A.join();
  B.join();
  EXPECT_EQ(Shadows.Calls, 80);
  EXPECT_EQ(Shadows.Inside, 0);
  TQorSlideHost::UninstallGenerator(H->ShadowGenerator, &Shadows);
}

// A generator taken out while it runs: the taking out waits for the run to end, and no run
// starts after it.
TEST_F(SlideHostTest, AGeneratorTakenOutIsNotCalledAfterwards) {
  RefPtr<TQorSlideHost> H = MakeHost();
  struct TBlocking {
    std::mutex M;
    std::condition_variable C;
    bool Started = false, Release = false, Ended = false;
    int32_t Calls = 0;
    RefPtr<TImage> Make(TQorSlideHost*, const std::u16string&) {
      std::unique_lock L(M);
      ++Calls;
      Started = true;
      C.notify_all();
      C.wait(L, [this] { return Release; });
      Ended = true;
      return nullptr;
    }
  } Blocking;
  TQorSlideHost::InstallGenerator(H->ShadowGenerator, BindMethod<&TBlocking::Make>(&Blocking));
  std::thread Run([&] { H->ProvideNamedResource(u"Shadow: x"); });
  {
    std::unique_lock L(Blocking.M);
    Blocking.C.wait(L, [&] { return Blocking.Started; });
  }
  std::atomic<bool> Out{false};
  std::thread Taker([&] {
    TQorSlideHost::UninstallGenerator(H->ShadowGenerator, &Blocking);
    // Only once the run in progress has ended.
    std::lock_guard L(Blocking.M);
    EXPECT_TRUE(Blocking.Ended);
    Out = true;
  });
  {
    std::lock_guard L(Blocking.M);
    Blocking.Release = true;
  }
  Blocking.C.notify_all();
  Taker.join();
  Run.join();
  EXPECT_TRUE(Out);
  EXPECT_EQ(H->ProvideNamedResource(u"Shadow: y"), nullptr);
  EXPECT_EQ(Blocking.Calls, 1);
}

// A mask asks for its picture while another thread loads that picture itself: neither waits for
// the other for ever.
TEST_F(SlideHostTest, MaskAndItsPictureLoadedAtOnceFromTwoThreads) {
  RefPtr<TQorSlideHost> H = MakeHost();
  auto Name = [](int32_t I) { return u"p" + Utf8ToUnicodeStr(std::to_string(I)) + u".jpg"; };
  std::thread Masks([&] {
    for (int32_t I = 0; I < 60; ++I) EXPECT_NE(AccessorGetImage(Accessor.Get(), u"Mask: " + Name(I)), nullptr);
  });
  std::thread Pictures([&] {
    for (int32_t I = 0; I < 60; ++I) EXPECT_NE(AccessorGetImage(Accessor.Get(), Name(I)), nullptr);
  });
  Masks.join();
  Pictures.join();
}

std::u16string Nested(std::u16string_view Prefix, int32_t Count, std::u16string_view Inner) {
  std::u16string S;
  for (int32_t I = 0; I < Count; ++I) S += Prefix;
  return S + std::u16string(Inner);
}

// A mask of a mask of ... a picture: a chain of up to MaxPictureNameNesting pictures is made; a
// longer one gives no picture at all (the innermost picture of the chain would have to be left
// out) and one log line, whatever its length, and leaves the names it was made of to be made.
TEST_F(SlideHostTest, NestedNamesAreMadeWithinTheirDepthOnly) {
  RefPtr<TQorSlideHost> H = MakeHost();
  const struct {
    int32_t Masks;
    bool Made;
  } Cases[] = {{1, true}, {MaxPictureNameNesting - 1, true}, {MaxPictureNameNesting, false}, {2000, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Masks);
    testsupport::TLogScope Log;
    RefPtr<TImage> I = AccessorGetImage(Accessor.Get(), Nested(u"Mask: ", C.Masks, u"alpha.png"));
    if (C.Made) {
      ASSERT_NE(I, nullptr);
      EXPECT_EQ(Pixel(I.Get(), 0, 0) >> 24, 0x80u);
      EXPECT_EQ(Log.Log->Count(u"nest"), 0);
    } else {
      EXPECT_EQ(I, nullptr);
      EXPECT_EQ(Log.Log->Count(u"nest more than 8 deep"), 1);
    }
  }
  // Nothing of the chains cut was kept: each name of them is made when asked by itself.
  RefPtr<TImage> Inner = AccessorGetImage(Accessor.Get(), Nested(u"Mask: ", MaxPictureNameNesting - 1, u"alpha.png"));
  ASSERT_NE(Inner, nullptr);
  EXPECT_EQ(Pixel(Inner.Get(), 3, 1) >> 24, 0x80u);
}

// Generated pictures made of generated pictures, with the program's generators: a shadow of a
// shadow, and of a mask of a shadow, each generator running again for its source while it makes
// the picture that source is for.
TEST_F(SlideHostTest, AGeneratedPictureOfAGeneratedPictureIsMade) {
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TSlideHostGenerators> Generators = New<TSlideHostGenerators>(H.Get());
  ScopeExit Uninstall([&] { Generators->Uninstall(); });
  const std::u16string Shadow = u"Shadow: 0:0:4:2:1:1:255:2:0:8:255:255:0:0:";
  for (const std::u16string& Name : {Shadow + Shadow + u"alpha.png", Shadow + u"Mask: " + Shadow + u"alpha.png"}) {
    SCOPED_TRACE(UnicodeToUtf8(Name));
    RefPtr<TImage> I = AccessorGetImage(Accessor.Get(), Name);
    ASSERT_NE(I, nullptr);
    EXPECT_GT(I->Params.Width, 4);
  }
}

// A shadow of a small area of a mask of a large picture, in every shape of the chain, reads that
// area of the picture's level at the shadow's size by itself: the mask makes a part of its level
// from that part of the picture's, never the picture's whole level (a 400 x 300 shadow of the mask
// of a picture announcing 16384 x 16384 made its whole level: 8.8 s and 1.85 GB). A shadow of the
// whole picture reads the level its mask is made at.
TEST_F(SlideHostTest, AShadowOfAMaskReadsOnlyItsPartOfThePicture) {
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TSlideHostGenerators> Generators = New<TSlideHostGenerators>(H.Get());
  ScopeExit Uninstall([&] {
    Generators->Uninstall();
    PartPictures.clear();
  });
  const std::u16string Shadow = u"Shadow: 0:0:400:300:20:20:255:16:0:8:255:255:0:0:";
  const std::u16string WholeShadow = u"Shadow: 0:0:16384:8192:20:20:255:16:0:8:255:255:0:0:";
  const std::u16string Names[] = {Shadow + u"Mask: parts.png",
                                  Shadow + u"Mask: Mask: parts.png",
                                  u"Mask: " + Shadow + u"Mask: parts.png",
                                  Shadow + u"Mask: " + Shadow + u"Mask: parts.png",
                                  Shadow + u"parts.png",
                                  WholeShadow + u"Mask: parts.png"};
  for (const bool Alpha : {false, true})
    for (const std::u16string& Name : Names) {
      SCOPED_TRACE(UnicodeToUtf8(Name) + (Alpha ? ", with alpha" : ""));
      RefPtr<TPartPicture> Picture = New<TPartPicture>(Alpha);
      PartPictures[u"parts.png"] = Picture;
      RefPtr<TImage> I = AccessorGetImage(Accessor.Get(), Name);
      ASSERT_NE(I, nullptr);
      EXPECT_TRUE(ShownPixels(I.Get(), NaturalSize({I->Params.Width, I->Params.Height})).Bitmap);
      // What the picture made is a few times a shadow's largest mask (700,000 pixels); its first
      // level within the texture limit holds 33.5 million.
      EXPECT_GT(Picture->PixelsMade(), 0);
      EXPECT_LE(Picture->PixelsMade(), 2800000) << "levels made whole: " << Picture->WholeLevels.size();
      for (const int32_t L : Picture->WholeLevels) EXPECT_GE(L, 4) << "a fine level of the picture was made whole";
      PartPictures.clear();
      I.Reset();
    }
}

// A part of a level of a mask is that part of the whole level of the mask, made from that part of
// the picture only. Whether the luminance becomes the alpha is decided for the whole picture
// even when a part comes first: a part of an opaque stretch of a picture whose alpha is not all
// opaque elsewhere keeps the picture's alpha.
TEST_F(SlideHostTest, APartOfAMaskIsThatPartOfTheWholeMask) {
  RefPtr<TQorSlideHost> H = MakeHost();
  ScopeExit Clear([] { PartPictures.clear(); });
  for (const bool Alpha : {false, true}) {
    SCOPED_TRACE(Alpha ? "with alpha" : "opaque");
    RefPtr<TPartPicture> ForParts = New<TPartPicture>(Alpha), ForWhole = New<TPartPicture>(Alpha);
    PartPictures[u"parts.png"] = ForParts;
    PartPictures[u"whole.png"] = ForWhole;
    RefPtr<TImage> PartMask = H->ProvideNamedResource(u"Mask: parts.png");
    RefPtr<TImage> WholeMask = H->ProvideNamedResource(u"Mask: whole.png");
    ASSERT_TRUE(PartMask && WholeMask);
    const int32_t Level = 4;  // 1024 x 512
    // Parts within the opaque upper half first, then across the middle and the edges.
    for (const TRect& Part : {TRect{10, 20, 300, 200}, TRect{400, 100, 1024, 400}, TRect{0, 0, 1024, 512},
                              TRect{1000, 500, 1100, 600}}) {
      SCOPED_TRACE(std::to_string(Part.Left) + ", " + std::to_string(Part.Top));
      RefPtr<TSysBitmap> Got = StoreLevelWindow(PartMask->Store.Get(), Level, Part);
      RefPtr<TSysBitmap> Want =
          CopyBitmapWindow(WholeMask->Store->GetBitmap(Level, PixelFormatA8R8G8B8, &TSysBitmap::Class), Part);
      ASSERT_TRUE(Got && Want);
      ASSERT_EQ(Got->Width, Want->Width);
      ASSERT_EQ(Got->Height, Want->Height);
      int32_t Differing = 0;
      for (int32_t Y = 0; Y < Got->Height; ++Y)
        for (int32_t X = 0; X < Got->Width; ++X) Differing += Got->Row32(Y)[X] != Want->Row32(Y)[X];
      EXPECT_EQ(Differing, 0);
    }
    // The parts' mask made no level of its picture whole but the small one the decision reads,
    // first, and the level asked when all of it was asked.
    ASSERT_FALSE(ForParts->WholeLevels.empty());
    EXPECT_EQ(ForParts->WholeLevels.front(), 6);
    for (const int32_t L : ForParts->WholeLevels) EXPECT_GE(L, Level);
    for (const TLevelCache& Kept : PartMask->Store->Levels) EXPECT_EQ(Kept.Count, 0) << "the mask kept a level";
    PartPictures.clear();
  }
}

// Two threads each inside the making of a picture that the other's is made from: one makes a
// shadow whose source is a mask of a second shadow, the other that second shadow, which it began
// first. A generator held by one thread for the whole of its run made them wait on each other for
// ever: the second thread held its picture and waited for the generator, the first held the
// generator and waited for that picture.
TEST_F(SlideHostTest, TwoThreadsMakingPicturesOfEachOthersSourcesBothFinish) {
  const std::u16string Shadow = u"Shadow: 0:0:4:2:1:1:255:2:0:8:255:255:0:0:";
  const std::u16string Second = Shadow + u"alpha.png", First = Shadow + u"Mask: " + Second;
  struct TGate {
    std::u16string Second;
    std::thread::id SecondThread;
    std::mutex M;
    std::condition_variable C;
    bool SecondHeld = false, FirstInside = false;
    static RefPtr<TImage> Provide(void* Data, TFileSource*, const std::u16string& Name) {
      auto* G = static_cast<TGate*>(Data);
      std::unique_lock L(G->M);
      if (Name == G->Second && std::this_thread::get_id() == G->SecondThread) {
        // The second thread holds its picture's handle: it goes on once the first is inside.
        G->SecondHeld = true;
        G->C.notify_all();
        G->C.wait_for(L, std::chrono::seconds(10), [G] { return G->FirstInside; });
      } else if (Name == u"Mask: " + G->Second) {
        G->FirstInside = true;
        G->C.notify_all();
      }
      return nullptr;
    }
  } Gate;
  Gate.Second = Second;
  // Asked before the host's own provider, which makes the pictures.
  RefPtr<TCallbackHandle> GateProvider = AddImageProvider(Source.Get(), &TGate::Provide, &Gate);
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TSlideHostGenerators> Generators = New<TSlideHostGenerators>(H.Get());
  ScopeExit Uninstall([&] { Generators->Uninstall(); });
  std::promise<bool> SecondMade;
  std::future<bool> SecondDone = SecondMade.get_future();
  std::thread SecondThread([&] { SecondMade.set_value(AccessorGetImage(Accessor.Get(), Second) != nullptr); });
  {
    std::lock_guard L(Gate.M);
    Gate.SecondThread = SecondThread.get_id();
  }
  {
    std::unique_lock L(Gate.M);
    Gate.C.wait(L, [&] { return Gate.SecondHeld; });
  }
  std::future<bool> FirstDone =
      std::async(std::launch::async, [&] { return AccessorGetImage(Accessor.Get(), First) != nullptr; });
  const bool Finished = FirstDone.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                        SecondDone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!Finished) {
    // The two threads wait on each other and can never be joined: the test program ends here.
    ADD_FAILURE() << "the two threads waited on each other";
    std::fflush(stdout);
    std::_Exit(1);
  }
  SecondThread.join();
  EXPECT_TRUE(FirstDone.get());
  EXPECT_TRUE(SecondDone.get());
}

// A picture whose making fetches, through other names, the name being made (a provider of the
// show may lead back to it as a generator can): the chain is cut at its depth, not run until the
// stack ends.
TEST_F(SlideHostTest, ANameLeadingBackToItselfGivesNoPicture) {
  RefPtr<TQorSlideHost> H = MakeHost();
  struct TLoop {
    TFileAccessor* Accessor = nullptr;
    int32_t Calls = 0;
    static RefPtr<TImage> Provide(void* Data, TFileSource*, const std::u16string& Name) {
      auto* L = static_cast<TLoop*>(Data);
      if (Name != u"loop.png") return nullptr;
      ++L->Calls;
      return AccessorGetImage(L->Accessor, u"Mask: loop.png");
    }
  } Loop;
  Loop.Accessor = Accessor.Get();
  RefPtr<TCallbackHandle> Provider = AddImageProvider(Source.Get(), &TLoop::Provide, &Loop);
  testsupport::TLogScope Log;
  EXPECT_EQ(AccessorGetImage(Accessor.Get(), u"loop.png"), nullptr);
  EXPECT_EQ(Loop.Calls, MaxPictureNameNesting / 2);
  EXPECT_EQ(Log.Log->Count(u"\"loop.png\" not made"), 1);
  // Made again when asked again (nothing of the cut chain was kept), and cut again.
  EXPECT_EQ(AccessorGetImage(Accessor.Get(), u"Mask: loop.png"), nullptr);
  EXPECT_EQ(Log.Log->Count(u"not made"), 2);
}

// A slide that reaches the host.
class THostedSlide : public TQorObject {
public:
  TQorSlideHost* Host = nullptr;
  using TQorObject::TQorObject;
  TQorSlideHost* GetSlideHost() override { return Host; }
};

TEST_F(SlideHostTest, FlatHitTestsAskTheHost) {
  RefPtr<TQorSlideHost> H = MakeHost();
  RefPtr<TQorObjectProps> Props = New<TQorObjectProps>();
  RefPtr<THostedSlide> Slide = New<THostedSlide>(nullptr, Props.Get());
  Slide->Host = H.Get();
  Slide->SetSize({100, 100});
  Slide->Props->Values[kp_ScaleX] = Slide->Props->Values[kp_ScaleY] = 100;
  float X = 0, Y = 0;
  EXPECT_FALSE(Slide->LocatePoint({10, 10}, X, Y));  // no plane, no callback
  struct TAllow {
    TQorObject* Asked = nullptr;
    bool Allow(TQorObject* O) {
      Asked = O;
      return true;
    }
  } Allow;
  H->FlatHitTest = BindMethod<&TAllow::Allow>(&Allow);
  EXPECT_TRUE(Slide->AllowFlatHitTest());
  EXPECT_EQ(Allow.Asked, Slide.Get());
  Slide->Host = nullptr;
}

TEST_F(SlideHostTest, MutatedResourceNamesNeverCrash) {
  RefPtr<TQorSlideHost> H = MakeHost();
  const std::u16string Seeds[] = {u"Mask: alpha.png", u"EffectResource:7x", u"TextWithSize:40:30:hello",
                                  u"SlideEffectBuffer:", u"Text: x", u"Button: 1:2:3:4:5:b"};
  object_model_test::TRandom R(141);
  for (int32_t I = 0; I < 3000; ++I) {
    std::u16string S = Seeds[R.Below(6)];
    for (int32_t N = R.Below(3); N >= 0; --N) {
      const size_t At = static_cast<size_t>(R.Below(static_cast<int32_t>(S.size()) + 1));
      switch (R.Below(3)) {
        case 0:
          if (At < S.size()) S.erase(At, 1);
          break;
        case 1: S.insert(At, 1, static_cast<char16_t>(R.Chance(50) ? u"0123456789:- "[R.Below(13)] : R.Below(0x10000))); break;
        default:
          if (At < S.size()) S[At] = static_cast<char16_t>(R.Below(128));
      }
    }
    H->ProvideNamedResource(S);
  }
}

}  // namespace
}  // namespace app::show_test
