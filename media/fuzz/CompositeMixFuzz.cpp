// Composite audio descriptions mixed as the soundtrack plays them: the input is a description
// (behind the GUID when it lacks one, so that every input is read as one), opened by the audio
// player as it opens a channel's file, from the start and from half-way, and its first blocks
// are read.
// Its items name the show's sound files (WAV files of several layouts, an MP3 when Debian's
// ffmpeg can make one) or other descriptions, opened the way the player opens them (FFmpeg's
// libraries loaded, as the program loads them, for decoding and conversion); an item may be
// reversed, cut, faded and shaped by volume envelopes. Every block has its full size.
//
// Bounds, and why: two blocks of 16,384 frames a mixer (a description's items may lie anywhere
// on a time line of hours; every block costs the same code); the item files are at most 1.5 s.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvByteString.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "imaging/Imaging.h"
#include "media/Media.h"
#include "media/fuzz/MediaFuzzSupport.h"
#include "media/kvAudioSource.h"
#include "media/kvCompositeClasses.h"
#include "media/kvMusic.h"
#include "testsupport/TestWavWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

using namespace testsupport;

constexpr int32_t Rate = 44100;
constexpr int32_t BlocksRead = 2;

std::map<std::u16string, TBytes>& SoundFiles() {
  static std::map<std::u16string, TBytes> Files;
  return Files;
}

TBytes FloatWav(int32_t Frames) {
  TBytes Samples;
  for (int32_t I = 0; I < Frames * 2; ++I) {
    const float V = float(I % 200) / 100.0f - 1.0f;
    const auto* B = reinterpret_cast<const uint8_t*>(&V);
    Samples.insert(Samples.end(), B, B + 4);
  }
  TTestWavSpec S = WavSpecOf(2, 48000, 32, Samples);
  S.FormatTag = 3;
  return MakeWav(S);
}

void MakeSoundFiles() {
  auto& F = SoundFiles();
  F[u"a.wav"] = MakeWav(WavSpecOf(2, 22050, 16, Pcm16Bytes(Tone16(33075, 2, 22050, 440, 12000, 100))));
  TBytes Bytes8;
  for (int32_t I = 0; I < 5512; ++I) Bytes8.push_back(uint8_t(128 + (I % 50) * 2));
  F[u"b.wav"] = MakeWav(WavSpecOf(1, 11025, 8, Bytes8));
  F[u"c.wav"] = FloatWav(24000);
  F[u"d.wav"] = MakeWav(WavSpecOf(6, 44100, 16, Pcm16Bytes(Ramp16(4410, 6, 7))));
  const std::vector<TSeed> Mp3 = EncodeSeeds("qor-composite-mp3", "sine=frequency=330:sample_rate=44100:duration=0.5", "",
                                             {{"e.mp3", "-ac 2 -c:a libmp3lame"}});
  if (!Mp3.empty()) F[u"e.mp3"] = Mp3[0].Data;
}

// The show's sound files, opened as the player opens a channel's files.
class TShowSounds : public TStreamOpener {
public:
  RefPtr<TStream> Open(const std::u16string& Name) override {
    const auto It = SoundFiles().find(Name);
    return It == SoundFiles().end() ? nullptr : New<TStringStream>(std::string(It->second.begin(), It->second.end()));
  }
};

// The audio player in the device's format (this build has no device).
RefPtr<TAudioPlayer> MakePlayer() {
  RefPtr<TAudioPlayer> P = New<TAudioPlayer>(Rate);
  P->Format.SampleRate = Rate;
  P->Format.SetSampleFormat({16, asf_Signed});
  P->Format.SetLayout(StereoLayout);
  return P;
}

void Play(const std::u16string& Description, double StartMs) {
  RefPtr<TAudioPlayer> Player = MakePlayer();
  RefPtr<TAudioSource> Mix = Player->CreateSource(Description, StartMs, New<TShowSounds>());
  if (!Mix) return;
  std::vector<uint8_t> Block(size_t(16384) * 4);
  for (int32_t I = 0; I < BlocksRead; ++I) {
    const int32_t N = Mix->Read(Block.data(), int32_t(Block.size()));
    Check(N == int32_t(Block.size()), "a mix block came short");
  }
}

std::string Utf8(const std::u16string& S) { return UnicodeToUtf8(S); }

std::u16string Described(const std::vector<std::u16string>& Names, bool Reverse, int32_t Shift) {
  RefPtr<TCompositeParams> P = New<TCompositeParams>();
  P->Duration = 3000;
  int32_t At = Shift;
  for (const std::u16string& N : Names) {
    TCompositeItem* I = P->AddItem(N, At);
    I->BeginTime = 100;
    I->Duration = 1200;
    I->Reverse = Reverse;
    I->ParseVolumePoints(u"0:0,4410:65536,30000:32768,52920:0", 0);
    At += 400;
  }
  P->AddMainVolume()->AddPoint(0, 1000);
  return P->SaveToText();
}

}  // namespace

void SetUp() {
  SetUpMediaFuzzing(APP_FFMPEG_LIB_DIR);
  MakeSoundFiles();
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  const std::u16string Inner = Described({u"a.wav"}, false, 0);
  return {
      {"wavs.txt", BytesOf(Utf8(Described({u"a.wav", u"b.wav", u"c.wav", u"d.wav"}, false, 0)))},
      {"reversed.txt", BytesOf(Utf8(Described({u"a.wav", u"c.wav", u"e.mp3"}, true, -200)))},
      {"nested.txt", BytesOf(Utf8(Described({Inner, u"b.wav", u"missing.wav"}, false, 500)))},
      {"two.txt", BytesOf(Utf8(Described({u"d.wav"}, false, 0) + Described({u"e.mp3", u"a.wav"}, true, 0)))},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  TByteString Bytes;
  if (Size > 0) Bytes = TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  std::u16string Text = Utf8ToUnicodeTolerant(Bytes);
  if (!IsCompositeFile(Text)) Text = std::u16string(CompositeGUID) + Text;
  RefPtr<TCompositeParams> P = New<TCompositeParams>();
  const double Half = P->LoadFromText(Text) ? P->Duration / 2.0 : 0.0;
  Play(Text, 0);
  Play(Text, Half);
}

}  // namespace app::fuzz
