#include "player/MusicConverterUtils.h"

#include <algorithm>

#include "foundation/Lang.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kvCaseFolding.h"
#include "show/QorEffManager.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorUtils.h"

namespace app {

namespace {

bool IsType(TIniObject* O, std::u16string_view Type) { return O->Value.CompareText(Type) == 0; }

int32_t RoundedMs(TIniList* Node, std::u16string_view Key) { return Round32(IniGetFloat(Node->FindKey(Key), 0)); }

// A clip whose video plays at another speed, or that is muted, has no sound of its own.
bool IsSilent(TIniList* Node) {
  return IniGetBool(Node->FindKey(u"Mute"), false) || IniGetFloat(Node->FindKey(u"FPSMultiplier"), 1) != 1 ||
         IniGetBool(Node->FindKey(u"UseSpeeds"), false);
}

TClipAudio ReadClip(TIniList* Node) {
  TClipAudio C;
  C.FileName = IniGetString(Node->FindKey(u"FileName"));
  C.TimeLine = RoundedMs(Node, u"StartQORTime");
  C.BeginTime = RoundedMs(Node, u"StartVideoTime");
  C.Duration = RoundedMs(Node, u"Duration");
  C.Volume = static_cast<float>(IniGetFloat(Node->FindKey(u"Volume"), 100) * 0.01);
  C.Reverse = IniGetBool(Node->FindKey(u"Reverse"), false);
  return C;
}

void ExamineClip(TIniFile* Project, double SlideStart, double Limit, TIniObject* Node, TIniList* Tracks,
                 TClipAudioArray& Clips, std::vector<std::u16string>& GUIDs) {
  const std::u16string G = IniGetString(Node->FindKey(u"ClipGUID"));
  TIniObject* K = Tracks != nullptr && !G.empty() ? FindVideoClipNode(Tracks, G) : nullptr;
  TClipAudio C;
  bool HasSound;
  bool FromDisk;
  if (K != nullptr) {
    // A clip on a track may span slides: the first slide that shows it carries its sound.
    const double FirstStart = FindFileStartTime(Project, G);
    HasSound = !IsSilent(K) && !(SlideStart > FirstStart) && !IsInList(G, GUIDs);
    C = ReadClip(K);
    FromDisk = IniGetBool(K->FindKey(u"LoadFromDisk"), false);
  } else {
    HasSound = !IsSilent(Node);
    C = ReadClip(Node);
    const double Rest = Limit - C.TimeLine;
    if (Rest < C.Duration) C.Duration = Round32(Rest);  // the sound ends with the slide and its transition
    FromDisk = IniGetBool(Node->FindKey(u"LoadFromDisk"), false);
  }
  // A name on another computer has nothing to resolve, and looking it up would connect to it:
  // the channel loader decides whether it may be opened.
  if (!IsNetworkOrDevicePath(C.FileName) && ShowFileExists(C.FileName)) {
    std::u16string Resolved;
    ResolveShowPath(Resolved, C.FileName);
    C.FileName = Resolved;
  }
  if (!HasSound || C.Volume == 0 || FoldCase(ExtractFileExt(C.FileName)) == u".gif") return;
  if (FromDisk) C.FileName = std::u16string(LoadFromDiskPrefix) + C.FileName;
  Clips.push_back(C);
  if (K != nullptr) GUIDs.push_back(G);
}

}  // namespace

bool IsInList(const std::u16string& S, const std::vector<std::u16string>& List) {
  return std::find(List.begin(), List.end(), S) != List.end();
}

void CollectClipAudio(TIniFile* Project, double SlideStart, double Limit, TIniList* Node, TIniList* Tracks,
                      TClipAudioArray& Clips, std::vector<std::u16string>& GUIDs) {
  if (Node == nullptr) return;
  for (TIniObject* O = Node->FirstObject(); O != nullptr; O = Node->NextObject(O)) {
    if (IsType(O, u"KeyPoint")) continue;
    if (IsType(O, u"Video") || IsType(O, u"Audio")) ExamineClip(Project, SlideStart, Limit, O, Tracks, Clips, GUIDs);
    CollectClipAudio(Project, SlideStart, Limit, O, Tracks, Clips, GUIDs);
  }
}

void CollectSlideClips(TClipAudioArray& Clips, TIniFile* Project, TQOREffectManager* Effects, TIniList* SlideNode,
                       int32_t SlideNo) {
  Clips.clear();
  std::vector<std::u16string> GUIDs;
  if (Project == nullptr) return;
  // Only read: the slide loader's thread reads the same description meanwhile.
  TIniSection* Main = Project->FindSection(u"Main");
  TIniSection* Times = Project->FindSection(u"Times");
  TIniSection* Tracks = Project->FindSection(u"Tracks");
  const double Start = SlideNo <= 1 || Times == nullptr ? 0 : IniGetFloat(Times->FindKeyIndexed(u"opt_synchpos", SlideNo - 1), 0);
  double EffectTime = 0;
  const bool Repeats = Main != nullptr && IniGetBytes(Main->FindKey(u"opt_repeat")).CompareText(u"repeat") == 0;
  if (Effects != nullptr && SlideNo < Effects->GetSlideCount(0))
    EffectTime = Effects->GetEffectTime(0, SlideNo);
  else if (Effects != nullptr && Repeats)
    EffectTime = Effects->GetEffectTime(0, 0);
  const double NextStart =
      Times == nullptr ? 2147483647.0 : IniGetInteger(Times->FindKeyIndexed(u"opt_synchpos", SlideNo), 2147483647);
  CollectClipAudio(Project, Start, EffectTime + (NextStart - Start), SlideNode, Tracks, Clips, GUIDs);

  if (Effects == nullptr) return;
  TEffectProp* Own = Effects->GetGroupEffect(0, SlideNo - 1);
  if (Own == nullptr || Own->GetTypeName().CompareText(u"custom") != 0) return;
  TEffectProp* F = Effects->FindEffect(Own->GetReference());
  if (F == nullptr) return;
  // Only variants that can be chosen and have a slide of their own carry sound; asking for
  // them does not walk every combination of a custom effect's options.
  for (const int32_t V : F->VariantsWithSlides()) {
    TIniItem* SlideKey = F->GetCustomSlideNode(V);
    if (SlideKey == nullptr) continue;
    if (TIniSection* S = Project->FindSection(u"effect_" + SlideKey->GetString()))
      CollectClipAudio(Project, Start, F->GetTime(), S, Tracks, Clips, GUIDs);
  }
}

}  // namespace app
