// What a slide with a huge picture costs the real program: shows of one slide, each under 1 KB,
// whose picture announces a huge size (a run-length BMP whose data is only the end-of-bitmap
// code, shown as a picture, as a mask or as a height map, or as the slide's background, tiled
// at its size or at ten and fifty times it), or is a generated mask at its largest size, or
// reaches the screen by another way than an image object's level (a shadow named as a picture,
// the shadow of a picture or of a generated mask, an animation of a large picture, a
// progressive JPEG announcing 16000 x 16000, a clip of a GIF announcing 16384 x 16384, a TIFF
// and a WebP of a few hundred bytes announcing 16000 x 16000, the overlay's navigation bar whose
// skin's textures announce 16384 x 16384 over a 512-pixel picture, and its logo announcing 8192
// x 8192 at 10 % of a design a million pixels high, a small shadow of the BMP's mask, an atlas of
// 4096 x 4096 cells over a BMP announcing 8190 x 8190, a text of 20,000 lines of "W" on one
// another drawn glyph by glyph, the BMP as a background ten times the screen turned a quarter by
// its stored orientation),
// appended to a copy of the program. Each start is measured
// from outside: process creation until the file log ("-filelog") holds the first-frame line
// (its own stamp beside it), then screenshots until the middle of the screen is no longer black
// ("shown_ms": the slide's picture is on screen, not only a frame), and all along the process's
// memory as Windows reports it for the process handle ("peak_ws_mb": its peak working set;
// "peak_private_mb": the most private bytes or peak pagefile use read while it ran; in MB of
// 10^6 bytes). A start that draws nothing within the limit is ended there and reported with the
// memory it had reached ("no frame within N s"); it is not started again for that show.
// Each picture object is written twice: bare, as a minimal show has it ("bare"), and with one
// empty key frame, as the authoring tool writes it ("keyframe"). A 512-pixel picture of the same
// kind is the yardstick of an ordinary start on this machine at this load.
// With QOR_PEER_PLAYER naming another build of the program (a Unix path), every show is also
// appended to it and the two start in turn ("peer_" counters): a before-and-after in one run.
// QOR_PICTURE_SHOW_RUNS starts per show and program (3 unless given), QOR_PICTURE_SHOW_LIMIT
// the limit of one start in seconds (60 unless given), QOR_PICTURE_SHOW_KEEP (any value) keeps
// each show's program and file log. --benchmark_filter picks shows.
// Run under its own Wine environment: tools/wine-alone.sh build/windows-bench/player/PlayerPictureShowBench.exe
#include <benchmark/benchmark.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kvUTF8.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "player/tests/e2e/E2EHost.h"
#include "player/tests/e2e/E2EShows.h"
#include "player/tests/NavSkinWriter.h"
#include "testsupport/BenchStats.h"

namespace app::player_e2e {
namespace {

int32_t EnvInt(const char* Name, int32_t Default) {
  const char* V = std::getenv(Name);
  return V && std::atoi(V) > 0 ? std::atoi(V) : Default;
}

double LimitMs() { return 1000.0 * EnvInt("QOR_PICTURE_SHOW_LIMIT", 60); }

// One slide's picture: an image object named ImageName (with RestoreAlpha unless it is -1, and
// the further Keys), or, when ImageName is empty, the slide's background picture "p.bmp" tiled
// at BackgroundSize percent. BmpSide: the side of the run-length BMP "p.bmp" the show holds (0:
// none). File: one more file of the show, made by its maker. Clip: a video object plays
// ImageName instead; Words: a text object shows ImageName as its text instead.
struct TPictureShow {
  const char* Key;
  std::u16string ImageName;
  int32_t RestoreAlpha;
  int32_t BmpSide;
  testsupport::TKeyList Keys = {};
  int32_t BackgroundSize = 100;
  std::u16string FileName = {};
  testsupport::TBytes (*File)() = nullptr;
  bool Clip = false;
  // Keys of the show's [Main] (its logo and navigation panel); the side of the run-length BMPs
  // that are the textures of the skin "skin\bar.ini" among its files (0: no skin); its design's
  // height.
  testsupport::TKeyList Main = {};
  int32_t SkinSide = 0;
  int32_t DesignHeight = 720;
  bool Words = false;
  // The orientation [RotationState] stores for "p.bmp" (0: none).
  int32_t Orientation = 0;
};

// A progressive JPEG of a 64 x 64 picture's data whose frame header announces 16000 x 16000.
testsupport::TBytes ProgressiveJpeg16000() { return imagefiles_test::AnnouncingJpeg(16000, 16000, 3, true); }
// A GIF announcing 16384 x 16384 with three frames of a few bytes.
testsupport::TBytes Gif16384() { return imagefiles_test::AnnouncingGif(16384, 16384, false, 3); }
// A TIFF and a lossless WebP of some 200 bytes announcing 16000 x 16000 (read through FFmpeg).
testsupport::TBytes Tiff16000() { return imagefiles_test::AnnouncingTiff(16000, 16000, 3); }
testsupport::TBytes WebP16000() { return imagefiles_test::AnnouncingWebP(16000, 16000, true); }

testsupport::TBytes RunLengthBmp(int32_t Side);
testsupport::TBytes Logo8192();

// 20,000 lines of "W", as a project's text writes line breaks.
std::u16string LinesOfW() {
  std::u16string Lines = u"W";
  for (int32_t I = 1; I < 20000; ++I) Lines += u"\\nW";
  return Lines;
}

const std::vector<TPictureShow>& PictureShows() {
  static const std::vector<TPictureShow> Shows = {
      {"rle512-mask", u"p.bmp", 1, 512},
      {"rle8192-mask", u"p.bmp", 1, 8192},
      {"rle16384-mask", u"p.bmp", 1, 16384},
      {"rle16384", u"p.bmp", -1, 16384},
      {"rle16384-heightmap", u"p.bmp", 2, 16384},
      {"rle16384-maskname", u"Mask: p.bmp", -1, 16384},
      {"rle16384-background", u"", -1, 16384},
      {"noise8192", u"PresetedMask:8192:8192:5:50:8:1:0:0:0", -1, 0},
      {"ripples8192", u"PresetedMask:8192:8192:4:0:30:0:0:0:0", -1, 0},
      {"waves16384x4096", u"PresetedMask:16384:4096:3:0:30:0:1:45:2", -1, 0},
      {"roundrect8192", u"PresetedMask:8192:8192:0:20:30:0:0:0:0", -1, 0},
      {"ellipse8192", u"PresetedMask:8192:8192:1:20:0:0:0:0:0", -1, 0},
      {"dome8192", u"PresetedMask:8192:8192:2:30:0:0:0:0:0", -1, 0},
      // Pictures that reach the screen by another way than an image object's own level.
      {"rle16384-shadowname", u"Shadow: 0:0:16384:16384:20:20:255:16:0:8:255:255:0:0:p.bmp", -1, 16384},
      {"noise8192-maskshadow", u"Mask: PresetedMask:8192:8192:5:50:8:1:0:0:0", -1, 0, {{u"ShadowEnable", u"1"}}},
      {"rle16384-shadow", u"p.bmp", -1, 16384, {{u"ShadowEnable", u"1"}}},
      {"rle16384-background1000", u"", -1, 16384, {}, 1000},
      {"rle16384-background5000", u"", -1, 16384, {}, 5000},
      {"rle7240-animated", u"p.bmp", -1, 7240, {{u"AnimEnable", u"1"}}},
      {"progressive16000", u"p.jpg", -1, 0, {}, 100, u"p.jpg", &ProgressiveJpeg16000},
      {"gif16384-clip", u"c.gif", -1, 0, {}, 100, u"c.gif", &Gif16384, true},
      {"tiff16000", u"p.tif", -1, 0, {}, 100, u"p.tif", &Tiff16000},
      {"tiff16000-mask", u"p.tif", 1, 0, {}, 100, u"p.tif", &Tiff16000},
      {"webp16000", u"p.webp", -1, 0, {}, 100, u"p.webp", &WebP16000},
      // The overlay: its navigation bar, and its logo "l.bmp" (the 8192-pixel BMP of Logo8192).
      {"rle16384-navbar", u"p.bmp", -1, 512, {}, 100, {}, nullptr, false,
       {{u"opt_fcp", u"1"}, {u"opt_nav_inifile", u"skin\\bar.ini"}, {u"opt_nav_showbg", u"1"},
        {u"opt_newnavbuttons_count", u"3"}, {u"opt_newnavbutton1", u"backward"}, {u"opt_newnavbutton2", u"pause"},
        {u"opt_newnavbutton3", u"forward"}},
       16384},
      {"rle8192-logo", u"", -1, 0, {}, 100, u"l.bmp", &Logo8192, false,
       {{u"opt_logo", u"1"}, {u"opt_logo_fn", u"l.bmp"}, {u"opt_logo_size", u"10"}, {u"opt_logo_pos", u"4"}}, 0,
       1000000},
      // The same BMP through a small shadow of its mask, an atlas finer than a BMP announcing
      // 8190 x 8190, a text drawn glyph by glyph (white, so that it shows) and the background
      // turned.
      {"rle16384-shadowofmask", u"Shadow: 0:0:400:300:20:20:255:16:0:8:255:255:0:0:Mask: p.bmp", -1, 16384},
      {"rle8190-atlas4096x4096", u"p.bmp", -1, 8190,
       {{u"AnimEnable", u"1"}, {u"AnimColumns", u"4096"}, {u"AnimRows", u"4096"}}},
      {.Key = "text20000-glyphs", .ImageName = LinesOfW(), .RestoreAlpha = -1, .BmpSide = 0,
       .Keys = {{u"TextTransform", u"1"}, {u"LineSpacing", u"-200"}, {u"TextColor", u"255,255,255"}}, .Words = true},
      {.Key = "rle16384-background1000-turned", .ImageName = u"", .RestoreAlpha = -1, .BmpSide = 16384,
       .BackgroundSize = 1000, .Orientation = 6},
  };
  return Shows;
}

// The picture's colour (colour-table entry 0, which every pixel keeps: the data ends at once).
constexpr uint32_t BmpColor = 0xB0C8E0;

testsupport::TBytes RunLengthBmp(int32_t Side) {
  imagefiles_test::TBmpSpec S;
  S.Width = S.Height = Side;
  S.BitCount = 8;
  S.Compression = 1;
  S.Colors = {BmpColor, 0x000000};
  S.ColorsUsed = uint32_t(S.Colors.size());
  S.Pixels = {0, 1};
  return imagefiles_test::MakeBmp(S);
}

// The logo's file: a run-length BMP announcing 8192 x 8192 (colour-table entry 0 everywhere).
testsupport::TBytes Logo8192() { return RunLengthBmp(8192); }

testsupport::TShowComposer Compose(const TPictureShow& Show, bool KeyFrame) {
  testsupport::TShowComposer C = E2EComposer(1280, Show.DesignHeight);
  for (const auto& [K, V] : Show.Main) C.Project().Key(K, V);
  if (Show.SkinSide > 0) {
    const std::string Skin = testing::TGridSkin().Text();
    C.AddFile(u"skin\\bar.ini", testsupport::TBytes(Skin.begin(), Skin.end()));
    for (const char16_t* Name : {u"Cells.bmp", u"buttons.bmp", u"play.bmp", u"bg.bmp"})
      C.AddFile(std::u16string(u"skin\\") + Name, RunLengthBmp(Show.SkinSide));
  }
  testsupport::TProjectBuilder& B = C.AddSlide(600000);
  if (Show.ImageName.empty() && Show.File == nullptr) {
    testsupport::PutPictureBackground(B, u"p.bmp");
    B.Key(u"bsize", Show.BackgroundSize);
  } else {
    testsupport::PutColorBackground(B, {});
  }
  testsupport::PutTransition(B, u"quick", 0);
  C.OpenRoot();
  if (Show.Clip) {
    B.Object(u"Clip", u"Video").Key(u"GUID", u"{Clip}").Key(u"FileName", Show.ImageName).Key(u"Duration", 600000);
    if (KeyFrame) B.Object(u"k1", u"KeyPoint").EndObject();
    B.EndObject();
  } else if (!Show.ImageName.empty()) {
    if (Show.Words)
      B.Object(u"Words", u"Text").Key(u"GUID", u"{Words}").Key(u"Text", Show.ImageName);
    else
      B.Object(u"Picture", u"Image").Key(u"GUID", u"{Picture}").Key(u"ImageName", Show.ImageName);
    if (Show.RestoreAlpha >= 0) B.Key(u"RestoreAlpha", Show.RestoreAlpha);
    for (const auto& [K, V] : Show.Keys) B.Key(K, V);
    if (KeyFrame) B.Object(u"k1", u"KeyPoint").EndObject();
    B.EndObject();
  }
  if (Show.BmpSide > 0) C.AddFile(u"p.bmp", RunLengthBmp(Show.BmpSide));
  if (Show.File) C.AddFile(Show.FileName, Show.File());
  return C;
}

// What the container says besides the composed project: the picture's stored orientation.
TE2EShowExtras Extras(const TPictureShow& Show) {
  TE2EShowExtras E;
  if (Show.Orientation != 0) E.Sections = "\r\n[RotationState]\r\n;\"p.bmp\"=" + std::to_string(Show.Orientation) + "\r\n";
  return E;
}

// The process's memory counters, read every 20 ms by a thread of this object until Stop (or
// the destructor) joins it: reads stop working once the process has ended, so the peaks are
// the last values read while it ran.
class TMemoryWatch {
public:
  explicit TMemoryWatch(HANDLE Process) : FProcess(Process) {
    FThread = std::thread([this] {
      while (!FStop.load()) {
        Read();
        Sleep(20);
      }
    });
  }
  ~TMemoryWatch() { Stop(); }
  TMemoryWatch(const TMemoryWatch&) = delete;
  TMemoryWatch& operator=(const TMemoryWatch&) = delete;

  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  // MB (10^6 bytes) of the peak working set and the most private bytes seen.
  double PeakWorkingSetMb() const { return double(FPeakWorkingSet.load()) / 1e6; }
  double PeakPrivateMb() const { return double(FPeakPrivate.load()) / 1e6; }

private:
  void Read() {
    PROCESS_MEMORY_COUNTERS_EX M{};
    M.cb = sizeof M;
    if (!FProcess || !GetProcessMemoryInfo(FProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&M), sizeof M))
      return;
    FPeakWorkingSet = std::max<uint64_t>(FPeakWorkingSet.load(), M.PeakWorkingSetSize);
    FPeakPrivate = std::max<uint64_t>(FPeakPrivate.load(), std::max<uint64_t>(M.PrivateUsage, M.PeakPagefileUsage));
  }

  HANDLE FProcess;
  std::atomic<bool> FStop{false};
  std::atomic<uint64_t> FPeakWorkingSet{0}, FPeakPrivate{0};
  std::thread FThread;  // owned; joined by Stop
};

// The middle of the screen is no longer black.
bool Lit(uint32_t C) { return !NearColor(C, 0x000000, 16); }

struct TStart {
  TFirstFrameSeen Frame;
  double ShownMs = -1;      // process creation to the screenshot that was not black
  uint32_t Middle = 0;      // the middle's mean colour in the last screenshot
  double PeakWorkingSetMb = 0, PeakPrivateMb = 0;
  bool EndedByItself = false;
};

// One start: until the picture is on screen, the program ends, or the limit.
TStart StartOnce(const std::u16string& Program, const TWorkDir& Dir) {
  // The program's "-filelog" log: its own name with ".log" for ".exe".
  const std::u16string LogFile = Program.substr(0, Program.size() - 4) + u".log";
  std::error_code E;
  std::filesystem::remove(std::filesystem::path(LogFile), E);
  TStart R;
  const double T0 = CounterMs();
  TPlayerProcess P(Program, u"-filelog", Dir.Win);
  TMemoryWatch Memory(P.Handle());
  R.Frame = WaitForFirstFrame(LogFile, P, T0, LimitMs());
  if (R.Frame.OutsideMs >= 0) {
    while (P.Running() && CounterMs() - T0 < LimitMs()) {
      const double Before = CounterMs() - T0;
      const TScreenShot Shot = GrabScreen(Dir);
      if (Shot.Empty()) continue;
      R.Middle = Shot.Mean(Shot.Width / 2, Shot.Height / 2, 64);
      if (Lit(R.Middle)) {
        R.ShownMs = Before;
        break;
      }
    }
  }
  R.EndedByItself = !P.Running();
  Memory.Stop();
  R.PeakWorkingSetMb = Memory.PeakWorkingSetMb();
  R.PeakPrivateMb = Memory.PeakPrivateMb();
  return R;
}

// The figures of one program over its starts.
struct TFigures {
  std::vector<double> Frame, Logged, Shown, WorkingSet, Private;
  bool NoFrame = false;   // a start drew nothing within the limit: not started again
  bool NotShown = false;  // a start drew frames but the middle stayed black
  uint32_t Middle = 0;

  void Add(const char* Who, const std::string& Name, const TStart& S) {
    WorkingSet.push_back(S.PeakWorkingSetMb);
    Private.push_back(S.PeakPrivateMb);
    Middle = S.Middle;
    std::fprintf(stderr, "%s %s: first frame %.0f ms (log %d ms), shown %.0f ms, middle %s, peak %.0f MB (private %.0f MB)%s\n",
                 Name.c_str(), Who, S.Frame.OutsideMs, S.Frame.LogMs, S.ShownMs, ColorText(S.Middle).c_str(),
                 S.PeakWorkingSetMb, S.PeakPrivateMb, S.EndedByItself ? ", ended by itself" : "");
    if (S.Frame.OutsideMs < 0) {
      NoFrame = true;
      return;
    }
    Frame.push_back(S.Frame.OutsideMs);
    Logged.push_back(S.Frame.LogMs);
    if (S.ShownMs < 0)
      NotShown = true;
    else
      Shown.push_back(S.ShownMs);
  }

  void Report(benchmark::State& State, const std::string& Prefix) const {
    auto Put = [&](const char* Name, double V) { State.counters[Prefix + Name] = V; };
    Put("first_frame_ms", Frame.empty() ? -1 : bench::Median(Frame));
    Put("log_ms", Logged.empty() ? -1 : bench::Median(Logged));
    Put("shown_ms", Shown.empty() ? -1 : bench::Median(Shown));
    Put("peak_ws_mb", *std::max_element(WorkingSet.begin(), WorkingSet.end()));
    Put("peak_private_mb", *std::max_element(Private.begin(), Private.end()));
  }

  std::string Verdict() const {
    if (NoFrame) return "no frame within " + std::to_string(int32_t(LimitMs() / 1000)) + " s";
    if (NotShown) return "frame drawn, middle black";
    return "shown " + ColorText(Middle);
  }
};

void BM_PictureShow(benchmark::State& State, const TPictureShow& Show, bool KeyFrame) {
  static const TWorkDir Dir = MakeWorkDir("picture-shows");
  const std::string Name = std::string(Show.Key) + (KeyFrame ? "/keyframe" : "/bare");
  std::string FileKey = Name;
  std::replace(FileKey.begin(), FileKey.end(), '/', '-');
  const std::u16string Ours = Dir.Win + u"\\" + Utf8ToUnicodeStr(FileKey) + u".exe";
  const std::u16string Peer = Dir.Win + u"\\" + Utf8ToUnicodeStr(FileKey) + u"-peer.exe";
  testsupport::TShowComposer C = Compose(Show, KeyFrame);
  bool Ready = WriteShowProgram(Ours, C, Extras(Show));
  const char* Other = std::getenv("QOR_PEER_PLAYER");
  const bool HasPeer = Other && *Other;
  if (HasPeer) Ready = Ready && testsupport::WriteTestShow(Peer, E2EEntries(C, Extras(Show)), {}, WinPathOf(Other));
  if (!Ready) {
    State.SkipWithError("the show could not be written");
    return;
  }
  TFigures Mine, Theirs;
  bool PeerFirst = false;
  for (auto _ : State) {
    const double T0 = CounterMs();
    auto RunPeer = [&] {
      if (HasPeer && !Theirs.NoFrame) Theirs.Add("peer", Name, StartOnce(Peer, Dir));
    };
    if (PeerFirst) RunPeer();
    if (!Mine.NoFrame) Mine.Add("ours", Name, StartOnce(Ours, Dir));
    if (!PeerFirst) RunPeer();
    PeerFirst = !PeerFirst;
    State.SetIterationTime((CounterMs() - T0) / 1000.0);
  }
  Mine.Report(State, "");
  std::string Label = Mine.Verdict();
  if (HasPeer) {
    Theirs.Report(State, "peer_");
    Label += "; peer: " + Theirs.Verdict();
  }
  State.counters["load"] = bench::LoadAverage();
  State.SetLabel(Label);
  // QOR_PICTURE_SHOW_KEEP keeps the programs and their logs (timed lines) for a look at a start.
  if (const char* Keep = std::getenv("QOR_PICTURE_SHOW_KEEP"); Keep && *Keep) return;
  std::error_code E;
  for (const std::u16string& F : {Ours, Peer})
    for (const char16_t* Ext : {u".exe", u".log"})
      std::filesystem::remove(std::filesystem::path(F.substr(0, F.size() - 4) + Ext), E);
}

const bool Registered = [] {
  for (const TPictureShow& S : PictureShows())
    for (bool KeyFrame : {false, true}) {
      // A background has no object to give a key frame.
      if (S.ImageName.empty() && KeyFrame) continue;
      const std::string Name = std::string("BM_PictureShow/") + S.Key + (KeyFrame ? "/keyframe" : "/bare");
      benchmark::RegisterBenchmark(Name.c_str(), BM_PictureShow, S, KeyFrame)
          ->UseManualTime()
          ->Iterations(EnvInt("QOR_PICTURE_SHOW_RUNS", 3))
          ->Unit(benchmark::kMillisecond);
    }
  return true;
}();

}  // namespace
}  // namespace app::player_e2e

BENCHMARK_MAIN();
