#include "transitions/generators/ShadowGenerator2.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLoadCallBack.h"
#include "imaging/DropShadow2.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "render3d/DrawManager3D3.h"
#include "transitions/generators/GeneratorNames.h"

namespace app {

namespace {

constexpr double MaxMaskArea = 700000;
constexpr double MaxMaskSide = 10000;
// The most a shadow's mask is blurred, in the mask's pixels. The blurred shadow reaches two and a
// half times its blur beyond the mask on every side, and a blur far beyond the shape only spreads
// it into a faint cloud: a name or key asking for a blur in the tens of thousands of pixels asked
// for hundreds of gigabytes.
constexpr double MaxShadowBlur = 256;
// Deeper mip levels than this do not exist for any bitmap a show can hold.
constexpr int32_t MaxImageIndex = 30;

// The shape with its margins on every side: the size the mask stands for, in the pixels of
// level ImageIndex.
struct TMaskSize {
  double Width = 0;
  double Height = 0;
};
TMaskSize MaskSizeOf(const TShadowParams& P) {
  return {double(P.SourceRect.Right) - P.SourceRect.Left + 2.0 * P.MarginX,
          double(P.SourceRect.Bottom) - P.SourceRect.Top + 2.0 * P.MarginY};
}

std::u16string Num(double Value) { return FloatToTrimmedStr(Value, 2); }

int32_t IntOr(std::u16string_view Field, int32_t Default) {
  int32_t V = 0;
  return TryParseNameInt(Field, V) ? V : Default;
}

float FloatOr(std::u16string_view Field, float Default) {
  float V = 0;
  return TryParseNameSingle(Field, V) ? V : Default;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TShadowParams

void TShadowParams::SetSourceRect(const TFloatRect& Value) {
  if (FloatRectsEqual(SourceRect, Value)) return;
  SourceRect = Value;
  Name.clear();
}

void TShadowParams::SetMargins(const TFloatPoint& Value) {
  if (FloatPointsEqual({MarginX, MarginY}, Value)) return;
  MarginX = Value.X;
  MarginY = Value.Y;
  Name.clear();
}

namespace {
template <class T>
void SetField(T& Field, T Value, std::u16string& Name) {
  if (Field == Value) return;
  Field = Value;
  Name.clear();
}
}  // namespace

void TShadowParams::SetSize(float Value) { SetField(Size, Value, Name); }
void TShadowParams::SetAlpha(uint8_t Value) { SetField(Alpha, Value, Name); }
void TShadowParams::SetSpreadIndex(int32_t Value) { SetField(SpreadIndex, Value, Name); }
void TShadowParams::SetAlpha1(uint8_t Value) { SetField(Alpha1, Value, Name); }
void TShadowParams::SetAlpha2(uint8_t Value) { SetField(Alpha2, Value, Name); }
void TShadowParams::SetFillMode(uint8_t Value) { SetField(FillMode, Value, Name); }
void TShadowParams::SetImageIndex(int32_t Value) { SetField(ImageIndex, Value, Name); }
void TShadowParams::SetFlag(bool Value) { SetField(PerGlyph, Value, Name); }

std::u16string TShadowParams::EncodeFields() const {
  std::u16string S(ShadowNamePrefix);
  S += Num(SourceRect.Left) + u':' + Num(SourceRect.Top) + u':' + Num(SourceRect.Right) + u':' +
       Num(SourceRect.Bottom) + u':' + Num(MarginX) + u':' + Num(MarginY) + u':' + IntToStr(int32_t(Alpha)) +
       u':' + Num(Size) + u':' + IntToStr(SpreadIndex) + u':' + IntToStr(int32_t(FillMode)) + u':' +
       IntToStr(int32_t(Alpha1)) + u':' + IntToStr(int32_t(Alpha2)) + u':' + IntToStr(ImageIndex) + u':' +
       (PerGlyph ? u"1" : u"0");
  return S;
}

std::u16string TShadowParams::GetResourceName() {
  if (Name.empty()) Name = EncodeFields();
  return Name + u':' + SourceName;
}

void TShadowParams::ParseResourceName(std::u16string_view ResourceName) {
  if (ResourceName.size() >= ShadowNamePrefix.size()) {
    const auto Fields = SplitNameFields(ResourceName, ShadowNamePrefix.size(), 15);
    float* Floats[] = {&SourceRect.Left, &SourceRect.Top, &SourceRect.Right, &SourceRect.Bottom, &MarginX, &MarginY};
    for (size_t K = 0; K < Fields.size(); ++K) {
      const std::u16string_view F = Fields[K];
      switch (K + 1) {
        case 1: case 2: case 3: case 4: case 5: case 6: *Floats[K] = FloatOr(F, 0); break;
        case 7: Alpha = uint8_t(IntOr(F, 255)); break;
        case 8: Size = FloatOr(F, 0); break;
        case 9: SpreadIndex = IntOr(F, 0); break;
        case 10: FillMode = uint8_t(IntOr(F, 8)); break;
        case 11: Alpha1 = uint8_t(IntOr(F, 0)); break;
        case 12: Alpha2 = uint8_t(IntOr(F, 0)); break;
        case 13: ImageIndex = IntOr(F, 0); break;
        case 14: PerGlyph = F == u"1"; break;
        default: SourceName = std::u16string(F); break;
      }
    }
  }
  Name.clear();
}

bool SameShadowParams(TShadowParams& A, TShadowParams& B) {
  if (A.AnimatedSource != B.AnimatedSource) return false;
  if (A.Name.empty()) A.Name = A.EncodeFields();
  if (B.Name.empty()) B.Name = B.EncodeFields();
  return A.Name == B.Name;
}

void NormalizeShadowParams(TShadowParams& P) {
  APP_ASSERT(P.SourceRect.Left == 0, u"Assertion failed (ShadowGenerator2, line 444)");
  APP_ASSERT(P.SourceRect.Top == 0, u"Assertion failed (ShadowGenerator2, line 445)");
  const double Area = (double(P.SourceRect.Right) + 2.0 * P.MarginX) * (double(P.SourceRect.Bottom) + 2.0 * P.MarginY);
  // An empty or inverted area has no reference scale: the record stays as it is.
  if (Area > 0 && std::isfinite(Area)) {
    const double K = std::sqrt(40000.0 / Area);
    P.SourceRect.Right = float(std::nearbyint(P.SourceRect.Right * K));
    P.SourceRect.Bottom = float(std::nearbyint(P.SourceRect.Bottom * K));
    P.MarginX = float(std::nearbyint(P.MarginX * K));
    P.MarginY = float(std::nearbyint(P.MarginY * K));
  }
  P.Name.clear();
}

int32_t ShadowDownscale(double& Width, double& Height) {
  int32_t Count = 0;
  while (Width * Height > MaxMaskArea && Count < 2048) {
    Width *= 0.5;
    Height *= 0.5;
    ++Count;
  }
  while ((Width > MaxMaskSide || Height > MaxMaskSide) && Count < 2048) {
    Width *= 0.5;
    Height *= 0.5;
    ++Count;
  }
  return Count;
}

// ---------------------------------------------------------------------------------------------
// Gradient shapes

void FillShadowGradient(TSysBitmap* Canvas, uint8_t FillMode, uint8_t Alpha1, uint8_t Alpha2, TRefObject* Sender) {
  if (FillMode > 8) return;
  const int64_t Wc = Canvas->Width, Hc = Canvas->Height, D = Wc + Hc;
  const int64_t A1 = Alpha1, Delta = int64_t(Alpha2) - int64_t(Alpha1);
  auto AlphaAt = [&](int64_t X, int64_t Y) -> int64_t {
    switch (FillMode) {
      case 0: return A1 + (X + Y) * Delta / D;
      case 1: return A1 + (Wc - 1 - X + Y) * Delta / D;
      case 2: return A1 + (Wc - 1 - X + Hc - 1 - Y) * Delta / D;
      case 3: return A1 + (X + Hc - 1 - Y) * Delta / D;
      case 4: return A1 + (Hc - 1 - Y) * Delta / Hc;
      case 5: return A1 + Y * Delta / Hc;
      case 6: return A1 + X * Delta / Wc;
      case 7: return A1 + (Wc - 1 - X) * Delta / Wc;
      default: return A1;
    }
  };
  for (int64_t Y = Hc - 1; Y >= 0; --Y) {
    uint32_t* Row = Canvas->Row32(int32_t(Y));
    for (int64_t X = 0; X < Wc; ++X) Row[X] = uint32_t(AlphaAt(X, Y) & 0xFF) << 24;
    if (!LoadCallBack(Sender)) return;
  }
}

// ---------------------------------------------------------------------------------------------
// TShadowGenerator

TShadowGenerator::TShadowGenerator(const TResampleProgress& OnProgress)
    : Producer(New<TShadowProducer>(OnProgress)) {}

void TShadowGenerator::Dispose() {
  Producer.Reset();
  inherited::Dispose();
}

namespace {

// The source of P's shape reduced Halvings times from its level ImageIndex: the part of the
// picture the shape takes, as the sizing function gives it for the picture shown at that size (a
// picture decodes or generates a level at its size and only the part asked for, so a large
// picture under a small shadow is never read whole), or at the coarsest size the picture has
// (where it is one pixel), past which the crop is halved further. Null when nothing of the
// source is left.
struct TShadowSource {
  RefPtr<TSysBitmap> Crop;  // in "A8R8G8B8"; it may be a level the picture's store keeps
  // Still to do on Crop; negative where the sizing function gave a coarser level than asked (the
  // picture's texture ceiling): the crop is stretched to the mask then.
  int32_t Halvings = 0;
};

TShadowSource CropSource(TImage* Image, const TShadowParams& P, int32_t Halvings) {
  if (P.ImageIndex < 0 || P.ImageIndex > MaxImageIndex || !Image->Store) return {};
  if ((Image->Params.Width >> P.ImageIndex) <= 0 || (Image->Params.Height >> P.ImageIndex) <= 0) return {};
  const TBitmapSize Picture{Image->Params.Width, Image->Params.Height};
  const int32_t Coarsest = LevelForArea(Picture, 1);
  const int32_t Level = std::max(P.ImageIndex, std::min(P.ImageIndex + Halvings, Coarsest));
  const TBitmapSize Size = ReducedSize(Picture, Level);
  const double K = std::ldexp(1.0, P.ImageIndex - Level);
  auto At = [K](float V, int32_t Extent) {
    return int32_t(std::clamp(std::nearbyint(double(V) * K), 0.0, double(Extent)));
  };
  const TRect Area{At(P.SourceRect.Left, Size.Width), At(P.SourceRect.Top, Size.Height),
                   At(P.SourceRect.Right, Size.Width), At(P.SourceRect.Bottom, Size.Height)};
  if (Area.Right <= Area.Left || Area.Bottom <= Area.Top) return {};
  // The picture shown at that level's size, of which the shape's area is seen.
  const TShownSize Shown{double(Size.Width), double(Size.Height), Area};
  const TShownPixels Part = ShownPixels(Image, Shown, PixelFormatA8R8G8B8, &TSysBitmap::Class);
  auto* Crop = dynamic_cast<TSysBitmap*>(Part.Bitmap.Get());
  if (!Crop) return {};
  return {RefPtr<TSysBitmap>(Crop), P.ImageIndex + Halvings - Part.Level};
}

// Copies the source into Target, halved as many times as it still needs (through bitmaps of
// the crop's size shifted right by 1, 2, ... bits), or stretched to it when it came coarser. A
// crop a pixel larger than Target, from rounding at a coarser level, is cut to it.
void ReduceInto(const TShadowSource& Source, TSysBitmap* Target) {
  TSysBitmap* Crop = Source.Crop.Get();
  if (Source.Halvings < 0) {
    BilinearStretch(Target, Crop);
    return;
  }
  if (Source.Halvings == 0) {
    Target->CopyRect({0, 0, std::min(Crop->Width, Target->Width), std::min(Crop->Height, Target->Height)}, Crop,
                     {0, 0}, 0);
    return;
  }
  RefPtr<TSysBitmap> Current(Crop);
  for (int32_t K = 1; K < Source.Halvings; ++K) {
    const int32_t W = std::max(1, Crop->Width >> std::min(K, 30)), H = std::max(1, Crop->Height >> std::min(K, 30));
    RefPtr<TSysBitmap> Next = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
    HalveBitmap32(Current.Get(), Next.Get());
    Current = std::move(Next);
  }
  HalveBitmap32(Current.Get(), Target);
}

bool UsableSize(double W, double H) {
  return std::isfinite(W) && std::isfinite(H) && std::nearbyint(W) >= 1 && std::nearbyint(H) >= 1;
}

// The blur the producer gives a mask reduced by Factor, in the mask's pixels.
double MaskBlur(double Size, double Factor) {
  const double Blur = Size / Factor;
  return std::isfinite(Blur) ? std::clamp(Blur, 0.0, MaxShadowBlur) : 0.0;
}

// The pixels of the shadow MakeShadow makes for P: the mask reduced as ShadowDownscale has it,
// and the blur's reach on every side.
double ShadowPixels(const TShadowParams& P) {
  auto [W, H] = MaskSizeOf(P);
  const double Factor = std::ldexp(1.0, ShadowDownscale(W, H));
  const double Reach = 2.0 * TDropShadow::MarginFor(MaskBlur(P.Size, Factor) + 1);
  return (std::nearbyint(W) + Reach) * (std::nearbyint(H) + Reach);
}

// A glyph's shadow is made through MakeShadow, which asks for its source by name.
constexpr std::u16string_view GlyphSourceName = u"glyph";
RefPtr<TImage> GlyphPicture(void* Glyph, const std::u16string&) { return RefPtr<TImage>(static_cast<TImage*>(Glyph)); }

bool HasPicture(const TImage* Glyph) {
  return Glyph != nullptr && Glyph->Store && Glyph->Params.Width > 0 && Glyph->Params.Height > 0;
}

// The shadow of a whole glyph shown at Scale, made Extra levels coarser than the level that
// covers that size (never past the level where its narrower side is one pixel). P.Size is the
// blur where the glyph is shown; the glyph's shadow has it in the pixels of its own level.
TShadowParams GlyphShadowParams(const TShadowParams& P, const TImage& Glyph, double Scale, int32_t Extra) {
  const TBitmapSize Picture{Glyph.Params.Width, Glyph.Params.Height};
  const int32_t Shown = LevelForShownSize(Picture, Picture.Width * Scale, Picture.Height * Scale);
  const int32_t Narrowest = int32_t(std::bit_width(uint32_t(std::min(Picture.Width, Picture.Height)))) - 1;
  const int32_t Level = std::clamp(Shown + Extra, 0, Narrowest);
  const double K = std::ldexp(1.0, -Level);
  TShadowParams Q = P;
  Q.SetImageIndex(Level);
  Q.SetSourceRect({0, 0, float(Picture.Width * K), float(Picture.Height * K)});
  Q.SetMargins({});
  Q.SetSize(float(P.Size * K / Scale));
  return Q;
}

// The shadows of the glyphs (none where a glyph has no picture): at the levels they are shown
// at, or coarser alike, one level at a time, while together they take more than MaxPixels.
std::vector<TShadowParams> PlanGlyphShadows(const TShadowParams& P, std::span<TImage* const> Glyphs,
                                            const TGlyphShadowBounds& Bounds) {
  const double Scale = std::isfinite(Bounds.Scale) && Bounds.Scale > 0 ? Bounds.Scale : 1.0;
  std::vector<TShadowParams> Plan(Glyphs.size());
  for (int32_t Extra = 0;; ++Extra) {
    double Total = 0;
    for (size_t I = 0; I < Glyphs.size(); ++I) {
      if (!HasPicture(Glyphs[I])) continue;
      Plan[I] = GlyphShadowParams(P, *Glyphs[I], Scale, Extra);
      Total += ShadowPixels(Plan[I]);
    }
    // Past the deepest level every glyph is at its narrowest: nothing is made smaller.
    if (Total <= Bounds.MaxPixels || Extra > MaxImageIndex) return Plan;
  }
}

}  // namespace

RefPtr<TImage> TShadowGenerator::MakeShadow(TShadowParams& P, const TNamedImageSource& Images) {
  const double SW = double(P.SourceRect.Right) - P.SourceRect.Left, SH = double(P.SourceRect.Bottom) - P.SourceRect.Top;
  double W = SW + 2.0 * P.MarginX, H = SH + 2.0 * P.MarginY;
  // Damaged names: sizes are checked before anything is allocated.
  if (!UsableSize(W, H) || !std::isfinite(double(P.MarginX)) || !std::isfinite(double(P.MarginY)) ||
      !std::isfinite(double(P.Size)))
    return nullptr;
  const int32_t N = ShadowDownscale(W, H);
  if (!UsableSize(W, H)) return nullptr;
  const double F = std::ldexp(1.0, N);
  RefPtr<TSysBitmap> Canvas = CreateSysBitmap(int32_t(std::nearbyint(W)), int32_t(std::nearbyint(H)), PixelFormatA8R8G8B8);
  Canvas->FillRect({0, 0, Canvas->Width, Canvas->Height}, uint32_t(P.Alpha) << 24);
  const TRect Inner{int32_t(std::nearbyint(P.MarginX / F)), int32_t(std::nearbyint(P.MarginY / F)),
                    int32_t(std::nearbyint(W - P.MarginX / F)), int32_t(std::nearbyint(H - P.MarginY / F))};
  if (P.SourceName != ShadowNoSource) {
    RefPtr<TImage> Source = Images ? Images(P.SourceName) : nullptr;
    if (!Source) return nullptr;
    const TShadowSource Crop = CropSource(Source.Get(), P, N);
    if (!Crop.Crop) return nullptr;
    RefPtr<TSysBitmap> Target = Canvas;
    if (P.MarginX > 0 || P.MarginY > 0) {
      const double TW = std::nearbyint(SW / F), TH = std::nearbyint(SH / F);
      if (!UsableSize(TW, TH) || TW > MaxMaskSide || TH > MaxMaskSide) return nullptr;
      Target = CreateSysBitmap(int32_t(TW), int32_t(TH), PixelFormatA8R8G8B8);
    }
    ReduceInto(Crop, Target.Get());
    if (Target != Canvas) Canvas->CopyRect(Inner, Target.Get(), {0, 0}, 0);
  } else if (P.Alpha1 == 255 && P.Alpha2 == 255) {
    Canvas->FillRect(Inner, 0xFF000000u);
  } else {
    FillShadowGradient(Canvas.Get(), P.FillMode, P.Alpha1, P.Alpha2, this);
  }
  return Produce(Canvas.Get(), P, F);
}

RefPtr<TImage> TShadowGenerator::Produce(TSysBitmap* Canvas, TShadowParams& P, double Factor) {
  Producer->Size = MaskBlur(P.Size, Factor);
  Producer->Colour = 0xFFFFFFFFu;
  // A negative index keeps the current curve, so a producer in reuse starts from the identity.
  Producer->GetCurves()->Reset();
  Producer->GetCurves()->LoadPreset(P.SpreadIndex);
  return Producer->Produce(Canvas, P.GetResourceName());
}

RefPtr<TImage> TShadowGenerator::MakeCombinedShadow(TShadowParams& P, std::span<TImage* const> Glyphs,
                                                    const TGlyphShadowBounds& Bounds) {
  RefPtr<TShadowList> List = New<TShadowList>();
  // The text's name (all its lines) is P's source: each glyph's shadow names its glyph instead,
  // so that a text of many glyphs does not copy its text once per glyph (and per planning pass).
  TShadowParams Glyph = P;
  Glyph.SourceName = std::u16string(GlyphSourceName);
  Glyph.Name.clear();
  Glyph.NormalizedName.clear();
  std::vector<TShadowParams> Plan = PlanGlyphShadows(Glyph, Glyphs, Bounds);
  for (size_t I = 0; I < Glyphs.size(); ++I) {
    RefPtr<TShadow> Shadow = New<TShadow>();
    Shadow->SetParams(Glyph);
    if (HasPicture(Glyphs[I])) {
      // The part keeps the level and size it was made at: its placement follows them.
      Shadow->SetParams(Plan[I]);
      Shadow->Image = MakeShadow(Plan[I], TNamedImageSource(&GlyphPicture, Glyphs[I]));
    }
    List->Items.push_back(std::move(Shadow));
  }
  RefPtr<TSysBitmap> Holder = CreateSysBitmap(16, 16, PixelFormatA8R8G8B8);
  RefPtr<TImage> Result = ImageFromBitmap(Holder, std::u16string());
  Result->Store->AddTag(List.Get());
  return Result;
}

// ---------------------------------------------------------------------------------------------
// TShadow

void TShadow::SetParams(const TShadowParams& P) {
  const std::u16string Source = std::move(Params.SourceName);
  Params = P;
  Params.SourceName = Source;
  Params.Name.clear();
}

bool TShadow::Matches(TShadowParams& Q) {
  if (!Normalized) return SameShadowParams(Q, Params);
  // Shapes of other origins are never normalised, so they match no normalised shadow.
  if (Q.SourceRect.Left != 0 || Q.SourceRect.Top != 0) return false;
  // The setters empty only Name, so a normalised name is current only while Name is.
  if (Q.Name.empty() || Q.NormalizedName.empty()) {
    Q.Name = Q.EncodeFields();
    TShadowParams Copy = Q;
    NormalizeShadowParams(Copy);
    Q.NormalizedName = Copy.EncodeFields();
  }
  std::u16string Saved = std::move(Q.Name);
  Q.Name = Q.NormalizedName;
  const bool Same = SameShadowParams(Q, Params);
  Q.Name = std::move(Saved);
  return Same;
}

void TShadow::Draw(T3DDrawer* Drawer, T3DPoint Origin, TFloatPoint Offset, T3DPoint AxisX, T3DPoint AxisY,
                   float Distance, float Angle, float Opacity, uint32_t Colour) {
  if (!(Opacity > 0) || !Image || Drawer == nullptr) return;
  TImageDrawParams DP = DefaultDrawParams;
  DP.Opacity = Opacity;
  DP.Tinted = true;
  DP.TintColor = {uint8_t(Colour), uint8_t(Colour >> 8), uint8_t(Colour >> 16)};
  const float M = std::ldexp(1.0f, std::clamp(Params.ImageIndex, 0, MaxImageIndex));
  auto [W, H] = MaskSizeOf(Params);
  auto Scale = [](T3DPoint P, float K) { return T3DPoint{P.X * K, P.Y * K, P.Z * K}; };
  if (Normalized && W > 0 && H > 0) {
    AxisX = Scale(AxisX, float(1.0 / W));
    AxisY = Scale(AxisY, float(1.0 / H));
  }
  Origin = CalcShadowOffset(Origin, AxisX, AxisY, Angle, Distance, OffsetScale, Params.UseAxes);
  const float F = float(std::ldexp(1.0, ShadowDownscale(W, H)));
  const float DX = F * float(Image->Params.Width - W) / 2 * M, DY = F * float(Image->Params.Height - H) / 2 * M;
  Origin = {Origin.X - AxisX.X * DX - AxisY.X * DY, Origin.Y - AxisX.Y * DX - AxisY.Y * DY,
            Origin.Z - AxisX.Z * DX - AxisY.Z * DY};
  AxisX = Scale(AxisX, F * M);
  AxisY = Scale(AxisY, F * M);
  Offset = {Offset.X / F / M, Offset.Y / F / M};
  Drawer->DrawImage(Image.Get(), Origin, Offset, AxisX, AxisY, DP);
}

TShadow::TPlacement TShadow::GetPlacement(float Width, float Height) const {
  double W = Width, H = Height;
  const float F = float(std::ldexp(1.0, ShadowDownscale(W, H)));
  const float M = std::ldexp(1.0f, std::clamp(Params.ImageIndex, 0, MaxImageIndex));
  TPlacement R;
  R.Image = Image.Get();
  R.Scale = F * M;
  if (Image)
    R.Offset = {float((Image->Params.Width - W) / 2 * F * M), float((Image->Params.Height - H) / 2 * F * M)};
  return R;
}

TShadow::TPlacement TShadow::GetPlacement() const {
  const TMaskSize Mask = MaskSizeOf(Params);
  return GetPlacement(float(Mask.Width), float(Mask.Height));
}

void TShadow::MarkTextureChanged(T3DDrawer* Drawer) {
  if (Image && Drawer != nullptr) Drawer->MarkTextureChanged(Image.Get(), DefaultDrawParams);
}

void TShadow::Dispose() {
  Image.Reset();
  Parts.clear();
  inherited::Dispose();
}

void TShadowList::Dispose() {
  Items.clear();
  inherited::Dispose();
}

RefPtr<TShadow> MakeImageShadow(TImage* Image, const std::u16string& ImageName, const TShadowParams& P, float Scale,
                                const TNamedImageSource& Images) {
  RefPtr<TShadow> Shadow = New<TShadow>();
  Shadow->SetParams(P);
  const bool Shaped = Image != nullptr && Image->Params.PixelFormat == PixelFormatA8R8G8B8 && !ImageName.empty() &&
                      !P.AnimatedSource;
  Shadow->Params.SourceName = Shaped ? ImageName : std::u16string(ShadowNoSource);
  Shadow->Params.Size = P.Size * Scale;
  Shadow->Params.Name.clear();
  if (Images) Shadow->Image = Images(Shadow->Params.GetResourceName());
  Shadow->Params.Size = P.Size;
  if (Shadow->Image && Shadow->Image->Store)
    if (auto* List = Shadow->Image->Store->FindTag<TShadowList>())
      for (const RefPtr<TShadow>& Part : List->Items) Shadow->Parts.push_back(Part.Get());
  Shadow->Params.Name.clear();
  return Shadow;
}

RefPtr<TShadow> MakeShapeShadow(const TShadowParams& P, const TNamedImageSource& Images) {
  RefPtr<TShadow> Shadow = New<TShadow>();
  Shadow->SetParams(P);
  TShadowParams& Q = Shadow->Params;
  if (Q.SourceRect.Left == 0 && Q.SourceRect.Top == 0) NormalizeShadowParams(Q);
  Q.SourceName = std::u16string(ShadowNoSource);
  const float Size = Q.Size;
  const double Area = double(Q.SourceRect.Right - Q.SourceRect.Left) * (Q.SourceRect.Bottom - Q.SourceRect.Top);
  Q.Size = float(std::sqrt(std::max(0.0, Area)) * Size / 400);
  Q.Name.clear();
  if (Images) Shadow->Image = Images(Q.GetResourceName());
  Q.Size = Size;
  Q.Name.clear();
  Shadow->Normalized = true;
  return Shadow;
}

// ---------------------------------------------------------------------------------------------
// Offsets

namespace {
float Length2D(const T3DPoint& P) { return std::sqrt(P.X * P.X + P.Y * P.Y); }
T3DPoint Normalized(const T3DPoint& P) {
  const float L = std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z);
  return L > 0 ? T3DPoint{P.X / L, P.Y / L, P.Z / L} : T3DPoint{};
}
}  // namespace

float ShadowMeanScale(const T3DPoint& A, const T3DPoint& B) { return std::sqrt(Length2D(A) * Length2D(B)); }

T3DPoint CalcShadowOffset(const T3DPoint& Base, const T3DPoint& A, const T3DPoint& B, float Angle, float Distance,
                          float Percent, bool UseAxes) {
  const float E = ShadowMeanScale(A, B) * Distance * Percent * 0.01f;
  const float Rad = Angle * std::numbers::pi_v<float> / 180.0f;
  if (UseAxes) {
    const T3DPoint NA = Normalized(A), NB = Normalized(B);
    const float CA = std::cos(Rad) * E, SA = std::sin(Rad) * E;
    return {Base.X + NA.X * CA + NB.X * SA, Base.Y + NA.Y * CA + NB.Y * SA, Base.Z + NA.Z * CA + NB.Z * SA};
  }
  return {Base.X + std::cos(Rad) * E, Base.Y + std::sin(Rad) * E, Base.Z};
}

}  // namespace app
