// TFrameBevel, a frame around one child control (its content) that follows the child's size and
// position; TDefFrameBevel is its form without a border. Start-up installs the creator that
// makes the default bevel.
#pragma once

#include <cstdint>

#include "controls/kvFrameControls.h"

namespace app {

class TFrameBevel : public TFrameControl {
  using inherited = TFrameControl;

public:
  TFrameControl* Content = nullptr;  // the first child added; not counted
  bool FollowSize = true;
  bool FollowPosition = true;
  int32_t Sizing = 0;  // non-zero while the bevel places its content
  bool HitTransparent = true;
  bool Moving = false;  // the bevel moves itself after its content

  explicit TFrameBevel(TDrawFrame* AFrame);

  virtual int32_t GetValue() { return 0; }
  virtual void SetValue(int32_t /*Value*/) {}
  // The content's place inside a bevel of that size.
  virtual TRect GetContentRect(TPoint BevelSize) = 0;
  // The bevel's size around content of that size.
  virtual TPoint GetOuterSize(TPoint ContentSize) = 0;
  virtual void SetFollowSize(bool Value) { FollowSize = Value; }
  virtual void SetFollowPosition(bool Value) { FollowPosition = Value; }
  // Where the border is drawn.
  virtual TRect GetFrameRect() = 0;

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void ChildAdded(TFrameControl* Child) override;
  void Resized() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

protected:
  void Dispose() override;

private:
  void PlaceContent();
};

class TDefFrameBevel : public TFrameBevel {
  using inherited = TFrameBevel;

public:
  int32_t Value = 0;

  using TFrameBevel::TFrameBevel;

  int32_t GetValue() override { return Value; }
  void SetValue(int32_t AValue) override { Value = AValue; }
  TRect GetContentRect(TPoint BevelSize) override { return {0, 0, BevelSize.X, BevelSize.Y}; }
  TPoint GetOuterSize(TPoint ContentSize) override { return ContentSize; }
  TRect GetFrameRect() override { return {0, 0, Width, Height}; }
};

// Makes a bevel on Frame (whose reference passes to it); start-up installs the default one.
using TCreateBevelHook = RefPtr<TFrameBevel> (*)(TDrawFrame* Frame);
extern constinit TCreateBevelHook CreateBevelHook;

void Initialize_kvStdBevel();

}  // namespace app
