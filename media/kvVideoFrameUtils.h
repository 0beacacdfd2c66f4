// Decoded video frames on the graphics card and their drawing. The engine's frame factory
// (TVideoFrameFactory3D) owns the pixel shaders that turn studio-range Y, U and V planes into RGB
// (the BT.709 or BT.2020 matrix, one field of an interlaced frame, a chroma key, a blend of two
// frames) and grade the result through a pair of volume lookups; it makes the frames the frame
// extractor fills. A frame (TVideoFrame3D) holds its picture as a T3DYUV and draws it as a quad
// on a plane in the scene, optionally with feathered edges.
//
// Threads: frames are filled on the extractor's worker (through the image's locks) and drawn on
// the UI thread, which holds the plane textures (counted and under their TexLocks) for a draw.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "media/YUVImage.h"
#include "media/kvVideoFrameExtractor.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DShader.h"
#include "render3d/DrawManager3D3.h"
#include "transitions/generators/ColorGradeGenerator.h"

namespace app {

// The colour grade a frame is drawn with; all zero: none.
struct TColorGradeInfo {
  float Mix = 0;                   // weight of Lut2 against Lut1, 0..1
  TTextureObject* Lut1 = nullptr;  // not owned; either may be null
  TTextureObject* Lut2 = nullptr;
  uint8_t Kind = 0;  // 0 none, 1 volume tables (32 x 32 x 32), 2 per-channel curves (256 entries)
};
// The grade a drawn object gives the drawer, as a frame's.
inline TColorGradeInfo VideoGradeOf(const TColorGradeRec& G) { return {G.Amount, G.Lut1, G.Lut2, G.Mode}; }

// How a frame is drawn.
struct TVideoDrawParams {
  float Opacity = 100;  // percent
  bool Antialias = false;  // feather the quad's four edges
  uint8_t FieldMode = 0;   // 0 progressive; 1 the even lines (first field); 2 the odd lines
  TFloatRect SourceRect;   // the part of the frame drawn, in luma texels; must not be empty
  bool ChromaKey = false;  // key out the colour KeyU, KeyV
  float KeyU = 0, KeyV = 0;  // the key colour's chroma, 0..1
  float KeyThreshold = 0;    // chroma distance below which pixels fade out, 0..1
  TColorGradeInfo Grade;     // the object's colour grade; Kind 0 for none
  uint8_t Matrix = vm_BT709;  // vm_BT2020, vm_BT601; any other value BT.709
  double BlendWeight = 0;    // weight of the second frame of a blend, clamped to 0..1
};

// The parts of a draw that follow from its parameters alone.
namespace videodraw {

// The vertex alpha: Opacity x 2.55 rounded to nearest (ties to even), its low byte (so 120 gives
// 50); 0 for an opacity that is not a number or out of any range.
uint8_t OpacityAlpha(float Opacity);
// BlendWeight within 0..1 (0 for not a number).
float BlendWeight(double Weight);
// The conversion factors (R from V, G from V, G from U, B from U) of a matrix byte.
std::array<float, 4> MatrixConstants(uint8_t Matrix);
// (H, 1 / H, field line offset, offset of the first line) for a luma plane of H texel rows.
std::array<float, 4> FieldConstants(uint8_t FieldMode, float H);
// (KeyU, KeyV, threshold, 1 / threshold), the reciprocal 0 for a threshold of 0 or below.
std::array<float, 4> KeyConstants(const TVideoDrawParams& Params);

// Which YUV shader draws a frame.
enum TYUVShaderKind : uint8_t { ysk_Plain, ysk_Field, ysk_Key, ysk_FieldKey, ysk_Blend };
// A second frame selects the blend (which ignores fields and keys); else the key and the field
// mode choose.
TYUVShaderKind ChooseShader(bool Blend, const TVideoDrawParams& Params);
// The constant vectors the shader of Kind declares.
int32_t ShaderConstantCount(TYUVShaderKind Kind);

}  // namespace videodraw

class TVideoFrame3D;

class TVideoFrameFactory3D : public TVideoFrameFactory {
  using inherited = TVideoFrameFactory;

public:
  T3DScreen* Screen = nullptr;  // the engine's scene; not owned
  RefPtr<TShader> PlainShader, FieldShader, KeyShader, FieldKeyShader, BlendShader;
  RefPtr<TShader> GradeShader;        // "color_grading": an RGBA frame through volume lookups
  RefPtr<TShader> LinearGradeShader;  // "color_grade_linear": an RGBA frame through curves
  // Bound in both grade slots of the YUV shaders when a frame is not graded by volume lookups,
  // so that its colours stay as they are.
  RefPtr<TCustomColorGradeTexture> IdentityLut;

  // The plain YUV shader is always made, the others only with AllShaders (the engine's case).
  TVideoFrameFactory3D(T3DScreen* AScreen, bool AllShaders);

  // A TVideoFrame3D for Source on the factory's screen.
  RefPtr<TVideoFrame> CreateFrame(TVideoSource* Source) override;

  // The shader of a kind; null when it was not made.
  TShader* ShaderOf(videodraw::TYUVShaderKind Kind) const;

protected:
  void Dispose() override;
};

class TVideoFrame3D : public TVideoFrame {
  using inherited = TVideoFrame;

public:
  TVideoFrameFactory3D* Factory = nullptr;  // set by the factory that made it; not counted
  T3DScreen* Screen = nullptr;              // not owned
  RefPtr<T3DYUV> Image3D;                   // the picture's planes (or its RGBA texture); null before the first read

  TVideoFrame3D(TVideoSource* Source, T3DScreen* AScreen);

  // Decodes the source's current picture into the planes, made at the size of the source's
  // frames at its level. The picture counts as lost again when the read fails or the device
  // drops the planes meanwhile.
  bool ReadFrame(TVideoSource* Source) override;
  bool IsContentLost() override { return !Image3D || Image3D->ContentLost.load() != 0; }

  // Draws the frame (blended toward Second when given, planar like this one and of its level):
  // the point (x, y) of Params.SourceRect, in pixels of the clip, lands at Origin + AxisX
  // (x - Offset.X) + AxisY (y - Offset.Y), whatever level the planes hold the picture at. A frame
  // without a factory, or an empty SourceRect, is an assertion failure.
  void DrawFrame(TVideoFrame3D* Second, const T3DPoint& Origin, const TFloatPoint& Offset, const T3DPoint& AxisX,
                 const T3DPoint& AxisY, TVideoDrawParams& Params);

protected:
  void Dispose() override;

private:
  void DrawQuad(std::span<TCustomTexture* const> Textures, int32_t Count, const T3DPoint& Origin,
                const TFloatPoint& Offset, const T3DPoint& AxisX, const T3DPoint& AxisY,
                std::span<const TFloatRect> Rects, const TVideoDrawParams& Params, uint32_t Color);
  void DrawRGBA(TCustomTexture* Texture, const T3DPoint& Origin, const TFloatPoint& Offset, const T3DPoint& AxisX,
                const T3DPoint& AxisY, const TVideoDrawParams& Params, uint32_t Color);
  // Planes: Y, U and V of this frame, then of the frame blended in when there are six.
  void DrawPlanes(std::span<TCustomTexture* const> Planes, const T3DPoint& Origin, const TFloatPoint& Offset,
                  const T3DPoint& AxisX, const T3DPoint& AxisY, const TVideoDrawParams& Params, uint32_t Color);
};

}  // namespace app
