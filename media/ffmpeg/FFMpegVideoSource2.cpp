/*
 * Opens a video stream through one FFmpeg decoder and hands out its frames, found by index or by
 * time. The constructor picks hardware or software, builds the filter text, opens the decoder and
 * decodes the first picture, so a source whose Decoder is null is unusable. Access by index goes
 * through GoToFrame, which decodes on or calls SeekToFrame; SeekTime and NextFrame work by time.
 * Both copy methods then read whatever picture the decoder currently holds. The hardware slot
 * counter and the table of transform paths are shared by the sources, and the factory at the end
 * chains to the one installed before it.
 */
#include "media/ffmpeg/FFMpegVideoSource2.h"

#include <atomic>
#include <map>
#include <string>
#include <utility>

#include "foundation/BaseUtils.h"
#include "foundation/FileTypes.h"
#include "foundation/Lang.h"
#include "foundation/SysInfo.h"
#include "foundation/kvFileCopyUtils.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvTempManager.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxThreads2.h"
#include "imaging/SysImage.h"

namespace app {

namespace {

constinit TCreateFrameSourceHook PrevCreateFrameSource = nullptr;
constinit TFrameSourceExtensionHook PrevFrameSourceExtension = nullptr;
// Counts the sources whose UseHardware is true. TakeHardwareSlot raises it and GiveSlotBack lowers
// it, so that flag must not be cleared anywhere else or the slot is lost.
constinit std::atomic<int32_t> HardwareSlots{0};
constinit bool Initialized = false;

// The transform files of stabilization: one path per video name, in one temporary folder.
struct TTransformFiles {
  RefPtr<TSafeCriticalSection> Lock = New<TSafeCriticalSection>();
  std::u16string Folder;
  std::map<std::string, std::u16string> Paths;  // by the video's name without folder, UTF-8
};
// Made by Initialize_FFMpegVideoSource2 and deleted by the finalizer; it is null outside that
// span, and TransformFileName then returns an empty path.
constinit TTransformFiles* TransformFiles = nullptr;

// Counts first and checks afterwards, so two threads cannot both take the last slot. With ten in
// use the sum is 11, which is undone and refused; the counter can therefore stand above the limit
// for a moment.
bool TakeHardwareSlot() {
  if (HardwareSlots.fetch_add(1) + 1 <= TVideoSource2::MaxHardwareSlots) return true;
  HardwareSlots.fetch_sub(1);
  return false;
}

std::u16string PresetsFileName() { return IncludeTrailingBackslash(ProgramFolder) + u"videofilters.ini"; }

std::u16string CodecNameOf(int32_t CodecId) {
  switch (CodecId) {
    case AV_CODEC_ID_MPEG2VIDEO: return u"MPEG2";
    case AV_CODEC_ID_MPEG4: return u"MPEG4";
    case AV_CODEC_ID_H264: return u"H264";
    case AV_CODEC_ID_VP9: return u"VP9";
    case AV_CODEC_ID_HEVC: return u"HEVC";
    default: return u"OTHER";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int32_t TVideoSource2::ThreadCountFor(int32_t CodecId, bool MultiThreaded, int32_t Processors) {
  const bool Sliced = CodecId == AV_CODEC_ID_H264 || CodecId == AV_CODEC_ID_VP9 || CodecId == AV_CODEC_ID_HEVC ||
                      CodecId == AV_CODEC_ID_AV1;
  // Codecs outside the list get one thread even with MultiThreaded set. H264 on 16 processors gets
  // 16, on 8 it gets 6.
  const int32_t N = Sliced && MultiThreaded ? Processors : 1;
  return N == 8 ? 6 : N;
}

// The result goes into the input= option of the filter text, where a bare colon would end the
// option. C:\a.trf becomes C\\:\\\\a.trf.
std::u16string TVideoSource2::EscapeFilterPath(const std::u16string& Path) {
  std::u16string R;
  for (const char16_t C : Path) {
    if (C == u':')
      R += u"\\\\:";
    else if (C == u'\\')
      R += u"\\\\\\\\";
    else
      R += C;
  }
  return R;
}

std::u16string TVideoSource2::TransformFileName(const std::u16string& FileName) {
  if (!TransformFiles) return {};
  // Held until the new path is stored, so two threads asking for the same video get one path.
  ScopedEnter Guard(*TransformFiles->Lock);
  // The folder is dropped from the key, so videos of the same name in different folders share one
  // transform path.
  const std::string Key = UnicodeToUtf8(ExtractFileName(FileName));
  if (const auto It = TransformFiles->Paths.find(Key); It != TransformFiles->Paths.end()) return It->second;
  // The folder is made on first need, and again if it has been deleted meanwhile. A failure here
  // may throw, which BuildFilterDescription catches.
  if (TransformFiles->Folder.empty() || !DirectoryExists(TransformFiles->Folder))
    CreateTempFolder(TransformFiles->Folder, true, false);
  const std::u16string Path = IncludeTrailingBackslash(TransformFiles->Folder) + GUIDToString(CreateGUID()) + u".trf";
  TransformFiles->Paths[Key] = Path;
  return Path;
}

int32_t TVideoSource2::HardwareSlotsInUse() { return HardwareSlots.load(); }

TVideoSource2::TVideoSource2(RefPtr<TStream> AStream, const std::u16string& AFileName, const TVideoExtParams& Params)
    : FileName(AFileName),
      Stream(std::move(AStream)),
      Stabilize(Params.Stabilize != 0),
      Filter(Params.Filter),
      Denoise(Params.Denoise != 0),
      StabilizationMode(Params.StabilizationMode),
      DenoiseMode(Params.DenoiseMode),
      Zoom(Params.Zoom),
      MultiThreaded(Params.MultiThreaded != 0) {
  APP_ASSERT(Stream != nullptr, u"FFMpegVideoSource2");
  // The stream need not start at 0; ReopenInSoftware returns to this position.
  StreamStart = Stream->GetPosition();
  // TakeHardwareSlot stands last so that a slot is taken only when the other conditions hold.
  // Stabilization, denoising or a filter of its own keeps a clip in software.
  UseHardware = Params.UseHardware != 0 && !Stabilize && !Denoise && Filter.empty() && TakeHardwareSlot();
  Presets = New<TIniFile>();
  IniLoadFromFile(Presets, PresetsFileName());
  if (Open()) return;
  Decoder.Reset();
  // Open may already have given the slot back for an undemanding clip. UseHardware is then false
  // and there is no second try, since the first one ran in software.
  if (UseHardware) {
    ReopenInSoftware();
    if (Decoder) return;
  }
  Stream.Reset();
}

void TVideoSource2::Dispose() {
  Presets.Reset();
  PlaneConvertor.Reset();
  BitmapConvertor.Reset();
  RGBAConvertor.Reset();
  // The decoder reads from the stream, so it goes first.
  Decoder.Reset();
  Stream.Reset();
  GiveSlotBack();
  inherited::Dispose();
}

void TVideoSource2::GiveSlotBack() {
  // The flag makes a second call harmless: Open, ReopenInSoftware and Dispose may each call this,
  // but the counter drops once per slot taken.
  if (!UseHardware) return;
  UseHardware = false;
  HardwareSlots.fetch_sub(1);
}

// Without the GPU, from the start of the stream again; Decoder stays null when that fails too.
void TVideoSource2::ReopenInSoftware() {
  Decoder.Reset();
  // Must come before Open, which passes UseHardware on to the new decoder.
  GiveSlotBack();
  HasPicture = false;
  Stream->SetPosition(StreamStart);
  if (!Open()) Decoder.Reset();
}

// The show's own filter text wins over everything else. Otherwise stabilization comes first with
// denoising appended, and without a usable transform file only the denoising part, possibly empty,
// remains.
std::u16string TVideoSource2::BuildFilterDescription() {
  if (!Filter.empty()) return Filter;
  const std::u16string D = IniReadString(Presets, u"Main", DenoiseMode == 1 ? u"DenoiseStrong" : u"DenoiseMedium", u"");
  const std::u16string DenoiseOnly = Denoise ? D : std::u16string();
  if (!Stabilize) return DenoiseOnly;
  std::u16string Transform;
  try {
    Transform = TransformFileName(FileName);
  } catch (const Exception&) {
    return DenoiseOnly;  // no temporary folder for the table: no transform file either
  }
  if (Transform.empty() || !FileExists(Transform)) return DenoiseOnly;
  // FFmpeg reads a copy, so that the file may be replaced while the clip plays.
  std::u16string Input = Transform;
  try {
    std::u16string Folder;
    CreateTempFolder(Folder, true, false);
    const std::u16string Copy = IncludeTrailingBackslash(Folder) + ExtractFileName(Transform);
    if (CopyOneFile(Transform, Copy, false, false, true) == 0) Input = Copy;
  } catch (const Exception&) {
    // The transform file itself then.
  }
  const char16_t* Key = StabilizationMode == 1   ? u"StabilizationStrong"
                        : StabilizationMode == 2 ? u"StabilizationTripod"
                                                 : u"StabilizationMedium";
  // With the preset "p", Zoom 5 and the denoise preset "d" the text becomes
  // "p:zoom=5:input=<path>, d". The comma chains the second filter after the first.
  std::u16string R = IniReadString(Presets, u"Main", Key, u"") + u":zoom=" + IntToStr(Zoom) + u":input=" +
                     EscapeFilterPath(Input);
  if (Denoise) R += u", " + D;
  return R;
}

bool TVideoSource2::Open() {
  Decoder = New<TFFMpegVideo>();
  // FFmpeg sizes a frame by the header before it reads the data: a few bytes must not make it
  // allocate more than a whole picture may have.
  Decoder->MaxPixels = MaxWholePictureArea;
  // The limit and the filter text are set before the decoder opens. The hardware request and
  // thread count follow it, because they depend on the opened stream's codec and on IsDemanding.
  Decoder->FilterDescription = BuildFilterDescription();
  if (!Decoder->Open(Stream, FileName)) return false;
  if (!Decoder->IsDemanding()) GiveSlotBack();
  Decoder->UseHWRequest = UseHardware;
  Decoder->ThreadCount = ThreadCountFor(Decoder->Info.CodecID, MultiThreaded, GetProcessorCount());
  DecodedFrame = -1;
  // A stream counts as open only once a picture has come out of it. The interlacing flags are
  // taken from this first frame, which becomes frame 0.
  if (Decoder->DecodeNextFrame(-2147483647) && Decoder->Frame.Valid) {
    HasPicture = Decoder->Output != nullptr && Decoder->Frame.PixelFormat >= 0;
    Params.Interlaced = Decoder->Frame.Interlaced ? 1 : 0;
    Params.TopFieldFirst = Decoder->Frame.TopFieldFirst ? 1 : 0;
    DecodedFrame = 0;
  }
  FillParams();
  return HasPicture;
}

// A tag outranks the height: a 1080-line stream tagged SMPTE 170M stays BT.601. Only untagged
// streams are judged by height, so 576 lines give BT.601 and 720 give BT.709.
uint8_t VideoMatrixOf(int32_t ColorSpace, int32_t Height) {
  switch (ColorSpace) {
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return vm_BT2020;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return vm_BT601;
    // Untagged standard-definition video was made for television's BT.601.
    case AVCOL_SPC_UNSPECIFIED: return Height < 720 ? vm_BT601 : vm_BT709;
    default: return vm_BT709;
  }
}

void TVideoSource2::FillParams() {
  const TVideoStreamInfo& I = Decoder->Info;
  Params.Width = I.Width;
  Params.Height = I.Height;
  // The two numberings are crossed: ClassifyAspect gives 1 for 16:9, which is AspectCode 2, and 2
  // for 4:3, which is AspectCode 1.
  switch (ClassifyAspect(I.DisplayAspect)) {
    case 1: Params.AspectCode = 2; break;
    case 2: Params.AspectCode = 1; break;
    default: Params.AspectCode = 0; break;
  }
  Params.RateNum = I.FrameRate.num;
  Params.RateDen = I.FrameRate.den;
  Params.FrameRate = I.FrameRate.num != 0 && I.FrameRate.den != 0 ? double(I.FrameRate.num) / I.FrameRate.den : 0;
  Params.FrameCount = Decoder->FrameCount;
  Params.IsRGB = I.HasAlpha ? 1 : 0;
  Params.ColorMatrix = VideoMatrixOf(I.ColorSpace, I.Height);
  Params.TenBit = I.PixelFormat == AV_PIX_FMT_YUV420P10LE || I.PixelFormat == AV_PIX_FMT_P010LE ? 1 : 0;
  Params.Rotation = I.Rotation;
  Params.CodecName = CodecNameOf(I.CodecID);
  Params.AnimationMs = 0;
  // For 30000/1001 a frame lasts about 33366.67 microseconds. A rate with a zero part would divide
  // by zero, so both factors then keep their values, 0 in a new source.
  if (I.FrameRate.num != 0 && I.FrameRate.den != 0) {
    FrameDurationUs = 1000000.0 * I.FrameRate.den / I.FrameRate.num;
    FramesPerUs = 1 / FrameDurationUs;
  }
}

// Frame times are in microseconds and become milliseconds here. Index is -1 because access by time
// does not work out a frame number, and the end is a fixed FrameSpanMs after the start, whatever
// the clip's rate.
void TVideoSource2::FillInfo(TFrameInfo& Info) const {
  Info.Index = -1;
  Info.StartMs = static_cast<double>(Decoder->Frame.Time) / 1000;
  Info.EndMs = Info.StartMs + FrameSpanMs;
  Info.IsLast = 0;
}

int32_t TVideoSource2::FrameIndexOfDecoded() const {
  // Adding half a frame rounds to the nearest index. At 25 frames a second a frame stamped 79990
  // gives (20000 + 79990) / 40000 = 2.49, so 2; without the half it would be 1.
  return Trunc32((FrameDurationUs * 0.5 + static_cast<double>(Decoder->FrameTime)) * FramesPerUs);
}

// Seeks to frame Index; at the end of the file the last frame instead, which becomes LastFrame
// (and Index).
bool TVideoSource2::SeekToFrame(int32_t& Index) {
  FailureCount = 0;
  const int64_t Time = Trunc64(Index * FrameDurationUs);
  bool Ok = Decoder->SeekPrecise(Time) && Decoder->Output;
  // Truncation can put the time just before the frame: frame 1 at 30000/1001 begins at 33366.67
  // but 33366 is asked for. The second try asks for 33367.
  if (!Ok && !Decoder->IsEndOfStream()) Ok = Decoder->SeekPrecise(Time + 1) && Decoder->Output;
  // The wanted frame lies past the end, so the last frame decoded is sought instead. Storing it in
  // LastFrame lets GoToFrame cap later requests without running into the end again.
  if (!Ok && Decoder->IsEndOfStream() && Decoder->FrameTime != AV_NOPTS_VALUE) {
    Index = FrameIndexOfDecoded();
    Ok = Decoder->SeekPrecise(Trunc64(Index * FrameDurationUs));
    if (Ok) LastFrame = Index;
  }
  if (!Ok || !Decoder->Output) {
    DecodedFrame = -1;
    return false;
  }
  // Taken from the time of the frame that actually arrived, not from the index asked for.
  DecodedFrame = FrameIndexOfDecoded();
  return true;
}

bool TVideoSource2::GoToFrame(int32_t Index) {
  if (!Decoder) return false;
  int32_t N = std::max(Index, 0);
  // LastFrame is 0 until a seek has met the end of the file, so 0 means no cap.
  if (LastFrame > 0 && LastFrame < N) N = LastFrame;
  bool Ok = true;
  // Going back, or more than about 100 ms ahead, seeks; shorter steps decode on. At 25 frames a
  // second the limit is Trunc64(2.5) = 2, so from frame 10 frame 12 is decoded to and frame 13 is
  // sought. The 64-bit difference cannot overflow when DecodedFrame is -1.
  if (N < DecodedFrame || int64_t(N) - DecodedFrame > Trunc64(100000 * FramesPerUs)) {
    Ok = SeekToFrame(N);
  } else {
    while (DecodedFrame < N) {
      if (!Decoder->DecodeNextFrame(0)) {
        // The position is no longer known after a failure; -1 marks that.
        DecodedFrame = -1;
        Ok = false;
        break;
      }
      ++DecodedFrame;
    }
  }
  // A GPU decoder that keeps failing gives way to software.
  if (!Ok && !Decoder->IsEndOfStream() && HasPicture && UseHardware && ++FailureCount >= 6) {
    ReopenInSoftware();
    // This recurses at most once, because ReopenInSoftware has cleared UseHardware. Decoder is
    // null if the software attempt failed too.
    return Decoder && GoToFrame(N);
  }
  return Ok;
}

// Seeks, then decodes forward to the first frame no earlier than one average frame before the
// time. At 40000 microseconds a frame, 100 ms gives U = 100000 and M = 60000, so frames 0, 40000
// and 80000 are decoded and 80000 is kept.
bool TVideoSource2::SeekTime(double Ms, TFrameInfo& Info) {
  if (!Decoder) return false;
  const int64_t U = Trunc64(Ms * 1000);
  if (!Decoder->Seek(U)) return false;
  // The average frame duration; 0 when the frame count is unknown, which also avoids the division.
  const int64_t D = Decoder->FrameCount > 0 ? static_cast<uint32_t>(Decoder->Duration / Decoder->FrameCount) : 0;
  const int64_t M = U - D;
  int32_t Count = 0;
  int64_t Before = AV_NOPTS_VALUE, Last = AV_NOPTS_VALUE;
  bool Ok;
  do {
    Ok = Decoder->DecodeNextFrame(M);
    if (!Ok) break;
    ++Count;
    // Keeps the times of the last two frames: Before is the one to go back to if the latest has
    // overshot.
    Before = std::exchange(Last, Decoder->Frame.Time);
  } while (U != 0 && !Decoder->IsEndOfStream() && Decoder->Frame.Time < M);
  // One frame past the time: again from the seek point, up to the frame before it.
  if (Ok && !Decoder->IsEndOfStream() && Count > 1 && Decoder->Frame.Time > U && Decoder->Seek(U)) {
    for (int32_t I = 0; I < Count - 1; ++I)
      if (!(Ok = Decoder->DecodeNextFrame(Before)) || Decoder->IsEndOfStream()) break;
  }
  if (Ok) FillInfo(Info);
  return Ok;
}

bool TVideoSource2::NextFrame(TFrameInfo& Info) {
  if (!Decoder || !Decoder->DecodeNextFrame(0)) return false;
  FillInfo(Info);
  return true;
}

bool TVideoSource2::CopyFrameToImage(TYUVImage* Image) {
  if (!Decoder || !Decoder->Output || !Image) return false;
  const TFFPicture P = TFFPicture::Of(Decoder->Output);
  const int32_t F = Decoder->Frame.PixelFormat;
  const bool Rgba = FFPixelFormatIsRGBAVideo(F);
  // Each kind of target has its own converter, because changing a converter's target format
  // invalidates its cached context.
  RefPtr<TFFVideoFormatConvertor>& Convertor = Rgba ? RGBAConvertor : PlaneConvertor;
  bool Done;
  if (Level > 0)
    Done = FFFrameToTextureScaled(Image, P, F, Decoder->Frame.Interlaced, Convertor);
  else
    Done = Rgba ? FFFrameToRGBATexture(Image, P, F, Convertor) : FFFrameToTexture(Image, P, F, Convertor);
  // Only after a successful copy, so planes that were not filled are not prepared.
  if (Done) Image->PrepareTextures();
  return Done;
}

bool TVideoSource2::CopyFrameToBitmap(TBitmap* Bitmap) {
  if (!Decoder || !Decoder->Output || !Bitmap) return false;
  const TFFPicture P = TFFPicture::Of(Decoder->Output);
  const int32_t F = Decoder->Frame.PixelFormat;
  // The scaled copy goes by the bitmap's own size, so the caller must give it the level's size
  // beforehand.
  if (Level > 0) return FFFrameToBitmapScaled(Bitmap, P, F, Decoder->Frame.Interlaced, BitmapConvertor);
  return FFFrameToBitmap24(Bitmap, P, F, BitmapConvertor);
}

TFloatPoint TVideoSource2::LevelScale() {
  // Full size counts as 1, and so does a picture without a size, which would otherwise divide by
  // zero. A level 960 wide of a 1920 picture gives 0.5.
  if (Level == 0 || Params.Width < 1 || Params.Height < 1) return {1, 1};
  const TBitmapSize S = LevelSize();
  return {float(S.Width) / float(Params.Width), float(S.Height) / float(Params.Height)};
}

std::u16string TVideoSource2::GetPixelFormatName() {
  // No decoder and no known format both read as "None".
  const int32_t F = Decoder ? Decoder->Frame.PixelFormat : -1;
  switch (F) {
    case -1: return u"None";
    case AV_PIX_FMT_YUV420P: return u"YUV420P";
    case AV_PIX_FMT_YUVJ420P: return u"YUVJ420P";
    case AV_PIX_FMT_NV12: return u"NV12";
    case AV_PIX_FMT_YUV420P10LE: return u"YUV420P10LE";
    case AV_PIX_FMT_P010LE: return u"YUVP010LE";
    default: return u"Unknown #" + IntToStr(F);
  }
}

// ---------------------------------------------------------------------------------------------

RefPtr<TFrameSource> FFMpegFrameSourceHook(RefPtr<TStream> Stream, const std::u16string& FileName,
                                          const TVideoExtParams& Params) {
  if (!Stream) return nullptr;
  // The failed attempt has read from the stream, so the position is restored before the previous
  // factory gets it.
  const int64_t Start = Stream->GetPosition();
  RefPtr<TVideoSource2> S = New<TVideoSource2>(Stream, FileName, Params);
  // The constructor reports failure only through a null Decoder, so this is the test of success.
  if (S->Decoder) return S;
  S.Reset();
  Stream->SetPosition(Start);
  return PrevCreateFrameSource ? PrevCreateFrameSource(std::move(Stream), FileName, Params) : nullptr;
}

bool FFMpegFrameSourceExtension(const std::u16string& FileName) {
  if (IndexOfFileExt(FileName, FFMpegVideoFileTypes) >= 0) return true;
  // With no earlier predicate installed, an extension outside the list is accepted as well.
  return PrevFrameSourceExtension ? PrevFrameSourceExtension(FileName) : true;
}

void Initialize_FFMpegVideoSource2() {
  if (Initialized) return;
  Initialized = true;
  Initialize_FFMpegDll2();
  // The earlier hooks are kept so that streams and extensions not taken here are passed on to
  // them.
  PrevCreateFrameSource = std::exchange(CreateFrameSourceHook, &FFMpegFrameSourceHook);
  PrevFrameSourceExtension = std::exchange(IsFrameSourceExtensionHook, &FFMpegFrameSourceExtension);
  if (!TransformFiles) TransformFiles = new TTransformFiles();
  RegisterModuleFinalizer(&Finalize_FFMpegVideoSource2);
}

void Finalize_FFMpegVideoSource2() {
  if (!Initialized) return;
  Initialized = false;
  // Puts back the hooks saved at initialization. A module that installed its own on top afterwards
  // must be undone first, or its hook is lost here.
  CreateFrameSourceHook = std::exchange(PrevCreateFrameSource, nullptr);
  IsFrameSourceExtensionHook = std::exchange(PrevFrameSourceExtension, nullptr);
  delete std::exchange(TransformFiles, nullptr);
}

}  // namespace app
