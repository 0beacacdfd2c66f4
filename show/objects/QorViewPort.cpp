/*
 * Draws objects through a mask. The viewport reads its mode, strengths and size, then on each Draw
 * looks up its stencil and content layers among its children and hands both to the drawer in one
 * masked call. DrawContent relies on the pointers that lookup leaves behind. The layers copy their
 * parent's size while reading their parameters, so the parent must be sized first. A factory hook
 * creates the three kinds.
 */
#include "show/objects/QorViewPort.h"

#include "controls/kvColorParamUtils.h"
#include "imaging/kvColorProfile.h"
#include "show/objects/kvQorSlideHost.h"

namespace app {

namespace {

template <class T>
T* LastChildOf(const std::vector<TQorObject*>& Children) {
  // Searching from the back makes the last child win when several have the wanted type.
  for (auto It = Children.rbegin(); It != Children.rend(); ++It)
    if (auto* C = dynamic_cast<T*>(*It)) return C;
  return nullptr;
}

// The layers are the viewport's size and let clicks through unless told otherwise.
void ReadLayerParams(TQorObject* Layer, TQorObjectProps* P) {
  if (Layer->Parent) Layer->SetSize(Layer->Parent->Size);
  Layer->TranspForClick = ReadBoolKey(P, u"TranspForClick", true);
}

constinit TCreateShowObject PreviousCreate = nullptr;

TQorObject* MakeMaskKind(TQorObjectType Type, TQorObject* Parent, TQorObjectProps* Props) {
  switch (Type) {
    case pot_MaskRoot: return MakeShowObject<TQorViewPort>(Parent, Props);
    case pot_MaskStencil: return MakeShowObject<TQorMaskStencil>(Parent, Props);
    case pot_MaskContent: return MakeShowObject<TQorMaskContent>(Parent, Props);
    default: return PreviousCreate ? PreviousCreate(Type, Parent, Props) : nullptr;
  }
}

}  // namespace

TQorViewPort::TQorViewPort(TQorObject* AParent, TQorObjectProps* AProps) : TQorObject(AParent, AProps) {
  ResetContent();
}

void TQorViewPort::ReadParams(TQorObjectProps* AProps, bool Reload) {
  TQorObjectProps* P = AProps;
  MaskMode = TMaskMode(ReadIntegerKey(P, u"MaskMode", 0));
  const float A = ReadSingleKey(P, u"DispStrength", 100);
  // ChromaMap ignores "DispStrength" and stays at 100; Threshold takes "MaskGradW" instead.
  const float B = MaskMode == TMaskMode::ChromaMap   ? 100
                  : MaskMode == TMaskMode::Threshold ? ReadSingleKey(P, u"MaskGradW", 100)
                                                     : A;
  DispStrength = {B, B};
  ChromaShift = {ReadSingleKey(P, u"DispStrengthr", 100) * 0.01f, ReadSingleKey(P, u"DispStrengthg", 100) * 0.01f,
                 ReadSingleKey(P, u"DispStrengthb", 100) * 0.01f};
  const TPoint S = ReadIntPair(P->FindKey(u"Size"), TPoint{0, 0});
  TQorSlideHost* Host = GetSlideHost();
  TQorObject* Slide = GetSlide();
  // A size equal to the host's screen means the whole slide, so the slide's own size replaces the
  // pixel numbers.
  if (Host && Slide && S.X == Host->ScreenWidth && S.Y == Host->ScreenHeight)
    SetSize(Slide->Size);
  else
    SetSize({float(S.X), float(S.Y)});
  inherited::ReadParams(AProps, Reload);
}

bool TQorViewPort::FindLayers() {
  Stencil = LastChildOf<TQorMaskStencil>(Children);
  Content = LastChildOf<TQorMaskContent>(Children);
  if (!Stencil || !Content) return false;
  TQorSlideHost* Host = GetSlideHost();
  // The host's mask background stands in only while the content layer has no children.
  Pattern = Content->ChildCount() > 0 || !Host ? nullptr : Host->MaskBackground.Get();
  return true;
}

void TQorViewPort::Draw(T3DDrawer* Drawer) {
  if (!FindLayers()) return;
  if (Alive && IsSideVisible() && !Hidden) {
    DrawContent(Drawer);
    CommitDrawnState(false);
  } else {
    CommitDrawnState(true);
  }
}

TFloatPoint TQorViewPort::MapScale() {
  // Threshold passes its value unscaled. Other modes scale with slide height: height 1080 and
  // strength 100 give 1080 * 100 * 0.001 = 108.
  if (MaskMode == TMaskMode::Threshold) return DispStrength;
  TQorObject* Slide = GetSlide();
  const double H = Slide ? Slide->Size.Y : 0;
  return {float(H * DispStrength.X * 0.001), float(H * DispStrength.Y * 0.001)};
}

void TQorViewPort::DrawContent(T3DDrawer* Drawer) {
  if (!Stencil || !Content) return;
  Drawer->DrawMaskedItems(Stencil, Content, Pattern, GetOpacity(), MaskMode, MapScale(), ChromaShift);
}

void TQorMaskStencil::ReadParams(TQorObjectProps* AProps, bool Reload) {
  inherited::ReadParams(AProps, Reload);
  // Runs after the inherited read so that the parent's size and the click default of true have the
  // last word.
  ReadLayerParams(this, AProps);
}

TQorSlideHost* TQorMaskStencil::GetSlideHost() {
  TQorSlideHost* Host = CachedHost.load();
  if (!Host && Parent) {
    Host = Parent->GetSlideHost();
    // A null result is not final: the next call asks the parent again.
    CachedHost.store(Host);
  }
  return Host;
}

TColorProfile* TQorMaskStencil::GetColorProfile() {
  // Management off stays off; on, the mask's colours are converted into sRGB, i.e. kept.
  return inherited::GetColorProfile() ? SRGBProfile : nullptr;
}

void TQorMaskContent::ReadParams(TQorObjectProps* AProps, bool Reload) {
  inherited::ReadParams(AProps, Reload);
  ReadLayerParams(this, AProps);
}

void Initialize_QorViewPort() {
  // Without this check a repeated call would store MakeMaskKind as its own predecessor, and any
  // other type would recurse endlessly.
  if (CreateShowObject == MakeMaskKind) return;
  PreviousCreate = CreateShowObject;
  CreateShowObject = MakeMaskKind;
}

}  // namespace app
