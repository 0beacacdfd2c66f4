// Device-independent bitmaps: TFastDIB owns the pixels (a GDI DIB section in its own memory
// device context, or heap memory), their header with colour table or masks, and a table of row
// addresses; TDibBitmap presents one as a TSysBitmap. The BMP run-length decoders are here too.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Lang.h"
#include "imaging/SysBitmap.h"

namespace app {

inline constexpr uint32_t DibRGB = 0;
inline constexpr uint32_t DibRLE8 = 1;
inline constexpr uint32_t DibRLE4 = 2;
inline constexpr uint32_t DibBitFields = 3;

#pragma pack(push, 1)
// The layout of BITMAPINFOHEADER.
struct TDibInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
// The layout of RGBQUAD.
struct TDibColor {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};
// The layout of BITMAPINFO with room for 256 colour entries.
struct TDibInfo {
  TDibInfoHeader bmiHeader;
  TDibColor bmiColors[256];
};
#pragma pack(pop)
static_assert(sizeof(TDibInfoHeader) == 40);
static_assert(sizeof(TDibColor) == 4);
static_assert(sizeof(TDibInfo) == 40 + 1024);

class TFastDIB;
using TDibChangeEvent = Method<void(TFastDIB* DIB)>;

// Row length and alignment gap in bytes of a DIB row; false for an unsupported bit count or a
// row too long to address.
bool DibPitch(int32_t Width, int32_t BitCount, int32_t& Pitch, int32_t& Gap);

class TFastDIB : public TRefObject {
  using inherited = TRefObject;

public:
  alignas(8) TDibInfo Info;
  TDibColor* Colors = Info.bmiColors;
  int32_t Width = 0;
  int32_t Height = 0;  // positive: bottom-up
  int32_t AbsHeight = 0;
  uint8_t BitCount = 0;
  uint8_t RedBits = 0, GreenBits = 0, BlueBits = 0;
  uint8_t RedShift = 0, GreenShift = 0;
  uint8_t RedWiden = 0, GreenWiden = 0, BlueWiden = 0;  // left shifts that widen to 8 bits
  int32_t Pitch = 0;
  int32_t Gap = 0;
  int32_t Size = 0;
  uint8_t* Bits = nullptr;
  void* DC = nullptr;      // HDC
  void* Handle = nullptr;  // HBITMAP
  void* OldBitmap = nullptr;  // the bitmap the DC held before the section was selected
  bool OwnsDC = false;
  bool OwnsHandle = false;
  bool OwnsMemory = false;
  bool UseGDI = true;
  std::vector<uint8_t*> Rows;  // memory order
  TDibChangeEvent OnChange;
  void* GdiObjects[3] = {nullptr, nullptr, nullptr};  // further GDI objects deleted with the DIB

  TFastDIB();

  void SetSize(int32_t AWidth, int32_t AHeight, uint8_t ABitCount);
  void SetSizeEx(uint8_t* ABits, int32_t AWidth, int32_t AHeight, uint8_t ABitCount, uint8_t ARedBits,
                 uint8_t AGreenBits, uint8_t ABlueBits);
  void SetSizeIndirect(const TDibInfo& AInfo);

  // BMP run-length data into the rows; nothing is read beyond Data, nothing written beyond a
  // row's pixels. Only for 8-bit (RLE8) and 4-bit (RLE4) DIBs.
  void DecodeRLE8(std::span<const uint8_t> Data);
  void DecodeRLE4(std::span<const uint8_t> Data);

  // The row that shows picture line Y (0 = top).
  uint8_t* PictureRow(int32_t Y) const { return Rows[size_t(Height > 0 ? AbsHeight - 1 - Y : Y)]; }

  // Windows only.
  void Draw(void* ADC, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX, int32_t SY);
  void DrawAlpha(void* ADC, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX, int32_t SY);

  RefPtr<class TDibBitmap> CreateBitmap(bool OwnsDIB);

protected:
  void Dispose() override;

private:
  // Platform half: the screen's depth (and green bits of a 16-bit screen), new pixel memory,
  // release of what is owned.
  static uint8_t ScreenBitCount(uint8_t& R, uint8_t& G, uint8_t& B);
  void AllocateBits();
  void ReleaseOwned();
};

class TDibBitmap : public TSysBitmap {
  using inherited = TSysBitmap;

public:
  static const TBitmapClass Class;
  const TBitmapClass& ClassType() const override { return Class; }

  TFastDIB* DIB = nullptr;  // a reference is held only when OwnsDIB
  bool OwnsDIB = false;

  TDibBitmap(TFastDIB* ADIB, bool AOwnsDIB, TPixelFormat* APixelFormat);

protected:
  void Dispose() override;
};

// 8 "Y8", 15 "X1R5G5B5", 16 "R5G6B5", 24 "R8G8B8", 32 "A8R8G8B8"; others fail the assertion.
// (A DIB's 16-bit words hold red in their high bits.)
TPixelFormat* PixelFormatForBitCount(int32_t BitCount);
RefPtr<TDibBitmap> CreateDibBitmap(int32_t Width, int32_t Height, uint8_t BitCount);
RefPtr<TBitmap> DibBitmapFactory(int32_t Width, int32_t Height, TPixelFormat* PixelFormat,
                                 const TBitmapClass* BitmapClass, TBitmap* Source, const TBitmapProgress& Progress);

// Blends Count 32-bit B, G, R, A source pixels onto 24-bit B, G, R destination pixels in place:
// alpha 0 keeps the destination, 255 copies, otherwise p - ((a * (p - s)) shr 8).
void BlendAlphaRow24(uint8_t* Dest, const uint8_t* Source, int32_t Count);

void Initialize_FastDIB();
void Finalize_FastDIB();

}  // namespace app
