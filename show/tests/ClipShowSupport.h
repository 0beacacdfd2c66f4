// Clip objects over a show held in memory: the clip ffmpeg encodes for the tests (numbered.mkv,
// see media/tests/clips/make-clips.sh) under the show's file name "clip.mkv", project sections the
// test writes, and a slide host whose owner answers a frame factory the test chooses; and the
// frame number a decoded picture of that clip shows.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "show/objects/QorVideoObject2.h"
#include "media/kvVideoFrameExtractor.h"
#include "show/tests/ObjectKindsTestSupport.h"

namespace app::media_test {

// The numbered clip: 8 frames of 40 ms, 64 x 48; frame N is grey of luma 16 + 24 N.
inline constexpr int32_t NumberedWidth = 64, NumberedHeight = 48;
inline constexpr int32_t NumberedFrameCount = 8;
inline uint8_t NumberedLuma(int32_t N) { return uint8_t(16 + 24 * N); }
// The frame a luma byte of its picture belongs to.
inline int32_t NumberedFrameOfLuma(int32_t Y) { return int32_t(std::lround((Y - 16) / 24.0)); }
// The frame a red byte of its picture converted to full-range RGB belongs to.
inline int32_t NumberedFrameOfRed(int32_t R) { return int32_t(std::lround(R * 219.0 / 255.0 / 24.0)); }

// The bytes of a clip encoded for this build's tests.
inline std::string TestClipBytes(const char* Name) {
  std::ifstream F(std::string(APP_TEST_CLIPS) + "/" + Name, std::ios::binary);
  EXPECT_TRUE(F.good()) << Name;
  return std::string(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

// The frame number the first ready frame of a bitmap-reading extractor shows; -1 without one.
inline int32_t ShownFrame(TVideoFrameExtractor* E) {
  TVideoFrame* F = E ? E->GetReadyFrame(0) : nullptr;
  auto* B = F && F->GetImage() ? dynamic_cast<TSysBitmap*>(F->GetImage()->GetBitmap()) : nullptr;
  return B ? NumberedFrameOfRed(B->Row24(0)[0].R) : -1;
}

class TClipShow {
public:
  RefPtr<show_test::TMemoryFileSource> Source = New<show_test::TMemoryFileSource>();
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(Source);
  RefPtr<TIniFile> Project;
  RefPtr<TVideoFrameFactory> Factory;  // what the host's owner answers while GiveFactory
  bool GiveFactory = true;
  RefPtr<TQorSlideHost> Host;

  explicit TClipShow(std::string_view Sections, RefPtr<TVideoFrameFactory> AFactory = New<TVideoFrameFactory>())
      : Project(object_model_test::ReadIni(Sections)), Factory(std::move(AFactory)) {
    Source->Files[u"clip.mkv"] = TestClipBytes("numbered.mkv");
    Host = New<TQorSlideHost>(Accessor.Get(), false, u"buttons\\", BindMethod<&TClipShow::SlideSize>(this),
                              BindMethod<&TClipShow::Owner>(this), BindMethod<&TClipShow::Section>(this),
                              TQorSlideHost::TGetEffectResource());
    Host->ScreenWidth = 1000;
    Host->ScreenHeight = 500;
  }
  ~TClipShow() {
    Host.Reset();
    if (Factory) Factory->ReapExtractors(true);
  }
  TClipShow(const TClipShow&) = delete;
  TClipShow& operator=(const TClipShow&) = delete;

private:
  TPoint SlideSize() { return {1000, 500}; }
  TIniSection* Section(const std::u16string& Name) { return Project->FindSection(Name); }
  void* Owner(TQorSlideHost*) { return GiveFactory ? Factory.Get() : nullptr; }
};

}  // namespace app::media_test
