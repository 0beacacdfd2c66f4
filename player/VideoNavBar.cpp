/*
 * Draws and runs a video player's control bar: play and sound buttons, navigation buttons, a seek
 * track, a time read-out, a volume slider and a separate exit-button picture. LoadLayout reads the
 * skin's measures and pictures, SetHeight or SetScale then settles the scale, and SetButtons sizes
 * the button states and paints for the first time; Update and the mouse come after that. GetLayout
 * derives the pixel positions afresh from these fields, so painting and hit-testing agree. Input
 * and Update change the state, gather flags for the parts touched and pass them to Paint, which
 * redraws those parts over a cached background and notifies the owner.
 */
#include "player/VideoNavBar.h"

#include <algorithm>
#include <cmath>

#include "controls/kvColorParamUtils.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/kvPixelFormat.h"
#include "player/NavBar2.h"

namespace app {

namespace {

// A skin's strip holds seven cells in a row: play, pause, sound on, sound off, two navigation
// buttons from cell 4, and exit in cell 6. A third navigation name would run into the exit cell.
constexpr int32_t StripCells = 7;
constexpr int32_t ImgPlay = 0, ImgPause = 1, ImgSoundOn = 2, ImgSoundOff = 3, ImgFirstNav = 4, ImgExit = 6;
// Indices into States: three fixed buttons, then the navigation buttons in the order of Buttons.
// With two of them States has five entries, 0 to 4.
constexpr int32_t StPlay = 0, StSound = 1, StExit = 2, StFirstNav = 3;
// Scaled sizes are held well inside the integer range whatever the scale.
constexpr float MaxScaled = float(1 << 20);

// A missing section reads like a missing key, so a skin may leave out whole sections; the readers
// below turn the null into 0 or an empty text.
TIniItem* Key(TIniSection* Section, std::u16string_view Name) { return Section ? Section->FindKey(Name) : nullptr; }
int32_t ReadInt(TIniSection* Section, std::u16string_view Name) {
  TIniItem* I = Key(Section, Name);
  return I ? I->GetInteger(0) : 0;
}
std::u16string ReadText(TIniSection* Section, std::u16string_view Name) {
  TIniItem* I = Key(Section, Name);
  return I ? I->GetString() : std::u16string();
}

// Saturates instead of wrapping: sums made in 64 bits from extreme skin values stay at the end of
// the 32-bit range and keep their sign.
int32_t Narrow(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// Composites a 32-bit image over Dest at (X, Y), clipped.
void BlendImage(TDirectBitmap* Dest, int32_t X, int32_t Y, TBitmap* Source) {
  // Both row accessors below are read as 32-bit pixels, so another pixel format, or a bitmap of
  // neither known class, draws nothing.
  if (!Source || Source->PixelFormat != PixelFormatA8R8G8B8) return;
  auto* Direct = dynamic_cast<TDirectBitmap*>(Source);
  auto* Sys = dynamic_cast<TSysBitmap*>(Source);
  if (!Direct && !Sys) return;
  int32_t W = Source->Width, H = Source->Height, SX = 0, SY = 0;
  // Clipping moves X, Y, SX and SY and shrinks W and H together, so the row loop needs no bounds
  // checks of its own.
  if (!ClipCopyRects(X, Y, W, H, SX, SY, {Dest->Width, Dest->Height}, {Source->Width, Source->Height})) return;
  for (int32_t R = 0; R < H; ++R) {
    const uint32_t* Src = (Direct ? Direct->Rows32(SY + R) : Sys->Row32(SY + R)) + SX;
    BlendRowOver32(reinterpret_cast<uint8_t*>(Dest->Rows32(Y + R) + X), reinterpret_cast<const uint8_t*>(Src), W);
  }
}

// Composites Glyph at its own size at (X, Y) of Dest: only its part inside Dest is made.
void BlendGlyph(TDirectBitmap* Dest, int32_t X, int32_t Y, TImage* Glyph) {
  const TBitmapSize Size{Glyph->Params.Width, Glyph->Params.Height};
  TShownSize Shown = NaturalSize(Size);
  // The target's bounds are expressed in the glyph's own pixels. A glyph 12 wide at X = -5 has
  // columns 5 to 12 visible; Left below then becomes 5 at full size, and drawing starts at column
  // 0.
  Shown.Visible = IntersectRects({0, 0, Size.Width, Size.Height},
                                 {Narrow(-int64_t(X)), Narrow(-int64_t(Y)), Narrow(int64_t(Dest->Width) - X),
                                  Narrow(int64_t(Dest->Height) - Y)});
  if (IsRectEmpty(Shown.Visible)) return;
  const TShownPixels P = ShownPixels(Glyph, Shown, PixelFormatA8R8G8B8);
  if (!P.Bitmap) return;
  // A glyph wider than a texture comes at its first level within the limit, drawn from where
  // its part lies.
  const TBitmapSize Level = ReducedSize(Size, P.Level);
  // The window is given in pixels of the level, so it is scaled back to the glyph's own size
  // before it is added to the position.
  const int64_t Left = int64_t(P.Window.Left) * Size.Width / std::max(Level.Width, 1);
  const int64_t Top = int64_t(P.Window.Top) * Size.Height / std::max(Level.Height, 1);
  BlendImage(Dest, Narrow(X + Left), Narrow(Y + Top), P.Bitmap.Get());
}

// Rescales a length of a picture's own pixels into a level's pixels.
int32_t InLevel(int32_t V, int32_t Picture, int32_t Level) {
  // A margin of 20 in a picture 2000 wide becomes 10 in a level 1000 wide. A picture without a
  // size gives 0 instead of a division by zero.
  return Picture > 0 ? Narrow(int64_t(std::nearbyint(double(V) * Level / Picture))) : 0;
}

// P drawn into boxes of Box's size from Picture with the skin's Margins: the picture made at the
// level covering the box (the margins taken to the pixels of the level made, the drawn cells
// keeping them as the skin gives them). Nothing for an empty box or no picture.
void InitSkin9Patch(T9Patch& P, TImage* Picture, const TPoint& Box, const TRect& Margins) {
  // The old patch is released before the checks, so each early return leaves an empty patch, not
  // the former picture.
  Free9Patch(P);
  if (!Picture || Box.X < 1 || Box.Y < 1) return;
  const TBitmapSize Own{Picture->Params.Width, Picture->Params.Height};
  const TSkinPixels S = SkinPixels(Picture, TShownSize{double(Box.X), double(Box.Y)});
  if (!S.Bitmap) return;
  const TBitmapSize L = S.LevelSize;
  Init9PatchRect(P, S.Bitmap.Get(), S.FromPicture({0, 0, Own.Width, Own.Height}, Own),
                 InLevel(Margins.Left, Own.Width, L.Width), InLevel(Margins.Top, Own.Height, L.Height),
                 InLevel(Margins.Right, Own.Width, L.Width), InLevel(Margins.Bottom, Own.Height, L.Height));
  // The corners are cut from the level's pixels but drawn with the skin's own margins, so choosing
  // a smaller level does not change the width of the bar's ends.
  P.DrawnMargins = Margins;
}

// The cells of a strip of buttons, each Cell large in Picture and drawn Shown large: the picture
// made at that scale, as far as its cells reach.
void InitStrip(std::vector<T9Patch>& Strip, TImage* Picture, const TPoint& Cell, const TPoint& Shown) {
  for (T9Patch& P : Strip) Free9Patch(P);
  if (!Picture || Cell.X < 1 || Cell.Y < 1 || Shown.X < 1 || Shown.Y < 1) return;
  const TBitmapSize Own{Picture->Params.Width, Picture->Params.Height};
  // The whole picture is scaled by the ratio of one cell. Cells of 32 shown at 48 give 1.5, so a
  // strip 224 wide becomes 336, which is 7 cells of 48.
  const double SX = double(Shown.X) / Cell.X, SY = double(Shown.Y) / Cell.Y;
  TShownSize Size{Own.Width * SX, Own.Height * SY};
  // Limits the pixels made to the row of cells; whatever the picture holds to the right of or
  // below them is left out.
  Size.Visible = {0, 0, Narrow(int64_t(Strip.size()) * Shown.X), Shown.Y};
  const TSkinPixels S = SkinPixels(Picture, Size);
  if (!S.Bitmap) return;
  for (size_t I = 0; I < Strip.size(); ++I) {
    // Each cell is cut from its place in the picture and then mapped to the level, so rounding
    // does not add up along the strip.
    const TRect C{Narrow(int64_t(I) * Cell.X), 0, Narrow(int64_t(I + 1) * Cell.X), Cell.Y};
    Init9PatchRect(Strip[I], S.Bitmap.Get(), S.FromPicture(C, Own), 0, 0, 0, 0);
  }
}

// Null for a null bitmap as well as for one that wraps no direct bitmap.
TDirectBitmap* DirectOf(TSysBitmap* B) {
  auto* W = dynamic_cast<TSysDirectWrapper*>(B);
  return W ? W->Bitmap.Get() : nullptr;
}

// A NaN, negative or huge time counts as 0. The limit of 2e9 keeps the result within 32 bits,
// which LastSeconds relies on.
int64_t WholeSeconds(double Ms) {
  const double S = std::floor(Ms / 1000.0);
  return S >= 0 && S < 2e9 ? int64_t(S) : 0;
}

}  // namespace

TVideoNavBar::TVideoNavBar() {
  Producer = New<TTextProducer>();
  Names = New<TStringList>();
  // The strips get their length here and keep it: InitStrip takes the number of cells from it, and
  // Clear empties the patches without removing them.
  NormalImages.resize(StripCells);
  HoverImages.resize(StripCells);
  ClickImages.resize(StripCells);
}

// Drops everything derived from a skin, caches included, so that nothing painted from the former
// skin survives a new LoadLayout. Names is checked because Dispose releases it.
void TVideoNavBar::Clear() {
  Layout.Reset();
  SkinDir.clear();
  Skin = TSkinPictures();
  SkinMade = false;
  Free9Patch(LineImage);
  Free9Patch(BackImage);
  Free9Patch(KnobImage);
  for (auto* Strip : {&NormalImages, &HoverImages, &ClickImages})
    for (T9Patch& P : *Strip) Free9Patch(P);
  if (Names) Names->Clear();
  BackCache.Reset();
  TrackCache.Reset();
  Glyphs.clear();
  Bitmap.Reset();
  ExitBitmap.Reset();
}

void TVideoNavBar::Dispose() {
  Clear();
  Producer.Reset();
  Names.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Skin

void TVideoNavBar::LoadLayout(RefPtr<TIniFile> ALayout, const std::u16string& ASkinDir) {
  // OnLoadImage must be set before this call. The pictures are merely held here; their patches are
  // made at the first Paint, when the drawn size is known.
  APP_ASSERT(ALayout != nullptr);
  Clear();
  Layout = std::move(ALayout);
  // A skin at the root of the show's files has no folder: no prefix, as for the skinned bar.
  APP_ASSERT(ASkinDir.empty() || ASkinDir.back() == u'/' || ASkinDir.back() == u'\\', u"Path delimiter nof found!");
  SkinDir = ASkinDir;

  TIniSection* Common = Layout->FindSection(u"Common");
  NaturalScale = float(Key(Common, u"DefaultScale") ? Key(Common, u"DefaultScale")->GetFloat(10) : 10);
  TIniSection* Pixels = Layout->ForceSection(u"Pixel positions");
  const TPoint Bar = ReadIntPair(Key(Pixels, u"BarSize"), TPoint{0, 0});
  BarWidth = SkinSize(Bar.X);
  BarHeight = SkinSize(Bar.Y);
  const TPoint Btn = ReadIntPair(Key(Pixels, u"BtnSize"), TPoint{0, 0});
  BtnSize = TPoint{SkinSize(Btn.X), SkinSize(Btn.Y)};
  const TPoint Digit = ReadIntPair(Key(Pixels, u"DigitSize"), TPoint{0, 0});
  DigitSize = TPoint{SkinSize(Digit.X), SkinSize(Digit.Y)};
  TrackHeight = SkinSize(ReadInt(Pixels, u"TrackHeight"));
  VolumeLength = SkinSize(ReadInt(Pixels, u"VolumeControlLength"));
  LeftSpace = SkinLength(ReadInt(Pixels, u"LeftSpace"));
  ButtonsTrackSpace = SkinLength(ReadInt(Pixels, u"ButtonsTrackSpace"));
  TrackDigitsSpace = SkinLength(ReadInt(Pixels, u"TrackDigitsSpace"));
  DigitsSoundBtnSpace = SkinLength(ReadInt(Pixels, u"DigitsSoundBtnSpace"));
  SoundBtnTrackSpace = SkinLength(ReadInt(Pixels, u"SoundBtnTrackSpace"));
  RightSpace = SkinLength(ReadInt(Pixels, u"RightSpace"));
  BgLeft = ReadInt(Common, u"BgLeft");
  BgRight = ReadInt(Common, u"BgRight");
  TrackLineLeft = ReadInt(Common, u"TrackLineLeft");
  TrackLineRight = ReadInt(Common, u"TrackLineRight");

  APP_ASSERT(bool(OnLoadImage));
  // File names in the layout are relative to the skin's folder, which is why SkinDir must end in a
  // delimiter or be empty: the two are simply joined.
  auto Load = [this](TIniSection* Section, std::u16string_view Name) {
    return OnLoadImage(this, SkinDir + ReadText(Section, Name));
  };
  TIniSection* Track = Layout->FindSection(u"Trackbar");
  TIniSection* ButtonsSection = Layout->FindSection(u"Buttons");
  Skin.Back = Load(Common, u"flnm_back");
  Skin.Line = Load(Track, u"flnm_Line");
  Skin.Knob = Load(Track, u"flnm_Polzun");
  Skin.Strips[0] = Load(ButtonsSection, u"flnm_Normal");
  Skin.Strips[1] = Load(ButtonsSection, u"flnm_Hover");
  Skin.Strips[2] = Load(ButtonsSection, u"flnm_Click");
  // The knob's size is its picture's: the layout needs no pixel of it.
  KnobSize = Skin.Knob ? TPoint{SkinSize(Skin.Knob->Params.Width), SkinSize(Skin.Knob->Params.Height)} : TPoint{0, 0};
  // The position of a name is the index SetButtons accepts, and added to ImgFirstNav it gives the
  // cell: backward is cell 4, forward cell 5.
  Names->Clear();
  Names->Add(u"backward");
  Names->Add(u"forward");
}

// ---------------------------------------------------------------------------------------------
// Layout and sizing

TVideoNavBar::TLayout TVideoNavBar::GetLayout() const {
  // Buttons, digits, knob, track height, volume slider and bar height follow Scale. BarWidth and
  // the gaps do not, so a smaller scale leaves the track more room.
  auto Scaled = [this](int32_t V) { return Round32(std::clamp(float(V) * Scale, 0.0f, MaxScaled)); };
  TLayout L;
  L.BtnW = Scaled(BtnSize.X);
  L.BtnH = Scaled(BtnSize.Y);
  L.DigitW = Scaled(DigitSize.X);
  L.DigitH = Scaled(DigitSize.Y);
  L.KnobW = Scaled(KnobSize.X);
  L.KnobH = Scaled(KnobSize.Y);
  L.TrackH = Scaled(TrackHeight);
  L.VolLen = Scaled(VolumeLength);
  L.BarH = Scaled(BarHeight);
  const int64_t N = int64_t(Buttons.size());
  // Play takes the first button place, hence N + 1. The left part is laid out from the left edge
  // and the rest back from the right edge; the track gets what lies between.
  L.TrackStart = Narrow((N + 1) * L.BtnW + LeftSpace + ButtonsTrackSpace);
  L.VolEnd = Narrow(int64_t(BarWidth) - RightSpace);
  L.VolStart = Narrow(int64_t(L.VolEnd) - L.VolLen);
  // With VolStart 890, gaps of 5 and a button of 40 the digits end at 840 and the sound button
  // starts at 845.
  L.DigitsEnd = Narrow(int64_t(L.VolStart) - SoundBtnTrackSpace - L.BtnW - DigitsSoundBtnSpace);
  L.SoundX = Narrow(int64_t(L.DigitsEnd) + DigitsSoundBtnSpace);
  // The read-out reserves 12 digit widths, or 18 when hours are shown. With digits 8 wide and
  // DigitsEnd 840 the track ends at 744, or at 696 with hours.
  L.TrackEnd = Narrow(int64_t(L.DigitsEnd) - int64_t(L.DigitW) * (LongFormat ? 18 : 12));
  const int32_t HalfKnob = L.KnobW / 2;
  // Without a duration the knob rests at the start, which also avoids dividing by zero; a position
  // before the start is treated alike.
  if (std::fabs(Duration) < 1e-6 || Position < 0) {
    L.KnobX = Narrow(int64_t(L.TrackStart) + HalfKnob);
  } else {
    const double P = WrappedPosition();
    // KnobX is the knob's centre, and its travel is the track less one knob width, so the knob
    // stays inside the strip that Paint restores. Halfway on a track from 100 to 744 with a knob
    // 20 wide: 0.5 * 624 + 100 + 10 = 422.
    L.KnobX = Narrow(int64_t(Trunc32(P * double(int64_t(L.TrackEnd) - L.KnobW - L.TrackStart) / Duration + L.TrackStart)) +
                     HalfKnob);
  }
  // Written as a negation so that a NaN volume also takes this branch and puts the knob at the
  // start.
  if (!(Volume >= 0 && Volume <= 1)) {
    L.VolKnobX = Narrow(int64_t(L.VolStart) + HalfKnob);
  } else {
    L.VolKnobX = Narrow(int64_t(Round32(double(int64_t(L.VolEnd) - L.KnobW - L.VolStart) * Volume + L.VolStart)) +
                        HalfKnob);
  }
  return L;
}

double TVideoNavBar::WrappedPosition() const {
  // A position past the end wraps, as when the show repeats: 2500 of 1000 ms gives 500, and
  // exactly 1000 gives 0.
  if (Duration > 1e-6 && Position >= Duration) return Position - std::floor(Position / Duration) * Duration;
  return Position;
}

// True when the knob has more than Margin pixels to travel. The strict comparison keeps the
// divisor in PositionFromX above zero even for a margin of 0.
bool TVideoNavBar::Fits(int32_t Margin) const {
  const TLayout L = GetLayout();
  return int64_t(L.TrackStart) + L.KnobW + Margin < L.TrackEnd;
}

void TVideoNavBar::Fit() {
  // Assigned, not merely raised: a later sizing that fits enables a bar which an earlier one had
  // given up.
  Disabled = !Fits(0);
  // Halving shrinks the buttons, digits and knob, not the gaps: a skin whose gaps alone leave
  // too short a track would halve for ever, so it is given up below the smallest scale.
  while (!Disabled && !Fits(100)) {
    Scale /= 2;
    if (Scale < VideoNavBarMinScale) Disabled = true;
  }
  const TLayout L = GetLayout();
  // Checked after the scale is final, since the bitmaps are allocated at exactly this size.
  if (L.BarH < 1 || BarWidth < 1 || int64_t(BarWidth) * L.BarH > NavBarMaxPixels) Disabled = true;
}

void TVideoNavBar::SetHeight(int32_t Height) {
  if (BarHeight <= 0 || Height <= 0) {
    Disabled = true;
    return;
  }
  // The requested height is a starting point: 60 for a skin 40 high gives 1.5, which Fit may still
  // halve to 0.75 and further.
  Scale = float(Height) / float(BarHeight);
  Fit();
}

void TVideoNavBar::SetScale(float AScale) {
  // The negated comparison rejects NaN along with zero and negative scales; infinity needs its own
  // test.
  if (!(AScale > 0) || !std::isfinite(AScale)) {
    Disabled = true;
    return;
  }
  Scale = AScale;
  Fit();
}

void TVideoNavBar::SetButtons(std::span<const int32_t> Indices) {
  if (Disabled) return;
  for (int32_t I : Indices) APP_ASSERT(I >= 0 && I < Names->Count());
  inherited::SetButtons(Indices);
  // Paint indexes States without checking its size, so this must run before Update or SetVolume
  // can paint.
  States.assign(Buttons.size() + 3, bs_Normal);
  if (GetDuration) Duration = GetDuration(this);
  // From one hour on, both times carry hours. This is settled before Fits, because it widens the
  // read-out from 12 to 18 digit widths.
  LongFormat = Duration >= 3600000;
  // The buttons and the hours of the read-out take track length the sizing did not know of.
  if (!Fits(0)) {
    Disabled = true;
    Bitmap.Reset();
    return;
  }
  // The larger mask has one bit more than the other and is used when an exit-zone query is set, so
  // a bar without one does not ask for it here.
  Paint(IsExitZone ? 63 : 31);
}

// ---------------------------------------------------------------------------------------------
// Input

uint32_t TVideoNavBar::ClearStates() {
  uint32_t Flags = 0;
  for (size_t I = 0; I < States.size(); ++I) {
    if (States[I] == bs_Normal) continue;
    // Returns the parts whose look just changed, so the caller repaints the button that is left as
    // well as the one that is entered.
    Flags |= I == StPlay ? vpPlay : I == StSound ? vpSound : I == StExit ? vpExit : vpButtons;
    States[I] = bs_Normal;
  }
  return Flags;
}

bool TVideoNavBar::InExitButton(const TLayout& L, int32_t X, int32_t Y) const {
  // X and Y are relative to the exit picture, a square of the bar's height with the button in its
  // centre. A bar 60 high and a button of 40 give 10 to 50 on each axis, both ends included.
  const int32_t X0 = (L.BarH - L.BtnW) / 2, Y0 = (L.BarH - L.BtnH) / 2;
  return X >= X0 && X <= X0 + L.BtnW && Y >= Y0 && Y <= Y0 + L.BtnH;
}

void TVideoNavBar::PositionFromX(const TLayout& L, int32_t X) {
  const int32_t Half = L.KnobW / 2;
  // A grab offset of at most half a knob means the knob itself was caught, and the offset is kept
  // so that it does not jump. A press farther away brings the knob's centre to the pointer.
  int64_t C = std::abs(GrabTrack) > Half ? X : int64_t(X) - GrabTrack;
  C = std::clamp<int64_t>(C, int64_t(L.TrackStart) + Half, std::max<int64_t>(int64_t(L.TrackEnd) - Half, int64_t(L.TrackStart) + Half));
  const double Span = double(int64_t(L.TrackEnd) - L.TrackStart - L.KnobW);
  // The inverse of the knob formula in GetLayout: centre 422 on a track from 100 to 744 with a
  // knob 20 wide gives 312 / 624, half the duration.
  Position = Span > 0 ? double(C - L.TrackStart - Half) / Span * Duration : 0;
}

void TVideoNavBar::VolumeFromX(const TLayout& L, int32_t X) {
  const int32_t Half = L.KnobW / 2;
  int64_t C = std::abs(GrabVolume) > Half ? X : int64_t(X) - GrabVolume;
  C = std::clamp<int64_t>(C, int64_t(L.VolStart) + Half, std::max<int64_t>(int64_t(L.VolEnd) - Half, int64_t(L.VolStart) + Half));
  const double Span = double(int64_t(L.VolEnd) - L.VolStart - L.KnobW);
  Volume = Span > 0 ? std::clamp(double(C - L.VolStart - Half) / Span, 0.0, 1.0) : 0;
}

void TVideoNavBar::MouseEvent(TMouseButton Button, uint32_t, int32_t X, int32_t Y, TMouseKind Kind) {
  if (Disabled || States.empty()) return;
  // Keeps the bar alive should a handler drop the panel's reference.
  RefPtr<TVideoNavBar> Self(this);
  const TLayout L = GetLayout();
  const int32_t LineTop = (L.BarH - L.TrackH) / 2, BtnTop = (L.BarH - L.BtnH) / 2;
  const bool InLine = Y >= LineTop && Y <= LineTop + L.TrackH;
  const bool InButtons = Y >= BtnTop && Y <= BtnTop + L.BtnH;
  const bool ExitZone = IsExitZone && IsExitZone(this);
  const int32_t NavStart = LeftSpace + L.BtnW, NavEnd = L.TrackStart - ButtonsTrackSpace;
  // Counts whole button widths and takes off the play button: with LeftSpace 10 and buttons 40
  // wide, X = 95 gives 85 / 40 - 1 = 1, the second navigation button.
  auto NavIndex = [&] { return L.BtnW > 0 ? (X - LeftSpace) / L.BtnW - 1 : -1; };
  const int32_t N = int32_t(Buttons.size());

  if (Button == TMouseButton::Left && Kind == TMouseKind::Down) {
    uint32_t Flags = ClearStates();
    if (ExitZone) {
      if (InExitButton(L, X, Y)) {
        States[StExit] = bs_Click;
        // Codes passed to OnButton: -2 is exit, -1 is play, and 0 upwards is a place in Buttons.
        if (OnButton) OnButton(this, -2);
        Flags |= vpExit;
      }
    } else {
      if (InLine && X >= L.TrackStart && X <= L.TrackEnd) {
        DragTrack = true;
        // The show is held while the knob is dragged. The former state is remembered, so that the
        // release resumes only a show that was playing; nothing is sought until a move or the
        // release.
        PausedBeforeDrag = Paused;
        Paused = true;
        GrabTrack = X - L.KnobX;
        if (!PausedBeforeDrag && OnPlayPause) OnPlayPause(this);
      } else if (InLine && X >= L.VolStart && X <= L.VolEnd) {
        GrabVolume = X - L.VolKnobX;
        DragVolume = true;
        return;
      }
      if (InButtons) {
        if (X >= LeftSpace && X < LeftSpace + L.BtnW) {
          States[StPlay] = bs_Click;
          Paused = !Paused;
          if (OnButton) OnButton(this, -1);
          Flags |= vpPlay;
        } else if (X >= L.SoundX && X < L.SoundX + L.BtnW) {
          States[StSound] = bs_Click;
          // Muting keeps the volume for the next click: 0.7 goes to SavedVolume and Volume becomes
          // 0, then the second click brings 0.7 back.
          if (Volume != 0) {
            SavedVolume = Volume;
            Volume = 0;
          } else {
            Volume = SavedVolume;
          }
          if (OnVolume) OnVolume(this, Volume);
          Flags |= vpSound | vpVolume;
        } else if (X >= NavStart && X < NavEnd) {
          const int32_t I = NavIndex();
          APP_ASSERT(I >= 0 && I < N);
          States[size_t(StFirstNav + I)] = bs_Click;
          if (OnButton) OnButton(this, I);
          Flags |= vpButtons;
        }
      }
    }
    Paint(Flags);
  } else if (Kind == TMouseKind::Move) {
    // A pressed look lasts until the next left press or release; until then moves bring no hover
    // look.
    if (std::find(States.begin(), States.end(), bs_Click) != States.end()) return;
    uint32_t Flags = ClearStates();
    if (DragTrack && X >= L.TrackStart && X <= L.TrackEnd) {
      PositionFromX(L, X);
      if (OnSeek) OnSeek(this, Position);
      Flags |= vpTrack;
    }
    if (DragVolume && X >= L.VolStart && X <= L.VolEnd) {
      const double Old = Volume;
      VolumeFromX(L, X);
      if (OnVolume) OnVolume(this, Volume);
      // The sound button has one picture for zero and one for the rest, so it is repainted only
      // when the volume crosses that border: 0.3 to 0 does, 0.3 to 0.5 does not.
      Flags |= vpVolume | ((Old == 0) != (Volume == 0) ? vpSound : 0);
    }
    if (ExitZone) {
      if (InExitButton(L, X, Y)) {
        States[StExit] = bs_Hover;
        Flags |= vpExit;
      }
    } else if (InButtons && !DragTrack && !DragVolume) {
      if (X >= LeftSpace && X < LeftSpace + L.BtnW) {
        States[StPlay] = bs_Hover;
        Flags |= vpPlay;
      } else if (X >= L.SoundX && X < L.SoundX + L.BtnW) {
        States[StSound] = bs_Hover;
        Flags |= vpSound;
      } else if (X >= NavStart && X < NavEnd && NavIndex() >= 0 && NavIndex() < N) {
        States[size_t(StFirstNav + NavIndex())] = bs_Hover;
        Flags |= vpButtons;
      }
    }
    Paint(Flags);
  } else if (Button == TMouseButton::Left && Kind == TMouseKind::Up) {
    uint32_t Flags = ClearStates();
    if (DragTrack) {
      Paused = PausedBeforeDrag;
      if (!PausedBeforeDrag && OnPlayPause) OnPlayPause(this);
    }
    const bool OnLine = InLine && !ExitZone;
    // A release on the line seeks even without a drag, which is how a plain click moves the
    // position. A drag released off the line vertically still counts while X is within the track.
    if ((OnLine || DragTrack) && X >= L.TrackStart && X <= L.TrackEnd) {
      PositionFromX(L, X);
      if (OnSeek) OnSeek(this, Position);
      Flags |= vpTrack;
    }
    if ((OnLine || DragVolume) && X >= L.VolStart && X <= L.VolEnd) {
      const double Old = Volume;
      VolumeFromX(L, X);
      if (OnVolume) OnVolume(this, Volume);
      Flags |= vpVolume | ((Old == 0) != (Volume == 0) ? vpSound : 0);
    }
    Paint(Flags);
    // Cleared after Paint and the handlers: while DragTrack is set, Update leaves the position
    // alone and the play button shows the state from before the drag.
    DragTrack = false;
    DragVolume = false;
  }
}

void TVideoNavBar::Update(double ShowTime) {
  if (Disabled) return;
  const bool WasPaused = Paused;
  if (IsPlaying) Paused = !IsPlaying(this);
  // In a drag the pointer owns the position, so the show's time is ignored; Paused has been
  // refreshed by then all the same.
  if ((ShowTime == Position && Paused == WasPaused) || DragTrack) return;
  const int32_t OldKnob = GetLayout().KnobX;
  const int64_t OldSeconds = WholeSeconds(Position);
  Position = ShowTime;
  uint32_t Flags = 0;
  // Most time steps change nothing visible. From 61200 to 61900 ms the read-out stays at 61
  // seconds, and if the knob's pixel is the same too, Flags stays 0 and Paint returns at once.
  if (GetLayout().KnobX != OldKnob || WholeSeconds(Position) != OldSeconds) Flags |= vpTrack;
  if (Paused != WasPaused) Flags |= vpPlay;
  Paint(Flags);
}

void TVideoNavBar::SetVolume(double AVolume) {
  // A value from outside is ignored while the user drags the slider, so it cannot pull the knob
  // from under the pointer. OnVolume is not called here, which keeps the owner from getting its
  // own change back.
  if (Disabled || AVolume == Volume || DragVolume) return;
  const double Old = Volume;
  const int32_t OldKnob = GetLayout().VolKnobX;
  Volume = AVolume;
  uint32_t Flags = (Old == 0) != (AVolume == 0) ? vpSound : 0;
  if (GetLayout().VolKnobX != OldKnob) Flags |= vpVolume;
  Paint(Flags);
}

// ---------------------------------------------------------------------------------------------
// Painting

TDirectBitmap* TVideoNavBar::Canvas() const { return DirectOf(Bitmap.Get()); }

// Copies full-height columns of the clean background over the bar, wiping what was there. Paint
// blends on top, so without this old knobs and glyphs would show through.
void TVideoNavBar::Restore(int32_t X0, int32_t X1) {
  X0 = std::max(X0, 0);
  X1 = std::min(X1, BarWidth);
  if (X0 >= X1 || !BackCache) return;
  Canvas()->CopyRect(TRect{X0, 0, X1, Canvas()->Height}, BackCache->Bitmap, TPoint{X0, 0});
}

void TVideoNavBar::DrawButton(int32_t X, int32_t Image, TBtnState State) {
  const TLayout L = GetLayout();
  const std::vector<T9Patch>& Strip = State == bs_Hover ? HoverImages : State == bs_Click ? ClickImages : NormalImages;
  const int32_t Y = (L.BarH - L.BtnH) / 2;
  Draw9Patch(Canvas(), TRect{X, Y, X + L.BtnW, Y + L.BtnH}, Strip[size_t(Image)]);
}

void TVideoNavBar::MakeSkin(const TLayout& L) {
  InitSkin9Patch(BackImage, Skin.Back.Get(), {BarWidth, L.BarH}, {BgLeft, 0, BgRight, 0});
  // One line picture serves both the seek track and the volume slider, so it is made for the
  // longer of the two.
  InitSkin9Patch(LineImage, Skin.Line.Get(), {std::max(L.TrackEnd - L.TrackStart, L.VolLen), L.TrackH},
                 {TrackLineLeft, 0, TrackLineRight, 0});
  InitSkin9Patch(KnobImage, Skin.Knob.Get(), {L.KnobW, L.KnobH}, {0, 0, 0, 0});
  std::vector<T9Patch>* Strips[3] = {&NormalImages, &HoverImages, &ClickImages};
  for (int32_t I = 0; I < 3; ++I) InitStrip(*Strips[I], Skin.Strips[I].Get(), BtnSize, {L.BtnW, L.BtnH});
  // The source pictures are released once the patches exist. The patches are not made again until
  // the next LoadLayout, so the scale should be final before the first Paint.
  Skin = TSkinPictures();
  SkinMade = true;
}

void TVideoNavBar::Paint(uint32_t Flags) {
  if (Flags == 0 || Disabled) return;
  const TLayout L = GetLayout();
  if (!SkinMade) MakeSkin(L);
  // The order matters: the background cache is drawn from the patches of MakeSkin, and Restore
  // needs both this bitmap and that cache.
  if (!Bitmap) {
    Bitmap = CreateDirectSysBitmap(BarWidth, L.BarH, PixelFormatA8R8G8B8);
    if (!BackCache) {
      BackCache = CreateDirectSysBitmap(BarWidth, L.BarH, PixelFormatA8R8G8B8);
      Draw9Patch(BackCache->Bitmap, TRect{0, 0, BarWidth, L.BarH}, BackImage);
    }
    Restore(0, BarWidth);
  }
  const int32_t N = int32_t(Buttons.size());
  if (Flags & vpPlay) {
    Restore(LeftSpace, LeftSpace + L.BtnW);
    // Dragging sets Paused by itself; showing the earlier state keeps the button from flickering
    // to play during a drag.
    const bool Playing = DragTrack ? !PausedBeforeDrag : !Paused;
    DrawButton(LeftSpace, Playing ? ImgPause : ImgPlay, States[StPlay]);
  }
  if (Flags & vpButtons) {
    Restore(LeftSpace + L.BtnW, LeftSpace + (N + 1) * L.BtnW);
    for (int32_t I = 0; I < N; ++I)
      DrawButton(LeftSpace + (I + 1) * L.BtnW, Buttons[size_t(I)] + ImgFirstNav, States[size_t(StFirstNav + I)]);
  }
  if (Flags & vpTrack) {
    // The track is repainted only when the knob has moved by a pixel or no cached line exists yet;
    // the read-out below decides for itself.
    if (L.KnobX != LastKnobX || !TrackCache) {
      Restore(L.TrackStart, L.TrackEnd);
      const int32_t Top = (L.BarH - L.TrackH) / 2;
      if (!TrackCache && L.TrackEnd > L.TrackStart && L.TrackH > 0) {
        // The stretched line is drawn once into a cache and then blended at each knob move, which
        // saves the stretching during playback.
        TrackCache = CreateDirectSysBitmap(L.TrackEnd - L.TrackStart, L.TrackH, PixelFormatA8R8G8B8);
        Draw9Patch(TrackCache->Bitmap, TRect{0, 0, TrackCache->Width, L.TrackH}, LineImage);
      }
      if (TrackCache) AlphaBlendRect32(Bitmap, L.TrackStart, Top, TrackCache->Width, TrackCache->Height, TrackCache, 0, 0);
      const int32_t KX = L.KnobX - L.KnobW / 2, KY = (L.BarH - L.KnobH) / 2;
      Draw9Patch(Canvas(), TRect{KX, KY, KX + L.KnobW, KY + L.KnobH}, KnobImage);
      LastKnobX = L.KnobX;
    }
    PaintReadOut(L);
  }
  if (Flags & vpSound) {
    Restore(L.SoundX, L.SoundX + L.BtnW);
    DrawButton(L.SoundX, Volume != 0 ? ImgSoundOn : ImgSoundOff, States[StSound]);
  }
  if (Flags & vpVolume) {
    Restore(L.VolStart, L.VolEnd);
    const int32_t Top = (L.BarH - L.TrackH) / 2;
    Draw9Patch(Canvas(), TRect{L.VolStart, Top, L.VolEnd, Top + L.TrackH}, LineImage);
    const int32_t KX = L.VolKnobX - L.KnobW / 2, KY = (L.BarH - L.KnobH) / 2;
    Draw9Patch(Canvas(), TRect{KX, KY, KX + L.KnobW, KY + L.KnobH}, KnobImage);
  }
  if (Flags & vpExit) {
    if (!ExitBitmap) ExitBitmap = CreateDirectSysBitmap(L.BarH, L.BarH, PixelFormatA8R8G8B8);
    TDirectBitmap* Exit = DirectOf(ExitBitmap.Get());
    // The exit picture has no background of its own to restore, so it is wiped to zero before the
    // button is blended in; otherwise the former look would remain beneath.
    Exit->FillRect(TRect{0, 0, Exit->Width, Exit->Height}, 0);
    const std::vector<T9Patch>& Strip =
        States[StExit] == bs_Hover ? HoverImages : States[StExit] == bs_Click ? ClickImages : NormalImages;
    const int32_t X = (L.BarH - L.BtnW) / 2, Y = (L.BarH - L.BtnH) / 2;
    Draw9Patch(Exit, TRect{X, Y, X + L.BtnW, Y + L.BtnH}, Strip[ImgExit]);
  }
  // The whole bar is reported whichever part changed. The exit picture is reported separately, and
  // only when it was redrawn.
  if (OnChanged) OnChanged(this, TRect{0, 0, Bitmap->Width, Bitmap->Height});
  if ((Flags & vpExit) && OnExitChanged) OnExitChanged(this, TRect{0, 0, ExitBitmap->Width, ExitBitmap->Height});
}

void TVideoNavBar::MakeGlyphs(const TLayout& L) {
  static const char16_t* const Texts[12] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u":", u" / "};
  Glyphs.clear();
  for (const char16_t* T : Texts) {
    const std::u16string Line = T;
    RefPtr<TSimpleVectorText> Text = CreateSimpleVectorText(DefaultFontParams(), std::span<const std::u16string>(&Line, 1));
    // The text is measured at scale 1, and the ratio to the wanted height becomes the scale: 24
    // over a measured 16 renders at 1.5. The assertion keeps the division from a zero height.
    const float Measured = Text->GetBitmapSize(1, 0).Y;
    APP_ASSERT(Measured > 0);
    Producer->SetVectorText(Text);
    Glyphs.push_back(Producer->Render(0xFFFFFFFF, 0x00FFFFFF, double(L.DigitH) / Measured));
  }
  Producer->SetVectorText(nullptr);
}

// Gives indices into Glyphs: 0 to 9 are the digits, 10 the colon, 11 the slash. 75 of 200 seconds
// gives 0 1 10 1 5 11 0 3 10 2 0, read as 01:15 / 03:20.
std::vector<int32_t> TVideoNavBar::ReadOutSequence(int64_t Seconds) const {
  std::vector<int32_t> Seq;
  auto Two = [&Seq](int64_t V) {
    Seq.push_back(int32_t(V / 10 % 10));
    Seq.push_back(int32_t(V % 10));
  };
  auto Time = [&](int64_t Sec) {
    if (LongFormat) {
      Two(Sec / 3600 % 100);
      Seq.push_back(10);
    }
    Two(Sec / 60 % 60);
    Seq.push_back(10);
    Two(Sec % 60);
  };
  Time(std::max<int64_t>(Seconds, 0));
  Seq.push_back(11);
  Time(Duration > 0 && Duration < 2e12 ? int64_t(Duration / 1000) : 0);
  return Seq;
}

void TVideoNavBar::PaintReadOut(const TLayout& L) {
  const int64_t S = WholeSeconds(WrappedPosition());
  // Nothing to do within the same second; empty Glyphs mean that nothing has been written since
  // the skin was loaded.
  if (S == LastSeconds && !Glyphs.empty()) return;
  Restore(L.TrackEnd, L.DigitsEnd + DigitsSoundBtnSpace);
  if (Glyphs.empty()) MakeGlyphs(L);
  const std::vector<int32_t> Seq = ReadOutSequence(S);
  auto GlyphWidth = [this](int32_t G) { return Glyphs[size_t(G)] ? std::max(Glyphs[size_t(G)]->Params.Width, 0) : 0; };
  int64_t W = 0;
  for (int32_t G : Seq) W += GlyphWidth(G);
  const int64_t Left = int64_t(L.TrackEnd) + TrackDigitsSpace;
  // Centres the text between the gap after the track and DigitsEnd: from 750 to 840 a text 70 wide
  // starts at 760. A text wider than the room runs over on both sides.
  int64_t X = Left + (int64_t(L.DigitsEnd) - W - Left) / 2;
  const int32_t Y = (L.BarH - L.DigitH) / 2;
  for (int32_t G : Seq) {
    if (TImage* I = Glyphs[size_t(G)].Get()) BlendGlyph(Canvas(), Narrow(X), Y, I);
    X += GlyphWidth(G);
  }
  LastSeconds = int32_t(S);
}

// ---------------------------------------------------------------------------------------------

namespace {

constinit bool VideoNavBarInitialized = false;
constinit TNavBarCreator PrevCreateNavBar = nullptr;

// Takes the one kind it knows and hands the others to the creator that was in the hook before, so
// several bar kinds can share one hook.
RefPtr<TCustomNavBar> CreateVideoNavBar(const std::u16string& Kind) {
  if (Kind == u"video") return New<TVideoNavBar>();
  return PrevCreateNavBar ? PrevCreateNavBar(Kind) : nullptr;
}

}  // namespace

void Initialize_VideoNavBar() {
  // A second pass would save CreateVideoNavBar as its own predecessor, and an unknown kind would
  // then recurse without end.
  if (VideoNavBarInitialized) return;
  VideoNavBarInitialized = true;
  // Runs before the exchange, so that a creator it puts into the hook is kept as the predecessor
  // and not overwritten.
  Initialize_NavBar2();
  PrevCreateNavBar = std::exchange(CreateNavBarHook, &CreateVideoNavBar);
}

}  // namespace app
