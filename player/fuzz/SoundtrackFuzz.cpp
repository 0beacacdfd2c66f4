// Project descriptions (outside input: the show) as the soundtrack reads them: the show-wide
// music and every slide's sound (voice comment, clip audio, custom-transition slides).
// Properties: damaged slide data never fails the whole soundtrack once the show source accepted
// the project; every slide sound that is kept has a positive length and reads back as a
// composite description; the music list's length is never negative.
#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "media/kvCompositeClasses.h"
#include "player/MusicConverterUnit.h"
#include "player/kvQorMusicSource2.h"
#include "show/Show.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorSource2.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_show();
  UseDictionary(TDictionary::ShowWords);
}

namespace {

TBytes ShowSeed(bool FullyPlay, bool Sync) {
  testsupport::TProjectBuilder B;
  B.Section(u"Main").Key(u"opt_repeat", u"repeat").Key(u"opt_fullyplaysound", FullyPlay ? 1 : 0);
  B.Key(u"opt_syncmode", Sync ? 1 : 0);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 1000).EndObject();
  B.Object(u"Music", u"Music").Object(u"O", u"TMusicOptions").Key(u"IsRepeat", 1).EndObject();
  B.Object(u"T", u"TMusicTrack").Object(u"A", u"TMusicItem").Key(u"FileName", u"a.mp3").Key(u"Duration", 5000);
  B.Key(u"FadeIn", 500).Key(u"VolumeParams", u"0:65536,44100:32768").EndObject();
  B.Object(u"B", u"TMusicItem").Key(u"FileName", u"b.mp3").Key(u"Duration", 4000).Key(u"Cross", 1000);
  B.Key(u"GUID", u"{G}").EndObject().EndObject().EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", 3).Key(u"opt_synchpos1", 8000).Key(u"opt_synchpos2", 16000);
  B.Key(u"opt_synchpos3", 24000);
  B.Section(u"Tracks").Object(u"V", u"VideoClip").Key(u"ClipGUID", u"{T}").Key(u"FileName", u"t.mp4");
  B.Key(u"Duration", 20000).EndObject();
  B.Section(u"Slide1").Key(u"LinkedAudio", u"{G}");
  B.Object(u"Music", u"Music").Object(u"C", u"TSoundComment").Key(u"FileName", u"v.wav").Key(u"Duration", 9000);
  B.Key(u"Pause", 300).Key(u"FadeOut", 200).EndObject().EndObject();
  B.Object(u"F", u"Frame").Object(u"V", u"Video").Key(u"FileName", u"c.mp4").Key(u"StartQORTime", 1000);
  B.Key(u"Duration", 12000).Key(u"Volume", 80).EndObject().EndObject();
  B.Section(u"Slide2").Object(u"V", u"Video").Key(u"ClipGUID", u"{T}").EndObject();
  B.Object(u"TheEffect", u"AnEffect").Key(u"ref", u"custom").EndObject();
  B.Section(u"Slide3").Object(u"A", u"Audio").Key(u"FileName", u"x.wav").Key(u"Duration", 3000).EndObject();
  return BytesOf(B.Text());
}

}  // namespace

std::vector<TSeed> Seeds() { return {{"show", ShowSeed(false, false)}, {"fullyplay", ShowSeed(true, true)}}; }

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  if (Size > 0) M->WriteData(Data, static_cast<int32_t>(Size));
  M->SetPosition(0);
  RefPtr<TIniFile> Project = New<TIniFile>();
  if (!IniLoadFromStream(Project.Get(), M.Get())) return;
  if (CheckSlideTimes(Project.Get()) != TSlideTimesCheck::Valid) return;
  RefPtr<TQorSource> Source;
  try {
    Source = New<TQorSource>(CreateDiskFileAccessor(), Project);
  } catch (const Exception&) {
    return;  // the show source refuses the project: the show does not open
  }
  RefPtr<TQorMusicSource> Music = New<TQorMusicSource>(Source.Get());
  Check(Music->MainList->TotalLength >= 0, "a negative music length");
  for (int32_t I = 0; I < Music->SlideCount(); ++I) {
    TSlideMusicInfo* Info = Music->GetSlideInfo(I);
    if (Info->CommentFile.empty()) continue;
    Check(Info->CommentLength > 0, "a slide sound without length");
    Check(IsCompositeFile(Info->CommentFile), "a slide sound that is not a description");
    RefPtr<TCompositeParams> P = New<TCompositeParams>();
    P->LoadFromText(Info->CommentFile);
  }
}

}  // namespace app::fuzz
