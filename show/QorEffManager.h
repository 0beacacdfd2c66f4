// The transition-effect library of a project: the effects a show may pick at random (the child
// blocks of [Main] "TheEffect"), the built-in choices "default", "defowntime" and "quick", and
// each slide's choice (its "TheEffect" block of type "AnEffect"); their parameters with the
// fall-backs to the effect a choice refers to and to the library, durations, marked parts, and
// the variants of custom effects with their stand-alone slide descriptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvIni.h"

namespace app {

class TEffectProp;

// The view of a project that the library needs.
class TEffectManagerData : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Name;

  virtual std::u16string GetName();
  virtual void SetName(const std::u16string& Value);
  virtual int32_t GetGroupCount();
  virtual int32_t GetSlideCount(int32_t Group) = 0;
  // True when Name starts with "Slide" (without case): group 0, the number after it minus one.
  virtual bool ParseSlideSectionName(const std::u16string& AName, int32_t& Group, int32_t& Slide);
  virtual TIniSection* GetSlideSection(int32_t Group, int32_t Slide) = 0;
  // The block whose children are the library effects; created when missing.
  virtual TIniObject* GetLibraryNode() = 0;
  virtual TIniSection* GetSection(const std::u16string& SectionName, bool Force) = 0;
  virtual bool SaveToFile(const std::u16string& FileName) = 0;
  virtual bool HasNextSlide(int32_t Group, int32_t Slide) = 0;
  virtual void Changed() {}
  virtual int32_t GetScreenWidth() = 0;
  virtual int32_t GetScreenHeight() = 0;
};

// The library over a project document, which it does not own.
class TIniEffectManagerData : public TEffectManagerData {
  using inherited = TEffectManagerData;

public:
  TIniFile* Document = nullptr;

  explicit TIniEffectManagerData(TIniFile* ADocument);

  int32_t GetSlideCount(int32_t Group) override;
  TIniSection* GetSlideSection(int32_t Group, int32_t Slide) override;
  TIniObject* GetLibraryNode() override;
  TIniSection* GetSection(const std::u16string& SectionName, bool Force) override;
  bool SaveToFile(const std::u16string& FileName) override;
  // A next slide exists within the show, or the show repeats.
  bool HasNextSlide(int32_t Group, int32_t Slide) override;
  int32_t GetScreenWidth() override;
  int32_t GetScreenHeight() override;
};

class TQOREffectManager : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TEffectProp>> Effects;  // by library position, made on first request
  std::vector<std::vector<RefPtr<TEffectProp>>> GroupLists;  // the slides' choices, per group
  RefPtr<TEffectProp> DefaultEffect;
  RefPtr<TEffectProp> DefOwnTimeEffect;
  RefPtr<TEffectProp> QuickEffect;
  RefPtr<TEffectManagerData> Data;
  bool ReadOnly = false;
  bool WithBuiltins = true;  // whether the built-in choices count as effects
  std::u16string InstanceId;

  explicit TQOREffectManager(RefPtr<TEffectManagerData> AData);

  virtual int32_t GetSlideCount(int32_t Group);
  virtual int32_t GetScreenWidth();
  virtual int32_t GetScreenHeight();
  virtual RefPtr<TEffectProp> CreateEffectProp(TIniObject* Node);
  virtual void Changed();
  virtual void Clear();
  virtual bool RemoveEffect(TEffectProp* Prop);

  // Library blocks, then (with WithBuiltins) the built-ins that no block overrides.
  int32_t GetCount();
  TEffectProp* GetEffect(int32_t Index);
  TEffectProp* FindEffect(const std::u16string& EffectName);
  // A slide's choice; its block is created ("ref" "default") when the slide has none.
  TEffectProp* GetGroupEffect(int32_t Group, int32_t Slide);
  // ms: the library's "time" for Slide < 0, else the time of the slide's choice.
  int32_t GetEffectTime(int32_t Group, int32_t Slide);
  // GetEffectTime of every slide of Group, in one pass that reads the library once. A slide
  // without a choice block is timed as the block it would be given ("ref" "default"), which is
  // left to be made when the choice itself is asked for.
  std::vector<int32_t> GetEffectTimes(int32_t Group);
  std::u16string GetDefaultTimeText();
  int32_t GetDefaultTime();
  bool AnyChecked();

  int32_t LibraryBlockCount();
  // The library position of the first block named EffectName (without case), or -1.
  int32_t FindLibraryIndex(const std::u16string& EffectName);

protected:
  void Dispose() override;

private:
  TEffectProp* GetBuiltin(int32_t Which);
  // What the library says while GetEffectTimes runs (nothing it does changes the library):
  // AnyChecked, -1 outside a pass, and the library's time.
  int8_t PassAnyChecked = -1;
  int32_t PassDefaultTime = 0;
};

// Checked states.
inline constexpr int32_t cs_None = 0;
inline constexpr int32_t cs_Some = 1;
inline constexpr int32_t cs_All = 2;

class TEffectProp : public TRefObject {
  using inherited = TRefObject;

public:
  TCommaList KeyList;  // the names of the keys that say which parts are marked
  int32_t KindCache = 0;  // 0 unknown, 1 slide choice, -1 library or built-in effect
  TQOREffectManager* Manager = nullptr;  // not owned
  RefPtr<TIniObject> Node;

  TEffectProp(TIniObject* ANode, TQOREffectManager* AManager);

  virtual TIniSection* GetVariantSection(int32_t Variant, bool Force);
  virtual TIniSection* GetEffectSection(const std::u16string& SectionName, bool Force);
  virtual int32_t GetTime();
  // Editing: copies Other's block (and, for library effects, its variant sections).
  virtual void Assign(TEffectProp* Other, bool WithVariants);
  virtual void CopyBackground(TIniList* Dest);
  virtual void SetNameAndType(const std::u16string& NewName, const std::u16string& NewType);

  bool IsSlideEffect();
  // Case-folded: a slide choice's "ref", a library effect's block name.
  std::u16string GetReference();
  TByteString GetTypeName();
  bool IsCustom();
  TIniItem* FindParamNode(const std::u16string& ParamName, bool Force);
  std::u16string GetParam(const std::u16string& ParamName);
  int32_t GetStdIndex();
  int32_t GetCheckedState();

  // Custom effects: variants are the combinations of one option per selecting key.
  int32_t GetVariantCount();  // saturates at the largest 32-bit number
  bool IsVariantEnabled(int32_t Variant);
  TIniItem* GetCustomSlideNode(int32_t Variant);
  // A new section owned by the caller: the variant's slide with the effect's user properties
  // and background; nil when the variant has none.
  RefPtr<TIniSection> BuildEffectSlideNode(int32_t Variant);
  // The smallest enabled variant, or -1; found without trying every variant.
  int32_t FirstEnabledVariant();
  // The enabled variants that have a slide definition, ascending; found from the block's
  // "slide_" keys, without trying every variant.
  std::vector<int32_t> VariantsWithSlides();

  // The effect a slide choice refers to (nil for library effects and unknown names).
  TEffectProp* Referred();

protected:
  void Dispose() override;

private:
  void ReadKeyList();
  TIniItem* FindEffectiveKey(const std::u16string& KeyName);
  std::vector<std::u16string> SelectingKeys();
  void FillDefaultEffectSlide(TIniSection* Section);
  void CopyUserProps(TIniSection* Dest);
};

// The standard index of an effect; 3 for nil.
int32_t GetStdIndexOf(TEffectProp* Prop);

}  // namespace app
