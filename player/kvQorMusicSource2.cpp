/*
 * Works out at construction what the show sounds like, so that the player later only reads
 * finished records. The constructor reads the show-wide music into one play list, then the times
 * of all slides, then how far sounds may run over following slides, and last each slide's own
 * sound. That order matters, since the limit of one slide's sound is taken from the times of later
 * slides. The play list answers any index from 0 up by repeating its entries.
 */
#include "player/kvQorMusicSource2.h"

#include <algorithm>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"
#include "player/MusicConverterUnit.h"
#include "player/MusicConverterUtils.h"
#include "show/kvQorSlideRandom.h"
#include "show/kvQorSource2.h"

namespace app {

namespace {

// Index counts from 0, while SlideNo in the log texts and in BuildSlideSound counts from 1.
TIniSection* SlideSection(TIniFile* Project, int32_t Index) {
  TIniSection* S = GetSlideSection(Project, Index);
  APP_ASSERT(S != nullptr, u"Slide not Found");
  return S;
}

void LogSoundFailure(int32_t SlideNo, const Exception& E) {
  GetGlobalLog()->Add(u"Slide " + IntToStr(SlideNo) + u" plays without its sound: " + E.Message);
}

}  // namespace

TIniObject* FirstObjectOfType(TIniList* Node, std::u16string_view Type) {
  // A nil node gives nil, so lookups can be nested without a test in between, as
  // FindCommentedSlides does.
  if (Node == nullptr) return nullptr;
  for (TIniObject* O = Node->FirstObject(); O != nullptr; O = Node->NextObject(O))
    if (O->Value.CompareText(Type) == 0) return O;
  return nullptr;
}

TIniObject* FindMusicObject(TIniList* Node) { return FirstObjectOfType(Node, u"Music"); }

// ---------------------------------------------------------------------------------------------
// TPlayList

int32_t TPlayList::AddEntry(const TPlayEntry& Entry) {
  if (Count >= static_cast<int32_t>(Entries.size())) {
    // Entries grows to 1, 8, 16, 32 and so on, so its size is room, not content; Count tells how
    // many entries are in use.
    size_t Capacity = Entries.size();
    while (Capacity <= static_cast<size_t>(Count)) Capacity = Capacity == 0 ? 1 : Capacity < 8 ? 8 : Capacity * 2;
    Entries.resize(Capacity);
  }
  Entries[static_cast<size_t>(Count)] = Entry;
  // The furthest end, not the sum: entries from 0 to 5000 and from 2000 to 3000 give 5000.
  TotalLength = std::max(TotalLength, Entry.Start + Entry.Duration);
  return Count++;
}

int32_t TPlayList::AddItem(const std::u16string& FileName, double Duration) {
  // Starting at TotalLength puts the item right behind everything added so far.
  return AddEntry(TPlayEntry{FileName, TotalLength, 0, Duration});
}

TPlayEntry TPlayList::GetEntry(int32_t Index) {
  APP_ASSERT(Index >= 0);
  if (Count <= 0) return TPlayEntry{};
  // With 3 entries and a TotalLength of 9000, index 7 is entry 1 in loop 2, so its Start grows by
  // 18000. The shift is made on a copy; the stored entry stays as it is.
  const int32_t Loops = Index >= Count ? Index / Count : 0;
  TPlayEntry E = Entries[static_cast<size_t>(Index - Loops * Count)];
  E.Start += Loops * TotalLength;
  return E;
}

// ---------------------------------------------------------------------------------------------
// TQorMusicSource

TQorMusicSource::TQorMusicSource(TQorSource* ASource) {
  APP_ASSERT(ASource != nullptr);
  Source = ASource;
  Project = ASource->Project.Get();
  MainList = New<TPlayList>(false);
  TIniObject* Music = FindMusicObject(Source->MainSection);
  // Disabled music leaves an empty MainList and no slide records. The player can still build its
  // sequence on that list, which is ready at once.
  if (Music != nullptr && IniGetBool(Music->FindKey(u"music_disable"), false)) return;
  Enabled = true;
  {
    RefPtr<TMusicOptionsReader> Reader = New<TMusicOptionsReader>(Project);
    Reader->Convert(Music, {});
    if (Reader->MusicLength > 0) MainList->AddItem(Reader->MusicText, Reader->MusicLength);
    MainList->Repeat = Reader->Repeat;
  }
  TIniSection* Main = Project != nullptr ? Project->FindSection(u"main") : nullptr;
  SyncMode = Main != nullptr && IniGetBool(Main->FindKey(u"opt_syncmode"), false);
  // The option is stored inverted: when it is set, a sound may run past the end of its slide.
  StopAtSlideEnd = !(Main != nullptr && IniGetBool(Main->FindKey(u"opt_fullyplaysound"), false));

  const int32_t N = Source->SlideCount;
  SlideInfos.reserve(static_cast<size_t>(std::max(N, 0)));
  // All records are made before any sound is built, because FindCommentEnd reads the end times of
  // later slides.
  for (int32_t I = 1; I <= N; ++I) {
    RefPtr<TSlideMusicInfo> Info = New<TSlideMusicInfo>();
    TSlideTime T;
    Source->GetSlideTime(I - 1, T);
    Info->SlideStart = T.Start;
    Info->SlideEnd = T.End;
    Info->InDuration = T.InDuration;
    Info->OutDuration = T.OutDuration;
    SlideInfos.push_back(std::move(Info));
  }
  // Where each slide's sound may run to is found for all slides in one walk.
  if (!StopAtSlideEnd) FindCommentedSlides();
  RefPtr<TMusicOptionsReader> SlideReader = New<TMusicOptionsReader>(nullptr);
  for (int32_t I = 1; I <= N; ++I) {
    // Damaged slide data costs that slide's sound, never the show.
    try {
      BuildSlideSound(SlideReader.Get(), I, SlideInfos[static_cast<size_t>(I - 1)].Get());
    } catch (const Exception& E) {
      LogSoundFailure(I, E);
    }
  }
}

void TQorMusicSource::BuildSlideSound(TMusicOptionsReader* Reader, int32_t SlideNo, TSlideMusicInfo* Info) {
  TIniSection* Section = SlideSection(Project, SlideNo - 1);
  TIniObject* Music = FindMusicObject(Section);
  TClipAudioArray Clips;
  CollectSlideClips(Clips, Project, Source->EffectManager.Get(), Section, SlideNo);
  // Clips alone are enough for a sound; only a slide with neither music nor clips is left silent.
  if (Music == nullptr && Clips.empty()) return;
  const TSlideMusicInfo* End = StopAtSlideEnd ? Info : FindCommentEnd(SlideNo);
  // Set for each slide, as one reader serves them all. For a slide from 10000 to 15000 the limit
  // is 5000, or 15000 when its sound may run on to a slide that ends at 25000.
  Reader->MaxCommentLength = Round32(End->SlideEnd - Info->SlideStart);
  Reader->Convert(Music, Clips);
  APP_ASSERT(Reader->CommentLength >= 0, u"Incorrect music time");
  if (Reader->CommentLength > 0) {
    // Written only after the conversion has succeeded, so a slide whose data fails keeps its
    // record without a sound.
    Info->CommentFile = Reader->CommentText;
    Info->CommentOffset = 0;
    Info->CommentLength = Reader->CommentLength;
  }
}

void TQorMusicSource::FindCommentedSlides() {
  const int32_t N = SlideCount();
  // Holds for each slide index the nearest commented slide at or after it, or N for none; the
  // extra last entry starts the backward walk. Five slides with comments at indexes 0 and 3 give
  // 0, 3, 3, 3, 5, 5.
  FNextCommented.assign(static_cast<size_t>(N) + 1, N);
  for (int32_t J = N - 1; J >= 0; --J) {
    bool Commented = false;
    if (TIniSection* Section = GetSlideSection(Project, J)) {
      TIniObject* Comment = FirstObjectOfType(FindMusicObject(Section), u"TSoundComment");
      Commented = Comment != nullptr && !IniGetString(Comment->FindKey(u"FileName")).empty();
    } else {
      // A slide without a section has no comment of its own; a sound may run over it.
      GetGlobalLog()->Add(u"Slide " + IntToStr(J + 1) + u": Slide not Found");
    }
    FNextCommented[static_cast<size_t>(J)] = Commented ? J : FNextCommented[static_cast<size_t>(J) + 1];
  }
}

const TSlideMusicInfo* TQorMusicSource::FindCommentEnd(int32_t SlideNo) {
  // Slide index SlideNo is the slide after slide number SlideNo.
  const int32_t J = FNextCommented[static_cast<size_t>(SlideNo)];
  // The sound may last until the slide before the next commented one ends. In that example slide
  // number 1 looks up index 1, finds 3 and gets the record at index 2; with no later comment it
  // gets the last slide.
  return SlideInfos[static_cast<size_t>(J - 1)].Get();
}

TSlideMusicInfo* TQorMusicSource::GetSlideInfo(int32_t Index) const {
  // GetSlideMusic relies on nil for an index out of range.
  return Index >= 0 && Index < SlideCount() ? SlideInfos[static_cast<size_t>(Index)].Get() : nullptr;
}

double TQorMusicSource::ShowLength() const { return Source->TotalTime; }

void TQorMusicSource::Dispose() {
  // Sequences keep a plain pointer to this list, so they must be gone by now; the player drops its
  // items before its music source.
  MainList.Reset();
  SlideInfos.clear();
  inherited::Dispose();
}

}  // namespace app
