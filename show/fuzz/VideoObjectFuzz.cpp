// The video and audio objects of a show, beyond the decoding of their files: the input is a
// project text whose slides hold Video and Audio objects and whose [Tracks] section may hold
// clips of the media library, read as the program reads a project. The show's files are an
// animated GIF, a short clip Debian's ffmpeg encodes (when it can), a WAV (a sound clip shows its
// picture), a damaged GIF and a GIF announcing 16384 x 16384 with a few pixels of data (what a
// clip costs follows the size it is drawn at: memory beyond the picture targets' ceilings is a
// finding). Each slide is produced with the engine's kind of frame factory
// (frames as plane textures of the recording back end), made ready and drawn at a few times of
// the slide as a captured frame (the frame of that time, waited for): the objects' time mapping
// (start, speed, reverse, speed curves), shared extractors, the clip source chain, deinterlacing,
// chroma keys, rotation, cropping, borders and shadows. A clip that cannot open shows its
// placeholder.
//
// Bounds, and why: at most 4 slides, drawn at 3 times each in a 320 x 180 view; the clips are a
// few frames long (the decoders have their own targets). The extractors are stopped after each
// input. The producer does not wait for frames ahead (as the engine's does not): in that mode a
// clip decodes every frame between one drawn time and the next, which is meant for drawing every
// frame in turn, and between times half a slide apart a clip through a speed curve of 10000 (as
// a mutated "Speeds" holds) is a hundred thousand frames. The capture still waits for the frame
// of each drawn time, through a seek.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "imaging/Imaging.h"
#include "media/Media.h"
#include "media/fuzz/MediaFuzzSupport.h"
#include "media/kvVideoFrameExtractor.h"
#include "media/kvVideoFrameUtils.h"
#include "render3d/Render3D.h"
#include "show/Show.h"
#include "show/fuzz/FrameFactoryOwner.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorSlideUtils3.h"
#include "testsupport/TestWavWriter.h"
#include "testsupport/fuzzing/FuzzSampleShow.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/SlideDrawing.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"

namespace app::fuzz {
namespace {

constexpr int32_t MaxSlides = 4;

std::map<std::u16string, std::string>& ClipFiles() {  // upper-case names
  static std::map<std::u16string, std::string> Files;
  return Files;
}

std::string Text(const TBytes& B) { return std::string(B.begin(), B.end()); }

void MakeClipFiles() {
  using namespace imagefiles_test;
  TGifSpec G;
  G.Width = 32;
  G.Height = 24;
  G.GlobalTable = Greys(16);
  G.Loop = 0;
  for (int32_t I = 0; I < 6; ++I) {
    TGifFrame F;
    F.Left = I * 2;
    F.Top = I;
    F.Width = 16;
    F.Height = 12;
    F.Delay = 4 + I;
    F.Disposal = I % 3 + 1;
    F.TransparentIndex = I % 2 == 0 ? 5 : -1;
    for (int32_t K = 0; K < 16 * 12; ++K) F.Indices.push_back(uint8_t((K + I * 3) % 16));
    G.Frames.push_back(F);
  }
  auto& Files = ClipFiles();
  const TBytes Gif = MakeGif(G);
  Files[u"CLIP.GIF"] = Text(Gif);
  Files[u"BAD.GIF"] = Text(TBytes(Gif.begin(), Gif.begin() + std::ptrdiff_t(Gif.size() / 3)));
  // A GIF announcing 16384 x 16384 with a few pixels of data.
  const TBytes Large = AnnouncingGif(16384, 16384, false, 2);
  Files[u"LARGE.GIF"] = Text(Large);
  Files[u"SOUND.WAV"] = Text(testsupport::MakeWav(testsupport::WavSpecOf(
      2, 22050, 16, testsupport::Pcm16Bytes(testsupport::Tone16(11025, 2, 22050, 440, 9000)))));
  const std::vector<TSeed> Clip = EncodeSeeds("qor-videoobject-clip", "testsrc2=size=32x24:rate=25", "-frames:v 8",
                                              {{"clip.mp4", "-c:v mpeg4 -bf 2"}});
  if (!Clip.empty()) Files[u"CLIP.MP4"] = Text(Clip[0].Data);
}

std::string Show(const std::string& Slides, const std::string& Tracks, int32_t Count) {
  std::string T = "[Main]\r\nopt_scr_width=640\r\nopt_scr_height=360\r\n[Times]\r\nopt_slidescount=" +
                  std::to_string(Count) + "\r\n";
  for (int32_t I = 1; I <= Count; ++I) T += "opt_synchpos" + std::to_string(I) + "=" + std::to_string(I * 1000) + "\r\n";
  return T + Tracks + Slides;
}

}  // namespace

void SetUp() {
  SetUpSlideDrawing();
  SetUpProgramsFFmpeg(APP_FFMPEG_LIB_DIR);
  SetMemoryCeilings(PictureAllocationCeilingMb, ShowResidentCeilingMb);
  MakeClipFiles();
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  const std::string Tracks =
      "[Tracks]\r\nobject T1:VideoClip\r\nClipGUID={T1}\r\nFileName=clip.gif\r\nStartVideoTime=40\r\nDuration=900\r\n"
      "FPSMultiplier=2\r\nStartSlideIdx=1\r\nend\r\nobject T2:VideoClip\r\nClipGUID={T2}\r\nFileName=clip.mp4\r\n"
      "UseSpeeds=1\r\nSpeeds=0,1,300,2,600,0.5\r\nDuration=1500\r\nInterpFrames=1\r\nend\r\n";
  const std::string Slides =
      "[Slide1]\r\nobject Container:Root\r\nobject v:Video\r\nGUID={V1}\r\nFileName=clip.gif\r\nStartQORTime=100\r\n"
      "Duration=800\r\nStartVideoTime=20\r\nReverse=1\r\nChromaEnable=1\r\nChromakey=0.5,0.5,0.5\r\nChromaDelta=0.2\r\n"
      "EnableBorder=1\r\nBorderWidth=5\r\nBorderColor=255,0,0\r\nShadowEnable=1\r\nend\r\n"
      "object a:Audio\r\nGUID={A1}\r\nFileName=sound.wav\r\nend\r\nend\r\n"
      "[Slide2]\r\nobject Container:Root\r\nobject v:Video\r\nGUID={V2}\r\nClipGUID={T1}\r\nDuration=900\r\n"
      "DeinterlaceType=BobEven\r\nAutoRotate=1\r\nVideoRotateAngle=90\r\nEnableCrop=1\r\nCropRect=2,2,4,4\r\nend\r\n"
      "object w:Video\r\nGUID={V3}\r\nClipGUID={T2}\r\nDuration=1000\r\nend\r\nend\r\n"
      "[Slide3]\r\nobject Container:Root\r\nobject v:Video\r\nGUID={V4}\r\nFileName=bad.gif\r\nDuration=500\r\nend\r\n"
      "object m:Video\r\nGUID={V5}\r\nFileName=missing.mp4\r\nDuration=500\r\nend\r\n"
      "object s:Video\r\nGUID={V6}\r\nFileName=sound.wav\r\nDuration=700\r\nFPSMultiplier=0\r\nend\r\nend\r\n";
  return {{"clips.qor", BytesOf(Show(Slides, Tracks, 3))},
          {"track.qor", BytesOf(Show("[Slide1]\r\nobject Container:Root\r\nobject v:Video\r\nClipGUID={T1}\r\nend\r\nend\r\n",
                                     Tracks, 1))},
          {"large.qor", BytesOf(Show("[Slide1]\r\nobject Container:Root\r\nobject v:Video\r\nGUID={L}\r\nFileName=large.gif\r\n"
                                     "Duration=900\r\nShadowEnable=1\r\nend\r\nend\r\n",
                                     "", 1))}};
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TFuzzFileSource> Files = New<TFuzzFileSource>();
  Files->Files = ClipFiles();
  Files->Add(SProjectFileName, std::string(reinterpret_cast<const char*>(Data), Size));
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(RefPtr<TFileSource>(Files.Get()));
  RefPtr<TIniFile> Project = LoadProjectIni(Accessor.Get(), SProjectFileName);
  if (!Project || CheckSlideTimes(Project.Get()) != TSlideTimesCheck::Valid) return;
  RefPtr<TQorSource> Source;
  try {
    Source = New<TQorSource>(Accessor, Project);
  } catch (const Exception&) {
    return;
  }
  TRecordingScreen Screen(320, 180);
  Screen.Drawer->CaptureMode = true;
  TFrameFactoryOwner Owner;
  Owner.Factory = New<TVideoFrameFactory3D>(Screen.Screen.Get(), true);
  {
    RefPtr<TTiming> Timing = New<TTiming>();
    RefPtr<TSlideProducer> P = New<TSlideProducer>(Source, false, TQorSlideHost::TGetEffectResource(),
                                                   Owner.Callback());
    P->SetViewSize({320, 180}, 100, 100, false);
    P->CurrentTiming = Timing.Get();
    for (int32_t I = 0; I < std::min(Source->SlideCount, MaxSlides); ++I) {
      RefPtr<TDrawContainer> C = P->Produce(I);
      Screen.Prepare(C.Get());
      for (const double T : {C->Start, (C->Start + C->End) / 2, C->End}) Screen.Draw(nullptr, C.Get(), T);
    }
  }
  Owner.Factory->ReapExtractors(true);
}

}  // namespace app::fuzz
