/*
 * Gives show objects their common behaviour: an object sits on a property node, reads its settings
 * from that node's keys and takes its animated values from it. For a frame, SetTime evaluates the
 * nodes and UpdateLayout then works from parent to child, because a child's matrix, origin and
 * Hidden flag are computed from the parent's finished ones. Differences from the last drawn state
 * raise Changed or ContentChanged, NeedsRedraw searches the tree for these flags, and Draw lowers
 * them by committing the state it has drawn. The nodes own the objects, while Parent and the child
 * lists are plain pointers that loading and disposal must keep in step. Creation and image search
 * go through replaceable function pointers, set at the end.
 */
#include "show/objects/kvQorObjects4.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>
#include <unordered_set>

#include "controls/kvColorParamUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxStringUtils.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvImage.h"
#include "render3d/Dev3DQuads.h"
#include "show/objects/kvQorBox.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorImage.h"
#include "show/objects/kvQorSlideHost.h"
#include "show/objects/kvQorText.h"
#include "textobjects/kvQorTextThread.h"
#include "transitions/generators/ColorGradeGenerator.h"

namespace app {

// Constant initialisation makes these null before dynamic initialisers run, so a pointer set
// during start-up is not overwritten later. CreateChildren tests the first one for null and then
// makes no new objects.
constinit TCreateShowObject CreateShowObject = nullptr;
constinit TFindIndexedImage FindIndexedImage = nullptr;
constinit TFindImageByIndex FindImageByIndex = nullptr;

// ---------------------------------------------------------------------------------------------
// TColorGradeWrapper

TColorGradeWrapper::TColorGradeWrapper(TObjectFilter* AFilters) { SetFilters(AFilters); }

// Two things make the texture stale: another chain, or the same chain with a changed revision
// text, which happens when filters are re-read in place. The revision is therefore computed even
// if the pointer is the same. GetColorGrade passes null when no key frame defines the colour
// group.
void TColorGradeWrapper::SetFilters(TObjectFilter* AFilters) {
  TByteString Revision = GetChainRevisionText(AFilters);
  if (AFilters != Filters.Get()) {
    Filters = RefPtr<TObjectFilter>(AFilters);
    Key = std::move(Revision);
    Dirty = true;
  } else if (!Revision.SameAs(Key)) {
    Key = std::move(Revision);
    Dirty = true;
  }
}

// Returns a texture that the wrapper goes on owning. Kind 3 asks for a volume texture and other
// kinds for kind 0. A change between the two needs a new texture, which starts without bitmap and
// chain, so Dirty is raised to have both set below.
TCustomColorGradeTexture* TColorGradeWrapper::GetTexture(T3DScreen* Screen, uint8_t Kind, TBitmap* Lut) {
  const uint8_t TextureKind = Kind == 3 ? GradeKindVolume : 0;
  if (!Texture || Texture->Kind != TextureKind) {
    Texture.Reset();
    Dirty = true;
    Texture = New<TCustomColorGradeTexture>(Screen, TextureKind);
  }
  if (Dirty) {
    if (Lut) Texture->SetOwnedBitmap(RefPtr<TBitmap>(Lut));
    Texture->SetFilterChain(RefPtr<TRefObject>(Filters.Get()));
    Dirty = false;
  }
  return Texture.Get();
}

void TColorGradeWrapper::Dispose() {
  Texture.Reset();
  Filters.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Construction and the tree

TQorObject::TQorObject(TQorObject* AParent, TQorObjectProps* AProps) {
  APP_ASSERT(AProps != nullptr, u"QorObject without description node");
  // A node carries at most one object. CreateChildren relies on this when it takes a filled Object
  // to be the child to load again.
  APP_ASSERT(!AProps->Object, u"QorObject Props already owned");
  Props = AProps;
  ShadowParams.SetSize(16);
  ShadowParams.SetSpreadIndex(0);
  ShadowParams.SetFlag(false);
  ResetContent();
  // Registering in the parent comes last: nothing can fail after it.
  Parent = AParent;
  if (Parent) Parent->AddChild(this);
}

void TQorObject::AddChild(TQorObject* Child) { Children.push_back(Child); }

// A child that is not listed is ignored: CreateChildren empties the list while kept children still
// point to this parent, so one released at that moment is no longer found.
void TQorObject::RemoveChild(TQorObject* Child) {
  const auto It = std::find(Children.begin(), Children.end(), Child);
  if (It != Children.end()) Children.erase(It);
}

TQorObject* TQorObject::GetChild(int32_t Index) const {
  return Index >= 0 && Index < ChildCount() ? Children[static_cast<size_t>(Index)] : nullptr;
}

// Gives -1 for a root, and also for an object whose parent does not list it at the moment.
int32_t TQorObject::IndexInParent() const {
  if (!Parent) return -1;
  const auto& L = Parent->Children;
  const auto It = std::find(L.begin(), L.end(), this);
  return It == L.end() ? -1 : static_cast<int32_t>(It - L.begin());
}

void TQorObject::Dispose() {
  for (RefPtr<TColorGradeWrapper>& W : GradeWrappers) W.Reset();
  GradeWrappers.clear();
  // The nodes hold the children's references: a child is released by its node letting go, and
  // it leaves this list as it goes.
  while (!Children.empty()) {
    TQorObject* Child = Children.back();
    // With Parent cleared, the child's own Dispose does not call RemoveChild on the list being
    // emptied. Popping the entry before the node lets go also makes the loop end when the node
    // does not hold this child.
    Child->Parent = nullptr;
    Children.pop_back();
    if (Child->Props && Child->Props->Object.Get() == Child) Child->Props->Object.Reset();
  }
  // The host is found by walking up Parent, and queued pictures are cancelled by the node's GUID,
  // so both pointers are cleared only after the cancel.
  TQorSlideHost* Host = GetSlideHost();
  if (Parent) Parent->RemoveChild(this);
  // Pictures still queued for this object would be made for nobody.
  if (Host && Host->ImageTasks && Props) CancelImageTask(Host->ImageTasks.Get(), Props->GUID.ToUnicodeStr());
  Parent = nullptr;
  Props = nullptr;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// A missing key gives Default, while a present key with unknown text gives 1. With "None" and
// "Cover" as the two texts, "none" reads as 0, "COVER" as 2 and "Inside" as 1. An empty Two
// switches the result 2 off.
uint8_t ReadMode(TQorObjectProps* P, std::u16string_view Key, std::u16string_view Zero, std::u16string_view Two,
                 uint8_t Default) {
  TIniItem* Item = P->FindKey(Key);
  if (!Item) return Default;
  const std::u16string V = LowerCase(IniGetString(Item));
  if (V == LowerCase(Zero)) return 0;
  if (!Two.empty() && V == LowerCase(Two)) return 2;
  return 1;
}

}  // namespace

bool ReadBoolKey(TQorObjectProps* P, std::u16string_view Key, bool Default) {
  return IniGetBool(P->FindKey(Key), Default);
}

// The range is checked on the double, before narrowing, because converting a value outside the
// range of float is undefined. A key holding 1e39 therefore gives Default, as do infinities and
// NaN.
float ReadSingleKey(TQorObjectProps* P, std::u16string_view Key, float Default) {
  const double V = IniGetFloat(P->FindKey(Key), Default);
  return std::isfinite(V) && std::fabs(V) <= 3.4e38 ? static_cast<float>(V) : Default;
}

int32_t ReadIntegerKey(TQorObjectProps* P, std::u16string_view Key, int32_t Default) {
  return IniGetInteger(P->FindKey(Key), Default);
}

// Keys are read with their defaults on a reload too, so a key removed from the block falls back to
// its default and does not keep the old value. Shadow enable, distance and angle go through
// setters, which raise Changed only when the value differs.
void TQorObject::ReadParams(TQorObjectProps* AProps, bool) {
  TQorObjectProps* P = AProps;
  Name = P->Name;
  FitMode = ReadMode(P, u"FitMode", u"None", u"Cover", 1);
  PosMode = ReadMode(P, u"PosMode", u"Absolute", u"", 1);
  CenterMode = ReadMode(P, u"CenterMode", u"Absolute", u"", 1);
  TranspForClick = ReadBoolKey(P, u"TranspForClick", false);
  TreeNode = ReadBoolKey(P, u"TreeNode", true);
  NestedOpacity = ReadBoolKey(P, u"NestedOpacity", false);
  NestedColorisation = ReadBoolKey(P, u"NestedColorisation", false);
  BlurMode = IniGetInteger(P->FindKey(u"BlurMode"), 0);
  // Texts have a shadow unless the key turns it off; other types have none unless the key turns it
  // on. This must precede the colour conversion at the end, which is done only for an enabled
  // shadow.
  SetShadowEnable(ReadBoolKey(P, u"ShadowEnable", P->ObjectType == pot_Text));
  ShadowParams.SetSize(ReadSingleKey(P, u"ShadowSize", 16));
  ShadowColor = ReadColorAlpha(P->FindKey(u"ShadowColor"), TFColor{});
  ShadowOpacity = ReadSingleKey(P, u"ShadowOpacity", 59);
  SetShadowDistance(ReadSingleKey(P, u"ShadowDistance", 1.5f));
  SetShadowAngle(ReadSingleKey(P, u"ShadowAngle", 45));
  ShadowParams.SetSpreadIndex(IniGetInteger(P->FindKey(u"ShadowSpreadIndex"), 0));
  Shadow3D = ReadBoolKey(P, u"3DShadow", false);
  // The two flags come from one number: 0 hides neither side, 1 the front, 2 the back and 3 both.
  const int32_t HideMode = IniGetInteger(P->FindKey(u"HideMode"), 0);
  HideBack = HideMode > 1;
  HideFront = (HideMode & 1) != 0;
  ChildInvis = ReadBoolKey(P, u"ChildInvis", false);
  Action = P->ReadString(u"Action", u"");
  // The plain colour is assigned first so that DrawShadowColor is valid when no conversion takes
  // place. ShadowColor itself keeps the value that was read.
  DrawShadowColor = ShadowColor;
  if (TColorProfile* Profile = GetColorProfile(); !ColorManagementOff && ShadowEnable && Profile)
    TColorProfile::ConvertColor(Profile, DrawShadowColor, ShadowColor);
}

// An object's own settings are read before its children are loaded, so a child's Load finds its
// parent's settings in place.
void TQorObject::Load(TQorObjectProps* AProps, bool Reload) {
  ReadParams(AProps, Reload);
  CreateChildren();
}

// Rebuilds the list in node order, which is also the order of drawing and, reversed, of hit
// testing. Clearing it releases nothing, since the nodes hold the references. A node for which the
// factory returns null is skipped together with its subtree, so a child's index here can be lower
// than its node's index.
void TQorObject::CreateChildren() {
  Children.clear();
  for (int32_t I = 0; I < Props->GetChildCount(); ++I) {
    TQorObjectProps* Node = Props->GetChild(I);
    APP_ASSERT(Node != nullptr, u"QorObject child node missing");
    if (!Node->Object) {
      TQorObject* Made = CreateShowObject ? CreateShowObject(Node->ObjectType, this, Node) : nullptr;
      if (Made) Made->Load(Node, false);
    } else {
      TQorObject* Existing = Node->Object.Get();
      // Linking and listing by hand does for a kept object what the constructor does for a new
      // one.
      Existing->Parent = this;
      Children.push_back(Existing);
      Existing->Load(Node, true);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Setters that raise Changed

void TQorObject::SetShadowEnable(bool V) {
  if (ShadowEnable == V) return;
  ShadowEnable = V;
  Changed = true;
}
void TQorObject::SetShadowDistance(float V) {
  // An unchanged key reads as the same number again, so exact comparison is enough to keep a
  // reload from raising Changed.
  if (ShadowDistance == V) return;
  ShadowDistance = V;
  Changed = true;
}
void TQorObject::SetShadowAngle(double V) {
  if (ShadowAngle == V) return;
  ShadowAngle = V;
  Changed = true;
}

// ---------------------------------------------------------------------------------------------
// The drawer's questions

bool TQorObject::NeedsRedraw() {
  // A raised flag stays up until CommitDrawnState lowers it, however many time steps or layouts
  // come in between.
  if (Changed || ContentChanged) return true;
  for (TQorObject* C : Children)
    if (C->NeedsRedraw()) return true;
  return false;
}

// Blur is stored as a fraction of the slide's width: 0.02 on a slide 1000 wide gives 20.
float TQorObject::GetBlur() { return Props->Values[kp_Blur] * GetSlide()->Size.X; }

// The parameter is a percentage, so 50 under a slide opacity of 1 gives 0.5. The opacity of
// parents between this object and the slide does not enter here.
float TQorObject::GetOpacity() { return GetSlide()->GetSlideOpacity() * Props->Values[kp_Opacity] / 100; }

// The key counts only if there is something to combine with the object's own content, namely
// children or a shadow. Draw skips a whole subtree on this answer.
bool TQorObject::IsNestedOpacity() { return NestedOpacity && (!Children.empty() || ShadowEnable); }

bool TQorObject::IsNestedColorisation() { return NestedColorisation && (!Children.empty() || ShadowEnable); }

bool TQorObject::UsesScreenAspect() { return GetSlide()->GetSlideScreenAspect(); }

double TQorObject::GetBlurParam() { return Props->Values[kp_BlurBokeh] / 100.0; }

double TQorObject::GetBlurAngle() { return Props->Values[kp_BlurDir] * (3.14159265358979323846 / 180); }

// The comparison with this ends the recursion; a root running this code would otherwise call
// itself without end.
double TQorObject::GetTimePoint(int32_t Which) {
  TQorObject* Slide = GetSlide();
  // Only a slide answers for its time line; a tree without one has none.
  return Slide == this ? 0 : Slide->GetTimePoint(Which);
}

// The root of the tree, whatever its type; never null, as an object without a parent returns
// itself.
TQorObject* TQorObject::GetSlide() {
  TQorObject* O = this;
  while (O->Parent) O = O->Parent;
  return O;
}

// The question travels up to the root, where this version answers null, so callers test the
// result.
TQorSlideHost* TQorObject::GetSlideHost() { return Parent ? Parent->GetSlideHost() : nullptr; }

TColorProfile* TQorObject::GetColorProfile() {
  if (Parent) return Parent->GetColorProfile();
  // Slides answer with their own; any other root reads the host's, which holds it.
  TQorSlideHost* Host = GetSlideHost();
  return Host ? Host->GetColorProfile().Get() : nullptr;
}

bool TQorObject::AllowFlatHitTest() {
  TQorSlideHost* Host = GetSlideHost();
  return Host && Host->FlatHitTest ? Host->FlatHitTest(this) : false;
}

TFloatPoint TQorObject::GetParentSize() { return Parent ? Parent->Size : TFloatPoint{}; }

void TQorObject::GetParentTransform(T3DBasis& Out) { Out = Parent ? Parent->Basis : T3DBasis{}; }

// An object of this kind waits for nothing itself: without children it is ready, and otherwise the
// first child that is not ready decides.
bool TQorObject::IsReadyAt(double Time) {
  for (TQorObject* C : Children)
    if (!C->IsReadyAt(Time)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Colour grading

TColorGradeRec TQorObject::GetColorGrade(T3DDrawer* Drawer) {
  // The grade blends two tables, one for each key frame around the current time. The loop first
  // brings the wrappers of the key frames up to date, then those at A and B supply the textures. A
  // default Grade means that no table is applied.
  const TGroupSegment& S = Props->Segments[kg_Color];
  TBitmap* Lut = GetProfileLut();
  const int32_t N = Props->GetKeyFrameCount();
  for (int32_t I = 0; I < N; ++I) {
    TObjectFilter* Chain = Props->GetKeyFrame(I)->Filters.Get();
    TColorGradeWrapper* W = I < Length(GradeWrappers) ? GradeWrappers[static_cast<size_t>(I)].Get() : nullptr;
    // Wrappers are made only where a chain or the profile table needs one. An existing wrapper is
    // visited even without either, so that it lets go of a chain its key frame has lost.
    if (!Chain && !Lut && !W) continue;
    // Last is below 0 when no key frame defines the colour group; the filters then do not count,
    // and only the profile table can cause a grade.
    if (S.Last < 0) Chain = nullptr;
    if (W)
      W->SetFilters(Chain);
    else {
      // Growing the list leaves empty entries for key frames without a wrapper: if the first one
      // is made at index 2, entries 0 and 1 are null. Both lookups test for that.
      if (Length(GradeWrappers) <= I) GradeWrappers.resize(static_cast<size_t>(I) + 1);
      GradeWrappers[static_cast<size_t>(I)] = New<TColorGradeWrapper>(Chain);
    }
  }
  TColorGradeRec Grade;
  // Without key frames N is 0 while A and B are still 0, so the range test also covers the empty
  // node.
  if (!(S.A >= 0 && S.A < N && S.B >= 0 && S.B < N && (S.Last >= 0 || Lut))) return Grade;
  TObjectFilter* ChainA = Props->GetKeyFrame(S.A)->Filters.Get();
  TObjectFilter* ChainB = Props->GetKeyFrame(S.B)->Filters.Get();
  // Both textures must be of one kind to be blended, so the higher kind of the two chains serves
  // for both: kinds 2 and 3 give 3. A profile table forces 3.
  const uint8_t Kind = Lut ? 3
                           : std::max(ChainA ? TObjectFilter::GetChainKind(ChainA) : uint8_t(0),
                                      ChainB ? TObjectFilter::GetChainKind(ChainB) : uint8_t(0));
  if (Kind <= 1) return Grade;
  T3DScreen* Screen = Drawer ? Drawer->Screen : nullptr;
  auto WrapperAt = [&](int32_t I) -> TColorGradeWrapper* {
    return I < Length(GradeWrappers) ? GradeWrappers[static_cast<size_t>(I)].Get() : nullptr;
  };
  TColorGradeWrapper* WA = WrapperAt(S.A);
  TColorGradeWrapper* WB = WrapperAt(S.B);
  if (!WA || !WB) return Grade;
  Grade.Lut1 = WA->GetTexture(Screen, Kind, Lut);
  Grade.Lut2 = WB->GetTexture(Screen, Kind, Lut);
  Grade.Amount = static_cast<float>(S.Fraction);
  Grade.Mode = Kind == 3 ? 1 : 2;
  return Grade;
}

// ---------------------------------------------------------------------------------------------
// Time and life span

double TQorObject::GetStartTime() { return GetTimePoint(0) + Props->GetDeltaTime(0); }

// The life span is the slide's span shortened at both ends. With time points 0 and 5000 and deltas
// of 500 and 1000, the object lives from 500 to 4000.
double TQorObject::GetEndTime() { return GetTimePoint(3) - Props->GetDeltaTime(1); }

// Time is on the show's clock, while nodes count from the slide begin, hence the subtraction. The
// node is told not to recurse because the recursion goes through the objects, each of which has to
// update its own Alive as well.
void TQorObject::SetTime(double Time, bool Jump, bool Recursive) {
  Props->SetTime(Time - GetTimePoint(0), false);
  if (Recursive)
    for (TQorObject* C : Children) C->SetTime(Time, Jump, true);
  // Both ends belong to the life span, and the small tolerance keeps rounding in the time sums
  // from switching an object off exactly at its first or last moment.
  const bool IsAlive = (Time - GetStartTime()) > -0.00001 && (Time - GetEndTime()) < 0.00001;
  ContentChanged = ContentChanged || IsAlive != Alive;
  Alive = IsAlive;
}

// The whole subtree is evaluated before its layout starts, so no object is placed with values from
// the previous time.
void TQorObject::SetTimeAndUpdate(double Time, bool Jump, bool Recursive) {
  SetTime(Time, Jump, Recursive);
  UpdateLayout(Recursive);
}

// ---------------------------------------------------------------------------------------------
// Placement

double FitFactor(const TFloatPoint& A, const TFloatPoint& B) {
  // The result is the largest scale at which B still fits into A: for A 1600 by 900 and B 800 by
  // 800 it is min(2, 1.125) = 1.125. An empty B gives 0 in place of a division by zero.
  if (B.X == 0 || B.Y == 0) return 0;
  return std::min(double(A.X) / B.X, double(A.Y) / B.Y);
}

// ScreenSize covers only the content, but a mip level applies to the whole picture, so the size is
// scaled up by picture over content. With SlideHostMipScale at 1, a content 500 wide in a picture
// 1000 wide, shown at 300, asks for 600.
int32_t LayoutMipLevel(const TFloatPoint& ScreenSize, const TFloatRect& ContentRect, const TBitmapSize& Picture,
                       int32_t PreparedLevel, const TBitmapSize& AtLeast) {
  // Written as a negated comparison so that NaN also ends up here, not only zero and negative
  // sizes.
  if (!(ScreenSize.X > 0 && ScreenSize.Y > 0)) return LevelForShownSize(Picture, 0, 0);
  // The whole picture on screen, from its content's size there (a content of no size: the whole).
  auto Shown = [](float OnScreen, double Content, int32_t Extent) {
    const double R = std::nearbyint(OnScreen * SlideHostMipScale);
    const double S = R < 2 ? 1.0 : R;
    return Content > 0 ? S * Extent / Content : S;
  };
  double W = Shown(ScreenSize.X, double(ContentRect.Right) - ContentRect.Left, Picture.Width);
  double H = Shown(ScreenSize.Y, double(ContentRect.Bottom) - ContentRect.Top, Picture.Height);
  // A picture already prepared at a reduced level has no finer detail to offer, so the request is
  // capped at that level's size. AtLeast is applied after the cap and wins over it.
  if (PreparedLevel >= 1) {
    const TBitmapSize Prepared = ReducedSize(Picture, PreparedLevel);
    W = std::min(W, double(Prepared.Width));
    H = std::min(H, double(Prepared.Height));
  }
  return LevelForShownSize(Picture, std::max(W, double(AtLeast.Width)), std::max(H, double(AtLeast.Height)));
}

// The rows of Matrix are the object's axes in slide space, scaled and turned, then multiplied by
// the parent's Matrix, which must therefore be up to date. Depth has no scale of its own and takes
// the vertical one. At scale 1 without a parent, an Angle of 90 turns the first axis into (0, 1,
// 0) and the second into (-1, 0, 0).
void TQorObject::BuildMatrix(T3DPoint& A, T3DPoint& B, T3DPoint& C) {
  constexpr double Rad = 3.14159265358979323846 / 180;
  SinAX = std::sin(GetAngleX() * Rad);
  CosAX = std::cos(GetAngleX() * Rad);
  SinAY = std::sin(GetAngleY() * Rad);
  CosAY = std::cos(GetAngleY() * Rad);
  SinA = std::sin(GetAngle() * Rad);
  CosA = std::cos(GetAngle() * Rad);
  const double kx = ScaleFactorX, ky = ScaleFactorY;
  const double sX = SinAX, cX = CosAX, sY = SinAY, cY = CosAY, sZ = SinA, cZ = CosA;
  const double L[3][3] = {{kx * cY * cZ, kx * cY * sZ, kx * sY},
                          {ky * (sX * sY * cZ - cX * sZ), ky * (cX * cZ + sX * sY * sZ), ky * -sX * cY},
                          {ky * -(sX * sZ + cX * sY * cZ), ky * (sX * cZ - cX * sY * sZ), ky * cX * cY}};
  for (int32_t I = 0; I < 3; ++I)
    for (int32_t J = 0; J < 3; ++J) {
      double V = L[I][J];
      if (Parent) {
        V = 0;
        for (int32_t K = 0; K < 3; ++K) V += L[I][K] * Parent->Matrix[K][J];
      }
      Matrix[I][J] = static_cast<float>(V);
    }
  A = {Matrix[0][0], Matrix[0][1], Matrix[0][2]};
  B = {Matrix[1][0], Matrix[1][1], Matrix[1][2]};
  C = {Matrix[2][0], Matrix[2][1], Matrix[2][2]};
}

// In percent mode 100 means half the parent's size, measured from the parent's origin: in a parent
// 1600 wide, Pos.X 50 gives 400. Depth is relative to the parent's height in both modes. The
// parent's basis then carries the point into slide space.
void TQorObject::GetOrigin(T3DPoint& Origin) {
  T3DBasis P;
  GetParentTransform(P);
  const TFloatPoint PS = GetParentSize();
  const TFloatPoint Pos = GetPosition();
  APP_ASSERT(PosMode <= 1, u"QorObject PosMode");
  const double X = PosMode == 0 ? Pos.X : PS.X * double(Pos.X) * 0.005;
  const double Y = PosMode == 0 ? Pos.Y : PS.Y * double(Pos.Y) * 0.005;
  const double Z = GetPosZ() * double(PS.Y) / 200;
  Origin = P.PointAt(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z));
}

// The order matters: scale factors feed the matrix, matrix and origin feed the basis, and the
// comparison near the end needs the finished values. Children come last because they read this
// object's Size, Matrix, Basis and Hidden.
void TQorObject::UpdateLayout(bool Recursive) {
  const TFloatPoint ParentSize = GetParentSize();
  // None keeps the content in its own units; PlaceInto fits it inside the parent, Cover makes
  // it cover the parent.
  double F = 1;
  // For a parent of 1600 by 900 and a Size of 800 by 800, mode 1 gives 1.125, so the object fits
  // the height. Mode 2 takes the inverse of the opposite fit, 1 / 0.5 = 2, so the object covers
  // the width and overlaps in height.
  if (FitMode == 1) F = FitFactor(ParentSize, Size);
  else if (FitMode == 2) {
    const double Inner = FitFactor(Size, ParentSize);
    F = Inner != 0 ? 1 / Inner : std::numeric_limits<double>::infinity();
  }
  ScaleFactorX = GetScaleX() * F * 0.01;
  ScaleFactorY = GetScaleY() * F * 0.01;
  T3DPoint A, B, C, O;
  BuildMatrix(A, B, C);
  GetOrigin(O);
  // Kept before both are overwritten, to find out below whether this layout has moved the object.
  const T3DBasis OldBasis = Basis;
  const TFloatPoint OldPosition = Position;
  BasisValid = Basis.Init(O, A, B, C);
  const TFloatPoint Center = GetCenter();
  // In percent mode the origin lies in the middle at Center 0: with Size.X 400, Center.X 0 gives
  // Position.X -200, -100 gives 0 (the left edge) and 100 gives -400 (the right edge).
  if (CenterMode == 0)
    // Absolute: the origin lies at Center in the object's own units from its top-left corner.
    Position = {-Center.X, -Center.Y};
  else
    Position = {static_cast<float>(-Size.X * double(Center.X) * 0.005 - Size.X * 0.5),
                static_cast<float>(-Size.Y * double(Center.Y) * 0.005 - Size.Y * 0.5)};
  UpdateContentLayout();
  const TQorObjectType Type = Props->ObjectType;
  if (Type == pot_StaticImage || Type == pot_AniImage || Type == pot_Video) {
    // A frame zoom or offset turns EnableAspect on below even if the border itself has it off, so
    // an aspect left from an earlier state is cleared first. The percentage is the inverse of the
    // zoom: a frame scale of 200 gives 50.
    if (!Border.EnableAspect) AppliedBorder.Aspect = 0;
    AppliedBorder.FramePercent = 100 / (GetFrameScale() * 0.01f);
    AppliedBorder.FrameOffset = {GetFrameX(), GetFrameY()};
    AppliedBorder.EnableAspect = Border.EnableAspect || AppliedBorder.FramePercent != 100 ||
                                 AppliedBorder.FrameOffset.X != 0 || AppliedBorder.FrameOffset.Y != 0;
    const TPoint Pixels = GetContentPixelSize();
    float M = 0;
    CalcBorderGeometry(ContentRect, AppliedBorder, Pixels.X, Pixels.Y, 1, M);
    Margin = {M, M};
    OuterSize = {2 * M + FloatRectWidth(ContentRect), 2 * M + (ContentRect.Bottom - ContentRect.Top)};
  }
  // Hidden spreads down the tree. An object turned to a side it does not show hides its children
  // only with ChildInvis; otherwise Draw leaves out just its own content and the children are
  // still drawn.
  Hidden = !((!ChildInvis || IsSideVisible()) && (!Parent || !Parent->Hidden));
  // Opacity, blur, colour state and content rectangle are compared with what was last drawn, basis
  // and position with the previous layout. ContentChanged is only ever raised here, so a move
  // found by one layout is not lost when another follows before the drawing.
  const bool Same = GetOpacity() == DrawnOpacity && GetBlur() == DrawnBlur && !KeyStateChanged() &&
                    T3DBasisEqual(Basis, OldBasis) && Position.X == OldPosition.X && Position.Y == OldPosition.Y &&
                    FloatRectsEqual(ContentRect, DrawnContentRect);
  ContentChanged = ContentChanged || !Same;
  if (Recursive)
    for (TQorObject* Ch : Children) Ch->UpdateLayout(true);
}

// ---------------------------------------------------------------------------------------------
// Screen size

void TQorObject::CollectKeyTimes(std::vector<double>& List) {
  // Times already in List count as seen. New ones are appended in the order of the walk, not
  // sorted: 0 and 1000 here with 1000 and 2500 in a child add 0, 1000 and 2500.
  std::unordered_set<double> Seen(List.begin(), List.end());
  AddKeyTimes(List, Seen);
}

void TQorObject::AddKeyTimes(std::vector<double>& List, std::unordered_set<double>& Seen) {
  for (int32_t I = 0; I < Props->GetKeyFrameCount(); ++I) {
    const double T = Props->GetKeyFrame(I)->Time;
    if (Seen.insert(T).second) List.push_back(T);
  }
  for (TQorObject* C : Children) C->AddKeyTimes(List, Seen);
}

// Has to run before a new round of AccumulateExtents, also because UpdateScreenSize leaves a
// magnification in MinDepth, not a depth. The large start value lets the first corner replace it.
void TQorObject::ResetExtents() {
  MaxExtentX = 0;
  MaxExtentY = 0;
  MinDepth = 1000000;
  for (TQorObject* C : Children) C->ResetExtents();
}

namespace {
double Distance(const T3DPoint& P, const T3DPoint& Q) {
  const double X = double(P.X) - Q.X, Y = double(P.Y) - Q.Y, Z = double(P.Z) - Q.Z;
  return std::sqrt(X * X + Y * Y + Z * Z);
}
}  // namespace

void TQorObject::AccumulateExtents() {
  T3DPoint C[4];
  GetCorners(C, 3, 0);
  // Corners run from top left over top right and bottom right to bottom left. In a turned object
  // opposite edges can differ through rounding, so the longer one counts.
  const double W = std::max(Distance(C[2], C[3]), Distance(C[0], C[1]));
  const double H = std::max(Distance(C[1], C[2]), Distance(C[0], C[3]));
  // The largest size over the calls is kept. A frame zoom of 200 doubles it, since the picture
  // inside is then shown twice as large as its frame suggests.
  MaxExtentX = std::max(MaxExtentX, GetFrameScale() * W * 0.01);
  MaxExtentY = std::max(MaxExtentY, GetFrameScale() * H * 0.01);
  for (const T3DPoint& P : C) MinDepth = std::min(MinDepth, double(P.Z));
  for (TQorObject* Ch : Children) Ch->AccumulateExtents();
}

void TQorObject::UpdateScreenSize(bool Detect, bool& Moved) {
  const double Cam = GetEyePoint().Z / PerspectiveFactor;
  // Magnification by perspective at the nearest depth found. With Cam at -1000, a depth of 0 gives
  // 1 and -500 gives 2; at or beyond the camera, where the formula would divide by zero or turn
  // negative, a fixed 10 is used.
  const double G = MinDepth <= Cam ? 10 : 1 / (1 - MinDepth / Cam);
  MinDepth = G;
  const TFloatPoint New{static_cast<float>(MaxExtentX * G), static_cast<float>(MaxExtentY * G)};
  // Moved is shared by the whole walk: once one object's size has changed, the objects visited
  // after it are notified as well, without a comparison of their own.
  if (!Detect || Moved)
    ScreenSize = New;
  else {
    const bool Change = std::fabs(double(New.X) - ScreenSize.X) > 0.000001 ||
                        std::fabs(double(New.Y) - ScreenSize.Y) > 0.000001;
    ScreenSize = New;
    Moved = Moved || Change;
  }
  if (Moved) ScreenSizeChanged();
  for (TQorObject* C : Children) C->UpdateScreenSize(Detect, Moved);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TQorObject::Draw(T3DDrawer* Drawer) {
  // Nested opacity applies to the subtree as a whole, so at 0 nothing below needs drawing. The
  // state is still committed for the children too; their flags would otherwise keep NeedsRedraw
  // true.
  if (IsNestedOpacity() && GetOpacity() == 0) {
    CommitDrawnState(true);
    return;
  }
  if (Alive && IsSideVisible() && !Hidden) DrawContent(Drawer);
  // Committed even when the content was left out, because an object that is hidden or not alive
  // would otherwise keep asking for a redraw.
  CommitDrawnState(false);
  // A child may be released while it draws (a reload from a callback): walk a copy.
  const std::vector<TQorObject*> List = Children;
  for (TQorObject* C : List) Drawer->RenderItem(C);
}

// Does no work of its own and hands the call on; while the device is not ready the subtree is not
// visited.
void TQorObject::PrepareFrame(T3DDrawer* Drawer, double A, double B) {
  if (!Drawer->IsDeviceReady()) return;
  for (TQorObject* C : Children) C->PrepareFrame(Drawer, A, B);
}

void TQorObject::PrepareDraw(T3DDrawer* Drawer) {
  if (!Drawer->IsDeviceReady()) return;
  for (TQorObject* C : Children) C->PrepareDraw(Drawer);
}

// At the ends of the segment only one key frame has an effect, in between either one is enough. A
// and B are 0 even in a node without key frames, hence the null test.
bool TQorObject::ColorSegmentHasGrade() const {
  const TGroupSegment& S = Props->Segments[kg_Color];
  auto HasChain = [this](int32_t I) {
    const TQorKeyFrame* K = Props->GetKeyFrame(I);
    return K && K->Filters;
  };
  if (S.Fraction <= 0) return HasChain(S.A);
  if (S.Fraction >= 1) return HasChain(S.B);
  return HasChain(S.A) || HasChain(S.B);
}

// Counterpart of the comparisons in UpdateLayout and KeyStateChanged: a value compared there with
// its drawn one must be stored here, or the object would look changed in every frame.
void TQorObject::CommitDrawnState(bool Recursive) {
  DrawnOpacity = GetOpacity();
  DrawnBlur = GetBlur();
  DrawnContentRect = ContentRect;
  const TGroupSegment& S = Props->Segments[kg_Color];
  DrawnHasGrade = ColorSegmentHasGrade();
  DrawnFraction = S.Fraction;
  DrawnKeyIndex = S.A;
  Changed = false;
  ContentChanged = false;
  Props->MarkChanged(false);
  if (Recursive)
    for (TQorObject* C : Children) C->CommitDrawnState(true);
}

bool TQorObject::KeyStateChanged() {
  const TGroupSegment& S = Props->Segments[kg_Color];
  const bool Has = ColorSegmentHasGrade();
  if (Has != DrawnHasGrade) return true;
  if (!Has) return false;
  // Where A equals B, before the first or after the last key frame, Fraction may go on running
  // without altering the colours, so a change from 0.3 to 0.4 there is no reason to redraw.
  return !(S.A == DrawnKeyIndex && (S.A == S.B || S.Fraction == DrawnFraction));
}

// ---------------------------------------------------------------------------------------------
// Hit testing and corners

T3DPoint TQorObject::GetEyePoint() {
  // The eye stands in front of the slide's centre at a distance of one slide height: (800, 450,
  // -900) for a slide of 1600 by 900.
  const TFloatPoint S = GetSlide()->Size;
  return {S.X / 2, S.Y / 2, -S.Y};
}

bool TQorObject::IsSideVisible() {
  // The eye looks along the third axis of an object seen from the front (the slide's third axis
  // points away from the eye, and an unturned object keeps it): its back faces the eye when the
  // eye lies on the far side of its plane, which is what the quad test calls front facing.
  const bool BackFacesEye = !IsQuadBackFacing(Basis, GetEyePoint());
  return BackFacesEye ? !HideBack : !HideFront;
}

// Projects the screen point onto the object's plane and expresses it in the object's own units. X
// and Y are filled in even if the point lies outside, and the edges count as inside.
bool TQorObject::LocatePoint(const TFloatPoint& ScreenPoint, float& X, float& Y) {
  X = 0;
  Y = 0;
  T3DBasis B = Basis;
  if (!BasisValid) {
    if (!AllowFlatHitTest()) return false;
    TQorObject* Slide = GetSlide();
    // Without a valid basis the scale of the inverse is taken from the slide's shown area: 1000 by
    // 500 at scale 100 gives an Area of 500000 and an InvDet of 2. Only the local copy is altered.
    const double Area = Slide->GetScaleX() * Slide->Size.X / 100 * Slide->Size.Y * Slide->GetScaleY() / 100;
    B.InvDet = Area != 0 ? 1000000 / Area : 0;
  }
  const T3DPoint Plane[3] = {B.Origin, B.A, B.B};
  T3DPoint OnPlane;
  ScreenPointToPlane(OnPlane, ScreenPoint, Plane, GetEyePoint(), PerspectiveFactor);
  const T3DPoint L = B.CoordsOfScaled(OnPlane, static_cast<float>(PerspectiveFactor));
  X = L.X;
  Y = L.Y;
  return X >= Position.X && Y >= Position.Y && X <= Position.X + Size.X && Y <= Position.Y + Size.Y;
}

// Children are asked before their parent and from last to first, as later ones are drawn on top.
// They are asked even when the point misses the parent. Hidden and Alive play no part; only Filter
// can turn an object down, and the search then goes on below it. LocalPoint is written only on a
// hit.
TQorObject* TQorObject::HitTest(float X, float Y, TFloatPoint& LocalPoint, THitTestFilter Filter) {
  for (int32_t I = ChildCount() - 1; I >= 0; --I)
    if (TQorObject* Hit = Children[static_cast<size_t>(I)]->HitTest(X, Y, LocalPoint, Filter)) return Hit;
  float U = 0, V = 0;
  if (LocatePoint({X, Y}, U, V) && (!Filter || Filter(this))) {
    LocalPoint = {U, V};
    return this;
  }
  return nullptr;
}

// Without Deep only this object is tested, and LocalPoint is then written on a miss as well.
TQorObject* TQorObject::HitTestAt(float X, float Y, TFloatPoint& LocalPoint, bool Deep) {
  if (Deep) return HitTest(X, Y, LocalPoint);
  float U = 0, V = 0;
  const bool Inside = LocatePoint({X, Y}, U, V);
  LocalPoint = {U, V};
  return Inside ? this : nullptr;
}

// High is the last index of the caller's array, so four corners need at least 3. Outset is
// measured in slide space along the unit axes and does not grow with the object's scale: 10 moves
// each corner by 10 along both axes.
void TQorObject::GetCorners(T3DPoint* Corners, int32_t High, float Outset) {
  APP_ASSERT(High >= 3, u"QorObject corner array too short");
  const float X0 = Position.X, Y0 = Position.Y, X1 = Position.X + Size.X, Y1 = Position.Y + Size.Y;
  const float Xs[4] = {X0, X1, X1, X0}, Ys[4] = {Y0, Y0, Y1, Y1};
  const float Sx[4] = {-1, 1, 1, -1}, Sy[4] = {-1, -1, 1, 1};
  auto Unit = [](const T3DPoint& P) {
    const double L = std::sqrt(double(P.X) * P.X + double(P.Y) * P.Y + double(P.Z) * P.Z);
    // An axis scaled down to nothing has no direction, so it contributes no outset and the
    // division by zero is avoided.
    return L < 0.000001 ? T3DPoint{} : T3DPoint{float(P.X / L), float(P.Y / L), float(P.Z / L)};
  };
  const T3DPoint UA = Unit(Basis.A), UB = Unit(Basis.B);
  for (int32_t I = 0; I < 4; ++I) {
    T3DPoint P = Basis.PointAt(Xs[I], Ys[I], 0);
    if (Outset != 0) {
      P.X += (UA.X * Sx[I] + UB.X * Sy[I]) * Outset;
      P.Y += (UA.Y * Sx[I] + UB.Y * Sy[I]) * Outset;
      P.Z += (UA.Z * Sx[I] + UB.Z * Sy[I]) * Outset;
    }
    Corners[I] = P;
  }
}

// ---------------------------------------------------------------------------------------------
// The factory and the image searches: the last of their chains

namespace {

// Null for the remaining types makes CreateChildren pass over the node, unless a factory installed
// in front has answered for it.
TQorObject* MakeBaseKind(TQorObjectType Type, TQorObject* Parent, TQorObjectProps* Props) {
  switch (Type) {
    case pot_Frame:
    case pot_Box:
    case pot_Splitter:
      return MakeShowObject<TQorBox>(Parent, Props);
    case pot_StaticImage:
    case pot_AniImage:
      return MakeShowObject<TQorImage>(Parent, Props);
    case pot_Text:
      return MakeShowObject<TQorText>(Parent, Props);
    case pot_Button:
      return MakeShowObject<TQorButton>(Parent, Props);
    default:
      return nullptr;
  }
}

// Exactly an image object (texts and buttons are images whose pictures are generated).
TQorImage* AsPlainImage(TQorObject* O) {
  return O && typeid(*O) == typeid(TQorImage) ? static_cast<TQorImage*>(O) : nullptr;
}

// PixelSize is left as the caller set it while the image object has no picture.
TQorObject* AnswerImage(TQorImage* Image, std::u16string& FileName, TPoint& PixelSize) {
  FileName = Image->ImageName;
  if (Image->Image) PixelSize = Image->PixelSize;
  return Image;
}

// Searches depth first, an object before its children, so the first indexed image in that order
// wins. The outputs stay untouched when nothing is found.
TQorObject* FindAnyIndexedImage(TQorObject* Tree, std::u16string& FileName, TPoint& PixelSize) {
  if (!Tree) return nullptr;
  if (TQorImage* I = AsPlainImage(Tree); I && I->ImageIndex != NoImageIndex) return AnswerImage(I, FileName, PixelSize);
  // Each child goes through the whole chain, so that kinds installed in front answer for theirs.
  for (TQorObject* C : Tree->Children)
    if (TQorObject* Found = FindIndexedImage(C, FileName, PixelSize)) return Found;
  return nullptr;
}

TQorObject* FindImageWithIndex(TQorObject* Tree, int32_t Index, std::u16string& FileName, TPoint& PixelSize) {
  if (!Tree) return nullptr;
  // The value that means "no index" finds no image.
  if (TQorImage* I = AsPlainImage(Tree); I && Index != NoImageIndex && I->ImageIndex == Index)
    return AnswerImage(I, FileName, PixelSize);
  for (TQorObject* C : Tree->Children)
    if (TQorObject* Found = FindImageByIndex(C, Index, FileName, PixelSize)) return Found;
  return nullptr;
}

}  // namespace

// Plain assignment drops whatever the pointers held before, so kinds that install themselves in
// front must do so after this call and keep these functions to fall back on.
void Initialize_kvQorObjects4() {
  CreateShowObject = MakeBaseKind;
  FindIndexedImage = FindAnyIndexedImage;
  FindImageByIndex = FindImageWithIndex;
}

}  // namespace app
