// The image object: a picture of the show, or a generated picture asked for by a resource name,
// shown inside its frame (aspect, crop, zoom, pan, border), with a drop shadow, an optional
// animation from a frame atlas and a colour-profile correction for pictures that carry a profile
// of their own. Texts and buttons are images whose picture is generated.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/SysObj.h"
#include "imaging/ImageAnimation.h"
#include "imaging/TileBitmap.h"
#include "imaging/kvImage.h"
#include "show/objects/kvQorObjects4.h"

namespace app {

class TShadow;
class TFileAccessor;

// The value of ImageIndex that means the image carries no index.
inline constexpr int32_t NoImageIndex = -2147483647;

class TQorImage : public TQorObject {
  using inherited = TQorObject;

public:
  RefPtr<TShadow> Shadow;
  bool ImageChanged = false;  // a new picture came since the shadow was compared with it
  uint8_t ReplaceWithEffectBuffer = 0;  // a transition buffer or effect resource instead of a picture
  int32_t RestoreAlpha = 0;             // 1: loaded as a mask; also the drawer's render mode
  bool Antialiased = true;
  TFilteringMode Filtering = fm_Default;
  int32_t MipLevel = 0;
  float MipLodBias = -0.5f;
  TPoint PixelSize;
  int32_t AnimFrame = 0;  // the atlas frame drawn last
  int32_t ImageIndex = NoImageIndex;
  TFloatRect LoadedContentRect;
  int32_t PreparedMipLevel = -1;
  RefPtr<TBitmap> ProfileLut;  // 32 x 1024 colour lookup; nil when no correction is needed
  std::u16string ImageName;
  RefPtr<TImage> Image;
  RefPtr<TImage> OldImage;  // shown until the next load has finished
  TImageAnimationParams AnimParams = DefaultImageAnimationParams;

  TQorImage(TQorObject* AParent, TQorObjectProps* AProps);

  bool NeedsRedraw() override;
  void UpdateLayout(bool Recursive) override;
  void DrawContent(T3DDrawer* Drawer) override;
  TBitmap* GetProfileLut() override { return ProfileLut.Get(); }
  void ReadParams(TQorObjectProps* AProps, bool Reload) override;
  void ResetContent() override;
  TPoint GetContentPixelSize() override;
  void PrepareDraw(T3DDrawer* Drawer) override;
  void CommitDrawnState(bool Recursive) override;
  void UpdateContentLayout() override;

  virtual void GetDrawParams(TImageDrawParams& Params, T3DDrawer* Drawer);
  virtual void LoadImage();
  virtual float GetDrawOpacity();
  // A picture made from the object's own description (a text, a button face): its shadow is
  // made at once from the whole picture.
  virtual bool GeneratedPicture() { return false; }
  // One shadow for glyphs drawn one by one.
  virtual bool CombinedShadow() { return false; }
  // The shadow's blur size relative to the reference size.
  virtual float ShadowSizeFactor();

  void SetAntialiased(bool V);
  void SetFiltering(TFilteringMode V);
  void SetMipLodBias(float V);
  void SetImageName(const std::u16string& V);
  void SetRestoreAlpha(int32_t V);
  void SetBorder(const TBorderParams& V);
  void SetAnimParams(const TImageAnimationParams& V);

  // The atlas frame for the current time of the description node.
  int32_t CurrentAnimFrame();
  // The name the picture is asked for by.
  std::u16string ResourceName();
  void UpdateBorderGeometry();
  void UpdateShadow();
  // Uploads the picture's tiles of the chosen level.
  void PrepareTexture(T3DDrawer* Drawer, TImage* Picture);
  // The host's file accessor, or nil outside a slide.
  TFileAccessor* GetAccessor();
  // Makes generated pictures of this object's names through the host's accessor.
  TNamedImageSource ImageSource();

protected:
  void Dispose() override;
  // Installs a shadow a background task finished (it runs on the task's thread: kept aside
  // under PendingLock and taken in by the object's own thread).
  void TakePendingShadow();
  std::mutex PendingLock;
  RefPtr<TShadow> PendingShadow;
  bool HasPendingShadow = false;
  // What the background shadow task is made for.
  TShadowParams QueuedParams;
  float QueuedFactor = 1;
  RefPtr<TImage> QueuedPicture;

private:
  void ShadowReady(const std::u16string& Name, TImage* Main, TImage* Second);
  bool IsAnimated() const { return AnimParams.Enabled; }
  // Drawn as an atlas: animated, of a picture with pixels.
  bool DrawsAtlas() const;
  // The page of the atlas at the drawn level that holds frame Frame (TAtlasPage: the whole
  // atlas when it fits a texture with its cells' borders).
  TAtlasPage AtlasPage(int32_t Frame) const;
  void MakeProfileLut();
};

// Answers every name with one picture and remembers the name asked: tells the resource name a
// shadow maker asks for, and hands a shadow made in the background the picture it got.
struct TPictureByName {
  RefPtr<TImage> Picture;
  std::u16string Asked;
  RefPtr<TImage> Get(const std::u16string& Name) {
    Asked = Name;
    return Picture;
  }
  TNamedImageSource Source() { return BindMethod<&TPictureByName::Get>(this); }
};

// The picture of an object's resource name through its host (the placeholder for a file that
// is missing), or nil outside a slide.
RefPtr<TImage> GetObjectPicture(TQorObject* Object, const std::u16string& Name);

// The frame keys pictures and clips share ("EnableBorder", "EnableCrop", "EnableAspect",
// "BorderWidth", "BorderColor", "CropRect", "Aspect"), with no zoom or pan.
TBorderParams ReadBorderParams(TQorObjectProps* P);
// The border's colour in the object's colour profile (as read when there is no border or no
// colour management).
uint32_t ConvertBorderColor(TQorObject* O, const TBorderParams& B);

}  // namespace app
