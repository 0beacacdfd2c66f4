#include "transitions/generators/kvBtnWizzard.h"

#include <cmath>

#include "raster/kvRasterizerTypes.h"
#include "raster/kvRasterizerUtils.h"
#include "foundation/kvJSON.h"
#include "foundation/kvJSONParser.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvBitmap.h"

namespace app {

namespace {

int32_t HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// The style text's defaults for a state or member that is missing (not the constructor's).
TButtonFaceStyle MissingStateStyle() {
  TButtonFaceStyle S;
  S.Radius = 0;
  S.Width = 0;
  S.BorderColor = 0;
  S.FillType = 0;
  return S;
}

double NumberAt(TJSONItem* State, std::u16string_view Path, double Default) {
  TJSONItem* I = State != nullptr ? State->FindPath(Path) : nullptr;
  return I != nullptr ? I->AsFloat(Default) : Default;
}

uint32_t ColorAt(TJSONItem* State, std::u16string_view Path, uint32_t Default) {
  TJSONItem* I = State != nullptr ? State->FindPath(Path) : nullptr;
  return I != nullptr ? ReadButtonStyleColor(I->AsString()) : Default;
}

TButtonFaceStyle ReadState(TJSONItem* State) {
  TButtonFaceStyle S = MissingStateStyle();
  if (State == nullptr || !State->IsObject()) return S;
  S.Radius = NumberAt(State, u"Border.Radius", 0);
  S.Width = NumberAt(State, u"Border.Width", 0);
  S.BorderColor = ColorAt(State, u"Border.Color", 0);
  TJSONItem* Fill = State->FindPath(u"FillColor.FillType");
  S.FillType = Fill != nullptr ? uint8_t(Fill->AsInteger(0)) : 0;
  S.Color1 = ColorAt(State, u"FillColor.Color1", 0xFF808080u);
  S.Color2 = ColorAt(State, u"FillColor.Color2", 0xFF808080u);
  S.Color3 = ColorAt(State, u"FillColor.Color3", 0xFF808080u);
  return S;
}

// Radii and widths beyond the face make no sense and, from a damaged style, could ask the
// painter for huge or non-finite paths: they are held to the face's size.
double FaceFraction(double V) { return std::isfinite(V) ? std::clamp(V, 0.0, 1.0) : 0.0; }

}  // namespace

uint32_t ReadButtonStyleColor(std::u16string_view Text) {
  // Pairs: alpha, blue, green, red.
  static constexpr int32_t Shift[4] = {24, 0, 8, 16};
  uint32_t C = 0;
  for (size_t K = 0; K < 4; ++K) {
    if (2 * K + 1 >= Text.size()) break;
    const int32_t Hi = HexDigit(Text[2 * K]), Lo = HexDigit(Text[2 * K + 1]);
    if (Hi < 0 || Lo < 0) continue;
    C |= uint32_t(Hi * 16 + Lo) << Shift[K];
  }
  return C;
}

TButtonGenerator::TButtonGenerator() { Hot = Pressed = Normal; }

void TButtonGenerator::LoadStyle(std::u16string_view StyleText) {
  RefPtr<TJSONItem> Root = ParseJSON(StyleText);
  if (!Root || !Root->IsObject()) {
    Normal = Hot = Pressed = MissingStateStyle();
    return;
  }
  if (TJSONItem* N = Root->FindPath(u"Name")) Name = N->AsString();
  Normal = ReadState(Root->FindPath(u"None"));
  Hot = ReadState(Root->FindPath(u"Hot"));
  Pressed = ReadState(Root->FindPath(u"Pressed"));
}

const TButtonFaceStyle& TButtonGenerator::StyleOf(int32_t State) const {
  return State == 1 ? Hot : State == 2 ? Pressed : Normal;
}

TRect TButtonGenerator::GetContentRect(int32_t State) const {
  const TButtonFaceStyle& S = StyleOf(State);
  constexpr double H = ButtonFaceHeight;
  const int32_t D = int32_t(std::nearbyint(H * FaceFraction(S.Width) / 4 + H * FaceFraction(S.Radius) / 2));
  return {D, D, ButtonFaceWidth - D, ButtonFaceHeight - D};
}

namespace {

// Paints a face into Target, every length multiplied by K: level L of a face is painted at
// K = 2^-L straight at its size, so a face drawn small never costs its full size first.
void PaintFace(TSysDirectWrapper* Target, const TButtonFaceStyle& S, float K) {
  const float W = ButtonFaceWidth * K, H = ButtonFaceHeight * K;
  const float R = float(ButtonFaceHeight * FaceFraction(S.Radius) / 2) * K;
  const float B = float(ButtonFaceHeight * FaceFraction(S.Width) / 4) * K;
  const uint32_t Clear = S.BorderColor & 0x00FFFFFFu;
  if (Clear != 0) Target->Bitmap->FillRect(TRect{0, 0, Target->Width, Target->Height}, Clear);
  RefPtr<TRasterHelper> Painter = New<TRasterHelper>();
  Painter->BeginPaintOn(Target->Bitmap.Get());
  TPath Inner;
  if (R == 0) {
    TPath Frame;
    PathAddFrame(Frame, 0, 0, W, H, B);
    Painter->Color = S.BorderColor;
    Painter->DrawPath(Frame, false);
    PathAddRect(Inner, B, B, W - 2 * B, H - 2 * B);
  } else {
    PathAddRoundRect(Inner, B / 2, B / 2, W - B, H - B, R);
  }
  RefPtr<TLinearGradient> Gradient;
  if (S.FillType >= 1 && S.FillType <= 4) {
    Gradient = New<TLinearGradient>();
    Gradient->AddStop(0, S.Color1);
    Gradient->AddStop(1, S.Color2);
    if (S.FillType == 2 || S.FillType == 4) Gradient->AddStop(0.5f, S.Color3);
    Gradient->SetLine({0, 0}, S.FillType <= 2 ? TFloatPoint{0, H} : TFloatPoint{W, 0});
    Gradient->BuildTable(1.0f);
    Painter->Gradient = Gradient.Get();
  } else {
    Painter->Color = S.Color1;
  }
  Painter->DrawPath(Inner, false);
  Painter->Gradient = nullptr;
  if (R != 0) {
    Painter->Color = S.BorderColor;
    Painter->StrokePath(Inner, B, true);
  }
  Painter->EndPaint();
}

// A face whose levels are painted when asked for, each at its own size; a coarser level than
// one made already is halved from it.
class TButtonFaceStore : public TSysBitmapStore {
public:
  explicit TButtonFaceStore(const TButtonFaceStyle& AStyle)
      : TSysBitmapStore(std::u16string(), {ButtonFaceWidth + 2, ButtonFaceHeight + 2}, PixelFormatA8R8G8B8,
                        TStoreHook{}),
        Style(AStyle) {}

  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    if (HasFinerLevel(Level)) return;
    const TBitmapSize Size = ReducedSize({Params.Width, Params.Height}, Level);
    RefPtr<TSysDirectWrapper> Face = CreateDirectSysBitmap(Size.Width, Size.Height, PixelFormatA8R8G8B8);
    PaintFace(Face.Get(), Style, float(std::ldexp(1.0, -Level)));
    Rec.Bitmap = std::move(Face);
    Rec.Owned = true;
    Rec.Level = Level;
  }

private:
  TButtonFaceStyle Style;
};

}  // namespace

RefPtr<TImage> TButtonGenerator::MakeBitmap(int32_t State) {
  RefPtr<TButtonFaceStore> Store = New<TButtonFaceStore>(StyleOf(State));
  return New<TImage>(Store.Get());
}

}  // namespace app
