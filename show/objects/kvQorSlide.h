// The root of one slide's object tree. The slide owns the property tree of its objects, reads its
// timing, background and objects from its project section, answers the four time points every
// key frame is anchored to, finds the largest on-screen size of every object once per reading
// (so that pictures are loaded at the size they will be shown), draws its background and its
// children, prepares the filter of a custom transition ahead of time, and routes mouse events to
// the objects and their actions.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/kvColorProfile.h"
#include "imaging/kvFColor.h"
#include "imaging/kvImage.h"
#include "show/objects/kvQorActions.h"
#include "show/objects/kvQorObjects4.h"
#include "transitions/kvQorTypes2.h"
#include "winapp/kvInputTypes.h"

namespace app {

class TIniList;
class TIniSection;
class TSysBitmap;
class TSlideProducer;

// Background styles.
inline constexpr uint8_t bs_Color = 0;
inline constexpr uint8_t bs_HGradient = 1;  // first colour along the left edge
inline constexpr uint8_t bs_VGradient = 2;  // first colour along the top edge
inline constexpr uint8_t bs_Image = 3;

// A background picture as it is kept for drawing: its level of the file reduced for the tile it
// is tiled at, or, when the tile is much larger than the slide, only the middle of that level
// the slide can show (Image is that part, at Origin of a level of Whole pixels).
struct TBackgroundPicture {
  RefPtr<TImage> Image;
  TBitmapSize Whole;   // the level the picture is taken from
  TPoint Origin;       // where Image lies in it
  float TileWidth = 0, TileHeight = 0;  // in slide units
  bool CutX = false, CutY = false;      // only the middle tile can show along that side
};

struct TSlideBackground {
  uint8_t Style = bs_Color;
  std::u16string FileName;  // the picture's show file name
  float SizePercent = 100;  // 100: one picture covers the slide
  TFColor Color1, Color2;   // as read
  TFColor DrawColor1, DrawColor2;  // converted for the display
};

// Object updates one extent pass may cost: a slide's every object is set to each key time
// visited. Real slides stay far below it (tens of objects, tens of key times).
inline constexpr int64_t MaxExtentPassUpdates = 500000;
// The key times an extent pass over Objects objects visits: all of them while that stays within
// MaxExtentPassUpdates, else as many as it allows (at least the first and the last), spread
// evenly over them in ascending order.
std::vector<double> ExtentPassTimes(const std::vector<double>& KeyTimes, int64_t Objects);

class TQorSlide : public TQorObject {
  using inherited = TQorObject;

public:
  // Both are kept alive by the slide (Keep): a slide handed to the engine may outlive the
  // producer that made it, and its objects call the host and, through it, the producer.
  TQorSlideHost* SlideHost = nullptr;  // required
  TSlideProducer* Producer = nullptr;  // nil for a slide made without one
  // Copies of the sections read, kept when the reader asks for them (the project may change).
  RefPtr<TIniList> MainCopy, SlideCopy, TimesCopy;
  double SlideTime = 0;  // the time last given to SetTime, from StartTime
  T3DDrawer* PreparedFor = nullptr;  // not owned
  bool ExtentsDone = false;
  // The reduced background pictures by their key (SlideBackgroundKey): at most two, oldest first.
  struct TBackgroundEntry {
    std::u16string Key;
    TBackgroundPicture Picture;
  };
  std::vector<TBackgroundEntry> BackgroundCache;
  TSlideBackground Background;
  TSlideBackground SecondBackground;  // laid over Background by a custom transition
  float SecondBackgroundMix = 0;      // 0 .. 1
  double ReturnTime = 0;
  double LastTime = -1e300;
  std::vector<double> KeyTimes;  // every distinct key time of the tree, found by the extent pass
  std::vector<double> ExtentTimes;  // the key times that pass visits (ExtentPassTimes)
  int32_t Pass = 0;
  // Children of the slides a custom transition shows under this slide's own (not owned).
  std::vector<TQorObject*> UnderObjects, SecondUnderObjects;
  RefPtr<TSysBitmap> BackgroundLut;  // the background picture's colour table, nil without one
  TFloatPoint ReferenceSize;
  int32_t SlideIndex = -1;
  double StartTime = 0;  // show time at which the slide begins
  double EndTime = 0;    // show time at which the outgoing transition begins
  double PrevEffectTime = 0, NextEffectTime = 0;
  RefPtr<TQorFilter> Transition;  // the transition into this slide
  bool UsesScreenAspectFlag = false;
  bool IsEffectSlide = false;

  TQorSlide(TQorSlideHost* AHost, int32_t APass, TSlideProducer* AProducer);

  // Reads timing, background and objects. Raises what reading the object tree raises (a block
  // without "GUID"); the slide then holds what was read before it.
  void ReadSlide(TIniList* Main, TIniList* Slide, TIniList* Times, bool KeepCopies, int32_t Index,
                 double APrevEffectTime, double ANextEffectTime, bool TimesGiven);
  void ReadBackground(TIniList* Main, TIniList* Slide);

  // Used by a custom transition; each raises Changed only on a change.
  void SetBackgroundFile(const std::u16string& Name);
  void SetBackgroundSize(float Percent);
  void SetBackgroundColor1(const TFColor& Color);
  void SetBackgroundColor2(const TFColor& Color);
  void SetBackgroundStyle(uint8_t Style);
  void SetSecondBackground(float Mix, uint8_t Style, const TFColor& Color1, const TFColor& Color2,
                           const std::u16string& FileName, float SizePercent);
  void SetUnderObjects(TQorSlide* SlideA, TQorSlide* SlideB);

  // The picture of B reduced for its tile, and the tile's size in slide units; nil when the
  // picture cannot be opened.
  RefPtr<TImage> GetBackgroundImage(const TSlideBackground& B, float& TileWidth, float& TileHeight);
  // The same with the part of the tile the picture holds (GetBackgroundPicture).
  TBackgroundPicture GetBackgroundPicture(const TSlideBackground& B);
  // The tile size of a picture of Width x Height for B on this slide.
  void BackgroundTileSize(const TSlideBackground& B, int32_t Width, int32_t Height, float& TileWidth,
                          float& TileHeight);

  void SetScale(float X, float Y);

  void Draw(T3DDrawer* Drawer) override;
  void UpdateLayout(bool Recursive) override;
  double GetTimePoint(int32_t Which) override;
  TFloatPoint GetParentSize() override { return Size; }
  void GetParentTransform(T3DBasis& Out) override;
  bool LocatePoint(const TFloatPoint&, float& X, float& Y) override;
  void SetTime(double Time, bool Jump, bool Recursive) override;
  TQorSlideHost* GetSlideHost() override { return SlideHost; }
  // The profile the host had when the slide was made: its objects convert into it for the
  // slide's whole life.
  TColorProfile* GetColorProfile() override { return ColorProfile.Get(); }
  TQorObject* GetSlide() override { return this; }
  void PrepareDraw(T3DDrawer* Drawer) override;
  void SetTimeAndUpdate(double Time, bool Jump, bool Recursive) override;
  bool GetSlideScreenAspect() override { return UsesScreenAspectFlag; }
  int32_t GetSlideIndex() override { return SlideIndex; }
  bool GetSlideIsEffect() override { return IsEffectSlide; }
  double GetSlideLastTime() override { return LastTime; }
  int32_t GetSlidePass() override { return Pass; }
  bool IsSlideExtentPassRunning() override { return ExtentPassRunning; }
  void RunSlideExtentPass() override { RunExtentPass(); }
  // May come from a picture task's thread: the next frame draws the slide again.
  void NotifySlideChanged() override { PictureArrived = true; }
  bool NeedsRedraw() override { return PictureArrived || inherited::NeedsRedraw(); }
  void CommitDrawnState(bool Recursive) override;

  // The index of the first child that is a splitter, or -1.
  int32_t FirstSplitterIndex() const;

protected:
  void Dispose() override;
  // Step of Draw: the backgrounds and the objects shown under this slide's own.
  void DrawBackgrounds(T3DDrawer* Drawer, const TFloatPoint (&Q)[4], const TScreenCamera& Saved);
  void DrawBackground(T3DDrawer* Drawer, const TSlideBackground& B, uint8_t Alpha, const TFloatPoint (&Q)[4]);
  // The slide's four corners in scene units: top-left, top-right, bottom-right, bottom-left.
  void SlideCorners(TFloatPoint (&Q)[4]);

private:
  RefPtr<TQorObjectProps> OwnProps;  // the root of the property tree, made by the slide
  RefPtr<TRefObject> KeepHost, KeepProducer;
  RefPtr<TColorProfile> ColorProfile;
  bool ExtentPassRunning = false;
  std::atomic<bool> PictureArrived{false};

  void RunExtentPass();
  void ComputeDrawColors(TSlideBackground& B);
  TBackgroundPicture OpenBackgroundImage(const std::u16string& Key, const TSlideBackground& B);
  // BackgroundLut for a background picture whose file has that colour profile (null: sRGB).
  void SetBackgroundLut(TRefObject* FileProfile);
};

// Routes one mouse event of the viewer (slide coordinates) to the objects under Root: resets
// the hover states, finds the object hit and updates its state; ActionOut gets the action to
// carry out (None: none). Shift 0x10 is the left button held, any other bit stops the routing.
TQorObject* ProcessObjectMouseEvent(TQorObject* Root, uint8_t Shift, int32_t X, int32_t Y, TMouseButton Button,
                                    TMouseKind Kind, TQorActionInfo& ActionOut, bool Enabled);

// "SlideBg: " + size + ":" + file name: the name of a reduced background picture.
std::u16string SlideBackgroundKey(const TSlideBackground& B);

}  // namespace app
