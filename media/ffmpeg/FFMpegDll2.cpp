// The FFmpeg gate, stream access and video decoder.
#include "media/ffmpeg/FFMpegDll2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"
#include "foundation/kxStringUtils.h"
#include "media/ffmpeg/FFmpegOwners.h"
#include "media/ffmpeg/_MyUtils.h"

namespace app {

namespace {

void Log(const std::u16string& Text) { GetGlobalLog()->Add(Text); }

// ---------------------------------------------------------------------------------------------
// Gate state. Start-up and the constructors of FFmpeg objects on any thread come here; the
// lock is recursive because the hardware set-up asks the gate again.

std::recursive_mutex GateLock;
std::u16string FFMpegFolder = u"%APPPATH%\\ffmpeg";
// A request of 0 stands for this set. The filter library is not in it, so filter code asks
// FilterLibraryLoaded before it builds a graph.
constexpr TLibraries DefaultLibraries = LibrarySet(avUtil) | LibrarySet(swScale) | LibrarySet(swResample) |
                                        LibrarySet(avCodec) | LibrarySet(avFormat);
constexpr TLibraries AllLibraries = 0xFFFF;
constexpr bool HardwareSwitch = true;
// What the last load attempt from LastFolder asked for, whether or not it succeeded; LoadedFlag
// says which. The gate compares new requests with it.
TLibraries LoadedSet = 0;
// The folder of the last load attempt as it was set, before expansion, so that it compares
// directly with FFMpegFolder. Empty until the first attempt.
std::u16string LastFolder;
bool LoadedFlag = false;

// The deferred folder search. Its own lock: the user-interface thread hands a search over while
// another thread may hold the gate for a load that takes a second.
std::mutex SearchLock;
TFFmpegFolderSearch PendingSearch;

// Called with the gate's lock held.
void RunPendingSearch() {
  // The search is moved out under its lock and called after the lock is released. It can therefore
  // defer another search without deadlock, and when it calls the gate again the inner call finds
  // nothing pending and does not recurse.
  TFFmpegFolderSearch Search;
  {
    std::lock_guard Guard(SearchLock);
    Search = std::exchange(PendingSearch, nullptr);
  }
  if (Search) Search();
}

// ---------------------------------------------------------------------------------------------
// Hardware state: one device for the process, shared by every decoder that decodes on it.

std::u16string HWDeviceName;
AVHWDeviceType HWDeviceType = AV_HWDEVICE_TYPE_NONE;
// Atomic because HWGetFormat reads it from inside a decoder's call, without the gate's lock. -1
// means no usable surface format.
std::atomic<int32_t> HWPixelFormat{-1};
// The process's own reference, guarded by GateLock. Decoders get references of their own through
// HWDeviceReference, so dropping this one does not pull the device from under a codec context that
// is still open.
AVBufferRef* HWDevice = nullptr;
bool HWSetupDone = false;
// One use for each live TFFMpegVideo plus one taken by SetUpHardware. The set-up's use keeps the
// device alive while no video exists; Finalize_FFMpegDll2 gives it back.
std::atomic<int32_t> HWUsers{0};
std::atomic<bool> HWAvailable{false};
std::u16string HWInfo;

void SetUpHardware();

// fetch_sub returns the count before the subtraction, so only the call that takes it from 1 to 0
// goes on to free the device. With the set-up's use and two videos the count is 3, and the third
// release frees it.
void ReleaseHardwareUser() {
  if (HWUsers.fetch_sub(1) != 1) return;
  std::lock_guard Guard(GateLock);
  if (HWDevice && ff::av_buffer_unref) ff::av_buffer_unref(&HWDevice);
  HWAvailable = false;
}

// A new reference to the device for a decoder, or null.
AVBufferRef* HWDeviceReference() {
  std::lock_guard Guard(GateLock);
  return HWDevice ? ff::av_buffer_ref(HWDevice) : nullptr;
}

// A decoder that decodes on the device may only choose the device's surfaces.
AVPixelFormat HWGetFormat(AVCodecContext*, const AVPixelFormat* Formats) {
  // FFmpeg ends the list of offered formats with AV_PIX_FMT_NONE, which is why the walk needs no
  // length.
  for (const AVPixelFormat* F = Formats; F && *F != AV_PIX_FMT_NONE; ++F)
    if (*F == HWPixelFormat.load()) return *F;
  try {
    Log(u"ffmpeg: Failed to get HW surface format.");
  } catch (...) {
    // Nothing may leave FFmpeg's call; the format choice fails either way.
  }
  return AV_PIX_FMT_NONE;
}

// One entry point from each of the five default libraries stands for its whole library; a null
// pointer means that library is not loaded.
bool DefaultLibrariesLoaded() {
  return ff::av_malloc && ff::sws_scale && ff::swr_init && ff::avcodec_send_packet && ff::avformat_open_input;
}

bool FilterLibraryLoaded() { return ff::avfilter_graph_alloc != nullptr; }

// Times tick in the stream's time base; a zero denominator counts as num/num, else 1/1.
AVRational FixedTimeBase(AVRational TB) {
  // Rescaling needs a denominator above zero. A base of 5/0 becomes 5/5, one second per tick, and
  // 0/0 ends as 1/1.
  if (TB.den == 0) TB.den = TB.num;
  if (TB.den == 0) TB = {1, 1};
  return TB;
}

// For a stream that ticks in 1/90000 s, a time of 180000 gives 2000000. The caller has to rule out
// AV_NOPTS_VALUE first, since it would be rescaled like any other number.
int64_t ToMicroseconds(int64_t Time, AVRational TimeBase) {
  return ff::av_rescale_q(Time, FixedTimeBase(TimeBase), FFMicroseconds);
}

// Wrapping arithmetic: timestamps come from the file.
int64_t WrapSub(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) - static_cast<uint64_t>(B)); }
// Signed overflow is undefined, unsigned overflow wraps, hence the casts: the largest int64_t plus
// 1 gives the smallest one.
int64_t WrapAdd(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) + static_cast<uint64_t>(B)); }

// FFmpeg keeps bit rates in 64 bits, the info records in 32: 3000000000 becomes 2147483647 instead
// of a negative number.
int32_t ClampToInt32(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// -1 stands for no ratio; GetVideoStreamInfo tests for it before it falls back to the picture's
// own proportions.
float Quotient(AVRational R) { return R.den != 0 ? static_cast<float>(R.num) / static_cast<float>(R.den) : -1.0f; }

// A colour field of FFmpeg's, read as the integer it holds: a damaged stream can leave any value
// in it, and loading one its enumeration does not name is undefined. Values FFmpeg does not know
// (at or above Count) become Unspecified.
template <class E>
int32_t ColourField(const E& Field, int32_t Count, int32_t Unspecified) {
  // The copy below reads exactly four bytes, so an enumeration of another size must not compile.
  static_assert(sizeof(E) == sizeof(int32_t));
  int32_t Value;
  std::memcpy(&Value, &Field, sizeof(Value));
  return Value >= 0 && Value < Count ? Value : Unspecified;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The gate

void SetFFMpegFolder(const std::u16string& Folder) {
  // Only stores the name. The next LoadFFMpegLibraries call notices that it differs from
  // LastFolder, unloads what came from the old folder and loads from this one.
  std::lock_guard Guard(GateLock);
  FFMpegFolder = Folder;
}

std::u16string GetFFMpegFolder() {
  std::lock_guard Guard(GateLock);
  return FFMpegFolder;
}

void DeferFFmpegFolderSearch(TFFmpegFolderSearch Search) {
  // Declared before the guard so that it is destroyed after the lock is released: whatever the
  // replaced search held may run code of its own when it goes.
  TFFmpegFolderSearch Replaced;
  std::lock_guard Guard(SearchLock);
  Replaced = std::exchange(PendingSearch, std::move(Search));
}

// True from the hand-over until the next gate call takes the search out. While the search itself
// runs the answer is already false.
bool FFmpegFolderSearchPending() {
  std::lock_guard Guard(SearchLock);
  return static_cast<bool>(PendingSearch);
}

// Every FFmpeg user comes through here. The result for a folder is remembered: a loaded set
// answers true at once for any subset of it, and a failed set answers false without touching the
// disk. A new folder starts over. The lock is held throughout, so a second thread waits for a
// running load instead of starting another.
bool LoadFFMpegLibraries(TLibraries Libraries) {
  std::lock_guard Guard(GateLock);
  RunPendingSearch();  // it sets the folder and loads from it through this gate
  TFFLoader* Loader = GetFFLoader();
  // With an empty folder the gate refuses before it changes any state, so libraries that are
  // already loaded stay loaded.
  if (FFMpegFolder.empty() || !Loader) return false;
  if (Libraries == 0) Libraries = DefaultLibraries;
  if (FFMpegFolder != LastFolder) {
    if (!LastFolder.empty()) Loader->Unload(AllLibraries);
    LastFolder = FFMpegFolder;
    LoadedSet = Libraries;
  } else if (LoadedFlag) {
    if ((Libraries & ~LoadedSet) == 0) return true;
    // The loader is asked again for the union, not just for the new part: with 0b00011 loaded and
    // 0b00100 wanted, Load gets 0b00111.
    LoadedSet |= Libraries;
  } else {
    // This folder failed for these libraries already: not tried again.
    if ((Libraries & LoadedSet) == LoadedSet) return false;
    // Reached when the request leaves out part of the set that failed, since a smaller set may
    // load where the larger did not. A request that contains the whole failed set was refused just
    // above.
    LoadedSet = Libraries;
  }
  Loader->Folder = ExpandFilePath(LastFolder);
  LoadedFlag = Loader->Load(LoadedSet);
  // Runs after each successful load; HWSetupDone makes the later calls return early.
  if (LoadedFlag && HardwareSwitch) SetUpHardware();
  return LoadedFlag;
}

bool FFHardwareAvailable() { return HWAvailable; }

std::u16string FFHardwareInfo() {
  std::lock_guard Guard(GateLock);
  return HWInfo;
}

namespace {

void SetUpHardware() {
  std::lock_guard Guard(GateLock);
  // The gate is asked before HWSetupDone is read, and that order matters. If the first load wanted
  // fewer than the default libraries, this call loads the rest and comes back into this function,
  // which completes the set-up. The outer call then finds HWSetupDone set and leaves.
  if (!LoadFFMpegLibraries(0) || HWSetupDone) return;
  HWSetupDone = true;
  // Takes the set-up's own use. A device can already exist when the module was finalized and
  // started again while videos were still alive; they kept it, so it is used on.
  if (HWUsers.fetch_add(1) + 1 > 1 && HWDevice) return;
  HWDeviceName = u"d3d11va";
  HWDeviceType = ff::av_hwdevice_find_type_by_name("d3d11va");
  // The pixel format stored here is the one HWGetFormat insists on, so it has to be the surface
  // format that belongs to the device type.
  switch (HWDeviceType) {
    case AV_HWDEVICE_TYPE_CUDA:
      HWPixelFormat = AV_PIX_FMT_CUDA;
      HWInfo = u"AV_HWDEVICE_TYPE_CUDA";
      break;
    case AV_HWDEVICE_TYPE_DXVA2:
      HWPixelFormat = AV_PIX_FMT_DXVA2_VLD;
      HWInfo = u"AV_HWDEVICE_TYPE_DXVA2";
      break;
    case AV_HWDEVICE_TYPE_VIDEOTOOLBOX:
      HWPixelFormat = AV_PIX_FMT_VIDEOTOOLBOX;
      HWInfo = u"AV_HWDEVICE_TYPE_VIDEOTOOLBOX";
      break;
    case AV_HWDEVICE_TYPE_D3D11VA:
      HWPixelFormat = AV_PIX_FMT_D3D11;
      HWInfo = u"AV_HWDEVICE_TYPE_D3D11VA";
      break;
    default:
      HWPixelFormat = -1;
      HWInfo = u"AV_HWDEVICE_TYPE_NONE";
      break;
  }
  // A null device name lets FFmpeg open the default adapter. When this fails HWDevice stays null
  // and decoders use the processor.
  int Result = ff::av_hwdevice_ctx_create(&HWDevice, HWDeviceType, nullptr, nullptr, 0);
  if (Result < 0) Log(u"ffmpeg: Failed to create specified HW device.");
  if (HWPixelFormat == -1) {
    Result = -1;
    Log(u"ffmpeg: Cannot support \"" + HWDeviceName + u"\" in this example.");
  }
  // Needs both a device and a known surface format; the branch above turns Result negative when
  // only the format is missing. NewDecoderContext reads this flag to choose between device and
  // processor.
  HWAvailable = Result >= 0;
  HWInfo += HWAvailable ? u"=OK" : u"=Failed";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Custom input

int FFReadCallback(void* Opaque, uint8_t* Buffer, int Size) {
  // FFmpeg expects a positive byte count, AVERROR_EOF at the end or another negative error. A
  // count of 0 is not a valid answer, so it is turned into the end of the file.
  auto* Source = static_cast<TStream*>(Opaque);
  if (!Source || !Buffer || Size <= 0) return AVERROR_EOF;
  try {
    const int32_t N = Source->Read(Buffer, Size - 1, 0, Size);
    return N > 0 ? N : AVERROR_EOF;
  } catch (...) {
    // An exception must not travel through FFmpeg's C frames, so it becomes an error code here;
    // FFSeekCallback does the same.
    return AVERROR(EIO);
  }
}

int64_t FFSeekCallback(void* Opaque, int64_t Offset, int Whence) {
  auto* Source = static_cast<TStream*>(Opaque);
  if (!Source) return AVERROR(EINVAL);
  // The force flag only tells a network source to seek even when that is slow.
  Whence &= ~AVSEEK_FORCE;
  try {
    // This request only asks for the length and must leave the position where it is.
    if (Whence == AVSEEK_SIZE) return Source->GetSize();
    int64_t Base = 0;
    switch (Whence) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        Base = Source->GetPosition();
        break;
      case SEEK_END:
        Base = Source->GetSize();
        break;
      default:
        return AVERROR(EINVAL);
    }
    // The sum is tested by subtraction before it is formed, because signed overflow is undefined.
    // A target before the start is refused too: Base 100 with Offset -101 gives EINVAL and the
    // position stays.
    if ((Offset > 0 && Base > std::numeric_limits<int64_t>::max() - Offset) || Base + Offset < 0)
      return AVERROR(EINVAL);
    Source->SetPosition(Base + Offset);
    return Base + Offset;
  } catch (...) {
    return AVERROR(EIO);
  }
}

// ---------------------------------------------------------------------------------------------
// TFFAVStream

TFFAVStream::TFFAVStream(int32_t AKind) : Kind(AKind) {
  // Whether the libraries came is asked again by Open (DefaultLibrariesLoaded).
  static_cast<void>(LoadFFMpegLibraries(0));
}

// Builds the input in the order source, format context, buffer, I/O context, open, probe. Each
// failure goes through Close, which copes with whichever of these exist, so a false result leaves
// the object closed and ready for another Open.
bool TFFAVStream::Open(TStream* ASource, const std::u16string& Name) {
  APP_ASSERT(ASource != nullptr);
  Close();
  if (!DefaultLibrariesLoaded()) return false;
  // FFmpeg gets this stream as a bare pointer for its callbacks; the reference held here keeps it
  // alive as long as the I/O context can call them.
  Source = RefPtr<TStream>(ASource);
  FormatContext = ff::avformat_alloc_context();
  if (!FormatContext) {
    Close();
    return false;
  }
  // Has to come from av_malloc, because FFmpeg may free or replace the buffer itself.
  auto* Buffer = static_cast<uint8_t*>(ff::av_malloc(IOBufferSize));
  if (Buffer)
    IOContext = ff::avio_alloc_context(Buffer, IOBufferSize, 0, Source.Get(), &FFReadCallback, nullptr, &FFSeekCallback);
  if (!IOContext) {
    // Covers both failures: av_free accepts null when the buffer could not be had, and frees it
    // when only the context is missing.
    ff::av_free(Buffer);
    Close();
    return false;
  }
  OwnsIOBuffer = true;
  FormatContext->pb = IOContext;
  // The custom flag keeps avformat_close_input from closing the I/O context, which Close frees
  // itself. Non-blocking reads may answer EAGAIN; ReadPacket retries those.
  FormatContext->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NONBLOCK;
  // On failure FFmpeg frees the format context (and sets it to null); the input stays ours.
  if (ff::avformat_open_input(&FormatContext, UnicodeToUtf8(Name).c_str(), nullptr, nullptr) < 0) {
    Close();
    return false;
  }
  // Learning the streams may decode a frame of each: with a bound, of no more pixels than it.
  std::vector<AVDictionary*> Options(MaxPixels > 0 ? FormatContext->nb_streams : 0, nullptr);
  // avformat_find_stream_info takes an array with one dictionary per stream, so each stream known
  // at this point gets its own. Without a bound the array is empty and null is passed instead.
  for (AVDictionary*& O : Options) ff::av_dict_set(&O, "max_pixels", std::to_string(MaxPixels).c_str(), 0);
  const int Found = ff::avformat_find_stream_info(FormatContext, Options.empty() ? nullptr : Options.data());
  // FFmpeg leaves the entries it did not use in the dictionaries, so they are freed whether or not
  // the probe succeeded.
  for (AVDictionary*& O : Options) ff::av_dict_free(&O);
  if (Found < 0) {
    Close();
    return false;
  }
  // Probing can run into the end of a short file. Without this, reading would begin with the
  // probe's end or error still noted.
  IOContext->eof_reached = 0;
  IOContext->error = 0;
  return true;
}

// May be called at any stage of Open and repeatedly. The codec context in Packet is only borrowed
// from the video or audio object, so it is forgotten here and not freed.
void TFFAVStream::Close() {
  EndOfFile = ReadErrorSeen = false;
  LastFrameTime = AV_NOPTS_VALUE;
  if (Packet.Packet) ff::av_packet_free(&Packet.Packet);
  // Also clears Opened, which lets OpenDecoder make a decoder for the next file.
  Packet = TPacketRecord{};
  // The input is closed first: closing may still read through it.
  AVIOContext* IO = std::exchange(IOContext, nullptr);
  if (FormatContext) ff::avformat_close_input(&FormatContext);
  if (IO) {
    // FFmpeg may have replaced the buffer it was given: the one it holds now is freed.
    if (OwnsIOBuffer) ff::av_freep(&IO->buffer);
    ff::avio_context_free(&IO);
  }
  OwnsIOBuffer = false;
  // Released last, since the callbacks may use it until the input and its I/O context are gone.
  Source.Reset();
}

TFileStreamInfo TFFAVStream::GetFileInfo() const {
  TFileStreamInfo I;
  if (!FormatContext) return I;
  I.StartTime = FormatContext->start_time;
  // FFmpeg gives a file's duration in microseconds; -1 stands for unknown.
  I.Duration = FormatContext->duration == AV_NOPTS_VALUE ? -1 : FormatContext->duration;
  I.BitRate = ClampToInt32(FormatContext->bit_rate);
  const AVDictionary* M = FormatContext->metadata;
  I.Year = StrToIntDef(FFDictGet(M, u"year", u""), 0);
  I.Track = StrToIntDef(FFDictGet(M, u"track", u""), 0);
  I.Title = FFDictGet(M, u"title", u"");
  I.Author = FFDictGet(M, u"author", u"");
  I.Copyright = FFDictGet(M, u"copyright", u"");
  I.Comment = FFDictGet(M, u"comment", u"");
  I.Album = FFDictGet(M, u"album", u"");
  I.Genre = FFDictGet(M, u"genre", u"");
  return I;
}

// Called once the decoder has given all it can for the current packet. Unreferencing also wipes
// the packet's times and stream index, so callers read those first.
void TFFAVStream::ReleasePending() {
  if (Packet.Packet) ff::av_packet_unref(Packet.Packet);
  Packet.Pending = false;
}

// Hands the decoder one packet of the chosen stream. True means that frames may be waiting: the
// caller draws them with avcodec_receive_frame until it answers EAGAIN or the end, calls
// ReleasePending and comes back. While Pending is set further calls read nothing, so one packet
// can serve several frames. False without EndOfFile is an error at this point in the file, not its
// end.
bool TFFAVStream::ReadPacket() {
  if (Packet.Pending) return true;
  if (!FormatContext || !Packet.Packet || !Packet.CodecContext) return false;
  for (;;) {
    int R = ff::av_read_frame(FormatContext, Packet.Packet);
    if (R == AVERROR(EAGAIN)) continue;
    if (R < 0) {
      const bool AtEnd = R == AVERROR_EOF;
      // The end takes two rounds. The first AVERROR_EOF sets ReadErrorSeen and sends the null
      // packet below, so the frames still held come out. When the decoder is empty the caller
      // releases and reads again; the second AVERROR_EOF finds ReadErrorSeen set and raises
      // EndOfFile.
      if (ReadErrorSeen) {
        if (AtEnd || R == AVERROR(EPIPE) || ff::avio_feof(FormatContext->pb)) EndOfFile = true;
      } else {
        ReadErrorSeen = true;
      }
      if (!AtEnd || EndOfFile) return false;
      // The first end of the file: the decoder gives up the frames it still holds.
      R = ff::avcodec_send_packet(Packet.CodecContext, nullptr);
      // The decoder was told of the end before and has nothing more to give.
      if (R == AVERROR_EOF) {
        EndOfFile = true;
        ReleasePending();
        return false;
      }
      // No packet is attached here; Pending only says that the decoder still has frames to hand
      // over.
      Packet.Pending = true;
      return true;
    }
    if (Packet.Packet->stream_index != Packet.StreamIndex) {
      ff::av_packet_unref(Packet.Packet);
      continue;
    }
    // A refused packet is dropped, so the next call carries on with the one after it.
    if (ff::avcodec_send_packet(Packet.CodecContext, Packet.Packet) < 0) {
      ReleasePending();
      return false;
    }
    Packet.Pending = true;
    return true;
  }
}

// Works with CodecContext null, before any decoder is open. Whatever the result, the decoder is
// flushed and the packet in hand is gone, so the caller has to drop its own frames too.
bool TFFAVStream::Seek(AVCodecContext* CodecContext, int32_t StreamIndex, int64_t TimeUs, int32_t Flags) {
  if (!FormatContext) return false;
  if (StreamIndex >= static_cast<int32_t>(FormatContext->nb_streams)) return false;
  int64_t Time = TimeUs;
  // FFmpeg wants the time in the stream's units when a stream is named, and in microseconds for
  // index -1. Two seconds in a 1/90000 base become 180000. Bit 2 in Flags says that the time is in
  // stream units already.
  if ((Flags & 2) == 0 && StreamIndex >= 0)
    Time = ff::av_rescale_q(TimeUs, FFMicroseconds, FixedTimeBase(FormatContext->streams[StreamIndex]->time_base));
  // Frames from the old position must not come out after the seek, and a decoder that has been
  // told of the end takes packets again only after a flush.
  if (CodecContext) ff::avcodec_flush_buffers(CodecContext);
  EndOfFile = ReadErrorSeen = false;
  // Backward picks a key frame at or before the time, from which decoding can start; callers then
  // decode forward to the exact place.
  int R = ff::av_seek_frame(FormatContext, StreamIndex, Time, AVSEEK_FLAG_BACKWARD);
  // Audio tries again without asking for a key frame, for inputs whose index offers none that
  // fits.
  if (R < 0 && Kind == KindAudio) R = ff::av_seek_frame(FormatContext, StreamIndex, Time, AVSEEK_FLAG_ANY);
  if (R < 0) Log(u"ffmpeg: Could not seek to position");
  ReleasePending();
  return R >= 0;
}

void TFFAVStream::Dispose() {
  Close();
  inherited::Dispose();
}

// The name is that of the decoder FFmpeg picks for the id, and empty if it has none.
// TFFMpegAudio::Seek compares the result with MP2 and AC3, so the upper case is relied on.
std::u16string FFCodecDisplayName(int32_t CodecId) {
  if (!ff::avcodec_find_decoder) return {};
  const AVCodec* Decoder = ff::avcodec_find_decoder(static_cast<AVCodecID>(CodecId));
  if (!Decoder || !Decoder->name) return {};
  const std::string Name = Decoder->name;
  if (Name == "h264") return u"H.264";
  if (Name == "mpeg2video") return u"MPEG2";
  return UpperCase(FFText(Decoder->name));
}

// ---------------------------------------------------------------------------------------------
// TFFMpegVideo

TFFMpegVideo::TFFMpegVideo() : Stream(New<TFFAVStream>(TFFAVStream::KindVideo)) { HWUsers.fetch_add(1); }

// Close still uses Stream, so Stream goes after it. The hardware use taken in the constructor is
// given back once the decoder and its frames are gone.
void TFFMpegVideo::Dispose() {
  FormatConvertor.Reset();
  Close();
  Stream.Reset();
  ReleaseHardwareUser();
  inherited::Dispose();
}

bool TFFMpegVideo::Open(TStream* Source, const std::u16string& Name) {
  Close();
  // Set before the stream opens, because the probe inside Open already decodes pictures and needs
  // the bound.
  Stream->MaxPixels = MaxPixels;
  const bool Opened = Stream->Open(Source, Name);
  RefreshInfo();
  return Opened;
}

// Frames and decoder go before the stream is closed. Clearing HWLatched lets the next file take up
// a changed hardware request.
void TFFMpegVideo::Close() {
  FreeFrames();
  FreeDecoder();
  FreeFilterGraph();
  Stream->Close();
  HWLatched = false;
  UseHWDecoding = false;
  EndOfStream = false;
  Frame = TFFFrameRecord{};
  FrameTime = AV_NOPTS_VALUE;
  CurrentStream = SeekStream = -1;
  RefreshInfo();
}

// -1 in the counts means no file is open, while 0 video streams means a file without video. Runs
// on every Open and Close, including failed ones, so the fields do not describe an earlier file.
void TFFMpegVideo::RefreshInfo() {
  StreamCount = VideoStreamCount = FirstVideoStream = -1;
  Duration = -1;
  FrameCount = 0;
  Info = TVideoStreamInfo{};
  const AVFormatContext* C = Stream->FormatContext;
  if (!C) return;
  StreamCount = static_cast<int32_t>(C->nb_streams);
  VideoStreamCount = 0;
  for (int32_t I = 0; I < StreamCount; ++I) {
    const AVStream* S = C->streams[I];
    // Cover art rides in a video stream of its own that holds one picture.
    if (S->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || S->disposition == AV_DISPOSITION_ATTACHED_PIC) continue;
    if (VideoStreamCount++ == 0) FirstVideoStream = I;
  }
  // Index -1 resolves through FirstVideoStream, so this has to follow the loop.
  Info = GetVideoStreamInfo(-1);
  Duration = C->duration == AV_NOPTS_VALUE ? -1 : C->duration;
  if (VideoStreamCount >= 1 && Info.FrameRate.den >= 1) {
    const int64_t D = Info.DurationUs >= 1 ? Info.DurationUs : Duration;
    // Ten seconds at 30000/1001 give 299.7, which rounds to 300 frames. An unknown duration of -1
    // gives a tiny negative number that rounds to 0.
    const double Count = static_cast<double>(D) / 1000000.0 * Info.FrameRate.num / Info.FrameRate.den;
    // Clamped before rounding, since llround of a value beyond its range has no defined result;
    // damaged durations and rates can produce one.
    FrameCount = std::isfinite(Count) ? ClampToInt32(std::llround(std::clamp(Count, -2e9, 2e9))) : 0;
  }
}

bool TFFMpegVideo::ValidStreamIndex(int32_t Index, bool LogIt) const {
  const AVFormatContext* C = Stream->FormatContext;
  if (!C) return false;
  if (Index < 0 || Index >= static_cast<int32_t>(C->nb_streams)) {
    if (LogIt) Log(u"ffmpeg: stream index #" + IntToStr(Index) + u" is invalid.");
    return false;
  }
  if (C->streams[Index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    if (LogIt) Log(u"ffmpeg: stream #" + IntToStr(Index) + u" is not video stream.");
    return false;
  }
  return true;
}

TVideoStreamInfo TFFMpegVideo::GetVideoStreamInfo(int32_t Index) const {
  TVideoStreamInfo I;
  const AVFormatContext* C = Stream->FormatContext;
  if (!C) return I;
  if (Index < 0) {
    Index = FirstVideoStream;
    if (Index < 0) {
      Log(u"ffmpeg: no video stream.");
      return I;
    }
  }
  if (!ValidStreamIndex(Index, true)) return I;
  const AVStream* S = C->streams[Index];
  const AVCodecParameters* P = S->codecpar;
  I.Language = FFDictGet(S->metadata, u"language", u"");
  I.CodecID = P->codec_id;
  I.CodecName = FFCodecDisplayName(P->codec_id);
  if (S->start_time != AV_NOPTS_VALUE) {
    I.StartTime = S->start_time;
    I.StartTimeUs = ToMicroseconds(S->start_time, S->time_base);
  }
  if (S->duration != AV_NOPTS_VALUE) {
    I.Duration = S->duration;
    I.DurationUs = ToMicroseconds(S->duration, S->time_base);
  }
  I.BitRate = ClampToInt32(P->bit_rate);
  I.Width = P->width;
  I.Height = P->height;
  I.PixelFormat = P->format;
  I.ColorSpace = ColourField(P->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
  I.ColorPrimaries = ColourField(P->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
  I.ColorTransfer = ColourField(P->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
  // The container's pixel shape takes precedence over the one in the codec parameters.
  I.SampleAspectRatio = S->sample_aspect_ratio.num != 0 ? S->sample_aspect_ratio : P->sample_aspect_ratio;
  if (I.SampleAspectRatio.num != 0) {
    I.SampleAspect = Quotient(I.SampleAspectRatio);
    // The products are formed in 64 bits and then reduced. A 720x576 picture with 64:45 pixels
    // gives 46080:25920, which is 16:9.
    ff::av_reduce(&I.DisplayAspectRatio.num, &I.DisplayAspectRatio.den,
                  static_cast<int64_t>(I.SampleAspectRatio.num) * I.Width,
                  static_cast<int64_t>(I.SampleAspectRatio.den) * I.Height, 1048576);
    I.DisplayAspect = Quotient(I.DisplayAspectRatio);
  }
  // Without a pixel shape the pixels count as square: 1920x1080 gives 1.78.
  if (I.DisplayAspect == -1 && I.Height > 0) I.DisplayAspect = static_cast<float>(I.Width) / static_cast<float>(I.Height);
  if (const AVPixFmtDescriptor* D = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(P->format)))
    I.BitDepth = D->comp[0].depth;
  switch (P->format) {
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_GBRAP:
    case AV_PIX_FMT_YUVA422P12BE:
    case AV_PIX_FMT_YUVA422P12LE:
    case AV_PIX_FMT_YUVA444P12BE:
    case AV_PIX_FMT_YUVA444P12LE:
      I.HasAlpha = true;
      break;
    default:
      break;
  }
  // The average rate describes the whole stream; r_frame_rate, which FFmpeg guesses from the
  // timestamps, serves when there is no average.
  I.FrameRate = S->avg_frame_rate.num != 0 && S->avg_frame_rate.den != 0 ? S->avg_frame_rate : S->r_frame_rate;
  size_t Size = 0;
  const uint8_t* Matrix = ff::av_stream_get_side_data(S, AV_PKT_DATA_DISPLAYMATRIX, &Size);
  if (Matrix && Size >= 9 * sizeof(int32_t)) {
    int32_t M[9];
    // Copied because the side data is plain bytes with no promise of int32_t alignment.
    std::memcpy(M, Matrix, sizeof(M));
    const double Angle = ff::av_display_rotation_get(M);
    // FFmpeg gives a counterclockwise angle from -180 to 180, or NaN for a matrix without one.
    // Negated and brought into 0 to 359 it is clockwise: -90 gives 90, and 90 gives 270.
    if (std::isfinite(Angle)) I.Rotation = static_cast<int32_t>(((static_cast<int64_t>(std::trunc(-Angle)) % 360) + 360) % 360);
  }
  return I;
}

TFileStreamInfo TFFMpegVideo::GetFileInfo() const { return Stream->GetFileInfo(); }

// A negative index keeps the current stream, or takes the first video stream if none was chosen.
// Changing streams drops the frames in hand, since their times belong to the other stream.
int32_t TFFMpegVideo::SelectVideoStream(int32_t Index) {
  if (!Stream->IsOpen()) return -1;
  if (Index < 0) {
    Index = CurrentStream >= 0 ? CurrentStream : FirstVideoStream;
    if (Index < 0) {
      Log(u"ffmpeg: no video stream.");
      return -1;
    }
  } else if (!ValidStreamIndex(Index, true)) {
    return -1;
  }
  if (Index != CurrentStream) ResetFrames();
  CurrentStream = SeekStream = Index;
  return Index;
}

// The first decode or seek fixes the choice until Close, so changing UseHWRequest in mid-file
// cannot split one decoder's work between device and processor.
void TFFMpegVideo::LatchHardware() {
  if (HWLatched) return;
  UseHWDecoding = UseHWRequest;
  HWLatched = true;
}

bool TFFMpegVideo::OpenDecoder() {
  // Marked before the attempt and cleared when the stream closes. A decoder that failed to open is
  // thus not tried again for each frame; later calls just report whether there is one.
  if (Stream->Packet.Opened) return CodecContext != nullptr;
  Stream->Packet.Opened = true;
  const int32_t Index = SelectVideoStream(-1);
  if (Index < 0) return false;
  FreeDecoder();
  CodecContext = NewDecoderContext(Index);
  if (!CodecContext) return false;
  AVPacket* P = ff::av_packet_alloc();
  if (!P) {
    FreeDecoder();
    return false;
  }
  // From here the stream owns the packet and frees it in its Close, while the codec context is
  // lent to it and stays this object's.
  Stream->Packet.Packet = P;
  Stream->Packet.CodecContext = CodecContext;
  Stream->Packet.StreamIndex = Index;
  return true;
}

AVCodecContext* TFFMpegVideo::NewDecoderContext(int32_t Index) {
  const AVStream* S = Stream->FormatContext->streams[Index];
  // Frees the context on every early return below; release hands it to the caller at the end.
  TCodecContextOwner Owner(ff::avcodec_alloc_context3(nullptr));
  AVCodecContext* C = Owner.get();
  if (!C) return nullptr;
  if (ff::avcodec_parameters_to_context(C, S->codecpar) < 0) return nullptr;
  APP_ASSERT(C->codec_type == AVMEDIA_TYPE_VIDEO, u"not a video stream");
  if (C->width == 0 || C->height == 0) {
    Log(u"ffmpeg: frame size of codec is invalid in OpenVideoDecoder");
    return nullptr;
  }
  // Holds for the pictures as they are decoded, so a stream that grows beyond the bound after its
  // header is refused by FFmpeg.
  if (MaxPixels > 0) C->max_pixels = MaxPixels;
  const bool OnDevice = UseHWDecoding && HWAvailable;
  // The device does its own parallel work, so one thread is enough there. Otherwise ThreadCount is
  // held to 1 to 8: 0 gives 1 and 16 gives 8.
  C->thread_count = OnDevice ? 1 : std::clamp(ThreadCount, 1, 8);
  // Slice threads share the work within one picture, so unlike frame threads they add no delay of
  // several frames.
  if (C->thread_count >= 2) C->thread_type = FF_THREAD_SLICE;
  const AVCodec* Decoder = ff::avcodec_find_decoder(C->codec_id);
  if (!Decoder) {
    Log(u"ffmpeg: avcodec_find_decoder: Unsupported codec");
    return nullptr;
  }
  Log(u"ffmpeg: avcodec_find_decoder: LDecoder.name = " + FFText(Decoder->name));
  if (OnDevice) {
    // The callback and the device have to be in place before avcodec_open2. The device reference
    // then belongs to the context and is released with it.
    C->get_format = &HWGetFormat;
    C->hw_device_ctx = HWDeviceReference();
    if (!C->hw_device_ctx) return nullptr;
  }
  if (ff::avcodec_open2(C, Decoder, nullptr) < 0) {
    Log(u"ffmpeg: Error while opening codec for input file stream");
    return nullptr;
  }
  // Filtering is optional: if neither description can be built, the decoder is still returned and
  // FilterPicture passes pictures through unchanged.
  if (!FilterDescription.empty() && FilterLibraryLoaded()) {
    // A description FFmpeg refuses gives way to a fixed one, so that the filtering shows.
    if (!BuildFilterGraph(C, UnicodeToUtf8(FilterDescription))) {
      FreeFilterGraph();
      if (!BuildFilterGraph(C, "eq=contrast=1.9:brightness=0.7")) FreeFilterGraph();
    }
  }
  return Owner.release();
}

void TFFMpegVideo::FreeDecoder() {
  if (CodecContext) ff::avcodec_free_context(&CodecContext);
  CodecContext = nullptr;
}

// On failure the parts made so far stay in the members, and the caller clears them with
// FreeFilterGraph. CurrentStream must be selected already, since its time base goes into the
// source's arguments.
bool TFFMpegVideo::BuildFilterGraph(const AVCodecContext* C, const std::string& Description) {
  const AVFilter* Source = ff::avfilter_get_by_name("buffer");
  const AVFilter* Sink = ff::avfilter_get_by_name("buffersink");
  FilterGraph = ff::avfilter_graph_alloc();
  if (!FilterGraph) {
    Log(u"ffmpeg: Could not allocate filter graph");
    return false;
  }
  const AVRational TB = FixedTimeBase(Stream->FormatContext->streams[CurrentStream]->time_base);
  FFFormatArgs(SourceArguments, sizeof(SourceArguments),
               "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
               {C->width, C->height, C->pix_fmt, TB.num, TB.den, C->sample_aspect_ratio.num, C->sample_aspect_ratio.den});
  if (!Source || ff::avfilter_graph_create_filter(&BufferSource, Source, "in", SourceArguments, nullptr, FilterGraph) < 0) {
    Log(u"ffmpeg: Could not create buffer source");
    return false;
  }
  if (!Sink || ff::avfilter_graph_create_filter(&BufferSink, Sink, "out", nullptr, nullptr, FilterGraph) < 0) {
    Log(u"ffmpeg: Could not create buffer sink");
    return false;
  }
  FilterOutputs = ff::avfilter_inout_alloc();
  FilterInputs = ff::avfilter_inout_alloc();
  if (!FilterOutputs || !FilterInputs) return false;
  // The two lists look crossed because they are named from the graph's outside: the buffer
  // source's output feeds the description's open input "in", and the description's open output
  // "out" feeds the sink. The names are av_strdup copies because avfilter_inout_free frees them.
  FilterOutputs->name = ff::av_strdup("in");
  FilterOutputs->filter_ctx = BufferSource;
  FilterOutputs->pad_idx = 0;
  FilterOutputs->next = nullptr;
  FilterInputs->name = ff::av_strdup("out");
  FilterInputs->filter_ctx = BufferSink;
  FilterInputs->pad_idx = 0;
  FilterInputs->next = nullptr;
  // The parser takes entries from both lists and leaves the rest in the pointers, which
  // FreeFilterGraph frees.
  if (ff::avfilter_graph_parse_ptr(FilterGraph, Description.c_str(), &FilterInputs, &FilterOutputs, nullptr) < 0) {
    Log(u"ffmpeg: Error while parsing filter graph");
    return false;
  }
  // Frames can pass only after this step, which checks the links and settles the formats between
  // the filters.
  if (ff::avfilter_graph_config(FilterGraph, nullptr) < 0) {
    Log(u"ffmpeg: Error while configuring filter graph");
    return false;
  }
  return true;
}

void TFFMpegVideo::FreeFilterGraph() {
  if (FilterInputs) ff::avfilter_inout_free(&FilterInputs);
  if (FilterOutputs) ff::avfilter_inout_free(&FilterOutputs);
  if (FilterGraph) ff::avfilter_graph_free(&FilterGraph);  // frees its filters too
  FilterInputs = FilterOutputs = nullptr;
  FilterGraph = nullptr;
  BufferSource = BufferSink = nullptr;
}

// Output is an alias for one of the three frames, and the two metadata pointers lead into
// Decoded's side data. They are cleared with the frames, not freed.
void TFFMpegVideo::FreeFrames() {
  Output = nullptr;
  MasteringDisplay = nullptr;
  ContentLight = nullptr;
  for (AVFrame** F : {&Decoded, &Transferred, &Filtered})
    if (*F) ff::av_frame_free(F);
}

void TFFMpegVideo::ResetFrames() {
  // The last known time outlives the frame, so that ComputeFrameTime still has one to extrapolate
  // from.
  if (Frame.Time != AV_NOPTS_VALUE) Stream->LastFrameTime = Frame.Time;
  Frame = TFFFrameRecord{};
  FrameTime = AV_NOPTS_VALUE;
  FreeFrames();
}

// Fills Decoded with the next frame. The packet stays pending after a success, because it may hold
// more frames; once the decoder wants input or is drained, the packet is released and the loop
// reads on. After a drain that next read is what raises the stream's EndOfFile.
bool TFFMpegVideo::ReceiveFrame() {
  for (;;) {
    if (!Stream->ReadPacket()) {
      if (Stream->EndOfFile) EndOfStream = true;
      return false;
    }
    const int R = ff::avcodec_receive_frame(CodecContext, Decoded);
    if (R >= 0) {
      const AVFrameSideData* M = ff::av_frame_get_side_data(Decoded, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
      const AVFrameSideData* L = ff::av_frame_get_side_data(Decoded, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
      // These point into Decoded and hold until it receives another frame or is freed.
      MasteringDisplay = M ? reinterpret_cast<const AVMasteringDisplayMetadata*>(M->data) : nullptr;
      ContentLight = L ? reinterpret_cast<const AVContentLightMetadata*>(L->data) : nullptr;
      return true;
    }
    if (R == AVERROR_EOF) EndOfStream = true;
    if (R != AVERROR(EAGAIN) && R != AVERROR_EOF) return false;
    Stream->ReleasePending();
  }
}

// The result is in microseconds from the stream's start, or AV_NOPTS_VALUE. In a 1/90000 base with
// start 900, a timestamp of 90900 gives 1000000.
int64_t TFFMpegVideo::ComputeFrameTime() {
  const AVStream* S = Stream->FormatContext->streams[CurrentStream];
  auto ToUs = [S](int64_t Ts) {
    if (S->start_time != AV_NOPTS_VALUE) Ts = WrapSub(Ts, S->start_time);
    return ToMicroseconds(Ts, S->time_base);
  };
  if (Decoded->pts != AV_NOPTS_VALUE)
    return ToUs(Decoded->best_effort_timestamp != AV_NOPTS_VALUE ? Decoded->best_effort_timestamp : Decoded->pts);
  // No presentation time: the packet's times, or (after a read error) one frame on from the
  // last two.
  const AVPacket* P = Stream->Packet.Packet;
  int64_t Ts = Decoded->pkt_dts;
  // The packet's times take precedence over the one the frame carries, decode time first.
  if (P && P->pts != AV_NOPTS_VALUE) Ts = P->dts != AV_NOPTS_VALUE ? P->dts : P->pts;
  int64_t Extrapolated = AV_NOPTS_VALUE;
  const int64_t Previous = Frame.Time;
  if (Ts == AV_NOPTS_VALUE && Stream->ReadErrorSeen && Stream->LastFrameTime != AV_NOPTS_VALUE &&
      Previous != AV_NOPTS_VALUE)
    Extrapolated = WrapAdd(WrapSub(Previous, Stream->LastFrameTime), Previous);
  // Moved on after the extrapolation, which still needs the older of the two times.
  if (Previous != AV_NOPTS_VALUE) Stream->LastFrameTime = Previous;
  return Ts != AV_NOPTS_VALUE ? ToUs(Ts) : Extrapolated;
}

// Leaves the picture to show in Output. True with Output null means that the filters took the
// frame but have none to give yet; the record then gets pixel format -1 and CopyFrameToBitmap
// refuses.
bool TFFMpegVideo::FilterPicture(AVFrame* Picture) {
  if (!FilterGraph) {
    Output = Picture;
    return true;
  }
  // Drops the previous result, which would otherwise keep its picture memory until the sink next
  // delivers.
  if (Filtered->buf[0]) ff::av_frame_unref(Filtered);
  if (Picture->width <= 0) {
    Output = Picture;
    return true;
  }
  if (ff::av_buffersrc_add_frame(BufferSource, Picture) < 0) return false;
  // Each frame the sink gives replaces the one before it (a frame is moved only into an empty one).
  AVFrame* Next = ff::av_frame_alloc();
  if (!Next) return false;
  bool Got = false;
  while (ff::av_buffersink_get_frame(BufferSink, Next) >= 0) {
    ff::av_frame_unref(Filtered);
    ff::av_frame_move_ref(Filtered, Next);
    Got = true;
  }
  ff::av_frame_free(&Next);
  Output = Got ? Filtered : nullptr;
  return true;
}

// Decodes one frame and, if it is not earlier than MinTimeUs, fetches it from the device, filters
// it and records it in Frame. False means the end or an error; EndOfFile on the stream tells them
// apart.
bool TFFMpegVideo::DecodeNextFrame(int64_t MinTimeUs) {
  FrameOnGPU = false;
  LatchHardware();
  Output = nullptr;
  MasteringDisplay = nullptr;
  ContentLight = nullptr;
  if (!Stream->IsOpen() || Stream->EndOfFile || !OpenDecoder()) return false;
  for (AVFrame** F : {&Decoded, &Transferred, &Filtered})
    if (!*F && !(*F = ff::av_frame_alloc())) return false;
  if (!ReceiveFrame()) return false;
  const int64_t Time = ComputeFrameTime();
  FrameTime = Time;
  // A frame that is too early counts as success but costs no transfer or filtering: FrameTime
  // moves on, Frame keeps its old record and Output is null. AV_NOPTS_VALUE is the smallest
  // int64_t, so a frame without a time is also skipped for any larger minimum.
  if (Time < MinTimeUs) return true;
  AVFrame* Picture = Decoded;
  if (UseHWDecoding && HWAvailable && Decoded->hw_frames_ctx) {
    FrameOnGPU = true;
    // An empty target makes FFmpeg choose a memory format that suits the device and allocate the
    // picture.
    ff::av_frame_unref(Transferred);
    if (ff::av_hwframe_transfer_data(Transferred, Decoded, 0) < 0) return false;
    Picture = Transferred;
  }
  // What the record takes from the decoded frame, read before a filter takes the frame over.
  TFFFrameRecord R;
  R.Width = Decoded->width;
  R.Height = Decoded->height;
  R.KeyFrame = Decoded->key_frame != 0;
  R.Interlaced = Decoded->interlaced_frame != 0;
  R.TopFieldFirst = Decoded->top_field_first != 0;
  if (!FilterPicture(Picture)) return false;
  R.PixelFormat = Output ? Output->format : -1;
  R.PictureType = Output ? Output->pict_type : AV_PICTURE_TYPE_NONE;
  R.Time = Time;
  if (const AVPacket* P = Stream->Packet.Packet) {
    R.PacketDts = P->dts;
    R.PacketPts = P->pts;
    R.PacketStreamIndex = P->stream_index;
    R.PacketPos = P->pos;
  }
  R.Valid = true;
  // Stored only now, so a failure above leaves the record of the previous picture as it was.
  Frame = R;
  // An interlaced picture holds two fields: a field rate above 48 is half as many frames.
  if (Frame.Interlaced && Info.FrameRate.den > 0 && Info.FrameRate.num > 48 * static_cast<int64_t>(Info.FrameRate.den)) {
    // 50/1 becomes 25/1, which is no longer above 48, so the next interlaced picture does not
    // halve it again.
    Info.FrameRate.num /= 2;
    FrameCount /= 2;
  }
  return true;
}

// Only repositions; the next DecodeNextFrame gives the first picture. With no stream selected yet
// SeekStream is -1 and FFmpeg chooses the stream.
bool TFFMpegVideo::Seek(int64_t TimeUs) {
  EndOfStream = false;
  LatchHardware();
  const bool Done = Stream->Seek(CodecContext, SeekStream, TimeUs, 0);
  if (!Done && Stream->EndOfFile) EndOfStream = true;
  ResetFrames();
  return Done;
}

// Goes to a key frame and decodes forward to the frame nearest the time. With 250 frames in 10 s,
// D is 40000 and H 20000. For TimeUs 1000000, frames before 980000 are skipped cheaply and the
// loop ends at the first one after 980000. Skipped frames leave Frame.Time at AV_NOPTS_VALUE,
// which keeps it going.
bool TFFMpegVideo::SeekPrecise(int64_t TimeUs) {
  Seek(TimeUs);
  // Without a frame count D is 1 and H is 0, so the loop ends at the first frame at or after
  // TimeUs.
  const int64_t Whole = FrameCount >= 1 ? Duration / FrameCount : 1;
  const int64_t D = static_cast<uint32_t>(Whole);
  const int64_t H = D / 2;
  do {
    if (!DecodeNextFrame(TimeUs - H)) return false;
  } while (!Stream->EndOfFile && TimeUs > 0 && Frame.Time <= TimeUs + H - D);
  return true;
}

bool TFFMpegVideo::CopyFrameToBitmap(TBitmap* Bitmap) {
  // The bitmap must already have the decoded frame's size; this method neither scales nor resizes
  // it.
  if (!Output || !Frame.Valid || !Bitmap || Bitmap->Width != Frame.Width || Bitmap->Height != Frame.Height) return false;
  const TFFPicture P = TFFPicture::Of(Output);
  if (Bitmap->PixelFormat && Bitmap->PixelFormat->BitsPerPixel == 32)
    return FFFrameToBitmap32(Bitmap, P, Frame.PixelFormat, FormatConvertor);
  return FFFrameToBitmap24(Bitmap, P, Frame.PixelFormat, FormatConvertor);
}

// The limit is pixels per second: 1280x720 at 30 gives 27.6 million and is not demanding,
// 1920x1080 at 30 gives 62.2 million and is. An unknown rate counts as 30.
bool TFFMpegVideo::IsDemanding() const {
  if (Info.CodecID != AV_CODEC_ID_H264 && Info.CodecID != AV_CODEC_ID_VP9 && Info.CodecID != AV_CODEC_ID_HEVC)
    return false;
  const int64_t Rate = Info.FrameRate.num == 0 || Info.FrameRate.den == 0
                           ? 30
                           : std::llround(static_cast<double>(Info.FrameRate.num) / Info.FrameRate.den);
  return Rate * Info.Width * Info.Height > 30000000;
}

bool TFFMpegVideo::SupportsHWDecoding() const {
  return Info.CodecID == AV_CODEC_ID_H264 || Info.CodecID == AV_CODEC_ID_VP9 || Info.CodecID == AV_CODEC_ID_HEVC ||
         Info.CodecID == AV_CODEC_ID_AV1;
}

bool TFFMpegVideo::IsEndOfStream() const { return Stream->EndOfFile; }

// ---------------------------------------------------------------------------------------------
// TFFMpegAudio
//
// Channel counts and layouts come from the old fields of this release (channels,
// channel_layout), which it still fills beside AVChannelLayout; the resampler is made with
// swr_alloc_set_opts to match.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

TFFMpegAudio::TFFMpegAudio() : Stream(New<TFFAVStream>(TFFAVStream::KindAudio)) { ResetBlock(); }

void TFFMpegAudio::Dispose() {
  Close();
  Stream.Reset();
  inherited::Dispose();
}

// With KeepSourceRate the output takes over the source's rate, and mono stays mono; other channel
// counts are still converted to OutChannels. ResetBlock follows so that Block shows the format
// settled here.
bool TFFMpegAudio::Open(TStream* Source, const std::u16string& Name, bool KeepSourceRate) {
  Close();
  const bool Opened = Stream->Open(Source, Name);
  RefreshInfo();
  if (Opened && Info.SampleRate > MaxSourceSampleRate) {
    Log(u"ffmpeg: a sample rate of " + IntToStr(Info.SampleRate) + u" Hz is no sound's");
    Close();
    return false;
  }
  if (Opened && KeepSourceRate) {
    if (Info.SampleRate >= 1) OutSampleRate = Info.SampleRate;
    if (Info.Channels == 1) OutChannels = 1;
  }
  ResetBlock();
  return Opened;
}

// Also runs when the libraries never loaded, so most calls test FFmpeg's function pointer as well
// as the object.
void TFFMpegAudio::Close() {
  CurrentStream = SeekStream = -1;
  FreeResampler();
  BlockCount = 0;
  ResetBlock();
  FreeDecoder();
  if (Frame && ff::av_frame_free) ff::av_frame_free(&Frame);
  Frame = nullptr;
  if (ConvertBuffer && ff::av_freep) ff::av_freep(&ConvertBuffer);
  ConvertBuffer = nullptr;
  ConvertBufferSize = 0;
  if (BlockBuffer && ff::av_freep) ff::av_freep(&BlockBuffer);
  BlockBuffer = nullptr;
  BlockCapacity = 0;
  // 0 makes ConvertFrame derive the layout again from OutChannels, which the next Open may change.
  OutChannelLayout = 0;
  if (Stream) Stream->Close();
  RefreshInfo();
}

// A duration of 0 means no file is open, -1 a file whose length is unknown.
void TFFMpegAudio::RefreshInfo() {
  StreamCount = AudioStreamCount = FirstAudioStream = -1;
  Duration = 0;
  Info = TAudioStreamInfo{};
  const AVFormatContext* C = Stream ? Stream->FormatContext : nullptr;
  if (!C) return;
  StreamCount = static_cast<int32_t>(C->nb_streams);
  AudioStreamCount = 0;
  for (int32_t I = 0; I < StreamCount; ++I) {
    if (C->streams[I]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (AudioStreamCount++ == 0) FirstAudioStream = I;
  }
  Info = GetAudioStreamInfo(-1);
  Duration = C->duration == AV_NOPTS_VALUE ? -1 : C->duration;
}

TAudioStreamInfo TFFMpegAudio::GetAudioStreamInfo(int32_t Index) const {
  TAudioStreamInfo I;
  const AVFormatContext* C = Stream ? Stream->FormatContext : nullptr;
  if (!C) return I;
  if (Index < 0) Index = FirstAudioStream;
  if (Index < 0 || Index >= static_cast<int32_t>(C->nb_streams)) return I;
  const AVStream* S = C->streams[Index];
  const AVCodecParameters* P = S->codecpar;
  if (P->codec_type != AVMEDIA_TYPE_AUDIO) return I;
  I.Language = FFDictGet(S->metadata, u"language", u"");
  I.CodecName = FFCodecDisplayName(P->codec_id);
  // Passed on raw, so it can be AV_NOPTS_VALUE; the microsecond fields are set only for known
  // times.
  I.StartTime = S->start_time;
  if (S->start_time != AV_NOPTS_VALUE) I.StartTimeUs = ToMicroseconds(S->start_time, S->time_base);
  I.Duration = S->duration;
  if (S->duration != AV_NOPTS_VALUE) I.DurationUs = ToMicroseconds(S->duration, S->time_base);
  I.BitRate = ClampToInt32(P->bit_rate);
  I.Channels = P->channels;
  I.SampleRate = P->sample_rate;
  I.SampleFormat = P->format;
  return I;
}

TFileStreamInfo TFFMpegAudio::GetFileInfo() const { return Stream->GetFileInfo(); }

int32_t TFFMpegAudio::SelectAudioStream(int32_t Index) {
  const AVFormatContext* C = Stream->FormatContext;
  if (!C) return -1;
  if (Index < 0) {
    Index = CurrentStream >= 0 ? CurrentStream : FirstAudioStream;
    if (Index < 0) {
      Log(u"ffmpeg: No audio stream.");
      return -1;
    }
  } else if (Index >= static_cast<int32_t>(C->nb_streams)) {
    Log(u"ffmpeg: Stream index is invalid (" + IntToStr(Index) + u")");
    return -1;
  } else if (C->streams[Index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    Log(u"ffmpeg: Stream is not audio stream (" + IntToStr(Index) + u")");
    return -1;
  }
  // Another stream may have another rate, format or layout, so the block and the resampler made
  // for the old one are dropped.
  if (Index != CurrentStream) {
    ResetBlock();
    FreeResampler();
  }
  CurrentStream = SeekStream = Index;
  return Index;
}

// Leaves an empty, invalid block that already carries the output format. Two channels of 2-byte
// samples at 44100 Hz make 176400 bytes a second. The test allows for construction without the
// libraries.
void TFFMpegAudio::ResetBlock() {
  TFFAudioBlock B;
  B.Channels = OutChannels;
  B.SampleRate = OutSampleRate;
  B.SampleFormat = OutSampleFormat;
  if (ff::av_get_bytes_per_sample) {
    B.BytesPerSample = ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(OutSampleFormat));
    B.BytesPerSecond = OutSampleRate * OutChannels * B.BytesPerSample;
  }
  Block = B;
}

bool TFFMpegAudio::OpenDecoder() {
  if (Stream->Packet.Opened) return CodecContext != nullptr;
  Stream->Packet.Opened = true;
  const int32_t Index = SelectAudioStream(-1);
  if (Index < 0) return false;
  TCodecContextOwner Owner(ff::avcodec_alloc_context3(nullptr));
  AVCodecContext* C = Owner.get();
  if (!C) return false;
  if (ff::avcodec_parameters_to_context(C, Stream->FormatContext->streams[Index]->codecpar) < 0) return false;
  APP_ASSERT(C->codec_type == AVMEDIA_TYPE_AUDIO, u"not an audio stream");
  FreeDecoder();
  const AVCodec* Decoder = ff::avcodec_find_decoder(C->codec_id);
  if (!Decoder) {
    Log(u"ffmpeg: Unsupported codec (id=" + IntToStr(C->codec_id) + u") for input file stream #" + IntToStr(Index));
    return false;
  }
  if (ff::avcodec_open2(C, Decoder, nullptr) < 0) {
    Log(u"ffmpeg: Error while opening codec for input file stream #" + IntToStr(Index));
    return false;
  }
  AVPacket* P = ff::av_packet_alloc();
  if (!P) return false;
  // Taken over after the last step that can fail, so a CodecContext that is set means a decoder
  // ready for use.
  CodecContext = Owner.release();
  Stream->Packet.Packet = P;
  Stream->Packet.CodecContext = C;
  Stream->Packet.StreamIndex = Index;
  return true;
}

void TFFMpegAudio::FreeDecoder() {
  if (CodecContext && ff::avcodec_free_context) ff::avcodec_free_context(&CodecContext);
  CodecContext = nullptr;
}

void TFFMpegAudio::FreeResampler() {
  if (Resampler && ff::swr_free) ff::swr_free(&Resampler);
  Resampler = nullptr;
  // No valid frame has these values, so the next ConvertFrame sees a change and makes a new
  // resampler.
  ResampleRate = ResampleChannels = ResampleFormat = -1;
  ResampleLayout = 0;
}

// The frame's samples in the output format: their byte count (Data pointing at them), or a
// negative FFmpeg error.
int32_t TFFMpegAudio::ConvertFrame(const uint8_t*& Data) {
  const int32_t Channels = Frame->channels;
  uint64_t Layout = Frame->channel_layout;
  // A missing layout, or one that contradicts the channel count, is replaced by FFmpeg's default
  // for that count, such as stereo for 2.
  if (Layout == 0 || ff::av_get_channel_layout_nb_channels(Layout) != Channels)
    Layout = static_cast<uint64_t>(ff::av_get_default_channel_layout(Channels));
  // A stream can change its format between frames; the resampler is bound to one input format and
  // has to be made anew.
  if (Layout != ResampleLayout || Channels != ResampleChannels || Frame->sample_rate != ResampleRate ||
      Frame->format != ResampleFormat) {
    if (Resampler) ff::swr_free(&Resampler);
    Resampler = nullptr;
    ResampleLayout = Layout;
    ResampleChannels = Channels;
    ResampleRate = Frame->sample_rate;
    ResampleFormat = Frame->format;
  }
  if (OutChannelLayout == 0) OutChannelLayout = static_cast<uint64_t>(ff::av_get_default_channel_layout(OutChannels));
  if (Channels < 1 || Frame->nb_samples < 0 || Frame->sample_rate < 1 || Frame->sample_rate > MaxSourceSampleRate) {
    Log(u"ffmpeg: Can not resample");
    return -1;
  }
  // Nothing to convert: Data points into the frame itself and holds only until Frame receives the
  // next one. AppendFrame copies it at once.
  if (OutChannelLayout == Layout && OutChannels == Channels && OutSampleRate == Frame->sample_rate &&
      OutSampleFormat == Frame->format) {
    Data = Frame->data[0];
    return ff::av_samples_get_buffer_size(nullptr, Channels, Frame->nb_samples, static_cast<AVSampleFormat>(Frame->format), 1);
  }
  if (!Resampler) {
    Resampler = ff::swr_alloc_set_opts(nullptr, static_cast<int64_t>(OutChannelLayout),
                                       static_cast<AVSampleFormat>(OutSampleFormat), OutSampleRate,
                                       static_cast<int64_t>(Layout), static_cast<AVSampleFormat>(Frame->format),
                                       Frame->sample_rate, 0, nullptr);
    if (Resampler && ff::swr_init(Resampler) < 0) {
      Log(u"ffmpeg: swr_init() failed");
      ff::swr_free(&Resampler);
      Resampler = nullptr;
    }
  }
  if (!Resampler) {
    Log(u"ffmpeg: Can not resample");
    return -1;
  }
  // 1024 frames from 44100 to 48000 Hz give 1114, plus 256 to spare for samples the resampler kept
  // back earlier.
  const int64_t Wanted = int64_t(OutSampleRate) * Frame->nb_samples / Frame->sample_rate + 256;
  // The cap keeps the byte count within 32 bits for up to 64 bytes per sample frame, for instance
  // 8 channels of 8 bytes.
  const int OutCount = static_cast<int>(std::min<int64_t>(Wanted, std::numeric_limits<int32_t>::max() / 64));
  const int Bytes = ff::av_samples_get_buffer_size(nullptr, OutChannels, OutCount, static_cast<AVSampleFormat>(OutSampleFormat), 1);
  // Reuses the buffer when it is large enough and does not keep its contents otherwise, which is
  // fine since each frame is copied out before the next conversion.
  if (Bytes > 0) ff::av_fast_malloc(&ConvertBuffer, &ConvertBufferSize, static_cast<size_t>(Bytes));
  if (Bytes <= 0 || !ConvertBuffer) {
    Log(u"ffmpeg: av_fast_malloc() failed");
    return AVERROR(ENOMEM);
  }
  // A single plane, so OutSampleFormat has to be interleaved; a planar format with several
  // channels would need a pointer for each.
  uint8_t* Out[1] = {ConvertBuffer};
  const int Samples = ff::swr_convert(Resampler, Out, OutCount, const_cast<const uint8_t**>(Frame->extended_data), Frame->nb_samples);
  if (Samples < 0) {
    Log(u"ffmpeg: swr_convert() failed");
    return Samples;
  }
  // A completely filled buffer suggests that samples were left inside the resampler. Initializing
  // it again drops them, so they do not pile up and delay the sound.
  if (Samples == OutCount) ff::swr_init(Resampler);
  Data = ConvertBuffer;
  return Samples * OutChannels * ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(OutSampleFormat));
}

// Offset is the number of bytes the block already holds. Returns the bytes added, 0 when the frame
// gave none, or a negative error.
int32_t TFFMpegAudio::AppendFrame(int32_t Offset) {
  const uint8_t* Data = nullptr;
  const int32_t Bytes = ConvertFrame(Data);
  if (Bytes <= 0) return Bytes;
  if (Offset > std::numeric_limits<int32_t>::max() - Bytes) return AVERROR(ENOMEM);
  const int32_t Total = Offset + Bytes;
  if (!BlockBuffer || BlockCapacity < Total) {
    // Reallocation keeps the frames already gathered. If it fails the old buffer remains valid and
    // still belongs to BlockBuffer.
    auto* Grown = static_cast<uint8_t*>(ff::av_realloc(BlockBuffer, static_cast<size_t>(Total)));
    if (!Grown) return AVERROR(ENOMEM);
    BlockBuffer = Grown;
    BlockCapacity = Total;
  }
  std::memmove(BlockBuffer + Offset, Data, static_cast<size_t>(Bytes));
  // Set for every frame, since growing may have moved the buffer.
  Block.Data = BlockBuffer;
  Block.Size = Total;
  return Bytes;
}

// Turns one packet into one block in the output format. The first loop feeds packets until a frame
// appears; the second gathers the remaining frames of that packet. Block is reset at the start and
// marked valid only at the end, so a false result leaves no valid block.
bool TFFMpegAudio::DecodeNextBlock() {
  if (!Stream->IsOpen() || Stream->EndOfFile || !OpenDecoder()) return false;
  if (!Frame && !(Frame = ff::av_frame_alloc())) return false;
  ResetBlock();
  int R = 0;
  for (;;) {
    if (!Stream->ReadPacket()) return false;
    R = ff::avcodec_receive_frame(CodecContext, Frame);
    if (R == 0) break;
    if (R != AVERROR(EAGAIN) && R != AVERROR_EOF) return false;
    Stream->ReleasePending();
  }
  const AVPacket* P = Stream->Packet.Packet;
  const AVStream* S = Stream->FormatContext->streams[CurrentStream];
  // The block's time comes from its packet, not from the frame, and counts from the stream's
  // start. It has to be read before ReleasePending wipes the packet.
  int64_t Ts = P->dts != AV_NOPTS_VALUE ? P->dts : P->pts;
  if (Ts != AV_NOPTS_VALUE) {
    if (S->start_time != AV_NOPTS_VALUE) Ts = WrapSub(Ts, S->start_time);
    Block.Time = ToMicroseconds(Ts, S->time_base);
  }
  Block.PacketDts = P->dts;
  Block.PacketPts = P->pts;
  // Every frame the packet gave goes into the one block. A frame that converts to no bytes (a
  // resampler still filling) does not end the block: the frames after it would stay in the
  // decoder and the next packet would be refused.
  int32_t Offset = 0;
  do {
    LastConvertResult = AppendFrame(Offset);
    if (LastConvertResult < 0) break;
    Offset += LastConvertResult;
    R = ff::avcodec_receive_frame(CodecContext, Frame);
  } while (R == 0);
  Block.PacketStreamIndex = P->stream_index;
  Stream->ReleasePending();
  // EAGAIN and the end are the normal ways to run out of frames; any other code, or a failed
  // conversion, rejects the block.
  if (LastConvertResult < 0 || (R != 0 && R != AVERROR(EAGAIN) && R != AVERROR_EOF)) return false;
  if (Block.BytesPerSample > 0 && Block.SampleRate > 0 && Block.Channels > 0)
    Block.BlockDuration = std::llround(double(Block.Size) * 1000000.0 / Block.BytesPerSample / Block.SampleRate / Block.Channels);
  Block.Valid = true;
  ++BlockCount;
  return true;
}

// Leaves in Block the first block at or after TimeUs, already decoded: the caller uses it before
// calling DecodeNextBlock, or that sound is lost. The loop also stops at a block without a time.
// The result speaks of the seek alone; Block.Valid tells whether a block was reached.
bool TFFMpegAudio::Seek(int64_t TimeUs) {
  // These decoders give nothing after a seek made before their first frame.
  if (!Frame && !CodecContext && (Info.CodecName == u"MP2" || Info.CodecName == u"AC3")) DecodeNextBlock();
  bool Done = Stream->Seek(CodecContext, SeekStream, TimeUs, 0);
  ResetBlock();
  if (!Done) {
    // Before the first block the stream still stands at its start, so a failed seek to 0 counts as
    // done. Any other failure is reported.
    if (BlockCount != 0 || TimeUs != 0) return false;
    Done = true;
  }
  do {
    if (!DecodeNextBlock()) break;
  } while (!Stream->EndOfFile && TimeUs > 0 && Block.Time != AV_NOPTS_VALUE && Block.Time < TimeUs);
  return Done;
}

#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------------------------

namespace {
bool Initialized = false;
}  // namespace

void Initialize_FFMpegDll2() {
  if (Initialized) return;
  // Set before the loader is initialized, so a repeated call does not register the finalizer
  // twice; Finalize_FFMpegDll2 clears it and allows a new start.
  Initialized = true;
  Initialize_kxFFLoad();
  RegisterModuleFinalizer(&Finalize_FFMpegDll2);
}

void Finalize_FFMpegDll2() {
  DeferFFmpegFolderSearch(nullptr);  // what the search holds goes with the module
  std::lock_guard Guard(GateLock);
  Initialized = false;
  // The set-up holds a use of the device only if it ran. Videos still alive hold their own, and
  // the last of them frees the device.
  if (!HWSetupDone) return;
  HWSetupDone = false;
  ReleaseHardwareUser();
}

}  // namespace app
