#include "textobjects/kvTextImage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/kvIniInterfaces.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kvStream.h"
#include "imaging/SysPixelFormat.h"

namespace app {

namespace {

constexpr uint32_t WhiteText = 0xFFFFFFFFu;
constexpr uint32_t ClearWhite = 0x00FFFFFFu;

// The pixel count of a rendering side: the ceiling, nothing for what no bitmap can have.
int32_t PixelExtent(float V) {
  if (!(V > 0)) return 0;
  if (!(V < float(std::numeric_limits<int32_t>::max()))) return 0;
  return Ceil32(V);
}

RefPtr<TBitmap> EmptyLevel() { return BitmapFactory(8, 8, PixelFormatByName(u"A8R8G8B8"), nullptr, nullptr, {}); }

RefPtr<TMemoryStream> VectorizeAnew(const std::u16string& VectorName) {
  RefPtr<TStringList> Lines = New<TStringList>();
  TFontParams Font = DefaultFontParams();
  DecodeVectorTextName(DecodeTextMarkup(VectorName), Lines.Get(), Font);
  std::vector<std::u16string> L;
  for (int32_t I = 0; I < Lines->Count(); ++I) L.push_back(Lines->Get(I));
  RefPtr<TCachedVectorText> Text = CreateCachedVectorText(Font, L);
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  Text->SaveToStream(S.Get());
  return S;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFileAccessorCacheReader

TFontCache* TFileAccessorCacheReader::GetFontGlyphs(const std::u16string& FontKey) {
  TGlyphCache* Cache = GetGlyphCache();
  if (!Cache) return nullptr;
  int32_t Index = -1;
  {
    GlyphCacheGuard Guard;
    if (TFontCache* Found = Cache->FindFontCache(FontKey, Index)) return Found;
  }
  if (!OpenFile || std::find(Missing.begin(), Missing.end(), FontKey) != Missing.end()) return nullptr;
  // The entry is opened and read outside the glyph-cache lock: the file accessor has locks of
  // its own, and a thread holding one of those may be waiting for the glyph cache.
  RefPtr<TStream> S = OpenFile(VectTextCachePrefix + FontKey);
  if (!S) {
    Missing.push_back(FontKey);
    return nullptr;
  }
  RefPtr<TFontCache> Fonts = New<TFontCache>();
  try {
    Fonts->LoadFromStream(S.Get());
  } catch (const EStreamReadError&) {
    Missing.push_back(FontKey);
    return nullptr;
  }
  GlyphCacheGuard Guard;
  // Another thread may have read the same font meanwhile.
  if (!Cache->FindFontCache(FontKey, Index)) Cache->AddFontCache(std::move(Fonts));
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

TBitmapSize PrepareVectorText(const std::u16string& Name, const TShowFileOpener& OpenFile,
                              RefPtr<TVectorText>& VectorText, TTextParams& Params, bool& PerGlyph) {
  VectorText.Reset();
  PerGlyph = false;
  const std::u16string VectorName = TextResNameToVectorName(Name);
  Params = DefaultTextParams;
  {
    RefPtr<TStringList> Scratch = New<TStringList>();
    DecodeTextResName(DecodeTextMarkup(Name), Scratch.Get(), Params, PerGlyph);
  }
  RefPtr<TStream> Stream;
  if (OpenFile) Stream = OpenFile(EncodeValueText(VectorName).ToUnicodeStr());
  RefPtr<TFileAccessorCacheReader> Reader = New<TFileAccessorCacheReader>(OpenFile);
  const TFontNameEvent OnFont = BindMethod<&TFileAccessorCacheReader::FontRead>(Reader.Get());

  RefPtr<TCachedVectorText> Text;
  if (Stream) {
    try {
      TCachedVectorText::LoadFromStream(Text, Stream.Get(), OnFont);
    } catch (const EStreamReadError&) {
      Text.Reset();  // a damaged entry: the text is made from the fonts instead
    }
  }
  if (!Text) {
    RefPtr<TMemoryStream> Made = VectorizeAnew(VectorName);
    TCachedVectorText::LoadFromStream(Text, Made.Get(), OnFont);
  }
  const TFloatPoint Size = Text->GetBitmapSize(Params.Scale, float(Params.LineSpacing));
  VectorText = std::move(Text);
  return {PixelExtent(Size.X), PixelExtent(Size.Y)};
}

// ---------------------------------------------------------------------------------------------
// TVectorTextInfo

void TVectorTextInfo::Load(const std::u16string& AName, const TShowFileOpener& OpenFile) {
  Clear();
  Name = AName;
  Size = PrepareVectorText(AName, OpenFile, VectorText, Params, PerGlyph);
}

void TVectorTextInfo::Clear() { VectorText.Reset(); }

bool TVectorTextInfo::IsLoaded(const std::u16string& AName) const { return VectorText && Name == AName; }

void TVectorTextInfo::GetBounds(TFloatRect& Rect, double Scale) const {
  Rect = TFloatRect();
  if (!VectorText) return;
  VectorText->GetTextRect(Rect, Scale == 0 ? Params.Scale : Scale, float(Params.LineSpacing));
}

double TVectorTextInfo::GetLineHeight() const { return VectorText ? VectorText->GetLineHeight(Params.Scale) : 0; }

// ---------------------------------------------------------------------------------------------
// TTextBitmapStore

TTextBitmapStore::TTextBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* PixelFormat,
                                   const TStoreHook& Hook, RefPtr<TVectorText> VectorText, const TTextParams& Params,
                                   bool PerGlyph)
    : inherited(Name, Size, PixelFormat, Hook) {
  Info.Name = Name;
  Info.VectorText = std::move(VectorText);
  Info.Params = Params;
  Info.PerGlyph = PerGlyph;
  Info.Size = Size;
}

void TTextBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  Rec.Bitmap.Reset();
  Rec.Owned = false;
  Rec.Level = Level;
  if (Level != 0) return;
  const TTextParams& P = Info.Params;
  RefPtr<TTextProducer> Producer = New<TTextProducer>();
  Producer->LineRects.Clear();
  Producer->SetVectorText(Info.VectorText);
  Producer->Alignment = P.TextAlign;
  Producer->LineSpacing = float(P.LineSpacing);
  const bool Underline = (P.FontStyle & fs_Underline) != 0;
  const bool StrikeOut = (P.FontStyle & fs_StrikeOut) != 0;
  const TFloatPoint Offset{P.OffsetX, P.OffsetY};
  RefPtr<TBitmap> Bitmap;
  if (Info.PerGlyph) {
    TxtBmpListClear(GlyphItems);
    Producer->RenderGlyphBitmaps(WhiteText, ClearWhite, P.Scale, Underline, StrikeOut, Offset, GlyphItems);
    GlyphBitmaps.clear();
    GlyphBitmaps.reserve(size_t(TxtBmpListCount(GlyphItems)));
    for (int32_t I = 0; I < TxtBmpListCount(GlyphItems); ++I) {
      TTxtBmpItem* Item = TxtBmpListItem(GlyphItems, I);
      GlyphBitmaps.push_back(Item && Item->Bitmap ? Item->Bitmap->Clone() : nullptr);
    }
    Bitmap = EmptyLevel();
  } else {
    RefPtr<TImage> Image =
        Producer->RenderEx(WhiteText, ClearWhite, P.Scale, Underline, StrikeOut, Offset, u"txtbitmapstore");
    // No rendering (a text larger than any bitmap): an empty level rather than none.
    TBitmap* Rendered = Image ? Image->GetBitmap() : nullptr;
    Bitmap = Rendered ? Rendered->Clone() : EmptyLevel();
  }
  AddTag(New<TRectListWrapper>(Producer->LineRects).Get());
  Producer.Reset();
  Rec.Bitmap = std::move(Bitmap);
  Rec.Owned = true;
  Rec.Level = 0;
}

void TTextBitmapStore::Dispose() {
  TxtBmpListClear(GlyphItems);
  GlyphBitmaps.clear();
  Info.Clear();
  inherited::Dispose();
}

RefPtr<TTextBitmapStore> CreateTextBitmapStore(const std::u16string& Name, const TShowFileOpener& OpenFile) {
  RefPtr<TVectorText> Text;
  TTextParams Params;
  bool PerGlyph = false;
  const TBitmapSize Size = PrepareVectorText(Name, OpenFile, Text, Params, PerGlyph);
  return New<TTextBitmapStore>(Name, Size, PixelFormatByName(u"A8R8G8B8"), TStoreHook(), std::move(Text), Params,
                               PerGlyph);
}

}  // namespace app
