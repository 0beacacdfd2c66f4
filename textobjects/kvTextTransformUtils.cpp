/*
 * Turns a glyph's progress into the pose it is drawn in. LoadFromJSON fills the key-frame times
 * and one sorted param list per operation. For a frame, SetProgress eases the progress and leaves
 * one value per operation in Values, which GetDrawParams then converts into position, pivot, axes,
 * opacity and blur; the two calls belong together, because an animator holds a single current
 * state. FindGlyphPreset builds a temporary animator and returns its saved description, which can
 * be loaded like any other.
 */
#include "textobjects/kvTextTransformUtils.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "foundation/BaseUtils.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {

constexpr int32_t Whole32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Whole32Max = std::numeric_limits<int32_t>::max();

// Entries stand in the order of the operation numbers, because GetGlyphOpInfo indexes with Op - 1.
constexpr TGlyphOpInfo OpInfos[GlyphOpCount] = {
    {u"pan", u"Pan", gop_Pan, 3, 0, Whole32Min, Whole32Max, u""},
    {u"sz", u"Zoom", gop_Zoom, 2, 0, Whole32Min, Whole32Max, u""},
    {u"rot", u"Rotate", gop_Rotate, 3, 0, Whole32Min, Whole32Max, u"CYX"},
    {u"ctr", u"Center", gop_Center, 2, 0, Whole32Min, Whole32Max, u""},
    {u"op", u"Opacity", gop_Opacity, 1, 100, 0, 100, u"A"},
    {u"blr", u"Blur", gop_Blur, 1, 100, 0, 100, u"R"},
};

// A name's position is the preset's Index and selects its case in FindGlyphPreset, so the two must
// change together.
constexpr const char16_t* PresetNames[] = {u"Fade",       u"ZoomIn",    u"ZoomOut",   u"ZoomRotate", u"SlideUp",
                                           u"SlideDown",  u"SlideLeft", u"SlideRight", u"RotateX",   u"RotateY"};

float Component(const T3DPoint& P, int32_t I) { return I == 0 ? P.X : (I == 1 ? P.Y : P.Z); }
void SetComponent(T3DPoint& P, int32_t I, float V) { (I == 0 ? P.X : (I == 1 ? P.Y : P.Z)) = V; }

// The operation whose key Name starts with and the decimal key-frame index after it (none: 0);
// 0 when Name is no key followed by digits only.
int32_t ParseParamName(const std::u16string& Name, int32_t& KeyFrame) {
  for (const TGlyphOpInfo& Info : OpInfos) {
    const std::u16string_view Key(Info.Key);
    if (Name.size() < Key.size() || std::u16string_view(Name).substr(0, Key.size()) != Key) continue;
    int64_t Index = 0;
    bool Digits = true;
    for (size_t I = Key.size(); I < Name.size(); ++I) {
      const char16_t C = Name[I];
      if (C < u'0' || C > u'9') {
        Digits = false;
        break;
      }
      // Capping at each digit keeps a long number from overflowing: "rot12" gives key frame 12,
      // while a capped index lies past the list, where KeyFrameTime gives 1.0.
      Index = std::min<int64_t>(Index * 10 + (C - u'0'), Whole32Max);
    }
    if (!Digits) continue;
    KeyFrame = int32_t(Index);
    return Info.Op;
  }
  return 0;
}

// Rotates the pair (P, Q) by Degrees.
void RotatePair(float& P, float& Q, double Degrees) {
  const double A = Degrees * std::numbers::pi / 180.0;
  const double C = std::cos(A), S = std::sin(A);
  const double NP = P * C - Q * S;
  const double NQ = P * S + Q * C;
  P = float(NP);
  Q = float(NQ);
}

}  // namespace

const TGlyphOpInfo& GetGlyphOpInfo(int32_t Op) {
  APP_ASSERT(Op >= 1 && Op <= GlyphOpCount, u"Invalid glyph operation");
  return OpInfos[Op - 1];
}

// SetProgress starts from these values, and ComputeValue moves towards them after an operation's
// last param.
T3DPoint GlyphOpRestingValue(int32_t Op) {
  switch (Op) {
    case gop_Zoom: return {100, 100, 0};
    case gop_Opacity: return {100, 0, 0};
    default: return {0, 0, 0};
  }
}

// The pivot stays at zero, so Position is the glyph's corner here, while GetDrawParams shifts both
// by half the glyph size; with every operation at rest the two place the bitmap alike.
void ResetGlyphDrawParams(TGlyphDrawParams& Params, float Value, const TPoint& Pos) {
  Params = TGlyphDrawParams();
  Params.Value = Value;
  Params.Position = {float(Pos.X), float(Pos.Y), 0};
  Params.AxisX = {1, 0, 0};
  Params.AxisY = {0, 1, 0};
}

double EaseProgress(double X, int32_t Smoothing) {
  if (X <= 0) return 0;
  if (X >= 1) return 1;
  switch (Smoothing) {
    case 1: return X * X;
    case 2: return 1 - (1 - X) * (1 - X);
    // Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
    case 3: return X <= 0.5 ? 2 * X * X : 1 - 2 * (1 - X) * (1 - X);
    default: return X;
  }
}

// ---------------------------------------------------------------------------------------------
// TGlyphParam, TGlyphParamList

double TGlyphParam::GetTime() const { return Owner ? Owner->KeyFrameTime(KeyFrame) : 0; }

// Param needs its Owner and KeyFrame beforehand, since its time is looked up here. The list is not
// sorted again if key-frame times change later. Among equal times the last one inserted wins in
// ComputeValue.
void TGlyphParamList::Insert(RefPtr<TGlyphParam> Param) {
  const double T = Param->GetTime();
  size_t At = 0;
  while (At < Params.size() && !(Params[At]->GetTime() > T)) ++At;
  Params.insert(Params.begin() + ptrdiff_t(At), std::move(Param));
}

void TGlyphParamList::Dispose() {
  Params.clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TGlyphAnimator

TGlyphAnimator::TGlyphAnimator(TJSONItem* Description) {
  for (int32_t Op = 1; Op <= GlyphOpCount; ++Op) Values[size_t(Op - 1)] = GlyphOpRestingValue(Op);
  LoadFromJSON(Description);
}

void TGlyphAnimator::Dispose() {
  Clear();
  inherited::Dispose();
}

void TGlyphAnimator::Clear() {
  for (RefPtr<TGlyphParamList>& L : Lists) L.Reset();
  ParamCount = 0;
  KeyFrames.clear();
  Smoothing = 0;
  GlyphAspect = 0;
}

double TGlyphAnimator::KeyFrameTime(int32_t Index) const {
  if (Index < 0) return 0;
  if (Index >= Length(KeyFrames)) return 1.0;
  return KeyFrames[size_t(Index)];
}

int32_t TGlyphAnimator::AddKeyFrame(double Time) {
  if (KeyFrames.size() == KeyFrames.capacity()) KeyFrames.reserve(KeyFrames.empty() ? 4 : KeyFrames.size() * 2);
  KeyFrames.push_back(Time);
  return Length(KeyFrames) - 1;
}

TGlyphParam* TGlyphAnimator::AddParam(int32_t Op, int32_t KeyFrame, const T3DPoint& Value) {
  const TGlyphOpInfo& Info = GetGlyphOpInfo(Op);
  RefPtr<TGlyphParamList>& L = Lists[size_t(Op - 1)];
  if (!L) {
    L = New<TGlyphParamList>();
    L->Info = &Info;
  }
  RefPtr<TGlyphParam> P = New<TGlyphParam>();
  P->Owner = this;
  P->KeyFrame = KeyFrame;
  for (int32_t I = 0; I < 3; ++I) SetComponent(P->Value, I, I < Info.ValueCount ? Component(Value, I) : 0.0f);
  TGlyphParam* Result = P.Get();
  L->Insert(std::move(P));
  ++ParamCount;
  return Result;
}

// One opacity param of 0 at time 0 is enough: with no later param ComputeValue runs towards the
// resting 100, so an eased progress of 0.25 gives 25. Clearing the key frames shifts no param,
// because LoadFromJSON calls this only when there is none.
void TGlyphAnimator::AddFadeIn() {
  KeyFrames.clear();
  AddKeyFrame(0);
  AddParam(gop_Opacity, 0, {0, 0, 0});
}

void TGlyphAnimator::LoadFromJSON(TJSONItem* Description) {
  Clear();
  if (Description) {
    Smoothing = JSONAsInteger(JSONFindPath(Description, u"sm"), 0);
    GlyphAspect = float(JSONAsFloat(JSONFindPath(Description, u"glasp"), 0));
    // Key frames must be read before the params, because AddParam sorts by their times; with an
    // empty list every param would count as time 1.0.
    if (TJSONList* KF = JSONGetList(JSONFindPath(Description, u"kf")))
      for (int32_t I = 0; I < KF->GetCount(); ++I) AddKeyFrame(JSONAsFloat(KF->GetItem(I), 0));
    if (TJSONList* Par = JSONGetList(JSONFindPath(Description, u"par"))) {
      for (int32_t I = 0; I < Par->GetCount(); ++I) {
        TJSONItem* Item = Par->GetItem(I);
        int32_t KeyFrame = 0;
        const int32_t Op = ParseParamName(Par->GetName(I), KeyFrame);
        if (Op == 0 || !Item || JSONGetKind(Item) != jk_Object) continue;
        const T3DPoint V{float(JSONAsFloat(JSONFindPath(Item, u"x"), 0)), float(JSONAsFloat(JSONFindPath(Item, u"y"), 0)),
                         float(JSONAsFloat(JSONFindPath(Item, u"z"), 0))};
        AddParam(Op, KeyFrame, V);
      }
    }
  }
  // Also reached when all params were skipped as unknown; the smoothing and aspect read above then
  // still apply to the fade.
  if (ParamCount == 0) AddFadeIn();
}

// Smoothing 0, aspect 0 and a zero y or z are left out, since LoadFromJSON restores them as
// defaults.
RefPtr<TJSONItem> TGlyphAnimator::SaveToJSON() {
  RefPtr<TJSONObject> Root = NewJSONObject();
  TJSONList* L = Root->GetList();
  if (Smoothing != 0) L->Add(u"sm", NewJSONInteger(Smoothing).Get());
  if (GlyphAspect > 0) L->Add(u"glasp", NewJSONFloat(GlyphAspect, 5).Get());
  RefPtr<TJSONObject> KF = NewJSONArray();
  for (const double T : KeyFrames) KF->GetList()->AddItem(NewJSONFloat(T, 5).Get());
  L->Add(u"kf", KF.Get());
  RefPtr<TJSONObject> Par = NewJSONObject();
  for (const RefPtr<TGlyphParamList>& List : Lists) {
    if (!List) continue;
    const TGlyphOpInfo& Info = *List->Info;
    for (const RefPtr<TGlyphParam>& P : List->Params) {
      RefPtr<TJSONObject> Member = NewJSONObject();
      Member->GetList()->Add(u"x", NewJSONFloat(P->Value.X, 5).Get());
      if (P->Value.Y != 0 && Info.ValueCount >= 2) Member->GetList()->Add(u"y", NewJSONFloat(P->Value.Y, 5).Get());
      if (P->Value.Z != 0 && Info.ValueCount >= 3) Member->GetList()->Add(u"z", NewJSONFloat(P->Value.Z, 5).Get());
      Par->GetList()->Add(std::u16string(Info.Key) + IntToStr(P->KeyFrame), Member.Get());
    }
  }
  L->Add(u"par", Par.Get());
  return Root;
}

// Finds the last param at or before Eased and blends towards the next one, or towards the resting
// value at time 1.0 when there is none. A single zoom param of 200 at time 0 gives 200 + (100 -
// 200) * 0.25 = 175 at Eased 0.25. Until the first param's time is passed, its value is held. The
// list must not be empty, which SetProgress checks.
void TGlyphAnimator::ComputeValue(TGlyphParamList* List) {
  const std::vector<RefPtr<TGlyphParam>>& Ps = List->Params;
  const int32_t Op = List->Info->Op;
  T3DPoint& V = Values[size_t(Op - 1)];
  size_t PI = 0;
  double Fraction = 0;
  if (Eased > Ps[0]->GetTime()) {
    while (PI + 1 < Ps.size() && !(Ps[PI + 1]->GetTime() > Eased)) ++PI;
    const double TP = Ps[PI]->GetTime();
    const double TQ = PI + 1 < Ps.size() ? Ps[PI + 1]->GetTime() : 1.0;
    Fraction = TQ - TP > 0 ? (Eased - TP) / (TQ - TP) : 0;
  }
  const TGlyphParam* P = Ps[PI].Get();
  const TGlyphParam* Q = PI + 1 < Ps.size() ? Ps[PI + 1].Get() : nullptr;
  if (Fraction >= 1) {
    if (Q) V = Q->Value;
  } else if (Fraction > 0) {
    const T3DPoint To = Q ? Q->Value : GlyphOpRestingValue(Op);
    for (int32_t I = 0; I < List->Info->ValueCount; ++I) {
      const double A = Component(P->Value, I), B = Component(To, I);
      SetComponent(V, I, float(A + (B - A) * Fraction));
    }
  } else {
    V = P->Value;
  }
}

void TGlyphAnimator::SetProgress(double X) {
  Progress = X;
  Eased = EaseProgress(X, Smoothing);
  for (int32_t Op = 1; Op <= GlyphOpCount; ++Op) Values[size_t(Op - 1)] = GlyphOpRestingValue(Op);
  // At either end GetDrawParams goes by Eased alone, so no param is evaluated; without params the
  // eased progress itself becomes the opacity.
  if (Eased <= 0 || Eased >= 1 || ParamCount == 0) {
    Values[size_t(gop_Opacity - 1)] = {float(Eased * 100), 0, 0};
    return;
  }
  for (const RefPtr<TGlyphParamList>& L : Lists)
    if (L && L->Count() > 0) ComputeValue(L.Get());
}

void TGlyphAnimator::GetDrawParams(TGlyphDrawParams& Params, const TPoint& Pos, const TFloatPoint& Size) const {
  // The end poses ignore the params, so a finished glyph lands exactly on Pos, unscaled and
  // unrotated.
  if (Eased <= 0 || Eased >= 1) {
    ResetGlyphDrawParams(Params, float(Eased), Pos);
    return;
  }
  const T3DPoint& Pan = Values[size_t(gop_Pan - 1)];
  const T3DPoint& Zoom = Values[size_t(gop_Zoom - 1)];
  const T3DPoint& Rot = Values[size_t(gop_Rotate - 1)];
  const T3DPoint& Ctr = Values[size_t(gop_Center - 1)];
  // Mirror turns round the pan, the pivot shift and the angles, but neither the zoom nor the
  // depth.
  const double S = Mirror ? -1 : 1;
  const double HW = Size.X / 2.0, HH = Size.Y / 2.0;
  // Pan and centre count in hundredths of half the glyph size: at a height of 40, UY is 0.2 and a
  // pan of 200 moves by 40, one glyph height.
  const double UY = HH / 100;
  // With an aspect set, the horizontal unit comes from the height, so glyphs of equal height
  // travel equally far whatever their width.
  const double UX = GlyphAspect > 0 ? (Size.Y / double(GlyphAspect)) / 2 / 100 : HW / 100;
  Params = TGlyphDrawParams();
  Params.Position = {float(Pan.X * UX * S + Pos.X + HW), float(Pan.Y * UY * S + Pos.Y + HH), float(Pan.Z * UY)};
  Params.Offset = {float(Ctr.X * UX * S + HW), float(Ctr.Y * UY * S + HH)};
  Params.AxisX = {Zoom.X / 100.0f, 0, 0};
  Params.AxisY = {0, Zoom.Y / 100.0f, 0};
  // Rotations do not commute, so this order matters. Rot.Z turns depth against y, Rot.Y turns x
  // against depth, and Rot.X turns within the image plane. At Rot.Z = 90, AxisY goes from (0, 1,
  // 0) to (0, 0, -1) and the glyph stands edge-on.
  for (T3DPoint* Axis : {&Params.AxisX, &Params.AxisY}) {
    if (Rot.Z != 0) RotatePair(Axis->Z, Axis->Y, Rot.Z * S);
    if (Rot.Y != 0) RotatePair(Axis->X, Axis->Z, Rot.Y * S);
    if (Rot.X != 0) RotatePair(Axis->X, Axis->Y, Rot.X * S);
  }
  Params.Value = Values[size_t(gop_Opacity - 1)].X / 100.0f;
  Params.Blur = Values[size_t(gop_Blur - 1)].X;
}

// ---------------------------------------------------------------------------------------------
// Presets

RefPtr<TJSONItem> FindGlyphPreset(const std::u16string& Name, bool Mirror, int32_t& Index) {
  Index = -1;
  for (int32_t I = 0; I < int32_t(std::size(PresetNames)); ++I)
    if (Name == PresetNames[I]) Index = I;
  if (Index < 0) return nullptr;
  // The constructor has already added key frame 0 at time 0 with opacity 0, so each preset fades
  // in besides its own movement, and its params can refer to key frame 0.
  RefPtr<TGlyphAnimator> A = New<TGlyphAnimator>(nullptr);  // the fade-in
  A->Smoothing = 2;
  switch (Index) {
    case 0: A->Smoothing = 0; break;
    // The animator's Mirror flag leaves zoom alone, so ZoomIn and ZoomOut exchange their starting
    // values here; both run towards 100. The slides and turns are mirrored in GetDrawParams
    // instead.
    case 1: A->AddParam(gop_Zoom, 0, Mirror ? T3DPoint{200, 200, 0} : T3DPoint{0, 0, 0}); break;
    case 2: A->AddParam(gop_Zoom, 0, Mirror ? T3DPoint{0, 0, 0} : T3DPoint{200, 200, 0}); break;
    case 3:
      A->AddParam(gop_Zoom, 0, {0, 0, 0});
      A->AddParam(gop_Rotate, 0, {-360, 0, 0});
      break;
    case 4: A->AddParam(gop_Pan, 0, {0, 200, 0}); break;
    case 5: A->AddParam(gop_Pan, 0, {0, -200, 0}); break;
    case 6:
      A->AddParam(gop_Pan, 0, {200, 0, 0});
      A->GlyphAspect = 1.0f;
      break;
    case 7:
      A->AddParam(gop_Pan, 0, {-200, 0, 0});
      A->GlyphAspect = 1.0f;
      break;
    case 8: A->AddParam(gop_Rotate, 0, {0, 0, 90}); break;
    case 9: A->AddParam(gop_Rotate, 0, {0, 90, 0}); break;
  }
  return A->SaveToJSON();
}

}  // namespace app
