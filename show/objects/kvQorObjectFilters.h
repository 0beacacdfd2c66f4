// Colour filters of key frames ("Filter" blocks) and the base they share with the value
// modifiers: binding to a block by "id" and "$rev" so that an unchanged block keeps its computed
// filter across re-reads, the chain of a key frame (stored newest first, applied in document
// order), the registry of filter classes by name and the seven colour filters. Filters never
// touch pictures: they transform the rows of a colour lookup bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "imaging/kvFColor.h"

namespace app {

class TIniObject;
class TSysBitmap;

enum TFilterParamKind : uint8_t { fpk_String = 0, fpk_Int = 1, fpk_Float = 2, fpk_Color = 3, fpk_Combo = 4 };

// One parameter as offered to an editor.
struct TFilterParamInfo {
  TByteString Name;        // the key that stores the value
  std::u16string Caption;  // localised label
  uint8_t Kind = fpk_String;
  double MinValue = 0;
  double MaxValue = 0;
  double DefaultValue = 0;
  std::vector<std::u16string> StoredValues;  // choices of a Combo parameter, stored form
  std::vector<std::u16string> ShownTexts;    // and shown form, pairwise
};
using TFilterParamInfos = std::vector<TFilterParamInfo>;

// Kinds answered by GetFilterKind and GetChainKind.
inline constexpr uint8_t ofk_Value = 1;    // modifiers
inline constexpr uint8_t ofk_Channel = 2;  // per-channel colour filter: one row is enough
inline constexpr uint8_t ofk_Mixing = 3;   // colour filter that mixes channels

class TObjectFilter;
using TObjectFilterClass = MetaClass<TObjectFilter>;

class TObjectFilter : public TRefObject {
  using inherited = TRefObject;

public:
  static const TObjectFilterClass Class;
  virtual const TObjectFilterClass& ClassType() const { return Class; }

  TByteString Id;                // the block's "id"; empty until first bound
  TIniObject* Node = nullptr;    // not owned
  RefPtr<TObjectFilter> Next;    // the chain goes on here (the filter before this one in the document)
  int64_t Revision = 0;          // the block's "$rev" when bound
  int64_t LoadedRevision = 0;    // Revision + 1 at the last parameter load, 0 before
  std::u16string Caption;
  bool Disabled = false;         // the block's "Disable"
  bool GroupLevel = false;       // modifiers only: the target names no parameter
  bool ValueMod = false;         // modifiers only: the modifier replaces values

  // Transforms Width pixels (blue, green, red, alpha bytes) in each of the first Rows rows of a
  // 32-bit lookup bitmap, writing alpha 255. Nothing in the base.
  virtual void Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows);
  virtual double ApplyValue(double Value);
  virtual void ApplyGroupTime(int32_t KeyIndex, double Fraction);
  // Reads the parameters from Node; the answer does not change whether the filter is kept.
  virtual bool LoadParams() = 0;
  virtual uint8_t GetFilterKind();
  virtual int32_t GetParamCount();
  virtual TFilterParamInfos GetParamInfos();
  virtual std::u16string GetName();
  // A parameter as text (a Combo parameter in its shown form); empty outside the range.
  virtual std::u16string GetParamText(int32_t Index);
  // 1 when the stored value changed (the revision is bumped), 0 when not or outside the range.
  virtual int32_t SetParamText(int32_t Index, const std::u16string& Text);

  // Binds a new filter to Block (giving the block an "id" when it has none), or re-binds a bound
  // one, which accepts only a block with the same "id" and "$rev". Parameters load once per
  // revision. False when the block is refused; nothing changes then.
  bool Load(TIniObject* Block);
  // Revision + 1, written back as the block's "$rev": the next re-read builds a new filter.
  void BumpRevision();

  // The chain in document order (the stored order reversed), skipping disabled filters.
  static void ApplyChain(TObjectFilter* Head, TSysBitmap* Bitmap, int32_t Width, int32_t Rows);
  // Runs the enabled value modifiers of a chain in document order, each on the previous result.
  static void ApplyValueChain(TObjectFilter* Head, double& Value);
  static void ApplyValueChain(TObjectFilter* Head, float& Value);
  static void ApplyGroupTimeChain(TObjectFilter* Head, int32_t KeyIndex, double Fraction);
  // The largest kind of the enabled filters (0 for none); a value filter followed by a colour
  // filter is an assertion failure.
  static uint8_t GetChainKind(TObjectFilter* Head);

protected:
  void Dispose() override;
  // The parameter descriptions' own value of one key (the "Preset" cleanup of subclasses).
  int32_t StoreParamText(int32_t Index, const std::u16string& Text);
};

// The sum of the chain's revisions as decimal text, empty below 1: changes when a filter of the
// chain is edited.
TByteString GetChainRevisionText(TObjectFilter* Head);

// out := In x K + D per channel (red, green, blue) in single precision, truncated and clamped.
class TLinearGenerator : public TObjectFilter {
  using inherited = TObjectFilter;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

  float K[3] = {1, 1, 1};
  float D[3] = {0, 0, 0};

  void Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows) override;
  bool LoadParams() override;

protected:
  void SetAllChannels(float AK, float AD);
};

class TBrightContrastGenerator : public TLinearGenerator {
  using inherited = TLinearGenerator;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

  bool LoadParams() override;
  TFilterParamInfos GetParamInfos() override;
};

class TInvertColor : public TLinearGenerator {
  using inherited = TLinearGenerator;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

  bool LoadParams() override;
};

class TLevelsGenerator : public TObjectFilter {
  using inherited = TObjectFilter;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

  double Gamma[3] = {1, 1, 1};
  double InvRange[3] = {1, 1, 1};
  uint8_t MinIn = 0;
  uint8_t OutMin[3] = {0, 0, 0};
  uint8_t OutMax[3] = {255, 255, 255};

  void Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows) override;
  bool LoadParams() override;
  TFilterParamInfos GetParamInfos() override;
};

// "Colorization": every channel moves towards the tint scaled by the pixel's luma.
class TColorizationGenerator : public TObjectFilter {
  using inherited = TObjectFilter;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

  float Amount = 0;  // 0..1
  TFColor Tint;

  void Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows) override;
  bool LoadParams() override;
  uint8_t GetFilterKind() override;
  TFilterParamInfos GetParamInfos() override;
  std::u16string GetName() override;
  int32_t SetParamText(int32_t Index, const std::u16string& Text) override;

protected:
  // The target of channel value C under tint byte T and luma Y, and the blend towards it.
  virtual int32_t Target(int32_t T, int32_t C, int32_t Y) const;
  virtual int32_t Blend(int32_t C, int32_t A, int32_t Target) const;
};

// "Colorisation2": the tint multiplies each channel.
class TColorMultiply : public TColorizationGenerator {
  using inherited = TColorizationGenerator;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

protected:
  int32_t Target(int32_t T, int32_t C, int32_t Y) const override;
  int32_t Blend(int32_t C, int32_t A, int32_t Target) const override;
};

// "Colorisation3": the tint multiplies each channel twice over, capped at 255.
class TDoubleColorMultiply : public TColorizationGenerator {
  using inherited = TColorizationGenerator;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

protected:
  int32_t Target(int32_t T, int32_t C, int32_t Y) const override;
};

class THSLGenerator : public TObjectFilter {
  using inherited = TObjectFilter;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

  int32_t HueShift = 0;    // 0..255 hue units
  int32_t SatShift = 0;    // 1/256
  int32_t LightShift = 0;  // lightness units

  void Apply(TSysBitmap* Bitmap, int32_t Width, int32_t Rows) override;
  bool LoadParams() override;
  uint8_t GetFilterKind() override;
  TFilterParamInfos GetParamInfos() override;
};

// A registered filter class.
class TFilterInfo : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TFilterInfo> Next;
  std::u16string Name;
  std::u16string Caption;
  const TObjectFilterClass* FilterClass = nullptr;

protected:
  void Dispose() override;
};

// Prepends an entry; an empty Caption means Name. Start-up only.
void RegisterObjectFilter(const TObjectFilterClass* FilterClass, std::u16string_view Name,
                          std::u16string_view Caption = {});
// A new filter of the class registered under the block's name (ignoring case), bound to the
// block; null for a name nobody registered.
RefPtr<TObjectFilter> CreateObjectFilter(TIniObject* Block);

void Initialize_kvQorObjectFilters();
void Finalize_kvQorObjectFilters();

}  // namespace app
