#include "media/ffmpeg/FFMpegStillLoader.h"

#include <algorithm>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kxLog.h"
#include "foundation/kxFileUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvPixelFormat.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/_MyUtils.h"

namespace app {

int64_t StillAreaOfAnyFile = int64_t(1) << 24;

int64_t StillFrameArea(int64_t FileBytes) {
  const int64_t Held = FileBytes <= 0                                        ? 0
                       : FileBytes > MaxWholePictureArea / StillPixelsPerByte ? MaxWholePictureArea
                                                                               : FileBytes * StillPixelsPerByte;
  return std::min(MaxWholePictureArea, std::max(StillAreaOfAnyFile, Held));
}

namespace {

// The rows converted at a time when a frame is reduced: a multiple of every chroma subsampling.
constexpr int32_t BandRows = 16;

// Rows Y .. Y + Rows - 1 of the picture as a picture of their own: each plane's data from its
// first row there (chroma planes of subsampled formats have fewer rows; a palette stays).
TFFPicture Band(const TFFPicture& P, int32_t PixelFormat, int32_t Y, int32_t Rows) {
  TFFPicture B = P;
  B.Height = Rows;
  const AVPixFmtDescriptor* D = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(PixelFormat));
  if (!D) return B;
  const bool Yuv = !(D->flags & AV_PIX_FMT_FLAG_RGB) && D->nb_components >= 3;
  for (int32_t I = 0; I < AV_NUM_DATA_POINTERS; ++I) {
    if (!B.Data[I] || ((D->flags & AV_PIX_FMT_FLAG_PAL) && I == 1)) continue;
    const bool Chroma = Yuv && I != D->comp[0].plane && (I == D->comp[1].plane || I == D->comp[2].plane);
    B.Data[I] += int64_t(Chroma ? Y >> D->log2_chroma_h : Y) * B.LineSize[I];
  }
  return B;
}

// Frames of packed 8-bit samples the reducer takes as they are (no conversion): true when the
// frame was reduced so. Only the rows and columns of the reducer's part are given.
bool ReducePackedFrame(const TFFPicture& P, int32_t Fmt, TBoxReducer& Reducer, bool Alpha) {
  const bool Grey = Fmt == AV_PIX_FMT_GRAY8 && !Alpha;
  if (!Grey && !FFPixelFormatIsAnyOf(Fmt, {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24}) &&
      !(Alpha && FFPixelFormatIsAnyOf(Fmt, {AV_PIX_FMT_RGBA, AV_PIX_FMT_BGRA})))
    return false;
  const TRect& S = Reducer.Source();
  const int32_t X = S.Left, N = S.Right - S.Left;
  for (int32_t Y = S.Top; Y < S.Bottom; ++Y) {
    const uint8_t* Row = P.Data[0] + int64_t(Y) * P.LineSize[0];
    switch (Fmt) {
      case AV_PIX_FMT_GRAY8: Reducer.AddGrey(Row + X, X, N); break;
      case AV_PIX_FMT_RGB24: Reducer.AddRgb(Row + size_t(X) * 3, X, N); break;
      case AV_PIX_FMT_BGR24: Reducer.AddBgr(Row + size_t(X) * 3, X, N); break;
      case AV_PIX_FMT_RGBA: Reducer.AddRgba(Row + size_t(X) * 4, X, N); break;
      default: Reducer.AddBgra(Row + size_t(X) * 4, X, N); break;
    }
    Reducer.EndRows(Y);
  }
  return true;
}

// The decoded frame reduced by 2^Level into a bitmap of Format, or the part Window of that
// level: its rows as they are when the reducer takes them, else converted a band of rows at a
// time (only the bands that hold the part's rows, on the same grid of bands whatever the part)
// and box-reduced as the bands come, so that nothing of the frame's size is made beside the frame
// FFmpeg decoded. Null when a band cannot be converted or nothing of the window is left.
RefPtr<TSysBitmap> ReduceFrame(TFFMpegVideo* Video, TPixelFormat* Format, int32_t Level, const TRect& Window) {
  const TFFPicture P = TFFPicture::Of(Video->Output);
  const int32_t Fmt = Video->Frame.PixelFormat, Bytes = Format->BytesPerPixel;
  const TBitmapSize Size{P.Width, P.Height};
  const TRect Part = LevelWindow(Size, Level, Window);
  if (Part.Right <= Part.Left) return nullptr;
  RefPtr<TSysBitmap> Target = CreateSysBitmapOfSize({Part.Right - Part.Left, Part.Bottom - Part.Top}, Format);
  if (!Target) return nullptr;
  const bool Grey = Fmt == AV_PIX_FMT_GRAY8 && Bytes == 3;
  {
    TBoxReducer Packed(Size, Level, Target.Get(), Grey, false, Part);
    if (P.Data[0] && ReducePackedFrame(P, Fmt, Packed, Bytes == 4)) {
      Packed.Finish();
      return Target;
    }
  }
  TBoxReducer Reducer(Size, Level, Target.Get(), false, false, Part);
  const TRect& S = Reducer.Source();
  RefPtr<TSysBitmap> Rows = CreateSysBitmap(P.Width, std::min(BandRows, P.Height), Format);
  if (!Rows) return nullptr;
  RefPtr<TFFVideoFormatConvertor> Convertor;
  for (int32_t Y = S.Top / BandRows * BandRows; Y < S.Bottom; Y += BandRows) {
    const int32_t N = std::min(BandRows, P.Height - Y);
    if (N != Rows->Height) Rows = CreateSysBitmap(P.Width, N, Format);
    const TFFPicture B = Band(P, Fmt, Y, N);
    const bool Done = Bytes == 4 ? FFFrameToBitmap32(Rows.Get(), B, Fmt, Convertor)
                                 : FFFrameToBitmap24(Rows.Get(), B, Fmt, Convertor);
    if (!Done) return nullptr;
    for (int32_t R = std::max(0, S.Top - Y); R < std::min(N, S.Bottom - Y); ++R) {
      const uint8_t* Row = Rows->Row8(R) + size_t(S.Left) * size_t(Bytes);
      if (Bytes == 4)
        Reducer.AddBgra(Row, S.Left, S.Right - S.Left);
      else
        Reducer.AddBgr(Row, S.Left, S.Right - S.Left);
      Reducer.EndRows(Y + R);
    }
  }
  Reducer.Finish();
  return Target;
}

// The first frame FFmpeg decodes, of at most the pixels the file can hold (StillFrameArea; FFmpeg
// gives only whole frames, so that bounds what a picture of a few bytes may cost), in 32-bit pixels when it has
// alpha, else 24-bit: at full size, or reduced by 2^Level as it is converted, or the part Window
// of that level (at level 0 too: converted band by band). Level < 0: reduced to the first level of
// at most EagerDecodeArea pixels (what a store keeps from its opening). Null when there is no such
// frame; Size and Level then tell what was made.
struct TDecodedStill {
  RefPtr<TSysBitmap> Bitmap;
  TBitmapSize Size;
  int32_t Level = 0;
};

TDecodedStill DecodeFirstFrame(TStream* Stream, const std::u16string& FileName, int32_t Level,
                               const TRect& Window = WholeLevel) {
  TDecodedStill R;
  RefPtr<TFFMpegVideo> Video = New<TFFMpegVideo>();
  Video->UseHWRequest = false;  // one picture: software decoding
  const int64_t FileBytes = Stream->GetSize() - Stream->GetPosition();
  Video->MaxPixels = StillFrameArea(FileBytes);
  // FFmpeg refuses a frame above the bound before it reads the data: while it learns the streams,
  // or when it decodes the first frame.
  if (!Video->Open(Stream, ExtractFileExt(FileName)) || !Video->DecodeNextFrame(0)) {
    if (TLog* L = GetGlobalLog())
      L->Add(u"Picture \"" + FileName + u"\" refused: it is not a picture FFmpeg reads within the " +
             IntToStr(Video->MaxPixels) + u" pixels a file of " + IntToStr(FileBytes) + u" bytes can hold.");
    return R;
  }
  if (Video->Frame.Width > 0 && Video->Frame.Height > 0) {
    TPixelFormat* Format = FFPixelFormatHasAlpha(Video->Frame.PixelFormat) ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
    R.Size = {Video->Frame.Width, Video->Frame.Height};
    R.Level = Level >= 0 ? Level : LevelForArea(R.Size, EagerDecodeArea);
    if (R.Level > 0 || Window != WholeLevel) {
      R.Bitmap = ReduceFrame(Video.Get(), Format, R.Level, Window);
    } else {
      R.Bitmap = CreateSysBitmap(R.Size.Width, R.Size.Height, Format);
      if (R.Bitmap && !Video->CopyFrameToBitmap(R.Bitmap.Get())) R.Bitmap.Reset();
    }
  }
  Video->Close();
  return R;
}

// The still of a picture larger than what is kept whole from its opening: the file is kept, and
// a level finer than the one made then is decoded again, whole, and reduced as it is converted,
// or only a part of it (the frame FFmpeg decodes is whole whatever the part).
class TFFmpegStillStore : public TReducingBitmapStore {
public:
  using TReducingBitmapStore::TReducingBitmapStore;

  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override { return DecodeLevelWindow(Level, WholeLevel); }

  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override {
    if (!Data) return nullptr;
    Data->SetPosition(Start);
    TDecodedStill Still = DecodeFirstFrame(Data.Get(), Params.Name, Level, Window);
    const TBitmapSize Decoded = DecodedSize();  // a turned picture's store holds the turned size
    if (Still.Size.Width != Decoded.Width || Still.Size.Height != Decoded.Height) return nullptr;
    return std::move(Still.Bitmap);
  }
};

}  // namespace

void RegisterFFmpegImageTypes(std::span<const std::u16string> Extensions) {
  const std::vector<std::u16string> Copy(Extensions.begin(), Extensions.end());
  RegisterImageLoader(&LoadFFmpegStillStore, Copy);
}

RefPtr<TBitmapStore> LoadFFmpegStillStore(RefPtr<TStream> Stream, const std::u16string& FileName, const TStoreHook& Hook) {
  if (!Stream || !LoadFFMpegLibraries(0)) return nullptr;
  const int64_t Position = Stream->GetPosition();
  TDecodedStill Still = DecodeFirstFrame(Stream.Get(), FileName, -1);
  if (!Still.Bitmap) {
    Stream->SetPosition(Position);
    return nullptr;
  }
  if (Still.Level == 0) return New<TWrapperBitmapStore>(FileName, std::move(Still.Bitmap), Hook);
  RefPtr<TFFmpegStillStore> Store = New<TFFmpegStillStore>(FileName, Still.Size, Still.Bitmap->PixelFormat, Hook);
  Store->Decoded = std::move(Still.Bitmap);
  Store->DecodedLevel = Still.Level;
  Store->Data = std::move(Stream);
  Store->Start = Position;
  return Store;
}

}  // namespace app
