// GDI half of TFastDIB: DIB sections in their own memory device context, the screen's depth,
// drawing and alpha drawing onto a device context.
#include "imaging/FastDIB.h"

#include "foundation/win/WinApi.h"

namespace app {

// Gives a DIB its pixel memory, either a GDI section selected into its own memory device context
// or a plain zeroed heap block, and copies or blends it onto other device contexts. AllocateBits
// records what it created in the Owns flags, and ReleaseOwned frees by those flags alone. Drawing
// picks its route by whether DC is set, so a DIB without a context still draws from Bits. These
// size checks back the casts from the portable header types to the GDI ones.
static_assert(sizeof(BITMAPINFOHEADER) == sizeof(TDibInfoHeader));
static_assert(sizeof(RGBQUAD) == sizeof(TDibColor));

namespace {
const BITMAPINFO* AsInfo(const TDibInfo& I) { return reinterpret_cast<const BITMAPINFO*>(&I); }
}  // namespace

// The channel widths are filled in for 16 and 32 bits only and stay 0 otherwise, also when no
// screen context is available and 32 is assumed.
uint8_t TFastDIB::ScreenBitCount(uint8_t& R, uint8_t& G, uint8_t& B) {
  R = G = B = 0;
  HDC Screen = GetDC(nullptr);
  if (Screen == nullptr) return 32;
  const int32_t Bpp = GetDeviceCaps(Screen, BITSPIXEL);
  if (Bpp == 16) {
    // The screen's green width shows in how a mid green comes back from a 1 x 1 bitmap.
    uint8_t Green = 6;
    HBITMAP Bmp = CreateCompatibleBitmap(Screen, 1, 1);
    HDC Mem = CreateCompatibleDC(Screen);
    if (Bmp != nullptr && Mem != nullptr) {
      HGDIOBJ Old = SelectObject(Mem, Bmp);
      SetPixel(Mem, 0, 0, RGB(0, 100, 0));
      // With 5 bits, 100 is stored as 100 >> 3 = 12 and comes back as about 99; with 6 bits it is
      // 25 and comes back as at least 100.
      Green = GetGValue(GetPixel(Mem, 0, 0)) < 100 ? 5 : 6;
      // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
      // first.
      SelectObject(Mem, Old);
    }
    if (Mem != nullptr) DeleteDC(Mem);
    if (Bmp != nullptr) DeleteObject(Bmp);
    R = 5;
    G = Green;
    B = 5;
  } else if (Bpp == 32) {
    R = G = B = 8;
  }
  ReleaseDC(nullptr, Screen);
  return uint8_t(Bpp == 1 || Bpp == 4 || Bpp == 8 || Bpp == 16 || Bpp == 24 || Bpp == 32 ? Bpp : 32);
}

void TFastDIB::AllocateBits() {
  Bits = nullptr;
  if (Size <= 0) return;
  if (!UseGDI) {
    Bits = new uint8_t[size_t(Size)]();
    OwnsMemory = true;
    return;
  }
  void* P = nullptr;
  HBITMAP Section = CreateDIBSection(nullptr, AsInfo(Info), DIB_RGB_COLORS, &P, nullptr, 0);
  if (Section == nullptr || P == nullptr) {
    if (Section != nullptr) DeleteObject(Section);
    throw std::bad_alloc();
  }
  Handle = Section;
  OwnsHandle = true;
  Bits = static_cast<uint8_t*>(P);
  HDC Screen = GetDC(nullptr);
  HDC Mem = CreateCompatibleDC(Screen);
  ReleaseDC(nullptr, Screen);
  // Without a context the section is still usable: DC stays null and Draw takes the StretchDIBits
  // route.
  if (Mem != nullptr) {
    DC = Mem;
    OwnsDC = true;
    OldBitmap = SelectObject(Mem, Section);
  }
}

// The order matters: the section must leave its context before either is deleted. Bits is freed
// only when it came from the heap, since a section's memory goes with its handle. Every field is
// cleared, so a second call finds nothing to free.
void TFastDIB::ReleaseOwned() {
  if (OwnsDC && DC != nullptr) {
    SelectObject(static_cast<HDC>(DC), static_cast<HGDIOBJ>(OldBitmap));
    DeleteDC(static_cast<HDC>(DC));
  }
  DC = nullptr;
  OldBitmap = nullptr;
  OwnsDC = false;
  if (OwnsHandle && Handle != nullptr) DeleteObject(static_cast<HGDIOBJ>(Handle));
  Handle = nullptr;
  OwnsHandle = false;
  for (void*& O : GdiObjects) {
    if (O != nullptr) DeleteObject(static_cast<HGDIOBJ>(O));
    O = nullptr;
  }
  if (OwnsMemory) delete[] Bits;
  OwnsMemory = false;
  Bits = nullptr;
}

void TFastDIB::Draw(void* ADC, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX, int32_t SY) {
  if (DC != nullptr) {
    BitBlt(static_cast<HDC>(ADC), X, Y, W, H, static_cast<HDC>(DC), SX, SY, SRCCOPY);
  } else if (Bits != nullptr) {
    // StretchDIBits counts source rows from the bottom of a bottom-up DIB.
    const int32_t SrcY = Height > 0 ? AbsHeight - SY - H : SY;
    // For a bottom-up DIB 10 rows high, SY = 2 and H = 3 give source row 10 - 2 - 3 = 5.
    StretchDIBits(static_cast<HDC>(ADC), X, Y, W, H, SX, SrcY, W, H, Bits, AsInfo(Info), DIB_RGB_COLORS, SRCCOPY);
  }
}

void TFastDIB::DrawAlpha(void* ADC, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX, int32_t SY) {
  if (BitCount != 32) {
    Draw(ADC, X, Y, W, H, SX, SY);
    return;
  }
  // The destination bound is the rectangle's own far corner, so on that side only the source size
  // cuts the copy.
  if (!ClipCopyRects(X, Y, W, H, SX, SY, {X + W, Y + H}, {Width, AbsHeight})) return;
  RefPtr<TFastDIB> Temp = New<TFastDIB>();
  Temp->SetSize(W, H, 24);
  if (Temp->DC == nullptr) return;
  BitBlt(static_cast<HDC>(Temp->DC), 0, 0, W, H, static_cast<HDC>(ADC), X, Y, SRCCOPY);
  // GDI may batch the blit; the destination's pixels must have arrived in Temp before the blend
  // reads its memory directly.
  GdiFlush();
  for (int32_t J = 0; J < H; ++J) BlendAlphaRow24(Temp->PictureRow(J), PictureRow(SY + J) + int64_t(SX) * 4, W);
  BitBlt(static_cast<HDC>(ADC), X, Y, W, H, static_cast<HDC>(Temp->DC), 0, 0, SRCCOPY);
  Temp.Reset();
}

}  // namespace app
