#include "text/winFontSubstitute.h"

#include <cmath>
#include <cstdlib>

#include "foundation/SysLock.h"
#include "foundation/kvCaseFolding.h"

namespace app {

namespace {

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// The walk of FallbackSize starts at most this many pixels high: a damaged show's huge size
// must not cost thousands of measured fonts.
constexpr int32_t MaxFallbackHeight = 2048;
constexpr int32_t MaxClimbHeight = 256;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFontItem

TFontItem::TFontItem(TFontSystem* ASystem, const TFontParams& AFontParams, bool APitchFlag)
    : System(ASystem), PitchFlag(APitchFlag), FontParams(AFontParams) {}

void TFontItem::Dispose() {
  for (RefPtr<TFontUnicodeChars>& C : Coverage) C.Reset();
  for (auto& Known : Placed) Known.clear();
  inherited::Dispose();
}

void TFontItem::Load() {
  if (Loaded) return;
  System->GetDefaultGlyph(FontParams, DefaultChar, DefaultGlyph);
  Loaded = true;
}

// Sets are read on first need: most faces are asked for one style only, and reading a face's
// coverage costs a font and a table walk.
TFontUnicodeChars* TFontItem::StyleCoverage(int32_t StyleIndex) {
  StyleIndex &= 3;
  if (Coverage[StyleIndex]) return Coverage[StyleIndex].Get();
  RefPtr<TFontUnicodeChars> Chars = New<TFontUnicodeChars>();
  if (System->CoverageSharedByStyles()) {
    System->CoverageLoader(FontParams, Chars.Get());
    for (RefPtr<TFontUnicodeChars>& C : Coverage) C = Chars;
  } else {
    TFontParams Styled = FontParams;
    Styled.Style = uint8_t((Styled.Style & ~3) | StyleIndex);
    System->CoverageLoader(Styled, Chars.Get());
    Coverage[StyleIndex] = Chars;
  }
  return Coverage[StyleIndex].Get();
}

int32_t TFontItem::CountCovered(int32_t StyleIndex, const std::u16string& Text, int32_t Pos, int32_t Count) {
  const ClipSpan Span = Clip1(Length(Text), Pos, Count);
  if (Span.Count <= 0 || Span.Pos + 1 != Pos) return 0;
  TFontUnicodeChars* Chars = StyleCoverage(StyleIndex);
  const char16_t* P = Text.data() + Span.Pos;
  Count = Span.Count;
  int32_t I = 0;
  while (I < Count) {
    if (IsHighSurrogate(P[I])) {
      // A high surrogate is a character only with its low half inside the range.
      if (I + 1 >= Count || !IsLowSurrogate(P[I + 1])) break;
      const uint32_t Code = 0x10000u + (uint32_t(P[I]) - 0xD800u) * 1024u + (uint32_t(P[I + 1]) - 0xDC00u);
      if (!Chars->HasChar(Code)) break;
      I += 2;
    } else {
      if (!Chars->HasChar(P[I])) break;
      I += 1;
    }
  }
  // The face may still draw what its tables do not list, when GDI composes characters into
  // fewer glyphs (a letter and its accent into one precomposed glyph): then a character counts
  // when its glyph is not the one of missing characters. A lone character is never composed
  // with anything (its count stays 0 whatever the placement gives), so only clusters are placed.
  if (I < Count && Count > 1) {
    std::unordered_map<std::u16string, int32_t>& Known = Placed[StyleIndex & 3];
    std::u16string Key(P, size_t(Count));
    if (const auto Found = Known.find(Key); Found != Known.end()) return Found->second;
    std::vector<int32_t> Order;
    std::vector<uint16_t> Glyphs;
    const int32_t N = System->PlaceGlyphs(FontParams, Text, Pos, Count, Order, Glyphs);
    if (N >= 0 && Count - I > N) {
      I = 0;
      while (I < Count && I < Length(Order)) {
        const int32_t G = Order[size_t(I)];
        if (G < 0 || G >= N || G >= Length(Glyphs) || Glyphs[size_t(G)] == DefaultGlyph) break;
        ++I;
      }
    }
    if (Known.size() >= MaxPlacedClusters) Known.clear();
    Known.emplace(std::move(Key), I);
  }
  return I;
}

double TFontItem::FallbackSize(const TFontMetrics& Target, const TFontParams& Request, int32_t Dpi) {
  if (SizeCached && SameFontMetrics(Target, CachedTarget) && Request.Style == CachedStyle) return CachedSize;
  if (Dpi <= 0) Dpi = 96;
  // A negative height is a character height in pixels, as GDI takes it.
  auto SizeOf = [Dpi](int32_t H) { return double(H) * -72.0 / double(Dpi); };
  auto AscentAt = [&](int32_t H) {
    TFontParams F = FontParams;
    F.Style = Request.Style;
    F.Size = float(SizeOf(H));
    TFontMetrics M;
    System->GetFontMetrics(M, F);
    return M.Ascent;
  };
  // Start 10 points above the request and walk down one pixel at a time.
  const double Start = double(Dpi) * (double(Request.Size) + 10.0) / 72.0;
  int32_t H = std::isfinite(Start) ? -Round32(std::clamp(Start, 0.0, double(MaxFallbackHeight))) : 0;
  for (;;) {
    if (AscentAt(H) <= Target.Ascent) break;
    ++H;
    if (H > 0) break;
  }
  while (H > -MaxClimbHeight && AscentAt(H - 1) <= Target.Ascent) --H;
  SizeCached = true;
  CachedTarget = Target;
  CachedStyle = Request.Style;
  CachedSize = SizeOf(H);
  return CachedSize;
}

// ---------------------------------------------------------------------------------------------
// TFontReplacer

TFontReplacer::TFontReplacer(RefPtr<TFontSystem> ASystem)
    : System(std::move(ASystem)),
      Items(New<THashList>(251)),
      Fallbacks(New<TList>()),
      Lock(New<TSafeCriticalSection>()),
      Dpi(System->GetDpi()) {}

void TFontReplacer::Dispose() {
  OnRun = {};
  OwnItem = nullptr;
  if (Fallbacks) Fallbacks->ClearPointers();
  Fallbacks.Reset();
  if (Items) Items->Clear(true);
  Items.Reset();
  Lock.Reset();
  System.Reset();
  inherited::Dispose();
}

void TFontReplacer::AddFallbacks(const std::vector<std::u16string>& Faces) {
  for (const std::u16string& Face : Faces)
    GetFontItem(MakeFontParams(Face, 10, 0, TFColor(), MakeFColor(255, 255, 255), true), true);
}

TFontItem* TFontReplacer::FindFontItem(const TFontParams& FontParams) {
  ScopedEnter<TSafeCriticalSection> Guard(*Lock);
  const std::u16string Key = FoldCase(FontParams.Name);
  TKeyItem* Entry = nullptr;
  if (!Items->TryGetItem(Key, Entry) || Entry == nullptr) return nullptr;
  if (auto* Item = dynamic_cast<TFontItem*>(Entry->First())) return Item;
  Items->Delete(Key);
  return nullptr;
}

TFontItem* TFontReplacer::GetFontItem(const TFontParams& FontParams, bool AddAsFallback) {
  ScopedEnter<TSafeCriticalSection> Guard(*Lock);
  TFontItem* Item = FindFontItem(FontParams);
  if (Item == nullptr) {
    // A fallback must be the face itself: a stand-in the system picks for a missing face would
    // only repeat another face's coverage under a wrong name. The requested face may be
    // stood in for, as the system draws it that way.
    bool PitchFlag = false;
    if (!System->MeasureFace(FontParams, AddAsFallback, PitchFlag)) return nullptr;
    RefPtr<TFontItem> Created = New<TFontItem>(System.Get(), FontParams, PitchFlag);
    Items->ForceItem(FoldCase(FontParams.Name))->Add(Created.Get());
    Item = Created.Detach();  // the hash list holds the reference now
    if (AddAsFallback) Fallbacks->Add(Item);
  }
  Item->Load();
  return Item;
}

void TFontReplacer::EmitRun(const std::u16string& Text, int32_t Pos, int32_t Count, TFontItem* Item,
                            const TFontParams& FontParams, bool& Accept) {
  Accept = false;
  if (Count == 0 || !OnRun) return;
  TFontParams RunFont = FontParams;
  RunFont.Name = Item->FontParams.Name;
  // Another face, or the same face under a name written otherwise, is sized to the requested
  // font's ascent.
  if (!SameFontFace(RunFont, FontParams)) {
    if (!TargetMeasured || !SameFontFace(TargetFont, FontParams)) {
      System->GetFontMetrics(TargetMetrics, FontParams);
      TargetFont = FontParams;
      TargetMeasured = true;
    }
    RunFont.Size = float(Item->FallbackSize(TargetMetrics, FontParams, Dpi));
  }
  Accept = true;
  OnRun(Text, Pos, Count, RunFont, true, Accept);
}

int32_t TFontReplacer::NextFallback(int32_t From, bool PitchFlag) {
  for (int32_t I = std::max(From + 1, 0); I < Fallbacks->Count; ++I)
    if (static_cast<TFontItem*>(Fallbacks->Get(I))->PitchFlag == PitchFlag) return I;
  return -1;
}

TFontItem* TFontReplacer::NextFace(TFontItem* Item, bool IsOwnFace) {
  int32_t I = NextFallback(IsOwnFace ? -1 : Fallbacks->IndexOf(Item), Item->PitchFlag);
  // The faces of the other pitch come after those of the requested face's own pitch.
  if (I < 0 && OwnItem != nullptr && OwnItem->PitchFlag == Item->PitchFlag)
    I = NextFallback(Fallbacks->IndexOf(OwnItem), !Item->PitchFlag);
  return I < 0 ? nullptr : static_cast<TFontItem*>(Fallbacks->Get(I));
}

void TFontReplacer::SplitRange(const std::u16string& Text, int32_t First, int32_t Last, TFontItem* Item,
                               const TFontParams& FontParams, bool IsOwnFace) {
  Item->Load();
  const int32_t Style = FontStyleIndex(FontParams.Style);
  int32_t Pos = First;
  while (Pos <= Last) {
    // Whole clusters only: a base character and its marks stay in one face.
    int32_t N = 0;
    while (Pos + N <= Last) {
      const int32_t C = CharClusterLength(Text, Pos + N, Last);
      if (Item->CountCovered(Style, Text, Pos + N, C) < C) break;
      N += C;
    }
    bool Accept = true;
    if (N > 0) EmitRun(Text, Pos, N, Item, FontParams, Accept);
    // A refused covered part goes on to the next face as if uncovered.
    if (Accept) {
      Pos += N;
      N = 0;
      while (Pos + N <= Last) {
        const int32_t C = CharClusterLength(Text, Pos + N, Last);
        if (Item->CountCovered(Style, Text, Pos + N, C) == C) break;
        N += C;
      }
    }
    if (N > 0) {
      if (TFontItem* Next = NextFace(Item, IsOwnFace)) {
        SplitRange(Text, Pos, Pos + N - 1, Next, FontParams, false);
      } else if (OnRun) {
        bool Ignored = true;
        OnRun(Text, Pos, N, FontParams, false, Ignored);
      }
    }
    Pos += N;
  }
}

void TFontReplacer::SplitRuns(const std::u16string& Text, int32_t First, int32_t Count, const TFontParams& FontParams,
                              TFontRunProc Proc) {
  const ClipSpan Span = Clip1(Length(Text), First, Count);
  if (Span.Count <= 0) return;
  First = Span.Pos + 1;
  Count = Span.Count;
  ScopedEnter<TSafeCriticalSection> Guard(*Lock);
  const TFontRunProc SavedRun = std::exchange(OnRun, Proc);
  TFontItem* const SavedOwn = OwnItem;
  ScopeExit Restore([&] {
    OnRun = SavedRun;
    OwnItem = SavedOwn;
  });
  TFontItem* Item = GetFontItem(FontParams, false);
  if (Item == nullptr) return;
  OwnItem = Item;
  std::vector<int32_t> Order;
  if (!System->GetVisualOrder(FontParams, Text, First, Count, Order) || Length(Order) < Count) {
    Order.resize(size_t(Count));
    for (int32_t K = 0; K < Count; ++K) Order[size_t(K)] = K;
  }
  // Each visually contiguous segment is split on its own, in logical order.
  int32_t SegmentStart = 0;
  for (int32_t K = 1; K <= Count; ++K) {
    if (K < Count && std::abs(int64_t(Order[size_t(K)]) - int64_t(Order[size_t(K - 1)])) <= 1) continue;
    SplitRange(Text, First + SegmentStart, First + K - 1, Item, FontParams, true);
    SegmentStart = K;
  }
}

// ---------------------------------------------------------------------------------------------
// Fallback faces

std::vector<std::u16string> FallbackFaceList(int32_t VersionClass, int32_t PrimaryLanguage) {
  if (VersionClass >= 12) {
    std::vector<std::u16string> Faces = {u"Arial", u"Segoe UI", u"Verdana", u"Georgia", u"Ebrima", u"Gadugi"};
    static const char16_t* const ScriptFaces[] = {
        u"EmojiOne Color",  u"Leelawadee UI",     u"Malgun Gothic", u"Microsoft JhengHei UI", u"Microsoft YaHei UI",
        u"Mongolian Baiti", u"Microsoft PhagsPa", u"Nirmala UI",    u"Yu Gothic UI",          u"Segoe UI Symbol"};
    // The system language's own faces come first, so that characters shared by several
    // scripts (Han ideographs above all) take the forms its readers expect.
    std::vector<std::u16string> Preferred;
    switch (PrimaryLanguage) {
      case LANG_Chinese: Preferred = {u"Microsoft JhengHei UI", u"Microsoft YaHei UI"}; break;
      case LANG_Japanese: Preferred = {u"Yu Gothic UI"}; break;
      case LANG_Korean: Preferred = {u"Malgun Gothic"}; break;
      default: break;
    }
    auto IsPreferred = [&](const char16_t* Face) {
      return std::find(Preferred.begin(), Preferred.end(), Face) != Preferred.end();
    };
    for (const char16_t* Face : ScriptFaces)
      if (IsPreferred(Face)) Faces.push_back(Face);
    for (const char16_t* Face : ScriptFaces)
      if (!IsPreferred(Face)) Faces.push_back(Face);
    return Faces;
  }
  std::vector<std::u16string> Faces = {u"Kartika", u"Vrinda",  u"Mv Boli", u"Gautami", u"Tunga",
                                       u"Shruti",  u"Raavi",   u"Sylfaen", u"Estrangelo Edessa",
                                       u"Arial",   u"Latha",   u"Mangal",  u"Microsoft Sans Serif",
                                       u"Ms Gothic"};
  if (VersionClass == 11)
    Faces.insert(Faces.end(), {u"Aparajita", u"Kokila", u"Khmer UI", u"Lao UI", u"Meiryo UI", u"Microsoft PhagsPa",
                               u"Microsoft Tai Le", u"Sakkal Majalla", u"Malgun Gothic"});
  else if (VersionClass == 10)
    Faces.insert(Faces.end(), {u"Batang", u"DFKai-SB", u"FangSong", u"Gulim", u"Malgun Gothic", u"Meiryo",
                               u"Browallia New", u"Andalus", u"Cordia New"});
  return Faces;
}

// ---------------------------------------------------------------------------------------------
// The process's replacer

namespace {

constinit void* ReplacerLock = nullptr;       // made by the module's initialisation
constinit TFontReplacer* Replacer = nullptr;  // owned
constinit bool SubstituteInitialized = false;

// The replacer is made on first use: making it measures every fallback face, which start-up
// need not wait for.
class ReplacerGuard {
public:
  ReplacerGuard() { SysLockEnter(ReplacerLock); }
  ~ReplacerGuard() { SysLockLeave(ReplacerLock); }
  ReplacerGuard(const ReplacerGuard&) = delete;
  ReplacerGuard& operator=(const ReplacerGuard&) = delete;
};

}  // namespace

TFontReplacer* GetFontReplacer() {
  ReplacerGuard Guard;
  if (Replacer == nullptr) Replacer = MakeSystemFontReplacer().Detach();
  return Replacer;
}

RefPtr<TFontReplacer> SetFontReplacer(RefPtr<TFontReplacer> NewReplacer) {
  ReplacerGuard Guard;
  RefPtr<TFontReplacer> Previous = RefPtr<TFontReplacer>::Adopt(Replacer);
  Replacer = NewReplacer.Detach();
  return Previous;
}

void Initialize_winFontSubstitute() {
  if (SubstituteInitialized) return;
  SubstituteInitialized = true;
  Initialize_winDWTextUtils();
  if (ReplacerLock == nullptr) SysLockCreate(ReplacerLock);
  RegisterModuleFinalizer(&Finalize_winFontSubstitute);
}

void Finalize_winFontSubstitute() {
  SetFontReplacer(nullptr);
  SubstituteInitialized = false;
}

}  // namespace app
