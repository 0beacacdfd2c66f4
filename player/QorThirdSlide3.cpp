/*
 * Draws what lies above the slides, namely dialogs, a logo and the navigation panel's images, and
 * hands pointer events to the dialogs and the panel. Setup reads the project's options and creates
 * the logo and the panel, whose pictures live in Layers and are addressed by index, so a layer is
 * emptied rather than erased while the overlay runs. Update advances the fades, and Draw paints
 * the dialogs first and the layers over them. All dialogs share one fade, described by
 * ActiveDialog and DialogClosing, so opening or closing one first settles another that is still
 * fading in.
 */
#include "player/QorThirdSlide3.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxStringUtils.h"
#include "imaging/PictureSizing.h"
#include "imaging/kvPixelFormat.h"
#include "player/AnchorPlacement.h"
#include "render3d/CameraScope.h"
#include "show/objects/kvQorObjects4.h"
#include "show/objects/kvQorSlide.h"
#include "transitions/generators/ColorGradeGenerator.h"

namespace app {

namespace {

constexpr std::u16string_view MainSection = u"Main";

int32_t ReadInt(TIniFile* P, std::u16string_view Key, int32_t Default) { return IniReadInteger(P, MainSection, Key, Default); }
float ReadFloat(TIniFile* P, std::u16string_view Key, double Default) {
  return float(IniReadFloat(P, MainSection, Key, Default));
}
bool ReadBool(TIniFile* P, std::u16string_view Key, bool Default) { return IniReadBool(P, MainSection, Key, Default); }
std::u16string ReadString(TIniFile* P, std::u16string_view Key) {
  return IniReadString(P, MainSection, Key, std::u16string());
}

// The logo's position codes in the order the show stores them.
int32_t LogoAnchor(int32_t Code) {
  static constexpr std::array<int32_t, 9> Anchors{ak_Left,     ak_Top,      ak_Right,        ak_Bottom,     ak_Center,
                                                  ak_LeftTop, ak_RightTop, ak_RightBottom, ak_LeftBottom};
  // A code outside the table, negative ones included, means the centre.
  return Code >= 0 && Code < int32_t(Anchors.size()) ? Anchors[size_t(Code)] : ak_Center;
}

// The panel's position by name, in the order of the anchor numbers; Center when unknown.
int32_t PanelAnchor(const std::u16string& Name) {
  static constexpr std::array<std::u16string_view, 9> Names{u"left-top",     u"top",    u"right-top",
                                                           u"right",        u"right-bottom", u"bottom",
                                                           u"left-bottom",  u"left",   u"center"};
  // The index found is returned as the anchor number itself, so the names cannot be reordered
  // freely. Case is ignored.
  const std::u16string L = LowerCase(Name);
  for (size_t I = 0; I < Names.size(); ++I)
    if (L == Names[I]) return int32_t(I);
  return ak_Center;
}

// Progress of a fade from Start to End at Now in per cent; 100 when none runs.
float FadeProgress(uint32_t Start, uint32_t End, uint32_t Now) {
  // Signed differences keep the fade right when the 32-bit clock wraps: from 0xFFFFFF00 to
  // 0x00000100 the span is 512, and at 0 the result is 50.
  const int32_t Span = int32_t(End - Start);
  if (Span <= 0 || int32_t(Now - End) >= 0) return 100;
  const float C = float(int32_t(Now - Start)) / float(Span) * 100.0f;
  return std::clamp(C, 0.0f, 100.0f);
}

// A size larger than the view gives a negative offset, so the excess is split evenly between both
// sides.
TScreenCamera CenteredCamera(const TScreenCamera& Saved, const TFloatPoint& Size) {
  TScreenCamera C = Saved;
  C.Size = Size;
  C.Origin = {(FloatRectWidth(Saved.View) - Size.X) * 0.5f + Saved.View.Left,
              (FloatRectHeight(Saved.View) - Size.Y) * 0.5f + Saved.View.Top};
  return C;
}

// Null means "draw without a colour table": colour management is off, there is no output profile,
// or the picture carries no usable profile.
RefPtr<TSysBitmap> MakeProfileLut(TRefObject* Profile, TColorProfile* OutputProfile) {
  if (ColorManagementOff || !OutputProfile) return nullptr;
  auto* Embedded = dynamic_cast<TColorProfile*>(Profile);
  if (!Embedded) return nullptr;
  return MakeTransformLut(Embedded, OutputProfile);
}

}  // namespace

// Gives the size of Rect in screen pixels and the part of it that is seen, measured from its own
// corner. A 1920 x 1080 view of a 960 x 540 scene has a scale of 2, so a 100 x 50 rectangle at the
// scene's corner becomes 200 x 100.
TShownSize ShownOnCamera(const TRect& Rect, const TScreenCamera& Camera) {
  const double ViewW = double(Camera.View.Right) - Camera.View.Left, ViewH = double(Camera.View.Bottom) - Camera.View.Top;
  const double SX = ViewW / Camera.Size.X, SY = ViewH / Camera.Size.Y;
  TShownSize S{1, 1, {0, 0, 0, 0}};  // a pixel, nothing of it seen
  // The negated comparisons also reject NaN, and the finite test rejects the scale that a camera
  // size of zero produces.
  if (!(SX > 0) || !(SY > 0) || !std::isfinite(SX) || !std::isfinite(SY)) return S;
  // The scene's centre lies at the view's centre; the viewport holds the pixels that are seen.
  const double Left = (double(Camera.View.Left) + Camera.View.Right) / 2 + (Rect.Left - double(Camera.Size.X) / 2) * SX;
  const double Top = (double(Camera.View.Top) + Camera.View.Bottom) / 2 + (Rect.Top - double(Camera.Size.Y) / 2) * SY;
  double W = (double(Rect.Right) - Rect.Left) * SX, H = (double(Rect.Bottom) - Rect.Top) * SY;
  if (!(W > 0) || !(H > 0)) return S;
  // One pixel is added on each side. A picture starting 50 pixels left of the viewport is seen
  // from 49 on; one 200 wide starting at 1800 in a 1920 wide viewport is seen up to 121.
  double SeenL = std::max(0.0, -Left) - 1, SeenT = std::max(0.0, -Top) - 1;
  double SeenR = std::min(W, Camera.Viewport.Width() - Left) + 1, SeenB = std::min(H, Camera.Viewport.Height() - Top) + 1;
  // Beyond a billion pixels every picture is made at its finest level anyway: the size is taken
  // down to that, the part seen with it, so that they stay whole numbers.
  const double Over = std::max({W, H, 1e9}) / 1e9;
  // Over is at least 1, so ordinary sizes stay as they are. A width of 4e9 gives 4, which brings
  // it to 1e9 and divides the seen part alike.
  W /= Over, H /= Over, SeenL /= Over, SeenT /= Over, SeenR /= Over, SeenB /= Over;
  S.Width = W;
  S.Height = H;
  // Clamped before the cast, because converting a double outside the range of int32_t is
  // undefined.
  auto Pixel = [](double V) { return int32_t(std::clamp(V, -1e9, 1e9)); };
  S.Visible = {Pixel(std::floor(SeenL)), Pixel(std::floor(SeenT)), Pixel(std::ceil(SeenR)), Pixel(std::ceil(SeenB))};
  return S;
}

TThirdSlide::TThirdSlide() {
  Detector = New<TMouseMoveDetector>();
  Changed = true;
}

void TThirdSlide::Dispose() {
  Dialogs.clear();
  NavPanel.Reset();
  LogoImage.Reset();
  LogoFile.Reset();
  LogoLut.Reset();
  LogoGrade.Reset();
  LogoProfile.Reset();
  Detector.Reset();
  Layers.clear();
  FileAccessor.Reset();
  Project.Reset();
  inherited::Dispose();
}

RefPtr<TThirdSlide> TThirdSlide::Init(const TThirdSlideSetup& S) {
  RefPtr<TThirdSlide> O = New<TThirdSlide>();
  O->Setup(S);
  return O;
}

void TThirdSlide::Setup(const TThirdSlideSetup& S) {
  APP_ASSERT(S.FileAccessor != nullptr);
  APP_ASSERT(S.Project != nullptr);
  // The options are read from this one section; a missing key falls back to its default, but a
  // missing section is an error.
  APP_ASSERT(S.Project->FindSection(MainSection) != nullptr);
  TIniFile* P = S.Project.Get();
  // Stored before anything is created, because CreateNavPanel passes these callbacks on to the
  // panel.
  IsPlaying = S.IsPlaying;
  OnSeek = S.OnSeek;
  OnVolume = S.OnVolume;
  OnPlayPause = S.OnPlayPause;
  FileAccessor = S.FileAccessor;
  RootBars = S.RootBars;
  Project = S.Project;
  Duration = S.Duration;
  Volume = S.Volume;
  WindowSize = S.WindowSize;
  DesignRect = {0, 0, ReadInt(P, u"opt_scr_width", 1920), ReadInt(P, u"opt_scr_height", 1080)};

  const std::u16string LogoName = ReadString(P, u"opt_logo_fn");
  if (!LogoName.empty() && ReadBool(P, u"opt_logo", false)) {
    const int32_t Anchor = LogoAnchor(ReadInt(P, u"opt_logo_pos", 0));
    TImageDrawParams Params = DefaultDrawParams;
    Params.Opacity = ReadFloat(P, u"opt_logo_opacity", 100);
    TFloatPoint Pos, Align;
    AnchorOffsets(Anchor, ReadFloat(P, u"opt_logo_offset", 0), Pos, Align);
    LogoLayer = AddLogo(LogoName, Params, Pos, Align, ReadFloat(P, u"opt_logo_size", 10), S.OutputProfile);
  }

  NavBarLayer = NoNavLayer;
  NavExitLayer = NoNavLayer;
  if (!S.OverlayOption && ReadInt(P, u"opt_hidecursor", 0) != 1 && ReadBool(P, u"opt_fcp", false)) {
    const std::u16string IniFileName = ReadString(P, u"opt_nav_inifile");
    const bool ShowBg = ReadBool(P, u"opt_nav_showbg", false);
    const int32_t Hue = ReadInt(P, u"opt_nav_hue", 0);
    const float ViewScale = ReadFloat(P, u"opt_nav_viewscale", 10);
    const bool UseVideoScale = ReadBool(P, u"opt_nav_usevideoscale", false);
    const float Offset = ReadFloat(P, u"opt_nav_offset", 0);
    const int32_t Anchor = PanelAnchor(ReadString(P, u"opt_cp"));
    RefPtr<TStringList> Names = New<TStringList>();
    // The cap limits a count taken from the project. Keys are numbered from 1, so a count of zero
    // or less adds no names.
    const int32_t Count = std::min(ReadInt(P, u"opt_newnavbuttons_count", 0), MaxNavButtonNames);
    for (int32_t I = 1; I <= Count; ++I) Names->Add(ReadString(P, u"opt_newnavbutton" + IntToStr(I)));
    TFloatPoint Pos, Align;
    AnchorOffsets(Anchor, Offset, Pos, Align);
    HideNavBar = ReadBool(P, u"opt_hidenavbar", false);
    NavHidden = HideNavBar;
    // Seconds become milliseconds in 64 bits: 3000000 seconds would overflow 32 bits and are cut
    // to INT32_MAX instead. A negative interval counts as 0.
    const int64_t IdleMs = int64_t(std::max(0, ReadInt(P, u"opt_nav_hideinterval", 0))) * 1000;
    Detector->IdleInterval = uint32_t(std::min<int64_t>(IdleMs, INT32_MAX));
    Detector->SetActive(true);
    FadeOutMs = std::max(0, ReadInt(P, u"opt_nav_hidefadeout", 1000));
    FadeInMs = std::max(0, ReadInt(P, u"opt_nav_fadein", 500));
    NavOnWindow = ReadBool(P, u"opt_nav_wndbottom", true);
    // Must be set before CreateNavPanel, whose first published images take this opacity. With
    // automatic hiding the panel therefore starts invisible.
    NavOpacity = HideNavBar ? 0 : 100;
    const bool ExitButton = ReadBool(P, u"opt_nav_videoexit", true) &&
                            (ReadBool(P, u"opt_scr_full", true) || ReadBool(P, u"opt_withoutborder", true));
    CreateNavPanel(IniFileName, Names, ViewScale, UseVideoScale, Pos, Align, Hue, ShowBg, ExitButton);
  }
}

int32_t TThirdSlide::AddLogo(const std::u16string& FileName, const TImageDrawParams& Params,
                             const TFloatPoint& AnchorPos, const TFloatPoint& AnchorAlign, float SizePercent,
                             TColorProfile* OutputProfile) {
  // A logo of no height, or one the show cannot give, is left out: the show plays without it.
  if (!(SizePercent > 0)) return -1;
  RefPtr<TImage> File = FindAccessorImage(FileAccessor.Get(), FileName);
  if (!File || !File->Store || File->Params.Width <= 0 || File->Params.Height <= 0) return -1;
  // The logo's image carries no profile: the file's is kept for later profile changes.
  LogoProfile = File->Store->ColorProfile;
  // Remembers which state of the output profile the table was made for, so that
  // FollowOutputProfile rebuilds it just after a change.
  LogoProfileChanges = OutputColorProfileChanges();
  LogoLut = MakeProfileLut(LogoProfile.Get(), OutputProfile);

  // Placed in the design; how large that is on the screen, and so which level of the file and
  // which part of it is made, is known when it is drawn.
  const int32_t PlacedH = Round32(double(DesignRect.Height()) * SizePercent / 100.0);
  const int32_t PlacedW = Round32(double(File->Params.Width) * PlacedH / File->Params.Height);
  PlaceAnchoredRect(LogoRect, AnchorPos, AnchorAlign, DesignRect, PlacedW, PlacedH);
  LogoName = FileName;
  LogoSize = {File->Params.Width, File->Params.Height};
  LogoFile = std::move(File);
  // The layer starts without an image, which Draw skips; MakeLogo fills it once the camera is
  // known.
  TOverlayLayer L;
  L.Params = Params;
  Layers.push_back(L);
  return int32_t(Layers.size()) - 1;
}

void TThirdSlide::MakeLogo(const TScreenCamera& Camera) {
  if (!ValidLayer(LogoLayer)) return;
  const TShownSize Shown = ShownOnCamera(LogoRect, Camera);
  const TPictureLevel Choice = ChoosePictureLevel(LogoSize, Shown);
  // The same level and window need no new picture. LogoTried makes this hold for a failed attempt
  // too, so a logo that cannot be made is not tried again on every frame.
  if (LogoTried && Choice.Level == LogoMade.Level && Choice.Window == LogoMade.Window) return;
  LogoTried = true;
  LogoMade = Choice;
  // The file is opened again only when the screen changed: its store and the levels it made are
  // not held meanwhile.
  RefPtr<TImage> File = LogoFile ? std::move(LogoFile) : FindAccessorImage(FileAccessor.Get(), LogoName);
  const TShownPixels P = ShownPixels(File.Get(), Shown, nullptr, &TSysBitmap::Class);
  TOverlayLayer& L = Layers[size_t(LogoLayer)];
  // When no bitmap came back, the layer loses its old image too and Draw passes over it.
  LogoImage = P.Bitmap ? ImageFromBitmap(P.Bitmap, LogoName) : nullptr;
  L.Image = LogoImage;
  Changed = true;
  if (!LogoImage) return;
  // Measured with the level actually delivered. If that level is 108 wide for a logo placed 216
  // wide, KX is 2, and a window starting at its pixel 10 lies 20 design units to the right.
  const TBitmapSize Level = ReducedSize(LogoSize, P.Level);
  const float KX = float(LogoRect.Width()) / float(Level.Width), KY = float(LogoRect.Height()) / float(Level.Height);
  L.Position = {float(LogoRect.Left) + float(P.Window.Left) * KX, float(LogoRect.Top) + float(P.Window.Top) * KY};
  L.Depth = {0, 0};
  L.AxisX = {KX, 0};
  L.AxisY = {0, KY};
}

void TThirdSlide::CreateNavPanel(const std::u16string& IniFileName, RefPtr<TStringList> ButtonNames,
                                 float ViewScale, bool UseVideoScale, const TFloatPoint& AnchorPos,
                                 const TFloatPoint& AnchorAlign, int32_t Hue, bool ShowBg, bool ExitButton) {
  NavPanel = New<TNavPanel>();
  NavPanel->ButtonNames = std::move(ButtonNames);
  NavPanel->Hue = Hue;
  NavPanel->ShowBg = ShowBg;
  // In window mode the panel is laid out in window pixels, otherwise in design units.
  const TRect Area = NavOnWindow ? TRect{0, 0, WindowSize.X, WindowSize.Y} : DesignRect;
  // The placement, callbacks and file accessor all have to be in place before Load, which uses
  // them at once and may already publish images.
  NavPanel->SetPlacement(ViewScale, AnchorPos, AnchorAlign, Area);
  NavPanel->IsPlaying = IsPlaying;
  NavPanel->OnSeek = OnSeek;
  NavPanel->OnVolume = OnVolume;
  NavPanel->OnPlayPause = OnPlayPause;
  NavPanel->OnLayerA = BindMethod<&TThirdSlide::OnNavBarImage>(this);
  NavPanel->OnLayerB = BindMethod<&TThirdSlide::OnNavExitImage>(this);
  NavPanel->FileAccessor = FileAccessor;
  NavPanel->Load(IniFileName, Duration, Volume, UseVideoScale, ExitButton);
  // Without a usable skin there is no panel: the show plays on without it.
  if (!NavPanel->Bar) NavPanel.Reset();
}

// ---------------------------------------------------------------------------------------------
// Layers

TOverlayLayer TThirdSlide::MakeLayer(RefPtr<TImage> Image, const TImageDrawParams& Params, const TRect& Rect) const {
  TOverlayLayer L;
  // The size is taken before Image is moved into the layer, because the pointer is empty
  // afterwards.
  const float W = Image ? float(Image->Params.Width) : 0.0f, H = Image ? float(Image->Params.Height) : 0.0f;
  L.Image = std::move(Image);
  L.Params = Params;
  L.Position = {float(Rect.Left), float(Rect.Top)};
  L.Depth = {0, 0};
  // The axes are the steps for one image pixel: an 800 wide image in a 400 wide rectangle gets
  // 0.5. A missing image gets 0 instead of a division by zero.
  L.AxisX = {W > 0 ? float(Rect.Width()) / W : 0.0f, 0};
  L.AxisY = {0, H > 0 ? float(Rect.Height()) / H : 0.0f};
  return L;
}

int32_t TThirdSlide::AddLayer(RefPtr<TImage> Image, const TImageDrawParams& Params, const TRect& Rect) {
  Layers.push_back(MakeLayer(std::move(Image), Params, Rect));
  return int32_t(Layers.size()) - 1;
}

void TThirdSlide::ReplaceLayer(RefPtr<TImage> Image, const TImageDrawParams& Params, const TRect& Rect,
                               int32_t Index) {
  // An index that is no longer valid drops the image silently.
  if (ValidLayer(Index)) Layers[size_t(Index)] = MakeLayer(std::move(Image), Params, Rect);
}

void TThirdSlide::ClearLayer(int32_t Index) {
  // Just the image goes; the index and the parameters remain, so the next image published there
  // keeps the opacity.
  if (ValidLayer(Index)) Layers[size_t(Index)].Image.Reset();
}

void TThirdSlide::PublishNavImage(TImage* Image, const TRect& Rect, int32_t& Index, int32_t& Slot) {
  if (Index == -1) {
    // A new panel layer starts at the panel's current opacity, not flashing at full strength
    // before the next update fades it.
    TImageDrawParams P = DefaultDrawParams;
    P.Opacity = NavOpacity;
    Index = AddLayer(RefPtr<TImage>(Image), P, Rect);
  } else {
    // A replacement inherits the old layer's parameters, so a bar that redraws itself during a
    // fade does not jump in opacity.
    const TImageDrawParams P = ValidLayer(Slot) ? Layers[size_t(Slot)].Params : DefaultDrawParams;
    ReplaceLayer(RefPtr<TImage>(Image), P, Rect, Index);
  }
  Changed = true;
  // Index belongs to the panel, which passes it back next time; Slot is the overlay's own copy for
  // drawing and fading.
  Slot = Index;
}

void TThirdSlide::OnNavBarImage(TImage* Image, const TImageDrawParams&, const TRect& Rect, int32_t& Index) {
  PublishNavImage(Image, Rect, Index, NavBarLayer);
}

void TThirdSlide::OnNavExitImage(TImage* Image, const TImageDrawParams&, const TRect& Rect, int32_t& Index) {
  PublishNavImage(Image, Rect, Index, NavExitLayer);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TScreenCamera TThirdSlide::PanelCamera(const TScreenCamera& Saved) const {
  TScreenCamera C = Saved;
  const float W = float(DesignRect.Width()), H = float(DesignRect.Height());
  const float WinW = float(WindowSize.X), WinH = float(WindowSize.Y);
  const float Vw = ViewSize.X, Vh = ViewSize.Y;
  const float OutW = FloatRectWidth(Saved.View), OutH = FloatRectHeight(Saved.View);
  // Chooses which window dimension sets the scale; the other follows from the proportions of
  // ViewSize. For a 1920 x 1080 design and view in a 1280 x 1024 window without Cover, the width
  // leads and the camera becomes 1280 x 720, centred vertically.
  if (Cover == (W / H < WinW / WinH)) {
    C.Size = {WinW, Vw > 0 ? WinW * Vh / Vw : 0};
    C.Origin = {(OutW - C.Size.X) * 0.5f + Saved.View.Left, Saved.View.Top};
  } else {
    C.Size = {Vh > 0 ? WinH * Vw / Vh : 0, WinH};
    C.Origin = {Saved.View.Left, (OutH - C.Size.Y) * 0.5f + Saved.View.Top};
  }
  return C;
}

void TThirdSlide::FollowOutputProfile() {
  // The count is read first: a profile swapped in between is taken up on the next frame.
  const uint32_t Changes = OutputColorProfileChanges();
  if (Changes == LogoProfileChanges) return;
  LogoProfileChanges = Changes;
  LogoLut = MakeProfileLut(LogoProfile.Get(), GetOutputColorProfile().Get());
  // The old grade belongs to the old table; DrawLayer makes a new one when there is a table to
  // apply.
  LogoGrade.Reset();
}

void TThirdSlide::DrawLayer(T3DDrawer* Drawer, int32_t Index) {
  TOverlayLayer& L = Layers[size_t(Index)];
  // A copy, so that the colour grade set below does not end up in the stored layer.
  TImageDrawParams Params = L.Params;
  if (Index == LogoLayer) FollowOutputProfile();
  if (Index == LogoLayer && LogoLut) {
    if (!LogoGrade) LogoGrade = New<TColorGradeWrapper>(nullptr);
    TTextureObject* Texture = LogoGrade->GetTexture(Drawer->Screen, 3, LogoLut.Get());
    Params.ColorGrade = TColorGradeRec{0, Texture, Texture, 1};
  }
  Drawer->DrawImage(L.Image.Get(), T3DPoint{L.Position.X, L.Position.Y, 0}, L.Depth,
                    T3DPoint{L.AxisX.X, L.AxisX.Y, 0}, T3DPoint{L.AxisY.X, L.AxisY.Y, 0}, Params);
}

void TThirdSlide::Draw(T3DDrawer* Drawer) {
  // Takes the design size when SetWindowSize has not supplied a size before the first draw.
  if (ViewSize.X == 0 && ViewSize.Y == 0) ViewSize = {float(DesignRect.Width()), float(DesignRect.Height())};
  bool BarsDrawn = false;
  {
    const TCameraScope Camera(Drawer->Screen);
    const TScreenCamera& Saved = Camera.SavedCamera();
    // Goes by index and reads the size on each turn, because a list that changes during drawing
    // would invalidate iterators.
    for (size_t I = 0; I < Dialogs.size(); ++I) {
      // Held: a dialog's action may close it while it draws.
      RefPtr<TQorDialog> D = Dialogs[I];
      Drawer->DrawItem(D.Get(), CenteredCamera(Saved, D->Size));
      // The fade waits for this mark, so the time spent before the first drawing does not shorten
      // it.
      D->Shown = true;
    }

    const TScreenCamera LayerCamera = CenteredCamera(Saved, ViewSize);
    Drawer->Screen->SetCamera(LayerCamera);
    // Has to run before the loop, which skips the logo as long as its layer has no image.
    MakeLogo(LayerCamera);
    const int32_t FirstPanelLayer = std::min(NavBarLayer, NavExitLayer);
    for (int32_t I = 0; I < int32_t(Layers.size()); ++I) {
      if (!Layers[size_t(I)].Image) continue;
      if (HideNavigation && (I == NavBarLayer || I == NavExitLayer)) continue;
      // From the first panel layer on, the panel's camera applies to all that follow. The logo is
      // unaffected because Setup adds its layer before the panel exists. The bars come here so
      // that they lie over the logo but under the panel.
      if (I == FirstPanelLayer) {
        Drawer->Screen->SetCamera(PanelCamera(Saved));
        if (RootBars) RootBars(Drawer);
        BarsDrawn = true;
      }
      DrawLayer(Drawer, I);
    }
  }
  // Without a visible panel layer the bars still cover whatever lies outside the view.
  if (!BarsDrawn && RootBars) RootBars(Drawer);
  Changed = false;
  Dirty = false;
}

// ---------------------------------------------------------------------------------------------
// Per-frame update

void TThirdSlide::UpdateDialogFade() {
  if (!ValidDialog(ActiveDialog)) return;
  TQorDialog* D = Dialogs[size_t(ActiveDialog)].Get();
  if (!D->Shown) return;
  if (!(DialogClosing && D->DialogOpacity < 1)) {
    const uint32_t Now = SysTimeMs();
    // The start is taken here and not when the dialog was opened or closed, so the fade runs its
    // full length from the first update that handles it.
    if (DialogFadeRestart) {
      DialogFadeStart = Now;
      DialogFadeEnd = Now + DialogFadeMs;
      DialogFadeRestart = false;
    }
    const float C = FadeProgress(DialogFadeStart, DialogFadeEnd, Now);
    DialogFade = DialogClosing ? 100 - C : C;
    // Once the fade has arrived the opacity stops changing, and no further redraws are requested.
    if (std::fabs(DialogFade - D->DialogOpacity) > 0.001f) {
      D->DialogOpacity = DialogFade;
      Dirty = true;
    }
  }
  // A closing dialog is removed as soon as its opacity falls below 1 per cent.
  if (DialogClosing && D->DialogOpacity < 1) RemoveDialog(ActiveDialog);
}

void TThirdSlide::UpdateNavFade() {
  const uint32_t Now = SysTimeMs();
  const float D = FadeProgress(NavFadeStart, NavFadeEnd, Now);
  if (NavPanel->MouseOver) Detector->SetActive(false);
  const bool Idle = Detector->IsIdle();
  if (Idle != NavHidden) {
    // A reversal during a fade continues from the opacity reached so far.
    NavHidden = Idle;
    const int32_t E = NavHidden ? FadeOutMs : FadeInMs;
    // Places the new fade so that it starts at the opacity already reached. Turned back at 40 per
    // cent of the fade-in with a FadeOutMs of 1000, it ends 400 ms from now and counts as begun
    // 600 ms ago, which again gives an opacity of 40.
    NavFadeEnd = Now + uint32_t(Round32(double(E) * D / 100.0));
    NavFadeStart = NavFadeEnd - uint32_t(E);
    return;
  }
  NavOpacity = NavHidden ? 100 - D : D;
  // The bar and its exit button fade together; either may be missing.
  for (int32_t Index : {NavBarLayer, NavExitLayer}) {
    if (!ValidLayer(Index)) continue;
    TImageDrawParams& P = Layers[size_t(Index)].Params;
    if (std::fabs(P.Opacity - NavOpacity) > 0.001f) {
      P.Opacity = NavOpacity;
      Dirty = true;
    }
  }
}

void TThirdSlide::Update(double ShowTime) {
  UpdateDialogFade();
  if (!NavPanel) return;
  NavPanel->Update(ShowTime);
  // Without automatic hiding the opacity stays at the 100 that Setup chose.
  if (!HideNavBar) return;
  UpdateNavFade();
}

void TThirdSlide::SetWindowSize(const TPoint& Size, bool ACover, bool FullScreen) {
  if (!NavPanel) return;
  // Set once, from the first windowed size; later sizes change WindowSize but not ViewSize, and
  // PanelCamera accounts for the difference.
  if (!FullScreen && ViewSize.X == 0 && ViewSize.Y == 0) ViewSize = {float(Size.X), float(Size.Y)};
  // The viewer tells its size at every change of its view: the panel is laid out again (its skin
  // read, its pictures made at the new size) only for another size or screen mode.
  if (PanelWindow && PanelWindow->Size == Size && PanelWindow->Cover == ACover && PanelWindow->FullScreen == FullScreen)
    return;
  // Recorded before loading, so a skin that fails is not read again until the size or mode
  // changes.
  PanelWindow = TPanelWindow{Size, ACover, FullScreen};
  WindowSize = Size;
  Cover = ACover;
  // The old pictures go first, so if loading fails nothing of the former size stays visible. The
  // panel still knows its layer indices and publishes into the same places.
  ClearLayer(NavBarLayer);
  ClearLayer(NavExitLayer);
  TIniFile* P = Project.Get();
  const float ViewScale = ReadFloat(P, u"opt_nav_viewscale", 10);
  const bool UseVideoScale = ReadBool(P, u"opt_nav_usevideoscale", false);
  const bool VideoExit = ReadBool(P, u"opt_nav_videoexit", true);
  TFloatPoint Pos, Align;
  AnchorOffsets(PanelAnchor(ReadString(P, u"opt_cp")), ReadFloat(P, u"opt_nav_offset", 0), Pos, Align);
  // A panel placed in the design keeps its original area, since the window's size does not alter
  // it.
  if (NavOnWindow) NavPanel->SetPlacement(ViewScale, Pos, Align, TRect{0, 0, Size.X, Size.Y});
  NavPanel->Load(ReadString(P, u"opt_nav_inifile"), Duration, Volume, UseVideoScale, FullScreen && VideoExit);
}

// ---------------------------------------------------------------------------------------------
// Pointer

void TThirdSlide::MouseEvent(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind,
                             TQorActionInfo& Action, TQorObject*& HitObject, bool& Handled) {
  Action = TQorActionInfo{};
  HitObject = nullptr;
  // Runs from the topmost dialog down and ends at the first one that reports an object hit.
  for (int32_t I = int32_t(Dialogs.size()) - 1; I >= 0 && !HitObject; --I) {
    RefPtr<TQorDialog> D = Dialogs[size_t(I)];
    const TPoint Design{Round32(D->Size.X), Round32(D->Size.Y)};
    if (Design.X <= 0 || Design.Y <= 0 || WindowSize.X <= 0 || WindowSize.Y <= 0) continue;
    const TPoint Fit = ScaleToFit(Design, WindowSize);
    if (Fit.X <= 0 || Fit.Y <= 0) continue;
    // Converts window pixels to the dialog's own units, less the centring margin. If an 800 x 800
    // dialog fits a 1920 x 1080 window as 1080 x 1080, the margin is 420 and x = 960 becomes 400.
    const int32_t Xd = Round32((X - (WindowSize.X - Fit.X) * 0.5) / Fit.X * D->Size.X);
    const int32_t Yd = Round32((Y - (WindowSize.Y - Fit.Y) * 0.5) / Fit.Y * D->Size.Y);
    HitObject = ProcessObjectMouseEvent(D.Get(), uint8_t(Shift), Xd, Yd, Button, Kind, Action, true);
    Dirty = Dirty || D->NeedsRedraw();
  }
  Detector->MouseMoved(X, Y);
  if (NavPanel) {
    TQorActionInfo Ignored;
    switch (Kind) {
      case TMouseKind::Move: NavPanel->MouseMove(Shift, X, Y, Ignored); break;
      case TMouseKind::Down: NavPanel->MouseDown(Button, Shift, X, Y, Ignored); break;
      case TMouseKind::Up: NavPanel->MouseUp(Button, Shift, X, Y, Ignored); break;
      case TMouseKind::DoubleClick: break;  // a double click is not the bar's
      case TMouseKind::Wheel: APP_ASSERT(false, u"TThirdSlide: a wheel event reached the overlay"); break;
    }
    // The panel lies above the dialogs, so its action replaces theirs and the object hit is
    // forgotten.
    if (NavPanel->Action.Kind != TQorActionKind::None) {
      Action = NavPanel->Action;
      HitObject = nullptr;
    }
  }
  // A pointer over the panel counts as handled even without an action, which keeps the event from
  // also acting on the slide below.
  Handled = HitObject != nullptr || (NavPanel && NavPanel->MouseOver) || Action.Kind != TQorActionKind::None;
}

// ---------------------------------------------------------------------------------------------
// Dialogs

void TThirdSlide::FinishFadeIn() {
  // Only one dialog fades at a time: one still fading in when another fade starts is shown
  // fully rather than left half transparent.
  if (!DialogClosing && ValidDialog(ActiveDialog)) {
    Dialogs[size_t(ActiveDialog)]->DialogOpacity = 100;
    Dirty = true;
  }
}

void TThirdSlide::ShowDialog(RefPtr<TQorDialog> Dialog) {
  if (!Dialog || DialogClosing) return;  // a dialog not taken is freed with its reference
  int32_t Index = -1;
  if (FindDialog(Dialog->DialogName, Index)) {
    CloseDialog(Index);  // asking again for an open dialog toggles it
    return;
  }
  FinishFadeIn();
  // The end of the list is the top: drawn last and asked first for pointer events.
  Dialogs.push_back(std::move(Dialog));
  Changed = true;
  DialogFadeRestart = true;
  ActiveDialog = int32_t(Dialogs.size()) - 1;
}

void TThirdSlide::CloseDialog(int32_t Index) {
  if (DialogClosing || Dialogs.empty()) return;
  // The shared fade is about to pass to another dialog. This must come before DialogClosing is
  // set, because FinishFadeIn does nothing once it is.
  if (ValidDialog(ActiveDialog) && ActiveDialog != Index) FinishFadeIn();
  DialogClosing = true;
  DialogFadeRestart = true;
  // An index that is not valid, such as -1, means the topmost dialog.
  ActiveDialog = ValidDialog(Index) ? Index : int32_t(Dialogs.size()) - 1;
}

void TThirdSlide::RemoveDialog(int32_t Index) {
  if (Index == -1) Index = int32_t(Dialogs.size()) - 1;
  APP_ASSERT(ValidDialog(Index), u"TThirdSlide: no dialog " + IntToStr(Index));
  Dialogs.erase(Dialogs.begin() + Index);
  // The fading dialog keeps its place in the list when one below it goes.
  if (ActiveDialog > Index) --ActiveDialog;
  else if (ActiveDialog == Index) ActiveDialog = -1;
  Changed = true;
  // Lets ShowDialog and CloseDialog work again; both refuse while a dialog is closing.
  DialogClosing = false;
}

// The topmost pausing dialog fades out, and the others are removed at once because just one can
// fade. Going downwards keeps the indices still to be visited valid, but removals shift the
// topmost one, so the second loop looks for it again.
void TThirdSlide::ClosePausingDialogs() {
  int32_t Topmost = -1;
  for (int32_t I = int32_t(Dialogs.size()) - 1; I >= 0; --I) {
    if (!Dialogs[size_t(I)]->DialogPause) continue;
    if (Topmost < 0) Topmost = I;
    else RemoveDialog(I);
  }
  for (int32_t I = 0; I < int32_t(Dialogs.size()); ++I)
    if (Dialogs[size_t(I)]->DialogPause) {
      CloseDialog(I);
      break;
    }
}

TQorDialog* TThirdSlide::GetTopDialog() const { return Dialogs.empty() ? nullptr : Dialogs.back().Get(); }

// Gives the lowest dialog of that name, or null with Index set to -1.
TQorDialog* TThirdSlide::FindDialog(const std::u16string& Name, int32_t& Index) const {
  for (size_t I = 0; I < Dialogs.size(); ++I)
    if (Dialogs[I]->DialogName == Name) {
      Index = int32_t(I);
      return Dialogs[I].Get();
    }
  Index = -1;
  return nullptr;
}

bool TThirdSlide::HasPausingDialog() const {
  return std::any_of(Dialogs.begin(), Dialogs.end(), [](const RefPtr<TQorDialog>& D) { return D->DialogPause; });
}

// Returns 2 while the pointer is over the panel, 1 while the panel is in use, and 0 when it is
// idle or absent.
int32_t TThirdSlide::GetNavState() {
  if (!NavPanel || !NavPanel->Bar) return 0;
  if (NavPanel->MouseOver) return 2;
  return Detector->IsIdle() ? 0 : 1;
}

}  // namespace app
