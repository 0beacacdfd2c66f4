/*
 * Shows video and audio clips on slides. A TQorVideo reads its keys, shares a TExtractorWrapper
 * found through the slide host by pass and clip GUID, and turns slide time into file time in
 * ClipTime. The wrapper holds the frame source and the extractor behind its Lock; objects report
 * the level they need and the finest one is decoded. SetTime moves the extractor, PrepareFrame
 * makes the first seek, and DrawContent draws the frames that are ready or a placeholder. Audio
 * objects draw a preview picture. Initialize_QorVideoObject2 hooks both classes into the object
 * factory and videos into the image searches.
 */
#include "show/objects/QorVideoObject2.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "controls/kvColorParamUtils.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvIni.h"
#include "foundation/kxThreads2.h"
#include "imagefiles/SysMusIcoLoader.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "show/objects/ClipSourceBuilder.h"
#include "media/kvVideoFrameUtils.h"
#include "show/kvQorImageCache.h"
#include "show/kvQorUtils.h"
#include "show/objects/kvBorderParams.h"
#include "show/objects/kvQorImage.h"
#include "transitions/generators/ColorGradeGenerator.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// The arithmetic of clips

double MapClipTime(const TClipTiming& T, double X, double Offset, double EarliestStart) {
  // The mapping works in show time: file times are divided by the speed and the result is
  // multiplied back. With speed 2, StartVideoTime 4000, Duration 6000, StartQORTime 1000 and no
  // offset, C is 2000 and D is 3000. X = 1500 then gives (500 + 2000) * 2 = 5000, or reversed
  // (4000 - 1500 + 2000) * 2 = 9000.
  const double A = T.FPSMultiplier != 0 && std::isfinite(T.FPSMultiplier) ? T.FPSMultiplier : 1;
  const double C = T.StartVideoTime / A, D = T.Duration / A;
  const double B = T.StartQORTime - Offset;
  // Without an offset the clip holds its first picture until EarliestStart, yet its time still
  // counts from B. With B 0 and EarliestStart 300, forward play holds C and then goes on from C +
  // 300.
  const double G = std::abs(Offset) < 0.00001 ? std::max(EarliestStart, B) : B;
  double R;
  if (X < G)
    R = T.Reverse ? C + D : C;
  else if (X <= B + D)
    R = T.Reverse ? (B + D - X) + C : (X - B) + C;
  else
    R = T.Reverse ? C : C + D;
  return R * A;
}

double ReadClipSpeed(TIniList* Node) {
  const double A = Node ? IniGetFloat(Node->FindKey(u"FPSMultiplier"), 1) : 1;
  // Zero, infinity and NaN count as speed 1, the same fallback that MapClipTime applies before it
  // divides.
  return A != 0 && std::isfinite(A) ? A : 1;
}

// The factor stretches the width to 4:3 or 16:9. A 720 x 576 stream with flag 2 gives 576 *
// 1.777778 / 720, about 1.42, and so is shown about 1024 wide. A missing width gives 1 instead of
// a division by zero.
double StreamAspectScale(uint8_t AspectFlag, int32_t Width, int32_t Height) {
  if (Width <= 0) return 1;
  switch (AspectFlag) {
    case 1: return Height * 1.333333 / Width;
    case 2: return Height * 1.777778 / Width;
    default: return 1;
  }
}

// Fraction picks the field within a frame: dt_BobEven gives 1 below 0.5 and 2 from there on,
// dt_BobOdd the reverse, and other types 0. dt_Auto becomes a bob type only for an interlaced
// stream, so a progressive one gives 0.
uint8_t VideoFieldMode(uint8_t DeinterlaceType, bool Interlaced, bool FieldOrder, float Fraction) {
  uint8_t D = DeinterlaceType;
  if (D == dt_Auto) D = !Interlaced ? dt_Wave : !FieldOrder ? dt_BobOdd : dt_BobEven;
  const bool FirstHalf = Fraction < 0.5f;
  switch (D) {
    case dt_BobEven: return FirstHalf ? 1 : 2;
    case dt_BobOdd: return FirstHalf ? 2 : 1;
    default: return 0;
  }
}

// Each quarter turn moves the sides round by one place. Left 1, Top 2, Right 3, Bottom 4 turned by
// 90 gives 2, 3, 4, 1 in the same order. Negative angles are normalised first, so -90 counts as
// 270; angles that are no quarter turn leave the crop as it is.
TFloatRect RotateCropForStream(const TFloatRect& C, int32_t Degrees) {
  switch (((Degrees % 360) + 360) % 360) {
    case 90: return {C.Top, C.Right, C.Bottom, C.Left};
    case 180: return {C.Right, C.Bottom, C.Left, C.Top};
    case 270: return {C.Bottom, C.Left, C.Top, C.Right};
    default: return C;
  }
}

namespace {

TIniList* TracksOf(TQorSlideHost* Host) { return Host && Host->GetSection ? Host->GetSection(u"Tracks") : nullptr; }

// Host must not be null here, unlike in TracksOf; Update checks it before the call.
TVideoFrameFactory* FrameFactoryOf(TQorSlideHost* Host) {
  // The owner's callback answers the engine's frame factory (or nothing) for clip objects.
  return Host->OwnerCallback ? static_cast<TVideoFrameFactory*>(Host->OwnerCallback(Host)) : nullptr;
}

T3DPoint Scaled(const T3DPoint& P, double K) { return {float(P.X * K), float(P.Y * K), float(P.Z * K)}; }

uint8_t ReadDeinterlaceType(TQorObjectProps* P) {
  const std::u16string V = IniGetString(P->FindKey(u"DeinterlaceType"));
  // The position of a name is returned as the type, so this order has to match the dt_ constants.
  // A missing key or an unknown text gives dt_Auto.
  constexpr std::u16string_view Names[] = {u"Auto", u"Wave", u"BobEven", u"BobOdd"};
  for (uint8_t I = 0; I < 4; ++I)
    if (SameTextFolded(V, Names[I])) return I;
  return dt_Auto;
}

bool IsHidden(TQorObject* O) { return !O->Alive || !O->IsSideVisible() || O->Hidden || O->GetOpacity() == 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The shared extractor

TExtractorWrapper::TExtractorWrapper(TQorSlideHost* AHost, const std::u16string& AKey) : Host(AHost) {
  Key = AKey;
  // AttachExtractor builds the key as pass, colon, GUID: "3:{AB}" gives the Name "{AB}". A key
  // without a colon is its own name.
  const size_t Colon = Key.find(u':');
  Name = Colon == std::u16string::npos ? Key : Key.substr(Colon + 1);
}

void TExtractorWrapper::Dispose() {
  Close();
  inherited::Dispose();
}

void TExtractorWrapper::Close() {
  {
    std::lock_guard<std::mutex> G(Lock);
    FrameSource.Reset();
    ClipNode.Reset();
  }
  // DropExtractor takes Lock itself and the mutex is not recursive, so the block above has to end
  // first.
  DropExtractor();
}

void TExtractorWrapper::Release(RefPtr<TExtractorWrapper>& Wrapper, const void* Object) {
  // Moving the reference out first makes a repeated call, or one on a null reference, do nothing.
  // Below, the level is erased under Lock, but the extractor and the host are called after it is
  // released, since Close locks the same mutex.
  RefPtr<TExtractorWrapper> W = std::move(Wrapper);
  if (!W) return;
  int32_t Level;
  RefPtr<TVideoFrameExtractor> E;
  {
    std::lock_guard<std::mutex> G(W->Lock);
    std::erase_if(W->ObjectLevels, [Object](const auto& P) { return P.first == Object; });
    Level = W->FinestLevel();
    E = W->Extractor;
  }
  // The objects left may do with a coarser level.
  if (E) E->SetLevel(Level);
  // The last object of the clip stops its decoding at once, whoever still holds a reference.
  if (W->Host && W->Host->ReleaseExtractorWrapper(W.Get())) W->Close();
}

// The caller must hold Lock; WantedLevel is the form that takes it. A smaller number is a finer
// level: objects at 2 and 0 give 0. With no objects the result is UnknownLevel, which is negative,
// so the first real level replaces it.
int32_t TExtractorWrapper::FinestLevel() const {
  int32_t Level = TVideoFrameExtractor::UnknownLevel;
  for (const auto& [Object, L] : ObjectLevels)
    if (Level < 0 || L < Level) Level = L;
  return Level;
}

int32_t TExtractorWrapper::WantedLevel() {
  std::lock_guard<std::mutex> G(Lock);
  return FinestLevel();
}

void TExtractorWrapper::SetObjectLevel(const void* Object, int32_t Level) {
  RefPtr<TVideoFrameExtractor> E;
  int32_t Finest;
  {
    std::lock_guard<std::mutex> G(Lock);
    auto It = std::find_if(ObjectLevels.begin(), ObjectLevels.end(), [Object](const auto& P) { return P.first == Object; });
    if (It == ObjectLevels.end())
      ObjectLevels.emplace_back(Object, Level);
    else if (It->second == Level)
      return;  // laid out again at the same size
    else
      It->second = Level;
    // The finest level can move either way: with objects at 1 and 3, the first one going to 4
    // makes 3 the finest.
    Finest = FinestLevel();
    E = Extractor;
  }
  if (E) E->SetLevel(Finest);
}

void TExtractorWrapper::DropExtractor() {
  RefPtr<TVideoFrameExtractor> Old;
  {
    std::lock_guard<std::mutex> G(Lock);
    // The extractor is moved out under Lock and reset after it, so other threads see null at once
    // and do not wait for the reset.
    Old = std::move(Extractor);
  }
  if (Old) Old->Reset();
}

void TExtractorWrapper::Update(TIniObject* Node) {
  APP_ASSERT(Node != nullptr, u"TExtractorWrapper.Update without a clip node");
  if (!Node || !Host) return;
  {
    std::lock_guard<std::mutex> G(Lock);
    ClipNode = RefPtr<TIniObject>(Node);
  }
  TIniList* Tracks = TracksOf(Host);
  std::u16string K;
  GetClipSourceKey(K, Node, Tracks);
  RefPtr<TFrameSource> Source = GetFrameSource();
  // Only the local reference is dropped. That is enough to make CreateClipFrameSource open the
  // file anew, while FrameSource stays in place for other readers until the swap below.
  if (K != SourceKey) Source.Reset();
  SourceKey = K;
  bool FileFound = false;
  if (CreateClipFrameSource(Source, Host->FileAccessor, Node, Tracks, Host->ClipOptionA, Host->ClipOptionB,
                            &FileFound)) {
    // The old extractor goes before its replacement is made. Lock is not held here, because both
    // DropExtractor and WantedLevel take it.
    DropExtractor();
    TVideoFrameFactory* Factory = FrameFactoryOf(Host);
    const bool Playable = Factory && Source;
    // At the level the clip's objects said, or at none yet: nothing is decoded before it is known.
    RefPtr<TVideoFrameExtractor> Made =
        Playable ? CreateVideoFrameExtractor(Factory, Source, 0, WantedLevel()) : nullptr;
    std::lock_guard<std::mutex> G(Lock);
    // Source, extractor and state change under one lock, so no reader sees the new state beside an
    // old extractor. Clearing Positioned makes the next SeekAndWait seek the new extractor.
    FrameSource = Source;
    Extractor = std::move(Made);
    // A file that is there but gives no source does not decode.
    OpenState = Playable ? os_Open : Factory && FileFound ? os_LoadError : os_NotFound;
    Positioned = false;
  }
  // Done on each Update, not just after a rebuild, so a changed "InterpFrames" takes effect
  // without reopening the file.
  if (RefPtr<TVideoFrameExtractor> E = GetExtractor())
    E->SetFrameBlending(IniGetBool(Node->FindKey(u"InterpFrames"), false));
}

// The caller gets its own reference, so the extractor stays alive for it even if Update or Close
// drops it meanwhile.
RefPtr<TVideoFrameExtractor> TExtractorWrapper::GetExtractor() {
  std::lock_guard<std::mutex> G(Lock);
  return Extractor;
}

RefPtr<TFrameSource> TExtractorWrapper::GetFrameSource() {
  std::lock_guard<std::mutex> G(Lock);
  return FrameSource;
}

RefPtr<TIniObject> TExtractorWrapper::GetClipNode() {
  std::lock_guard<std::mutex> G(Lock);
  return ClipNode;
}

uint8_t TExtractorWrapper::GetOpenState() {
  std::lock_guard<std::mutex> G(Lock);
  return OpenState;
}

bool TExtractorWrapper::IsOpen() {
  std::lock_guard<std::mutex> G(Lock);
  // Both parts are needed: Close, and Update before its swap, take the extractor away while
  // OpenState may still be os_Open.
  return OpenState == os_Open && Extractor;
}

// False means that there is no extractor; true does not say that a frame is ready.
bool TExtractorWrapper::SetClipTime(double T, bool Queue) {
  RefPtr<TVideoFrameExtractor> E = GetExtractor();
  if (!E) return false;
  if (Queue)
    E->UpdateQueue(T);
  else
    E->Seek(T);
  return true;
}

void TExtractorWrapper::SeekAndWait(double T, bool Wait) {
  RefPtr<TVideoFrameExtractor> E;
  {
    std::lock_guard<std::mutex> G(Lock);
    // Without Wait only the first call for an extractor seeks and later ones return here. With
    // Wait each call seeks and waits for the frame.
    if (!Extractor || (Positioned && !Wait)) return;
    E = Extractor;
  }
  E->Seek(T);
  if (Wait) E->WaitFrame();
  // An extractor made meanwhile by a new clip has not been sought.
  std::lock_guard<std::mutex> G(Lock);
  if (Extractor == E) Positioned = true;
}

// ---------------------------------------------------------------------------------------------
// Video objects

TQorVideo::TQorVideo(TQorObject* AParent, TQorObjectProps* AProps) : TQorObject(AParent, AProps) { ResetContent(); }

void TQorVideo::Dispose() {
  TExtractorWrapper::Release(Extractor, this);
  Placeholder.Reset();
  Shadow.Reset();
  inherited::Dispose();
}

// Sets the content defaults only; the clip reference and Timing are left as they are.
void TQorVideo::ResetContent() {
  Antialiased = true;
  Border = DefaultBorderParams;
  AspectScale = 1;
  Margin = {0, 0};
  DeinterlaceType = dt_Auto;
  ChromaDelta = 0;
  ImageIndex = NoIndex;
}

TIniObject* TQorVideo::ClipNodeOfGuid() {
  return ClipGUID.empty() ? nullptr : FindVideoClipNode(TracksOf(GetSlideHost()), ClipGUID);
}

std::u16string TQorVideo::ClipFileName() {
  // The library clip's file name wins over the object's own.
  if (TIniObject* Clip = ClipNodeOfGuid()) return Clip->ReadString(u"FileName", u"");
  return Props->Node ? Props->Node->ReadString(u"FileName", u"") : std::u16string();
}

TVideoParams TQorVideo::StreamParams() {
  RefPtr<TFrameSource> S = Extractor && Extractor->IsOpen() ? Extractor->GetFrameSource() : nullptr;
  return S ? S->Params : TVideoParams{};
}

TPoint TQorVideo::GetContentPixelSize() {
  const TVideoParams P = StreamParams();
  return {P.Width, P.Height};
}

// Without AutoRotate neither the stream's rotation nor VideoRotateAngle counts. The sum may be
// negative or above 360, which is why its users reduce it with a double modulo.
int32_t TQorVideo::Rotation() { return AutoRotate ? StreamParams().Rotation + VideoRotateAngle : 0; }

namespace {
double TrackDuration(TIniObject* Clip) { return IniGetFloat(Clip->FindKey(u"Duration"), 0); }
}  // namespace

// A clip on a track runs for the track's length: the track holds the clip's timing, and the
// object that shows it need not repeat it.
double TQorVideo::ClipDuration() {
  if (TIniObject* Clip = ClipNodeOfGuid()) return TrackDuration(Clip);
  return Timing.Duration;
}

double TQorVideo::ClipTime(double X) {
  // Works on a copy, so that the track's values do not overwrite the object's Timing. Reverse is
  // not replaced below and stays the object's own.
  TClipTiming T = Timing;
  double Offset = 0;
  TQorSlideHost* Host = GetSlideHost();
  if (TIniObject* Clip = ClipNodeOfGuid()) {
    // A track clip's own node rules; its speed is 1 when the key is missing, never 0.
    T.FPSMultiplier = ReadClipSpeed(Clip);
    T.StartQORTime = IniGetFloat(Clip->FindKey(u"StartQORTime"), 0);
    T.StartVideoTime = IniGetFloat(Clip->FindKey(u"StartVideoTime"), 0);
    T.Duration = TrackDuration(Clip);
    const int32_t StartSlide = IniGetInteger(Clip->FindKey(u"StartSlideIdx"), 0);
    double ClipSlideStart = 0;
    if (StartSlide != 0) {
      TIniList* Times = Host && Host->GetSection ? Host->GetSection(u"Times") : nullptr;
      ClipSlideStart = Times ? IniGetFloat(Times->FindKeyIndexed(u"opt_synchpos", StartSlide), 0) : 0;
    }
    // Moves the clip's start from the clock of the slide it begins on to this slide's. If that
    // slide starts at 10000 and this one at 25000, Offset is 15000; a StartQORTime of 2000 then
    // becomes -13000 in MapClipTime, and at speed 1 this slide opens 13000 into the clip.
    Offset = GetTimePoint(0) - ClipSlideStart;
  }
  // A source that follows a speed curve carries the speed itself.
  if (Extractor && Extractor->GetExtractor())
    if (RefPtr<TIniObject> Node = Extractor->GetClipNode(); Node && IniGetInteger(Node->FindKey(u"UseSpeeds"), 0) == 1)
      T.FPSMultiplier = 1;
  return MapClipTime(T, X, Offset, Props->GetDeltaTime(0));
}

void TQorVideo::AttachExtractor(bool Reload) {
  // An object without a library clip goes by its own GUID; objects that name the same library clip
  // come to the same wrapper.
  const std::u16string Guid = ClipGUID.empty() ? GetGUID().ToUnicodeStr() : ClipGUID;
  // A reload with an unchanged clip keeps the wrapper, and with it the open source and the
  // decoder.
  if (Reload && Extractor && Extractor->Name == Guid) return;
  TExtractorWrapper::Release(Extractor, this);
  TQorSlideHost* Host = GetSlideHost();
  if (!Host) return;
  // The pass is part of the key, so the same clip on slides of different passes gets separate
  // wrappers.
  const std::u16string Key = IntToStr(GetSlide()->GetSlidePass()) + u":" + Guid;
  RefPtr<TAbstractExtractorWrapper> Found = Host->FindExtractorWrapper(Key);
  if (auto* W = dynamic_cast<TExtractorWrapper*>(Found.Get())) {
    Extractor = RefPtr<TExtractorWrapper>(W);
    return;
  }
  Extractor = New<TExtractorWrapper>(Host, Key);
  Host->AddExtractorWrapper(Extractor.Get());
}

void TQorVideo::ReadClipKeys(TQorObjectProps* P) {
  Timing.StartQORTime = IniGetFloat(P->FindKey(u"StartQORTime"), 0);
  Timing.Duration = IniGetFloat(P->FindKey(u"Duration"), 0);
  Timing.StartVideoTime = IniGetFloat(P->FindKey(u"StartVideoTime"), 0);
  Timing.Reverse = ReadBoolKey(P, u"Reverse", false);
  Timing.FPSMultiplier = ReadClipSpeed(P->Node);
  // "Antialiased" falls back on "AntialiasedBorder", and that on true.
  Antialiased = ReadBoolKey(P, u"Antialiased", ReadBoolKey(P, u"AntialiasedBorder", true));
  DeinterlaceType = ReadDeinterlaceType(P);
  ChromaEnable = ReadBoolKey(P, u"ChromaEnable", false);
  const T3DPoint Key = ReadFloatTriple(P->FindKey(u"Chromakey"), T3DPoint{0, 0, 0});
  Chromakey[0] = Key.X;
  Chromakey[1] = Key.Y;
  Chromakey[2] = Key.Z;
  ChromaDelta = ReadSingleKey(P, u"ChromaDelta", 0);
  ImageIndex = ReadIntegerKey(P, u"ImageIndex", NoIndex);
  AutoRotate = ReadBoolKey(P, u"AutoRotate", false);
  VideoRotateAngle = ReadIntegerKey(P, u"VideoRotateAngle", 0);
}

void TQorVideo::ReadParams(TQorObjectProps* AProps, bool Reload) {
  TQorObjectProps* P = AProps;
  ClipGUID = P->ReadString(u"ClipGUID", u"");
  // A GUID the library does not know is cleared before AttachExtractor uses it. From here on the
  // object acts as one with its own file: keyed by its own GUID and timed by its own Timing.
  if (!ClipGUID.empty() && !ClipNodeOfGuid()) ClipGUID.clear();
  AttachExtractor(Reload);
  Placeholder.Reset();
  if (Extractor) {
    // Opens or refreshes the clip first, because the crop, the geometry and the aspect factors
    // below depend on the stream's size and rotation.
    Extractor->Update(P->Node);
    if (const uint8_t State = Extractor->GetOpenState(); State != TExtractorWrapper::os_Open) {
      Placeholder = CreateMissingMediaImage(ClipFileName(), State == TExtractorWrapper::os_LoadError, true);
      // The placeholder has to supply the size, since UpdateVideoGeometry returns at once for a
      // clip that is not open.
      if (Placeholder) SetSize({float(Placeholder->Params.Width), float(Placeholder->Params.Height)});
    }
  }
  ReadClipKeys(P);
  TBorderParams B = ReadBorderParams(P);
  // The crop is turned to the stream's own sides, because CalcBorderGeometry is given the unturned
  // width and height.
  if (AutoRotate && Extractor && Extractor->IsOpen()) B.CropRect = RotateCropForStream(B.CropRect, Rotation());
  Border = AppliedBorder = B;
  DrawBorderColor = ConvertBorderColor(this, Border);
  if (ImageIndex == NoIndex) {
    UpdateVideoGeometry();
  } else {
    // Every video of this clip or index on the slide lays itself out anew.
    std::vector<TQorObject*> Stack{GetSlide()};
    while (!Stack.empty()) {
      TQorObject* O = Stack.back();
      Stack.pop_back();
      for (TQorObject* C : O->Children) Stack.push_back(C);
      auto* V = dynamic_cast<TQorVideo*>(O);
      if (!V || !(V == this || (Extractor && V->ClipGUID == Extractor->Name) || V->ImageIndex == ImageIndex)) continue;
      V->UpdateVideoGeometry();
      // This object's own reading goes on below with inherited::ReadParams, so only the other
      // videos are laid out here.
      if (V != this) V->UpdateLayout(true);
    }
  }
  P->CalcAspectFactors(TFloatPoint{float(GetContentPixelSize().X), float(GetContentPixelSize().Y)});
  // A stabilised clip that starts partway into its file is sent to that point already on reading.
  if (ReadIntegerKey(P, u"DoStabilize", 0) == 1 && Timing.StartVideoTime > 0 && Extractor)
    Extractor->SetClipTime(Timing.StartVideoTime, false);
  inherited::ReadParams(AProps, Reload);
}

void TQorVideo::UpdateVideoGeometry() {
  if (!Extractor || !Extractor->IsOpen()) return;
  const TVideoParams S = StreamParams();
  AspectScale = StreamAspectScale(S.AspectCode, S.Width, S.Height);
  float M = 0;
  CalcBorderGeometry(ContentRect, Border, S.Width, S.Height, float(AspectScale), M);
  // AspectScale stretches only the width, and the margin is added on both sides: a 600 x 400
  // rectangle at scale 1.5 with margin 10 gives 920 x 420.
  OuterSize = {float(2 * M + (ContentRect.Right - ContentRect.Left) * AspectScale),
               2 * M + (ContentRect.Bottom - ContentRect.Top)};
  Margin = {M, M};
  // A quarter turn keeps the outer height and inverts the proportions: 1600 x 900 becomes 506.25 x
  // 900. The margin line already sees the new size, so both margins shrink by 506.25 / 900. The
  // test of OuterSize.X guards the division.
  if (AutoRotate && ((Rotation() % 180) + 180) % 180 == 90 && OuterSize.X > 0) {
    OuterSize = {OuterSize.Y * OuterSize.Y / OuterSize.X, OuterSize.Y};
    Margin = {Margin.X * OuterSize.X / OuterSize.Y, Margin.Y * OuterSize.X / OuterSize.Y};
  }
  SetSize(OuterSize);
}

int32_t TQorVideo::ClipLevel() {
  const TVideoParams S = StreamParams();
  TFloatPoint Shown = ScreenSize;
  // A quarter turn shows the clip's width down the screen.
  if (((Rotation() % 180) + 180) % 180 == 90) std::swap(Shown.X, Shown.Y);
  // The frame is the whole picture, not only its part shown: the size the whole is shown at
  // chooses, within the texture limit.
  return LayoutMipLevel(Shown, ContentRect, {S.Width, S.Height}, 0);
}

void TQorVideo::UpdateContentLayout() {
  // Sizes on screen come from the slide's extent pass; before it has measured, none is known.
  if (!Extractor || !(ScreenSize.X > 0 && ScreenSize.Y > 0) || GetSlide()->IsSlideExtentPassRunning()) return;
  if (Extractor->IsOpen()) Extractor->SetObjectLevel(this, ClipLevel());
}

void TQorVideo::SetTime(double Time, bool Jump, bool Recursive) {
  const double SlideStart = GetTimePoint(0);
  // Time is absolute and CurrentTime counts from the slide's start, hence the sum. The comparison
  // has to come before inherited::SetTime is given the new time.
  if (Time != Props->CurrentTime + SlideStart) ContentChanged = true;
  // The extent pass serves to measure sizes, so the times it sets must not move the decoder.
  if (Extractor && !GetSlide()->IsSlideExtentPassRunning()) {
    TQorSlideHost* Host = GetSlideHost();
    Extractor->SetClipTime(ClipTime(Time - SlideStart), Jump || (Host && Host->WaitForFrames));
  }
  inherited::SetTime(Time, Jump, Recursive);
}

void TQorVideo::PrepareFrame(T3DDrawer* Drawer, double A, double B) {
  // The window's thread never waits for a decoder (the show's start would wait for every late
  // clip in turn): a clip whose first frame is late shows nothing until it comes. The slide
  // loader, and a capture that needs every frame, wait for it (bounded).
  const bool Wait = !IsMainThread() || Drawer->CaptureMode;
  // A clip with its own file is sought for time A, a library clip for time B; a clip without a
  // duration is not sought.
  if (Extractor && ClipDuration() > 0) Extractor->SeekAndWait(ClipTime(ClipGUID.empty() ? A : B), Wait);
  inherited::PrepareFrame(Drawer, A, B);
}

bool TQorVideo::IsReadyAt(double) {
  // A clip that cannot open shows its placeholder, and one whose decoder brings nothing more
  // shows what it has: neither may hold the show back.
  RefPtr<TVideoFrameExtractor> E = Extractor && Extractor->IsOpen() ? Extractor->GetExtractor() : nullptr;
  return !E || E->IsSettled();
}

bool TQorVideo::NeedsRedraw() {
  RefPtr<TVideoFrameExtractor> E = Extractor ? Extractor->GetExtractor() : nullptr;
  if (E && ClipDuration() > 0 && !IsHidden(this)) {
    int32_t Counter;
    {
      ScopedEnter Guard(*E);
      Counter = E->ChangeCount;
    }
    // DrawnFrameCounter is what the last draw showed, so a differing ChangeCount means newer
    // frames. After a draw that showed none it is 0, and a redraw is asked for once ChangeCount is
    // not 0.
    return Counter != DrawnFrameCounter || inherited::NeedsRedraw();
  }
  // A nonzero counter here means that a frame is still on screen from before the clip was hidden
  // or lost its extractor. One more draw removes it and sets the counter to 0.
  return DrawnFrameCounter != 0 || inherited::NeedsRedraw();
}

TBitmap* TQorVideo::GetProfileLut() {
  const TVideoParams S = StreamParams();
  // The member holds the reference, so the raw pointer returned stays valid until the next call
  // replaces it or the object goes.
  ProfileLut = GetIdentityLutBitmap(S.IsRGB != 0, GetColorProfile(), S.ColorMatrix);
  return ProfileLut.Get();
}

void TQorVideo::Draw(T3DDrawer* Drawer) {
  // Always: the content keeps the extractor moving even when nothing is shown.
  DrawContent(Drawer);
  CommitDrawnState(false);
  // The loop runs over a copy, so a change to Children during drawing does not upset it.
  const std::vector<TQorObject*> List = Children;
  for (TQorObject* C : List) Drawer->RenderItem(C);
}

namespace {

// How a picture drawn a pixel to a unit of object O is drawn: from the level covering the size
// it takes on screen, as O's box takes O's size on screen.
TImageDrawParams UnitPictureParams(TQorObject* O, TImage* Picture) {
  TImageDrawParams P = DefaultDrawParams;
  P.MipLevel = LayoutMipLevel(O->ScreenSize, {0, 0, O->Size.X, O->Size.Y},
                              {Picture->Params.Width, Picture->Params.Height}, 0);
  return P;
}

}  // namespace

void TQorVideo::DrawPlaceholder(T3DDrawer* Drawer) {
  if (!Placeholder) return;
  const TFloatPoint Pos{-Position.X, -Position.Y};
  Drawer->DrawImage(Placeholder.Get(), Basis.Origin, Pos, Basis.A, Basis.B, UnitPictureParams(this, Placeholder.Get()));
}

void TQorVideo::DrawContent(T3DDrawer* Drawer) {
  const bool Hide = IsHidden(this);
  // Cleared first, so that each path that draws no frame leaves 0 for NeedsRedraw.
  DrawnFrameCounter = 0;
  RefPtr<TVideoFrameExtractor> E = Extractor && Extractor->IsOpen() ? Extractor->GetExtractor() : nullptr;
  if (!E || ClipDuration() <= 0) {
    if (!Hide) DrawPlaceholder(Drawer);
    return;
  }
  double T = ClipTime(Props->CurrentTime);
  TQorSlideHost* Host = GetSlideHost();
  if (Host && Host->WaitForFrames) {
    const double Rate = StreamParams().FrameRate;
    // Adds half a frame's time in milliseconds, 20 at 25 frames per second, so that the request
    // falls inside a frame and not on the border between two.
    if (Rate > 0) T += 500 / Rate;
    E->UpdateQueue(T);
    E->WaitFrame();
  } else if (Drawer->CaptureMode) {
    Extractor->SeekAndWait(T, true);
  }
  // In live drawing neither branch above has run: SetTime has moved the extractor, and what is
  // ready by now gets drawn.
  DrawFrames(Drawer, E.Get(), Hide, T);
}

void TQorVideo::DrawFrames(T3DDrawer* Drawer, TVideoFrameExtractor* E, bool Hide, double T) {
  auto* F0 = dynamic_cast<TVideoFrame3D*>(E->GetReadyFrame(0));
  if (!F0) return;  // nothing ready, or a frame this renderer cannot draw
  if (F0->IsContentLost()) {
    // The device dropped the picture: it is decoded again, and nothing is drawn meanwhile.
    E->Seek(T);
    return;
  }
  float P;
  int32_t Counter;
  bool Blending;
  {
    // The three values are read under the extractor's lock so that they belong together.
    ScopedEnter Guard(*E);
    P = E->BlendFactor;
    Counter = E->ChangeCount;
    Blending = E->FrameBlending && E->ReadyFrames.size() >= 2 && P > 0;
  }
  TVideoFrame3D* F1 = Blending ? dynamic_cast<TVideoFrame3D*>(E->GetReadyFrame(1)) : nullptr;
  // A lost second picture only ends the blending: with F1 null the weight becomes 0 and F0 is
  // drawn alone.
  if (F1 && F1->IsContentLost()) F1 = nullptr;
  // Hidden clips leave only here, after a lost picture has been sought again above.
  if (Hide) return;
  UpdateVideoShadow();
  if (ShadowEnable && Shadow) {
    T3DPoint C[4];
    // Corner 0 and its neighbours 1 and 3 give the shadow's origin and its two edges. The
    // opacities multiply as percentages: 50 and 60 give 30.
    GetCorners(C, 3, 0);
    Shadow->Draw(Drawer, C[0], TFloatPoint{}, T3DPoint{C[1].X - C[0].X, C[1].Y - C[0].Y, C[1].Z - C[0].Z},
                 T3DPoint{C[3].X - C[0].X, C[3].Y - C[0].Y, C[3].Z - C[0].Z}, ShadowDistance, float(ShadowAngle),
                 GetOpacity() * ShadowOpacity / 100,
                 uint32_t(DrawShadowColor.R) << 16 | uint32_t(DrawShadowColor.G) << 8 | DrawShadowColor.B);
  }
  const TVideoParams S = StreamParams();
  TVideoDrawParams Params;
  Params.Opacity = IsNestedOpacity() ? 100 : GetOpacity();
  Params.Antialias = Antialiased;
  Params.SourceRect = ContentRect;
  Params.FieldMode = VideoFieldMode(DeinterlaceType, S.Interlaced != 0, S.TopFieldFirst != 0, P);
  Params.Matrix = S.ColorMatrix;
  Params.ChromaKey = ChromaEnable;
  Params.KeyU = Chromakey[1];
  Params.KeyV = Chromakey[2];
  Params.KeyThreshold = ChromaDelta;
  Params.Grade = IsNestedColorisation() ? TColorGradeInfo{} : VideoGradeOf(GetColorGrade(Drawer));
  Params.BlendWeight = F1 ? P : 0;
  // Written as a negated comparison so that a NaN side ends here too, as an empty rectangle does.
  if (!(Params.SourceRect.Right > Params.SourceRect.Left && Params.SourceRect.Bottom > Params.SourceRect.Top)) return;

  // Kx and Ky relate the object's present size to its natural outer size: 400 over 800 gives 0.5,
  // which halves the axes. A zero outer size gives 1 instead of a division by zero.
  const double Kx = OuterSize.X != 0 ? Size.X / double(OuterSize.X) : 1;
  const double Ky = OuterSize.Y != 0 ? Size.Y / double(OuterSize.Y) : 1;
  T3DPoint AxisX = Scaled(Basis.A, Kx), AxisY = Scaled(Basis.B, Ky);
  const int32_t R = Rotation();
  const bool Quarter = ((R % 180) + 180) % 180 == 90;
  if (Quarter && OuterSize.X != 0 && OuterSize.Y != 0) {
    // AxisX is overwritten next, and AxisY still needs its old value.
    const T3DPoint OldX = AxisX;
    AxisX = Scaled(AxisY, OuterSize.Y / double(OuterSize.X));
    AxisY = Scaled(OldX, -OuterSize.X / double(OuterSize.Y));
  }
  // Holds for angles from 180 to 359. Negating both axes is a half turn, so 180 needs only this
  // step, while 270 gets the quarter turn above and this one.
  if (((R % 360) + 360) % 360 / 180 == 1) {
    AxisX = Scaled(AxisX, -1);
    AxisY = Scaled(AxisY, -1);
  }
  if (Border.EnableBorder) {
    // The border uses the unturned basis, as it follows the object's box, and is drawn before the
    // picture.
    const T3DPoint Placement[3] = {Basis.Origin, Basis.A, Basis.B};
    Drawer->DrawFrameBorder(Placement, TFloatPoint{-Position.X, -Position.Y}, Margin, Size, DrawBorderColor,
                            GetOpacity(), Antialiased);
  }
  // Ox and Oy are measured along the scaled axes, hence the division: a Position.X of 100 at Kx
  // 0.5 is 200.
  double Ox = Position.X / Kx, Oy = Position.Y / Ky;
  if (Border.EnableBorder) {
    Ox += Margin.X / Kx;
    Oy += Margin.Y / Ky;
  }
  if (Quarter && OuterSize.X != 0 && OuterSize.Y != 0) {
    // Measured from the outer box's centre, the origin turns with the picture.
    const double Cx = Position.X / Kx + OuterSize.X / 2, Cy = Position.Y / Ky + OuterSize.Y / 2;
    const double Dx = Ox - Cx, Dy = Oy - Cy;
    Ox = Cx + Dy * OuterSize.X / OuterSize.Y;
    Oy = Cy + Dx * OuterSize.Y / OuterSize.X;
  }
  const TFloatPoint Offset{float(ContentRect.Left - Ox), float(ContentRect.Top - Oy)};
  Drawer->ExtendPassBounds(Basis, Offset, AxisX, AxisY, ContentRect);
  F0->DrawFrame(F1, Basis.Origin, Offset, AxisX, AxisY, Params);
  // Counter was read before drawing, so a frame that arrives meanwhile still differs in
  // NeedsRedraw and brings another draw.
  DrawnFrameCounter = Counter;
}

void TQorVideo::UpdateVideoShadow() {
  if (!ShadowEnable || !(Size.X > 0 && Size.Y > 0)) return;
  ShadowParams.SetAlpha1(255);
  ShadowParams.SetAlpha2(255);
  ShadowParams.SetFillMode(8);
  // The shape is the box without its margins: a width of 420 with margin 10 leaves 400.
  ShadowParams.SetSourceRect(TFloatRect{0, 0, Size.X - 2 * Margin.X, Size.Y - 2 * Margin.Y});
  ShadowParams.SetImageIndex(0);
  ShadowParams.SetMargins(Margin);
  // The top byte of the border colour is its alpha: 0x80FFFFFF gives 128.
  ShadowParams.SetAlpha(uint8_t(Border.BorderColor >> 24));
  // The parameters are filled in on each call, but a shadow is built only when they differ from
  // those of the present one.
  if (Shadow && Shadow->Matches(ShadowParams)) return;
  TQorSlideHost* Host = GetSlideHost();
  Shadow = MakeShapeShadow(ShadowParams, Host ? Host->PictureSource() : TNamedImageSource());
}

// ---------------------------------------------------------------------------------------------
// Audio objects

void TQorAudio::Dispose() {
  PreviewImage.Reset();
  inherited::Dispose();
}

void TQorAudio::ReadParams(TQorObjectProps* AProps, bool Reload) {
  TQorObjectProps* P = AProps;
  ClipGUID = P->ReadString(u"ClipGUID", u"");
  TQorSlideHost* Host = GetSlideHost();
  TIniObject* Clip = ClipGUID.empty() ? nullptr : FindVideoClipNode(TracksOf(Host), ClipGUID);
  // A library clip gives the file name; without a GUID, or with one the library lacks, the
  // object's own key does.
  FileName = Clip ? Clip->ReadString(u"FileName", u"") : P->ReadString(u"FileName", u"");
  PreviewImage = FileName.empty() ? nullptr : LoadAudioPreviewImage(FileName);
  // The preview gives the object its size; without one the size is not touched here.
  if (PreviewImage) SetSize({float(PreviewImage->Params.Width), float(PreviewImage->Params.Height)});
  inherited::ReadParams(AProps, Reload);
}

void TQorAudio::DrawContent(T3DDrawer* Drawer) {
  if (!PreviewImage || !UsesScreenAspect() || IsHidden(this)) return;
  Drawer->DrawImage(PreviewImage.Get(), Basis.Origin, TFloatPoint{-Position.X, -Position.Y}, Basis.A, Basis.B,
                    UnitPictureParams(this, PreviewImage.Get()));
}

// ---------------------------------------------------------------------------------------------
// The factory and the image searches

namespace {

// These hold the handlers found at installation. What is no clip is passed on to them, so the
// hooks form a chain.
constinit TCreateShowObject PreviousCreate = nullptr;
constinit TFindIndexedImage PreviousFindIndexed = nullptr;
constinit TFindImageByIndex PreviousFindByIndex = nullptr;

TQorObject* MakeClipKind(TQorObjectType Type, TQorObject* Parent, TQorObjectProps* Props) {
  switch (Type) {
    case pot_Video: return MakeShowObject<TQorVideo>(Parent, Props);
    case pot_Audio: return MakeShowObject<TQorAudio>(Parent, Props);
    default: return PreviousCreate ? PreviousCreate(Type, Parent, Props) : nullptr;
  }
}

TQorVideo* AsPlainVideo(TQorObject* O) {
  // The exact type is compared, so an object of a class derived from TQorVideo is not taken.
  return O && typeid(*O) == typeid(TQorVideo) ? static_cast<TQorVideo*>(O) : nullptr;
}

TQorObject* AnswerVideo(TQorVideo* V, std::u16string& FileName, TPoint& PixelSize) {
  // FileName also carries the failure: a video whose wrapper has no clip node yet is still
  // answered, with the error text as its name.
  FileName = V->Extractor && V->Extractor->GetClipNode() ? V->ClipFileName() : u"Error: No SrcIni";
  PixelSize = V->GetContentPixelSize();
  return V;
}

TQorObject* FindIndexedVideo(TQorObject* Tree, std::u16string& FileName, TPoint& PixelSize) {
  // Only Tree itself is tested here; when it is no indexed video, the previous search gets the
  // same Tree.
  if (TQorVideo* V = AsPlainVideo(Tree); V && V->ImageIndex != TQorVideo::NoIndex)
    return AnswerVideo(V, FileName, PixelSize);
  return PreviousFindIndexed ? PreviousFindIndexed(Tree, FileName, PixelSize) : nullptr;
}

TQorObject* FindVideoByIndex(TQorObject* Tree, int32_t Index, std::u16string& FileName, TPoint& PixelSize) {
  // The test against NoIndex keeps a search for that very value from finding a video without an
  // index.
  if (TQorVideo* V = AsPlainVideo(Tree); V && V->ImageIndex != TQorVideo::NoIndex && V->ImageIndex == Index)
    return AnswerVideo(V, FileName, PixelSize);
  return PreviousFindByIndex ? PreviousFindByIndex(Tree, Index, FileName, PixelSize) : nullptr;
}

}  // namespace

void Initialize_QorVideoObject2() {
  // Without this check a second call would store MakeClipKind as its own predecessor, and creating
  // an object of another type would recurse without end.
  if (CreateShowObject == MakeClipKind) return;
  PreviousCreate = CreateShowObject;
  CreateShowObject = MakeClipKind;
  PreviousFindIndexed = FindIndexedImage;
  FindIndexedImage = FindIndexedVideo;
  PreviousFindByIndex = FindImageByIndex;
  FindImageByIndex = FindVideoByIndex;
}

}  // namespace app
