/*
 * Creates filters from blocks of show data and runs chains of them over lookup-table pixels or
 * single values. CreateObjectFilter finds the class by the block's name in a registry filled at
 * initialization, and Load has LoadParams turn the keys into the coefficients that Apply uses.
 * Chains are linked in reverse document order, so the apply functions collect the links and run
 * them backwards. An edit writes to the block and raises the revision, and the next Load sees that
 * the coefficients are out of date.
 */
#include "show/objects/kvQorObjectFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "controls/kvColorParamUtils.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvLocal.h"
#include "imaging/SysBitmap.h"
#include "transitions/generators/ColorGradeGenerator.h"

namespace app {

// Each record names the class, its parent and a factory. The base has no factory, so
// CreateObjectFilter passes over an entry that uses it. Being constinit, the records are ready
// before any dynamic initialization runs.
constinit const TObjectFilterClass TObjectFilter::Class{u"TObjectFilter", nullptr, nullptr};
constinit const TObjectFilterClass TLinearGenerator::Class{u"TLinearGenerator", &TObjectFilter::Class,
                                                           &MetaNew<TLinearGenerator, TObjectFilter>};
constinit const TObjectFilterClass TBrightContrastGenerator::Class{
    u"TBrightContrastGenerator", &TLinearGenerator::Class, &MetaNew<TBrightContrastGenerator, TObjectFilter>};
constinit const TObjectFilterClass TInvertColor::Class{u"TInvertColor", &TLinearGenerator::Class,
                                                       &MetaNew<TInvertColor, TObjectFilter>};
constinit const TObjectFilterClass TLevelsGenerator::Class{u"TLevelsGenerator", &TObjectFilter::Class,
                                                           &MetaNew<TLevelsGenerator, TObjectFilter>};
constinit const TObjectFilterClass TColorizationGenerator::Class{
    u"TColorizationGenerator", &TObjectFilter::Class, &MetaNew<TColorizationGenerator, TObjectFilter>};
constinit const TObjectFilterClass TColorMultiply::Class{u"TColorMultiply", &TColorizationGenerator::Class,
                                                         &MetaNew<TColorMultiply, TObjectFilter>};
constinit const TObjectFilterClass TDoubleColorMultiply::Class{
    u"TDoubleColorMultiply", &TColorizationGenerator::Class, &MetaNew<TDoubleColorMultiply, TObjectFilter>};
constinit const TObjectFilterClass THSLGenerator::Class{u"THSLGenerator", &TObjectFilter::Class,
                                                        &MetaNew<THSLGenerator, TObjectFilter>};

namespace {

// The registered filter classes, newest first. Filled at start-up, read-only afterwards.
constinit TFilterInfo* FilterInfoList = nullptr;

// Walks a chain in document order (the reverse of the stored order) without recursion, so that
// a key point with any number of filter blocks cannot exhaust the stack.
template <class F>
void ForEachInDocumentOrder(TObjectFilter* Head, F&& Fn) {
  // Up to 32 links stay on the stack. The 33rd copies those 32 into Large and is appended there,
  // as are the ones after it.
  std::array<TObjectFilter*, 32> Small;
  std::vector<TObjectFilter*> Large;
  size_t N = 0;
  for (TObjectFilter* P = Head; P; P = P->Next) {
    if (N == Small.size()) Large.assign(Small.begin(), Small.end());
    if (N < Small.size()) {
      Small[N] = P;
    } else {
      Large.push_back(P);
    }
    ++N;
  }
  // Chosen after the walk, because growing Large may move its storage. The pointers own nothing,
  // so Fn must not release links of the chain.
  TObjectFilter* const* Items = N <= Small.size() ? Small.data() : Large.data();
  for (size_t I = N; I-- > 0;) Fn(Items[I]);
}

int64_t ReadInt64(TIniObject* Block, std::u16string_view Key) {
  return Block ? IniGetInt64(Block->FindKey(Key), 0) : 0;
}

int32_t ReadClamped(TIniObject* Block, std::u16string_view Key, int32_t Default, int32_t Min, int32_t Max) {
  return Clamp(Block ? IniGetInteger(Block->FindKey(Key), Default) : Default, Min, Max);
}

// Revisions come from show text: their arithmetic wraps instead of overflowing.
int64_t AddWrapped(int64_t A, int64_t B) {
  return static_cast<int64_t>(static_cast<uint64_t>(A) + static_cast<uint64_t>(B));
}

TFilterParamInfo ParamInfo(std::string_view Name, std::u16string_view DefaultCaption, uint8_t Kind, double Min,
                           double Max, double Default) {
  TFilterParamInfo P;
  P.Name = TByteString::FromString(Name);
  const std::u16string Def(DefaultCaption);
  // The default caption is also the translation key: "Brightness" is looked up as
  // "filteropt_Brightness" and shown as it stands when there is no translation. Name, by contrast,
  // is the key in the filter's block.
  P.Caption = Localize(u"Objects", u"filteropt_" + Def, Def);
  P.Kind = Kind;
  P.MinValue = Min;
  P.MaxValue = Max;
  P.DefaultValue = Default;
  return P;
}

// The 32-bit pixels a lookup filter may touch: at most the bitmap's own size.
struct TLutArea {
  int32_t Width = 0;
  int32_t Rows = 0;
  TLutArea(TSysBitmap* Bitmap, int32_t W, int32_t R) {
    // A missing bitmap or one without 4 bytes per pixel leaves an empty area, so the pixel loop
    // and RepeatFirstRow do nothing and the filters need no test of their own.
    if (!Bitmap || !Bitmap->PixelFormat || Bitmap->PixelFormat->BytesPerPixel != 4) return;
    Width = std::clamp(W, 0, Bitmap->Width);
    Rows = std::clamp(R, 0, Bitmap->Height);
  }
};

// Releases the rest of a singly linked chain one link at a time: a recursion through the links
// could exhaust the stack for a key point with very many filter blocks.
template <class T>
void ReleaseChain(RefPtr<T>& Next) {
  RefPtr<T> Rest = std::move(Next);
  // A count of 1 means this is the last reference and the link is about to be freed. A link
  // someone else still holds ends the loop: its followers belong to that owner.
  while (Rest && Rest->RefCount.load() == 1) {
    // Unhooks the followers before the link is freed, so its own Dispose finds an empty Next and
    // does not recurse.
    RefPtr<T> After = std::move(Rest->Next);
    Rest.Reset();
    Rest = std::move(After);
  }
  Rest.Reset();
}

// Calls Fn with every pixel (blue, green, red, alpha bytes) of the area and writes alpha 255.
template <class F>
void ForEachLutPixel(TSysBitmap* Bitmap, const TLutArea& Area, F&& Fn) {
  for (int32_t Y = 0; Y < Area.Rows; ++Y) {
    uint8_t* P = Bitmap->Row8(Y);
    for (int32_t X = 0; X < Area.Width; ++X, P += 4) {
      Fn(P);
      P[3] = 255;
    }
  }
}

// Per-channel filters compute one row; the rows below the computed ones repeat row 0.
void RepeatFirstRow(TSysBitmap* Bitmap, const TLutArea& Area) {
  // With an empty area row 0 was not computed, and Bitmap may be null.
  if (Area.Rows < 1 || Area.Width < 1) return;
  const size_t Bytes = static_cast<size_t>(Area.Width) * 4;
  // Goes to the bottom of the bitmap, not just to the requested rows: with Rows 1 in a bitmap of
  // 32 rows, rows 1 to 31 become copies of the computed part of row 0.
  for (int32_t Y = Area.Rows; Y < Bitmap->Height; ++Y) std::memcpy(Bitmap->Row8(Y), Bitmap->Row8(0), Bytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TObjectFilter

void TObjectFilter::Dispose() {
  ReleaseChain(Next);
  inherited::Dispose();
}

// The defaults leave pixels and values unchanged, so a filter overrides just the hooks it serves.
void TObjectFilter::Apply(TSysBitmap*, int32_t, int32_t) {}
double TObjectFilter::ApplyValue(double Value) { return Value; }
void TObjectFilter::ApplyGroupTime(int32_t, double) {}
uint8_t TObjectFilter::GetFilterKind() { return ofk_Channel; }
int32_t TObjectFilter::GetParamCount() { return Length(GetParamInfos()); }
TFilterParamInfos TObjectFilter::GetParamInfos() { return {}; }
std::u16string TObjectFilter::GetName() { return Caption; }

std::u16string TObjectFilter::GetParamText(int32_t Index) {
  const TFilterParamInfos Infos = GetParamInfos();
  if (Index < 0 || Index >= Length(Infos) || !Node) return std::u16string();
  const TFilterParamInfo& P = Infos[static_cast<size_t>(Index)];
  const std::u16string Value = IniGetString(Node->FindKeyBytes(P.Name));
  if (P.Kind != fpk_Combo) return Value;
  // A choice is stored under one text and shown under another; a stored value not in the list is
  // shown as empty.
  for (size_t I = 0; I < P.StoredValues.size() && I < P.ShownTexts.size(); ++I)
    if (P.StoredValues[I] == Value) return P.ShownTexts[I];
  return std::u16string();
}

int32_t TObjectFilter::SetParamText(int32_t Index, const std::u16string& Text) { return StoreParamText(Index, Text); }

int32_t TObjectFilter::StoreParamText(int32_t Index, const std::u16string& Text) {
  // Returns 0 when nothing was changed and 1 when a new value was stored.
  const TFilterParamInfos Infos = GetParamInfos();
  if (Index < 0 || Index >= Length(Infos) || !Node) return 0;
  const TFilterParamInfo& P = Infos[static_cast<size_t>(Index)];
  TIniItem* Key = Node->FindOrAddKeyBytes(P.Name, 0, MaxCount);
  if (!Key) return 0;
  std::u16string Value = Text;
  if (P.Kind == fpk_Combo) {
    size_t I = std::min(P.ShownTexts.size(), P.StoredValues.size());
    while (I > 0 && P.ShownTexts[I - 1] != Text) --I;
    if (I == 0) return 0;
    Value = P.StoredValues[I - 1];
  }
  // Storing the same text again must not raise the revision, or the coefficients would be
  // recomputed for nothing.
  if (Key->Value.CompareStr(Value) == 0) return 0;
  Key->SetString(Value);
  BumpRevision();
  return 1;
}

bool TObjectFilter::Load(TIniObject* Block) {
  if (!Block) return false;
  // The first load ties the filter to the block's id and revision. Later loads accept just a block
  // that carries both; any other is refused before the filter has been touched.
  if (Id.IsEmpty()) {
    if (Caption.empty()) Caption = Utf8ToUnicodeTolerant(Block->Name);
    TIniItem* IdItem = Block->FindOrAddKey(u"id");
    // A new id is written into the block itself, so that a later Load can recognize the block.
    if (IdItem->Value.IsEmpty()) IdItem->Value = GUIDToByteString(CreateGUID());
    Node = Block;
    Id = IdItem->Value;
    Revision = ReadInt64(Block, u"$rev");
  } else {
    const TIniItem* IdItem = Block->FindKey(u"id");
    if (!IdItem || !IdItem->Value.SameAs(Id) || ReadInt64(Block, u"$rev") != Revision) return false;
    Node = Block;
  }
  // Read on each accepted load, outside the revision test, so switching a filter on or off works
  // without a new revision.
  Disabled = IniGetBool(Block->FindKey(u"Disable"), false);
  // The loaded revision is recorded one higher than it is: a load at revision 0 is stored as 1,
  // which leaves 0 distinct from it.
  if (LoadedRevision != AddWrapped(Revision, 1)) {
    LoadedRevision = AddWrapped(Revision, 1);
    LoadParams();
  }
  return true;
}

void TObjectFilter::BumpRevision() {
  // The filter and its block change together, so Load still recognizes the block, while
  // LoadedRevision lags behind and makes it call LoadParams.
  Revision = AddWrapped(Revision, 1);
  if (Node) IniSetInt64(Node->FindOrAddKey(u"$rev"), Revision);
}

void TObjectFilter::ApplyChain(TObjectFilter* Head, TSysBitmap* Bitmap, int32_t Width, int32_t Rows) {
  // Order matters: each enabled filter works on the pixels the previous one left.
  ForEachInDocumentOrder(Head, [&](TObjectFilter* F) {
    if (!F->Disabled) F->Apply(Bitmap, Width, Rows);
  });
}

void TObjectFilter::ApplyValueChain(TObjectFilter* Head, double& Value) {
  ForEachInDocumentOrder(Head, [&](TObjectFilter* F) {
    if (!F->Disabled && F->ValueMod) Value = F->ApplyValue(Value);
  });
}

void TObjectFilter::ApplyValueChain(TObjectFilter* Head, float& Value) {
  ForEachInDocumentOrder(Head, [&](TObjectFilter* F) {
    // The value is rounded to single precision after every filter, so a long chain can differ
    // slightly from the double version.
    if (!F->Disabled && F->ValueMod) Value = static_cast<float>(F->ApplyValue(Value));
  });
}

void TObjectFilter::ApplyGroupTimeChain(TObjectFilter* Head, int32_t KeyIndex, double Fraction) {
  ForEachInDocumentOrder(Head, [&](TObjectFilter* F) {
    if (!F->Disabled && F->GroupLevel) F->ApplyGroupTime(KeyIndex, Fraction);
  });
}

uint8_t TObjectFilter::GetChainKind(TObjectFilter* Head) {
  // The result is the highest kind among the enabled filters, or 0 when there are none. The search
  // stops at ofk_Mixing because nothing is ranked above it here.
  uint8_t Kind = 0;
  for (TObjectFilter* F = Head; F && Kind < ofk_Mixing; F = F->Next) {
    if (F->Disabled) continue;
    const uint8_t K = F->GetFilterKind();
    if (K > Kind) {
      // Fires when the result would rise from a value filter to a higher kind.
      APP_ASSERT(Kind != ofk_Value, u"Error: Value filters can`t be combined");
      Kind = K;
    }
  }
  return Kind;
}

TByteString GetChainRevisionText(TObjectFilter* Head) {
  // Disabled filters count too. Revisions 2 and 3 give the text of 5; a sum below 1, as for
  // filters that were not edited, gives an empty text.
  int64_t Sum = 0;
  for (TObjectFilter* F = Head; F; F = F->Next) Sum = AddWrapped(Sum, F->Revision);
  if (Sum < 1) return TByteString();
  TByteStringBuilder B;
  B.InsertInt64(-1, Sum);
  TByteString S;
  B.Extract(S);
  return S;
}

// ---------------------------------------------------------------------------------------------
// Per-channel filters

void TLinearGenerator::Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows) {
  const TLutArea Area(Bitmap, Width, Rows);
  ForEachLutPixel(Bitmap, Area, [this](uint8_t* P) {
    for (int32_t Ch = 0; Ch < 3; ++Ch) {  // memory order blue, green, red; K and D red first
      // Multiplies first, then adds an offset in byte units, and drops the fraction before
      // clamping. With K 1 and D 25.5, a byte of 100 becomes 125.5 and is stored as 125.
      const float V = static_cast<float>(P[Ch]) * K[2 - Ch] + D[2 - Ch];
      P[Ch] = static_cast<uint8_t>(std::clamp(Trunc32(V), 0, 255));
    }
  });
  RepeatFirstRow(Bitmap, Area);
}

void TLinearGenerator::SetAllChannels(float AK, float AD) {
  for (int32_t Ch = 0; Ch < 3; ++Ch) {
    K[Ch] = AK;
    D[Ch] = AD;
  }
}

bool TLinearGenerator::LoadParams() {
  // Without a node the filter changes nothing: factor 1, offset 0. The stored offset is a fraction
  // of the full range, so 0.1 becomes 25.5.
  const double KValue = Node ? IniGetFloat(Node->FindKey(u"k"), 1) : 1;
  const double DValue = Node ? IniGetFloat(Node->FindKey(u"d"), 0) : 0;
  SetAllChannels(static_cast<float>(KValue), static_cast<float>(DValue * 255));
  return true;
}

bool TBrightContrastGenerator::LoadParams() {
  const int32_t Bright = ReadClamped(Node, u"bright", 0, -100, 100);
  const int32_t Contrast = ReadClamped(Node, u"contrast", 0, -100, 100);
  // Contrast is an angle whose cotangent is the factor: 0 gives 45 degrees and a factor of about
  // 1, and 50 gives 22.5 degrees and about 2.41. At 100 the angle is 0 and the cotangent infinite,
  // hence the fixed 10000.
  const float Angle = static_cast<float>((100 - Contrast) * std::numbers::pi * 0.0025);
  float KValue = 10000;
  if (std::fabs(Angle) > 0.001f) {
    // The angle rounded to single precision makes contrast 0 give 0.99999994, not 1.
    const float Cot = static_cast<float>(1.0 / std::tan(static_cast<double>(Angle)));
    // At contrast -100 the angle is a right angle, which single precision rounds slightly past it.
    // The cotangent then turns negative and is cut to 0 instead of inverting the picture faintly.
    KValue = Cot > 0 ? std::min(Cot, 10000.0f) : 0.0f;
  }
  // The second term keeps mid-grey in place: with a factor of 2.41, 127.5 is scaled and shifted
  // back to 127.5. Brightness is multiplied by the factor too, as if it were added before the
  // contrast.
  SetAllChannels(KValue, (static_cast<float>(Bright) / 255.0f * KValue + (1.0f - KValue) * 0.5f) * 255.0f);
  return true;
}

TFilterParamInfos TBrightContrastGenerator::GetParamInfos() {
  return {ParamInfo("Bright", u"Brightness", fpk_Int, -100, 100, 0), ParamInfo("Contrast", u"Contrast", fpk_Int, -100, 100, 0)};
}

bool TInvertColor::LoadParams() {
  // Gives 255 - V for each channel: 200 becomes 55.
  SetAllChannels(-1, 255);
  return true;
}

void TLevelsGenerator::Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows) {
  const TLutArea Area(Bitmap, Width, Rows);
  ForEachLutPixel(Bitmap, Area, [this](uint8_t* P) {
    for (int32_t Ch = 0; Ch < 3; ++Ch) {
      const int32_t I = 2 - Ch;  // parameters red first, bytes blue first
      // With Min 50, Max 200 and Med 0, a byte of 125 becomes 75, half of the range of 150, and so
      // 127.5, stored as 127. The final clamp needs OutMin to be no larger than OutMax, which
      // LoadParams ensures.
      const int32_t V = std::clamp(P[Ch] - MinIn, 0, 255);
      // The base stays in 0..1 even when "Max" lies below "Min" (a negative range), so the
      // power is always defined and the table stays in the output range.
      const double Base = std::clamp(V * InvRange[I], 0.0, 1.0);
      const double Out = OutMin[I] + (OutMax[I] - OutMin[I]) * std::pow(Base, Gamma[I]);
      P[Ch] = static_cast<uint8_t>(std::clamp<int32_t>(Trunc32(Out), OutMin[I], OutMax[I]));
    }
  });
  RepeatFirstRow(Bitmap, Area);
}

bool TLevelsGenerator::LoadParams() {
  MinIn = static_cast<uint8_t>(ReadClamped(Node, u"Min", 0, 0, 255));
  const int32_t Med = ReadClamped(Node, u"Med", 0, -100, 100);
  const int32_t Max = ReadClamped(Node, u"Max", 255, 0, 255);
  // Equal limits would divide by zero. A factor of 1 turns them into a threshold: bytes above Min
  // become 255, the others 0. With Max below Min the factor is negative and everything becomes 0.
  const double Range = Max == MinIn ? 1 : 1.0 / (Max - MinIn);
  // The middle slider gives the exponent: 0 gives 1, 50 gives 50 / 150 = 0.33 and brightens, -50
  // gives 150 / 50 = 3 and darkens. At -100 the divisor would be zero, so the upper limit is used
  // directly.
  const double G = Med == -100 ? 10 : std::clamp((100.0 - Med) / (Med + 100.0), 0.1, 10.0);
  for (int32_t Ch = 0; Ch < 3; ++Ch) {
    InvRange[Ch] = Range;
    Gamma[Ch] = G;
    OutMin[Ch] = 0;
    OutMax[Ch] = 255;
  }
  return true;
}

TFilterParamInfos TLevelsGenerator::GetParamInfos() {
  return {ParamInfo("Min", u"Min", fpk_Int, 0, 255, 0), ParamInfo("Med", u"Med", fpk_Int, -100, 100, 0),
          ParamInfo("Max", u"Max", fpk_Int, 0, 255, 255)};
}

// ---------------------------------------------------------------------------------------------
// Channel-mixing filters

void TColorizationGenerator::Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows) {
  // No row is copied here, unlike in the per-channel filters: a result may depend on all three
  // channels, so Rows must cover every row that is to be filtered.
  const TLutArea Area(Bitmap, Width, Rows);
  // The share of the effect in 256ths: 1.0 gives 256, at which Blend returns the target itself.
  const int32_t A = Round32(static_cast<double>(Amount) * 256);
  const uint8_t T[3] = {Tint.B, Tint.G, Tint.R};
  ForEachLutPixel(Bitmap, Area, [&](uint8_t* P) {
    // The weights add up to more than 65536: white gives 265.
    const int32_t Luma = (P[2] * 13933 + P[1] * 46871 + P[0] * 7471) >> 16;
    for (int32_t Ch = 0; Ch < 3; ++Ch)
      P[Ch] = static_cast<uint8_t>(std::min(Blend(P[Ch], A, Target(T[Ch], P[Ch], Luma)), 255));
  });
}

// A tint channel of 128 keeps the luminance and 255 nearly doubles it: a luminance of 200 then
// gives 398. The limit of 255 is applied after blending, so the excess still counts at partial
// amounts.
int32_t TColorizationGenerator::Target(int32_t T, int32_t, int32_t Y) const { return T * Y / 128; }
// With an amount of 128, a byte of 100 and a target of 200 meet at 150. The division rounds
// towards zero, in both directions.
int32_t TColorizationGenerator::Blend(int32_t C, int32_t A, int32_t Target) const { return C + A * (Target - C) / 256; }

bool TColorizationGenerator::LoadParams() {
  Amount = static_cast<float>(ReadClamped(Node, u"Amount", 100, 0, 100) * 0.01);
  const uint32_t C = Node ? StrToColorDef(IniGetBytes(Node->FindKey(u"Color")), 0) : 0;
  Tint = MakeFColor(static_cast<uint8_t>(C >> 16), static_cast<uint8_t>(C >> 8), static_cast<uint8_t>(C));
  return true;
}

// When disabled it answers for the rest of its chain. GetChainKind skips disabled filters, so the
// call does not come back to this one.
uint8_t TColorizationGenerator::GetFilterKind() { return Disabled ? GetChainKind(this) : ofk_Mixing; }

TFilterParamInfos TColorizationGenerator::GetParamInfos() {
  return {ParamInfo("Color", u"Color", fpk_Color, 0, 100, 0), ParamInfo("Amount", u"Amount", fpk_Int, 0, 100, 100)};
}

std::u16string TColorizationGenerator::GetName() {
  // A colour taken from a preset shows the preset's translated name after the caption, until
  // SetParamText removes the key.
  const TIniItem* Preset = Node ? Node->FindKey(u"Preset") : nullptr;
  if (!Preset) return Caption;
  const std::u16string Key = Preset->GetString();
  return Caption + u": " + Localize(u"ColorCorrect", Key, Key);
}

int32_t TColorizationGenerator::SetParamText(int32_t Index, const std::u16string& Text) {
  if (StoreParamText(Index, Text) == 0) return 0;
  // An edited colour no longer is the preset it was made from.
  if (TIniItem* Preset = Node->FindKey(u"Preset")) Preset->Detach();
  // A stored change is reported as 2 instead of 1, whether or not a preset was removed. Node is
  // set here, because StoreParamText returns 0 without one.
  return 2;
}

// Each channel is multiplied by the tint's. Dividing by 256 and not 255 means full tint on white
// gives 254.
int32_t TColorMultiply::Target(int32_t T, int32_t C, int32_t) const { return (T * C) >> 8; }
// Rounds down also for negative differences: a byte of 101 with target 100 and amount 128 becomes
// 100, where the inherited Blend would leave 101.
int32_t TColorMultiply::Blend(int32_t C, int32_t A, int32_t Target) const { return C + FloorDiv(A * (Target - C), 256); }

// Multiplies at double strength, so a tint of 128 leaves the channel unchanged. 200 times 200
// would give 312 and is cut to 255 before blending, not after it.
int32_t TDoubleColorMultiply::Target(int32_t T, int32_t C, int32_t) const { return std::min((T * C) >> 7, 255); }

void THSLGenerator::Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows) {
  const TLutArea Area(Bitmap, Width, Rows);
  const double S = SatShift / 256.0;
  // The sign is put back separately because a negative base with a fractional exponent has no real
  // power. The curve makes small shifts gentle.
  const double E = std::copysign(std::pow(std::fabs(S), 1.5), S);
  // The factor for saturation: a shift of 0 gives 1, -256 gives 0 and so grey, and 256 gives 2 to
  // the power 2.4, about 5.3.
  const float M = static_cast<float>(std::pow(E + 1, 2.4));
  ForEachLutPixel(Bitmap, Area, [&](uint8_t* P) {
    // The three variables are converted in place: they enter as red, green and blue, hold hue,
    // saturation and lightness in between, and come back as red, green and blue.
    int32_t H = P[2], Sat = P[1], L = P[0];
    RGBToHSL(H, Sat, L);
    H = ShiftHue(H, HueShift);
    Sat = std::clamp(Round32(static_cast<float>(Sat) * M), 0, 255);
    L = std::clamp(L + LightShift, 0, 255);
    HSLToRGB(H, Sat, L);
    P[2] = static_cast<uint8_t>(H);
    P[1] = static_cast<uint8_t>(Sat);
    P[0] = static_cast<uint8_t>(L);
  });
}

bool THSLGenerator::LoadParams() {
  // Hue is measured in 256 steps to the circle, so 180 degrees become 128. The other two scale 100
  // percent to 256.
  HueShift = Round32(ReadClamped(Node, u"Hue", 0, -180, 180) / 360.0 * 256);
  SatShift = Round32(ReadClamped(Node, u"Saturation", 0, -100, 100) * 2.56);
  LightShift = Round32(ReadClamped(Node, u"Lightness", 0, -100, 100) * 2.56);
  return true;
}

uint8_t THSLGenerator::GetFilterKind() { return Disabled ? GetChainKind(this) : ofk_Mixing; }

TFilterParamInfos THSLGenerator::GetParamInfos() {
  return {ParamInfo("Hue", u"Hue", fpk_Int, -180, 180, 0), ParamInfo("Saturation", u"Saturation", fpk_Int, -100, 100, 0),
          ParamInfo("Lightness", u"Lightness", fpk_Int, -100, 100, 0)};
}

// ---------------------------------------------------------------------------------------------
// Registry

void TFilterInfo::Dispose() {
  ReleaseChain(Next);
  inherited::Dispose();
}

void RegisterObjectFilter(const TObjectFilterClass* FilterClass, std::u16string_view Name, std::u16string_view Caption) {
  RefPtr<TFilterInfo> Info = New<TFilterInfo>();
  Info->Name = Name;
  Info->Caption = Caption.empty() ? Name : Caption;
  Info->FilterClass = FilterClass;
  // FilterInfoList is a plain pointer that owns one reference. Adopt hands that reference to the
  // new entry and Detach makes the new entry the head, so no count is lost. A name registered
  // again is found before the older entry.
  Info->Next = RefPtr<TFilterInfo>::Adopt(FilterInfoList);
  FilterInfoList = Info.Detach();
}

RefPtr<TObjectFilter> CreateObjectFilter(TIniObject* Block) {
  if (!Block) return nullptr;
  for (TFilterInfo* Info = FilterInfoList; Info; Info = Info->Next) {
    if (Block->Name.CompareText(Info->Name) != 0 || !Info->FilterClass->Create) continue;
    RefPtr<TObjectFilter> Filter = Info->FilterClass->Create();
    // Set before Load, which would otherwise take the block's bare name as the caption.
    Filter->Caption = Localize(u"Objects", u"filter_" + Utf8ToUnicodeTolerant(Block->Name), Info->Caption);
    Filter->Load(Block);
    return Filter;
  }
  return nullptr;
}

namespace {
constinit bool FiltersRegistered = false;
constinit TGradeFilterChainHook PreviousGradeFilterChain = nullptr;

// The grade tables' filter chains are this module's chains; anything else goes to the
// previous installer.
void ApplyGradeFilterChain(TRefObject* Chain, TSysBitmap* Bitmap, int32_t Width, int32_t Rows) {
  if (auto* Head = dynamic_cast<TObjectFilter*>(Chain)) TObjectFilter::ApplyChain(Head, Bitmap, Width, Rows);
  else if (PreviousGradeFilterChain) PreviousGradeFilterChain(Chain, Bitmap, Width, Rows);
}
}  // namespace

void Initialize_kvQorObjectFilters() {
  // A second run would register the classes twice and save this module's own hook as the previous
  // one, so that a foreign chain would call ApplyGradeFilterChain without end.
  if (FiltersRegistered) return;
  FiltersRegistered = true;
  RegisterObjectFilter(&TLevelsGenerator::Class, u"Levels");
  RegisterObjectFilter(&TColorizationGenerator::Class, u"Colorization");
  RegisterObjectFilter(&TBrightContrastGenerator::Class, u"BrightContrast");
  RegisterObjectFilter(&THSLGenerator::Class, u"HSL");
  RegisterObjectFilter(&TColorMultiply::Class, u"Colorisation2");
  RegisterObjectFilter(&TDoubleColorMultiply::Class, u"Colorisation3");
  RegisterObjectFilter(&TInvertColor::Class, u"Invert");
  PreviousGradeFilterChain = std::exchange(ApplyGradeFilterChainHook, &ApplyGradeFilterChain);
  RegisterModuleFinalizer(&Finalize_kvQorObjectFilters);
}

void Finalize_kvQorObjectFilters() {
  // The list is emptied first and then its head released; TFilterInfo::Dispose frees the remaining
  // entries one at a time.
  Release(std::exchange(FilterInfoList, nullptr));
  // Restored only while the hook is still this module's. If another installer came later, the hook
  // is left alone, and the saved previous one is kept so that calls passed on to this module can
  // still be forwarded.
  if (ApplyGradeFilterChainHook == &ApplyGradeFilterChain)
    ApplyGradeFilterChainHook = std::exchange(PreviousGradeFilterChain, nullptr);
  // Lets a later initialization register everything afresh.
  FiltersRegistered = false;
}

}  // namespace app
