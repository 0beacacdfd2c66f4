// Glyph animators: a glyph's animation progress (0 to 1) turned into how the glyph is drawn.
// An animator holds key-frame times and, per operation (pan, zoom, rotate, centre, opacity,
// blur), values at those key frames; it eases the progress, interpolates the values and makes
// them, with the glyph's place and size, into a TGlyphDrawParams record. Animators are described
// in relaxed JSON; ten built-in presets give descriptions by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvJSON.h"

namespace app {

// Operation numbers.
inline constexpr int32_t gop_Pan = 1;
inline constexpr int32_t gop_Zoom = 2;
inline constexpr int32_t gop_Rotate = 3;
inline constexpr int32_t gop_Center = 4;
inline constexpr int32_t gop_Opacity = 5;
inline constexpr int32_t gop_Blur = 6;
inline constexpr int32_t GlyphOpCount = 6;

// What an operation is; the name, default, range and letters serve authoring only.
struct TGlyphOpInfo {
  const char16_t* Key;
  const char16_t* Name;
  int32_t Op;
  int32_t ValueCount;
  int32_t Default;
  int32_t Min;
  int32_t Max;
  const char16_t* Letters;
};

// Operation 1 .. 6; any other number fails an assertion.
const TGlyphOpInfo& GetGlyphOpInfo(int32_t Op);

// How one glyph is drawn (52 bytes).
struct TGlyphDrawParams {
  float Value = 0;     // opacity 0 .. 1
  T3DPoint Position;   // in text-image pixels
  TFloatPoint Offset;  // the pivot inside the glyph bitmap
  T3DPoint AxisX;      // the glyph bitmap's x and y directions, scaled
  T3DPoint AxisY;
  float Blur = 0;
};
static_assert(sizeof(TGlyphDrawParams) == 52);

// The glyph at rest at Pos with opacity Value.
void ResetGlyphDrawParams(TGlyphDrawParams& Params, float Value, const TPoint& Pos);

class TGlyphAnimator;
class TGlyphParamList;

class TGlyphParam : public TRefObject {
  using inherited = TRefObject;

public:
  TGlyphAnimator* Owner = nullptr;  // not owned
  int32_t KeyFrame = 0;
  T3DPoint Value;  // components beyond the operation's value count stay 0

  // The animator's key-frame time at KeyFrame: 1.0 beyond the list, 0 below it.
  double GetTime() const;
};

class TGlyphParamList : public TRefObject {
  using inherited = TRefObject;

public:
  const TGlyphOpInfo* Info = nullptr;
  std::vector<RefPtr<TGlyphParam>> Params;  // ascending by time

  // After every param whose time is not later.
  void Insert(RefPtr<TGlyphParam> Param);
  int32_t Count() const { return Length(Params); }

protected:
  void Dispose() override;
};

class TGlyphAnimator : public TRefObject {
  using inherited = TRefObject;

public:
  std::array<RefPtr<TGlyphParamList>, GlyphOpCount> Lists;  // by operation - 1, made on first param
  int32_t ParamCount = 0;
  std::array<T3DPoint, GlyphOpCount> Values;
  double Progress = 0;
  double Eased = 0;
  int32_t Smoothing = 0;  // 0 linear, 1 ease-in, 2 ease-out, 3 ease-in-out
  std::vector<double> KeyFrames;
  int32_t Phase = 0;
  bool Mirror = false;
  float GlyphAspect = 0;

  // Reads Description (null: none). Without any param the animator fades in.
  explicit TGlyphAnimator(TJSONItem* Description);

  void Clear();
  void LoadFromJSON(TJSONItem* Description);
  // The description in its written form.
  RefPtr<TJSONItem> SaveToJSON();
  int32_t AddKeyFrame(double Time);
  TGlyphParam* AddParam(int32_t Op, int32_t KeyFrame, const T3DPoint& Value);
  double KeyFrameTime(int32_t Index) const;

  void SetProgress(double X);
  void GetDrawParams(TGlyphDrawParams& Params, const TPoint& Pos, const TFloatPoint& Size) const;

protected:
  void Dispose() override;

private:
  void AddFadeIn();
  void ComputeValue(TGlyphParamList* List);
};

// X eased by the smoothing mode.
double EaseProgress(double X, int32_t Smoothing);
// The resting value of an operation.
T3DPoint GlyphOpRestingValue(int32_t Op);

// The description of a preset ("Fade", "ZoomIn", "ZoomOut", "ZoomRotate", "SlideUp",
// "SlideDown", "SlideLeft", "SlideRight", "RotateX", "RotateY"; names compared exactly), or null
// with Index -1 for any other name.
RefPtr<TJSONItem> FindGlyphPreset(const std::u16string& Name, bool Mirror, int32_t& Index);

}  // namespace app
