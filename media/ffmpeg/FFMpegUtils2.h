// Decoded FFmpeg pictures into the program's pixel stores: 24-bit and 32-bit bitmaps, and the
// Y, U and V planes (or the one RGBA plane) of a video image. The common decoder outputs
// (8-bit 4:2:0 planar and NV12, 10-bit planar and P010) are copied row by row; every other
// pixel format goes through a cached swscale converter. Also the small helpers the FFmpeg
// classes share: alpha tests on pixel formats, display aspect classes, a formatter for FFmpeg
// argument strings and the dictionary lookup.
//
// Pictures are trusted only as far as their own size: every copy covers the area common to the
// picture and its target, so a stream that changes size never makes a copy read or write past
// either.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "foundation/SysObj.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvBitmap.h"
#include "media/ffmpeg/FFmpegHeaders.h"
#include "media/kvVideoSource.h"

namespace app {

// An FFmpeg picture: the eight plane pointers and line sizes of a frame, with its size.
struct TFFPicture {
  const uint8_t* Data[AV_NUM_DATA_POINTERS] = {};
  int32_t LineSize[AV_NUM_DATA_POINTERS] = {};
  int32_t Width = 0, Height = 0;

  static TFFPicture Of(const AVFrame* Frame);
};

// Changes the pixel format of pictures into its own buffer or into memory the caller names
// plane by plane; Scale also changes their size (into its own buffer).
class TFFVideoFormatConvertor : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t TargetFormat = -1;  // AVPixelFormat to produce; -1 none
  int32_t ScaleFlags = 0;
  SwsContext* Context = nullptr;
  int32_t ContextFormat = -1;
  int32_t ContextWidth = 0, ContextHeight = 0;
  int32_t Width = 0, Height = 0;  // the target picture's size
  uint8_t* OwnBuffer = nullptr;
  int32_t OwnBufferSize = 0;
  uint8_t* Planes[AV_NUM_DATA_POINTERS] = {};
  int32_t LineSizes[AV_NUM_DATA_POINTERS] = {};
  TFFPicture PlanesCopy;  // the target handed out as a source picture

  TFFVideoFormatConvertor(int32_t ATargetFormat, int32_t AScaleFlags);

  // A change of either invalidates the context and the size.
  void SetTarget(int32_t ATargetFormat, int32_t AScaleFlags);
  // Lays the target planes over the own buffer, grown when the size needs more; false for a
  // size below 1 or when no buffer can be had.
  bool AllocateFor(int32_t AWidth, int32_t AHeight);
  // Gives up the own buffer: the caller points the planes at its own memory with SetPlane.
  void UseExternal(int32_t AWidth, int32_t AHeight);
  void SetPlane(int32_t Index, uint8_t* Pointer, int32_t LineSize);
  // All rows of Picture into the target planes; false for format -1, a picture of another size
  // than the target's, or no converter for the formats.
  bool Convert(const TFFPicture& Picture, int32_t SourceFormat);
  // The whole picture scaled to AWidth x AHeight in the own buffer; with Fields each field of an
  // interlaced picture into the same field of the target, so that the two stay apart (the buffer
  // then has rows past AHeight, up to a whole number of chroma rows per field: Result's Height
  // says how many). False when the picture or the formats cannot be scaled.
  // OwnBuffer false: into the planes the caller named (UseExternal and SetPlane, for
  // ScaledRows rows) instead.
  bool Scale(const TFFPicture& Picture, int32_t SourceFormat, int32_t AWidth, int32_t AHeight, bool Fields,
             bool OwnBuffer = true);
  // The rows a target of AHeight rows needs for Scale.
  int32_t ScaledRows(int32_t AHeight, bool Fields) const;
  // The target as a source picture.
  const TFFPicture& Result();

protected:
  void Dispose() override;

private:
  // A scaling context with the sizes and format it was made for: one per field.
  struct TScaler {
    SwsContext* Context = nullptr;
    int32_t Format = -1;
    int32_t SourceWidth = 0, SourceHeight = 0, Width = 0, Height = 0;
  };
  TScaler Scalers[2];

  void InvalidateContext();
  SwsContext* ScalerFor(int32_t Index, int32_t SourceFormat, int32_t SW, int32_t SH, int32_t DW, int32_t DH);
  // Rows Y0, Y0 + Step, ... (Rows of them) of the picture, scaled onto the target's rows of the
  // same kind, with its chroma rows likewise; false without a context.
  bool ScaleRows(int32_t Index, const TFFPicture& Picture, int32_t SourceFormat, int32_t First, int32_t Step,
                 int32_t SourceRows, int32_t TargetRows);
};

// The planes a picture is copied into: Y, U and V (PlaneCount 3) or one plane.
struct TFFPlaneSet {
  RefPtr<TBitmap> Plane[3];
  int32_t PlaneCount = 0;
  int32_t Width = 0, Height = 0;
  bool PackedTarget = false;  // the one plane is a video image's packed plane
};

// The picture into a 24-bit (B, G, R) or 32-bit (B, G, R, A) bitmap of its size. Convertor is
// the caller's converter variable, made here on first use for the pixel formats that need it.
bool FFFrameToBitmap24(TBitmap* Bitmap, const TFFPicture& Picture, int32_t PixelFormat,
                       RefPtr<TFFVideoFormatConvertor>& Convertor);
bool FFFrameToBitmap32(TBitmap* Bitmap, const TFFPicture& Picture, int32_t PixelFormat,
                       RefPtr<TFFVideoFormatConvertor>& Convertor);
// The picture into the planes of a plane set, by their bit depth (8 or 16).
bool AVFrame2Tex(TFFPlaneSet& Planes, const TFFPicture& Picture, int32_t PixelFormat,
                 RefPtr<TFFVideoFormatConvertor>& Convertor);
// Takes the planes of a video image (Y, U and V, or its RGBA or packed plane) and gives them back.
bool LockYUVPlanes(TYUVImage* Image, TFFPlaneSet& Planes);
bool UnlockYUVPlanes(TYUVImage* Image, TFFPlaneSet& Planes);
// The picture into a video image: its Y, U and V planes (or packed plane), or its RGBA plane.
bool FFFrameToTexture(TYUVImage* Image, const TFFPicture& Picture, int32_t PixelFormat,
                      RefPtr<TFFVideoFormatConvertor>& Convertor);
bool FFFrameToRGBATexture(TYUVImage* Image, const TFFPicture& Picture, int32_t PixelFormat,
                          RefPtr<TFFVideoFormatConvertor>& Convertor);
// The picture scaled to the image's size into its planes (Y, U and V of 4:2:0, its RGBA plane or
// its packed plane), or to the bitmap's size into a 24-bit or 32-bit bitmap; Fields: each field
// of an interlaced picture on its own. The scaled picture passes through the convertor's buffer,
// of the target's size.
bool FFFrameToTextureScaled(TYUVImage* Image, const TFFPicture& Picture, int32_t PixelFormat, bool Fields,
                            RefPtr<TFFVideoFormatConvertor>& Convertor);
bool FFFrameToBitmapScaled(TBitmap* Bitmap, const TFFPicture& Picture, int32_t PixelFormat, bool Fields,
                           RefPtr<TFFVideoFormatConvertor>& Convertor);

bool FFPixelFormatIsAnyOf(int32_t PixelFormat, std::initializer_list<AVPixelFormat> Formats);
bool FFPixelFormatHasAlpha(int32_t PixelFormat);
bool FFPixelFormatIsRGBAVideo(int32_t PixelFormat);
// 1 for 16:9, 2 for 4:3 (each within 0.001), else 0.
int32_t ClassifyAspect(double Ratio);
// Format with "%d", "%i" and "%u" taking the next argument and "%%" a percent sign, into
// Buffer as a zero-terminated text cut to BufferSize - 1 bytes.
void FFFormatArgs(char* Buffer, int32_t BufferSize, const char* Format, std::initializer_list<int64_t> Arguments);
// The first entry of Key (case-insensitive) decoded from UTF-8, else Default.
std::u16string FFDictGet(const AVDictionary* Dictionary, const std::u16string& Key, const std::u16string& Default);
// FFmpeg's UTF-8 text (names, tags) as a string; malformed text gives an empty string.
std::u16string FFText(const char* Text);

// The distance between rows of a plane, or 0 when its rows are not evenly spaced.
int32_t EvenRowStride(const TSysBitmap* Plane);

// The 5-6-5 grey of each 8-bit luma value (limited range), used for packed planes.
const uint16_t* FFGreyTable();

}  // namespace app
