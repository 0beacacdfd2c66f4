/*
 * Gets an image object's picture from the slide host and derives from it the framed geometry, the
 * mip level, the animation frame and the shadow that drawing uses. ReadParams feeds the setters,
 * and one that changes which picture is wanted empties Image, so that the next LoadImage asks for
 * it again. UpdateLayout then runs in a fixed order: picture, layout with the mip level, shadow.
 * PrepareDraw marks textures for the drawer and DrawContent paints shadow, border and picture in
 * that order. A shadow may be finished on a task thread, so the pending and queued fields are
 * shared under PendingLock.
 */
#include "show/objects/kvQorImage.h"

#include <algorithm>
#include <cmath>

#include "controls/kvColorParamUtils.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxStringUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/TileBitmap.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvPixelFormat.h"
#include "show/objects/kvQorSlideHost.h"
#include "textobjects/kvQorTextThread.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app {

namespace {

// Show data may ask for any grid; more frames than this are no animation anyone made, and the
// delay list is allocated per frame.
constexpr int32_t MaxAtlasSide = 4096;
constexpr int32_t MaxAtlasFrames = 65536;

// The order must follow the values of TFilteringMode, because ReadFiltering casts the index of the
// matching name to that type.
constexpr std::u16string_view FilteringNames[] = {u"Nearest", u"Bilinear", u"Default"};

TFilteringMode ReadFiltering(TQorObjectProps* P) {
  // Names match whatever their case, and a missing or unknown name ends as fm_Default.
  const std::u16string V = LowerCase(IniGetString(P->FindKey(u"Filtering")));
  for (int32_t I = 0; I < 3; ++I)
    if (V == LowerCase(FilteringNames[I])) return static_cast<TFilteringMode>(I);
  return fm_Default;
}

TImageAnimationParams ReadAnimation(TQorObjectProps* P) {
  // Columns and Rows are held at 1 or more because the geometry, the shadow and the page lookup
  // divide by them.
  TImageAnimationParams A = DefaultImageAnimationParams;
  A.Enabled = ReadBoolKey(P, u"AnimEnable", false);
  A.Columns = std::clamp(ReadIntegerKey(P, u"AnimColumns", 1), 1, MaxAtlasSide);
  A.Rows = std::clamp(ReadIntegerKey(P, u"AnimRows", 1), 1, MaxAtlasSide);
  A.RepeatCount = ReadIntegerKey(P, u"AnimRepCount", 0);
  const double Offset = IniGetFloat(P->FindKey(u"AnimOffset"), 0);
  // An infinite or NaN offset would spread into the time arithmetic of CurrentAnimFrame, so it
  // counts as no offset.
  A.Offset = std::isfinite(Offset) ? Offset : 0;
  A.FrameCount = std::clamp(ReadIntegerKey(P, u"AnimCount", 0), 0, MaxAtlasFrames);
  ParseFrameDelays(IniGetBytes(P->FindKey(u"AnimInterval")), A);
  return A;
}

}  // namespace

TBorderParams ReadBorderParams(TQorObjectProps* P) {
  TBorderParams B = DefaultBorderParams;
  B.EnableBorder = ReadBoolKey(P, u"EnableBorder", DefaultBorderParams.EnableBorder);
  B.EnableCrop = ReadBoolKey(P, u"EnableCrop", DefaultBorderParams.EnableCrop);
  B.EnableAspect = ReadBoolKey(P, u"EnableAspect", DefaultBorderParams.EnableAspect);
  B.BorderWidth = ReadSingleKey(P, u"BorderWidth", 1.5f);
  B.BorderColor = ReadColor(P->FindKey(u"BorderColor"), 0xFFFFFFFFu);
  B.CropRect = ReadFloatRect(P->FindKey(u"CropRect"), TFloatRect{0, 0, 0, 0});
  B.Aspect = ReadSingleKey(P, u"Aspect", 0);
  // These are the values UpdateBorderGeometry also forces into Border, so zoom and pan start
  // neutral here as well.
  B.FramePercent = 100;
  B.FrameOffset = {0, 0};
  return B;
}

uint32_t ConvertBorderColor(TQorObject* O, const TBorderParams& B) {
  TColorProfile* Profile = O->GetColorProfile();
  if (!B.EnableBorder || ColorManagementOff || !Profile) return B.BorderColor;
  // The packed colour holds alpha in the top byte, then red, green and blue. Only the three colour
  // bytes go through the profile: 0x80FF0000 may come back with another red, but its alpha stays
  // 0x80.
  const TFColor In{uint8_t(B.BorderColor), uint8_t(B.BorderColor >> 8), uint8_t(B.BorderColor >> 16)};
  TFColor Out;
  TColorProfile::ConvertColor(Profile, Out, In);
  return (B.BorderColor & 0xFF000000u) | uint32_t(Out.R) << 16 | uint32_t(Out.G) << 8 | Out.B;
}

namespace {

bool EndsWithExactly(const std::u16string& S, std::u16string_view Tail) {
  // The length is tested first because the subtraction is unsigned and would wrap for a string
  // shorter than Tail. The match is case-sensitive.
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

T3DPoint Scaled(const T3DPoint& P, double K) {
  return {static_cast<float>(P.X * K), static_cast<float>(P.Y * K), static_cast<float>(P.Z * K)};
}

}  // namespace

RefPtr<TImage> GetObjectPicture(TQorObject* Object, const std::u16string& Name) {
  TQorSlideHost* Host = Object ? Object->GetSlideHost() : nullptr;
  return Host ? Host->GetPicture(Name) : nullptr;
}

// During construction the virtual call runs this class's ResetContent, even when the object being
// built is a derived one such as a button.
TQorImage::TQorImage(TQorObject* AParent, TQorObjectProps* AProps) : TQorObject(AParent, AProps) { ResetContent(); }

// ShadowReady writes PendingShadow from a task thread, which is why that reference goes last and
// under the lock, after the inherited call.
void TQorImage::Dispose() {
  Image.Reset();
  OldImage.Reset();
  Shadow.Reset();
  ProfileLut.Reset();
  inherited::Dispose();
  // Tasks are cancelled by now: nothing delivers a shadow any more.
  std::lock_guard<std::mutex> G(PendingLock);
  PendingShadow.Reset();
}

void TQorImage::ResetContent() {
  // Fields are assigned directly, so Changed is not raised. The bias of -0.5 holds until
  // ReadParams runs: a node without "MipLodBias" then gets 0. A prepared level of -1 stands for no
  // level prepared yet.
  Antialiased = true;
  Filtering = fm_Default;
  Border = DefaultBorderParams;
  AnimParams = DefaultImageAnimationParams;
  MipLodBias = -0.5f;
  ImageIndex = NoImageIndex;
  PreparedMipLevel = -1;
}

// ---------------------------------------------------------------------------------------------
// Setters

void TQorImage::SetAntialiased(bool V) {
  // Like the setters below, it leaves early on an equal value, so reading unchanged parameters
  // again does not ask for a redraw.
  if (Antialiased == V) return;
  Antialiased = V;
  Changed = true;
}

void TQorImage::SetFiltering(TFilteringMode V) {
  if (Filtering == V) return;
  Filtering = V;
  Changed = true;
}

void TQorImage::SetMipLodBias(float V) {
  if (MipLodBias == V) return;
  MipLodBias = V;
  Changed = true;
}

void TQorImage::SetImageName(const std::u16string& V) {
  if (ImageName == V) return;
  ImageName = V;
  // Emptying Image is what triggers the reload, since LoadImage returns at once while Image is
  // set. The old picture is kept in OldImage until then.
  OldImage = std::move(Image);
  Changed = true;
}

void TQorImage::SetRestoreAlpha(int32_t V) {
  if (RestoreAlpha == V) return;
  RestoreAlpha = V;
  // The value 1 puts "Mask: " before the requested name, so the picture in hand may no longer be
  // the right one and is asked for again.
  OldImage = std::move(Image);
  Changed = true;
}

void TQorImage::SetBorder(const TBorderParams& V) {
  if (SameBorderParams(Border, V)) return;
  Border = V;
  Changed = true;
  UpdateBorderGeometry();
}

void TQorImage::SetAnimParams(const TImageAnimationParams& V) {
  if (SameImageAnimationParams(AnimParams, V)) return;
  // Compared before AnimParams is overwritten. When animation is switched, Image becomes empty and
  // UpdateBorderGeometry does nothing until LoadImage calls it; when only the grid changes, the
  // cell size is derived at once from the picture in hand.
  const bool Switched = AnimParams.Enabled != V.Enabled;
  AnimParams = V;
  // An atlas and a still picture of one file are different pictures.
  if (Switched) OldImage = std::move(Image);
  Changed = true;
  UpdateBorderGeometry();
}

// ---------------------------------------------------------------------------------------------
// Reading

void TQorImage::ReadParams(TQorObjectProps* AProps, bool Reload) {
  TQorObjectProps* P = AProps;
  SetAntialiased(ReadBoolKey(P, u"Antialiased", true));
  SetFiltering(ReadFiltering(P));
  SetImageName(P->ReadString(u"ImageName", u""));
  SetMipLodBias(ReadSingleKey(P, u"MipLodBias", 0));
  ReplaceWithEffectBuffer = static_cast<uint8_t>(ReadIntegerKey(P, u"ReplaceWithEffectBuffer", 0));
  const TBorderParams B = ReadBorderParams(P);
  SetBorder(B);
  AppliedBorder = B;
  SetAnimParams(ReadAnimation(P));
  ImageIndex = ReadIntegerKey(P, u"ImageIndex", NoImageIndex);
  SetRestoreAlpha(ReadIntegerKey(P, u"RestoreAlpha", 0));
  inherited::ReadParams(AProps, Reload);
  DrawBorderColor = ConvertBorderColor(this, Border);
  // Image is still set only if no setter above dropped it. Otherwise LoadImage supplies the aspect
  // factors when the new picture arrives.
  if (Image) Props->CalcAspectFactors(TFloatPoint{float(PixelSize.X), float(PixelSize.Y)});
}

// ---------------------------------------------------------------------------------------------
// The picture

TFileAccessor* TQorImage::GetAccessor() {
  TQorSlideHost* Host = GetSlideHost();
  return Host ? Host->FileAccessor : nullptr;
}

TNamedImageSource TQorImage::ImageSource() {
  TQorSlideHost* Host = GetSlideHost();
  return Host ? Host->PictureSource() : TNamedImageSource();
}

std::u16string TQorImage::ResourceName() {
  // An effect buffer has no file name: ImageName itself is overwritten with the screen size,
  // without passing through SetImageName. The object must be in a slide here. Buffer 1 on an 800 x
  // 600 slide and a 1920 x 1080 screen gives "EffectResource:1, 800, 600, 1920, 1080", or
  // "SlideEffectBuffer:1, 1920, 1080" for an effect slide without the screen aspect.
  if (ReplaceWithEffectBuffer != 0) {
    TQorSlideHost* Host = GetSlideHost();
    const std::u16string N = IntToStr(ReplaceWithEffectBuffer);
    const std::u16string Screen = Host ? IntToStr(Host->ScreenWidth) + u", " + IntToStr(Host->ScreenHeight) : u"0, 0";
    ImageName = Screen;
    TQorObject* Slide = GetSlide();
    if (!Slide->GetSlideIsEffect() || Slide->GetSlideScreenAspect()) {
      const TPoint S = Host && Host->GetSlideSize ? Host->GetSlideSize() : TPoint{};
      return u"EffectResource:" + N + u", " + IntToStr(S.X) + u", " + IntToStr(S.Y) + u", " + ImageName;
    }
    return u"SlideEffectBuffer:" + N + u", " + ImageName;
  }
  // The mask goes in front and the atlas request at the end, so both can apply: "Mask:
  // a.gif|framesatlas". The test for ".gif" looks at the tail and is not disturbed by the prefix.
  std::u16string Name = ImageName;
  if (RestoreAlpha == 1) Name = u"Mask: " + Name;
  // The GIF loader then delivers every frame of the file as one atlas.
  if (AnimParams.Enabled && EndsWithExactly(Name, u".gif")) Name += u"|framesatlas";
  return Name;
}

void TQorImage::LoadImage() {
  // Called from both layout and drawing, so a loaded picture must cost nothing. After a failed
  // request Image stays nil and the next call asks again.
  if (Image) return;
  Image = GetObjectPicture(this, ResourceName());
  if (Image && Props) Props->CalcAspectFactors(TFloatPoint{float(Image->Params.Width), float(Image->Params.Height)});
  OldImage.Reset();
  // The lookup table belongs to the previous picture's embedded profile and must not outlive it.
  ProfileLut.Reset();
  if (Image) {
    PixelSize = {Image->Params.Width, Image->Params.Height};
    // Sets the plain pixel size first; UpdateBorderGeometry below replaces Size with the bordered
    // size or with one atlas cell.
    SetSize(TFloatPoint{float(PixelSize.X), float(PixelSize.Y)});
    if (ReplaceWithEffectBuffer == 0 && !ColorManagementOff) MakeProfileLut();
  }
  UpdateBorderGeometry();
  // Makes UpdateShadow rebuild the shadow even when its parameters match, because the pixels
  // behind them may differ.
  ImageChanged = true;
}

void TQorImage::MakeProfileLut() {
  // Needs Image set. ProfileLut, already cleared by LoadImage, stays nil unless both the object
  // and the picture have a profile and a table could be made.
  TColorProfile* Profile = GetColorProfile();
  TColorProfile* Embedded = Image->Store ? dynamic_cast<TColorProfile*>(Image->Store->ColorProfile.Get()) : nullptr;
  if (!Profile || !Embedded) return;
  if (RefPtr<TSysBitmap> Lut = MakeTransformLut(Embedded, Profile)) ProfileLut = std::move(Lut);
}

TPoint TQorImage::GetContentPixelSize() {
  // For an effect buffer the slide's size counts, rounded to whole pixels, and not the size of the
  // picture delivered.
  if (ReplaceWithEffectBuffer != 0) {
    const TFloatPoint S = GetSlide()->Size;
    return {Round32(S.X), Round32(S.Y)};
  }
  return Image ? PixelSize : TPoint{0, 0};
}

void TQorImage::UpdateBorderGeometry() {
  // Without a picture nothing is derived; LoadImage calls this again once there is one.
  if (!Image) return;
  const int32_t W = PixelSize.X, H = PixelSize.Y;
  if (IsAnimated()) {
    // The object is as large as one cell, while the content stays the whole atlas: 800 x 600
    // pixels in 4 columns and 3 rows give a Size of 200 x 200. Border and crop do not take part.
    Size = {float(W) / AnimParams.Columns, float(H) / AnimParams.Rows};
    OuterSize = Size;
    Margin = {0, 0};
    ContentRect = {0, 0, float(W), float(H)};
    return;
  }
  Border.FramePercent = 100;
  Border.FrameOffset = {0, 0};
  TPoint S = PixelSize;
  if (ReplaceWithEffectBuffer != 0) S = GetContentPixelSize();
  float M = 0;
  CalcBorderGeometry(ContentRect, Border, S.X, S.Y, 1, M);
  // The margin is added on both sides: a content of 400 x 300 with a margin of 6 makes an object
  // of 412 x 312.
  OuterSize = {2 * M + (ContentRect.Right - ContentRect.Left), 2 * M + (ContentRect.Bottom - ContentRect.Top)};
  Size = OuterSize;
  Margin = {M, M};
  LoadedContentRect = ContentRect;
}

// ---------------------------------------------------------------------------------------------
// Animation

int32_t TQorImage::CurrentAnimFrame() {
  // Walks the delays until their running sum reaches the current time. With delays 100, 200, 100
  // and no offset, time 250 passes the first sum, 100, but not the second, 300, and gives frame 1.
  const TImageAnimationParams& A = AnimParams;
  if (!A.Enabled || (A.Columns == 1 && A.Rows == 1) || A.Intervals.empty()) return 0;
  // The product is taken in 64 bits because AnimParams can also be set directly, without the
  // limits of ReadAnimation.
  const int32_t N = std::min<int64_t>(int64_t(A.Columns) * A.Rows, A.FrameCount);
  if (N <= 0) return 0;
  const int32_t Known = std::min<int32_t>(N, Length(A.Intervals));
  double Total = 0;
  for (int32_t I = 0; I < Known; ++I) Total += A.Intervals[size_t(I)];
  // Rules out the division by zero below, and a NaN total as well.
  if (!(Total > 0)) return 0;
  // Frames beyond the delay list last no time, so they add nothing to a pass.
  auto Delay = [&](int32_t I) { return I < Known ? double(A.Intervals[size_t(I)]) : 0.0; };
  double T = std::max(0.0, Props->CurrentTime - A.Offset);
  // Whole passes first (a long slide with short delays would otherwise walk millions of frames);
  // a time exactly at the end of a pass still shows that pass's last frame.
  if (T > Total) {
    // With a total of 400, time 450 has one whole pass behind it and continues at 50, frame 0.
    // Time 400 does not enter this branch and shows the last timed frame. A RepeatCount of 0 or
    // less repeats without end; otherwise the animation rests on frame N - 1.
    const double Passes = std::ceil(T / Total) - 1;
    if (A.RepeatCount > 0 && Passes >= A.RepeatCount) return N - 1;
    T -= Passes * Total;
  }
  double Sum = Delay(0);
  int32_t Frame = 0;
  while (T > Sum && Frame < N - 1) Sum += Delay(++Frame);
  return Frame;
}

// ---------------------------------------------------------------------------------------------
// Shadow

void TQorImage::TakePendingShadow() {
  std::lock_guard<std::mutex> G(PendingLock);
  // The flag, not the pointer, says that a task has finished, so a nil result replaces the old
  // shadow too.
  if (!HasPendingShadow) return;
  Shadow = std::move(PendingShadow);
  HasPendingShadow = false;
}

float TQorImage::ShadowSizeFactor() {
  // The geometric mean of the sides in level pixels, relative to 400. Both 400 x 400 and 800 x 200
  // give 1 at level 0 and 0.5 at level 1.
  return static_cast<float>(std::ldexp(1.0, -MipLevel) * std::sqrt(double(Size.X) * Size.Y) / 400);
}

void TQorImage::UpdateShadow() {
  // Takes a finished background shadow first, so that the comparison below sees the newest one and
  // need not order it again.
  TakePendingShadow();
  if (!ShadowEnable || !Image || !(Size.X > 0 && Size.Y > 0)) return;
  // The slide's extent pass visits the key frames to learn the size on screen, which chooses
  // the level a shadow is made at: a shadow made during it would be made for nothing.
  if (TQorObject* Slide = GetSlide(); Slide && Slide->IsSlideExtentPassRunning()) return;
  ShadowParams.SetAlpha1(255);
  ShadowParams.SetAlpha2(255);
  ShadowParams.SetFillMode(8);
  // The field named for an image index carries the mip level here.
  ShadowParams.SetImageIndex(MipLevel);
  ShadowFromAtlas = AnimParams.Enabled;
  ShadowParams.AnimatedSource = ShadowFromAtlas;
  ShadowParams.SetFlag(CombinedShadow());
  const double K = std::ldexp(1.0, -MipLevel);
  if (IsAnimated() || GeneratedPicture()) {
    // The shadow is made from a source the size of one cell, in pixels of the level: a width of
    // 800 at level 1 in 4 columns gives (800 >> 1) / 4 = 100.
    ShadowParams.SetSourceRect(TFloatRect{0, 0, float((PixelSize.X >> MipLevel) / AnimParams.Columns),
                                          float((PixelSize.Y >> MipLevel) / AnimParams.Rows)});
    ShadowParams.SetMargins(TFloatPoint{});
    ShadowParams.SetAlpha(255);
  } else {
    // The content rectangle and margin are in level-0 pixels, so K brings them to the level: at
    // level 2 it is 0.25.
    const TFloatRect& R = LoadedContentRect;
    ShadowParams.SetSourceRect(
        TFloatRect{float(R.Left * K), float(R.Top * K), float(R.Right * K), float(R.Bottom * K)});
    ShadowParams.SetMargins(TFloatPoint{float(Margin.X * K), float(Margin.Y * K)});
    ShadowParams.SetAlpha(uint8_t(Border.BorderColor >> 24));
  }
  if (Shadow && Shadow->Matches(ShadowParams) && !ImageChanged) {
    // The axes setting is simply updated in the existing shadow, without making it again.
    Shadow->Params.UseAxes = Shadow3D;
    return;
  }
  TQorSlideHost* Host = GetSlideHost();
  TImageTaskQueue* Queue = Host ? Host->ImageTasks.Get() : nullptr;
  const std::u16string Key = Props->GUID.ToUnicodeStr();
  const std::u16string PictureName = RestoreAlpha == 1 ? u"Mask: " + ImageName : ImageName;
  const float Factor = ShadowSizeFactor();
  // Makes the shadow at once when there is none to show meanwhile, no queue, or a generated
  // picture. A task still queued under this object's key is cancelled first, so that its late
  // result does not replace this one.
  if (!Shadow || !Queue || GeneratedPicture()) {
    if (Queue) CancelImageTask(Queue, Key);
    Shadow = MakeImageShadow(Image.Get(), Image->Params.Name, ShadowParams, Factor, ImageSource());
  } else {
    // The old shadow is drawn until the new one is made.
    TPictureByName Namer;
    // A dry run whose result is dropped: Namer holds no picture and merely records the resource
    // name the maker asks for, which is queued below as the second picture to load.
    MakeImageShadow(Image.Get(), Image->Params.Name, ShadowParams, Factor, Namer.Source());
    {
      // ShadowReady reads these on the task's thread, so they are complete before the task is
      // queued. QueuedPicture holds a reference, so the picture survives even if Image is replaced
      // meanwhile.
      std::lock_guard<std::mutex> G(PendingLock);
      QueuedParams = ShadowParams;
      QueuedFactor = Factor;
      QueuedPicture = Image;
    }
    QueueImageTask(Queue, BindMethod<&TQorImage::ShadowReady>(this), Key, PictureName, Namer.Asked, true);
  }
  // The early returns for a missing picture, a disabled shadow or the extent pass leave the flag
  // set, so the next full call still rebuilds.
  ImageChanged = false;
}

void TQorImage::ShadowReady(const std::u16string&, TImage*, TImage* Second) {
  // Runs on the task's thread: the shadow waits aside until the object's own thread takes it.
  TPictureByName Finished;
  // Whatever name the maker asks for, it receives the picture the task loaded.
  Finished.Picture = RefPtr<TImage>(Second);
  {
    // Held while the shadow is made, so UpdateShadow cannot swap the queued parameters half-way;
    // the object's thread waits if it needs the lock meanwhile.
    std::lock_guard<std::mutex> G(PendingLock);
    TImage* Picture = QueuedPicture.Get();
    PendingShadow = MakeImageShadow(Picture, Picture ? Picture->Params.Name : std::u16string(), QueuedParams,
                                    QueuedFactor, Finished.Source());
    HasPendingShadow = true;
  }
  // Outside the locked scope, because NeedsRedraw takes the same mutex and std::mutex is not
  // recursive.
  GetSlide()->NotifySlideChanged();
}

// ---------------------------------------------------------------------------------------------
// Layout and drawing

bool TQorImage::NeedsRedraw() {
  {
    std::lock_guard<std::mutex> G(PendingLock);
    if (HasPendingShadow) return true;
  }
  // An animation asks for a redraw when the time has moved it to another frame than the one last
  // recorded in AnimFrame.
  return Changed || ContentChanged || CurrentAnimFrame() != AnimFrame || inherited::NeedsRedraw();
}

void TQorImage::CommitDrawnState(bool Recursive) {
  // DrawContent leaves early for an invisible object and then records no frame. Recording it here
  // keeps NeedsRedraw from reporting that frame again.
  AnimFrame = CurrentAnimFrame();
  inherited::CommitDrawnState(Recursive);
}

void TQorImage::UpdateLayout(bool Recursive) {
  // The layout needs the picture's pixel size and content rectangle, so loading comes first.
  LoadImage();
  // The layout chooses the level the picture is shown at, and the shadow is made at that level.
  inherited::UpdateLayout(Recursive);
  UpdateShadow();
}

void TQorImage::UpdateContentLayout() {
  if (!Image) {
    MipLevel = 0;
    return;
  }
  const TBitmapSize Picture{PixelSize.X, PixelSize.Y};
  if (!IsAnimated()) {
    MipLevel = LayoutMipLevel(ScreenSize, ContentRect, Picture, PreparedMipLevel);
    return;
  }
  // An atlas shows one cell at its size on screen, so the whole picture is shown as many times
  // larger as it has cells, and keeps a pixel a cell where the picture has that many.
  const TFloatRect Cell{0, 0, float(PixelSize.X) / AnimParams.Columns, float(PixelSize.Y) / AnimParams.Rows};
  MipLevel = LayoutMipLevel(ScreenSize, Cell, Picture, PreparedMipLevel, {AnimParams.Columns, AnimParams.Rows});
}

TAtlasPage TQorImage::AtlasPage(int32_t Frame) const {
  const TBitmapSize Level = ReducedSize({PixelSize.X, PixelSize.Y}, MipLevel);
  // Frames are numbered along the rows: in 4 columns, frame 6 lies in column 2 of row 1. The page
  // is computed from the size reduced to the current level.
  return AtlasPageOf(Level, AnimParams.Columns, AnimParams.Rows, Frame % AnimParams.Columns, Frame / AnimParams.Columns);
}

bool TQorImage::DrawsAtlas() const { return IsAnimated() && PixelSize.X > 0 && PixelSize.Y > 0; }

// Affects the picture's draw parameters alone: DrawContent uses GetOpacity for its early exit, the
// shadow and the border.
float TQorImage::GetDrawOpacity() { return IsNestedOpacity() ? 100 : GetOpacity(); }

void TQorImage::GetDrawParams(TImageDrawParams& Params, T3DDrawer* Drawer) {
  // Both PrepareTexture and DrawContent fill their parameters here, so the texture marked for
  // upload and the one drawn are described alike. Keep anything that selects a texture in this
  // method.
  Params = DefaultDrawParams;
  Params.Antialias = Antialiased && !IsAnimated();
  Params.Premultiplied = Image && Image->Params.PixelFormat && Image->Params.PixelFormat->Premultiplied;
  Params.Opacity = GetDrawOpacity();
  Params.Filtering = Filtering;
  Params.Tinted = true;
  Params.TintColor = TFColor{255, 255, 255};
  Params.MipLevel = MipLevel;
  Params.ItemValue1 = MipLodBias;
  if (DrawsAtlas()) {
    // The texture holds the page of the atlas with the current frame (all of it when it fits).
    const TAtlasPage Page = AtlasPage(CurrentAnimFrame());
    Params.Atlas = Page.Bordered;
    Params.AtlasColumns = Page.Columns;
    Params.AtlasRows = Page.Rows;
    if (!Page.Whole(ReducedSize({PixelSize.X, PixelSize.Y}, MipLevel))) Params.Window = Page.Window;
  }
  if (Border.EnableBorder && !IsAnimated()) Params.ItemValue2 = DrawBorderColor;
  Params.ColorGrade = IsNestedColorisation() ? TColorGradeRec{} : GetColorGrade(Drawer);
  Params.RenderMode = RestoreAlpha;
}

void TQorImage::DrawContent(T3DDrawer* Drawer) {
  // Comes before the early exit so that an invisible object also clears the pending flag;
  // otherwise NeedsRedraw would stay true.
  TakePendingShadow();
  if (GetOpacity() == 0 || !Image) return;
  const bool Atlas = DrawsAtlas();
  if (ShadowEnable && Shadow)
    Shadow->Draw(Drawer, Basis.Origin, TFloatPoint{-Position.X, -Position.Y}, Basis.A, Basis.B, ShadowDistance,
                 static_cast<float>(ShadowAngle), GetOpacity() * ShadowOpacity / 100,
                 FColorToColorA(DrawShadowColor, 0));
  TImageDrawParams Params;
  GetDrawParams(Params, Drawer);
  // The part of the texture drawn (level-0 units: the drawer divides them by the level's scale),
  // stretched over Content of the object's own units.
  TFloatRect R = ContentRect;
  TFloatPoint Content{OuterSize.X, OuterSize.Y}, Offset{Position.X + Margin.X, Position.Y + Margin.Y};
  if (Atlas) {
    // The frame's cell in the page its texture holds, in the level's whole pixels, over the
    // object's box.
    AnimFrame = CurrentAnimFrame();
    const TRect Cell = AtlasPage(AnimFrame).Cell;
    // Cells are in pixels of the level, so they are scaled up to level-0 units: a cell starting at
    // 100 on level 1 starts at 200.
    const float K = std::ldexp(1.0f, MipLevel);
    R = {Cell.Left * K, Cell.Top * K, Cell.Right * K, Cell.Bottom * K};
    Content = {R.Right - R.Left, R.Bottom - R.Top};
    Offset = Position;
  }
  // The object's units per unit of the source: a cell 100 wide shown in a Size of 200 gives 2 and
  // doubles the axis. A content of zero width counts as 1 to avoid dividing by zero.
  const double Kx = Content.X == 0 ? 1 : Size.X / double(Content.X);
  const double Ky = Content.Y == 0 ? 1 : Size.Y / double(Content.Y);
  const T3DPoint AxisX = Scaled(Basis.A, Kx), AxisY = Scaled(Basis.B, Ky);
  Params.SourceRect = R;
  // The basis origin expressed in source coordinates. With R.Left 0, an offset of -50 and a scale
  // of 2 it is 25, which the doubled axis turns back into 50 units from the left edge.
  const TFloatPoint Pos{float(R.Left - Offset.X / Kx), float(R.Top - Offset.Y / Ky)};
  if (Border.EnableBorder && !Atlas) {
    const T3DPoint Placement[3] = {Basis.Origin, Basis.A, Basis.B};
    Drawer->DrawFrameBorder(Placement, TFloatPoint{-Position.X, -Position.Y}, Margin, Size, DrawBorderColor,
                            GetOpacity(), Antialiased);
  }
  Drawer->DrawImage(Image.Get(), Basis.Origin, Pos, AxisX, AxisY, Params);
}

void TQorImage::PrepareTexture(T3DDrawer* Drawer, TImage* Picture) {
  // Remembered for the next layout, where UpdateContentLayout hands it to LayoutMipLevel.
  PreparedMipLevel = MipLevel;
  TImageDrawParams Params;
  GetDrawParams(Params, Drawer);
  Drawer->MarkTextureChanged(Picture, Params);
}

void TQorImage::PrepareDraw(T3DDrawer* Drawer) {
  LoadImage();
  // Without a picture or a size the object is not shown, nor are its children.
  if (!(Size.X > 0 && Size.Y > 0) || !Image || !Drawer->IsDeviceReady()) return;
  PrepareTexture(Drawer, Image.Get());
  // Before the shadow's texture is marked, so that a shadow just taken in or rebuilt is the one
  // prepared.
  UpdateShadow();
  if (Shadow) Shadow->MarkTextureChanged(Drawer);
  inherited::PrepareDraw(Drawer);
}

}  // namespace app
