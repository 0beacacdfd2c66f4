// The property tree of a slide: one node per "object" block, read in parallel to the show's
// description, carrying the block's type and GUID, its key frames ("KeyPoint" blocks with their
// modifiers and colour filters) and, after every evaluation, the current values of the 17
// animated parameters that the show objects read each frame. Reading again over an existing
// tree matches nodes by GUID and key frames by position, so objects and caches hanging on
// unchanged nodes survive a rebuild.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvCalcUtils.h"
#include "foundation/kvFloatTypes.h"
#include "show/objects/kvQorObjectFilters.h"
#include "show/objects/kvQorObjectMods.h"

namespace app {

class TIniItem;
class TQorObject;
class TIniObject;

enum TQorObjectType : uint8_t {
  pot_Unknown = 0,
  pot_Frame = 1,
  pot_Box = 2,
  pot_Splitter = 3,
  pot_StaticImage = 4,
  pot_AniImage = 5,
  pot_Text = 6,
  pot_Button = 7,
  pot_Video = 8,
  pot_MaskRoot = 9,
  pot_MaskStencil = 10,
  pot_MaskContent = 11,
  pot_Audio = 12
};

// The type text after the last ':' of an "object" head, ignoring case; pot_Unknown otherwise.
TQorObjectType ParseObjectType(const TByteString& Text);
// The form in which a type is written ("ViewPort" for pot_MaskRoot); empty for pot_Unknown and
// pot_AniImage (an animated image is written as "Image" with "AnimEnable" set).
std::u16string_view QorObjectTypeText(TQorObjectType Type);

// The time frame of one slide in milliseconds, in which nodes and key frames measure times.
struct TObjectTimes {
  int32_t SlideDuration = 0;   // begin to end, outgoing transition included
  int32_t PrevEffectTime = 0;  // duration of the incoming transition
  int32_t NextEffectTime = 0;  // duration of the outgoing transition
};

// Parameter groups: a key frame defines the values of whole groups.
inline constexpr int32_t KeyFrameGroupCount = 8;
enum TKeyFrameGroup : int32_t {
  kg_Opacity = 0, kg_Pos = 1, kg_Scale = 2, kg_Angle = 3, kg_Center = 4, kg_Blur = 5,
  kg_Color = 6,  // no parameter: its segment drives the colour filters
  kg_Frame = 7
};
inline constexpr std::u16string_view KeyFrameGroupNames[KeyFrameGroupCount] = {
    u"Opacity", u"Pos", u"Scale", u"Angle", u"Center", u"Blur", u"Color", u"Frame"};

// The animated parameters, in the order of the node's Values.
inline constexpr int32_t KeyFrameParamCount = 17;
enum TKeyFrameParamIndex : int32_t {
  kp_Opacity = 0, kp_PosX, kp_PosY, kp_PosZ, kp_ScaleX, kp_ScaleY, kp_Angle, kp_AngleX, kp_AngleY,
  kp_CenterX, kp_CenterY, kp_Blur, kp_BlurDir, kp_BlurBokeh, kp_FrameS, kp_FrameX, kp_FrameY
};

struct TKeyFrameParam {
  int32_t Index;
  std::u16string_view LongName;  // the name in modifier expressions
  int32_t Group;
  std::u16string_view Key;  // the key of the key point that stores it
  int32_t ListItem;         // item of a comma-list key, -1 for a one-number key
  float Default;            // the value when no key frame defines it
};

inline constexpr TKeyFrameParam KeyFrameParams[KeyFrameParamCount] = {
    {0, u"Opacity", kg_Opacity, u"Opacity", -1, 100},  {1, u"Pos.X", kg_Pos, u"Position", 0, 0},
    {2, u"Pos.Y", kg_Pos, u"Position", 1, 0},          {3, u"Pos.Z", kg_Pos, u"ZPos", -1, 0},
    {4, u"Scale.X", kg_Scale, u"ScaleX", -1, 100},     {5, u"Scale.Y", kg_Scale, u"ScaleY", -1, 100},
    {6, u"Angle", kg_Angle, u"Angle", -1, 0},          {7, u"Angle.X", kg_Angle, u"AngleX", -1, 0},
    {8, u"Angle.Y", kg_Angle, u"AngleY", -1, 0},       {9, u"Center.X", kg_Center, u"CenterPos", 0, 0},
    {10, u"Center.Y", kg_Center, u"CenterPos", 1, 0},  {11, u"Blur", kg_Blur, u"Blur", -1, 0},
    {12, u"Blur.Dir", kg_Blur, u"BlurDir", -1, 0},     {13, u"Blur.Bokeh", kg_Blur, u"Bokeh", -1, 0},
    {14, u"Frame.S", kg_Frame, u"Zoom", -1, 100},      {15, u"Frame.X", kg_Frame, u"OffsX", -1, 0},
    {16, u"Frame.Y", kg_Frame, u"OffsY", -1, 0},
};

// Key-point origins: what a key point's "Time" is measured from.
enum TKeyFrameOrigin : uint8_t { ko_SlideBegin = 0, ko_PrevEffectEnd = 1, ko_NextEffectBegin = 2, ko_SlideEnd = 3 };

// The target of a modifier's "dst": a parameter's long name ("Pos.X", "Opacity"), a group's time
// ("Pos.T", "Blur.t": Param -1, TimeTarget) or a group itself ("Pos.": Param -1). False for
// anything else ("Pos" alone among them).
bool ParseModTarget(const TByteString& Text, int32_t& Group, int32_t& Param, bool& TimeTarget);

// Progress of one group between the two key frames that define it around the current time.
struct TGroupSegment {
  int32_t First = 0;  // first and last key frame defining the group; Last -1 when none does
  int32_t Last = -1;
  int32_t A = 0;  // the pair around the time (equal before the first and after the last)
  int32_t B = 0;
  double InvSpan = 0;   // 1 / (t(B) - t(A)), or towards the slide end after the last key frame
  double Fraction = 0;  // progress from A towards B
};

class TQorObjectProps;

// One "KeyPoint" block: the values it gives for some groups at one time of the slide, with its
// modifiers and colour filters.
class TQorKeyFrame : public TRefObject {
  using inherited = TRefObject;

public:
  TQorObjectProps* Owner = nullptr;  // not owned; null once taken out of the owner's list
  int32_t Index = 0;                 // position in the owner's list
  TIniObject* Node = nullptr;        // not owned
  double Time = 0;                   // milliseconds from the slide begin
  uint8_t Origin = ko_SlideBegin;
  TCommaList PositionList;
  TCommaList CenterList;
  uint32_t Groups = 0;                // bit g: the key frame defines group g
  std::vector<TQorObjectMod*> Mods;   // every modifier in document order (the tables hold them)
  TModTable GroupMods;                // group and group-time modifiers by group
  TModTable ParamMods;                // parameter modifiers by parameter
  RefPtr<TObjectFilter> Filters;      // colour filters, newest first
  float SmoothFactor = 0;             // smoothing of the position path
  // The key point's values as last read or written, so that evaluating a frame parses nothing.
  float KeyValues[KeyFrameParamCount] = {};

  // Reads or re-reads the key point; modifiers and filters whose "id" and "$rev" are unchanged
  // are kept with their compiled state.
  void Load(TIniObject* Block);
  // True and the key frame's value when it exists and defines the parameter's group; otherwise
  // false and the parameter's default. Values that are not numbers, or too large for a single,
  // read as the default (list items as 0). The keys are read with the key point (Load, SetValue).
  static bool GetValue(const TQorKeyFrame* KeyFrame, int32_t Param, float& Value);
  // Writes Value into the key point and marks the group as defined (used to rescale objects).
  void SetValue(int32_t Param, float Value);
  double GetOriginTime(uint8_t AOrigin) const;

protected:
  void Dispose() override;

private:
  friend class TQorObjectProps;
  void ReleaseChains();
  void ReadKeyValues();
};

// A node of the property tree.
class TQorObjectProps : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TQorObjectProps>> Children;
  TIniObject* Node = nullptr;  // not owned
  TByteString GUID;            // as stored, compared byte for byte
  TByteString Name;
  TQorObjectType ObjectType = pot_Unknown;
  TQorObjectProps* Parent = nullptr;  // not owned; null for the root
  int32_t IndexInParent = 0;
  std::vector<RefPtr<TQorKeyFrame>> KeyFrames;  // ordered by time, ties in document order
  int32_t ChangeCounter = 0;  // the list counts as modified while it differs from SavedCounter
  int32_t SavedCounter = 0;
  int32_t EvaluatedCounter = 0;  // the change counter seen by the last evaluation
  TGroupSegment Segments[KeyFrameGroupCount];
  float Values[KeyFrameParamCount] = {};  // current values, always finite
  double CurrentTime = -1;
  TObjectTimes Times;
  uint8_t GroupModRange[2] = {255, 0};  // [first, end) of groups with modifiers in some key frame
  uint8_t ParamModRange[2] = {255, 0};
  float XFactor = 0.01f;  // horizontal and vertical percent to fractions of the parent
  float YFactor = 0.01f;
  double TimeScale = 1;
  double DeltaTime1 = 0;
  double DeltaTime2 = 0;
  RefPtr<TQorObject> Object;  // the show object built on this node, released with it

  TQorObjectProps();

  // Reads or re-reads the node and its subtree, then evaluates it once at time 0. A child block
  // without a "GUID" raises "QorObject GUID not Assigned"; the tree then holds what was read
  // before it (every node fully linked, nothing leaked) and the caller decides about the slide.
  void Load(TIniObject* ANode, const TObjectTimes& ATimes);
  // Applies the real slide's time frame to key frames read against the authored one.
  void ScaleTimes(const TObjectTimes& ATimes, float Factor);
  // Evaluates the 17 parameters at Time (milliseconds from the slide begin).
  void SetTime(double Time, bool Recursive);
  void SetParamValue(int32_t Index, float Value);
  double GetDeltaTime(int32_t Which) const;
  void CalcAspectFactors(const TFloatPoint& ParentSize);
  void GetKeyFrameSpan(double& First, double& Span) const;

  // Keys of the node's block (null, empty or the default without a block).
  TIniItem* FindKey(std::u16string_view KeyName) const;
  std::u16string ReadString(std::u16string_view KeyName, const std::u16string& Default) const;
  TIniItem* ForceKey(std::u16string_view KeyName);
  bool HasTextTransform() const;
  void GetTextTransform(TByteString& Params, double& BaseTime) const;

  int32_t GetChildCount() const { return Length(Children); }
  TQorObjectProps* GetChild(int32_t I) const;
  int32_t GetKeyFrameCount() const { return Length(KeyFrames); }
  TQorKeyFrame* GetKeyFrame(int32_t I) const;
  TQorKeyFrame* AddKeyFrame();
  void SortKeyFrames();
  bool IsModified() const { return ChangeCounter != SavedCounter; }
  void MarkChanged(bool Changed);
  void DetectType();
  void ResetSegments();

  // The resolver that modifiers of this node's key frames compile their names with.
  TPropsResolver GetResolver();

protected:
  void Dispose() override;

private:
  friend class TQorKeyFrame;
  struct TLoadState;
  void ReadChildren(TLoadState& S);
  void FinishLoad(TLoadState& S);
  void TruncateKeyFrames(int32_t Count);
  void DropChild(RefPtr<TQorObjectProps>& Child);
  void RecalcModRanges();
  void InitSegment(int32_t G);
  void AdvanceSegment(int32_t G, double X);
  float Interpolate(int32_t P) const;
  void EvaluateSingle(double X, bool Changed);
};

// Names of modifier expressions: with TimeWanted a group name gives the group's fraction
// (TTimeGetter); otherwise a parameter's long name gives its current value (TFieldGetter).
RefPtr<TCalcFunc> ResolvePropsIdentifier(TQorObjectProps* Node, const TByteString& Text, int32_t Start,
                                         int32_t Count, bool TimeWanted);

// Pushes the fraction of a group's segment.
class TTimeGetter : public TCalcFunc {
  using inherited = TCalcFunc;

public:
  TQorObjectProps* Node = nullptr;  // the node outlives its key frames' expressions
  int32_t Index = 0;
  TTimeGetter(std::u16string_view AName, TQorObjectProps* ANode, int32_t AIndex);
  void Calc(TCalcStack& Stack) override;
};

// Pushes the current value of a parameter.
class TFieldGetter : public TCalcFunc {
  using inherited = TCalcFunc;

public:
  TQorObjectProps* Node = nullptr;
  int32_t Index = 0;
  TFieldGetter(std::u16string_view AName, TQorObjectProps* ANode, int32_t AIndex);
  void Calc(TCalcStack& Stack) override;
};

void Initialize_kvQorObjectProps();

}  // namespace app
