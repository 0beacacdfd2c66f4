// JPEG files of every coding process and sampling whose header announces far more pixels than
// their data holds: whatever they announce, each is made at the level it is shown at for what its
// data and that level cost, never for its announced size. The shape a fuzzer found: 1,160 bytes
// of a progressive arithmetic-coded 4:2:0 file announcing 4000 x 62320, a run of one byte as the
// data of its scan, which the decoder went on through to the bottom without coming upon a
// marker; the library was given the whole picture and asked for its coefficients at once
// (498,560,055 bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>

#include "foundation/kxExceptions.h"
#include "imagefiles/SysJpegLoader.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "imaging/PictureSizing.h"
#include "testsupport/AllocationProbe.h"

namespace app::imagefiles_test {
namespace {

using testsupport::TAllocationProbe;

struct TProcess {
  const char* Name;
  bool Progressive = false;
  bool Arithmetic = false;
  bool ScanPerComponent = false;
  int32_t RestartInterval = 0;
  uint8_t FrameMarker = 0;  // 0: as libjpeg writes it

  void MakeIn(TJpegSpec& Spec) const {
    Spec.Progressive = Progressive;
    Spec.Arithmetic = Arithmetic;
    Spec.ScanPerComponent = ScanPerComponent;
    Spec.RestartInterval = RestartInterval;
  }
};

struct TSampling {
  const char* Name;
  int32_t Components;
  int32_t HSamp, VSamp;  // of the first component
  int32_t ChromaHSamp = 1, ChromaVSamp = 1;
  bool Ycck = false;

  void MakeIn(TJpegSpec& Spec) const {
    Spec.Components = Components;
    std::tie(Spec.HSamp, Spec.VSamp, Spec.ChromaHSamp, Spec.ChromaVSamp) =
        std::tie(HSamp, VSamp, ChromaHSamp, ChromaVSamp);
    Spec.Ycck = Ycck;
  }
};

void PrintTo(const TProcess& P, std::ostream* Out) { *Out << P.Name; }
void PrintTo(const TSampling& S, std::ostream* Out) { *Out << S.Name; }

// What the file's first scan holds: the data libjpeg wrote for 64 x 64 pixels (it ends long
// before the rows announced), or a run of zero bytes, which a decoder may take on through any
// number of rows without coming upon the marker after it.
enum class TData { AsWritten, ZeroRun };

const TProcess Processes[] = {
    {.Name = "baseline"},
    {.Name = "extended_sequential", .FrameMarker = 0xC1},
    {.Name = "sequential_scan_per_component", .ScanPerComponent = true},
    {.Name = "progressive", .Progressive = true},
    {.Name = "progressive_restarts", .Progressive = true, .RestartInterval = 2},
    {.Name = "arithmetic", .Arithmetic = true},
    {.Name = "arithmetic_restarts", .Arithmetic = true, .RestartInterval = 3},
    {.Name = "arithmetic_scan_per_component", .Arithmetic = true, .ScanPerComponent = true},
    {.Name = "progressive_arithmetic", .Progressive = true, .Arithmetic = true},
};

const TSampling Samplings[] = {
    {"444", 3, 1, 1},
    {"422", 3, 2, 1},
    {"420", 3, 2, 2},
    {"440", 3, 1, 2},
    {"411", 3, 4, 1},
    {"luma_3x2", 3, 3, 2},
    {"luma_1x3", 3, 1, 3},
    {"chroma_2x2_luma_1x1", 3, 1, 1, 2, 2},
    {"grey", 1, 1, 1},
    {"cmyk", 4, 1, 1},
    {"ycck", 4, 2, 2, 1, 1, true},
};

Bytes AnnouncingFile(const TProcess& P, const TSampling& S, TData D, uint16_t Width, uint16_t Height) {
  TJpegSpec Spec;
  Spec.Width = Spec.Height = 64;
  P.MakeIn(Spec);
  S.MakeIn(Spec);
  Bytes File = MakeJpeg(Spec);
  if (D == TData::ZeroRun) File = WithJpegScanData(File, Bytes(600, 0));
  if (P.FrameMarker) File = WithJpegFrameMarker(File, P.FrameMarker);
  return WithJpegFrameSize(File, Width, Height);
}

// What a request for a picture's pixels cost: the most bytes held at once, the largest single
// allocation (both 0 in a build without allocation counts), and the rows the decoder made.
struct TCost {
  int64_t Peak = 0, Largest = 0;
  int32_t Rows = 0;
  TShownPixels Got;
};

TCost CostOf(const Bytes& File, const TShownSize& Shown) {
  TCost C;
  RefPtr<TBitmapStore> Store = LoadJpegStore(StreamOf(File), u"huge.jpg", {});
  if (!Store) return C;
  {
    TAllocationProbe Probe;
    C.Got = ShownPixels(Store.Get(), Shown);
    C.Peak = Probe.PeakBytes();
    C.Largest = Probe.LargestBytes();
    EXPECT_FALSE(Probe.Overflowed());
  }
  C.Rows = dynamic_cast<TJpegBitmapStore&>(*Store).Loader->RowsDecoded;
  return C;
}

using TCase = std::tuple<TProcess, TSampling, TData>;

class AnnouncedJpeg : public ImageFilesTest, public ::testing::WithParamInterface<TCase> {};

// Shown at the finest level any caller is given (the first within the texture limit: level 3,
// 500 x 7790, decoded at 1/8) and a part of it on a slide of 1920 x 1080: nothing near the size of
// a buffer of the announced picture, even at a byte a pixel, is allocated, and the library is
// taken only a small part of the way down.
TEST_P(AnnouncedJpeg, CostsItsDataAndTheLevelShownNotItsAnnouncedSize) {
  const auto& [Process, Sampling, Data] = GetParam();
  constexpr int32_t W = 4000, H = 62320;
  const int64_t Announced = int64_t(W) * H;
  const Bytes File = AnnouncingFile(Process, Sampling, Data, W, H);
  TShownSize Part = FittedSize({W, H}, 1920, 1080);
  Part.Visible = {0, 500, 60, 600};
  for (const TShownSize& Shown : {TShownSize{}, Part}) {
    SCOPED_TRACE(Shown.Width);
    const TCost C = CostOf(File, Shown);
    ASSERT_TRUE(C.Got.Bitmap);
    const TPictureLevel Want = ChoosePictureLevel({W, H}, Shown);
    EXPECT_EQ(C.Got.Level, Want.Level);
    EXPECT_EQ(C.Got.Bitmap->Width, Want.Window.Right - Want.Window.Left);
    EXPECT_EQ(C.Got.Bitmap->Height, Want.Window.Bottom - Want.Window.Top);
    EXPECT_LT(C.Largest, Announced / 8);
    EXPECT_LT(C.Peak, Announced / 8);
    EXPECT_LE(C.Rows, ReducedExtent(H, std::min(Want.Level, 3)) / 8);
  }
}

std::string CaseName(const ::testing::TestParamInfo<TCase>& Info) {
  const auto& [Process, Sampling, Data] = Info.param;
  return std::string(Process.Name) + "_" + Sampling.Name + (Data == TData::ZeroRun ? "_zero_run" : "");
}

INSTANTIATE_TEST_SUITE_P(Table, AnnouncedJpeg,
                         ::testing::Combine(::testing::ValuesIn(Processes), ::testing::ValuesIn(Samplings),
                                            ::testing::Values(TData::AsWritten, TData::ZeroRun)),
                         CaseName);

struct TShapeCase {
  const char* Name;
  TProcess Process;
  TSampling Sampling;
  TData Data;
};

// The widest, the tallest and the largest pictures a header can announce, shown on a slide of
// 1920 x 1080: the same, at the level they are shown at. (The library holds the coefficients of
// whole rows of blocks, so a picture 65500 pixels wide costs a few megabytes a row of blocks its
// data reaches, and a few rows more.)
TEST_F(ImageFilesTest, AnnouncedJpegOfAnyShapeCostsItsDataAndTheLevelShown) {
  const TShapeCase Cases[] = {
      {"progressive arithmetic 4:2:0, a zero run", Processes[8], Samplings[2], TData::ZeroRun},
      {"arithmetic 4:4:4, a zero run", Processes[5], Samplings[0], TData::ZeroRun},
      {"arithmetic in a scan per component, a zero run", Processes[7], Samplings[0], TData::ZeroRun},
      {"progressive 4:2:0", Processes[3], Samplings[2], TData::AsWritten},
      {"baseline grey, a zero run", Processes[0], Samplings[8], TData::ZeroRun},
  };
  const TBitmapSize Shapes[] = {{65500, 65500}, {65500, 16}, {16, 65500}, {65500, 4000}};
  for (const TShapeCase& Case : Cases)
    for (const TBitmapSize& Size : Shapes) {
      SCOPED_TRACE(::testing::Message() << Case.Name << ", " << Size.Width << " x " << Size.Height);
      const Bytes File =
          AnnouncingFile(Case.Process, Case.Sampling, Case.Data, uint16_t(Size.Width), uint16_t(Size.Height));
      const TShownSize Shown = FittedSize(Size, 1920, 1080);
      const TCost C = CostOf(File, Shown);
      ASSERT_TRUE(C.Got.Bitmap);
      const TPictureLevel Want = ChoosePictureLevel(Size, Shown);
      EXPECT_EQ(C.Got.Bitmap->Width, Want.Size.Width);
      EXPECT_EQ(C.Got.Bitmap->Height, Want.Size.Height);
      const int64_t Announced = int64_t(Size.Width) * Size.Height;
      EXPECT_LT(C.Largest, std::max<int64_t>(Announced / 8, 4 << 20));
      EXPECT_LT(C.Peak, std::max<int64_t>(Announced / 4, 16 << 20));
    }
}

// Processes the library does not read (lossless, hierarchical, samples of 12 bits) are refused
// with its error when the header is read, before anything of the announced picture is allocated.
TEST_F(ImageFilesTest, JpegOfAProcessNotReadIsRefusedAtItsHeader) {
  const Bytes Baseline = WithJpegFrameSize(MakeJpeg({}), 65500, 65500);
  Bytes TwelveBits = WithJpegFrameMarker(Baseline, 0xC1);
  TwelveBits[JpegFrameAt(TwelveBits) + 4] = 12;
  const Bytes Files[] = {WithJpegFrameMarker(Baseline, 0xC3), WithJpegFrameMarker(Baseline, 0xC5),
                         WithJpegFrameMarker(Baseline, 0xCB), TwelveBits};
  for (size_t I = 0; I < std::size(Files); ++I) {
    SCOPED_TRACE(I);
    TAllocationProbe Probe;
    EXPECT_THROW(LoadJpegStore(StreamOf(Files[I]), u"x.jpg", {}), EAssertionFailed);
    EXPECT_LT(Probe.PeakBytes(), 1 << 20);
  }
}

}  // namespace
}  // namespace app::imagefiles_test
