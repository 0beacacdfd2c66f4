// The retained scene under every drawn window: a tree of drawing frames (TDrawFrame), each
// carrying at most one handler (TFrameHandler, the base of every control), attached to one
// output and input device (TFrameDevice). Changes only set flags up the tree; the device owner
// runs one clip pass (positions, clips, device rectangles to repaint) and one paint pass (back
// to front). The device routes mouse events (hover, leave, capture) and one-shot animation ticks.
//
// Handlers are never released at once: their memory waits in a process-wide list until the
// outermost BeginDeferredFree/EndDeferredFree bracket ends, so that a control may be freed from
// inside its own event handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvDrawFrameUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"
#include "winapp/kvDrawSurface.h"
#include "winapp/kvEvents.h"
#include "winapp/kvInputTypes.h"

namespace app {

class TDrawFrame;
class TFrameHandler;
class TFrameDevice;
class TTextElement;

// Bits of TDrawFrame.Flags.
inline constexpr uint8_t ff_Dirty = 1;     // this frame or a descendant needs the clip pass
inline constexpr uint8_t ff_Invalid = 2;   // repaint the whole frame, recompute its update rectangle
inline constexpr uint8_t ff_Moved = 4;
inline constexpr uint8_t ff_Visible = 8;
inline constexpr uint8_t ff_HasClip = 16;  // ClipRect applies
inline constexpr uint8_t ff_Shown = 32;    // part of the update rectangle is visible on the device
inline constexpr uint8_t ff_Clipped = 64;  // the update rectangle is cut by the clip

// The device's mouse record; adds nothing to the controls' record.
class TMouseEx : public kvDrawFrameUtils::TMouseData {
  using inherited = kvDrawFrameUtils::TMouseData;
};

class TDrawFrame : public TRefObject {
  using inherited = TRefObject;

public:
  TFrameDevice* Device = nullptr;     // the tree's device; not counted
  TDrawFrame* ParentFrame = nullptr;  // null for a root; not counted
  int32_t Index = 0;                  // position in ParentFrame->Frames
  // Child frames, back to front; the vector's size is the count. The parent's list takes no
  // reference: a child's one reference belongs to its handler, or to the tree while it has none.
  std::vector<TDrawFrame*> Frames;
  TFrameHandler* Handler = nullptr;  // not counted
  uint8_t Flags = 0;
  int32_t X = 0;
  int32_t Y = 0;
  TRect ClipRect;                 // frame coordinates; applies with ff_HasClip
  TPoint DeviceOrigin;            // absolute position on the device, from the clip pass
  TClipRef* ClipRef = nullptr;    // counted; null while the frame is not on the device
  TRect UpdateRect;               // frame coordinates: what the handler paints

  // A root frame on Device, visible; the caller holds its reference.
  static RefPtr<TDrawFrame> CreateRoot(TFrameDevice* ADevice);

  int32_t Count() const { return Length(Frames); }
  TDrawFrame* GetFrame(int32_t I) const { return I >= 0 && I < Count() ? Frames[static_cast<size_t>(I)] : nullptr; }

  // A new visible child at I (0 <= I <= Count, else null); later children move up. The new
  // frame's reference stays with the tree until a handler takes it (TFrameHandler::SetFrame).
  TDrawFrame* InsertFrame(int32_t I);
  // After Sibling when it is a child of this frame, else at the end.
  TDrawFrame* AddFrameAfter(TDrawFrame* Sibling);
  // Before Sibling when it is a child of this frame, else at index 0.
  TDrawFrame* AddFrameBefore(TDrawFrame* Sibling);
  // Takes the child at I out of the tree (it becomes a parentless frame); null when out of range.
  TDrawFrame* RemoveFrameAt(int32_t I);

  void SetVisible(bool Visible);
  bool IsVisible() const { return (Flags & ff_Visible) != 0; }
  void SetPosition(int32_t AX, int32_t AY);
  void SetClip(const TRect& Rect, bool Enabled);
  void SetClipEnabled(bool Enabled);
  void SetClipRect(const TRect& Rect);
  // Repaint the whole frame and recompute its update rectangle at the next clip pass.
  void Invalidate();
  // Marks this frame and its ancestors for the clip pass; the first mark in a clean tree tells
  // the device (Invalidate with the zero rectangle).
  void MarkDirty();

  // The screen position of the frame's (0, 0).
  TPoint GetScreenPos();
  // Through the device: null and zero metrics without one.
  RefPtr<TTextElement> CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                         const TFontParams& FontParams, uint32_t AFlags);
  void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams);
  // Hit-tests the last mouse position again from the root; the device's cursor result, 0 without device.
  int32_t RefreshHover();

  TDrawFrame* GetRoot();

  // The frame's update rectangle on the device, as the last clip pass left it, given to the
  // device for repainting when the frame is shown (cut by its clip when clipped).
  void InvalidateOldArea();
  // Detaches the handler (its tick registration goes, its old area is repainted); the
  // handler keeps living without a frame.
  void DetachHandler();

private:
  // On the device, or able to come back on it by a change of its own: a frame hidden by its
  // own clip has no ClipRef, but moving it or changing its clip may show it again.
  bool OnDevicePath() const;

protected:
  void Dispose() override;
};

class TFrameHandler : public TEventHandler {
  using inherited = TEventHandler;

public:
  // The frame this handler serves; one reference of it belongs to the handler.
  TDrawFrame* Frame = nullptr;
  bool FreePending = false;  // waits in the deferred-release list
  int32_t TickIndex = 0;     // 1-based slot in the device's tick list, 0 when not registered

  // Serves AFrame (which must have no handler) instead of the current frame; takes no reference.
  void SetFrame(TDrawFrame* AFrame);
  void Invalidate();
  // One Tick on the frame's device at its next tick run; false without a frame.
  bool StartTicks();

  // The memory waits for the end of the outermost deferred-release bracket.
  void FreeInstance() override;

  virtual void UpdateStyle() {}
  virtual void Moving(int32_t /*NewX*/, int32_t /*NewY*/) {}
  virtual void Moved() {}
  virtual void ShownChanged(bool /*Shown*/) {}
  // Unites R with the area this handler paints, in its own coordinates.
  virtual void UnionUpdateRect(TRect& /*R*/) {}
  virtual void Paint(TDrawSurfaceEx* /*Canvas*/) {}
  // Non-zero for a hit; the value is kept in the mouse data.
  virtual int32_t HitTest(kvDrawFrameUtils::TMouseData* /*MouseData*/) { return 0; }
  virtual void MouseEvent(kvDrawFrameUtils::TMouseData* /*MouseData*/) {}
  virtual void MouseLeave() {}
  virtual void Tick() {}

protected:
  void Dispose() override;
};

class TFrameDevice : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TMouseEx> MouseData;  // reused for every mouse event of the tree
  TPoint LastPos;              // root-frame coordinates
  bool HitEnabled = false;     // the last event could hit-test (the pointer was over the window)
  TDrawFrame* Hovered = nullptr;  // under the mouse, or holding the capture; not counted
  float PixelsPerInchX = 0;
  float PixelsPerInchY = 0;
  bool TicksActive = false;
  // Registered handlers (null entries are holes; the size is the used count) and the list
  // swapped in while ticks run.
  std::vector<TFrameHandler*> Ticks;
  std::vector<TFrameHandler*> SpareTicks;
  int32_t DefaultCursor = 0;  // the cursor a capture starts each event with

  TFrameDevice(float APixelsPerInchX, float APixelsPerInchY);

  virtual void SetTimerEnabled(bool Enabled) = 0;
  // Dispatches a move at LastPos on a copy of the mouse data; the cursor the controls want.
  virtual int32_t RefreshHover(TDrawFrame* Root);
  // The screen position of the root frame's (0, 0).
  virtual TPoint GetClientOrigin(TDrawFrame* Root) = 0;
  // Empty: the tree needs the clip pass; otherwise a device area to repaint.
  virtual void Invalidate(const TRect& Rect) = 0;
  virtual RefPtr<TTextElement> CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                                 const TFontParams& FontParams, uint32_t Flags) = 0;
  virtual void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) = 0;

  // Routes one mouse event (Pos in root coordinates); the cursor the controls want.
  int32_t DispatchMouse(TDrawFrame* Root, TPoint& Pos, TPoint ScreenPos, uint8_t Shift, TMouseKind Kind, TMouseButton Button,
                        bool AHitEnabled);
  // The hovered control gets MouseLeave.
  int32_t DispatchMouseLeave(TDrawFrame* Root, TPoint Pos, TPoint ScreenPos);
  // Delivers a wheel event at LastPos and hands the claim of the device's copy on to Wheel;
  // true when Wheel belongs to that claimer.
  bool DispatchWheel(TDrawFrame* Root, uint8_t Shift, TWheelRecord& Wheel);
  // Sets or clears bit number Bit of the mouse Shift; true when it changed.
  bool SetModifier(int32_t Bit, bool Down);

  // The clip pass over the tree from Root, placed at Origin and clipped to Clip.
  void UpdateClips(TDrawFrame* Root, TPoint Origin, const TRect& Clip);
  // The paint pass over the tree from Root, back to front.
  void PaintTree(TDrawSurfaceEx* Canvas, TDrawFrame* Root, TPoint Origin, const TRect& Clip);

  void RegisterTick(TFrameHandler* Handler);
  bool UnregisterTick(TFrameHandler* Handler);
  // Every registered handler gets one Tick; the timer stops when nobody registers again.
  void ProcessTicks();
  // Unregisters Handler and takes it out of a tick run in progress (a handler that leaves its
  // frame gets no Tick there); true when it was registered or waiting in the run.
  bool ForgetTick(TFrameHandler* Handler);

  // Forgets Frame as the hovered frame; a capture it held ends (it has nowhere to go).
  void FrameGone(TDrawFrame* Frame);

protected:
  void Dispose() override;

private:
  void DropCapture();
  int32_t TicksRunning = 0;  // entries of SpareTicks still to be ticked by the run in progress
};

// Frame coordinates of Pos relative to Frame, found by the front-to-back hit test from Frame;
// the result of the hit, 0 for none. Target is the frame hit (unchanged for none).
int32_t HitTestTree(TDrawFrame* Frame, kvDrawFrameUtils::TMouseData* MouseData, TDrawFrame*& Target);

// The process-wide deferred-release bracket (user-interface thread only).
void BeginDeferredFree();
void EndDeferredFree();
int32_t DeferredFreeDepth();
int32_t PendingFreeCount();

void Initialize_kvDrawFrames();
// Releases every pending object.
void Finalize_kvDrawFrames();

}  // namespace app
