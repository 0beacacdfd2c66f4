// JPEG files from outside, up to the decoder library: the marker scan for the colour profile,
// the header and the decode at every scale through the loader registry, and the loader itself
// with progressive display and colour-map output.
#include "imagefiles/fuzz/ImageFuzzSupport.h"
#include "imagefiles/kvJpegPas.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imagefiles/tests/LargePictureMakers.h"

namespace app::fuzz {
namespace {

using imagefiles_test::ExifPayload;
using imagefiles_test::IccPayload;
using imagefiles_test::InjectSegments;
using imagefiles_test::MakeJpeg;
using imagefiles_test::TJpegSpec;
using imagefiles_test::WithJpegFrameSize;
using imagefiles_test::WithJpegScanCut;
using imagefiles_test::WithJpegScanData;

TBytes Jpeg(int32_t Components, bool Progressive, int32_t HSamp, int32_t VSamp) {
  TJpegSpec J;
  J.Width = 40;
  J.Height = 30;
  J.Components = Components;
  J.Progressive = Progressive;
  J.HSamp = HSamp;
  J.VSamp = VSamp;
  J.Quality = 75;
  return MakeJpeg(J);
}

TBytes ArithmeticJpeg(bool Progressive, int32_t RestartInterval = -1, bool ScanPerComponent = false) {
  TJpegSpec J;
  J.Width = 40;
  J.Height = 30;
  J.Progressive = Progressive;
  J.Arithmetic = true;
  J.RestartInterval = RestartInterval >= 0 ? RestartInterval : Progressive ? 0 : 5;
  J.ScanPerComponent = ScanPerComponent;
  return MakeJpeg(J);
}

// Arithmetic-coded data that a decoder takes on through any number of rows: a run of zero bytes
// in place of the first scan's data (the shape a fuzz run found, 1,160 bytes announcing
// 4000 x 62320 with a run of one byte as its data, whose decode asked for the coefficients of
// the whole picture).
TBytes ZeroRunAnnouncing(const TBytes& Jpeg) {
  return WithJpegFrameSize(WithJpegScanData(Jpeg, TBytes(600, 0)), 4000, 62320);
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }

std::vector<TSeed> Seeds() {
  return {
      {"420-exif-profile.jpg",
       InjectSegments(Jpeg(3, false, 2, 2), {{0xE1, ExifPayload()}, {0xE2, IccPayload(TBytes(20, 3))}})},
      {"profile-in-chunks.jpg", InjectSegments(Jpeg(3, false, 2, 1), {{0xE2, IccPayload(TBytes(30, 1), 1, 2)},
                                                                         {0xE2, IccPayload(TBytes(30, 2), 2, 2)}})},
      {"progressive.jpg", Jpeg(3, true, 1, 1)},
      {"grey.jpg", Jpeg(1, false, 1, 1)},
      {"cmyk.jpg", Jpeg(4, false, 1, 1)},
      // A frame announcing 64552 x 65310 over a few blocks of data, after two profile chunks
      // that disagree: the decode ends where the data does.
      {"huge-frame-data-ends-early.jpg",
       InjectSegments(WithJpegScanCut(WithJpegFrameSize(Jpeg(3, false, 2, 1), 64552, 65310), 60),
                      {{0xE2, IccPayload(TBytes(30, 1), 1, 2)}, {0xE2, IccPayload(TBytes(30, 2), 6, 10)}})},
      // A progressive file announcing 1064 x 23326 with 40 x 30 pixels of data (the shape a fuzz
      // run found): only the rows of blocks its data reaches are read into the library's
      // coefficient buffer.
      {"progressive-announcing-1064x23326.jpg", WithJpegFrameSize(Jpeg(3, true, 1, 1), 1064, 23326)},
      // Arithmetic coding of both kinds announcing more than its data: the zero bits its decoder
      // goes on with are taken only a little past the data's end.
      {"arithmetic-announcing-4000x6000.jpg", WithJpegFrameSize(ArithmeticJpeg(false), 4000, 6000)},
      {"progressive-arithmetic-announcing-4000x6000.jpg", WithJpegFrameSize(ArithmeticJpeg(true), 4000, 6000)},
      {"progressive-arithmetic-zero-run-4000x62320.jpg", ZeroRunAnnouncing(ArithmeticJpeg(true))},
      {"arithmetic-zero-run-4000x62320.jpg", ZeroRunAnnouncing(ArithmeticJpeg(false, 0))},
      {"arithmetic-scan-per-component-zero-run-4000x62320.jpg", ZeroRunAnnouncing(ArithmeticJpeg(false, 0, true))},
      // Frames announcing 16000 x 16000 over 64 x 64 pixels of data: progressive (its
      // coefficients) and CMYK.
      {"announcing-progressive16k.jpg", imagefiles_test::AnnouncingJpeg(16000, 16000, 3, true)},
      {"announcing-cmyk16k.jpg", imagefiles_test::AnnouncingJpeg(16000, 16000, 4, false)},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  {
    RefPtr<TStream> S = StreamOfInput(Data, Size);
    ReadJpegIccProfile(S.Get());
  }
  LoadThroughRegistry(Data, Size, u"picture.jpg", 4);
  try {
    RefPtr<TStream> S = StreamOfInput(Data, Size);
    RefPtr<TJpegLoader> L = New<TJpegLoader>();
    L->PixelFormat = 1;
    L->ProgressiveDisplay = true;
    L->LoadFromStream(S.Get(), 2147483647);
    const TBitmapSize Picture = L->GetImageSize();
    if (Picture.Width > 0 && !TooLargeToDecode(Picture.Width, Picture.Height)) L->Decode(2);
  } catch (const Exception&) {
  }
}

}  // namespace app::fuzz
