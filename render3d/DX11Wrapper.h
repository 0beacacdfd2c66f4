// The portable half of the Direct3D 11 back end's wrapper: the pool of byte buffers behind
// locked surfaces, the texture format codes, how a vertex becomes the three float4 streams of
// a vertex list, the rectangles of a partial clear, and the texts of failed wrapper calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "render3d/DX11Buffers.h"
#include "render3d/Dev3DCore.h"

namespace app {

class TPoolItem : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<uint8_t> Data;
  TPoint Origin;  // where the rectangle locked into Data lies in its level
};

// Reusable byte buffers, last released first out; used only under the device lock.
class TSurfMemoryPool : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TList> Items;  // of TPoolItem, owned

  TSurfMemoryPool() : Items(New<TList>()) {}
  // The last released item (or a new one), its Data resized to Size bytes.
  RefPtr<TPoolItem> Acquire(int32_t Size);
  void Release(RefPtr<TPoolItem> Item);

protected:
  void Dispose() override;
};

// Texture format codes.
inline constexpr uint8_t TexOrdinary = 0;        // B8G8R8A8, a full mip chain when mip-mapped
inline constexpr uint8_t TexRenderTarget = 1;    // 1, 2 and 3: B8G8R8A8 render targets
inline constexpr uint8_t TexAlpha8 = 4;          // one 8-bit channel
inline constexpr uint8_t TexRGB565 = 5;          // B5G6R5
inline constexpr uint8_t TexRenderTarget16 = 6;  // render target, 16 bits per channel
inline constexpr uint8_t TexVolume = 7;          // B8G8R8A8 volume, one level
inline constexpr uint8_t TexReadBack = 8;        // B8G8R8A8 staging copy for the CPU
inline constexpr uint8_t TexY16 = 9;             // one 16-bit channel

bool IsRenderTargetFormat(uint8_t Code);
// The pixel format of a surface of a texture of that code ("A8R8G8B8" for codes without one).
TPixelFormat* SurfacePixelFormat(uint8_t Code);

// The three streams of a vertex list: POSITION (x, y, z, 1), TEXCOORD (pairs 0 and 1) and
// COLOR (red, green, blue, alpha of the A8R8G8B8 colour, each byte / 255).
struct TVertexColumns {
  TFloat4 Position, TexCoord, Color;
};
TVertexColumns VertexColumns(const TVertexParams& V);

// The six vertices (two triangles) that fill R in a viewport of ViewportRect, in the pixel
// space of the fill shader: x = (X - left) - W / 2, y = (bottom - Y) - H / 2.
void FillRectVertices(const TRect& R, const TRect& ViewportRect, uint32_t Color, std::span<TVertexParams, 6> Out);

// The largest side of a swap-chain buffer: what every device the renderer makes takes (feature
// level 10.0).
inline constexpr int32_t MaxSwapChainSide = 8192;
// The swap-chain buffer of a window of Width x Height: its size, each side cut to
// MaxSwapChainSide (the system stretches the buffer onto the window).
TPoint SwapChainBufferSize(int32_t Width, int32_t Height);
// R, in the pixels of a window of Window's size, on a buffer of Buffer's size stretched over it.
TRect ScaleRectToBuffer(const TRect& R, const TPoint& Window, const TPoint& Buffer);

// What a failed wrapper call writes to the program log and to the debugger output.
void WrapperErrorTexts(int32_t HR, std::u16string& LogText, std::u16string& DebugText);

// Remembers the kinds of failure the log was told of, so that a failure that lasts (a device call
// failing the same way every frame) is logged once and the log does not grow without bound. A
// kind is the text that would be logged. Past MaxKinds kinds nothing more is logged. Any thread.
class TFailureLogGate {
public:
  static constexpr size_t MaxKinds = 64;

  // True the first time Kind is met: the caller logs it then.
  [[nodiscard]] bool FirstOfKind(const std::u16string& Kind);

private:
  std::mutex Mutex;
  std::vector<std::u16string> Seen;
};

// The gate of every failed device call of the process (the log it guards is the process's).
TFailureLogGate& DeviceFailureLogGate();

}  // namespace app
