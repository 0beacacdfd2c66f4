// TSysBitmap: a bitmap over an array of row pointers whose memory belongs to someone else
// (a TDirectBitmap, a DIB section, another bitmap, a device surface); its views, the
// premultiplying copy, the fast fill and the factory placed in front of kvBitmap's.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/kvBitmap.h"

namespace app {

using TScanLines = std::vector<uint8_t*>;

class TSysBitmap : public TBitmap {
  using inherited = TBitmap;

public:
  static const TBitmapClass Class;
  const TBitmapClass& ClassType() const override { return Class; }

  TScanLines ScanLines;  // the memory the rows point to is not owned
  // Distance in bytes between the starts of consecutive rows when evenly spaced, else 0.
  int32_t RowStride = 0;

  TSysBitmap(const TBitmapSize& Size, TPixelFormat* APixelFormat, const TScanLines& AScanLines, int32_t ARowStride);

  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t BufferOffset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels8(std::span<uint8_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<uint32_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels64(std::span<uint64_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  // Premultiply: 0 (plain copy), 255 or 256 (see PremultiplyRow255/256).
  virtual void CopyRect(const TRect& DestRect, TBitmap* Source, const TPoint& SourcePoint, int32_t Premultiply);

  void SetScanLines(const TBitmapSize& Size, const TScanLines& AScanLines, TPixelFormat* APixelFormat,
                    int32_t ARowStride);
  const TScanLines& GetScanLines() const { return ScanLines; }
  void CopyFrom(TBitmap* Source);
  void FillRect(const TRect& Rect, uint32_t Color);

  // Typed row views.
  uint8_t* Row8(int32_t Y) const { return ScanLines[size_t(Y)]; }
  uint16_t* Row16(int32_t Y) const { return reinterpret_cast<uint16_t*>(ScanLines[size_t(Y)]); }
  TFColor* Row24(int32_t Y) const { return reinterpret_cast<TFColor*>(ScanLines[size_t(Y)]); }
  uint32_t* Row32(int32_t Y) const { return reinterpret_cast<uint32_t*>(ScanLines[size_t(Y)]); }
  int32_t RowBytes() const { return Width * PixelFormat->BytesPerPixel; }
};

// A view on rows owned by Owner.
class TRefBitmap : public TSysBitmap {
  using inherited = TSysBitmap;

public:
  static const TBitmapClass Class;
  const TBitmapClass& ClassType() const override { return Class; }

  TRefObject* Owner = nullptr;  // a reference is held on it only when OwnsOwner
  bool OwnsOwner = false;

  TRefBitmap(const TBitmapSize& Size, TPixelFormat* APixelFormat, const TScanLines& AScanLines, int32_t ARowStride,
             TRefObject* AOwner, bool AOwnsOwner);

protected:
  void Dispose() override;
};

// A view on a rectangle of another TSysBitmap.
class TCropBitmap : public TRefBitmap {
  using inherited = TRefBitmap;

public:
  static const TBitmapClass Class;
  const TBitmapClass& ClassType() const override { return Class; }

  TCropBitmap(const TRect& Rect, TSysBitmap* Source, bool OwnsSource);

private:
  TCropBitmap(const TRect& Area, TSysBitmap* Source, bool OwnsSource, int);
};

// A bitmap of one colour whatever its size: every row shows the same memory, one row of its own, so
// that it costs its width and not its area (a level standing for a picture that could not be
// made). Its rows are read, never written.
class TUniformBitmap : public TRefBitmap {
  using inherited = TRefBitmap;

public:
  static const TBitmapClass Class;
  const TBitmapClass& ClassType() const override { return Class; }

  // Every pixel Pixel (its bytes in APixelFormat); all zero when Pixel is null.
  TUniformBitmap(const TBitmapSize& Size, TPixelFormat* APixelFormat, const uint8_t* Pixel = nullptr);

  // The same colour at another size, in another format.
  RefPtr<TUniformBitmap> Resized(const TBitmapSize& Size, TPixelFormat* APixelFormat);

private:
  TUniformBitmap(const TBitmapSize& Size, TPixelFormat* APixelFormat, TSysBitmap* Row);
};

// Shows the rows of a TDirectBitmap.
class TSysDirectWrapper : public TSysBitmap {
  using inherited = TSysBitmap;

public:
  static const TBitmapClass Class;
  const TBitmapClass& ClassType() const override { return Class; }

  RefPtr<TDirectBitmap> Bitmap;  // the rows shown, held as long as the wrapper

  explicit TSysDirectWrapper(RefPtr<TDirectBitmap> ABitmap);

protected:
  TSysDirectWrapper(TDirectBitmap* Checked, RefPtr<TDirectBitmap>&& ABitmap);

  void Dispose() override;
};

// A TSysDirectWrapper owning a new TDirectBitmap, made without the factory chain.
RefPtr<TSysDirectWrapper> CreateDirectSysBitmap(int32_t Width, int32_t Height, TPixelFormat* PixelFormat);
RefPtr<TSysBitmap> CreateSysBitmap(int32_t Width, int32_t Height, TPixelFormat* PixelFormat);
RefPtr<TSysBitmap> CreateSysBitmapOfSize(const TBitmapSize& Size, TPixelFormat* PixelFormat);
RefPtr<TBitmap> SysBitmapFactory(int32_t Width, int32_t Height, TPixelFormat* PixelFormat,
                                 const TBitmapClass* BitmapClass, TBitmap* Source, const TBitmapProgress& Progress);

// Premultiply Count 4-byte B, G, R, A pixels in place: c * a div 255, or (c * a) shr 8.
void PremultiplyRow255(uint8_t* Pixels, int32_t Count);
void PremultiplyRow256(uint8_t* Pixels, int32_t Count);

void Initialize_SysBitmap();
void Finalize_SysBitmap();

}  // namespace app
