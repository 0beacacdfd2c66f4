// The show objects' base: every visible or audible element of a slide is at the same time a node
// of the slide's object tree (over its description node, whose current key-frame values it
// answers from) and a draw item of the scene drawer. The base reads the keys every object shares,
// follows the object's life span on the slide's time line, keeps its children in description
// order, answers the drawer's questions (opacity, blur, grading, redraw need), draws its subtree
// and finds the object under a screen point.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvFloatTypes.h"
#include "imaging/kvFColor.h"
#include "render3d/DrawManager3D3.h"
#include "show/objects/kvBorderParams.h"
#include "show/objects/kvQorObjectProps.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app {

class TBitmap;
class TColorProfile;
class TCustomColorGradeTexture;
class T3DScreen;
class TQorObject;
class TQorSlideHost;

// Holder of one colour-grading lookup texture for a filter chain, remade only when the chain or
// its revisions change.
class TColorGradeWrapper : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TObjectFilter> Filters;
  TByteString Key;  // the chain's revision text when it was last taken
  bool Dirty = true;
  RefPtr<TCustomColorGradeTexture> Texture;

  explicit TColorGradeWrapper(TObjectFilter* AFilters);
  void SetFilters(TObjectFilter* AFilters);
  // Brings Texture up to date for Kind (3 a volume table, else curves) over the base table Lut.
  TCustomColorGradeTexture* GetTexture(T3DScreen* Screen, uint8_t Kind, TBitmap* Lut);

protected:
  void Dispose() override;
};

// The draw item over a description node.
class TQorParams : public TDrawItem {
  using inherited = TDrawItem;

public:
  TQorObjectProps* Props = nullptr;  // not owned: the description tree owns it

  float GetOpacity() override { return Props->Values[kp_Opacity]; }
  virtual void UpdateLayout(bool Recursive) = 0;
  virtual double GetTimePoint(int32_t Which) = 0;

  float GetAngle() const { return Props->Values[kp_Angle]; }
  float GetAngleX() const { return Props->Values[kp_AngleX]; }
  float GetAngleY() const { return Props->Values[kp_AngleY]; }
  TFloatPoint GetCenter() const { return {Props->Values[kp_CenterX], Props->Values[kp_CenterY]}; }
  TFloatPoint GetPosition() const { return {Props->Values[kp_PosX], Props->Values[kp_PosY]}; }
  float GetPosZ() const { return Props->Values[kp_PosZ]; }
  float GetScaleX() const { return Props->Values[kp_ScaleX]; }
  float GetScaleY() const { return Props->Values[kp_ScaleY]; }
  float GetFrameScale() const { return Props->Values[kp_FrameS]; }
  float GetFrameX() const { return Props->Values[kp_FrameX]; }
  float GetFrameY() const { return Props->Values[kp_FrameY]; }
};

// Accepts or refuses an object found under the mouse.
using THitTestFilter = Method<bool(TQorObject* Object)>;

class TQorObject : public TQorParams {
  using inherited = TQorParams;

public:
  std::vector<TQorObject*> Children;  // owned through their description nodes, in description order
  TByteString Name;
  bool TranspForClick = false;
  std::u16string Action;
  bool ShadowEnable = false;
  float ShadowDistance = 1.5f;
  double ShadowAngle = 45;
  TFColor ShadowColor;
  float ShadowOpacity = 59;
  double MaxExtentX = 0, MaxExtentY = 0;
  double MinDepth = 1000000;
  double SinAX = 0, CosAX = 1, SinAY = 0, CosAY = 1, SinA = 0, CosA = 1;
  double ScaleFactorX = 1, ScaleFactorY = 1;
  TFloatPoint ScreenSize;
  bool HideBack = false, HideFront = false, ChildInvis = false, TreeNode = true;
  int32_t BlurMode = 0;
  float Matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  TFloatPoint Size;
  TShadowParams ShadowParams;
  bool Shadow3D = false;
  bool ShadowFromAtlas = false;
  TFColor DrawShadowColor;
  TQorObject* Parent = nullptr;  // not owned; null for the slide
  TFloatPoint Position;
  bool Alive = false;
  float DrawnOpacity = 0;
  float DrawnBlur = 0;
  TFloatRect DrawnContentRect;
  double DrawnFraction = 0;
  int32_t DrawnKeyIndex = 0;
  bool DrawnHasGrade = false;
  T3DBasis Basis;
  int32_t MouseState = 0;
  bool BasisValid = false;
  bool Hidden = false;
  bool NestedOpacity = false;
  bool NestedColorisation = false;
  std::vector<RefPtr<TColorGradeWrapper>> GradeWrappers;  // one per key frame, made on demand
  TBorderParams Border = DefaultBorderParams;
  TBorderParams AppliedBorder = DefaultBorderParams;
  uint32_t DrawBorderColor = 0;
  TFloatPoint Margin;
  TFloatPoint OuterSize;
  TFloatRect ContentRect;
  uint8_t FitMode = 1, PosMode = 1, CenterMode = 1;
  bool IsSplitter = false;  // a splitter box: the slide's background part ends before it

  // Registers the object as the owner of AProps (which holds the reference creation gives) and
  // as the last child of AParent.
  TQorObject(TQorObject* AParent, TQorObjectProps* AProps);

  // The drawer's questions.
  bool NeedsRedraw() override;
  float GetBlur() override;
  float GetOpacity() override;
  bool IsNestedOpacity() override;
  bool IsNestedColorisation() override;
  bool UsesScreenAspect() override;
  int32_t GetBlurMode() override { return BlurMode; }
  double GetBlurParam() override;
  double GetBlurAngle() override;
  TColorGradeRec GetColorGrade(T3DDrawer* Drawer) override;
  void Draw(T3DDrawer* Drawer) override;
  void PrepareFrame(T3DDrawer* Drawer, double A, double B) override;
  // The placement of the object and its subtree for the current values; the base folds a change
  // of the colour segment into ContentChanged.
  void UpdateLayout(bool Recursive) override;
  double GetTimePoint(int32_t Which) override;

  virtual TFloatPoint GetParentSize();
  virtual void GetParentTransform(T3DBasis& Out);
  virtual bool LocatePoint(const TFloatPoint& ScreenPoint, float& X, float& Y);
  virtual void DrawContent(T3DDrawer*) {}
  virtual TBitmap* GetProfileLut() { return nullptr; }
  virtual void CreateChildren();
  virtual void ReadParams(TQorObjectProps* AProps, bool Reload);
  virtual void Load(TQorObjectProps* AProps, bool Reload);
  virtual void SetTime(double Time, bool Jump, bool Recursive);
  virtual void ResetContent() {}
  virtual TPoint GetContentPixelSize() { return {0, 0}; }
  virtual void SetMouseState(int32_t State) { MouseState = State; }
  virtual TQorSlideHost* GetSlideHost();
  // The profile the object's colours are converted into: the host's, unless an ancestor
  // substitutes another for its subtree (a mask stencil keeps its colours as sRGB). Asked of the
  // tree rather than set on the shared host, which other threads use at the same time.
  virtual TColorProfile* GetColorProfile();
  virtual TQorObject* GetSlide();
  virtual bool AllowFlatHitTest();
  virtual TFloatPoint GetSize() { return Size; }
  virtual void PrepareDraw(T3DDrawer* Drawer);
  virtual bool IsReadyAt(double Time);
  virtual TQorObject* HitTest(float X, float Y, TFloatPoint& LocalPoint, THitTestFilter Filter = {});
  virtual TQorObject* HitTestAt(float X, float Y, TFloatPoint& LocalPoint, bool Deep);
  virtual void SetTimeAndUpdate(double Time, bool Jump, bool Recursive);
  virtual void CommitDrawnState(bool Recursive);

  // What the slide answers for its whole tree; a slide or dialog overrides them.
  virtual float GetSlideOpacity() { return 100; }
  virtual bool GetSlideScreenAspect() { return false; }
  // The slide's number (0-based; -1 for dialogs, effect slides and trees without a slide).
  virtual int32_t GetSlideIndex() { return -1; }
  // A slide that a custom transition plays: its images ask for the transition's buffers.
  virtual bool GetSlideIsEffect() { return false; }
  // The slide's show pass: objects of one clip share their decoder within a pass.
  virtual int32_t GetSlidePass() { return 0; }
  // The show time of the slide's last carried-out update (glyph animations are timed by it).
  virtual double GetSlideLastTime() { return 0; }
  // The pass that finds every object's largest on-screen size: whether it is running now, and
  // running it so that a text can be rendered at the size it will reach. A text asks for the
  // pass before every new picture: once it has run since the slide was read, it returns at once.
  virtual bool IsSlideExtentPassRunning() { return false; }
  virtual void RunSlideExtentPass() {}
  // A picture or shadow made in the background is ready: the slide's owner should draw again.
  // Called on the image-task thread; the object takes the result in on its own thread when it is
  // next asked whether it needs a redraw, laid out or drawn.
  virtual void NotifySlideChanged() {}
  // The camera's eye for hit tests and side tests: the slide's centre at a distance of its
  // height in front of it.
  T3DPoint GetEyePoint();

  void AddChild(TQorObject* Child);
  void RemoveChild(TQorObject* Child);
  int32_t ChildCount() const { return Length(Children); }
  TQorObject* GetChild(int32_t Index) const;
  int32_t IndexInParent() const;
  const TByteString& GetGUID() const { return Props->GUID; }
  void SetShadowEnable(bool V);
  void SetShadowDistance(float V);
  void SetShadowAngle(double V);
  void SetSize(const TFloatPoint& V) { Size = V; }
  void SetTreeNode(bool V) { TreeNode = V; }
  double GetStartTime();
  double GetEndTime();
  bool IsSideVisible();
  bool KeyStateChanged();
  void GetCorners(T3DPoint* Corners, int32_t High, float Outset);

  // Placement: the local rotation-scale rows (parent's matrix applied) and the plane's origin in
  // the parent's basis.
  void BuildMatrix(T3DPoint& A, T3DPoint& B, T3DPoint& C);
  void GetOrigin(T3DPoint& Origin);
  // The largest on-screen size over the slide's key times, estimated once per slide.
  // CollectKeyTimes appends the subtree's key times not in List yet, in tree order.
  void CollectKeyTimes(std::vector<double>& List);
  void ResetExtents();
  void AccumulateExtents();
  void UpdateScreenSize(bool Detect, bool& Moved);
  // The content's own step of the layout, after the local rectangle is placed (an image picks
  // its mip level here, through LayoutMipLevel); nothing in the base.
  virtual void UpdateContentLayout() {}
  // The screen size changed: a text lays itself out again for it.
  virtual void ScreenSizeChanged() {}

protected:
  void Dispose() override;

private:
  bool ColorSegmentHasGrade() const;
  void AddKeyTimes(std::vector<double>& List, std::unordered_set<double>& Seen);
};

// Keys of a description node; the default when the key is missing or malformed (a float also
// when it is too large for a single).
bool ReadBoolKey(TQorObjectProps* P, std::u16string_view Key, bool Default);
float ReadSingleKey(TQorObjectProps* P, std::u16string_view Key, float Default);
int32_t ReadIntegerKey(TQorObjectProps* P, std::u16string_view Key, int32_t Default);

// min(A.X / B.X, A.Y / B.Y); 0 when B has a zero component.
double FitFactor(const TFloatPoint& A, const TFloatPoint& B);

// The scale on-screen sizes are multiplied by before a mip level is chosen.
inline constexpr double SlideHostMipScale = static_cast<double>(1.3333f);
// The level a picture of Picture pixels is drawn at when its part ContentRect (in its pixels)
// takes ScreenSize on screen. It works out the size the whole picture is shown at (each of its
// pixels as large as the content's, a third over: SlideHostMipScale), at least AtLeast (an
// atlas's cells keep a pixel each), and no larger than a level already prepared at 1 or more
// (switching to a finer one would load the picture again while it plays); the sizing function
// (LevelForShownSize) chooses from that, within the texture limit of the whole picture, and
// gives level 0 within it for an unknown screen size.
int32_t LayoutMipLevel(const TFloatPoint& ScreenSize, const TFloatRect& ContentRect, const TBitmapSize& Picture,
                       int32_t PreparedLevel, const TBitmapSize& AtLeast = {});

// The object for a type, made through the factories installed in turn (each passes the types
// it does not handle to the one before it); nil for a type nobody makes.
using TCreateShowObject = TQorObject* (*)(TQorObjectType Type, TQorObject* Parent, TQorObjectProps* Props);
extern constinit TCreateShowObject CreateShowObject;

// Searches of an object tree for the picture that carries an image index (the texts' macros
// about the slide's main image): the first image object with any index, or with Index, the
// parent before its children. FileName is the picture's name; PixelSize its size when it is
// loaded, else left as it was. Kinds installed in front answer for their own objects and pass the
// rest on.
using TFindIndexedImage = TQorObject* (*)(TQorObject* Tree, std::u16string& FileName, TPoint& PixelSize);
using TFindImageByIndex = TQorObject* (*)(TQorObject* Tree, int32_t Index, std::u16string& FileName,
                                          TPoint& PixelSize);
extern constinit TFindIndexedImage FindIndexedImage;
extern constinit TFindImageByIndex FindImageByIndex;

// Makes an object of class T on Props and hands its reference to the node.
template <class T>
T* MakeShowObject(TQorObject* Parent, TQorObjectProps* Props) {
  RefPtr<T> Object = New<T>(Parent, Props);
  T* Raw = Object.Get();
  Props->Object = std::move(Object);
  return Raw;
}

// Installs the factory of the image, text, button and box objects and the two image searches as
// the last of their chains.
void Initialize_kvQorObjects4();

}  // namespace app
