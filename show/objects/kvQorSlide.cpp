#include "show/objects/kvQorSlide.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "controls/kvColorParamUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvIni.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLoadCallBack.h"
#include "foundation/kxLog.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "show/kvQorImageCache.h"
#include "show/kvQorSlideUtils3.h"
#include "show/kvQorUtils.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorSlideHost.h"
#include "show/objects/kvQorText.h"
#include "transitions/Dev3DEffects2.h"
#include "transitions/generators/ColorGradeGenerator.h"

namespace app {

namespace {

// A time or duration of show data as the whole milliseconds of the object model's time frame:
// rounded to the nearest, ties to even, and kept within 32 bits (a damaged value cannot
// overflow the frame).
int32_t FrameMs(double V) {
  if (!(V == V)) return 0;
  const double R = std::nearbyint(V);
  return static_cast<int32_t>(std::clamp(R, -2147483647.0, 2147483647.0));
}

// "a,b,c" as three integers; a missing or malformed item reads as 0.
void ReadScaleTimes(const std::u16string& Text, int32_t (&S)[3]) {
  size_t Start = 0;
  for (int32_t& V : S) {
    if (Start > Text.size()) {
      V = 0;
      continue;
    }
    size_t End = Text.find(u',', Start);
    if (End == std::u16string::npos) End = Text.size();
    V = TByteString::FromUnicode(Text.substr(Start, End - Start)).ToIntDef(0);
    Start = End + 1;
  }
}

TFColor ReadColorRef(TIniList* Keys, const std::u16string& Name, const TFColor& Default) {
  TIniItem* Item = Keys->FindKey(Name);
  if (!Item) return Default;
  return ColorRefToFColor(static_cast<TColorRef>(IniGetInteger(Item, static_cast<int32_t>(FColorToColorRef(Default)))));
}

void LogSwallowed(const std::u16string& Where) {
  std::u16string Text = u"unknown exception";
  try {
    throw;
  } catch (const std::exception& E) {
    Text = ExceptionReportText(E);
  } catch (...) {
  }
  GetGlobalLog()->Add(Where + Text);
}

// The most tiles drawn on each side of the middle one: a background picture shown at a tiny
// size (a damaged "bsize") would otherwise ask for millions of draws every frame.
constexpr int32_t MaxBackgroundTileSteps = 64;

}  // namespace

std::u16string SlideBackgroundKey(const TSlideBackground& B) {
  return u"SlideBg: " + FloatToText6(B.SizePercent) + u":" + B.FileName;
}

// ---------------------------------------------------------------------------------------------
// Construction

TQorSlide::TQorSlide(TQorSlideHost* AHost, int32_t APass, TSlideProducer* AProducer)
    : TQorObject(nullptr, New<TQorObjectProps>().Detach()) {
  OwnProps = RefPtr<TQorObjectProps>::Adopt(Props);
  APP_ASSERT(AHost != nullptr, u"TQorSlide without SlideHost");
  SlideHost = AHost;
  KeepHost = AHost;
  ColorProfile = AHost->GetColorProfile();
  Pass = APass;
  Producer = AProducer;
  KeepProducer = AProducer;
  PosMode = 0;
  SecondBackgroundMix = 0;
}

void TQorSlide::Dispose() {
  Transition.Reset();
  BackgroundLut.Reset();
  BackgroundCache.clear();
  UnderObjects.clear();
  SecondUnderObjects.clear();
  KeyTimes.clear();
  ExtentTimes.clear();
  inherited::Dispose();
  OwnProps.Reset();
  ColorProfile.Reset();
  MainCopy.Reset();
  SlideCopy.Reset();
  TimesCopy.Reset();
  // Last: the objects released above may still have asked the host.
  KeepProducer.Reset();
  KeepHost.Reset();
  SlideHost = nullptr;
  Producer = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading

void TQorSlide::ReadSlide(TIniList* Main, TIniList* Slide, TIniList* Times, bool KeepCopies, int32_t Index,
                          double APrevEffectTime, double ANextEffectTime, bool TimesGiven) {
  ExtentsDone = false;
  if (KeepCopies) {
    auto Copy = [](TIniList* From) {
      RefPtr<TIniList> C = New<TIniSection>();
      if (From) {
        C->Assign(From);
        C->SetNameBytes(From->Name);
      }
      return C;
    };
    MainCopy = Copy(Main);
    SlideCopy = Copy(Slide);
    TimesCopy = Copy(Times);
    Main = MainCopy.Get();
    Slide = SlideCopy.Get();
    Times = TimesCopy.Get();
  }
  SlideIndex = Index;
  const int32_t SlidesCount = Times ? IniGetInteger(Times->FindKey(u"opt_slidescount"), 0) : 0;
  if (!TimesGiven) {
    auto SynchPos = [Times](int32_t I) { return Times ? Times->FindKeyIndexed(u"opt_synchpos", I) : nullptr; };
    StartTime = Index >= 1 && Index <= SlidesCount ? IniGetInteger(SynchPos(Index), 0) : 0;
    EndTime = Index >= 0 && Index < SlidesCount
                  ? IniGetInteger(SynchPos(Index + 1), static_cast<int32_t>(std::clamp(StartTime, -2147483647.0, 2147483647.0)))
                  : StartTime;
  }
  PrevEffectTime = APrevEffectTime;
  NextEffectTime = ANextEffectTime;

  const int32_t ScaleMode = IniGetInteger(Slide->FindKey(u"ScaleMode"), 0);
  TObjectTimes T;
  T.SlideDuration = FrameMs(double(FrameMs(EndTime - StartTime)) + FrameMs(NextEffectTime));
  T.PrevEffectTime = FrameMs(PrevEffectTime);
  T.NextEffectTime = FrameMs(NextEffectTime);
  float Factor = 0;
  TObjectTimes Authored;
  if (ScaleMode == 1 || ScaleMode == 2) {
    int32_t S[3];
    ReadScaleTimes(IniGetString(Slide->FindKey(u"ScaleTimes")), S);
    const double Numerator =
        ScaleMode == 2 ? double(T.SlideDuration) - T.NextEffectTime : double(T.SlideDuration);
    const double Denominator = ScaleMode == 2 ? double(S[0]) : double(S[0]) + S[2];
    if (Denominator != 0) {
      Factor = static_cast<float>(Numerator / Denominator);
      Authored = {FrameMs(double(S[0]) + S[2]), S[1], S[2]};
    }
  }
  ReadBackground(Main, Slide);
  Name = Slide->Name;
  TIniObject* Root = GetObjectRoot(Slide);
  if (Factor != 0) {
    Props->Load(Root, Authored);
    Props->ScaleTimes(T, Factor);
  } else
    Props->Load(Root, T);
  CreateChildren();
}

void TQorSlide::ReadBackground(TIniList* Main, TIniList* Slide) {
  TSlideBackground B;
  B.SizePercent = 100;
  const int32_t OwnStyle = Slide ? IniGetInteger(Slide->FindKey(u"bstyle"), 0) : 0;
  // A slide without a style of its own takes the show-wide background of [Main].
  TIniList* Keys = OwnStyle != 0 ? Slide : Main;
  const std::u16string Prefix = OwnStyle != 0 ? u"" : u"opt_";
  auto Key = [&](const char16_t* K) { return Prefix + K; };
  const int32_t Style = OwnStyle != 0 ? OwnStyle : (Keys ? IniGetInteger(Keys->FindKey(Key(u"bstyle")), 0) : 0);
  if (Keys) switch (Style) {
      case 1:
        B.Style = bs_Color;
        B.Color1 = ReadColorRef(Keys, Key(u"bcolor"), B.Color1);
        break;
      case 2: {
        TIniItem* File = Keys->FindKey(Key(u"bfn"));
        if (File) B.FileName = IniGetString(File);
        if (!B.FileName.empty()) B.Style = bs_Image;
        const double Size = IniGetFloat(Keys->FindKey(Key(u"bsize")), 100);
        B.SizePercent = std::isfinite(Size) ? static_cast<float>(Size) : 100;
        break;
      }
      case 3: {
        const int32_t ColorStyle = IniGetInteger(Keys->FindKey(Key(u"bcolorstyle")), 0);
        if (ColorStyle != 1 && ColorStyle != 2) break;
        B.Style = ColorStyle == 1 ? bs_VGradient : bs_HGradient;
        B.Color1 = ReadColorRef(Keys, Key(u"bcolor1"), B.Color1);
        B.Color2 = ReadColorRef(Keys, Key(u"bcolor2"), B.Color2);
        break;
      }
      default: break;
    }
  ComputeDrawColors(B);
  Background = std::move(B);
}

void TQorSlide::ComputeDrawColors(TSlideBackground& B) {
  if (ColorManagementOff.load()) {
    B.DrawColor1 = B.Color1;
    B.DrawColor2 = B.Color2;
    return;
  }
  TColorProfile* Profile = ColorProfile.Get();
  TColorProfile::ConvertColor(Profile, B.DrawColor1, B.Color1);
  if (B.Style == bs_Color || B.Color1 == B.Color2)
    B.DrawColor2 = B.DrawColor1;
  else
    TColorProfile::ConvertColor(Profile, B.DrawColor2, B.Color2);
}

// ---------------------------------------------------------------------------------------------
// Background setters of custom transitions

void TQorSlide::SetBackgroundFile(const std::u16string& AName) {
  if (Background.FileName == AName) return;
  Background.FileName = AName;
  Changed = true;
}

void TQorSlide::SetBackgroundSize(float Percent) {
  if (Background.SizePercent == Percent) return;
  Background.SizePercent = Percent;
  Changed = true;
}

void TQorSlide::SetBackgroundColor1(const TFColor& Color) {
  if (Background.Color1 == Color) return;
  Background.Color1 = Color;
  ComputeDrawColors(Background);
  Changed = true;
}

void TQorSlide::SetBackgroundColor2(const TFColor& Color) {
  if (Background.Color2 == Color) return;
  Background.Color2 = Color;
  ComputeDrawColors(Background);
  Changed = true;
}

void TQorSlide::SetBackgroundStyle(uint8_t Style) {
  if (Background.Style == Style) return;
  Background.Style = Style;
  ComputeDrawColors(Background);
  Changed = true;
}

void TQorSlide::SetSecondBackground(float Mix, uint8_t Style, const TFColor& Color1, const TFColor& Color2,
                                    const std::u16string& FileName, float SizePercent) {
  SecondBackgroundMix = Mix;
  SecondBackground.Style = Style;
  SecondBackground.Color1 = Color1;
  SecondBackground.Color2 = Color2;
  SecondBackground.FileName = FileName;
  SecondBackground.SizePercent = SizePercent;
  ComputeDrawColors(SecondBackground);
}

int32_t TQorSlide::FirstSplitterIndex() const {
  for (int32_t I = 0; I < ChildCount(); ++I) {
    TQorObject* C = Children[static_cast<size_t>(I)];
    if (C->Props && C->Props->ObjectType == pot_Splitter) return I;
  }
  return -1;
}

void TQorSlide::SetUnderObjects(TQorSlide* SlideA, TQorSlide* SlideB) {
  auto Fill = [](std::vector<TQorObject*>& List, TQorSlide* From) {
    List.clear();
    const int32_t Splitter = From->FirstSplitterIndex();
    for (int32_t I = 0; I < Splitter; ++I) List.push_back(From->Children[static_cast<size_t>(I)]);
  };
  if (SlideA) Fill(UnderObjects, SlideA);
  if (SlideB) Fill(SecondUnderObjects, SlideB);
}

void TQorSlide::SetScale(float X, float Y) {
  Props->SetParamValue(kp_ScaleX, X);
  Props->SetParamValue(kp_ScaleY, Y);
}

// ---------------------------------------------------------------------------------------------
// Time and layout

double TQorSlide::GetTimePoint(int32_t Which) {
  switch (Which) {
    case 0: return StartTime;
    case 1: return StartTime + PrevEffectTime;
    case 2: return EndTime;
    case 3: return EndTime + NextEffectTime;
    default: APP_ASSERT(false, u"TQorSlide.GetTimePoint"); return 0;
  }
}

void TQorSlide::GetParentTransform(T3DBasis& Out) {
  Out.Init({Size.X / 2, Size.Y / 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}

bool TQorSlide::LocatePoint(const TFloatPoint&, float& X, float& Y) {
  X = 0;
  Y = 0;
  return false;
}

void TQorSlide::SetTime(double Time, bool Jump, bool Recursive) {
  SlideTime = Time - StartTime;
  inherited::SetTime(Time, Jump, Recursive);
}

void TQorSlide::SetTimeAndUpdate(double Time, bool Jump, bool Recursive) {
  if (Time == LastTime && !UsesScreenAspectFlag && !NeedsRedraw()) return;
  inherited::SetTimeAndUpdate(Time, Jump, Recursive);
  LastTime = Time;
}

void TQorSlide::UpdateLayout(bool Recursive) {
  if (!ExtentPassRunning) {
    if (!(ReferenceSize.X > 0) || !(ReferenceSize.Y > 0)) ReferenceSize = Size;
    RunExtentPass();
  }
  inherited::UpdateLayout(Recursive);
}

namespace {
int64_t CountObjects(TQorObject* O) {
  int64_t N = 1;
  for (TQorObject* C : O->Children) N += CountObjects(C);
  return N;
}
}  // namespace

std::vector<double> ExtentPassTimes(const std::vector<double>& KeyTimes, int64_t Objects) {
  const int64_t Most = std::max<int64_t>(2, MaxExtentPassUpdates / std::max<int64_t>(Objects, 1));
  if (static_cast<int64_t>(KeyTimes.size()) <= Most) return KeyTimes;
  std::vector<double> Sorted;
  Sorted.reserve(KeyTimes.size());
  for (const double T : KeyTimes)
    if (!std::isnan(T)) Sorted.push_back(T);
  std::sort(Sorted.begin(), Sorted.end());
  if (static_cast<int64_t>(Sorted.size()) <= Most) return Sorted;
  std::vector<double> Picked;
  Picked.reserve(static_cast<size_t>(Most));
  const double Step = double(Sorted.size() - 1) / double(Most - 1);
  for (int64_t I = 0; I < Most; ++I) Picked.push_back(Sorted[static_cast<size_t>(std::llround(I * Step))]);
  return Picked;
}

void TQorSlide::RunExtentPass() {
  if (ExtentsDone) return;
  ExtentsDone = true;
  ReturnTime = Props->CurrentTime + StartTime;
  KeyTimes.clear();
  CollectKeyTimes(KeyTimes);
  ExtentTimes = ExtentPassTimes(KeyTimes, CountObjects(this));
  ResetExtents();
  {
    ExtentPassRunning = true;
    ScopeExit Done([this] { ExtentPassRunning = false; });
    for (const double K : ExtentTimes) {
      SetTimeAndUpdate(K + StartTime, false, true);
      if (!LoadCallBack(this)) break;
      for (TQorObject* C : Children) C->AccumulateExtents();
    }
    SetTimeAndUpdate(ReturnTime, false, true);
    // The time the slide returns to is shown too: objects without key frames, and a pass the
    // load callback cut short, still get the size they are drawn at. Without it their screen
    // size stayed empty, and their pictures were uploaded at full size whatever they showed at.
    for (TQorObject* C : Children) C->AccumulateExtents();
  }
  ScreenSize = {ReferenceSize.X * GetScaleX() / 100, ReferenceSize.Y * GetScaleY() / 100};
  for (TQorObject* C : Children) {
    bool Moved = false;
    C->UpdateScreenSize(true, Moved);
  }
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TQorSlide::PrepareDraw(T3DDrawer* Drawer) {
  if (!Drawer->IsDeviceReady() || PreparedFor == Drawer) return;
  UpdateLayout(true);
  if (Background.Style == bs_Image) {
    float TW = 0, TH = 0;
    if (RefPtr<TImage> Image = GetBackgroundImage(Background, TW, TH))
      Drawer->MarkTextureChanged(Image.Get(), DefaultDrawParams);
  }
  // One object that cannot prepare must not keep the others from playing; its failure is
  // logged rather than lost.
  try {
    inherited::PrepareDraw(Drawer);
  } catch (...) {
    LogSwallowed(u"Slide " + Name.ToUnicodeStr() + u": preparing its objects failed: ");
  }
  if (Transition && Transition->Effect && Transition->Effect->Kind == qe_Custom) {
    if (!Transition->Filter)
      Transition->Filter = CreateTransitionFilter(Drawer->GetViewRect(), Transition->Effect.Get(),
                                                  Transition->Duration, Transition->SmoothLine, this);
    if (auto* F = dynamic_cast<TSlideEffFilter*>(Transition->Filter.Get())) {
      F->TargetRect = Drawer->GetViewRect();
      F->SetProgress(static_cast<float>(F->Progress()));
      F->PrepareSlide(Drawer);
    }
  }
  PreparedFor = Drawer;
}

void TQorSlide::CommitDrawnState(bool Recursive) {
  PictureArrived = false;
  inherited::CommitDrawnState(Recursive);
}

void TQorSlide::SlideCorners(TFloatPoint (&Q)[4]) {
  T3DPoint C[4];
  GetCorners(C, 3, 0);
  for (int32_t I = 0; I < 4; ++I) Q[I] = {C[I].X, C[I].Y};
}

void TQorSlide::Draw(T3DDrawer* Drawer) {
  TFloatPoint Q[4];
  SlideCorners(Q);
  const TScreenCamera Saved = Drawer->Screen->Camera;
  if (SlideEffectMode == 0) DrawBackgrounds(Drawer, Q, Saved);
  CommitDrawnState(false);
  int32_t First = 0;
  if (Drawer->RenderingSlideTargets && SlideEffectMode != 0) First = FirstSplitterIndex() + 1;
  // A child may be released while it draws (a reload from a callback): walk a copy.
  const std::vector<TQorObject*> List = Children;
  for (int32_t I = First; I < Length(List); ++I) Drawer->DrawItem(List[static_cast<size_t>(I)], Saved);
}

void TQorSlide::DrawBackgrounds(T3DDrawer* Drawer, const TFloatPoint (&Q)[4], const TScreenCamera& Saved) {
  const float Mix = std::clamp(SecondBackgroundMix, 0.0f, 1.0f);
  const uint8_t AlphaB = static_cast<uint8_t>(std::trunc((1 - (Mix == Mix ? Mix : 0)) * 255));
  RefPtr<TRenderTargetTexture> Layer;
  if (!SecondUnderObjects.empty()) {
    Layer = Drawer->BeginLayer();
    const TScreenCamera Target = Drawer->MakeTargetCamera(Saved);
    Drawer->Screen->SetCamera(Target);
    DrawBackground(Drawer, SecondBackground, 255, Q);
    for (TQorObject* O : SecondUnderObjects) Drawer->DrawItem(O, Target);
    Drawer->EndLayer();
  }
  Drawer->Screen->SetCamera(Saved);
  DrawBackground(Drawer, Background, 255, Q);
  for (TQorObject* O : UnderObjects) {
    TScreenCamera C = Saved;
    const TFloatPoint S = O->GetSlide()->Size;
    const TRect& V = Saved.Viewport;
    C.Size = S;
    C.Origin = {static_cast<float>(V.Left + (V.Width() - S.X) * 0.5), static_cast<float>(V.Top + (V.Height() - S.Y) * 0.5)};
    Drawer->DrawItem(O, C);
  }
  if (!SecondUnderObjects.empty())
    Drawer->DrawLayer(Layer, static_cast<uint8_t>(255 - AlphaB), Saved);
  else
    DrawBackground(Drawer, SecondBackground, static_cast<uint8_t>(255 - AlphaB), Q);
}

void TQorSlide::DrawBackground(T3DDrawer* Drawer, const TSlideBackground& B, uint8_t Alpha,
                               const TFloatPoint (&Q)[4]) {
  if (Alpha == 0) return;
  // Grown by two pixels on each side, so that no seam shows at the slide's edges.
  const TFloatPoint A{Q[0].X - 2, Q[0].Y - 2};
  const TFloatPoint B1{Q[1].X + 2, Q[1].Y - 2};
  const TFloatPoint C{Q[3].X - 2, Q[3].Y + 2};
  const T3DPoint U{B1.X - A.X, B1.Y - A.Y, 0}, V{C.X - A.X, C.Y - A.Y, 0};
  switch (B.Style) {
    case bs_Color: Drawer->FillParallelogram(A, B1, C, FColorToColorA(B.Color1, Alpha)); return;
    case bs_HGradient:
    case bs_VGradient: {
      TBoxDrawParams P = DefaultBoxParams;
      P.Color1 = FColorToColorA(B.DrawColor1, Alpha);
      P.Color2 = FColorToColorA(B.DrawColor2, Alpha);
      P.FillMode = B.Style == bs_HGradient ? 6 : 5;
      Drawer->DrawBox({A.X, A.Y, 0}, {0, 0}, U, V, P);
      return;
    }
    case bs_Image: break;
    default: return;
  }
  const float W = std::nearbyint(Q[1].X - Q[0].X), H = std::nearbyint(Q[3].Y - Q[0].Y);
  const TBackgroundPicture Picture = GetBackgroundPicture(B);
  const float TW = Picture.TileWidth, TH = Picture.TileHeight;
  TImage* Image = Picture.Image.Get();
  if (!Image || !(TW > 0) || !(TH > 0) || !(Size.X > 0) || !(Size.Y > 0)) return;
  // The axes and the centre are those of the whole level; the picture may be a part of it.
  const float IW = static_cast<float>(Picture.Whole.Width), IH = static_cast<float>(Picture.Whole.Height);
  if (!(IW > 0) || !(IH > 0)) return;
  const double StepX = double(W) * TW / Size.X, StepY = double(H) * TH / Size.Y;
  const T3DPoint AX{static_cast<float>(StepX / IW), 0, 0}, AY{0, static_cast<float>(StepY / IH), 0};
  const TFloatPoint Middle{IW / 2 - float(Picture.Origin.X), IH / 2 - float(Picture.Origin.Y)};
  const double CX = (double(Q[0].X) + Q[2].X) / 2, CY = (double(Q[0].Y) + Q[2].Y) / 2;
  TImageDrawParams P = DefaultDrawParams;
  P.Opacity = Alpha / 255.0f * 100;
  if (BackgroundLut) {
    TColorGradeWrapper* Wrapper = GradeWrappers.empty() ? nullptr : GradeWrappers[0].Get();
    if (!Wrapper) {
      if (GradeWrappers.empty()) GradeWrappers.resize(1);
      GradeWrappers[0] = New<TColorGradeWrapper>(nullptr);
      Wrapper = GradeWrappers[0].Get();
    }
    if (TCustomColorGradeTexture* T = Wrapper->GetTexture(Drawer->Screen, 3, BackgroundLut.Get())) {
      P.ColorGrade.Lut1 = T;
      P.ColorGrade.Lut2 = P.ColorGrade.Lut1;
      P.ColorGrade.Mode = 1;
    }
  }
  // Along a side where the tile is much larger than the slide only the middle one shows.
  const int32_t NX = Picture.CutX ? 0 : std::min<int32_t>(static_cast<int32_t>(std::ceil(double(Size.X) / TW * 0.5)),
                                                          MaxBackgroundTileSteps);
  const int32_t NY = Picture.CutY ? 0 : std::min<int32_t>(static_cast<int32_t>(std::ceil(double(Size.Y) / TH * 0.5)),
                                                          MaxBackgroundTileSteps);
  for (int32_t I = -NX; I <= NX; ++I)
    for (int32_t J = -NY; J <= NY; ++J)
      Drawer->DrawImage(Image, {static_cast<float>(CX + I * StepX), static_cast<float>(CY + J * StepY), 0}, Middle, AX,
                        AY, P);
}

// ---------------------------------------------------------------------------------------------
// Background pictures

void TQorSlide::BackgroundTileSize(const TSlideBackground& B, int32_t Width, int32_t Height, float& TileWidth,
                                   float& TileHeight) {
  TileWidth = 0;
  TileHeight = 0;
  if (Width <= 0 || Height <= 0 || !(Size.Y > 0)) return;
  const double SlideAspect = double(Size.X) / Size.Y, ImageAspect = double(Width) / Height;
  if (SlideAspect < ImageAspect) {
    TileHeight = static_cast<float>(B.SizePercent / 100.0 * Size.Y);
    TileWidth = static_cast<float>(double(TileHeight) * Width / Height);
  } else {
    TileWidth = static_cast<float>(B.SizePercent / 100.0 * Size.X);
    TileHeight = static_cast<float>(double(TileWidth) * Height / Width);
  }
}

RefPtr<TImage> TQorSlide::GetBackgroundImage(const TSlideBackground& B, float& TileWidth, float& TileHeight) {
  const TBackgroundPicture P = GetBackgroundPicture(B);
  TileWidth = P.TileWidth;
  TileHeight = P.TileHeight;
  return P.Image;
}

TBackgroundPicture TQorSlide::GetBackgroundPicture(const TSlideBackground& B) {
  const std::u16string Key = SlideBackgroundKey(B);
  for (TBackgroundEntry& E : BackgroundCache)
    if (E.Key == Key) {
      BackgroundTileSize(B, E.Picture.Whole.Width, E.Picture.Whole.Height, E.Picture.TileWidth, E.Picture.TileHeight);
      return E.Picture;
    }
  TBackgroundPicture P = OpenBackgroundImage(Key, B);
  if (!P.Image) return {};
  if (Length(BackgroundCache) >= 2) BackgroundCache.erase(BackgroundCache.begin());
  BackgroundCache.push_back({Key, P});
  return P;
}

namespace {

// The slide units past a side of the slide that a background is drawn over (its area is grown by
// two pixels, and filtering reads a pixel more).
constexpr double BackgroundOverreach = 4;
// The longest side a tile is sized at: a tile larger than this (a damaged "bsize") is shown at the
// picture's finest level within the texture limit all the same, and its visible part, in the
// tile's pixels, stays within what a rectangle of whole pixels holds.
constexpr double MaxSizedTileSide = 1 << 20;

// The part of a tile Tile long that a slide Slide long shows along one side (the tile centred on
// the slide), in the pixels of the tile sized at Sized: all of it unless the tile is more than
// twice the slide (Cut), else a little more than the middle the slide shows.
void VisibleSpan(double Tile, double Slide, double Sized, int32_t& Start, int32_t& End, bool& Cut) {
  Cut = Tile > 2 * Slide;
  Start = 0;
  End = WholeLevel.Right;
  if (!Cut) return;
  const double K = Sized / Tile, Shown = (Slide + 2 * BackgroundOverreach) * K;
  // Two pixels more on each side: the part is cut at whole pixels of the level it is taken from.
  Start = std::max(0, int32_t(std::floor((Sized - Shown) / 2)) - 2);
  End = std::min(int32_t(std::ceil(Sized)), int32_t(std::ceil((Sized + Shown) / 2)) + 2);
}

// A background picture as the host keeps it for the slides made after the one that made it, with
// the colour profile of its file.
class TKeptBackground : public TRefObject {
public:
  TBackgroundPicture Picture;
  RefPtr<TRefObject> Profile;
};

}  // namespace

void TQorSlide::SetBackgroundLut(TRefObject* FileProfile) {
  // The picture is graded on the GPU through a colour table rather than converted here.
  if (!ColorManagementOff.load())
    BackgroundLut = MakeTransformLut(dynamic_cast<TColorProfile*>(FileProfile), ColorProfile.Get());
}

TBackgroundPicture TQorSlide::OpenBackgroundImage(const std::u16string& Key, const TSlideBackground& B) {
  if (!SlideHost || !SlideHost->FileAccessor || B.FileName.empty()) return {};
  // A show that loops makes its slides again on every pass, and slides share backgrounds: what a
  // slide of this size made of the picture before is kept by the host.
  const std::u16string KeptKey = Key + u"|" + FloatToText6(Size.X) + u"x" + FloatToText6(Size.Y);
  if (RefPtr<TRefObject> Found = SlideHost->FindKeptPicture(KeptKey))
    if (auto* Kept = dynamic_cast<TKeptBackground*>(Found.Get())) {
      SetBackgroundLut(Kept->Profile.Get());
      return Kept->Picture;
    }
  RefPtr<TImage> File = AccessorGetImage(SlideHost->FileAccessor, B.FileName);
  if (!File || !File->Store || File->Params.Width <= 0 || File->Params.Height <= 0) return {};
  // The picture is made at the size its tile is shown at; a tile much larger than the slide (a
  // large "bsize") makes only the middle of that level, which is all the slide shows of it.
  TBackgroundPicture P;
  BackgroundTileSize(B, File->Params.Width, File->Params.Height, P.TileWidth, P.TileHeight);
  if (!(P.TileWidth > 0) || !(P.TileHeight > 0) || !std::isfinite(P.TileWidth) || !std::isfinite(P.TileHeight))
    return {};
  const double K = std::min(1.0, MaxSizedTileSide / std::max(P.TileWidth, P.TileHeight));
  TShownSize Shown{P.TileWidth * K, P.TileHeight * K};
  VisibleSpan(P.TileWidth, Size.X, Shown.Width, Shown.Visible.Left, Shown.Visible.Right, P.CutX);
  VisibleSpan(P.TileHeight, Size.Y, Shown.Height, Shown.Visible.Top, Shown.Visible.Bottom, P.CutY);
  const TShownPixels Pixels = ShownPixels(File.Get(), Shown, nullptr, &TSysBitmap::Class);
  if (!Pixels.Bitmap || Pixels.Bitmap->Width <= 0 || Pixels.Bitmap->Height <= 0) return {};
  P.Whole = ReducedSize({File->Params.Width, File->Params.Height}, Pixels.Level);
  P.Origin = {Pixels.Window.Left, Pixels.Window.Top};
  const bool Whole = Pixels.Window.Right - Pixels.Window.Left == P.Whole.Width &&
                     Pixels.Window.Bottom - Pixels.Window.Top == P.Whole.Height;
  // The level (or its part) itself becomes the picture: the file's store may let its levels go.
  P.Image = Pixels.Level == 0 && Whole ? File : ImageFromBitmap(Pixels.Bitmap, Key);
  RefPtr<TKeptBackground> Kept = New<TKeptBackground>();
  Kept->Picture = P;
  Kept->Profile = File->Store->ColorProfile;
  SetBackgroundLut(Kept->Profile.Get());
  SlideHost->KeepPicture(KeptKey, std::move(Kept));
  return P;
}

// ---------------------------------------------------------------------------------------------
// Mouse routing

namespace {

// Every button and text of the tree back to its normal face.
void ResetMouseStates(TQorObject* O) {
  if (auto* B = dynamic_cast<TQorButton*>(O)) B->SetButtonState(0);
  else if (auto* T = dynamic_cast<TQorText*>(O)) T->SetTextState(0);
  for (TQorObject* C : O->Children) ResetMouseStates(C);
}

bool Clickable(void*, TQorObject* O) { return !O->TranspForClick; }

// The face of a button or text for an event: hovered, pressed, or released (the press's action
// is carried out only when the press began on the same object).
template <class F>
void RouteToFace(TQorObject* Hit, uint8_t Shift, TMouseButton Button, TMouseKind Kind, const TQorActionInfo& Info,
                 TQorActionInfo& ActionOut, F SetFace) {
  if (Kind == TMouseKind::Move) SetFace(Shift == 0x10 ? 2 : 1);
  else if (Kind == TMouseKind::Down && Button == TMouseButton::Left) {
    SetFace(2);
    Hit->SetMouseState(1);
  } else if (Kind == TMouseKind::Up && Button == TMouseButton::Left) {
    SetFace(1);
    if (Hit->MouseState) ActionOut = Info;
    Hit->SetMouseState(0);
  }
}

}  // namespace

TQorObject* ProcessObjectMouseEvent(TQorObject* Root, uint8_t Shift, int32_t X, int32_t Y, TMouseButton Button,
                                    TMouseKind Kind, TQorActionInfo& ActionOut, bool Enabled) {
  ActionOut = NoQorAction;
  if (Root) ResetMouseStates(Root);
  if (!Root || !Enabled || (Shift != 0 && Shift != 0x10)) return nullptr;
  TFloatPoint Local;
  TQorObject* Hit =
      Root->HitTest(static_cast<float>(X), static_cast<float>(Y), Local, THitTestFilter(&Clickable, nullptr));
  if (!Hit) return nullptr;
  TQorActionInfo Info;
  ParseAction(Info, Hit->Action);
  auto* Button_ = dynamic_cast<TQorButton*>(Hit);
  auto* Text = Button_ ? nullptr : dynamic_cast<TQorText*>(Hit);
  if (Button_ && Info.Kind != TQorActionKind::None)
    RouteToFace(Hit, Shift, Button, Kind, Info, ActionOut, [Button_](uint8_t S) { Button_->SetButtonState(S); });
  else if (Text && Info.Kind != TQorActionKind::None)
    RouteToFace(Hit, Shift, Button, Kind, Info, ActionOut, [Text](uint8_t S) { Text->SetTextState(S); });
  else if (Kind == TMouseKind::Down)
    Hit->SetMouseState(1);
  else if (Kind == TMouseKind::Up) {
    if (Hit->MouseState) ActionOut = Info;
    Hit->SetMouseState(0);
  }
  return Hit;
}

}  // namespace app
