// The composite audio description and its text.
#include "media/kvCompositeClasses.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <utility>

#include "foundation/BaseUtils.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvUTF8.h"

namespace app {

namespace {

// Point sets beyond this count make an item unreadable.
constexpr int32_t MaxFadeCount = 1000000;

int32_t ClampToInt32(int64_t V) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Nearest integer within the 32-bit range (numbers from a text may be anything).
int32_t RoundToInt32(double V) {
  if (std::isnan(V)) return 0;
  return static_cast<int32_t>(Round64(std::clamp(V, -2147483648.0, 2147483647.0)));
}

std::u16string PointSectionName(std::u16string_view Owner, int32_t Set, int32_t Point) {
  return u"Vol_" + std::u16string(Owner) + u"_" + IntToStr(Set) + u"_" + IntToStr(Point);
}

// Owners in one letter case, for the index of point sets (section names ignore case).
std::u16string OwnerKey(std::u16string_view Owner) {
  std::u16string K(Owner);
  for (char16_t& C : K)
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C + 32);
  return K;
}

// A decimal index as the writer makes it: digits without sign or leading zero; -1 otherwise.
int32_t CanonicalIndex(std::u16string_view S) {
  if (S.empty() || S.size() > 9 || (S.size() > 1 && S[0] == u'0')) return -1;
  int32_t V = 0;
  for (char16_t C : S) {
    if (C < u'0' || C > u'9') return -1;
    V = V * 10 + (C - u'0');
  }
  return V;
}

// Which point sets the document holds: for each owner, the indexes of the sets that have a
// first point, in ascending order. Reading point sets through this index keeps the work within
// the size of the text, however large the counts that the text claims.
class TPointSetIndex {
public:
  explicit TPointSetIndex(TIniFile* Doc) {
    for (int32_t I = 0; I < Doc->Sections->GetCount(); ++I) {
      const std::u16string Name = Doc->Sections->GetSection(I)->GetName();
      if (Name.size() < 4 || OwnerKey(std::u16string_view(Name).substr(0, 4)) != u"vol_") continue;
      // Vol_<owner>_<set>_<point>; owners hold no "_".
      const size_t A = Name.find(u'_', 4);
      const size_t B = A == std::u16string::npos ? A : Name.find(u'_', A + 1);
      if (B == std::u16string::npos) continue;
      const int32_t Set = CanonicalIndex(std::u16string_view(Name).substr(A + 1, B - A - 1));
      if (Set < 0 || std::u16string_view(Name).substr(B + 1) != u"0") continue;
      FSets[OwnerKey(std::u16string_view(Name).substr(4, A - 4))].push_back(Set);
    }
    for (auto& [Owner, Sets] : FSets) {
      std::sort(Sets.begin(), Sets.end());
      Sets.erase(std::unique(Sets.begin(), Sets.end()), Sets.end());
    }
  }

  std::span<const int32_t> SetsOf(std::u16string_view Owner) const {
    const auto It = FSets.find(OwnerKey(Owner));
    return It == FSets.end() ? std::span<const int32_t>() : std::span<const int32_t>(It->second);
  }

private:
  std::map<std::u16string, std::vector<int32_t>> FSets;
};

// The point sets of Owner into List: the sets below FadeCount that have points, each read up
// to its first point without a volume (a set without points would change no sound). False when
// FadeCount is out of range.
bool ReadPointSets(TIniFile* Doc, const TPointSetIndex& Index, std::u16string_view Owner, TVolumeParamsList* List) {
  const int32_t FadeCount = IniReadInteger(Doc, Owner, u"FadeCount", 0);
  if (FadeCount < 0 || FadeCount > MaxFadeCount) return false;
  for (const int32_t Set : Index.SetsOf(Owner)) {
    if (Set >= FadeCount) break;
    TVolumeParams* Params = nullptr;
    for (int32_t K = 0;; ++K) {
      const std::u16string Section = PointSectionName(Owner, Set, K);
      const int32_t Volume = IniReadInteger(Doc, Section, u"1", -1);
      if (Volume < 0) break;
      if (!Params) Params = List->Add();
      Params->AddPoint(IniReadInteger(Doc, Section, u"0", -1), Volume);
    }
  }
  return true;
}

void WritePointSets(TIniFile* Doc, std::u16string_view Owner, const TVolumeParamsList* List) {
  Doc->ForceSection(Owner)->FindOrAddKey(u"FadeCount")->SetInteger(List->GetCount());
  for (int32_t J = 0; J < List->GetCount(); ++J) {
    const TVolumeParams* Params = List->Get(J);
    for (int32_t K = 0; K < Params->GetCount(); ++K) {
      TIniSection* S = Doc->ForceSection(PointSectionName(Owner, J, K));
      S->FindOrAddKey(u"0")->SetInteger(Params->GetPoint(K)->Time);
      S->FindOrAddKey(u"1")->SetInteger(Params->GetPoint(K)->Volume);
    }
  }
}

}  // namespace

bool IsCompositeFile(std::u16string_view Text) { return !Text.empty() && Text.starts_with(CompositeGUID); }

// ---------------------------------------------------------------------------------------------
// Volume points

TVolumeItem* TVolumeParams::AddPoint(int32_t Time, int32_t Volume) {
  Items.push_back(New<TVolumeItem>(Time, Volume));
  return Items.back().Get();
}

TVolumeItem* TVolumeParams::GetPoint(int32_t Index) const {
  return Index >= 0 && Index < GetCount() ? Items[static_cast<size_t>(Index)].Get() : nullptr;
}

void TVolumeParams::ToEnvelope(std::vector<TEnvelopePoint>& Points, int32_t Scale) const {
  Points.clear();
  Points.reserve(Items.size());
  for (const RefPtr<TVolumeItem>& P : Items) {
    float V = static_cast<float>(P->Volume);
    if (Scale >= 2) V = V / static_cast<float>(Scale);
    Points.push_back({static_cast<float>(P->Time), V});
  }
}

void TVolumeParams::Dispose() {
  Items.clear();
  inherited::Dispose();
}

TVolumeParams* TVolumeParamsList::Add() {
  Items.push_back(New<TVolumeParams>());
  return Items.back().Get();
}

TVolumeParams* TVolumeParamsList::Get(int32_t Index) const {
  return Index >= 0 && Index < GetCount() ? Items[static_cast<size_t>(Index)].Get() : nullptr;
}

void TVolumeParamsList::Dispose() {
  Items.clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TCompositeItem

TCompositeItem::TCompositeItem() : VolumeParams(New<TVolumeParamsList>()) {}

TVolumeParams* TCompositeItem::AddVolumeParams() { return VolumeParams->Add(); }

void TCompositeItem::ParseVolumePoints(std::u16string_view Text, int32_t Offset) {
  TCommaList Pairs;
  Pairs.AssignUnicode(Text, ',');
  TVolumeParams* Set = nullptr;
  const TVolumeItem* Last = nullptr;  // the point added before, in this set
  int64_t Previous = 0;               // the previous pair's time, before the offset
  bool HavePrevious = false;
  for (int32_t I = 0; I < Pairs.Count(); ++I) {
    const std::string Pair = Pairs.GetItem(I).ToString();
    const size_t Colon = Pair.find(':');
    if (Colon == std::string::npos) continue;
    const double Frames = TByteString::FromString(std::string_view(Pair).substr(0, Colon)).ToFloatDef(0);
    const double Fixed = TByteString::FromString(std::string_view(Pair).substr(Colon + 1)).ToFloatDef(0);
    // Times strictly increase: a pair at or before the previous one comes 1 ms after it.
    int64_t Time = RoundToInt32(Frames / 44100 * 1000);
    if (HavePrevious && Time <= Previous) Time = Previous + 1;
    Previous = Time;
    HavePrevious = true;
    Time -= Offset;
    const int32_t Volume = RoundToInt32(Fixed / 65536 * 1000);
    if (!Set) Set = AddVolumeParams();
    if (Time < Duration) {
      Last = Set->AddPoint(ClampToInt32(Time), Volume);
      continue;
    }
    // The curve ends where the item ends.
    int32_t EndVolume = Volume;
    if (Last) {
      const float V0 = static_cast<float>(Last->Volume);
      const float Span = static_cast<float>(Time - Last->Time);
      const float At = static_cast<float>(int64_t(Duration) - Last->Time);
      EndVolume = RoundToInt32(V0 + At * (static_cast<float>(Volume) - V0) / Span);
    }
    Set->AddPoint(Duration, EndVolume);
    break;
  }
}

void TCompositeItem::Dispose() {
  VolumeParams.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TCompositeParams

RefPtr<TCompositeItem> TCompositeParams::CreateItem() { return New<TCompositeItem>(); }

TCompositeItem* TCompositeParams::AddItem(const std::u16string& FileName, int32_t TimeLine) {
  RefPtr<TCompositeItem> Item = CreateItem();
  Item->FileName = FileName;
  Item->TimeLine = TimeLine;
  Items.push_back(Item);
  return Item.Get();
}

void TCompositeParams::RemoveItem(TCompositeItem* Item) {
  const auto It = std::find(Items.begin(), Items.end(), Item);
  if (It == Items.end()) return;
  RefPtr<TCompositeItem> Held = std::move(*It);
  Items.erase(It);
  Held.Reset();
}

TCompositeItem* TCompositeParams::GetItem(int32_t Index) const {
  return Index >= 0 && Index < GetCount() ? Items[static_cast<size_t>(Index)].Get() : nullptr;
}

TVolumeParams* TCompositeParams::AddMainVolume() {
  if (!MainVolume) MainVolume = New<TVolumeParamsList>();
  return MainVolume->Add();
}

void TCompositeParams::Clear() {
  Items.clear();
  Duration = 0;
  MainVolume.Reset();
}

std::u16string TCompositeParams::SaveToText() {
  try {
    RefPtr<TIniFile> Doc = New<TIniFile>();
    IniWriteInteger(Doc, u"Main", u"Duration", Duration);
    for (int32_t I = 0; I < GetCount(); ++I) {
      const TCompositeItem* Item = GetItem(I);
      const std::u16string Owner = IntToStr(I);
      TIniSection* S = Doc->ForceSection(Owner);
      S->WriteString(u"FileName", Item->FileName);
      S->FindOrAddKey(u"TimeLine")->SetInteger(Item->TimeLine);
      S->FindOrAddKey(u"BeginTime")->SetInteger(Item->BeginTime);
      S->FindOrAddKey(u"Duration")->SetInteger(Item->Duration);
      if (Item->Reverse)
        S->FindOrAddKey(u"Reverse")->SetBool(true);
      else if (TIniItem* Key = S->FindKey(u"Reverse"))
        Key->Detach();
      WritePointSets(Doc, Owner, Item->VolumeParams);
    }
    if (MainVolume && MainVolume->GetCount() > 0) WritePointSets(Doc, u"MainVolume", MainVolume);
    return std::u16string(CompositeGUID) + Utf8ToUnicodeTolerant(IniSaveToValueBytes(Doc));
  } catch (const Exception&) {
    return std::u16string();
  }
}

// The items of one description, their time line shifted by Sum, which then grows by the
// description's duration; its main volume, when it has one, replaces any read before.
void TCompositeParams::ReadPiece(TIniFile* Doc, int64_t& Sum) {
  const TPointSetIndex Index(Doc);
  for (int32_t I = 0;; ++I) {
    const std::u16string Owner = IntToStr(I);
    const std::u16string FileName = IniReadString(Doc, Owner, u"FileName", std::u16string());
    if (FileName.empty()) break;
    RefPtr<TCompositeItem> Item = CreateItem();
    Item->FileName = FileName;
    Item->TimeLine = ClampToInt32(IniReadInteger(Doc, Owner, u"TimeLine", 0) + Sum);
    Item->BeginTime = IniReadInteger(Doc, Owner, u"BeginTime", 0);
    Item->Duration = IniReadInteger(Doc, Owner, u"Duration", 0);
    Item->Reverse = IniReadBool(Doc, Owner, u"Reverse", false);
    if (!ReadPointSets(Doc, Index, Owner, Item->VolumeParams)) break;
    Items.push_back(std::move(Item));
  }
  Sum += IniReadInteger(Doc, u"Main", u"Duration", 0);
  if (Doc->FindSection(u"MainVolume")) {
    RefPtr<TVolumeParamsList> Main = New<TVolumeParamsList>();
    if (ReadPointSets(Doc, Index, u"MainVolume", Main)) MainVolume = std::move(Main);
  }
}

bool TCompositeParams::LoadFromText(std::u16string_view Text) {
  Clear();
  const std::string Bytes = UnicodeToUtf8(Text);
  const std::string Guid = UnicodeToUtf8(CompositeGUID);
  int64_t Sum = 0;
  size_t Pos = 0;
  while (std::string_view(Bytes).substr(Pos).starts_with(Guid)) {
    Pos += Guid.size();
    size_t Next = Bytes.find(Guid, Pos);
    if (Next == std::string::npos) Next = Bytes.size();
    RefPtr<TIniFile> Doc = New<TIniFile>();
    if (IniLoadFromValueBytes(Doc, TByteString::FromString(std::string_view(Bytes).substr(Pos, Next - Pos))))
      ReadPiece(Doc, Sum);
    Pos = Next;
  }
  Duration = ClampToInt32(Sum);
  return Duration >= 1 && !Items.empty();
}

void TCompositeParams::Dispose() {
  Clear();
  inherited::Dispose();
}

}  // namespace app
