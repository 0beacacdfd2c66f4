// What the whole-show fuzz targets share: a show program opened from its file as the program
// opens one, with FFmpeg as the player has it (its libraries, its clip readers and the still
// formats only it reads), its colour management set up from the show's data, its slides
// produced as the engine produces them (no waiting for the frames of clips ahead) and drawn on
// the recording back end under the overlay the engine makes of the show's options (its logo,
// its panel), and the first blocks of its soundtrack read as the output workers read them (this
// build has no sound device). Memory beyond the picture targets' ceilings is a finding.
#pragma once

#include <algorithm>
#include <cmath>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvColorProfileData.h"
#include "imaging/kvPixelFormat.h"
#include "media/Media.h"
#include "media/fuzz/MediaFuzzSupport.h"
#include "media/kvAudioSource.h"
#include "media/kvMusic.h"
#include "media/kvVideoFrameUtils.h"
#include "player/Player.h"
#include "player/QorThirdSlide3.h"
#include "player/kvQorEngineTypes.h"
#include "player/kvQorMusicLoader2.h"
#include "player/kvQorMusicSource2.h"
#include "render3d/Render3D.h"
#include "show/Show.h"
#include "show/fuzz/FrameFactoryOwner.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorSlideUtils3.h"
#include "testsupport/fuzzing/FuzzSampleShow.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/LoadBudget.h"
#include "testsupport/fuzzing/SlideDrawing.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"

namespace app::fuzz {

inline constexpr int32_t ShowWindowSlides = 2;   // slides drawn of a pass
inline constexpr int32_t ShowBudgetYields = 2000;  // load-callback yields per input
inline constexpr int32_t SoundBlocks = 2;          // blocks read of each sound
inline constexpr int32_t SoundBlockFrames = 8192;
inline constexpr TPoint ShowView = {160, 90};    // the sample show's design size

// An ICC profile file a show may name for its output, the same for every process.
inline std::string FuzzProfilePath() {
  return (std::filesystem::temp_directory_path() / "qor-fuzz-bt2020.icc").string();
}

inline void WriteFileAtomically(const std::filesystem::path& Path, const std::string& Data) {
  const std::filesystem::path Temp = Path.string() + "." + std::to_string(getpid());
  std::ofstream(Temp, std::ios::binary).write(Data.data(), std::streamsize(Data.size()));
  std::filesystem::rename(Temp, Path);
}

inline void SetUpShowPlaying() {
  SetUpSlideDrawing();
  SetUpProgramsFFmpeg(APP_FFMPEG_LIB_DIR);
  SetMemoryCeilings(PictureAllocationCeilingMb, ShowResidentCeilingMb);
  Initialize_player();
  Initialize_kvQorEngineTypes();
  (void)FuzzSampleShow();
  WriteFileAtomically(FuzzProfilePath(), MakeBuiltInProfileData(bp_BT2020));
}

// Project texts of the sample show with each kind of colour management a show may ask for.
inline std::vector<std::pair<std::string, std::string>> ColorManagedProjects() {
  const std::string Project = FuzzSampleShow().Project;
  std::vector<std::pair<std::string, std::string>> R;
  const std::pair<std::string, std::string> Choices[] = {
      {"stored", "*"}, {"AdobeRGB", "AdobeRGB"}, {"FunkyRGB", "FunkyRGB"}, {"display", "?"}, {"icc-file", FuzzProfilePath()}};
  for (const auto& [Name, Choice] : Choices) {
    std::string P = Project;
    const size_t Main = P.find("[Main]");
    if (Main == std::string::npos) Fail("the sample show has no [Main] section");
    P.insert(P.find('\n', Main) + 1, "ColorManagement=" + Choice + "\r\n");
    R.push_back({Name, P});
  }
  return R;
}

// Pictures of the common profiles through the show's colour conversion to its output: stored
// tables of a show program, or transforms of its profiles.
inline void ConvertColors() {
  if (ColorManagementOff.load()) return;
  RefPtr<TSysBitmap> Lut = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  for (TColorProfile* From : {AdobeRGBProfile(), SRGBProfile, BT2020Profile()}) {
    FillIdentityLut24(Lut.Get());
    if (RefPtr<TColorTransform> T = CreateColorTransform(From, nullptr)) T->TransformBitmap(Lut.Get());
  }
}

// The soundtrack's sounds: the show music's first entry and the sound of each slide drawn,
// opened through the show's own opener and read from their start as an output reads them.
inline void ReadSoundtrack(TQorShowLocator* Show, TQorSource* Source, int32_t First, int32_t Window) {
  RefPtr<TQorMusicSource> Music = New<TQorMusicSource>(Source);
  std::vector<std::pair<std::u16string, double>> Sounds;
  if (Music->MainList->Count > 0) {
    const TPlayEntry E = Music->MainList->GetEntry(0);
    Sounds.push_back({E.FileName, E.FilePos});
  }
  for (int32_t I = First; I < std::min(Music->SlideCount(), First + Window); ++I) {
    const TSlideMusicInfo* Info = Music->GetSlideInfo(I);
    if (Info && !Info->CommentFile.empty()) Sounds.push_back({Info->CommentFile, Info->CommentOffset});
  }
  RefPtr<TShowStreamOpener> Opener = New<TShowStreamOpener>(Show->Accessor);
  RefPtr<TAudioPlayer> Player = New<TAudioPlayer>(44100);
  Player->Format.SampleRate = 44100;
  Player->Format.SetSampleFormat({16, asf_Signed});
  Player->Format.SetLayout(StereoLayout);
  std::vector<uint8_t> Block(size_t(SoundBlockFrames) * 4);
  for (const auto& [Name, StartMs] : Sounds) {
    RefPtr<TAudioSource> Sound = Player->CreateSource(Name, StartMs, Opener);
    for (int32_t I = 0; Sound && I < SoundBlocks; ++I) Sound->Read(Block.data(), int32_t(Block.size()));
  }
  Opener->Close();
}

// The overlay the engine makes for an open show: its logo and panel from the show's options,
// placed in the view.
inline RefPtr<TThirdSlide> MakeShowOverlay(TQorSource* Source) {
  TThirdSlideSetup S;
  S.FileAccessor = Source->Accessor;
  S.Project = Source->Project;
  S.Duration = std::round(Source->TotalTime);
  S.WindowSize = ShowView;
  const RefPtr<TColorProfile> Output = GetOutputColorProfile();
  S.OutputProfile = Output.Get();
  std::lock_guard Guard(Source->ProjectLock);
  if (!S.Project || !S.Project->FindSection(u"Main")) return nullptr;
  return TThirdSlide::Init(S);
}

// The show program in File, opened, set up, drawn and heard as above; its window of slides
// chosen by Choice. A show the program refuses is left there.
inline void PlayShowProgram(const std::u16string& File, size_t Choice) {
  std::u16string Error;
  RefPtr<TQorShowLocator> Show = OpenContainerShow(File, Error);
  if (!Show) return;
  SetCurrentShowLocator(Show);
  ConvertColors();
  TQorSource* Source = nullptr;
  try {
    Source = Show->GetSource();
  } catch (const Exception&) {
    CloseCurrentShow();
    return;
  }
  Source->DeterministicTransitions = true;
  const int32_t First = WindowStart(Choice, Source->SlideCount, ShowWindowSlides);
  {
    TLoadBudget Budget(ShowBudgetYields);
    TRecordingScreen Screen(ShowView.X, ShowView.Y);
    RefPtr<TThirdSlide> Overlay = MakeShowOverlay(Source);
    Screen.Overlay = Overlay.Get();
    TFrameFactoryOwner Frames;
    Frames.Factory = New<TVideoFrameFactory3D>(Screen.Screen.Get(), true);
    {
      RefPtr<TTiming> Timing = New<TTiming>();
      // As the engine's: clips do not wait for the frames ahead of a drawn time (that mode
      // decodes every frame between one drawn time and the next).
      RefPtr<TSlideProducer> P = New<TSlideProducer>(RefPtr<TQorSource>(Source), false,
                                                     TQorSlideHost::TGetEffectResource(), Frames.Callback());
      P->SetViewSize(ShowView, 100, 100, false);
      P->CurrentTiming = Timing.Get();
      DrawShowSlides(Screen, P.Get(), Source->SlideCount, First, ShowWindowSlides, false);
    }
    Frames.Factory->ReapExtractors(true);
  }
  ReadSoundtrack(Show.Get(), Source, First, ShowWindowSlides);
  CloseCurrentShow();
}

// Where a target writes the show program of one input: a file of this process.
inline std::filesystem::path ShowProgramPath() {
  static const std::filesystem::path P =
      std::filesystem::temp_directory_path() / ("qor-fuzz-show-" + std::to_string(getpid()) + ".exe");
  return P;
}

inline void PlayShowBytes(const uint8_t* Data, size_t Size) {
  const std::filesystem::path P = ShowProgramPath();
  {
    std::ofstream F(P, std::ios::binary | std::ios::trunc);
    F.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  }
  PlayShowProgram(Utf8ToUnicodeStr(P.string()), Size);
  std::filesystem::remove(P);
}

}  // namespace app::fuzz
