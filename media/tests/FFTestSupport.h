// Helpers of the FFmpeg tests: the folder of this build's FFmpeg libraries as the program
// names it, the clips encoded for the tests, and streams over them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "foundation/kvLog.h"
#include "foundation/kxLog.h"
#include "foundation/kxFileStream.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/Media.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/kvVideoSource.h"

namespace app::ff_test {

// A path of the build machine as the program sees it. Under Wine the root of the Linux file
// system is drive Z. In the native build paths still follow the program's Windows rules, by
// which one leading slash is relative to the program's folder: a second one makes it a network
// path to those rules, which they keep as it is, and the root to Linux.
inline std::u16string HostPath(const char* Path) {
  std::u16string P = Utf8ToUnicodeStr(Path);
#ifdef _WIN32
  for (char16_t& C : P)
    if (C == u'/') C = u'\\';
  if (!P.empty() && P[0] == u'\\') P = u"Z:" + P;
#else
  if (!P.empty() && P[0] == u'/') P = u"/" + P;
#endif
  return P;
}

inline std::u16string FFmpegFolder() { return HostPath(APP_FFMPEG_LIB_DIR); }

// Starts what the FFmpeg code needs and loads the libraries of this build.
inline void StartFFmpeg() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_media();
  SetFFMpegFolder(FFmpegFolder());
  ASSERT_TRUE(LoadFFMpegLibraries(0));
}

#ifdef APP_TEST_CLIPS
inline std::u16string ClipPath(const char* Name) { return HostPath((std::string(APP_TEST_CLIPS) + "/" + Name).c_str()); }

// The clip's bytes as a stream of the program.
inline RefPtr<TStream> ClipStream(const char* Name) {
  RefPtr<TStream> S = OpenFileForRead(ClipPath(Name));
  EXPECT_NE(S, nullptr) << Name;
  return S;
}
#endif

// A log that keeps its lines.
class TCaptureLog : public TLog {
public:
  std::vector<std::u16string> Lines;
  void Add(const std::u16string& Text) override { Lines.push_back(Text); }
};

// Collects what is written to the global log while it lives.
class TLogCapture {
public:
  TLogCapture() : Saved(GetGlobalLog()), Log(New<TCaptureLog>()) { SetGlobalLog(Log); }
  ~TLogCapture() { SetGlobalLog(Saved); }
  bool Has(const std::u16string& Text) const {
    for (const std::u16string& L : Log->Lines)
      if (L.find(Text) != std::u16string::npos) return true;
    return false;
  }

  const std::vector<std::u16string>& Lines() const { return Log->Lines; }

private:
  RefPtr<TLog> Saved;
  RefPtr<TCaptureLog> Log;
};

// A video image whose planes are bitmaps in memory: Y, U and V (8 or 16 bits) or one RGBA
// plane. It counts locks and can refuse one plane.
class TMemoryYUVImage : public TYUVImage {
  using inherited = TYUVImage;

public:
  RefPtr<TSysBitmap> Planes[5];
  int32_t Locked = 0, Unlocked = 0;
  int32_t RefusedPlane = -1;

  TMemoryYUVImage(int32_t W, int32_t H, bool RGB, bool HighBitDepth) : inherited(W, H) {
    IsRGB = RGB;
    if (RGB) {
      Planes[YUVPlaneRGBA] = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
    } else {
      TPixelFormat* F = HighBitDepth ? PixelFormatY16 : PixelFormatY8;
      Planes[YUVPlaneY] = CreateSysBitmap(W, H, F);
      Planes[YUVPlaneU] = CreateSysBitmap((W + 1) / 2, (H + 1) / 2, F);
      Planes[YUVPlaneV] = CreateSysBitmap((W + 1) / 2, (H + 1) / 2, F);
    }
  }
  RefPtr<TBitmap> LockPlane(int32_t Index) override {
    if (Index == RefusedPlane || Index < 0 || Index > 4 || !Planes[Index]) return nullptr;
    ++Locked;
    return RefPtr<TBitmap>(Planes[Index].Get());
  }
  bool UnlockPlane(int32_t, RefPtr<TBitmap> Bitmap) override {
    ++Unlocked;
    return Bitmap != nullptr;
  }
  void PrepareTextures() override {}

  uint8_t Y8(int32_t Plane, int32_t X, int32_t Y) const { return Planes[Plane]->Row8(Y)[X]; }
  uint16_t Y16(int32_t Plane, int32_t X, int32_t Y) const { return Planes[Plane]->Row16(Y)[X]; }
};

// A picture over sample arrays the test owns.
struct TTestPicture {
  std::vector<std::vector<uint8_t>> Planes;
  TFFPicture Picture;
};

}  // namespace app::ff_test
