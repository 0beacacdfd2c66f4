#include "textobjects/kvTextImage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/kvIniInterfaces.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kvStream.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kvPixelFormat.h"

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

// The most halvings of a scale tried: from the largest double to below a pixel of any text.
constexpr int32_t MaxHalvings = 2200;
// The coarsest level a store has: one pixel, whatever its size (ReducedExtent).
constexpr int32_t MaxStoreLevel = 31;

// Whether Text rendered at Scale fits a texture and MaxTextPicturePixels, and paints within
// MaxTextInkPixels. The name keeps six digits of the scale: the store's rendering at the scale
// read back gets that much room.
bool RenderingFits(TVectorText& Text, double Scale, float Spacing) {
  constexpr double Room = 1.00001;
  if (Text.InkPixels(Scale * Room) > MaxTextInkPixels) return false;
  const TFloatPoint Size = Text.GetBitmapSize(Scale * Room, Spacing);
  return Size.X <= float(MaxLevelSide) && Size.Y <= float(MaxLevelSide) &&
         double(Size.X) * Size.Y <= MaxTextPicturePixels;
}

// How many times Scale is halved before a rendering fits (RenderingFits); -1 when it never does.
int32_t HalvingsToFit(TVectorText& Text, double Scale, float Spacing) {
  if (!std::isfinite(Scale)) return -1;
  // The ink alone first: it needs no layout, and a scale read from a name may be huge.
  int32_t Halvings = 0;
  while (Halvings < MaxHalvings && Text.InkPixels(std::ldexp(Scale, -Halvings)) > MaxTextInkPixels) ++Halvings;
  for (; Halvings < MaxHalvings; ++Halvings) {
    const double S = std::ldexp(Scale, -Halvings);
    if (RenderingFits(Text, S, Spacing)) return Halvings;
    // Nothing gets cheaper below a scale of nothing: the glyphs' count alone is too much.
    if (S == 0) return -1;
  }
  return -1;
}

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

double FitTextRenderScale(TVectorText& Text, double Scale, float Spacing) {
  const int32_t Halvings = HalvingsToFit(Text, Scale, Spacing);
  return Halvings < 0 ? 0 : std::ldexp(Scale, -Halvings);
}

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
  // A text of no size (larger than any bitmap), or whose glyphs cost too much at every level
  // down to a pixel, paints nothing.
  const int32_t Halvings = Info.VectorText && Size.Width > 0 && Size.Height > 0
                               ? HalvingsToFit(*Info.VectorText, Params.Scale, float(Params.LineSpacing))
                               : -1;
  FPaintable = Halvings >= 0 && Halvings <= MaxStoreLevel;
  FCeiling = std::max(inherited::CeilingLevel(), FPaintable ? Halvings : 0);
}

double TTextBitmapStore::LevelScale(int32_t Level) const { return std::ldexp(Info.Params.Scale, -Level); }

TFloatPoint TTextBitmapStore::LevelOffset(int32_t Level) const {
  // The producer puts the text one pixel in from the edge, plus the offset, at every scale.
  const auto Halved = [Level](float V) { return float(std::ldexp(double(V) + 1, -Level) - 1); };
  return {Halved(Info.Params.OffsetX), Halved(Info.Params.OffsetY)};
}

RefPtr<TTextProducer> TTextBitmapStore::NewProducer() const {
  RefPtr<TTextProducer> Producer = New<TTextProducer>();
  Producer->SetVectorText(Info.VectorText);
  Producer->Alignment = Info.Params.TextAlign;
  Producer->LineSpacing = float(Info.Params.LineSpacing);
  return Producer;
}

RefPtr<TBitmap> TTextBitmapStore::RenderLevel(int32_t Level) {
  const TTextParams& P = Info.Params;
  const TBitmapSize Size = ReducedSize({Params.Width, Params.Height}, Level);
  RefPtr<TTextProducer> Producer = NewProducer();
  RefPtr<TImage> Image = Producer->RenderEx(WhiteText, ClearWhite, LevelScale(Level), (P.FontStyle & fs_Underline) != 0,
                                            (P.FontStyle & fs_StrikeOut) != 0, LevelOffset(Level), u"txtbitmapstore");
  // The rendering is shown as this level: one to one, at the level's size.
  RefPtr<TBitmap> Rendered = ShownPixels(Image.Get(), NaturalSize(Size)).Bitmap;
  // No rendering (the painter refused it): an empty level rather than none.
  if (!Rendered) return EmptyLevel();
  if (Rendered->Width == Size.Width && Rendered->Height == Size.Height) return Rendered;
  // A rendering at a halved scale rounds its sides on its own: it is cut or widened to the level.
  RefPtr<TDirectBitmap> Level0Sized = New<TDirectBitmap>(Size.Width, Size.Height, PixelFormatA8R8G8B8);
  Level0Sized->FillRect(TRect{0, 0, Size.Width, Size.Height}, ClearWhite);
  Level0Sized->CopyRect(TRect{0, 0, std::min(Size.Width, Rendered->Width), std::min(Size.Height, Rendered->Height)},
                        Rendered.Get(), TPoint{0, 0});
  return Level0Sized;
}

void TTextBitmapStore::RenderGlyphs() {
  if (TxtBmpListCount(GlyphItems) > 0) return;
  const TTextParams& P = Info.Params;
  RefPtr<TTextProducer> Producer = NewProducer();
  Producer->RenderGlyphBitmaps(WhiteText, ClearWhite, LevelScale(FCeiling), (P.FontStyle & fs_Underline) != 0,
                               (P.FontStyle & fs_StrikeOut) != 0, LevelOffset(FCeiling), GlyphItems);
  GlyphBitmaps.clear();
  GlyphBitmaps.reserve(size_t(TxtBmpListCount(GlyphItems)));
  for (int32_t I = 0; I < TxtBmpListCount(GlyphItems); ++I) {
    TTxtBmpItem* Item = TxtBmpListItem(GlyphItems, I);
    GlyphBitmaps.push_back(Item && Item->Bitmap ? Item->Bitmap->Clone() : nullptr);
  }
}

void TTextBitmapStore::TagLines() {
  if (FLinesTagged) return;
  FLinesTagged = true;
  RefPtr<TTextProducer> Producer = NewProducer();
  Producer->PlaceLines(LevelScale(0), LevelOffset(0));
  AddTag(New<TRectListWrapper>(Producer->LineRects).Get());
}

void TTextBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  Rec.Bitmap.Reset();
  Rec.Owned = true;
  Rec.Level = Level;
  if (!Info.VectorText) {
    Rec.Bitmap = EmptyLevel();
    return;
  }
  TagLines();
  if (!FPaintable || Level < FCeiling) {
    // Nothing is painted, and no level finer than the ceiling is: the caller gets it empty.
    Rec.Bitmap = EmptyLevel();
    return;
  }
  if (Info.PerGlyph) {
    RenderGlyphs();
    Rec.Bitmap = EmptyLevel();
    return;
  }
  // A level halved from a finer one held costs less than rendering it again.
  for (int32_t Finer = FCeiling; Finer < Level; ++Finer)
    if (HasLevel(Finer)) return;
  Rec.Bitmap = RenderLevel(Level);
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
