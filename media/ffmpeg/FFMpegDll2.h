// FFmpeg for video: the gate through which every user asks for the libraries (with the folder
// they come from), the stream access that demuxes a file read through the program's own
// streams, and the video decoder with its process-wide hardware device.
//
// Times across these interfaces are microseconds; AV_NOPTS_VALUE is "no time".
//
// The gate and the hardware set-up run on whatever thread asks first; a stream or a decoder is
// used by one thread at a time, and several run at once on different threads. No C++ exception
// crosses FFmpeg's C frames: the callbacks FFmpeg calls catch everything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "imaging/kvBitmap.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFmpegHeaders.h"
#include "media/ffmpeg/kxFFLoad.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// The gate

// The folder the libraries are loaded from, with path macros; start-up sets it before each
// attempt. Its built-in value is the "ffmpeg" folder beside the program.
void SetFFMpegFolder(const std::u16string& Folder);
std::u16string GetFFMpegFolder();
// Loads the libraries of the set (the empty set: avutil, swscale, swresample, avcodec and
// avformat) from the FFmpeg folder. An attempt that failed for a folder is not repeated for it
// with the same libraries; after a success, a call for the same folder and libraries answers
// at once. A successful load runs the hardware set-up.
[[nodiscard]] bool LoadFFMpegLibraries(TLibraries Libraries);
// The search for the libraries' folder, put off until something needs them: start-up hands it
// over when a show opens, and the first call of LoadFFMpegLibraries runs it (a clip, a sound or
// a picture decoded through FFmpeg being prepared, on that thread), before its own load and
// under the gate's lock, so that callers on other threads wait for its outcome. A search that
// has not run yet is replaced by a newer one; handing one over never waits for a load.
using TFFmpegFolderSearch = std::function<void()>;
void DeferFFmpegFolderSearch(TFFmpegFolderSearch Search);
// True while a search waits for the first caller.
bool FFmpegFolderSearchPending();

// The hardware decoding device: whether one was made, and "<device type>=OK" or "=Failed".
bool FFHardwareAvailable();
std::u16string FFHardwareInfo();

// ---------------------------------------------------------------------------------------------
// Stream access

struct TFileStreamInfo {
  int64_t StartTime = AV_NOPTS_VALUE;
  int64_t Duration = -1;
  int32_t BitRate = 0;
  int32_t Year = 0, Track = 0;
  std::u16string Title, Author, Copyright, Comment, Album, Genre;
};

// The custom input of a stream: Opaque is the program stream. Reading answers AVERROR_EOF at
// the end; seeking takes origins 0, 1, 2 (with or without FFmpeg's force flag) and the size
// query, and answers AVERROR(EINVAL) for anything else.
int FFReadCallback(void* Opaque, uint8_t* Buffer, int Size);
int64_t FFSeekCallback(void* Opaque, int64_t Offset, int Whence);

class TFFAVStream : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t IOBufferSize = 32832;
  static constexpr int32_t KindVideo = 1, KindAudio = 2;

  struct TPacketRecord {
    bool Opened = false;  // a decoder was opened for this stream
    int32_t StreamIndex = -1;
    AVCodecContext* CodecContext = nullptr;  // owned by the user object
    AVPacket* Packet = nullptr;
    bool Pending = false;  // the packet holds data already sent to the decoder
  };

  // Held while open, so that FFmpeg never reads a stream that went away.
  RefPtr<TStream> Source;
  AVFormatContext* FormatContext = nullptr;
  AVIOContext* IOContext = nullptr;
  bool OwnsIOBuffer = false;
  bool EndOfFile = false;
  bool ReadErrorSeen = false;
  int32_t Kind = 0;  // KindVideo or KindAudio; only seeking looks at it
  TPacketRecord Packet;
  int64_t LastFrameTime = AV_NOPTS_VALUE;
  // The most pixels a frame the opening decodes to learn the streams may have (0: FFmpeg's own
  // bound): FFmpeg allocates a frame of the size a header announces before it reads the data.
  int64_t MaxPixels = 0;

  explicit TFFAVStream(int32_t AKind);

  // Name is only a hint for probing: a file name or its extension.
  bool Open(TStream* ASource, const std::u16string& Name);
  void Close();
  bool IsOpen() const { return FormatContext != nullptr; }
  TFileStreamInfo GetFileInfo() const;
  // Puts the next packet of the chosen stream into the decoder; at the end of the file, the
  // drain signal first.
  bool ReadPacket();
  // Flags 2: TimeUs is already in the stream's time base.
  bool Seek(AVCodecContext* CodecContext, int32_t StreamIndex, int64_t TimeUs, int32_t Flags);
  // Lets go of the pending packet.
  void ReleasePending();

protected:
  void Dispose() override;
};

// The display name of a codec: "H.264", "MPEG2", else the decoder's name in capitals; empty
// when there is no decoder.
std::u16string FFCodecDisplayName(int32_t CodecId);

// ---------------------------------------------------------------------------------------------
// The video decoder

struct TVideoStreamInfo {
  std::u16string Language;
  int32_t CodecID = 0;
  std::u16string CodecName;
  int64_t StartTime = -1, StartTimeUs = -1;  // stream time base, microseconds
  int64_t Duration = -1, DurationUs = -1;
  int32_t BitRate = -1;
  int32_t Height = -1, Width = -1;
  float SampleAspect = -1, DisplayAspect = -1;
  AVRational SampleAspectRatio{0, 1};
  AVRational DisplayAspectRatio{0, 1};
  int32_t PixelFormat = -1;
  int32_t BitDepth = 0;
  int32_t ColorSpace = 0, ColorPrimaries = 1, ColorTransfer = 2;
  AVRational FrameRate{0, 1};
  bool HasAlpha = false;
  int32_t Rotation = 0;  // clockwise, whole degrees 0 .. 359
};

// The current picture's description.
struct TFFFrameRecord {
  int32_t PixelFormat = -1;
  int32_t Width = -1, Height = -1;
  bool KeyFrame = false, Interlaced = false, TopFieldFirst = false;
  int32_t PictureType = 0;
  int64_t Time = AV_NOPTS_VALUE;
  int64_t PacketDts = AV_NOPTS_VALUE, PacketPts = AV_NOPTS_VALUE;
  int32_t PacketStreamIndex = -1;
  int64_t PacketPos = -1;
  bool Valid = false;
};

class TFFMpegVideo : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TFFAVStream> Stream;
  int32_t StreamCount = -1, VideoStreamCount = -1, FirstVideoStream = -1;
  int64_t Duration = -1;
  int32_t FrameCount = 0;
  TVideoStreamInfo Info;
  int32_t CurrentStream = -1, SeekStream = -1;
  AVCodecContext* CodecContext = nullptr;
  bool UseHWDecoding = false;
  bool UseHWRequest = false;
  int32_t ThreadCount = 1;
  // The most pixels a frame may have, at opening as when decoding (0: FFmpeg's own bound); a
  // larger one is not decoded at all.
  int64_t MaxPixels = 0;
  std::u16string FilterDescription;
  TFFFrameRecord Frame;
  // The time of the last frame decoded, also of one earlier than the minimum asked for (which
  // leaves the record as it was); no-time after a seek.
  int64_t FrameTime = AV_NOPTS_VALUE;
  AVFrame* Decoded = nullptr;
  AVFrame* Transferred = nullptr;  // a hardware surface copied to memory
  AVFrame* Filtered = nullptr;
  AVFrame* Output = nullptr;  // the frame holding the current picture; null when none
  bool FrameOnGPU = false;
  const AVMasteringDisplayMetadata* MasteringDisplay = nullptr;
  const AVContentLightMetadata* ContentLight = nullptr;
  AVFilterContext* BufferSource = nullptr;
  AVFilterContext* BufferSink = nullptr;
  AVFilterGraph* FilterGraph = nullptr;
  AVFilterInOut* FilterInputs = nullptr;
  AVFilterInOut* FilterOutputs = nullptr;
  char SourceArguments[512] = {};
  RefPtr<TFFVideoFormatConvertor> FormatConvertor;
  bool EndOfStream = false;

  TFFMpegVideo();

  bool Open(TStream* Source, const std::u16string& Name);
  void Close();
  // True when a frame was decoded; one earlier than MinTimeUs gives no picture.
  bool DecodeNextFrame(int64_t MinTimeUs);
  // To the key frame at or before the time.
  bool Seek(int64_t TimeUs);
  // Seek, then decodes up to the frame nearest the time.
  bool SeekPrecise(int64_t TimeUs);
  bool CopyFrameToBitmap(TBitmap* Bitmap);
  // Index -1: the first video stream.
  TVideoStreamInfo GetVideoStreamInfo(int32_t Index) const;
  TFileStreamInfo GetFileInfo() const;
  bool IsDemanding() const;
  bool SupportsHWDecoding() const;
  bool IsEndOfStream() const;

  void RefreshInfo();
  int32_t SelectVideoStream(int32_t Index);

protected:
  void Dispose() override;

private:
  bool HWLatched = false;

  void LatchHardware();
  bool OpenDecoder();
  AVCodecContext* NewDecoderContext(int32_t Index);
  void FreeDecoder();
  bool BuildFilterGraph(const AVCodecContext* C, const std::string& Description);
  void FreeFilterGraph();
  void ResetFrames();
  void FreeFrames();
  bool ReceiveFrame();
  int64_t ComputeFrameTime();
  bool FilterPicture(AVFrame* Picture);
  void FillFrameRecord();
  bool ValidStreamIndex(int32_t Index, bool LogIt) const;
};

// ---------------------------------------------------------------------------------------------
// The audio decoder

// Stream description; numbers are -1 when unknown.
struct TAudioStreamInfo {
  std::u16string Language;
  std::u16string CodecName;
  int64_t StartTime = -1, StartTimeUs = -1;  // stream time base, microseconds
  int64_t Duration = -1, DurationUs = -1;
  int32_t BitRate = -1;
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  int32_t SampleFormat = -1;  // AVSampleFormat
};

// The block the last decode produced, in the output format.
struct TFFAudioBlock {
  int32_t Channels = 0, SampleRate = 0, SampleFormat = -1;
  int32_t BytesPerSample = 0, BytesPerSecond = 0;
  int64_t Time = AV_NOPTS_VALUE;  // start, microseconds
  int64_t PacketDts = AV_NOPTS_VALUE, PacketPts = AV_NOPTS_VALUE;
  int32_t PacketStreamIndex = -1;
  bool Valid = false;
  const uint8_t* Data = nullptr;
  int32_t Size = 0;  // bytes
  int64_t BlockDuration = AV_NOPTS_VALUE;  // microseconds
};

// Decodes the audio of a file into blocks of interleaved samples in one output format (16-bit
// signed stereo at 44100 Hz unless opened to keep the source's rate), converting with FFmpeg's
// resampler where the decoded format differs. Channel layouts are FFmpeg's 64-bit masks
// (the fields and swr_alloc_set_opts of this release), never AVChannelLayout.
// The highest sample rate of a sound the program plays: sound is recorded at 768 kHz at most. A
// file announcing more is damaged (its block sizes would overflow, its conversion to the
// device's rate would need a filter of millions of taps).
inline constexpr int32_t MaxSourceSampleRate = 768000;

class TFFMpegAudio : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TFFAVStream> Stream;
  int32_t StreamCount = -1, AudioStreamCount = -1, FirstAudioStream = -1;
  int64_t Duration = 0;  // microseconds; 0 closed, -1 when the file does not give it
  AVCodecContext* CodecContext = nullptr;
  int32_t CurrentStream = -1, SeekStream = -1;
  int32_t OutChannels = 2, OutSampleRate = 44100, OutSampleFormat = AV_SAMPLE_FMT_S16;
  TFFAudioBlock Block;
  SwrContext* Resampler = nullptr;  // made for the first frame whose format differs from the output
  TAudioStreamInfo Info;
  int32_t BlockCount = 0;  // blocks decoded since opening
  int32_t LastConvertResult = 0;

  TFFMpegAudio();

  // Name is a probing hint. KeepSourceRate: the output takes the stream's rate, and a mono
  // stream stays mono.
  bool Open(TStream* Source, const std::u16string& Name, bool KeepSourceRate);
  void Close();
  bool DecodeNextBlock();
  // To the first block at or after the time; the block reached stays in Block.
  bool Seek(int64_t TimeUs);
  // Index -1: the first audio stream.
  TAudioStreamInfo GetAudioStreamInfo(int32_t Index) const;
  TFileStreamInfo GetFileInfo() const;
  int32_t SelectAudioStream(int32_t Index);

protected:
  void Dispose() override;

private:
  // The input the resampler was made for.
  int32_t ResampleRate = -1, ResampleChannels = -1, ResampleFormat = -1;
  uint64_t ResampleLayout = 0;
  AVFrame* Frame = nullptr;
  uint64_t OutChannelLayout = 0;
  uint8_t* BlockBuffer = nullptr;
  int32_t BlockCapacity = 0;
  uint8_t* ConvertBuffer = nullptr;
  unsigned ConvertBufferSize = 0;

  void RefreshInfo();
  void ResetBlock();
  bool OpenDecoder();
  void FreeDecoder();
  void FreeResampler();
  int32_t ConvertFrame(const uint8_t*& Data);
  int32_t AppendFrame(int32_t Offset);
};

void Initialize_FFMpegDll2();
void Finalize_FFMpegDll2();

}  // namespace app
