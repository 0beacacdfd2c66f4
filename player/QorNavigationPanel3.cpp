/*
 * Turns a skin description into a navigation bar, shows its bitmaps as overlay layers and
 * translates pointer events into actions. Load builds the bar with MakeBar and sizes it with
 * LayoutBar; the bar reports back through callbacks, where OnBarChanged and OnExitChanged fill the
 * rectangles that HitTest and MouseEvent read. SetPlacement has to come before Load, because those
 * two callbacks do nothing until Placed is set. A click travels through the shared field Action:
 * MouseEvent clears it, the bar's call to OnButton may fill it, and MouseEvent then copies it out.
 */
#include "player/QorNavigationPanel3.h"

#include <cmath>

#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvLog.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxStringUtils.h"
#include "imaging/SysBitmap.h"
#include "player/AnchorPlacement.h"
#include "player/kvQorEngineTypes.h"
#include "show/kvQorImageCache.h"
#include "winapp/kxScreen.h"

namespace app {

namespace {

// Case is ignored because the name is lowered first. An unknown name gives None, which OnButton
// takes as "leave Action alone".
TQorActionKind ButtonAction(const std::u16string& Name) {
  const std::u16string N = LowerCase(Name);
  if (N == u"home") return TQorActionKind::GotoSlide;
  if (N == u"forward") return TQorActionKind::NextSlide;
  if (N == u"backward") return TQorActionKind::PrevSlide;
  if (N == u"print") return TQorActionKind::Print;
  if (N == u"pause") return TQorActionKind::Pause;
  if (N == u"help") return TQorActionKind::Help;
  if (N == u"exit") return TQorActionKind::Exit;
  return TQorActionKind::None;
}

void LogPanel(const std::u16string& Text) {
  if (TLog* L = GetEngineLog()) L->Add(u"Navigation panel: " + Text);
}

// The right and bottom edges are outside, so an empty rectangle contains no point. Load relies on
// this when it clears BarRect and ExitRect after a failure.
bool Inside(const TRect& R, int32_t X, int32_t Y) { return X >= R.Left && Y >= R.Top && X < R.Right && Y < R.Bottom; }
}  // namespace

std::u16string ExtractSkinDir(const std::u16string& IniFileName) {
  // The first character alone decides: "/skins/a.ini" gives "/skins/", while "skins/a.ini" is
  // searched for a backslash and gives an empty folder.
  const char16_t Delimiter = !IniFileName.empty() && IniFileName[0] == u'/' ? u'/' : u'\\';
  const size_t P = IniFileName.rfind(Delimiter);
  return P == std::u16string::npos ? std::u16string() : IniFileName.substr(0, P + 1);
}

RefPtr<TImage> FindAccessorImage(TFileAccessor* Accessor, const std::u16string& Name) {
  APP_ASSERT(Accessor != nullptr);
  // The source is asked first; opening the file is the fallback, and the stream it returns serves
  // just as proof that the file exists.
  const bool Present = (Accessor->Source && Accessor->Source->QueryProviders(Name)) || Accessor->OpenFile(Name);
  return Present ? RefPtr<TImage>(AccessorGetImage(Accessor, Name)) : nullptr;
}

TNavPanel::TNavPanel() = default;

void TNavPanel::Dispose() {
  BarImage.Reset();
  ExitImage.Reset();
  Bar.Reset();
  ButtonNames.Reset();
  FileAccessor.Reset();
  inherited::Dispose();
}

void TNavPanel::SetPlacement(float AViewScale, const TFloatPoint& AAnchorPos, const TFloatPoint& AAnchorAlign,
                             const TRect& AArea) {
  ViewScale = AViewScale;
  AnchorPos = AAnchorPos;
  AnchorAlign = AAnchorAlign;
  Area = AArea;
  Placed = true;
}

RefPtr<TIniFile> ReadSkinDescription(TStream* Stream) {
  RefPtr<TIniFile> Doc = New<TIniFile>();
  if (!IniLoadFromStreamBounded(Doc.Get(), Stream, MaxSkinDescriptionSize, MaxSkinDescriptionLines)) return nullptr;
  return Doc;
}

RefPtr<TCustomNavBar> TNavPanel::MakeBar(const std::u16string& IniFileName, bool ExitButton) {
  RefPtr<TStream> S = FileAccessor->OpenFile(IniFileName);
  if (!S) return nullptr;
  RefPtr<TIniFile> Doc = ReadSkinDescription(S.Get());
  if (!Doc) {
    LogPanel(u"the description \"" + IniFileName + u"\" is too large");
    return nullptr;
  }
  // Kept in the panel, since HitTest, OnBarChanged and OnButton depend on it; it must be known
  // before the layout publishes a bitmap.
  VideoStyle = IniReadBool(Doc.Get(), u"Common", u"VideoStyle", false);
  RefPtr<TCustomNavBar> B = CreateNavBar(VideoStyle ? u"video" : u"");
  if (!B) return nullptr;
  // Without an exit button both exit callbacks stay empty, and MouseEvent reads an empty
  // IsExitZone as "the whole area belongs to the bar".
  const bool WithExit = VideoStyle && ExitButton;
  B->OnChanged = BindMethod<&TNavPanel::OnBarChanged>(this);
  B->OnExitChanged = WithExit ? BindMethod<&TNavPanel::OnExitChanged>(this) : TNavBarChanged();
  B->OnLoadImage = BindMethod<&TNavPanel::OnLoadImage>(this);
  B->OnButton = BindMethod<&TNavPanel::OnButton>(this);
  B->GetDuration = BindMethod<&TNavPanel::GetDuration>(this);
  // These callbacks are copied now, so the panel's own must be set before Load.
  B->IsPlaying = IsPlaying;
  B->OnSeek = OnSeek;
  B->OnVolume = OnVolume;
  B->OnPlayPause = OnPlayPause;
  B->IsExitZone = WithExit ? BindMethod<&TNavPanel::IsExitZone>(this) : TNavBarQuery();
  B->ShowBg = ShowBg;
  B->Hue = Hue;
  B->Layout = Doc;
  return B;
}

void TNavPanel::LayoutBar(TCustomNavBar* ABar, const std::u16string& IniFileName, double Volume, bool UseVideoScale) {
  ABar->LoadLayout(ABar->Layout, ExtractSkinDir(IniFileName));
  ABar->SetWidth(Area.Width());
  // With an area 1080 high and a ViewScale of 10 the bar becomes 108 high. Otherwise it is scaled
  // by screen density: 144 pixels per inch give 1.5.
  if (UseVideoScale) ABar->SetHeight(Round32(double(Area.Height()) * ViewScale * 0.01));
  else ABar->SetScale(float(Screen()->GetPixelsPerInch()) / 96.0f);
  std::vector<int32_t> Visible;
  const int32_t N = ButtonNames ? ButtonNames->Count() : 0;
  // Translates the wanted names into indices of the bar's own Names, keeping the wanted order. A
  // name the skin lacks is dropped, and here, unlike in ButtonAction, case matters.
  for (int32_t I = 0; I < N; ++I) {
    const std::u16string Name = ButtonNames->Get(I);
    for (int32_t J = 0; J < ABar->Names->Count(); ++J)
      if (ABar->Names->Get(J) == Name) {
        Visible.push_back(J);
        break;
      }
  }
  ABar->SetButtons(Visible);
  ABar->Update(0);
  ABar->SetVolume(Volume);
}

void TNavPanel::Load(const std::u16string& IniFileName, double ADuration, double Volume, bool UseVideoScale,
                     bool ExitButton) {
  Bar.Reset();
  Duration = ADuration;
  APP_ASSERT(FileAccessor != nullptr);
  Bar = MakeBar(IniFileName, ExitButton);
  if (!Bar) return;
  try {
    LayoutBar(Bar.Get(), IniFileName, Volume, UseVideoScale);
  } catch (const EAssertionFailed& E) {
    // A damaged skin costs the show its bar, not the show itself.
    LogPanel(u"the skin \"" + IniFileName + u"\" is damaged: " + E.GetMessage());
    Bar.Reset();
    // What the bar published before it failed must not stay on the screen or take the pointer.
    BarImage.Reset();
    ExitImage.Reset();
    BarRect = ExitRect = TRect{};
    MouseOver = Pressed = false;
    // A layer still at -1 was never published and needs no clearing; passing it on would create an
    // empty one.
    if (LayerA >= 0 && OnLayerA) OnLayerA(nullptr, DefaultDrawParams, TRect{}, LayerA);
    if (LayerB >= 0 && OnLayerB) OnLayerB(nullptr, DefaultDrawParams, TRect{}, LayerB);
  }
}

void TNavPanel::Update(double ShowTime) {
  if (Bar) Bar->Update(ShowTime);
}

bool TNavPanel::HitTest(int32_t X, int32_t Y) const {
  return Inside(BarRect, X, Y) || (VideoStyle && Inside(ExitRect, X, Y));
}

void TNavPanel::OnBarChanged(TCustomNavBar* ABar, const TRect&) {
  if (!OnLayerA || !Placed || !ABar) return;
  TSysBitmap* B = ABar->Bitmap.Get();
  if (!B || B->Width <= 0 || B->Height <= 0) return;
  if (VideoStyle) {
    PlaceAnchoredRect(BarRect, TFloatPoint{0, 100}, TFloatPoint{0, 100}, Area, B->Width, B->Height);
  } else {
    // Height comes from the area, width from the bitmap's proportions: an area 1000 high at a
    // ViewScale of 10 shows an 800 x 50 bitmap as 1600 x 100.
    const int32_t H = Round32(double(Area.Height()) * ViewScale / 100.0);
    const int32_t W = Round32(double(H) * B->Width / B->Height);
    PlaceAnchoredRect(BarRect, AnchorPos, AnchorAlign, Area, W, H);
  }
  // The image keeps the bitmap alive: the bar may replace or drop it while the layer still shows it.
  BarImage = ImageFromBitmap(B, u"");
  OnLayerA(BarImage.Get(), DefaultDrawParams, BarRect, LayerA);
}

void TNavPanel::OnExitChanged(TCustomNavBar* ABar, const TRect& Rect) {
  if (!OnLayerB || !Placed || !ABar || !ABar->ExitBitmap) return;
  ExitRect = TRect{Area.Right - Rect.Width(), Area.Top, Area.Right, Area.Top + Rect.Height()};
  ExitImage = ImageFromBitmap(ABar->ExitBitmap, u"");
  OnLayerB(ExitImage.Get(), DefaultDrawParams, ExitRect, LayerB);
}

void TNavPanel::OnButton(TCustomNavBar* ABar, int32_t Index) {
  if (!ABar) return;
  if (Index >= 0 && Index < int32_t(ABar->Buttons.size())) {
    // Index counts the shown buttons; Buttons turns it into an index of Names, which is checked
    // separately.
    const int32_t NameIndex = ABar->Buttons[size_t(Index)];
    if (ABar->Names && NameIndex >= 0 && NameIndex < ABar->Names->Count()) {
      const TQorActionKind Kind = ButtonAction(ABar->Names->Get(NameIndex));
      if (Kind != TQorActionKind::None) Action.Kind = Kind;
    }
  } else if (VideoStyle && Index == -1) {
    Action.Kind = TQorActionKind::Pause;
  } else if (VideoStyle && Index == -2) {
    Action.Kind = TQorActionKind::Exit;
  }
}

RefPtr<TImage> TNavPanel::OnLoadImage(TCustomNavBar*, const std::u16string& FileName) {
  APP_ASSERT(FileAccessor != nullptr);
  return FindAccessorImage(FileAccessor.Get(), FileName);
}

void TNavPanel::MouseEvent(TMouseKind Kind, TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y,
                           TQorActionInfo& ActionOut) {
  Action = TQorActionInfo{};
  const bool Over = HitTest(X, Y);
  // A press held since it began on the bar keeps receiving moves outside it, and the first event
  // after leaving still passes so that the bar notices. Presses and releases count for the left
  // button alone.
  const bool Ignored = (!Over && !MouseOver && (Kind == TMouseKind::Down || !Pressed)) ||
                       (Kind != TMouseKind::Move && Button != TMouseButton::Left);
  if (Ignored) {
    MouseOver = Over;
    return;
  }
  // Set before the bar is called, because the bar asks for it through IsExitZone. The upper half
  // of the area belongs to the exit button.
  InExitZone = Bar && Bar->IsExitZone && Y < double(Area.Top + Area.Bottom) * 0.5;
  if (Bar) {
    TSysBitmap* B = InExitZone ? Bar->ExitBitmap.Get() : Bar->Bitmap.Get();
    const TRect& R = InExitZone ? ExitRect : BarRect;
    if (B && R.Width() > 0 && R.Height() > 0) {
      // Window to bitmap pixels: for an 800 wide bitmap shown 400 wide from x = 100, a pointer at
      // 300 maps to 400.
      const int32_t Xb = Round32(double(B->Width) * (X - R.Left) / R.Width());
      const int32_t Yb = Round32(double(B->Height) * (Y - R.Top) / R.Height());
      Bar->MouseEvent(Kind == TMouseKind::Move ? TMouseButton::Left : Button, Shift, Xb, Yb, Kind);
    }
  }
  if (Kind == TMouseKind::Down) Pressed = true;
  else if (Kind == TMouseKind::Up) Pressed = false;
  // Tested again because the bar may have published new rectangles while handling the event.
  MouseOver = HitTest(X, Y);
  if (MouseOver && Action.Kind == TQorActionKind::None) Action.Kind = TQorActionKind::PanelTookMouse;
  ActionOut = Action;
}

void TNavPanel::MouseDown(TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TQorActionInfo& ActionOut) {
  MouseEvent(TMouseKind::Down, Button, Shift, X, Y, ActionOut);
}

void TNavPanel::MouseMove(uint32_t Shift, int32_t X, int32_t Y, TQorActionInfo& ActionOut) {
  MouseEvent(TMouseKind::Move, TMouseButton::Left, Shift, X, Y, ActionOut);
}

void TNavPanel::MouseUp(TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TQorActionInfo& ActionOut) {
  MouseEvent(TMouseKind::Up, Button, Shift, X, Y, ActionOut);
}

}  // namespace app
