#include "transitions/generators/ButtonGenerator2.h"

#include <algorithm>

#include "controls/kvColorParamUtils.h"
#include "controls/kvNinePatchUtils.h"
#include "raster/kvRasterizerUtils.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxExceptions.h"
#include "imaging/SysBitmap.h"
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

TSysBitmap* PixelsOf(TImage* Image) {
  if (Image == nullptr || !Image->Store) return nullptr;
  return dynamic_cast<TSysBitmap*>(Image->Store->GetBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::Class));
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
  Bitmaps.clear();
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
  Bitmaps.clear();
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
  auto It = Bitmaps.find(Key);
  if (It == Bitmaps.end()) It = Bitmaps.emplace(Key, Loader ? Loader(Key) : nullptr).first;
  return It->second.Get();
}

bool TButtonProducer::Stopped() {
  bool Stop = false;
  if (Progress) Progress(this, Stop);
  return Stop;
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

// Out and the layout of one composition; every read and write is held inside its bitmap.
struct TComposer {
  TSysBitmap* Out;
  int32_t W, FH, LW, TH, RW, BH;

  static uint32_t Pixel(TSysBitmap* S, int32_t X, int32_t Y) {
    if (X < 0 || Y < 0 || X >= S->Width || Y >= S->Height) return 0;
    return S->Row32(Y)[X];
  }
  void Put(int32_t X, int32_t Y, uint32_t C) {
    if (X >= 0 && Y >= 0 && X < Out->Width && Y < Out->Height) Out->Row32(Y)[X] = C;
  }
  void FillInner(int32_t Y, uint32_t C) {
    for (int32_t X = std::max(LW, 0); X < std::min(W - RW, W); ++X) Put(X, Y, C);
  }
  void CopyColumns(TSysBitmap* S, int32_t SY, int32_t DY, int32_t X1, int32_t X2, int32_t DX) {
    for (int64_t K = 0; K < int64_t(X2) - X1 && K < W; ++K)
      Put(int32_t(std::clamp<int64_t>(DX + K, -1, W)), DY, Pixel(S, int32_t(X1 + K), SY));
  }
};

}  // namespace

RefPtr<TImage> TButtonProducer::GetStateImage(int32_t State, bool IsCustom, int32_t Width, int32_t Hue,
                                              int32_t Saturation, int32_t Lightness) {
  if (State < 0 || State > 2 || !IsPaintSizeValid(Width, FaceHeight)) return nullptr;
  const TBtnIniString* R = &Regions[size_t(State * 9)];
  TImage* Face = Faces[size_t(State)].Get();
  RefPtr<TSysBitmap> Out = CreateDirectSysBitmap(Width, FaceHeight, PixelFormatA8R8G8B8);
  // Widths from a damaged skin may be anything: held where no sum below can overflow.
  auto Span = [](int64_t A, int64_t B) { return int32_t(std::clamp<int64_t>(B - A, -(1 << 30), 1 << 30)); };
  TComposer C{Out.Get(), Width, FaceHeight, Span(0, R[br_Left].X2), Span(0, R[br_Top].Y2),
              Span(R[br_Right].X1, R[br_Right].X2), Span(R[br_Bottom].Y1, R[br_Bottom].Y2)};
  auto Source = [&](const TBtnIniString& Region) -> TSysBitmap* {
    TImage* I = Face != nullptr ? Face : CachedImage(Region.Name);
    if (I == nullptr || I->Params.Width != FaceWidth || I->Params.Height != FaceHeight) return nullptr;
    return PixelsOf(I);
  };
  if (IsCustom) {
    TSysBitmap* S = Source(R[br_Center]);
    if (S == nullptr) return MakeErrorImage(std::u16string(IncorrectImageText) + R[br_Center].Name);
    T9Patch Patch;
    Init9Patch(Patch, S, C.LW, C.TH, C.RW, C.BH);
    Draw9Patch(static_cast<TSysDirectWrapper*>(Out.Get())->Bitmap.Get(), {0, 0, Width, FaceHeight}, Patch);
    Free9Patch(Patch);
  } else {
    static constexpr TBtnRegion Order[9] = {br_Center, br_Top,      br_Bottom,      br_Left,      br_Right,
                                            br_LeftTop, br_RightTop, br_RightBottom, br_LeftBottom};
    for (TBtnRegion K : Order) {
      const TBtnIniString& G = R[K];
      TSysBitmap* S = Source(G);
      if (S == nullptr) return MakeErrorImage(std::u16string(IncorrectImageText) + G.Name);
      // Source rows are bounded by the source bitmap, so a damaged region cannot loop for long.
      const int32_t Y1 = std::max(G.Y1, 0), Y2 = std::min(G.Y2, S->Height);
      const int32_t RowOut = FaceHeight - C.BH, ColOut = Width - C.RW;
      auto Shifted = [&](int32_t Base, int32_t Y, int32_t From) {
        return int32_t(std::clamp<int64_t>(int64_t(Base) + Y - From, -1, FaceHeight));
      };
      switch (K) {
        case br_Center:
          for (int32_t Y = std::max(C.TH, 0); Y < std::min(RowOut, FaceHeight); ++Y) {
            C.FillInner(Y, TComposer::Pixel(S, G.X1, Y));
            if (Stopped()) break;
          }
          break;
        case br_Top:
        case br_Bottom:
          for (int32_t Y = Y1; Y < Y2; ++Y) {
            C.FillInner(K == br_Top ? Y : Shifted(RowOut, Y, G.Y1), TComposer::Pixel(S, G.X1, Y));
            if (Stopped()) break;
          }
          break;
        case br_Left:
        case br_Right:
          for (int32_t Y = std::max(C.TH, 0); Y < std::min(RowOut, FaceHeight); ++Y) {
            C.CopyColumns(S, Y, Y, G.X1, G.X2, K == br_Left ? G.X1 : ColOut);
            if (Stopped()) break;
          }
          break;
        default: {
          const bool Lower = K == br_RightBottom || K == br_LeftBottom;
          const bool RightSide = K == br_RightTop || K == br_RightBottom;
          for (int32_t Y = Y1; Y < Y2; ++Y) {
            C.CopyColumns(S, Y, Lower ? Shifted(RowOut, Y, G.Y1) : Y, G.X1, G.X2, RightSide ? ColOut : G.X1);
            if (Stopped()) break;
          }
          break;
        }
      }
    }
  }
  if (Hue != 0 || Saturation != 0 || Lightness != 0)
    ShiftHSLRect(Out.Get(), {0, 0, Width, FaceHeight}, this, Hue, Saturation, Lightness);
  return ImageFromBitmap(Out, FormatButtonResourceName(Name, State, Width, Hue, Saturation, Lightness));
}

// ---------------------------------------------------------------------------------------------
// TButtonProducerHost

TButtonProducer* TButtonProducerHost::GetProducer(const std::u16string& ButtonName) {
  for (auto It = Producers.rbegin(); It != Producers.rend(); ++It)
    if ((*It)->Name == ButtonName) return It->Get();
  RefPtr<TButtonProducer> P = New<TButtonProducer>();
  P->Loader = Loader;
  P->Progress = Progress;
  Producers.push_back(P);
  return P.Get();
}

void TButtonProducerHost::Dispose() {
  Producers.clear();
  inherited::Dispose();
}

}  // namespace app
