#include "transitions/generators/ButtonGenerator2.h"

#include <algorithm>
#include <limits>

#include "controls/kvColorParamUtils.h"
#include "controls/kvNinePatchUtils.h"
#include "raster/kvRasterizerUtils.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxExceptions.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "text/kvTextProducer2.h"
#include "transitions/generators/GeneratorNames.h"
#include "transitions/generators/kvBtnWizzard.h"

namespace app {

namespace {

constexpr std::u16string_view StateSections[3] = {u"NormalState", u"HoverState", u"ClickState"};
constexpr std::u16string_view PresetNames[3] = {u"preset_normal", u"preset_hover", u"preset_click"};
constexpr std::u16string_view KeyOf[9] = {u"LeftTop",     u"Top",    u"RightTop",   u"Right", u"RightBottom",
                                          u"Bottom",      u"LeftBottom", u"Left",   u"Center"};

int32_t IntField(std::u16string_view F) {
  int32_t V = 0;
  while (!F.empty() && F.front() == u' ') F.remove_prefix(1);  // "name, 0, 0" is read as written
  return TryParseNameInt(F, V) ? V : 0;
}

TBtnIniString ReadRegion(TIniFile* Document, std::u16string_view Section, std::u16string_view Key) {
  TBtnIniString R;
  const std::u16string Text = IniReadString(Document, Section, Key, std::u16string());
  std::vector<std::u16string_view> Items;
  size_t From = 0;
  while (From <= Text.size()) {
    const size_t C = Text.find(u',', From);
    const size_t End = C == std::u16string::npos ? Text.size() : C;
    Items.push_back(std::u16string_view(Text).substr(From, End - From));
    From = End + 1;
  }
  if (!Items.empty() && !Text.empty()) R.Name = std::u16string(Items[0]);
  int32_t* Numbers[4] = {&R.X1, &R.Y1, &R.X2, &R.Y2};
  for (size_t K = 1; K < Items.size() && K <= 4; ++K) *Numbers[K - 1] = IntField(Items[K]);
  return R;
}

uint8_t FilteringOf(const std::u16string& Text) {
  if (SameTextFolded(Text, u"Nearest")) return 0;
  if (SameTextFolded(Text, u"Bilinear")) return 1;
  return 2;
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

std::u16string FormatButtonResourceName(const std::u16string& ButtonName, int32_t State, int32_t Width, int32_t Hue,
                                        int32_t Saturation, int32_t Lightness) {
  return std::u16string(ButtonNamePrefix) + IntToStr(State) + u':' + IntToStr(Width) + u':' + IntToStr(Hue) + u':' +
         IntToStr(Saturation) + u':' + IntToStr(Lightness) + u':' + ButtonName;
}

void ParseButtonResourceName(std::u16string_view Name, TButtonResourceName& Out) {
  Out.ButtonName.clear();
  if (Name.size() < ButtonNamePrefix.size()) return;
  const auto Fields = SplitNameFields(Name, ButtonNamePrefix.size(), 6);
  int32_t* Numbers[4] = {&Out.Width, &Out.Hue, &Out.Saturation, &Out.Lightness};
  for (size_t K = 0; K < Fields.size(); ++K) {
    if (K == 0) Out.State = uint8_t(IntField(Fields[0]));
    else if (K <= 4) *Numbers[K - 1] = IntField(Fields[K]);
    else Out.ButtonName = std::u16string(Fields[K]);
  }
}

void ParseCustomButtonName(std::u16string_view Name, uint8_t& State, std::u16string& Style) {
  Style.clear();
  const auto Fields = SplitNameFields(Name, 0, 3);
  if (Fields.size() > 1) State = uint8_t(IntField(Fields[1]));
  if (Fields.size() > 2) Style = std::u16string(Fields[2]);
}

// ---------------------------------------------------------------------------------------------
// TButtonProducer

void TButtonProducer::Dispose() {
  for (RefPtr<TImage>& F : Faces) F.Reset();
  std::map<std::u16string, RefPtr<TImage>> Gone;  // released outside the lock
  {
    std::lock_guard G(BitmapsLock);
    Gone.swap(Bitmaps);
  }
  Gone.clear();
  inherited::Dispose();
}

void TButtonProducer::LoadSpec(TIniFile* Document) {
  APP_ASSERT(Document != nullptr, u"Assertion failed (ButtonGenerator2, line 331)");
  for (int32_t S = 0; S < 3; ++S)
    for (int32_t K = 0; K < 9; ++K) Regions[size_t(S * 9 + K)] = ReadRegion(Document, StateSections[S], KeyOf[K]);
  TIniSection* Text = Document->FindSection(u"TextParams");
  TextColor = ReadColorAlpha(Text != nullptr ? Text->FindKey(u"Color") : nullptr, TFColor{0, 0, 0});
  BtnOffset = float(IniReadFloat(Document, u"TextParams", u"BtnOffset", 0));
  BtnMinWidth = float(IniReadFloat(Document, u"TextParams", u"BtnMinWidth", 0));
  Filtering = FilteringOf(IniReadString(Document, u"TextParams", u"Filtering", u"Default"));
  FaceWidth = Regions[br_Right].X2;
  FaceHeight = Regions[br_Bottom].Y2;
  {
    std::lock_guard G(BitmapsLock);
    Bitmaps.clear();
  }
  Valid = true;
}

void TButtonProducer::Assign(TStream* IniStream, const std::u16string& AName) {
  RefPtr<TIniFile> Document = New<TIniFile>();
  if (IniStream != nullptr) IniLoadFromStreamBounded(Document.Get(), IniStream, 1 << 20, 4096);
  Name = AName;
  LoadSpec(Document.Get());
}

void TButtonProducer::Setup(const std::u16string& Style, const TNamedImageSource& Images) {
  Name = std::u16string(CustomButtonPrefix) + Style;
  RefPtr<TButtonGenerator> Generator = New<TButtonGenerator>();
  Generator->LoadStyle(Style);
  std::u16string Ini;
  for (int32_t S = 0; S < 3; ++S) {
    Faces[size_t(S)] = Images ? Images(std::u16string(CustomButtonPrefix) + IntToStr(S) + u':' + Style) : nullptr;
    const TRect C = Generator->GetContentRect(S);
    const int32_t L = C.Left, T = C.Top, R = C.Right, B = C.Bottom;
    const int32_t W = Faces[size_t(S)] ? Faces[size_t(S)]->Params.Width : 0;
    const int32_t H = Faces[size_t(S)] ? Faces[size_t(S)]->Params.Height : 0;
    const int32_t Boxes[9][4] = {{0, 0, L, T}, {L, 0, R, T}, {R, 0, W, T}, {R, T, W, B}, {R, B, W, H},
                                 {L, B, R, H}, {0, B, L, H}, {0, T, L, B}, {L, T, R, B}};
    Ini += u"[" + std::u16string(StateSections[S]) + u"]\r\n";
    for (int32_t K = 0; K < 9; ++K) {
      Ini += std::u16string(KeyOf[K]) + u'=' + std::u16string(PresetNames[S]);
      for (int32_t V : Boxes[K]) Ini += u',' + IntToStr(V);
      Ini += u"\r\n";
    }
  }
  Ini += u"[TextParams]\r\nColor=0,0,0\r\nBtnOffset=50\r\nBtnMinWidth=100\r\nFiltering=Default\r\n";
  std::string Utf8;
  for (char16_t Ch : Ini) Utf8.push_back(char(Ch));  // ASCII only: names and numbers
  RefPtr<TIniFile> Document = New<TIniFile>();
  RefPtr<TStringStream> Stream = New<TStringStream>(std::move(Utf8));
  IniLoadFromStream(Document.Get(), Stream.Get());
  LoadSpec(Document.Get());
}

TImage* TButtonProducer::CachedImage(const std::u16string& BitmapName) {
  const std::u16string Key = Name + u'\\' + BitmapName;
  {
    std::lock_guard G(BitmapsLock);
    if (auto It = Bitmaps.find(Key); It != Bitmaps.end()) return It->second.Get();
  }
  RefPtr<TImage> Loaded = Loader ? Loader(Key) : nullptr;
  // Another thread may have loaded it meanwhile: the first one stays.
  std::lock_guard G(BitmapsLock);
  return Bitmaps.emplace(Key, std::move(Loaded)).first->second.Get();
}

RefPtr<TImage> TButtonProducer::MakeErrorImage(const std::u16string& Text) {
  TFontParams Font;
  Font.Name = u"Arial";
  const std::u16string Lines[1] = {Text};
  RefPtr<TTextProducer> Producer = New<TTextProducer>();
  Producer->SetVectorText(CreateSimpleVectorText(Font, Lines));
  RefPtr<TImage> Image = Producer->RenderEx(0xFFFFFF00u, 0xFF0000FFu, 1.0, false, false, {0, 0}, Text);
  if (Image) return Image;
  // Without a vector-text service the message still stands in for the button, as a blue block.
  RefPtr<TSysBitmap> Block = CreateSysBitmap(16, 16, PixelFormatA8R8G8B8);
  Block->FillRect({0, 0, 16, 16}, 0xFF0000FFu);
  return ImageFromBitmap(Block, Text);
}

namespace {

// The level-0 pixel that stands for pixel I of level Level along a side of Size pixels: the
// middle of its block (the block itself at level 0).
int64_t Representative(int32_t I, int32_t Level, int32_t Size) {
  const int64_t Start = int64_t(I) << Level;
  return Start + std::min<int64_t>(int64_t(1) << Level, Size - Start) / 2;
}

// A length of level 0 at Level, rounded to the nearest pixel.
int32_t LengthAt(int32_t Length, int32_t Level) {
  return Level == 0 ? Length : int32_t((int64_t(Length) + (int64_t(1) << (Level - 1))) >> Level);
}

// Where one region of a skin puts its pixels along one side of the face: destination pixels
// From .. To - 1 of level 0 take source pixel Value (Constant) or their own index plus Offset.
struct TRegionAxis {
  int64_t From = 0, To = 0;
  bool Constant = false;
  int64_t Value = 0;  // Constant; else Offset
};

// Marks a pixel of the level that the region leaves as it is.
constexpr int64_t Untouched = std::numeric_limits<int64_t>::min();

// The source pixel along the side for each pixel of the level, or Untouched.
std::vector<int64_t> AxisAtLevel(const TRegionAxis& A, int32_t Level, int32_t Size, int32_t Extent) {
  std::vector<int64_t> Map(size_t(Extent), Untouched);
  for (int32_t I = 0; I < Extent; ++I) {
    const int64_t D = Representative(I, Level, Size);
    if (D < A.From || D >= A.To) continue;
    // A source pixel outside the bitmap reads as transparent black, as the composition always did.
    Map[size_t(I)] = A.Constant ? A.Value : D + A.Value;
  }
  return Map;
}

// A state image whose levels are composed when asked for, each at its own size from the skin's
// (or the custom face's) level of the same depth: a pixel of level L takes what the composition
// at full size puts on the middle pixel of its block, read from the source's level L. Level 0 is
// the composition at full size, pixel for pixel; nothing finer than the level asked for is made
// or read. A long composition gives way through the store's progress (the rest of a region is
// skipped when it asks to stop).
class TButtonStateStore : public TSysBitmapStore {
public:
  TButtonStateStore(const std::u16string& Name, int32_t AWidth, int32_t FaceWidth, int32_t FaceHeight, bool ACustom,
                    const TBtnIniString* ARegions, std::array<RefPtr<TImage>, 9>&& ASources)
      : TSysBitmapStore(Name, {AWidth, FaceHeight}, PixelFormatA8R8G8B8, TStoreHook{}),
        Width(AWidth), FW(FaceWidth), FH(FaceHeight), Custom(ACustom), Sources(std::move(ASources)) {
    std::copy_n(ARegions, 9, Regions.begin());
    // Widths from a damaged skin may be anything: held where no sum below can overflow.
    auto Span = [](int64_t A, int64_t B) { return int32_t(std::clamp<int64_t>(B - A, -(1 << 30), 1 << 30)); };
    LW = Span(0, Regions[br_Left].X2);
    TH = Span(0, Regions[br_Top].Y2);
    RW = Span(Regions[br_Right].X1, Regions[br_Right].X2);
    BH = Span(Regions[br_Bottom].Y1, Regions[br_Bottom].Y2);
  }

  int32_t Hue = 0, Saturation = 0, Lightness = 0;

  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    if (HasFinerLevel(Level)) return;
    const TBitmapSize Size = ReducedSize({Width, FH}, Level);
    RefPtr<TSysDirectWrapper> Out = CreateDirectSysBitmap(Size.Width, Size.Height, PixelFormatA8R8G8B8);
    Rows = Size.Height;
    Done = 0;
    if (Custom)
      ComposeNinePatch(Out.Get(), Level);
    else
      ComposeSkin(Out.Get(), Level);
    if (Hue != 0 || Saturation != 0 || Lightness != 0)
      ShiftHSLRect(Out.Get(), {0, 0, Size.Width, Size.Height}, this, Hue, Saturation, Lightness);
    Rec.Bitmap = std::move(Out);
    Rec.Owned = true;
    Rec.Level = Level;
  }

protected:
  void Dispose() override {
    for (RefPtr<TImage>& S : Sources) S.Reset();
    TSysBitmapStore::Dispose();
  }

private:
  int32_t Width, FW, FH;
  bool Custom;
  std::array<TBtnIniString, 9> Regions;
  std::array<RefPtr<TImage>, 9> Sources;  // the checked picture of each region (custom: the face)
  int32_t LW = 0, TH = 0, RW = 0, BH = 0;
  int32_t Rows = 0, Done = 0;

  bool RowDone() {
    ++Done;
    return !Progress || Progress.Proc(Progress.UserData, std::min(1.0f, float(Done) / float(std::max(Rows, 1))));
  }

  // A source (a picture of the face's size) for level Level of the face: shown at that level's
  // size, it gives that level, or a coarser one where that level is beyond its texture ceiling;
  // Got is the level it gave. Null when it gives nothing.
  static RefPtr<TSysBitmap> SourceLevel(TImage* Image, int32_t Level, int32_t& Got) {
    const TBitmapSize Size = ReducedSize({Image->Params.Width, Image->Params.Height}, Level);
    const TShownPixels P =
        ShownPixels(Image, {double(Size.Width), double(Size.Height)}, PixelFormatA8R8G8B8, &TSysBitmap::Class);
    Got = P.Level;
    return RefPtr<TSysBitmap>(dynamic_cast<TSysBitmap*>(P.Bitmap.Get()));
  }

  // The custom face stretched as a nine-patch, its margins taken to the level it comes at.
  void ComposeNinePatch(TSysDirectWrapper* Out, int32_t Level) {
    int32_t At = Level;
    RefPtr<TSysBitmap> S = SourceLevel(Sources[br_Center].Get(), Level, At);
    if (S == nullptr) return;
    T9Patch Patch;
    Init9Patch(Patch, S.Get(), LengthAt(LW, At), LengthAt(TH, At), LengthAt(RW, At), LengthAt(BH, At));
    Draw9Patch(Out->Bitmap.Get(), {0, 0, Out->Width, Out->Height}, Patch);
    Free9Patch(Patch);
  }

  // The skin's nine regions laid out edge to edge, the middle pieces repeating one column or row.
  void ComposeSkin(TSysDirectWrapper* Out, int32_t Level) {
    const int32_t RowOut = FH - BH, ColOut = Width - RW;
    const TRegionAxis InnerColumns{std::max(LW, 0), std::min(ColOut, Width), true, 0};
    const TRegionAxis InnerRows{std::max(TH, 0), std::min(RowOut, FH), false, 0};
    static constexpr TBtnRegion Order[9] = {br_Center, br_Top,      br_Bottom,      br_Left,      br_Right,
                                            br_LeftTop, br_RightTop, br_RightBottom, br_LeftBottom};
    for (TBtnRegion K : Order) {
      const TBtnIniString& G = Regions[size_t(K)];
      // The source rows a top or bottom piece copies are those the bitmap has.
      const int64_t Y1 = std::max(G.Y1, 0), Y2 = std::min(G.Y2, FH);
      const TRegionAxis TopRows{Y1, Y2, false, 0};
      const TRegionAxis BottomRows{int64_t(RowOut) + Y1 - G.Y1, int64_t(RowOut) + Y2 - G.Y1, false,
                                   int64_t(G.Y1) - RowOut};
      const int64_t Columns = std::min<int64_t>(int64_t(G.X2) - G.X1, Width);
      const TRegionAxis LeftColumns{G.X1, G.X1 + Columns, false, 0};
      const TRegionAxis RightColumns{ColOut, ColOut + Columns, false, int64_t(G.X1) - ColOut};
      TRegionAxis X = InnerColumns, Y = InnerRows;
      switch (K) {
        case br_Center: X.Value = G.X1; break;
        case br_Top: X.Value = G.X1; Y = TopRows; break;
        case br_Bottom: X.Value = G.X1; Y = BottomRows; break;
        case br_Left: X = LeftColumns; break;
        case br_Right: X = RightColumns; break;
        case br_LeftTop: X = LeftColumns; Y = TopRows; break;
        case br_RightTop: X = RightColumns; Y = TopRows; break;
        case br_RightBottom: X = RightColumns; Y = BottomRows; break;
        default: X = LeftColumns; Y = BottomRows; break;
      }
      int32_t At = Level;
      RefPtr<TSysBitmap> S = SourceLevel(Sources[size_t(K)].Get(), Level, At);
      if (S == nullptr) continue;
      CopyRegion(Out, S.Get(), At, AxisAtLevel(X, Level, Width, Out->Width), AxisAtLevel(Y, Level, FH, Out->Height));
    }
  }

  // S is the source's level SourceLevel; Columns and SourceRows are in the source's level-0 pixels.
  void CopyRegion(TSysDirectWrapper* Out, TSysBitmap* S, int32_t SourceLevel, const std::vector<int64_t>& Columns,
                  const std::vector<int64_t>& SourceRows) {
    auto Pixel = [&](int64_t X, int64_t Y) -> uint32_t {
      if (X < 0 || Y < 0 || X >= FW || Y >= FH) return 0;
      X >>= SourceLevel;
      Y >>= SourceLevel;
      return X < S->Width && Y < S->Height ? S->Row32(int32_t(Y))[X] : 0;
    };
    for (int32_t Y = 0; Y < Out->Height; ++Y) {
      const int64_t SY = SourceRows[size_t(Y)];
      if (SY == Untouched) continue;
      uint32_t* Row = Out->Row32(Y);
      for (int32_t X = 0; X < Out->Width; ++X)
        if (Columns[size_t(X)] != Untouched) Row[X] = Pixel(Columns[size_t(X)], SY);
      if (!RowDone()) break;
    }
  }
};

}  // namespace

RefPtr<TImage> TButtonProducer::GetStateImage(int32_t State, bool IsCustom, int32_t Width, int32_t Hue,
                                              int32_t Saturation, int32_t Lightness) {
  if (State < 0 || State > 2 || !IsPaintSizeValid(Width, FaceHeight)) return nullptr;
  const TBtnIniString* R = &Regions[size_t(State * 9)];
  TImage* Face = Faces[size_t(State)].Get();
  auto Source = [&](const TBtnIniString& Region) -> TImage* {
    TImage* I = Face != nullptr ? Face : CachedImage(Region.Name);
    if (I == nullptr || !I->Store || I->Params.Width != FaceWidth || I->Params.Height != FaceHeight) return nullptr;
    return I;
  };
  // Every piece is checked now, by the sizes its picture announces; its pixels are read only
  // when a level of the face is made.
  std::array<RefPtr<TImage>, 9> Sources;
  static constexpr TBtnRegion Order[9] = {br_Center, br_Top,      br_Bottom,      br_Left,      br_Right,
                                          br_LeftTop, br_RightTop, br_RightBottom, br_LeftBottom};
  for (TBtnRegion K : Order) {
    const TBtnIniString& G = R[K];
    TImage* S = Source(G);
    if (S == nullptr) return MakeErrorImage(std::u16string(IncorrectImageText) + G.Name);
    Sources[size_t(K)] = RefPtr<TImage>(S);
    if (IsCustom) break;  // a custom face is one picture, the Center region's
  }
  RefPtr<TButtonStateStore> Store =
      New<TButtonStateStore>(FormatButtonResourceName(Name, State, Width, Hue, Saturation, Lightness), Width,
                             FaceWidth, FaceHeight, IsCustom, R, std::move(Sources));
  Store->Hue = Hue;
  Store->Saturation = Saturation;
  Store->Lightness = Lightness;
  return New<TImage>(Store.Get());
}

// ---------------------------------------------------------------------------------------------
// TButtonProducerHost

TButtonProducer* TButtonProducerHost::GetProducer(const std::u16string& ButtonName) {
  std::lock_guard G(ProducersLock);
  for (auto It = Producers.rbegin(); It != Producers.rend(); ++It)
    if ((*It)->Name == ButtonName) return It->Get();
  RefPtr<TButtonProducer> P = New<TButtonProducer>();
  P->Loader = Loader;
  Producers.push_back(P);
  return P.Get();
}

void TButtonProducerHost::Dispose() {
  std::vector<RefPtr<TButtonProducer>> Gone;  // released outside the lock
  {
    std::lock_guard G(ProducersLock);
    Gone.swap(Producers);
  }
  Gone.clear();
  inherited::Dispose();
}

}  // namespace app
