/*
 * Turns a project's music description into two composite texts with their lengths: the music, and
 * the voice comment mixed with the clips' sound. The constructor reads slide times and the slide
 * to which each audio GUID is linked; Convert needs both to place linked items. Convert flattens
 * the object tree into FEntries through Collect, then lays out each track from time 0, with
 * AddMusicItem moving FPosition along. FEntries, LinkedStarts and EndLimits share one index.
 * BuildComment runs inside the same pass and fills the comment results.
 */
#include "player/MusicConverterUnit.h"

#include <algorithm>
#include <limits>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvUTF8.h"
#include "media/kvCompositeClasses.h"
#include "show/kvQorUtils.h"

namespace app {

namespace {

constexpr int32_t NoLimit = 2147483647;

bool IsType(TIniObject* O, std::u16string_view Type) { return O->Value.CompareText(Type) == 0; }

int32_t ReadInt(TIniList* Node, std::u16string_view Key, int32_t Default) {
  return IniGetInteger(Node->FindKey(Key), Default);
}

// Sums are made in 64 bits and held to the int32_t range here, so damaged or huge times stop at
// the limit instead of wrapping.
int32_t Clamp32(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), NoLimit));
}

// The keys an item or a comment shares.
struct TItemKeys {
  int32_t StartTime = 0;
  int32_t Duration = 0;
  int32_t FadeIn = 0;
  int32_t FadeOut = 0;
  int32_t Volume = 1000;  // per mille
  std::u16string VolumeParams;

  // The key holds percent and the envelopes use per mille: 50 becomes 500, and a missing key gives
  // 1000, full volume.
  explicit TItemKeys(TIniList* Node)
      : StartTime(ReadInt(Node, u"StartTime", 0)),
        Duration(ReadInt(Node, u"Duration", 0)),
        FadeIn(ReadInt(Node, u"FadeIn", 0)),
        FadeOut(ReadInt(Node, u"FadeOut", 0)),
        Volume(Clamp32(int64_t(ReadInt(Node, u"Volume", 100)) * 10)),
        VolumeParams(IniGetString(Node->FindKey(u"VolumeParams"))) {}
};

// Fades and a constant volume over an item of Duration ms.
void AddEnvelope(TCompositeItem* C, const TItemKeys& K, int32_t Duration) {
  if (K.FadeIn <= 0 && K.FadeOut <= 0 && K.Volume == 1000) return;
  TVolumeParams* P = C->AddVolumeParams();
  if (K.FadeIn > 0) {
    P->AddPoint(0, 0);
    P->AddPoint(K.FadeIn, K.Volume);
  }
  // With Duration 10000, FadeOut 3000 and Volume 500 the points are (7000, 500) and (10000, 0).
  if (K.FadeOut > 0) {
    P->AddPoint(Clamp32(int64_t(Duration) - K.FadeOut), K.Volume);
    P->AddPoint(Duration, 0);
  }
  // Fade points already carry the volume; only an item without fades needs a flat line.
  if (K.Volume != 1000 && P->GetCount() == 0) {
    P->AddPoint(0, K.Volume);
    P->AddPoint(Duration, K.Volume);
  }
}

void AddExtraPoints(TCompositeItem* C, const TItemKeys& K) {
  if (!K.VolumeParams.empty()) C->ParseVolumePoints(K.VolumeParams, K.StartTime);
}

}  // namespace

TMusicOptionsReader::TMusicOptionsReader(TIniFile* Project) {
  // Slide 0 starts at 0 and has an entry even without a project, so the array is never empty.
  SyncPositions.assign(1, 0);
  if (Project == nullptr) return;
  // Only read: the slide loader's thread reads the same description meanwhile.
  TIniSection* Times = Project->FindSection(u"Times");
  if (Times == nullptr) return;
  // The per-slide arrays are sized by the count before any slide is read: a count no show has
  // is damage, and is held to the most slides a show may have.
  SlideCount = std::clamp(IniGetInteger(Times->FindKey(u"opt_slidescount"), 0), 0, MaxSlideCount);
  // Times never run backwards: stored positions 5000 and then 4000 are both read as 5000.
  SyncPositions.assign(static_cast<size_t>(std::max(SlideCount, 1)), 0);
  for (int32_t I = 1; I < SlideCount; ++I)
    SyncPositions[I] = std::max(IniGetInteger(Times->FindKeyIndexed(u"opt_synchpos", I), 0), SyncPositions[I - 1]);
  for (int32_t I = 0; I < SlideCount; ++I) {
    TIniSection* Slide = Project->FindSection(u"Slide" + IntToStr(I + 1));
    if (Slide == nullptr) continue;
    // The text is a run of "{...}" groups, stored as keys with their braces. Reading stops at the
    // first character outside a group, and an unclosed group takes the rest. The slide index is
    // zero-based, though sections count from Slide1.
    const std::string Text = IniGetBytes(Slide->FindKey(u"LinkedAudio")).ToString();
    size_t P = 0;
    while (P < Text.size() && Text[P] == '{') {
      const size_t Close = Text.find('}', P);
      const size_t End = Close == std::string::npos ? Text.size() : Close + 1;
      LinkedAudio.SetValue(std::string_view(Text).substr(P, End - P), I);
      P = End;
    }
  }
}

void TMusicOptionsReader::Dispose() {
  FMusic.Reset();
  inherited::Dispose();
}

// Each call starts afresh. Clips is kept as a view, not copied, so its storage must last until the
// call returns.
void TMusicOptionsReader::Convert(TIniList* MusicObject, std::span<const TClipAudio> Clips) {
  CommentText.clear();
  CommentLength = 0;
  Repeat = false;
  FMusic = New<TCompositeParams>();
  FEntries.clear();
  FClips = Clips;
  FPosition = 0;
  FCommentBuilt = false;
  int64_t Longest = 0;
  if (MusicObject == nullptr)
    BuildComment(nullptr);
  else
    Collect(MusicObject, true);

  // Tracks become separators; runs of them fold into one, and none stays at the end.
  for (TIniObject*& E : FEntries)
    if (E != nullptr && IsType(E, u"TMusicTrack")) E = nullptr;
  // Track, A, track, track, B, track becomes null, A, null, B. With no null at the end, an item
  // always follows a separator.
  std::vector<TIniObject*> Compact;
  for (TIniObject* E : FEntries)
    if (E != nullptr || Compact.empty() || Compact.back() != nullptr) Compact.push_back(E);
  if (!Compact.empty() && Compact.back() == nullptr) Compact.pop_back();
  FEntries.swap(Compact);

  const int32_t N = static_cast<int32_t>(FEntries.size());
  LinkedStarts.assign(FEntries.size(), -1);
  EndLimits.assign(FEntries.size(), NoLimit);
  int32_t I = 0;
  while (I < N) {
    // Tracks sound together, so each starts again at 0 and the total is the longest track, not the
    // sum. The whole track's links are resolved before its first item is placed, because a later
    // link can shorten an earlier item.
    if (I == 0 || FEntries[I] == nullptr) {
      Longest = std::max<int64_t>(Longest, FPosition);
      FPosition = 0;
      if (FEntries[I] == nullptr) ++I;
      for (int32_t J = I; J < N && FEntries[J] != nullptr; ++J) {
        EndLimits[J] = NoLimit;
        LinkedStarts[J] = LinkedStart(FEntries[J]);
        // With linked starts -1, 20000 and 15000, the first two items are both limited to 15000
        // and the third has no limit.
        if (LinkedStarts[J] >= 0)
          for (int32_t K = I; K < J; ++K) EndLimits[K] = std::min(EndLimits[K], LinkedStarts[J]);
      }
    }
    // At the end of a track the next entry is null, so no crossfade reaches into another track.
    if (I < N && FEntries[I] != nullptr) AddMusicItem(FEntries[I], I + 1 < N ? FEntries[I + 1] : nullptr, FPosition == 0, I);
    ++I;
  }
  // No separator follows the last track, so its end is counted here.
  Longest = std::max<int64_t>(Longest, FPosition);
  FMusic->Duration = Clamp32(Longest);
  MusicText = FMusic->SaveToText();
  MusicLength = FMusic->Duration;
  FMusic.Reset();
  FEntries.clear();
  FClips = {};
}

// Depth first: a track goes in before its children and so marks where they begin. A muted track is
// left out with everything below it.
void TMusicOptionsReader::Collect(TIniList* Node, bool Outermost) {
  for (TIniObject* O = Node->FirstObject(); O != nullptr; O = Node->NextObject(O)) {
    if (IsType(O, u"TMusicTrack")) {
      if (IniGetBool(O->FindKey(u"IsMute"), false)) continue;
      FEntries.push_back(O);
      Collect(O, false);
    } else if (IsType(O, u"TMusicItem")) {
      FEntries.push_back(O);
    } else if (IsType(O, u"TMusicOptions")) {
      Repeat = IniGetBool(O->FindKey(u"IsRepeat"), false);
    } else if (IsType(O, u"TSoundComment")) {
      BuildComment(O);
    }
  }
  // The clips make a comment description of their own only when no level had a voice comment;
  // a nested level must not replace the comment an outer one built.
  if (Outermost && !FCommentBuilt) BuildComment(nullptr);
}

// Gives -1 for an item without a usable link. For a slide at 20000, mode 0 with Cross 3000 gives
// 17000, and mode 1 with Pause 2000 gives 22000.
int32_t TMusicOptionsReader::LinkedStart(TIniObject* Item) {
  const std::string GUID = IniGetBytes(Item->FindKey(u"GUID")).ToString();
  const int32_t S = LinkedAudio.GetValue(GUID, -1);
  if (S < 0 || S >= static_cast<int32_t>(SyncPositions.size())) return -1;
  int64_t V = SyncPositions[S];
  const int32_t Mode = ReadInt(Item, u"CrossMode", 0);
  if (Mode == 0) V = std::max<int64_t>(V - std::max(ReadInt(Item, u"Cross", 0), 0), 0);
  if (Mode == 1) V += std::max(ReadInt(Item, u"Pause", 0), 0);
  return Clamp32(V);
}

void TMusicOptionsReader::AddMusicItem(TIniObject* Item, TIniObject* Next, bool First, int32_t I) {
  if (!IsType(Item, u"TMusicItem")) return;
  const TItemKeys K(Item);
  int32_t Mode = ReadInt(Item, u"CrossMode", 0);
  int32_t Cross = ReadInt(Item, u"Cross", 0);
  int32_t Pause = ReadInt(Item, u"Pause", 0);
  int64_t Duration = K.Duration;
  // LinkedStart has already counted the cross or pause; keeping them would apply them twice.
  if (LinkedStarts[I] >= 0) {
    FPosition = LinkedStarts[I];
    Mode = Cross = Pause = 0;
  }
  const int64_t T = Mode == 0 ? int64_t(FPosition) - std::max(Cross, 0)
                    : Mode == 1 ? int64_t(FPosition) + std::max(Pause, 0)
                                : int64_t(FPosition);
  // An item ends where a later linked item of its track begins.
  if (EndLimits[I] < T + Duration) Duration = std::max<int64_t>(EndLimits[I] - T, 0);
  // The pause must be added before AddItem, which takes FPosition as the item's place.
  if (Mode == 1 && Pause > 0) FPosition = Clamp32(int64_t(FPosition) + Pause);
  const int32_t D = Clamp32(Duration);
  RefPtr<TCompositeItem> C(FMusic->AddItem(IniGetString(Item->FindKey(u"FileName")), FPosition));
  C->BeginTime = K.StartTime;
  C->Duration = D;
  AddEnvelope(C.Get(), K, D);
  TVolumeParams* CrossFade = nullptr;
  if (Mode == 0 && Cross > 0) {
    CrossFade = C->AddVolumeParams();
    CrossFade->AddPoint(0, 0);
    CrossFade->AddPoint(Cross, 1000);
    // Item and position both move back to overlap the previous item: at 10000 with Cross 2000, a
    // 5000 ms item starts at 8000 and ends at 13000. At position 0 there is nothing to overlap, so
    // it only fades in.
    if (!First) {
      FPosition = Clamp32(int64_t(FPosition) - Cross);
      C->TimeLine = C->TimeLine < Cross ? 0 : C->TimeLine - Cross;
    }
  }
  // The other half of the next item's crossfade: at length 10000 and a next Cross of 2000, this
  // item falls from 1000 at 8000 to 0 at 10000. A linked next item has its cross dropped, so none
  // is made for it.
  if (Next != nullptr && LinkedStarts[I + 1] < 0 && ReadInt(Next, u"CrossMode", 0) == 0) {
    const int32_t NextCross = ReadInt(Next, u"Cross", 0);
    if (NextCross > 0) {
      if (CrossFade == nullptr) CrossFade = C->AddVolumeParams();
      CrossFade->AddPoint(Clamp32(int64_t(D) - NextCross), 1000);
      CrossFade->AddPoint(D, 0);
    }
  }
  AddExtraPoints(C.Get(), K);
  FPosition = Clamp32(int64_t(FPosition) + D);
  if (K.Volume == 0) FMusic->RemoveItem(C.Get());  // silent, but its time still counts
}

// A null Comment gives a description of the clips alone; otherwise they are added beside the
// voice.
void TMusicOptionsReader::BuildComment(TIniObject* Comment) {
  RefPtr<TCompositeParams> Q = New<TCompositeParams>();
  int64_t L = 0;
  if (Comment != nullptr) {
    FCommentBuilt = true;
    const TItemKeys K(Comment);
    const int32_t Pause = std::max(ReadInt(Comment, u"Pause", 0), 0);
    L = int64_t(K.Duration) + Pause;
    // A limit below 1 means none. With Duration 30000, Pause 5000 and a limit of 20000, L is 20000
    // and the item itself gets 15000.
    if (MaxCommentLength >= 1 && L > MaxCommentLength) L = MaxCommentLength;
    // The item is the comment itself: it starts after the pause and lasts no longer than the
    // comment, so its fade-out falls inside it and nothing past it is read.
    const int32_t Own = Clamp32(std::max<int64_t>(L - Pause, 0));
    std::u16string File = IniGetString(Comment->FindKey(u"FileName"));
    // The item stays without a file name, so its time still counts.
    if (SameTextFolded(File, u"error")) File.clear();
    TCompositeItem* C = Q->AddItem(File, Pause);
    C->BeginTime = K.StartTime;
    C->Duration = Own;
    AddEnvelope(C, K, Own);
    AddExtraPoints(C, K);
  }
  for (const TClipAudio& Clip : FClips) {
    TCompositeItem* C = Q->AddItem(Clip.FileName, Clip.TimeLine);
    C->BeginTime = Clip.BeginTime;
    C->Duration = Clip.Duration;
    C->Reverse = Clip.Reverse;
    // A factor of 0.5 becomes a flat line at 500 per mille.
    if (Clip.Volume != 1.0f) {
      const int32_t W = Round32(double(Clip.Volume) * 1000);
      TVolumeParams* P = C->AddVolumeParams();
      P->AddPoint(0, W);
      P->AddPoint(Clip.Duration, W);
    }
    // A clip ending after the voice lengthens the whole, even past MaxCommentLength.
    L = std::max<int64_t>(L, int64_t(Clip.TimeLine) + Clip.Duration);
  }
  Q->Duration = Clamp32(L);
  CommentText = Q->SaveToText();
  CommentLength = Q->Duration;
}

}  // namespace app
