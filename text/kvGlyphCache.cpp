#include "text/kvGlyphCache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "foundation/kxExceptions.h"

namespace app {

namespace {

// The glyph cache's lock is taken for every glyph a text lays out or draws: a lock in user mode.
// A system mutex cost a call into the system each time (under Wine, a round trip to its server:
// a text of 20,000 glyphs took 20 s to show).
std::recursive_mutex& CacheLock() {
  static std::recursive_mutex Lock;
  return Lock;
}
constinit TGlyphCache* TheGlyphCache = nullptr;

// Smallest stored sizes, for the checks of counts against the bytes left.
constexpr int64_t LineBytes = 4;                           // its glyph count
constexpr int64_t PointerBytes = 4 + 4 + 2 + 4;            // X, Size, index, name length
constexpr int64_t GlyphBytes = 2 + 5 * 4 + 4 + 4;          // index, A B C ascent descent, size, point count
constexpr int64_t PointBytes = 4 + 4 + 4;                  // X, Y, kind

int32_t Saturate(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

[[noreturn]] void Damaged() { throw EStreamReadError(u"Damaged Glyph Data"); }

// Reads of a stored glyph stream. A count is taken only when the bytes left can hold that many
// of its smallest items, so that nothing is made for data the stream does not have.
class GlyphStreamReader {
public:
  explicit GlyphStreamReader(TStream* AStream) : Stream(AStream) {
    // A stream that cannot tell its size (an inflating one) is read into memory first, so that
    // counts are always checked against real bytes.
    if (Stream->GetSize() < 0) {
      Buffered = New<TMemoryStream>();
      while (Buffered->CopyFrom(Stream, 1 << 20) > 0) {
      }
      Buffered->SetPosition(0);
      Stream = Buffered.Get();
    }
  }

  uint32_t Count(int64_t BytesEach) {
    const uint32_t N = Stream->ReadDWord();
    if (int64_t(N) * BytesEach > Stream->GetRemaining()) throw EStreamReadError();
    return N;
  }
  int32_t Long() { return Stream->ReadLongInt(); }
  uint16_t Word() { return Stream->ReadWord(); }
  float Single() {
    const float V = Stream->ReadSingle();
    if (!std::isfinite(V)) Damaged();
    return V;
  }
  float Size() {
    const float V = Single();
    if (!(V > 0)) Damaged();
    return V;
  }
  int32_t Kind() {
    const int32_t K = Stream->ReadLongInt();
    if (K != pk_MoveTo && K != pk_LineTo && K != pk_Quad && K != pk_Cubic && K != pk_Close) Damaged();
    return K;
  }
  std::u16string Name() {
    const uint32_t N = Count(2);
    std::u16string S(size_t(N), u'\0');
    if (N > 0 && Stream->ReadUnicodeChars(S, 1, static_cast<int32_t>(N)) != static_cast<int32_t>(N))
      throw EStreamReadError();
    return S;
  }

private:
  TStream* Stream;
  RefPtr<TMemoryStream> Buffered;
};

// The glyphs of one font cache record.
void ReadFontCache(GlyphStreamReader& R, std::u16string& FontName, std::vector<RefPtr<TGlyphData>>& Glyphs) {
  const uint32_t Count = R.Count(GlyphBytes);
  FontName = R.Name();
  Glyphs.reserve(Count);
  for (uint32_t G = 0; G < Count; ++G) {
    RefPtr<TGlyphData> D = New<TGlyphData>();
    TGlyphInfo& I = D->Info;
    I.ID.Index = R.Word();
    I.A = R.Long();
    I.B = R.Long();
    I.C = R.Long();
    I.Ascent = R.Long();
    I.Descent = R.Long();
    I.ID.Size = R.Size();
    I.Advance = Saturate(int64_t(I.A) + I.B + I.C);
    I.Height = Saturate(int64_t(I.Ascent) + I.Descent);
    const uint32_t Points = R.Count(PointBytes);
    D->Path.Points.resize(Points);
    for (TPathItem& P : D->Path.Points) {
      P.X = R.Single();
      P.Y = R.Single();
      P.Kind = R.Kind();
    }
    D->Path.Count = static_cast<int32_t>(Points);
    Glyphs.push_back(std::move(D));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

GlyphCacheGuard::GlyphCacheGuard() { CacheLock().lock(); }
GlyphCacheGuard::~GlyphCacheGuard() { CacheLock().unlock(); }

TGlyphCache* GetGlyphCache() { return TheGlyphCache; }

// ---------------------------------------------------------------------------------------------
// TFontCache

void TFontCache::Dispose() {
  Clear();
  inherited::Dispose();
}

TGlyphData* TFontCache::FindGlyph(uint16_t GlyphIndex, int32_t& Index) {
  // Glyphs are only ever appended, or all replaced (which resets the index).
  if (FIndexed > Glyphs.size()) {
    FByIndex.clear();
    FIndexed = 0;
  }
  for (; FIndexed < Glyphs.size(); ++FIndexed)
    FByIndex.emplace(Glyphs[FIndexed]->Info.ID.Index, static_cast<int32_t>(FIndexed));
  const auto It = FByIndex.find(GlyphIndex);
  if (It == FByIndex.end()) {
    Index = -1;
    return nullptr;
  }
  Index = It->second;
  return Glyphs[size_t(Index)].Get();
}

TGlyphData* TFontCache::AddGlyph(const TGlyphInfo& Info, const TPath& Path, int32_t& Index) {
  APP_ASSERT(Info.ID.FontName == FontName);
  RefPtr<TGlyphData> D = New<TGlyphData>();
  D->Info = Info;
  D->Path = Path;
  Glyphs.push_back(std::move(D));
  Index = static_cast<int32_t>(Glyphs.size()) - 1;
  return Glyphs.back().Get();
}

void TFontCache::Clear() {
  Glyphs.clear();
  FByIndex.clear();
  FIndexed = 0;
}

void TFontCache::LoadFromStream(TStream* Stream) {
  Clear();
  GlyphStreamReader R(Stream);
  std::u16string Name;
  std::vector<RefPtr<TGlyphData>> Read;
  ReadFontCache(R, Name, Read);
  FontName = std::move(Name);
  Glyphs = std::move(Read);
  FByIndex.clear();
  FIndexed = 0;
}

// ---------------------------------------------------------------------------------------------
// TGlyphCache

void TGlyphCache::Dispose() {
  FontCaches.clear();
  inherited::Dispose();
}

void TGlyphCache::SetName(const std::u16string& AName) {
  GlyphCacheGuard Guard;
  if (AName == Name) return;
  Name = AName;
  FontCaches.clear();
  ++Generation;
}

TFontCache* TGlyphCache::FindFontCache(const std::u16string& FontName, int32_t& Index) {
  GlyphCacheGuard Guard;
  for (size_t I = 0; I < FontCaches.size(); ++I)
    if (FontCaches[I]->FontName == FontName) {
      Index = static_cast<int32_t>(I);
      return FontCaches[I].Get();
    }
  Index = -1;
  return nullptr;
}

int32_t TGlyphCache::AddFontCache(RefPtr<TFontCache> Cache) {
  FontCaches.push_back(std::move(Cache));
  return static_cast<int32_t>(FontCaches.size()) - 1;
}

TFontCache* TGlyphCache::LoadFontCache(TStream* Stream) {
  // Read outside the lock: a long or damaged stream holds up no one.
  RefPtr<TFontCache> Cache = New<TFontCache>();
  Cache->LoadFromStream(Stream);
  GlyphCacheGuard Guard;
  return FontCacheAt(AddFontCache(std::move(Cache)));
}

TFontCache* TGlyphCache::FontCacheAt(int32_t Index) {
  return Index >= 0 && Index < static_cast<int32_t>(FontCaches.size()) ? FontCaches[size_t(Index)].Get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TCachedVectorText

void TGlyphLine::Dispose() {
  Glyphs.clear();
  inherited::Dispose();
}

TCachedVectorText::TCachedVectorText(int32_t ALineCount) {
  LineCount = std::max(ALineCount, 0);
  Lines.reserve(size_t(LineCount));
  for (int32_t I = 0; I < LineCount; ++I) Lines.push_back(New<TGlyphLine>());
}

void TCachedVectorText::Dispose() {
  Lines.clear();
  inherited::Dispose();
}

TGlyphPointer* TCachedVectorText::Pointer(int32_t Line, int32_t Glyph) const {
  if (Line < 0 || Line >= static_cast<int32_t>(Lines.size())) return nullptr;
  const std::vector<RefPtr<TGlyphPointer>>& G = Lines[size_t(Line)]->Glyphs;
  return Glyph >= 0 && Glyph < static_cast<int32_t>(G.size()) ? G[size_t(Glyph)].Get() : nullptr;
}

TGlyphData* TCachedVectorText::CachedGlyph(TGlyphPointer* P) {
  if (!P || !TheGlyphCache) return nullptr;
  if (P->Data && P->Found == TheGlyphCache->Generation) return P->Data.Get();
  int32_t Index = 0;
  TFontCache* Font = TheGlyphCache->FindFontCache(P->FontName, Index);
  TGlyphData* D = Font ? Font->FindGlyph(P->Index, Index) : nullptr;
  // A glyph not cached yet may come with a font read later: only a found one is kept.
  if (D) {
    P->Data = D;
    P->Found = TheGlyphCache->Generation;
  }
  return D;
}

int32_t TCachedVectorText::LineGlyphCount(int32_t Line) {
  return Line >= 0 && Line < static_cast<int32_t>(Lines.size()) ? static_cast<int32_t>(Lines[size_t(Line)]->Glyphs.size())
                                                                 : 0;
}

void TCachedVectorText::LineGlyphInfo(int32_t Line, int32_t Glyph, TGlyphInfo& Info) {
  Info = TGlyphInfo();
  TGlyphPointer* P = Pointer(Line, Glyph);
  if (!P) return;
  Info.ID = TGlyphID{P->FontName, P->Index, P->Size};
  Info.X = P->X;
  GlyphCacheGuard Guard;
  if (const TGlyphData* D = CachedGlyph(P)) {
    Info.A = D->Info.A;
    Info.B = D->Info.B;
    Info.C = D->Info.C;
    Info.Advance = D->Info.Advance;
    Info.Ascent = D->Info.Ascent;
    Info.Descent = D->Info.Descent;
    Info.Height = D->Info.Height;
  }
}

void TCachedVectorText::LineGlyphPath(int32_t Line, int32_t Glyph, TPath& Path) {
  Path = TPath();
  TGlyphPointer* P = Pointer(Line, Glyph);
  GlyphCacheGuard Guard;
  const TGlyphData* D = CachedGlyph(P);
  if (!D) return;
  const double Factor = P->Size > 0 && D->Info.ID.Size > 0 ? double(P->Size) / D->Info.ID.Size : 1.0;
  Path = D->Path;
  for (TPathItem& I : Path.Points) {
    I.X = static_cast<float>(I.X * Factor);
    I.Y = static_cast<float>(I.Y * Factor);
  }
}

void TCachedVectorText::SaveToStream(TStream* Stream) {
  Stream->WriteDWord(static_cast<uint32_t>(LineCount));
  Stream->WriteLongInt(Metrics.Ascent);
  Stream->WriteLongInt(Metrics.Descent);
  Stream->WriteSingle(Metrics.UnderlinePosition);
  Stream->WriteSingle(Metrics.UnderlineSize);
  Stream->WriteSingle(Metrics.StrikeoutPosition);
  Stream->WriteSingle(Metrics.StrikeoutSize);
  for (int32_t L = 0; L < LineCount; ++L) {
    const std::vector<RefPtr<TGlyphPointer>>& G = Lines[size_t(L)]->Glyphs;
    Stream->WriteDWord(static_cast<uint32_t>(G.size()));
    for (const RefPtr<TGlyphPointer>& P : G) {
      Stream->WriteLongInt(P->X);
      Stream->WriteSingle(P->Size);
      Stream->WriteWord(P->Index);
      Stream->WriteDWord(static_cast<uint32_t>(P->FontName.size()));
      Stream->WriteUnicodeString(P->FontName);
    }
  }
}

void TCachedVectorText::LoadFromStream(RefPtr<TCachedVectorText>& Text, TStream* Stream,
                                       const TFontNameEvent& OnFontName) {
  Text.Reset();
  Stream->SetPosition(0);
  GlyphStreamReader R(Stream);
  const uint32_t LineCount = R.Count(LineBytes);
  // The metrics come before the lines: the count was checked against what holds both.
  RefPtr<TCachedVectorText> Read = New<TCachedVectorText>(static_cast<int32_t>(std::min<uint32_t>(LineCount, INT32_MAX)));
  TOutlineMetrics& M = Read->Metrics;
  M.Ascent = R.Long();
  M.Descent = R.Long();
  M.UnderlinePosition = R.Single();
  M.UnderlineSize = R.Single();
  M.StrikeoutPosition = R.Single();
  M.StrikeoutSize = R.Single();
  for (const RefPtr<TGlyphLine>& Line : Read->Lines) {
    const uint32_t Count = R.Count(PointerBytes);
    Line->Glyphs.reserve(Count);
    for (uint32_t G = 0; G < Count; ++G) {
      RefPtr<TGlyphPointer> P = New<TGlyphPointer>();
      P->X = R.Long();
      P->Size = R.Size();
      P->Index = R.Word();
      P->FontName = R.Name();
      Line->Glyphs.push_back(std::move(P));
    }
  }
  if (OnFontName)
    for (const RefPtr<TGlyphLine>& Line : Read->Lines)
      for (const RefPtr<TGlyphPointer>& P : Line->Glyphs) OnFontName(P->FontName);
  Text = std::move(Read);
}

// ---------------------------------------------------------------------------------------------

RefPtr<TCachedVectorText> CreateCachedVectorText(TFontParams& FontParams, std::span<const std::u16string> Lines) {
  RefPtr<TVectorizer> Vectorizer = CreateVectorizer();
  if (Vectorizer && !Vectorizer->IsOutlineFont(FontParams)) FontParams.Name = DefaultFontParams().Name;
  RefPtr<TCachedVectorText> Text = New<TCachedVectorText>(static_cast<int32_t>(Lines.size()));
  if (!Vectorizer || !TheGlyphCache) return Text;
  Vectorizer->GetOutlineMetrics(Text->Metrics, FontParams);
  GlyphCacheGuard Guard;
  TFontCache* Font = nullptr;  // the font of the glyph before: most glyphs share one
  // A line met before is laid out as it was: its glyphs are those of the first (shaping a line
  // through the system's fonts is the dear part, and a text may repeat one line many times).
  std::unordered_map<std::u16string_view, size_t> Laid;
  for (size_t L = 0; L < Lines.size(); ++L) {
    std::vector<RefPtr<TGlyphPointer>>& Pointers = Text->Lines[L]->Glyphs;
    if (const auto [Met, New] = Laid.try_emplace(Lines[L], L); !New) {
      Pointers = Text->Lines[Met->second]->Glyphs;
      continue;
    }
    RefPtr<TTextElementEx> Element = Vectorizer->CreateTextElement(FontParams, Lines[L]);
    Pointers.reserve(size_t(std::max(Element->GlyphCount(), 0)));
    for (int32_t G = 0; G < Element->GlyphCount(); ++G) {
      TGlyphInfo Info;
      Element->GetGlyphInfo(G, Info);
      int32_t Index = 0;
      if (!Font || Font->FontName != Info.ID.FontName) Font = TheGlyphCache->FindFontCache(Info.ID.FontName, Index);
      if (!Font) {
        RefPtr<TFontCache> Made = New<TFontCache>();
        Made->FontName = Info.ID.FontName;
        Font = TheGlyphCache->FontCacheAt(TheGlyphCache->AddFontCache(std::move(Made)));
      }
      TGlyphData* D = Font->FindGlyph(Info.ID.Index, Index);
      if (!D) {
        TPath Path;
        Vectorizer->GetGlyphPath(Info.ID, Path);
        D = Font->AddGlyph(Info, Path, Index);
      }
      RefPtr<TGlyphPointer> P = New<TGlyphPointer>();
      P->FontName = Info.ID.FontName;
      P->Index = Info.ID.Index;
      P->X = Info.X;
      P->Size = Info.ID.Size;
      P->Data = D;
      P->Found = TheGlyphCache->Generation;
      Pointers.push_back(std::move(P));
    }
  }
  return Text;
}

void Initialize_kvGlyphCache() {
  if (TheGlyphCache != nullptr) return;
  TheGlyphCache = New<TGlyphCache>().Detach();
  RegisterModuleFinalizer(&Finalize_kvGlyphCache);
}

void Finalize_kvGlyphCache() {
  TGlyphCache* Cache = std::exchange(TheGlyphCache, nullptr);
  Free(Cache);
}

}  // namespace app
