// Clips on a slide. A video object maps the slide's time to a position in its clip (start
// offsets, speed, reverse play), keeps a background frame extractor there and draws the decoded
// frames as a quad with deinterlacing, chroma keying, anamorphic aspect, automatic rotation, crop
// and border. Objects of one clip in one show pass share the extractor through a wrapper the
// slide host lists, so a clip that spans slides keeps decoding. A clip is described by the
// object itself or by a "VideoClip" node of the show's "Tracks" section named by "ClipGUID".
// An audio object stands for a sound the soundtrack plays and shows only its preview picture.
//
// Threads: the slide-loader thread reads objects (and so updates wrappers) while the UI thread
// sets times and draws; a wrapper keeps its source, extractor, clip node and state under its own
// lock, and the extractor's entry points are its own thread-safe ones.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/kvVideoFrameExtractor.h"
#include "show/objects/kvQorObjects4.h"
#include "show/objects/kvQorSlideHost.h"

namespace app {

class TIniList;
class TIniObject;
class TSysBitmap;

// What maps a slide's time to a clip's time.
struct TClipTiming {
  double FPSMultiplier = 1;  // the clip's speed
  double StartQORTime = 0;   // ms on the slide's time line where the clip starts
  double StartVideoTime = 0;  // ms in the clip where it starts
  double Duration = 0;        // ms of the clip played
  bool Reverse = false;
};

// The clip's own milliseconds at slide time X. Offset is the slide's start minus the start of
// the slide the clip began on (0 for a clip of this slide); EarliestStart the object's own
// delay, which a clip of this slide never starts before. Before its start the clip holds its
// first frame (its last when reversed), after its end its last (first). A speed of 0 or one that
// is not a number plays at 1.
double MapClipTime(const TClipTiming& T, double X, double Offset, double EarliestStart);

// The speed a description node asks for: "FPSMultiplier", 1 when missing, 0 or not a number.
double ReadClipSpeed(TIniList* Node);

// The horizontal pixel scale of a W x H stream for its display aspect flag (1 4:3, 2 16:9).
double StreamAspectScale(uint8_t AspectFlag, int32_t Width, int32_t Height);

// Deinterlace types.
inline constexpr uint8_t dt_Auto = 0, dt_Wave = 1, dt_BobEven = 2, dt_BobOdd = 3;
// The frame draw's field mode (0 both fields, 1 the first, 2 the second) for a deinterlace
// type, the stream's interlace and field-order flags and the blend fraction between frames.
uint8_t VideoFieldMode(uint8_t DeinterlaceType, bool Interlaced, bool FieldOrder, float Fraction);

// Crop amounts given for the shown picture turned into those of a stream rotated by Degrees
// (90, 180, 270; other angles leave them).
TFloatRect RotateCropForStream(const TFloatRect& Crop, int32_t Degrees);

class TExtractorWrapper : public TAbstractExtractorWrapper {
  using inherited = TAbstractExtractorWrapper;

public:
  static constexpr uint8_t os_Open = 0, os_LoadError = 1, os_NotFound = 2;

  TQorSlideHost* const Host;  // not owned
  std::u16string Name;        // the clip's GUID, the part of Key after its first ':'
  std::u16string SourceKey;   // read and written by Update alone (the slide-loader thread)

  TExtractorWrapper(TQorSlideHost* AHost, const std::u16string& AKey);

  // Opens the clip of Node, which becomes the wrapper's clip node: a new source when its key or
  // options changed, and an extractor over it through the frame factory the host's owner hands
  // out.
  void Update(TIniObject* Node);
  // Moves the extractor to T: queued ahead when Queue, else sought. False without an extractor.
  bool SetClipTime(double T, bool Queue);
  // Seeks to T (once, unless Wait) and waits for the frame when Wait.
  void SeekAndWait(double T, bool Wait);
  // The extractor and its source, or null while the clip is not open.
  RefPtr<TVideoFrameExtractor> GetExtractor();
  RefPtr<TFrameSource> GetFrameSource();
  // The node of the object that used the wrapper last, or null before the first Update.
  RefPtr<TIniObject> GetClipNode();
  uint8_t GetOpenState();
  bool IsOpen();
  // The level Object draws the clip at; the extractor decodes at the finest any object of the
  // clip needs (until one says, at none: nothing is decoded before it is known).
  void SetObjectLevel(const void* Object, int32_t Level);
  // The finest level the clip's objects need, or TVideoFrameExtractor::UnknownLevel.
  int32_t WantedLevel();
  // Drops an object's hold on Wrapper (set to null), and its level; the clip's last object closes
  // it and takes it off the host's list.
  static void Release(RefPtr<TExtractorWrapper>& Wrapper, const void* Object);

protected:
  void Dispose() override;

private:
  // Guards what follows: the slide-loader thread updates the wrapper while the UI thread reads
  // it to set times and draw.
  std::mutex Lock;
  RefPtr<TFrameSource> FrameSource;
  RefPtr<TVideoFrameExtractor> Extractor;
  RefPtr<TIniObject> ClipNode;
  uint8_t OpenState = os_NotFound;
  bool Positioned = false;  // sought once since the extractor was made
  std::vector<std::pair<const void*, int32_t>> ObjectLevels;  // the level each object draws at

  int32_t FinestLevel() const;  // under Lock

  void DropExtractor();
  void Close();
};

class TShadow;

class TQorVideo : public TQorObject {
  using inherited = TQorObject;

public:
  std::u16string ClipGUID;
  RefPtr<TExtractorWrapper> Extractor;
  RefPtr<TShadow> Shadow;
  RefPtr<TImage> Placeholder;
  double AspectScale = 1;
  int32_t ImageIndex = NoIndex;
  TClipTiming Timing;
  bool AutoRotate = false;
  int32_t VideoRotateAngle = 0;
  uint8_t DeinterlaceType = dt_Auto;
  bool Antialiased = true;
  bool ChromaEnable = false;
  float Chromakey[3] = {0, 0, 0};
  float ChromaDelta = 0;
  int32_t DrawnFrameCounter = 0;

  static constexpr int32_t NoIndex = int32_t(0x80000001u);

  TQorVideo(TQorObject* AParent, TQorObjectProps* AProps);

  bool NeedsRedraw() override;
  void Draw(T3DDrawer* Drawer) override;
  void PrepareFrame(T3DDrawer* Drawer, double A, double B) override;
  void DrawContent(T3DDrawer* Drawer) override;
  TBitmap* GetProfileLut() override;
  void ReadParams(TQorObjectProps* AProps, bool Reload) override;
  void SetTime(double Time, bool Jump, bool Recursive) override;
  void ResetContent() override;
  TPoint GetContentPixelSize() override;
  bool IsReadyAt(double Time) override;

  // The clip's time at slide time X.
  double ClipTime(double X);
  // How long the clip runs (0 or less: it shows no frame).
  double ClipDuration();
  // The clip's file name: its "VideoClip" node's, else the object's own.
  std::u16string ClipFileName();
  // Stream rotation plus "VideoRotateAngle" with automatic rotation, else 0.
  int32_t Rotation();
  void UpdateVideoGeometry();
  // The level the object draws its clip at, from its size on screen (the slide's extent pass):
  // the deepest that still covers it, no side of the frame beyond MaxLevelSide.
  int32_t ClipLevel();
  // Tells the clip's wrapper the level, once the size on screen is known.
  void UpdateContentLayout() override;

protected:
  void Dispose() override;

private:
  RefPtr<TSysBitmap> ProfileLut;
  TIniObject* ClipNodeOfGuid();
  TVideoParams StreamParams();
  void AttachExtractor(bool Reload);
  void ReadClipKeys(TQorObjectProps* P);
  void UpdateVideoShadow();
  void DrawPlaceholder(T3DDrawer* Drawer);
  void DrawFrames(T3DDrawer* Drawer, TVideoFrameExtractor* E, bool Hidden, double T);
};

class TQorAudio : public TQorObject {
  using inherited = TQorObject;

public:
  std::u16string ClipGUID;
  std::u16string FileName;
  RefPtr<TImage> PreviewImage;

  using TQorObject::TQorObject;

  void DrawContent(T3DDrawer* Drawer) override;
  void ReadParams(TQorObjectProps* AProps, bool Reload) override;

protected:
  void Dispose() override;
};

// Installs the video and audio kinds in front of the object factory and the video objects in
// front of the two main-image searches.
void Initialize_QorVideoObject2();

}  // namespace app
