// The abstract raster TBitmap, the bitmap factory chain (BitmapFactory) and the memory bitmap
// TDirectBitmap, which keeps its pixels in one zero-filled block of rows.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"
#include "imaging/kvPixelFormat.h"

namespace app {

struct TBitmapProgress {
  // Answers false to ask the running operation to stop.
  bool (*Proc)(void* UserData, float Fraction) = nullptr;
  void* UserData = nullptr;
  explicit operator bool() const { return Proc != nullptr; }
  friend bool operator==(const TBitmapProgress&, const TBitmapProgress&) = default;
};

// A (width, height) pair.
struct TBitmapSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TBitmapSize&, const TBitmapSize&) = default;
};

class TBitmap;
using TBitmapClass = MetaClass<TBitmap>;

class TBitmap : public TRefObject {
  using inherited = TRefObject;

public:
  static const TBitmapClass Class;
  virtual const TBitmapClass& ClassType() const { return Class; }

  int32_t Width = 0;
  int32_t Height = 0;
  TPixelFormat* PixelFormat = nullptr;  // shared, not owned
  TBitmapProgress Progress;

  virtual RefPtr<TBitmap> Clone();
  // Copies up to Count pixels of row Y from column X into Buffer at byte BufferOffset in the
  // bitmap's own format; returns the number of bytes copied.
  virtual int32_t GetPixels(std::span<uint8_t> Buffer, int32_t BufferOffset, int32_t X, int32_t Y,
                            int32_t Count) = 0;
  virtual void GetPixels8(std::span<uint8_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) = 0;
  virtual void GetPixels16(std::span<uint16_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) = 0;
  virtual void GetPixels24(std::span<TFColor> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) = 0;
  virtual void GetPixels32(std::span<uint32_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) = 0;
  virtual void GetPixels64(std::span<uint64_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) = 0;

  // A new bitmap holding this bitmap's pixels converted to PixelFormat (null: the own one),
  // made by BitmapFactory for BitmapClass (null allowed); an empty Progress means the own one.
  RefPtr<TBitmap> CloneAs(TPixelFormat* APixelFormat, const TBitmapClass* BitmapClass,
                          const TBitmapProgress& AProgress);
  bool Matches(TPixelFormat* APixelFormat, const TBitmapClass* BitmapClass) const;
  bool DoProgress(float Fraction);
};

using TBitmapFactory = RefPtr<TBitmap> (*)(int32_t Width, int32_t Height, TPixelFormat* PixelFormat,
                                           const TBitmapClass* BitmapClass, TBitmap* Source,
                                           const TBitmapProgress& Progress);
// The head of the factory chain; written only by module initialisations.
extern constinit TBitmapFactory BitmapFactory;

RefPtr<TBitmap> DefaultBitmapFactory(int32_t Width, int32_t Height, TPixelFormat* PixelFormat,
                                     const TBitmapClass* BitmapClass, TBitmap* Source,
                                     const TBitmapProgress& Progress);

// Clips a copy of Width x Height pixels from (SourceX, SourceY) to (X, Y) against both bitmaps.
bool ClipCopyRects(int32_t& X, int32_t& Y, int32_t& Width, int32_t& Height, int32_t& SourceX, int32_t& SourceY,
                   const TBitmapSize& DestSize, const TBitmapSize& SourceSize);

// Bytes of a row of Width pixels of Format, and of Height such rows, computed in 64 bits;
// a size that no allocation can serve raises std::bad_alloc.
int64_t CheckedRowBytes(int32_t Width, const TPixelFormat* Format);
int64_t CheckedImageBytes(int32_t Width, int32_t Height, const TPixelFormat* Format);

class TDirectBitmap : public TBitmap {
  using inherited = TBitmap;

public:
  static const TBitmapClass Class;
  const TBitmapClass& ClassType() const override { return Class; }

  TDirectBitmap(int32_t AWidth, int32_t AHeight, TPixelFormat* APixelFormat);

  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t BufferOffset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels8(std::span<uint8_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<uint32_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels64(std::span<uint64_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  virtual void CopyRect(const TRect& DestRect, TBitmap* Source, const TPoint& SourcePoint);

  void CopyFrom(TBitmap* Source);
  void FillRect(const TRect& Rect, uint32_t Color);

  // Typed rows (each contiguous, zero-filled at creation).
  uint8_t* Rows8(int32_t Y) const { return FRows[size_t(Y)]; }
  uint16_t* Rows16(int32_t Y) const { return reinterpret_cast<uint16_t*>(FRows[size_t(Y)]); }
  TFColor* Rows24(int32_t Y) const { return reinterpret_cast<TFColor*>(FRows[size_t(Y)]); }
  uint32_t* Rows32(int32_t Y) const { return reinterpret_cast<uint32_t*>(FRows[size_t(Y)]); }
  int32_t RowBytes() const { return FRowBytes; }
  std::span<uint8_t> RowSpan(int32_t Y) const { return {FRows[size_t(Y)], size_t(FRowBytes)}; }

protected:
  void Dispose() override;

private:
  template <class T>
  void GetPixelsN(std::span<T> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count, const char16_t* Name);

  void* FData = nullptr;
  int32_t FRowBytes = 0;
  std::vector<uint8_t*> FRows;
};

void Initialize_kvBitmap();

}  // namespace app
