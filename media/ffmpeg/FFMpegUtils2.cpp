// Frame conversion and the small FFmpeg helpers.
#include "media/ffmpeg/FFMpegUtils2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvFloatColorUtils.h"
#include "imaging/kvPixelFormat.h"
#include "media/ffmpeg/_MyUtils.h"

namespace app {

namespace {

// ---------------------------------------------------------------------------------------------
// Rows of the program's bitmaps

uint8_t* RowOf(TBitmap* Bitmap, int32_t Y) {
  // A bitmap of neither kind gives null, and the copy loops write through the result without
  // testing it. That is why AVFrame2Tex and the bitmap outputs ask HasRows before any copy starts.
  if (auto* S = dynamic_cast<TSysBitmap*>(Bitmap)) return S->Row8(Y);
  if (auto* D = dynamic_cast<TDirectBitmap*>(Bitmap)) return D->Rows8(Y);
  return nullptr;
}

// True only for a non-empty bitmap with a pixel format and of one of the two kinds RowOf can
// address. A null pointer is accepted and answers false.
bool HasRows(TBitmap* Bitmap) {
  return Bitmap && Bitmap->PixelFormat && Bitmap->Width > 0 && Bitmap->Height > 0 &&
         (dynamic_cast<TSysBitmap*>(Bitmap) || dynamic_cast<TDirectBitmap*>(Bitmap));
}

// Gives 0 for a null bitmap or one without a pixel format, so a comparison with a wanted depth
// fails instead of crashing.
int32_t BytesPerPixelOf(TBitmap* Bitmap) { return Bitmap && Bitmap->PixelFormat ? Bitmap->PixelFormat->BytesPerPixel : 0; }

// The row number is widened before the multiplication, so the offset of a late row in a large
// picture does not overflow 32 bits. A negative line size also works and walks upwards through
// memory.
const uint8_t* SourceRow(const TFFPicture& P, int32_t Plane, int32_t Y) {
  return P.Data[Plane] + static_cast<ptrdiff_t>(Y) * P.LineSize[Plane];
}

// Rounds up, so the last column or row of an odd size keeps a chroma sample: 5 gives 3, 4 gives 2.
int32_t Half(int32_t Size) { return (Size + 1) / 2; }

// Put together byte by byte, so neither the alignment of P nor the byte order of the machine
// matters.
uint16_t ReadLE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }

// ---------------------------------------------------------------------------------------------
// Plane copies. Each copies Rows x Columns samples of one source plane into one target plane;
// the counts are already cut to both.

struct TPlaneCopy {
  // Borrowed from the plane set, which has to outlive the copy. Null when the set lacks the plane,
  // with both counts left at 0.
  TBitmap* Target = nullptr;
  // Counted in samples, not bytes. CopyWords doubles them into byte offsets itself.
  int32_t Columns = 0, Rows = 0;
};

// Samples the picture's plane and the set's plane have in common: the full-size luma plane or
// a half-size chroma plane (rounded up, as FFmpeg lays it out).
TPlaneCopy CommonArea(const TFFPlaneSet& Set, const TFFPicture& P, int32_t Index) {
  TPlaneCopy C;
  C.Target = Set.Plane[Index].Get();
  if (!C.Target) return C;
  const bool Chroma = Index > 0;
  const int32_t PW = Chroma ? Half(P.Width) : P.Width, PH = Chroma ? Half(P.Height) : P.Height;
  const int32_t SW = Chroma ? Half(Set.Width) : Set.Width, SH = Chroma ? Half(Set.Height) : Set.Height;
  // The smallest of picture, set and real bitmap wins, so no copy reads or writes past any of
  // them. A picture 1921 wide into a set 1920 wide has chroma widths 961 and 960, and at most 960
  // columns are copied. Negative sizes become 0, which leaves the copy loops nothing to do.
  C.Columns = std::max(0, std::min({PW, SW, C.Target->Width}));
  C.Rows = std::max(0, std::min({PH, SH, C.Target->Height}));
  return C;
}

// 8-bit samples (Step bytes apart, from byte First) into an 8-bit plane.
void CopyBytes(const TFFPicture& P, int32_t Plane, int32_t First, int32_t Step, const TPlaneCopy& C) {
  for (int32_t Y = 0; Y < C.Rows; ++Y) {
    const uint8_t* S = SourceRow(P, Plane, Y) + First;
    uint8_t* D = RowOf(C.Target, Y);
    // Samples that lie side by side go over as a block of one row. Rows are still taken one at a
    // time, because source and target may pad them differently.
    if (Step == 1) {
      std::memcpy(D, S, static_cast<size_t>(C.Columns));
    } else {
      // With Step 2 this picks one component out of an interleaved plane: First 0 reads bytes 0,
      // 2, 4 and First 1 reads bytes 1, 3, 5.
      for (int32_t X = 0; X < C.Columns; ++X) D[X] = S[static_cast<ptrdiff_t>(X) * Step];
    }
  }
}

// 16-bit little-endian samples (Step samples apart, from sample First) into an 8-bit plane
// (shifted right by Shift8) or a 16-bit plane (shifted left by Shift16).
void CopyWords(const TFFPicture& P, int32_t Plane, int32_t First, int32_t Step, int32_t Shift8, int32_t Shift16,
               const TPlaneCopy& C) {
  // The target's own depth decides which of the two shifts is used; the other is ignored for this
  // call.
  const bool Wide = BytesPerPixelOf(C.Target) == 2;
  for (int32_t Y = 0; Y < C.Rows; ++Y) {
    const uint8_t* S = SourceRow(P, Plane, Y) + static_cast<ptrdiff_t>(First) * 2;
    uint8_t* D = RowOf(C.Target, Y);
    for (int32_t X = 0; X < C.Columns; ++X) {
      const uint16_t V = ReadLE16(S + static_cast<ptrdiff_t>(X) * Step * 2);
      if (Wide) {
        // Moves the sample to the top of the 16-bit range: a 10-bit 1023 shifted left by 6 becomes
        // 65472.
        const auto W = static_cast<uint16_t>(V << Shift16);
        std::memcpy(D + static_cast<ptrdiff_t>(X) * 2, &W, 2);
      } else {
        // Keeps the upper 8 bits of the sample: a 10-bit 1023 shifted right by 2 becomes 255.
        D[X] = static_cast<uint8_t>(V >> Shift8);
      }
    }
  }
}

// The luma plane as 5-6-5 greys into 16-bit cells of a packed plane; Shift brings a sample to
// 8 bits (0 for 8-bit sources).
void CopyPackedGrey(const TFFPicture& P, int32_t SampleBytes, int32_t Shift, const TFFPlaneSet& Set) {
  TBitmap* T = Set.Plane[0].Get();
  // The width is taken in bytes and then halved, because the 16-bit cells need not match the
  // bitmap's own pixels. A bitmap of 960 pixels of 4 bytes has 3840 bytes a row and so takes 1920
  // grey cells.
  const int32_t RowBytes = T->Width * BytesPerPixelOf(T);
  const int32_t Columns = std::max(0, std::min({P.Width, Set.Width, RowBytes / 2}));
  const int32_t Rows = std::max(0, std::min({P.Height, Set.Height, T->Height}));
  const uint16_t* Grey = FFGreyTable();
  for (int32_t Y = 0; Y < Rows; ++Y) {
    const uint8_t* S = SourceRow(P, 0, Y);
    uint8_t* D = RowOf(T, Y);
    for (int32_t X = 0; X < Columns; ++X) {
      const int32_t V = SampleBytes == 1 ? S[X] : ReadLE16(S + static_cast<ptrdiff_t>(X) * 2) >> Shift;
      // The mask keeps the index inside the 256 entries even if a 16-bit sample carries bits above
      // its nominal depth.
      std::memcpy(D + static_cast<ptrdiff_t>(X) * 2, &Grey[V & 0xFF], 2);
    }
  }
}

// The formats for which CopyDirect has a plane copy into 8-bit planes. FrameToBitmap sends these
// through YUVToBitmap and leaves other formats to swscale.
bool IsPlanar420Copy(int32_t Format) {
  return Format == AV_PIX_FMT_YUV420P || Format == AV_PIX_FMT_YUVJ420P || Format == AV_PIX_FMT_NV12 ||
         Format == AV_PIX_FMT_YUV420P10LE || Format == AV_PIX_FMT_P010LE;
}

// The copies the table of formats and plane depths names; false for any other combination.
bool CopyDirect(TFFPlaneSet& Set, const TFFPicture& P, int32_t Format, int32_t Bits) {
  // Has to come before the test for three planes, since LockYUVPlanes gives a packed set a single
  // plane. Only luma is read here, so the chroma of the picture is dropped.
  if (Set.PackedTarget) {
    if (Format == AV_PIX_FMT_YUV420P || Format == AV_PIX_FMT_YUVJ420P || Format == AV_PIX_FMT_NV12)
      CopyPackedGrey(P, 1, 0, Set);
    else if (Format == AV_PIX_FMT_YUV420P10LE)
      CopyPackedGrey(P, 2, 2, Set);
    else if (Format == AV_PIX_FMT_P010LE)
      CopyPackedGrey(P, 2, 8, Set);
    else
      return false;
    // Reached when one of the grey copies above ran; the packed case never goes on to the planar
    // copies.
    return true;
  }
  if (Set.PlaneCount != 3) return false;
  const TPlaneCopy Y = CommonArea(Set, P, 0), U = CommonArea(Set, P, 1), V = CommonArea(Set, P, 2);
  // All three targets are checked before the first copy, so a set with a plane missing is refused
  // untouched.
  if (!Y.Target || !U.Target || !V.Target) return false;
  switch (Format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      // Both formats have the same layout in memory, and the samples go over as they are, without
      // a change of range.
      if (Bits != 8) return false;
      CopyBytes(P, 0, 0, 1, Y);
      CopyBytes(P, 1, 0, 1, U);
      CopyBytes(P, 2, 0, 1, V);
      return true;
    case AV_PIX_FMT_NV12:
      if (Bits != 8) return false;
      CopyBytes(P, 0, 0, 1, Y);
      // NV12 keeps U and V interleaved in plane 1, so both copies read that plane with a step of 2
      // and differ only in the byte they start from.
      CopyBytes(P, 1, 0, 2, U);
      CopyBytes(P, 1, 1, 2, V);
      return true;
    case AV_PIX_FMT_YUV420P10LE:
      // CopyWords can write either depth, so the same call serves 8-bit and 16-bit planes.
      if (Bits != 8 && Bits != 16) return false;
      // A sample here sits in the low 10 bits of its word: right by 2 for an 8-bit plane, left by
      // 6 for a 16-bit one.
      CopyWords(P, 0, 0, 1, 2, 6, Y);
      CopyWords(P, 1, 0, 1, 2, 6, U);
      CopyWords(P, 2, 0, 1, 2, 6, V);
      return true;
    case AV_PIX_FMT_P010LE:
      if (Bits != 8 && Bits != 16) return false;
      // P010 keeps its 10 bits at the top of the word, so the high byte is the 8-bit value and a
      // 16-bit plane takes the word unchanged. The sample 512 is stored as 32768, which is also
      // what the previous case makes of it with its left shift by 6.
      CopyWords(P, 0, 0, 1, 8, 0, Y);
      CopyWords(P, 1, 0, 2, 8, 0, U);
      CopyWords(P, 1, 1, 2, 8, 0, V);
      return true;
    default:
      return false;
  }
}

// The common test for a usable picture. Only the first plane is looked at; the others depend on
// the format.
bool PictureGiven(const TFFPicture& P) { return P.Data[0] != nullptr && P.Width > 0 && P.Height > 0; }

// The convertor of the caller's variable, made on first use, aimed at Target.
TFFVideoFormatConvertor* ConvertorFor(RefPtr<TFFVideoFormatConvertor>& Convertor, int32_t Target,
                                      int32_t Flags = SWS_BICUBIC) {
  if (!Convertor) Convertor = New<TFFVideoFormatConvertor>(Target, Flags);
  // Does nothing for a convertor just made or already aimed this way. Otherwise it drops the
  // remembered size and contexts, so a caller has to allocate or set planes again before
  // converting.
  Convertor->SetTarget(Target, Flags);
  return Convertor.Get();
}

// A picture reduced to a level: each pixel the average of the area it covers, as a picture's
// levels are.
constexpr int32_t LevelScaleFlags = SWS_AREA;

// Converts the picture in the convertor's own buffer to Target.
const TFFPicture* ConvertOwn(RefPtr<TFFVideoFormatConvertor>& Convertor, int32_t Target, const TFFPicture& P,
                             int32_t Format) {
  TFFVideoFormatConvertor* C = ConvertorFor(Convertor, Target);
  // AllocateFor has to come first: Convert refuses a picture whose size is not the one last set.
  // The size is unchanged here, only the format differs.
  if (!C->AllocateFor(P.Width, P.Height) || !C->Convert(P, Format)) return nullptr;
  // The planes belong to the convertor and hold this picture only until it is used again, so the
  // caller copies them out at once.
  return &C->Result();
}

// Rows of packed pixels (Bytes each) of a converted picture into a bitmap.
void CopyPackedRows(const TFFPicture& P, TBitmap* Bitmap, int32_t Bytes) {
  // Rows and columns are cut to the smaller of the two, so a picture of another size is cropped
  // and not scaled.
  const int32_t Rows = std::min(P.Height, Bitmap->Height);
  const size_t RowBytes = static_cast<size_t>(std::min(P.Width, Bitmap->Width)) * static_cast<size_t>(Bytes);
  for (int32_t Y = 0; Y < Rows; ++Y) std::memcpy(RowOf(Bitmap, Y), SourceRow(P, 0, Y), RowBytes);
}

// ---------------------------------------------------------------------------------------------
// Bitmap output

// Y, U and V planes of 8 bits for a bitmap of Width x Height.
TFFPlaneSet MakeWorkBuffer(int32_t Width, int32_t Height) {
  APP_ASSERT(Width >= 1 && Height >= 1, u"FFmpeg work buffer of size below 1");
  TFFPlaneSet S;
  // Chroma sizes are rounded up in the same way as CommonArea does, so an odd bitmap size still
  // has a chroma sample for its last row and column.
  S.Plane[0] = CreateSysBitmap(Width, Height, PixelFormatY8);
  S.Plane[1] = CreateSysBitmap(Half(Width), Half(Height), PixelFormatY8);
  S.Plane[2] = CreateSysBitmap(Half(Width), Half(Height), PixelFormatY8);
  S.PlaneCount = 3;
  S.Width = Width;
  S.Height = Height;
  return S;
}

// The common 4:2:0 outputs: the planes interleaved as Y, U, V bytes (and 255), each chroma
// sample serving the 2 x 2 pixels it covers, then every row turned into B, G, R by the shared
// BT.601 converter.
bool YUVToBitmap(TBitmap* Bitmap, const TFFPicture& P, int32_t Format, int32_t Bytes,
                 RefPtr<TFFVideoFormatConvertor>& Convertor) {
  TFFPlaneSet Work = MakeWorkBuffer(Bitmap->Width, Bitmap->Height);
  // The work planes have 8 bits a sample, so a 4:2:0 picture is brought to that depth by a direct
  // copy and the convertor is not used for it.
  if (!AVFrame2Tex(Work, P, Format, Convertor)) return false;
  // These casts rely on MakeWorkBuffer having made the planes as system bitmaps.
  auto* Y = static_cast<TSysBitmap*>(Work.Plane[0].Get());
  auto* U = static_cast<TSysBitmap*>(Work.Plane[1].Get());
  auto* V = static_cast<TSysBitmap*>(Work.Plane[2].Get());
  kvFloatColorUtils::TYUVPixelConverter* YUV = kvFloatColorUtils::GetYUVConverter(0);
  const int32_t Rows = std::min(Y->Height, Bitmap->Height), Columns = std::min(Y->Width, Bitmap->Width);
  // Offset of the last byte of a row: 11 for 4 pixels of 3 bytes.
  const int32_t High = Bitmap->Width * Bytes - 1;
  for (int32_t Row = 0; Row < Rows; ++Row) {
    const uint8_t* SY = Y->Row8(Row);
    // Rows 0 and 1 share chroma row 0, rows 2 and 3 share row 1, and columns are paired in the
    // same way below.
    const uint8_t* SU = U->Row8(Row / 2);
    const uint8_t* SV = V->Row8(Row / 2);
    uint8_t* D = RowOf(Bitmap, Row);
    for (int32_t X = 0; X < Columns; ++X) {
      uint8_t* Px = D + static_cast<ptrdiff_t>(X) * Bytes;
      Px[0] = SY[X];
      Px[1] = SU[X / 2];
      Px[2] = SV[X / 2];
      if (Bytes == 4) Px[3] = 0xFF;
    }
    if (Bytes == 4)
      YUV->DecodeRow32(D, High, 0, Columns);
    else
      YUV->DecodeRow24(D, High, 0, Columns);
  }
  return true;
}

bool FrameToBitmap(TBitmap* Bitmap, const TFFPicture& P, int32_t Format, int32_t Bytes,
                   RefPtr<TFFVideoFormatConvertor>& Convertor) {
  // The bitmap's depth has to match the output asked for, since the rows are written with Bytes
  // for each pixel and a mismatch would run past them.
  if (!HasRows(Bitmap) || BytesPerPixelOf(Bitmap) != Bytes || !PictureGiven(P)) return false;
  if (IsPlanar420Copy(Format)) return YUVToBitmap(Bitmap, P, Format, Bytes, Convertor);
  // Negative formats, such as FFmpeg's "none", are refused before they reach swscale.
  if (Format < 0) return false;
  const int32_t Target = Bytes == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
  auto* S = dynamic_cast<TSysBitmap*>(Bitmap);
  // Converting in place needs equal sizes, because Convert does not scale and the converted
  // picture has to fit the bitmap exactly.
  if (S && S->RowStride != 0 && P.Width == Bitmap->Width && P.Height == Bitmap->Height) {
    // One block of evenly spaced rows: converted straight into the bitmap.
    TFFVideoFormatConvertor* C = ConvertorFor(Convertor, Target);
    // UseExternal comes before SetPlane: when it gives up an own buffer it also clears the plane
    // pointers, and would wipe one set earlier.
    C->UseExternal(Bitmap->Width, Bitmap->Height);
    C->SetPlane(0, S->Row8(0), S->RowStride);
    return C->Convert(P, Format);
  }
  // For bitmaps with scattered rows or of another size, the picture is converted in the
  // convertor's buffer and the common part copied row by row.
  const TFFPicture* R = ConvertOwn(Convertor, Target, P, Format);
  if (!R) return false;
  CopyPackedRows(*R, Bitmap, Bytes);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFFPicture

TFFPicture TFFPicture::Of(const AVFrame* Frame) {
  TFFPicture P;
  if (!Frame) return P;
  for (int32_t I = 0; I < AV_NUM_DATA_POINTERS; ++I) {
    // Only pointers are taken, not pixels or a reference to the frame, so the picture is usable
    // just as long as the frame keeps its buffers.
    P.Data[I] = Frame->data[I];
    P.LineSize[I] = Frame->linesize[I];
  }
  P.Width = Frame->width;
  P.Height = Frame->height;
  return P;
}

// ---------------------------------------------------------------------------------------------
// TFFVideoFormatConvertor

TFFVideoFormatConvertor::TFFVideoFormatConvertor(int32_t ATargetFormat, int32_t AScaleFlags)
    : TargetFormat(ATargetFormat), ScaleFlags(AScaleFlags) {}

// Forgets what the contexts were made for but keeps the contexts, so that sws_getCachedContext can
// reuse or free them. The format -1 can't match a later request, because Convert and Scale refuse
// negative formats.
void TFFVideoFormatConvertor::InvalidateContext() {
  ContextFormat = -1;
  ContextWidth = ContextHeight = 0;
  for (TScaler& S : Scalers) S.Format = -1;
}

void TFFVideoFormatConvertor::SetTarget(int32_t ATargetFormat, int32_t AScaleFlags) {
  if (ATargetFormat == TargetFormat && AScaleFlags == ScaleFlags) return;
  TargetFormat = ATargetFormat;
  ScaleFlags = AScaleFlags;
  InvalidateContext();
  // The buffer itself stays for reuse. A size of 0 makes the next AllocateFor lay the planes out
  // for the new format, since it accepts no size below 1.
  Width = Height = 0;
}

bool TFFVideoFormatConvertor::AllocateFor(int32_t AWidth, int32_t AHeight) {
  if (AWidth < 1 || AHeight < 1 || !ff::av_image_get_buffer_size) return false;
  // The same size is enough only while the convertor has a buffer of its own; planes set from
  // outside don't count.
  if (AWidth == Width && AHeight == Height && OwnBuffer) return true;
  const int Size = ff::av_image_get_buffer_size(static_cast<AVPixelFormat>(TargetFormat), AWidth, AHeight, 1);
  if (Size <= 0) return false;
  // The buffer grows but does not shrink. In 4:2:0 of 8 bits, 1920 x 1080 takes 3110400 bytes, and
  // a following 1280 x 720 with 1382400 bytes is laid out in the same block.
  if (!OwnBuffer || OwnBufferSize < Size) {
    ff::av_freep(&OwnBuffer);
    // Cleared before the allocation, so a failed one doesn't leave a size without a buffer.
    OwnBufferSize = 0;
    OwnBuffer = static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(Size)));
    if (!OwnBuffer) return false;
    OwnBufferSize = Size;
  }
  // A format with fewer planes than the last one would otherwise leave stale pointers behind, and
  // Result and ScaleRows look at all entries.
  std::fill(std::begin(Planes), std::end(Planes), nullptr);
  std::fill(std::begin(LineSizes), std::end(LineSizes), 0);
  if (ff::av_image_fill_arrays(Planes, LineSizes, OwnBuffer, static_cast<AVPixelFormat>(TargetFormat), AWidth,
                               AHeight, 1) < 0)
    return false;
  Width = AWidth;
  Height = AHeight;
  InvalidateContext();
  return true;
}

void TFFVideoFormatConvertor::UseExternal(int32_t AWidth, int32_t AHeight) {
  // The old planes point into the buffer being freed, so they are cleared with it, and the caller
  // has to follow with SetPlane.
  if (OwnBuffer) {
    ff::av_freep(&OwnBuffer);
    OwnBufferSize = 0;
    std::fill(std::begin(Planes), std::end(Planes), nullptr);
    std::fill(std::begin(LineSizes), std::end(LineSizes), 0);
  } else if (AWidth == Width && AHeight == Height) {
    // With outside planes of the same size the context is kept, so frames converted in a row don't
    // set it up anew.
    return;
  }
  Width = AWidth;
  Height = AHeight;
  InvalidateContext();
}

void TFFVideoFormatConvertor::SetPlane(int32_t Index, uint8_t* Pointer, int32_t LineSize) {
  if (Index < 0 || Index >= AV_NUM_DATA_POINTERS) return;
  // The memory stays the caller's: it has to remain valid until the conversion is done, and
  // Dispose does not free it.
  Planes[Index] = Pointer;
  LineSizes[Index] = LineSize;
}

bool TFFVideoFormatConvertor::Convert(const TFFPicture& Picture, int32_t SourceFormat) {
  if (SourceFormat < 0 || !ff::sws_getCachedContext || !Planes[0] || !PictureGiven(Picture)) return false;
  // The size is the one set by AllocateFor or UseExternal; this method changes the format only.
  if (Picture.Width != Width || Picture.Height != Height) return false;
  if (SourceFormat != ContextFormat || Width != ContextWidth || Height != ContextHeight) {
    // The call may free the context passed in and return another, so its result has to replace the
    // member.
    Context = ff::sws_getCachedContext(Context, Width, Height, static_cast<AVPixelFormat>(SourceFormat), Width, Height,
                                       static_cast<AVPixelFormat>(TargetFormat), ScaleFlags, nullptr, nullptr, nullptr);
    if (!Context) {
      // Without this the old key could match a later call and hand a null context to sws_scale.
      InvalidateContext();
      return false;
    }
    ContextFormat = SourceFormat;
    ContextWidth = Width;
    ContextHeight = Height;
  }
  ff::sws_scale(Context, Picture.Data, Picture.LineSize, 0, Height, Planes, LineSizes);
  return true;
}

SwsContext* TFFVideoFormatConvertor::ScalerFor(int32_t Index, int32_t SourceFormat, int32_t SW, int32_t SH,
                                               int32_t DW, int32_t DH) {
  TScaler& S = Scalers[Index];
  // The target format and the scaling flags are missing from this comparison because SetTarget
  // resets Format through InvalidateContext whenever either changes.
  if (S.Context && S.Format == SourceFormat && S.SourceWidth == SW && S.SourceHeight == SH && S.Width == DW &&
      S.Height == DH)
    return S.Context;
  S.Context = ff::sws_getCachedContext(S.Context, SW, SH, static_cast<AVPixelFormat>(SourceFormat), DW, DH,
                                       static_cast<AVPixelFormat>(TargetFormat), ScaleFlags, nullptr, nullptr, nullptr);
  // After a failure the key can't match, so the next call tries again.
  S.Format = S.Context ? SourceFormat : -1;
  S.SourceWidth = SW;
  S.SourceHeight = SH;
  S.Width = DW;
  S.Height = DH;
  return S.Context;
}

bool TFFVideoFormatConvertor::ScaleRows(int32_t Index, const TFFPicture& P, int32_t SourceFormat, int32_t First,
                                        int32_t Step, int32_t SourceRows, int32_t TargetRows) {
  const AVPixFmtDescriptor* D = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(SourceFormat));
  // Each Index has a scaler of its own. The two fields of a picture can differ by a row, and a
  // shared context would then be rebuilt twice for every frame.
  SwsContext* C = D ? ScalerFor(Index, SourceFormat, P.Width, SourceRows, Width, TargetRows) : nullptr;
  if (!C) return false;
  const uint8_t* Source[AV_NUM_DATA_POINTERS] = {};
  int SourceStrides[AV_NUM_DATA_POINTERS] = {};
  uint8_t* Target[AV_NUM_DATA_POINTERS] = {};
  int TargetStrides[AV_NUM_DATA_POINTERS] = {};
  for (int32_t I = 0; I < AV_NUM_DATA_POINTERS; ++I) {
    // A palette is no plane of rows.
    const bool Palette = (D->flags & AV_PIX_FMT_FLAG_PAL) && I == 1;
    if (P.Data[I]) {
      // Starting First rows down and stepping Step rows at a time makes a field look like an
      // ordinary picture. With a line size of 1920, the second field starts at byte 1920 and its
      // rows lie 3840 apart.
      Source[I] = Palette ? P.Data[I] : P.Data[I] + static_cast<ptrdiff_t>(First) * P.LineSize[I];
      SourceStrides[I] = Palette ? P.LineSize[I] : P.LineSize[I] * Step;
    }
    if (Planes[I]) {
      Target[I] = Planes[I] + static_cast<ptrdiff_t>(First) * LineSizes[I];
      TargetStrides[I] = LineSizes[I] * Step;
    }
  }
  ff::sws_scale(C, Source, SourceStrides, 0, SourceRows, Target, TargetStrides);
  return true;
}

int32_t TFFVideoFormatConvertor::ScaledRows(int32_t AHeight, bool Fields) const {
  const AVPixFmtDescriptor* T =
      ff::av_pix_fmt_desc_get ? ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(TargetFormat)) : nullptr;
  // Without fields, or for fewer than two rows, the target needs no rows beyond its height.
  if (!Fields || AHeight < 2 || !T) return AHeight;
  // Each field of the target gets whole chroma rows of its own: the target goes on to a whole
  // number of them past the picture's last row.
  const int32_t Unit = 2 << T->log2_chroma_h;
  // Rounds up to a multiple of Unit, which is 4 for 4:2:0 and 2 for a format without vertical
  // chroma reduction. A 4:2:0 target of 1082 rows becomes 1084, while 1080 stays.
  return (AHeight + Unit - 1) / Unit * Unit;
}

bool TFFVideoFormatConvertor::Scale(const TFFPicture& P, int32_t SourceFormat, int32_t AWidth, int32_t AHeight,
                                    bool Fields, bool OwnBuffer) {
  if (SourceFormat < 0 || TargetFormat < 0 || !ff::sws_getCachedContext || !ff::av_pix_fmt_desc_get ||
      !PictureGiven(P) || AWidth < 1 || AHeight < 1)
    return false;
  const AVPixFmtDescriptor* S = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(SourceFormat));
  const AVPixFmtDescriptor* T = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(TargetFormat));
  if (!S || !T) return false;
  const int32_t Rows = ScaledRows(AHeight, Fields && P.Height >= 4);
  // With its own buffer the convertor allocates the padded height. Otherwise the caller's planes
  // must already be set, of exactly this width and with at least this many rows.
  if (OwnBuffer ? !AllocateFor(AWidth, Rows) : (!Planes[0] || Width != AWidth || Height < Rows)) return false;
  // Pictures of fewer than 4 rows are scaled whole even when fields are asked for, which matches
  // the condition used for Rows above.
  if (!Fields || P.Height < 4 || AHeight < 2) return ScaleRows(0, P, SourceFormat, 0, 1, P.Height, AHeight);
  const int32_t SourceChroma = (P.Height + (1 << S->log2_chroma_h) - 1) >> S->log2_chroma_h;
  // Each field is scaled from its own rows into its own rows, so lines taken at two moments are
  // not blended. For a 4:2:0 source of 1082 rows there are 541 chroma rows: field 0 reads 541
  // rows, field 1 has 270 chroma rows and reads 540.
  for (int32_t F = 0; F < 2; ++F) {
    // The rows of the source's field that have chroma rows of the same field.
    const int32_t SourceRows = std::min((P.Height - F + 1) / 2, ((SourceChroma - F + 1) / 2) << S->log2_chroma_h);
    // The first field takes the extra row of an odd height: 5 rows split into 3 and 2.
    const int32_t TargetRows = (AHeight - F + 1) / 2;
    if (SourceRows < 1 || TargetRows < 1 || !ScaleRows(F, P, SourceFormat, F, 2, SourceRows, TargetRows)) return false;
  }
  return true;
}

// Returns a member that the next call overwrites. After scaling by fields its height may include
// the padding rows of ScaledRows, which callers cut off.
const TFFPicture& TFFVideoFormatConvertor::Result() {
  for (int32_t I = 0; I < AV_NUM_DATA_POINTERS; ++I) {
    PlanesCopy.Data[I] = Planes[I];
    PlanesCopy.LineSize[I] = LineSizes[I];
  }
  PlanesCopy.Width = Width;
  PlanesCopy.Height = Height;
  return PlanesCopy;
}

void TFFVideoFormatConvertor::Dispose() {
  // The function pointers are tested because the libraries are loaded at run time and may not be
  // there. Planes set from outside are left alone.
  if (OwnBuffer && ff::av_freep) ff::av_freep(&OwnBuffer);
  OwnBufferSize = 0;
  if (Context && ff::sws_freeContext) ff::sws_freeContext(Context);
  Context = nullptr;
  for (TScaler& S : Scalers) {
    if (S.Context && ff::sws_freeContext) ff::sws_freeContext(S.Context);
    S.Context = nullptr;
  }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Conversions

bool FFFrameToBitmap24(TBitmap* Bitmap, const TFFPicture& Picture, int32_t PixelFormat,
                       RefPtr<TFFVideoFormatConvertor>& Convertor) {
  return FrameToBitmap(Bitmap, Picture, PixelFormat, 3, Convertor);
}

bool FFFrameToBitmap32(TBitmap* Bitmap, const TFFPicture& Picture, int32_t PixelFormat,
                       RefPtr<TFFVideoFormatConvertor>& Convertor) {
  return FrameToBitmap(Bitmap, Picture, PixelFormat, 4, Convertor);
}

bool AVFrame2Tex(TFFPlaneSet& Planes, const TFFPicture& Picture, int32_t PixelFormat,
                 RefPtr<TFFVideoFormatConvertor>& Convertor) {
  if (!PictureGiven(Picture) || PixelFormat < 0 || Planes.PlaneCount < 1 || !HasRows(Planes.Plane[0])) return false;
  for (int32_t I = 1; I < Planes.PlaneCount; ++I)
    if (!HasRows(Planes.Plane[I])) return false;
  // Read from the first plane alone; the other planes of the set have to be of the same depth.
  const int32_t Bits = BytesPerPixelOf(Planes.Plane[0]) * 8;
  if (CopyDirect(Planes, Picture, PixelFormat, Bits)) return true;
  // Anything else is first converted to the planar layout of the planes' depth.
  int32_t Target = AV_PIX_FMT_YUV420P;
  if (!Planes.PackedTarget) {
    APP_ASSERT(Bits == 8 || Bits == 16, u"not supported bpp for ffmpeg conversion");
    Target = Bits == 8 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV420P10LE;
  }
  if (PixelFormat == Target) return false;  // the direct copy refused it already
  // The convertor brings the picture to a layout that CopyDirect has a case for, at the same size,
  // and the second copy then fits it to the planes.
  const TFFPicture* R = ConvertOwn(Convertor, Target, Picture, PixelFormat);
  return R && CopyDirect(Planes, *R, Target, Bits);
}

bool LockYUVPlanes(TYUVImage* Image, TFFPlaneSet& Planes) {
  // The caller's set is emptied first, so planes left from an earlier lock are not mistaken for
  // new ones.
  Planes = TFFPlaneSet{};
  if (!Image) return false;
  if (!Image->IsRGB && !Image->IsPacked) {
    Planes.PlaneCount = 3;
    // Relies on the plane indexes of Y, U and V following one another; UnlockYUVPlanes counts in
    // the same way.
    for (int32_t I = 0; I < 3; ++I) Planes.Plane[I] = Image->LockPlane(YUVPlaneY + I);
  } else {
    Planes.PlaneCount = 1;
    Planes.PackedTarget = !Image->IsRGB;
    Planes.Plane[0] = Image->LockPlane(Image->IsRGB ? YUVPlaneRGBA : YUVPlanePacked);
  }
  bool All = true;
  for (int32_t I = 0; I < Planes.PlaneCount; ++I) All = All && Planes.Plane[I];
  // All planes or none: when one lock fails, those that succeeded are given back before returning.
  if (!All) {
    UnlockYUVPlanes(Image, Planes);
    return false;
  }
  Planes.Width = Image->Width;
  Planes.Height = Image->Height;
  return true;
}

bool UnlockYUVPlanes(TYUVImage* Image, TFFPlaneSet& Planes) {
  bool All = true;
  for (int32_t I = 0; I < Planes.PlaneCount; ++I) {
    // Empty slots are what a partly failed lock leaves, and there is nothing to give back for
    // them.
    if (!Planes.Plane[I]) continue;
    int32_t Index = YUVPlaneY + I;
    // Mirrors the choice made in LockYUVPlanes, so a single plane goes back under the index it was
    // locked with.
    if (Planes.PlaneCount == 1) Index = Planes.PackedTarget ? YUVPlanePacked : YUVPlaneRGBA;
    // The unlock stands on the left of the and, so an earlier failure does not stop the remaining
    // planes from being unlocked.
    All = Image->UnlockPlane(Index, std::move(Planes.Plane[I])) && All;
  }
  return All;
}

namespace {

// Points the convertor's target at the 8-bit 4:2:0 planes when their rows are evenly spaced and
// they hold every row (and chroma row) a scaling of their picture's size writes; false otherwise.
bool ScaleIntoPlanes(TFFVideoFormatConvertor* C, const TFFPlaneSet& Planes, bool Fields) {
  // Depends on the convertor's target format, so it has to be aimed at 4:2:0 before this call.
  const int32_t Rows = C->ScaledRows(Planes.Height, Fields);
  const int32_t Width[3] = {Planes.Width, (Planes.Width + 1) / 2, (Planes.Width + 1) / 2};
  const int32_t Height[3] = {Rows, (Rows + 1) / 2, (Rows + 1) / 2};
  int32_t Strides[3];
  for (int32_t I = 0; I < 3; ++I) {
    auto* P = dynamic_cast<TSysBitmap*>(Planes.Plane[I].Get());
    Strides[I] = P && BytesPerPixelOf(P) == 1 ? EvenRowStride(P) : 0;
    // A stride of 0 also stands for a plane that is no system bitmap, so the test on the left
    // keeps P from being used when null. With fields, a height of 1082 needs 1084 luma and 542
    // chroma rows, and a chroma plane of 541 rows is refused.
    if (Strides[I] <= 0 || P->Width < Width[I] || P->Height < Height[I]) return false;
  }
  // The convertor is touched only after all three planes have passed, so a refusal leaves it ready
  // for the way through its own buffer.
  C->UseExternal(Planes.Width, Rows);
  for (int32_t I = 0; I < 3; ++I) C->SetPlane(I, RowOf(Planes.Plane[I], 0), Strides[I]);
  return true;
}

// Fill(Planes) into the image's planes between their lock and their unlock: true when it filled
// them and every plane took its upload. The planes go back however the fill ends.
template <class F>
bool FillLockedPlanes(TYUVImage* Image, F Fill) {
  TFFPlaneSet Planes;
  if (!LockYUVPlanes(Image, Planes)) return false;
  bool Filled = false;
  {
    // Runs at the end of the inner block, before Filled is returned. The unlock is called first in
    // the expression, so it happens even when the fill failed.
    ScopeExit Unlock([&] { Filled = UnlockYUVPlanes(Image, Planes) && Filled; });
    Filled = Fill(Planes);
  }
  return Filled;
}

}  // namespace

bool FFFrameToTexture(TYUVImage* Image, const TFFPicture& Picture, int32_t PixelFormat,
                      RefPtr<TFFVideoFormatConvertor>& Convertor) {
  return FillLockedPlanes(Image, [&](TFFPlaneSet& Planes) { return AVFrame2Tex(Planes, Picture, PixelFormat, Convertor); });
}

bool FFFrameToRGBATexture(TYUVImage* Image, const TFFPicture& Picture, int32_t PixelFormat,
                          RefPtr<TFFVideoFormatConvertor>& Convertor) {
  return FillLockedPlanes(Image, [&](TFFPlaneSet& Planes) {
    TBitmap* T = Planes.Plane[0].Get();
    // Needs the single plane of 4-byte pixels that LockYUVPlanes gives for an RGB image; planar
    // and packed sets are refused.
    if (Planes.PlaneCount != 1 || Planes.PackedTarget || BytesPerPixelOf(T) != 4 || !PictureGiven(Picture)) return false;
    const int32_t Rows = std::min({Picture.Height, Planes.Height, T->Height});
    const int32_t Columns = std::min({Picture.Width, Planes.Width, T->Width});
    // Two common byte orders are rearranged here directly, without a convertor or a buffer in
    // between.
    if (PixelFormat == AV_PIX_FMT_ARGB || PixelFormat == AV_PIX_FMT_RGBA) {
      const bool Reverse = PixelFormat == AV_PIX_FMT_ARGB;
      for (int32_t Y = 0; Y < Rows; ++Y) {
        const uint8_t* S = SourceRow(Picture, 0, Y);
        uint8_t* D = RowOf(T, Y);
        for (int32_t X = 0; X < Columns; ++X, S += 4, D += 4) {
          if (Reverse) {  // A R G B -> B G R A
            D[0] = S[3], D[1] = S[2], D[2] = S[1], D[3] = S[0];
          } else {  // R G B A -> B G R A
            D[0] = S[2], D[1] = S[1], D[2] = S[0], D[3] = S[3];
          }
        }
      }
      return true;
    }
    if (PixelFormat == AV_PIX_FMT_BGRA) {
      // The bytes are already in the plane's order, so only the row padding can differ and rows
      // are copied whole.
      for (int32_t Y = 0; Y < Rows; ++Y)
        std::memcpy(RowOf(T, Y), SourceRow(Picture, 0, Y), static_cast<size_t>(Columns) * 4);
      return true;
    }
    // Remaining formats go through the convertor at their own size, and the result is cropped like
    // the others.
    const TFFPicture* R = ConvertOwn(Convertor, AV_PIX_FMT_BGRA, Picture, PixelFormat);
    if (!R) return false;
    for (int32_t Y = 0; Y < std::min(Rows, R->Height); ++Y)
      std::memcpy(RowOf(T, Y), SourceRow(*R, 0, Y), static_cast<size_t>(std::min(Columns, R->Width)) * 4);
    return true;
  });
}

bool FFFrameToTextureScaled(TYUVImage* Image, const TFFPicture& Picture, int32_t PixelFormat, bool Fields,
                            RefPtr<TFFVideoFormatConvertor>& Convertor) {
  return FillLockedPlanes(Image, [&](TFFPlaneSet& Planes) {
    TBitmap* First = Planes.Plane[0].Get();
    const bool Rgba = Planes.PlaneCount == 1 && !Planes.PackedTarget;
    const int32_t Bits = BytesPerPixelOf(First) * 8;
    // Also the choice for a packed plane, for which CopyDirect then reads just the luma.
    int32_t Target = AV_PIX_FMT_YUV420P;
    if (Rgba) Target = AV_PIX_FMT_BGRA;
    else if (!Planes.PackedTarget && Bits == 16) Target = AV_PIX_FMT_YUV420P10LE;
    TFFVideoFormatConvertor* C = ConvertorFor(Convertor, Target, LevelScaleFlags);
    if (!PictureGiven(Picture)) return false;
    // Straight into the planes when they take every row the scaling writes.
    if (Target == AV_PIX_FMT_YUV420P && Planes.PlaneCount == 3 && ScaleIntoPlanes(C, Planes, Fields && Picture.Height >= 4))
      return C->Scale(Picture, PixelFormat, Planes.Width, Planes.Height, Fields, false);
    // Here the convertor scales into its own buffer, which replaces any planes set from outside,
    // and the result is copied on below.
    if (!C->Scale(Picture, PixelFormat, Planes.Width, Planes.Height, Fields)) return false;
    // The buffer's rows past the picture (whole chroma rows of each field) stay out.
    TFFPicture R = C->Result();
    // R is a copy, so the convertor keeps its full height. A field scaling to 1082 rows made 1084,
    // and the last two are cut here.
    R.Height = std::min(R.Height, Planes.Height);
    if (!Rgba) return CopyDirect(Planes, R, Target, Bits);
    if (BytesPerPixelOf(First) != 4) return false;
    CopyPackedRows(R, First, 4);
    return true;
  });
}

bool FFFrameToBitmapScaled(TBitmap* Bitmap, const TFFPicture& Picture, int32_t PixelFormat, bool Fields,
                           RefPtr<TFFVideoFormatConvertor>& Convertor) {
  const int32_t Bytes = BytesPerPixelOf(Bitmap);
  if (!HasRows(Bitmap) || (Bytes != 3 && Bytes != 4) || !PictureGiven(Picture)) return false;
  // Scaled as planes, then turned into pixels as a picture of that size is.
  TFFVideoFormatConvertor* C = ConvertorFor(Convertor, AV_PIX_FMT_YUV420P, LevelScaleFlags);
  // Scaling goes straight to the bitmap's size, so the step from planes to pixels runs over the
  // reduced picture and not the full one.
  if (!C->Scale(Picture, PixelFormat, Bitmap->Width, Bitmap->Height, Fields)) return false;
  TFFPicture R = C->Result();
  R.Height = std::min(R.Height, Bitmap->Height);
  // R still points into the convertor's buffer. Handing the same convertor on works because 4:2:0
  // of 8 bits is copied directly into the work planes, without a conversion that would overwrite
  // that buffer.
  return YUVToBitmap(Bitmap, R, AV_PIX_FMT_YUV420P, Bytes, Convertor);
}

// ---------------------------------------------------------------------------------------------
// Helpers

int32_t EvenRowStride(const TSysBitmap* Plane) {
  // A known stride is returned as it is. With fewer than two rows there is no distance to measure,
  // and the length of a row serves.
  if (Plane->RowStride != 0 || Plane->Height < 2) return Plane->RowStride != 0 ? Plane->RowStride : Plane->RowBytes();
  const ptrdiff_t Step = Plane->Row8(1) - Plane->Row8(0);
  // One row out of step is enough for 0, which tells the caller that the plane can't be described
  // by a pointer and a stride.
  for (int32_t Y = 2; Y < Plane->Height; ++Y)
    if (Plane->Row8(Y) - Plane->Row8(Y - 1) != Step) return 0;
  // Rows running upwards in memory, or too far apart for an int32_t, also count as not evenly
  // spaced.
  return Step > 0 && Step <= INT32_MAX ? int32_t(Step) : 0;
}

bool FFPixelFormatIsAnyOf(int32_t PixelFormat, std::initializer_list<AVPixelFormat> Formats) {
  return std::find(Formats.begin(), Formats.end(), static_cast<AVPixelFormat>(PixelFormat)) != Formats.end();
}

bool FFPixelFormatHasAlpha(int32_t PixelFormat) {
  // A fixed list decides, not the format's descriptor, so the answer does not need the libraries
  // to be loaded and a format outside the list gives false.
  return FFPixelFormatIsAnyOf(
      PixelFormat, {AV_PIX_FMT_ARGB,          AV_PIX_FMT_RGBA,          AV_PIX_FMT_ABGR,          AV_PIX_FMT_BGRA,
                     AV_PIX_FMT_YUVA420P,      AV_PIX_FMT_YUVA422P,      AV_PIX_FMT_YUVA444P,      AV_PIX_FMT_YUVA420P9BE,
                     AV_PIX_FMT_YUVA420P9LE,   AV_PIX_FMT_YUVA422P9BE,   AV_PIX_FMT_YUVA422P9LE,   AV_PIX_FMT_YUVA444P9BE,
                     AV_PIX_FMT_YUVA444P9LE,   AV_PIX_FMT_YUVA420P10BE,  AV_PIX_FMT_YUVA420P10LE,  AV_PIX_FMT_YUVA422P10BE,
                     AV_PIX_FMT_YUVA422P10LE,  AV_PIX_FMT_YUVA444P10BE,  AV_PIX_FMT_YUVA444P10LE,  AV_PIX_FMT_YUVA420P16BE,
                     AV_PIX_FMT_YUVA420P16LE,  AV_PIX_FMT_YUVA422P16BE,  AV_PIX_FMT_YUVA422P16LE,  AV_PIX_FMT_YUVA444P16BE,
                     AV_PIX_FMT_YUVA444P16LE,  AV_PIX_FMT_RGBA64BE,      AV_PIX_FMT_RGBA64LE,      AV_PIX_FMT_BGRA64BE,
                     AV_PIX_FMT_BGRA64LE,      AV_PIX_FMT_GBRAP,         AV_PIX_FMT_GBRAP16BE,     AV_PIX_FMT_GBRAP16LE});
}

bool FFPixelFormatIsRGBAVideo(int32_t PixelFormat) {
  // A different set from FFPixelFormatHasAlpha: AV_PIX_FMT_YUVA420P is true there and false here,
  // while the 12-bit YUVA formats are listed only here.
  return FFPixelFormatIsAnyOf(PixelFormat, {AV_PIX_FMT_ARGB, AV_PIX_FMT_RGBA, AV_PIX_FMT_ABGR, AV_PIX_FMT_BGRA,
                                            AV_PIX_FMT_RGBA64BE, AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_BGRA64BE,
                                            AV_PIX_FMT_BGRA64LE, AV_PIX_FMT_GBRAP, AV_PIX_FMT_GBRAP16BE,
                                            AV_PIX_FMT_GBRAP16LE, AV_PIX_FMT_YUVA422P12BE, AV_PIX_FMT_YUVA422P12LE,
                                            AV_PIX_FMT_YUVA444P12BE, AV_PIX_FMT_YUVA444P12LE});
}

int32_t ClassifyAspect(double Ratio) {
  if (Ratio == 0) return 0;
  // Returns 1 for 16:9, 2 for 4:3 and 0 for anything else. The tolerance takes in near sizes: 1366
  // / 768 is about 1.7786, less than 0.001 from 16 / 9, and gives 1, while 720 / 576 is 1.25 and
  // gives 0.
  if (std::fabs(Ratio - 16.0 / 9.0) < 0.001) return 1;
  if (std::fabs(Ratio - 4.0 / 3.0) < 0.001) return 2;
  return 0;
}

void FFFormatArgs(char* Buffer, int32_t BufferSize, const char* Format, std::initializer_list<int64_t> Arguments) {
  if (!Buffer || BufferSize < 1) return;
  std::string R;
  auto Next = Arguments.begin();
  for (const char* F = Format ? Format : ""; *F; ++F) {
    // A percent sign at the very end has no letter after it and is copied as text; reading on
    // would pass the terminating zero.
    if (*F != '%' || F[1] == 0) {
      R += *F;
      continue;
    }
    const char C = *++F;
    if (C != 'd' && C != 'i' && C != 'u') {
      R += C;  // "%%" and any other character after a percent sign
      continue;
    }
    // The text ends at the first number without an argument: "%d-%d" with only 5 gives "5-".
    if (Next == Arguments.end()) break;
    const int64_t V = *Next++;
    // A negative value under 'u' is written as its magnitude, -5 as 5. Negating it as unsigned
    // also holds for the smallest int64_t, whose magnitude does not fit the signed type.
    if (C == 'u' && V < 0)
      R += std::to_string(0 - static_cast<uint64_t>(V));
    else
      R += std::to_string(V);
  }
  // Keeps one byte for the terminating zero: a buffer of 8 takes at most 7 characters and the rest
  // is cut off.
  const size_t N = std::min(R.size(), static_cast<size_t>(BufferSize - 1));
  std::memcpy(Buffer, R.data(), N);
  Buffer[N] = 0;
}

std::u16string FFText(const char* Text) {
  std::u16string S;
  if (!Text) return S;
  const size_t N = std::strlen(Text);
  // The length is passed on as int32_t, so longer texts give an empty result. Leaving early for an
  // empty text also keeps N - 1 from becoming -1.
  if (N == 0 || N > 0x7FFFFFFF) return S;
  TryUtf8BytesToUnicode(reinterpret_cast<const uint8_t*>(Text), static_cast<int32_t>(N) - 1, 0,
                        static_cast<int32_t>(N), S);
  return S;
}

std::u16string FFDictGet(const AVDictionary* Dictionary, const std::u16string& Key, const std::u16string& Default) {
  if (!Dictionary || !ff::av_dict_get) return Default;
  // Flags of 0 mean the whole key has to match, without regard to case.
  const AVDictionaryEntry* E = ff::av_dict_get(Dictionary, UnicodeToUtf8(Key).c_str(), nullptr, 0);
  // Default stands in for a missing entry only; an entry with an empty value gives an empty
  // string.
  return E ? FFText(E->value) : Default;
}

const uint16_t* FFGreyTable() {
  // Built once, on the first call. Initialisation of a local static is thread-safe, and the
  // returned pointer stays valid while the program runs.
  static const std::array<uint16_t, 256> Table = [] {
    std::array<uint16_t, 256> T{};
    for (int32_t I = 0; I < 256; ++I) {
      // Squeezes 0 to 255 into the range that starts at 16. For 128 the product is 109.93, and
      // with 16 added and the fraction cut A is 125.
      const auto A = static_cast<int32_t>(I * 0.8588235294117647 + 16);
      // Green takes 6 bits, red and blue 5 each. With A = 125 that is 31 for green and 15 for the
      // others: 992 + 15 + 30720 = 31727.
      T[static_cast<size_t>(I)] = static_cast<uint16_t>(((A / 4) << 5) + (A / 8) + ((A / 8) << 11));
    }
    return T;
  }();
  return Table.data();
}

}  // namespace app
