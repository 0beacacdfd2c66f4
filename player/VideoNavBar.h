// The video-style navigation bar: play/pause, the visible navigation buttons, a seek track with
// a draggable knob, a time read-out, a mute button and a volume slider, painted from nine-patch
// skin images; and a square bitmap of its own holding the exit button. The skin's pictures are
// files of the show of any size: the layout reads only their sizes, and each is made once the
// bar's scale is known, at the size the bar draws it.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/kvNinePatchUtils.h"
#include "foundation/kvLists.h"
#include "imaging/kvImage.h"
#include "player/CustomNavBar.h"
#include "text/kvTextProducer2.h"

namespace app {

enum TBtnState : uint8_t { bs_Normal = 0, bs_Hover = 1, bs_Click = 2 };

// Paint flags: which parts of the bar to repaint.
inline constexpr uint32_t vpPlay = 1, vpButtons = 2, vpTrack = 4, vpSound = 8, vpVolume = 16, vpExit = 32;

// Below this scale a skin whose gaps leave too short a track at every scale is given up.
inline constexpr float VideoNavBarMinScale = 1.0f / 256;

class TVideoNavBar : public TCustomNavBar {
  using inherited = TCustomNavBar;

public:
  int32_t BarWidth = 0, BarHeight = 0;
  float Scale = 1.0f;
  TPoint BtnSize, DigitSize;  // width, height
  int32_t TrackHeight = 0;
  int32_t VolumeLength = 0;
  TPoint KnobSize;
  int32_t LeftSpace = 0, ButtonsTrackSpace = 0, TrackDigitsSpace = 0, DigitsSoundBtnSpace = 0,
          SoundBtnTrackSpace = 0, RightSpace = 0;
  int32_t TrackLineLeft = 0, TrackLineRight = 0, BgLeft = 0, BgRight = 0;
  double Position = -1.0;
  double Duration = 0;
  double Volume = -1.0;
  double SavedVolume = 0;
  bool DragTrack = false, DragVolume = false;
  int32_t GrabTrack = 0, GrabVolume = 0;
  std::vector<TBtnState> States;  // [0] play, [1] sound, [2] exit, [3 + i] navigation button i
  bool Paused = false, PausedBeforeDrag = false;
  bool LongFormat = false;
  int32_t LastKnobX = 0;
  int32_t LastSeconds = 0;
  RefPtr<TTextProducer> Producer;
  // The skin's pictures from LoadLayout until the bar first paints and makes its images of them.
  struct TSkinPictures {
    RefPtr<TImage> Back, Line, Knob;
    RefPtr<TImage> Strips[3];  // normal, hover, click
  } Skin;
  bool SkinMade = false;
  T9Patch LineImage, BackImage, KnobImage;
  // Button images per state; image numbers: 0 play (shown while paused), 1 pause, 2 sound on,
  // 3 sound off, 4 backward, 5 forward, 6 exit.
  std::vector<T9Patch> NormalImages, HoverImages, ClickImages;
  RefPtr<TSysDirectWrapper> BackCache;
  RefPtr<TSysDirectWrapper> TrackCache;
  std::vector<RefPtr<TImage>> Glyphs;  // "0" ... "9", ":", " / "
  bool Disabled = false;

  TVideoNavBar();

  void LoadLayout(RefPtr<TIniFile> ALayout, const std::u16string& ASkinDir) override;
  void SetButtons(std::span<const int32_t> Indices) override;
  void MouseEvent(TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TMouseKind Kind) override;
  void Update(double ShowTime) override;
  void SetVolume(double AVolume) override;
  void SetWidth(int32_t Width) override { BarWidth = Width; }
  void SetHeight(int32_t Height) override;
  void SetScale(float AScale) override;

  void Clear();
  void Paint(uint32_t Flags);

  // The horizontal layout at the current scale, width, buttons and format.
  struct TLayout {
    int32_t BtnW = 0, BtnH = 0, DigitW = 0, DigitH = 0, KnobW = 0, KnobH = 0, TrackH = 0, VolLen = 0, BarH = 0;
    int32_t TrackStart = 0, TrackEnd = 0, VolStart = 0, VolEnd = 0, DigitsEnd = 0, SoundX = 0;
    int32_t KnobX = 0, VolKnobX = 0;
  };
  TLayout GetLayout() const;
  // Glyph numbers of the read-out at Seconds of the show (0-9 digits, 10 ":", 11 " / ").
  std::vector<int32_t> ReadOutSequence(int64_t Seconds) const;

protected:
  void Dispose() override;

private:
  void Fit();
  bool Fits(int32_t Margin) const;
  uint32_t ClearStates();
  bool InExitButton(const TLayout& L, int32_t X, int32_t Y) const;
  void PositionFromX(const TLayout& L, int32_t X);
  void VolumeFromX(const TLayout& L, int32_t X);
  double WrappedPosition() const;
  void Restore(int32_t X0, int32_t X1);
  void DrawButton(int32_t X, int32_t Image, TBtnState State);
  void PaintReadOut(const TLayout& L);
  void MakeGlyphs(const TLayout& L);
  // The images of the skin's pictures at the sizes the layout L draws them; the pictures go.
  void MakeSkin(const TLayout& L);
  TDirectBitmap* Canvas() const;
};

void Initialize_VideoNavBar();

}  // namespace app
