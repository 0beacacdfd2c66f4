/*
 * Reads the fill of a box and draws it as a rectangle in space, with its shadow behind it. Each
 * draw first collects the fill into LastFill, then brings the shadow up to date, then draws shadow
 * and box. The first shadow is made on the spot; a later change goes through the host's image
 * queue, whose task leaves the new shadow in PendingShadow for a following draw. PendingLock
 * guards what the two threads share: PendingShadow, HasPendingShadow and QueuedParams.
 */
#include "show/objects/kvQorBox.h"

#include <cmath>
#include <iterator>

#include "controls/kvColorParamUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/kvColorProfile.h"
#include "show/objects/kvQorImage.h"
#include "show/objects/kvQorSlideHost.h"
#include "textobjects/kvQorTextThread.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app {

namespace {

// Must keep the order of TBoxFill, because ReadFillMode casts the index: "VGradient" is found at 2
// and becomes the drawer's mode 5.
constexpr std::u16string_view FillModeNames[] = {u"Solid", u"HGradient", u"VGradient", u"TLBRGradient",
                                                 u"TRBLGradient"};

// A name that is none of them is a solid fill.
TBoxFill ReadFillMode(TQorObjectProps* P) {
  const std::u16string V = IniGetString(P->FindKey(u"FillMode"));
  for (uint8_t I = 0; I < std::size(FillModeNames); ++I)
    if (V == FillModeNames[I]) return static_cast<TBoxFill>(I);
  return TBoxFill::Solid;
}

// The drawer's fill mode of a box fill.
uint8_t DrawerFillMode(TBoxFill Fill) {
  switch (Fill) {
    case TBoxFill::Solid: return 8;
    case TBoxFill::HGradient: return 6;
    case TBoxFill::VGradient: return 5;
    case TBoxFill::TLBRGradient: return 0;
    case TBoxFill::TRBLGradient: return 1;
  }
  return 8;
}

uint8_t ReadAlpha(TQorObjectProps* P, std::u16string_view Key) {
  return static_cast<uint8_t>(ReadIntegerKey(P, Key, 255));
}

bool SlideSizedBox(TQorObject* Box, const TFloatPoint& BoxSize) {
  TQorSlideHost* Host = Box->GetSlideHost();
  return Host && BoxSize.X == Host->ScreenWidth && BoxSize.Y == Host->ScreenHeight;
}

}  // namespace

TQorBox::TQorBox(TQorObject* AParent, TQorObjectProps* AProps) : TQorObject(AParent, AProps) {}

void TQorBox::Dispose() {
  Shadow.Reset();
  {
    // A background task may be storing its shadow at this moment, so the pending one is released
    // under the lock.
    std::lock_guard<std::mutex> G(PendingLock);
    PendingShadow.Reset();
  }
  inherited::Dispose();
}

void TQorBox::ReadParams(TQorObjectProps* AProps, bool Reload) {
  TQorObjectProps* P = AProps;
  const TPoint S = ReadIntPair(P->FindKey(u"Size"), TPoint{0, 0});
  BoxSize = {static_cast<float>(S.X), static_cast<float>(S.Y)};
  IsSplitter = P->ObjectType == pot_Splitter;
  // Size may become the slide's, while BoxSize keeps the numbers as read; UpdateLayout compares
  // them with the screen size again.
  SetSize(SlideSizedBox(this, BoxSize) ? GetSlide()->Size : BoxSize);
  FillMode = ReadFillMode(P);
  Color1 = ReadColorAlpha(P->FindKey(u"Color1"), TFColor{});
  Color2 = ReadColorAlpha(P->FindKey(u"Color2"), TFColor{});
  Alpha1 = ReadAlpha(P, u"Alpha1");
  Alpha2 = ReadAlpha(P, u"Alpha2");
  TColorProfile* Profile = GetColorProfile();
  const bool Managed = !ColorManagementOff && Profile;
  // The colours as read are the starting point, and stay when colour management is off, there is
  // no profile or the alpha is 0.
  DrawColor1 = Color1;
  DrawColor2 = Color2;
  // A colour nobody sees is never converted.
  if (Managed && Alpha1 != 0) TColorProfile::ConvertColor(Profile, DrawColor1, Color1);
  if (Managed && Alpha2 != 0) {
    // The first colour's conversion serves only when it was made: a first colour nobody sees
    // was left as read.
    if ((FillMode == TBoxFill::Solid || Color1 == Color2) && Alpha1 != 0)
      DrawColor2 = DrawColor1;
    else
      TColorProfile::ConvertColor(Profile, DrawColor2, Color2);
  }
  Antialiased = ReadBoolKey(P, u"Antialiased", false);
  inherited::ReadParams(AProps, Reload);
}

void TQorBox::UpdateLayout(bool Recursive) {
  // A box of the show's screen size follows the slide when the slide is sized anew.
  if (SlideSizedBox(this, BoxSize)) SetSize(GetSlide()->Size);
  inherited::UpdateLayout(Recursive);
}

void TQorBox::GetBoxFillParams(TBoxDrawParams& P, T3DDrawer* Drawer) {
  P = DefaultBoxParams;
  P.Opacity = IsNestedOpacity() ? 100 : GetOpacity();
  P.Color1 = FColorToColorA(DrawColor1, Alpha1);
  P.Color2 = FColorToColorA(DrawColor2, Alpha2);
  for (bool& E : P.EdgeAntialias) E = Antialiased;
  P.ColorGrade = IsNestedColorisation() ? TColorGradeRec{} : GetColorGrade(Drawer);
  P.FillMode = DrawerFillMode(FillMode);
}

// A solid fill looks at Alpha1 alone, a gradient is skipped only when both ends are clear. An
// invisible box draws no shadow either.
bool TQorBox::IsBoxInvisible() {
  if (static_cast<double>(GetOpacity()) <= 0.00196) return true;
  return FillMode == TBoxFill::Solid ? Alpha1 == 0 : Alpha1 == 0 && Alpha2 == 0;
}

void TQorBox::DrawContent(T3DDrawer* Drawer) {
  if (IsBoxInvisible() || IsSplitter) return;
  T3DPoint C[4];
  GetCorners(C, 3, 0);
  const T3DPoint AxisX{C[1].X - C[0].X, C[1].Y - C[0].Y, C[1].Z - C[0].Z};
  const T3DPoint AxisY{C[3].X - C[0].X, C[3].Y - C[0].Y, C[3].Z - C[0].Z};
  // Has to come before UpdateBoxShadow, which takes the shadow's fill mode from LastFill.
  GetBoxFillParams(LastFill, Drawer);
  UpdateBoxShadow();
  // Drawn first so that the box covers it. The opacities multiply as percentages: a box at 50 with
  // a shadow at 40 gives 20.
  if (ShadowEnable && Shadow)
    Shadow->Draw(Drawer, C[0], TFloatPoint{}, AxisX, AxisY, ShadowDistance, static_cast<float>(ShadowAngle),
                 GetOpacity() * ShadowOpacity / 100, FColorToColorA(DrawShadowColor, 0));
  Drawer->DrawBox(C[0], TFloatPoint{}, AxisX, AxisY, LastFill);
}

void TQorBox::UpdateBoxShadow() {
  {
    std::lock_guard<std::mutex> G(PendingLock);
    // The flag, not the pointer, tells that a task has finished, so even a null result is taken
    // over.
    if (HasPendingShadow) {
      Shadow = std::move(PendingShadow);
      HasPendingShadow = false;
    }
  }
  if (!ShadowEnable || !(Size.X > 0 && Size.Y > 0)) return;
  ShadowParams.SetAlpha1(Alpha1);
  ShadowParams.SetAlpha2(Alpha2);
  ShadowParams.SetFillMode(LastFill.FillMode);
  ShadowParams.SetSourceRect(TFloatRect{0, 0, Size.X, Size.Y});
  ShadowParams.SetMargins(TFloatPoint{});
  ShadowParams.SetImageIndex(0);
  ShadowParams.SetAlpha(255);
  if (Shadow && Shadow->Matches(ShadowParams)) return;
  TQorSlideHost* Host = GetSlideHost();
  TImageTaskQueue* Queue = Host ? Host->ImageTasks.Get() : nullptr;
  const std::u16string Key = Props->GUID.ToUnicodeStr();
  if (Shadow && Queue) {
    // The old shadow stays on screen until the new one is made.
    TPictureByName Namer;
    // The shadow made here is dropped: the call serves to learn which picture it asks for, and
    // Namer.Asked is then queued.
    MakeShapeShadow(ShadowParams, Namer.Source());
    {
      std::lock_guard<std::mutex> G(PendingLock);
      // The task builds from this copy, because ShadowParams may be changed by a draw while it
      // runs.
      QueuedParams = ShadowParams;
    }
    QueueImageTask(Queue, BindMethod<&TQorBox::BoxShadowDone>(this), Key, std::u16string(), Namer.Asked, true);
    return;
  }
  // The shadow is now made here, so a task still queued under this object's GUID is cancelled
  // first.
  if (Queue) CancelImageTask(Queue, Key);
  Shadow = MakeShapeShadow(ShadowParams, Host ? Host->PictureSource() : TNamedImageSource());
}

void TQorBox::BoxShadowDone(const std::u16string&, TImage*, TImage* Second) {
  // The task's thread: the object's own thread takes the shadow in at its next draw.
  TPictureByName Finished;
  Finished.Picture = RefPtr<TImage>(Second);
  {
    std::lock_guard<std::mutex> G(PendingLock);
    PendingShadow = MakeShapeShadow(QueuedParams, Finished.Source());
    HasPendingShadow = true;
  }
  // Called after the lock is released: PendingLock is not recursive, and NeedsRedraw takes it too.
  GetSlide()->NotifySlideChanged();
}

bool TQorBox::NeedsRedraw() {
  {
    std::lock_guard<std::mutex> G(PendingLock);
    // A finished shadow is shown only once a draw takes it in, so it asks for one even when
    // nothing else changed.
    if (HasPendingShadow) return true;
  }
  return inherited::NeedsRedraw();
}

void TQorBox::PrepareDraw(T3DDrawer* Drawer) {
  UpdateBoxShadow();
  // Must follow UpdateBoxShadow, which may have put another object into Shadow.
  if (Shadow) Shadow->MarkTextureChanged(Drawer);
  inherited::PrepareDraw(Drawer);
}

}  // namespace app
