// GIF files from outside: every input's still is decoded reduced at the level a slide would show
// it at (any announced size); within the size bound it is read as a still and as an animation
// atlas through the loader registry, and frame by frame (reading and skipping) by the GIF reader
// itself.
#include "imagefiles/SysGifLoader.h"
#include "imagefiles/fuzz/ImageFuzzSupport.h"
#include "imagefiles/kvFPReadGIF.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imagefiles/tests/PngGifFileMakers.h"

namespace app::fuzz {
namespace {

using imagefiles_test::Greys;
using imagefiles_test::MakeGif;
using imagefiles_test::TGifFrame;
using imagefiles_test::TGifSpec;

TGifSpec Animation() {
  TGifSpec S;
  S.Width = 6;
  S.Height = 5;
  S.GlobalTable = Greys(16);
  S.Loop = 0;
  for (int32_t I = 0; I < 3; ++I) {
    TGifFrame F;
    F.Left = I;
    F.Top = 1;
    F.Width = 4;
    F.Height = 4;
    F.Interlaced = I == 1;
    F.Disposal = I + 1;
    F.Delay = I;
    F.TransparentIndex = I == 2 ? 3 : -1;
    for (int32_t K = 0; K < 16; ++K) F.Indices.push_back(uint8_t((K * 5 + I) % 16));
    if (I == 1) F.LocalTable = Greys(4);
    S.Frames.push_back(F);
  }
  return S;
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }

std::vector<TSeed> Seeds() {
  TGifSpec S = Animation();
  std::vector<TSeed> R = {{"animation.gif", MakeGif(S)}};
  S.Frames[0].EndEarly = true;
  R.push_back({"early-end.gif", MakeGif(S)});
  S.Loop = -1;
  S.Version = "87a";
  S.Frames.resize(1);
  S.Frames[0].WithGce = false;
  S.Frames[0].EndEarly = false;
  R.push_back({"still-87a.gif", MakeGif(S)});
  // A large still of long runs: strings of the code table across many rows.
  TGifSpec Large;
  Large.Width = 1100;
  Large.Height = 1000;
  Large.GlobalTable = Greys(16);
  TGifFrame F;
  F.Width = 1100;
  F.Height = 1000;
  F.Compressed = true;
  F.Indices.assign(size_t(1100) * 1000, 2);
  Large.Frames.push_back(F);
  R.push_back({"large-runs.gif", MakeGif(Large)});
  // A screen of 16384 x 16384 and frames of a few pixels of data, a still and two frames.
  R.push_back({"announcing16k.gif", imagefiles_test::AnnouncingGif(16384, 16384, false)});
  R.push_back({"announcing16k-frames.gif", imagefiles_test::AnnouncingGif(16384, 16384, false, 2)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  // The still reduced while its rows are decoded, at the level a slide would show it at: any
  // announced size (the first image's, from its descriptor).
  try {
    RefPtr<TStream> S = StreamOfInput(Data, Size);
    RefPtr<TFPReaderGif> Head = New<TFPReaderGif>();
    Head->DescriptorOnly = true;
    RefPtr<TDirectBitmap> None;
    if (Head->CheckHeader(S.Get()) && (Head->ReadFirstImage(S.Get(), None) || Head->Prepared())) {
      S->SetPosition(0);
      DecodeGifStillLevel(S.Get(), FuzzLevel(Head->FWidth, Head->FHeight));
      // An interlaced image made band after band, in bands of a few rows.
      TLevelDecodeCost Bands;
      Bands.BandRows = 1 + int32_t(Size % 3);
      S->SetPosition(0);
      DecodeGifStillLevel(S.Get(), std::max(1, FuzzLevel(Head->FWidth, Head->FHeight)), &Bands);
    }
  } catch (const Exception&) {
  }
  // The logical screen: every frame and the atlas are composed at its size.
  if (Size >= 10 && TooLargeToDecode(Data[6] | Data[7] << 8, Data[8] | Data[9] << 8)) return;
  for (const bool Atlas : {false, true}) {
    RefPtr<TStream> S = StreamOfInput(Data, Size);
    try {
      if (RefPtr<TBitmapStore> Store = LoadGifStore(S.Get(), u"picture.gif", {}, Atlas)) {
        Store->GetBitmap(0, nullptr, nullptr);
        // An atlas composes every level from the file, frame by frame at that level.
        if (Atlas) Store->GetBitmap(1, nullptr, nullptr);
      }
    } catch (const Exception&) {
    }
  }
  RefPtr<TStream> S = StreamOfInput(Data, Size);
  RefPtr<TFPReaderGif> Reader = New<TFPReaderGif>();
  if (!Reader->CheckHeader(S.Get())) return;
  RefPtr<TDirectBitmap> Bitmap;
  Reader->ReadFirstImage(S.Get(), Bitmap);
  // Alternate reading and skipping, as the animation source does when it falls behind.
  for (int32_t I = 0; I < 16; ++I) {
    const bool More = (I & 1) ? Reader->SkipFrame(S.Get()) : Reader->ReadFrame(S.Get(), Bitmap);
    if (!More) break;
  }
}

}  // namespace app::fuzz
