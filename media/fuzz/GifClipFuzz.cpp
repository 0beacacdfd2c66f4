// GIF files as clips: any bytes go through the clip source's scan, and what it accepts is shown
// frame after frame and by seeks back and forth across its key frames, and its images composed at
// a reduced level too. Every frame shown has the screen's size at its level and the timing stays
// within what GIF delays can give.
#include <algorithm>
#include <vector>

#include "imagefiles/fuzz/ImageFuzzSupport.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/GifVideoSource.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

using imagefiles_test::Greys;
using imagefiles_test::MakeGif;
using imagefiles_test::TGifFrame;
using imagefiles_test::TGifSpec;

TGifSpec Animation(int32_t Frames) {
  TGifSpec S;
  S.Width = 6;
  S.Height = 5;
  S.GlobalTable = Greys(16);
  S.Loop = 0;
  const int32_t Disposals[] = {1, 3, 2, 0, 3, 1, 3, 3, 2, 1, 3, 0};
  for (int32_t I = 0; I < Frames; ++I) {
    TGifFrame F;
    F.Left = I % 3;
    F.Top = I % 2;
    F.Width = 4;
    F.Height = 4;
    F.Interlaced = I % 5 == 1;
    F.Disposal = Disposals[I % 12];
    F.Delay = I % 4;
    F.TransparentIndex = I % 3 == 0 ? 3 : -1;
    for (int32_t K = 0; K < 16; ++K) F.Indices.push_back(uint8_t((K * 5 + I) % 16));
    if (I % 7 == 2) F.LocalTable = Greys(4);
    S.Frames.push_back(F);
  }
  return S;
}

bool Show(TGifVideoSource* S, int32_t Frame, TSysBitmap* Out) {
  S->GoToFrame(Frame);
  return S->CopyFrameToBitmap(Out);
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R = {{"two.gif", MakeGif(Animation(2))}, {"keys.gif", MakeGif(Animation(24))}};
  TGifSpec Once = Animation(12);
  Once.Loop = -1;
  R.push_back({"once.gif", MakeGif(Once)});
  TGifSpec Twice = Animation(5);
  Twice.Loop = 2;
  Twice.Frames[3].EndEarly = true;
  R.push_back({"twice-early-end.gif", MakeGif(Twice)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  if (Size >= 10 && TooLargeToDecode(Data[6] | Data[7] << 8, Data[8] | Data[9] << 8)) return;
  RefPtr<TGifVideoSource> S = New<TGifVideoSource>(StreamOfInput(Data, Size), u"clip.gif");
  if (!S->Scan()) return;
  Check(!S->Frames.empty(), "a clip without images");
  Check(S->Params.FrameRate >= 1 && S->Params.FrameRate <= 100, "a frame rate no delay gives");
  Check(S->Params.FrameCount >= 0 && S->Params.AnimationMs > 0, "a clip of no length");
  RefPtr<TSysBitmap> Out = CreateSysBitmap(S->Params.Width, S->Params.Height, PixelFormatA8R8G8B8);
  const int32_t Count = int32_t(S->Frames.size());
  for (int32_t F = 0; F < std::min(Count, 40); ++F) {
    const int32_t Image = S->ImageAtFrame(F);
    Check(Image >= 0 && Image < Count, "a frame outside the animation");
    Check(Show(S.Get(), F, Out.Get()), "a frame was not shown");
  }
  for (int32_t F : {Count - 1, 0, Count / 2, 25, 12, 13, 1000000, -5}) Check(Show(S.Get(), F, Out.Get()), "a sought frame was not shown");
  // Directly at the images, across the key frames both ways, at the clip's own level and at a
  // reduced one.
  for (const int32_t Level : {0, 1}) {
    S->SetLevel(Level);
    const TBitmapSize Size = S->LevelSize();
    for (int32_t I : {Count - 1, Count / 3, 0, Count - 2}) {
      TDirectBitmap* P = S->Render(I);
      Check(P && P->Width == Size.Width && P->Height == Size.Height, "a picture of another size than the level's screen");
    }
  }
}

}  // namespace app::fuzz
