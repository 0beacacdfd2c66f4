// The show renderer's pixel shaders on a 16 x 16 off-screen target: one table of cases, each a
// shader with its blend mode and constants, the textures it reads, and the pixels it must
// leave. The arithmetic expected is worked out by hand from what each shader computes; most
// cases replace the target (blend mode 2) so that the raw result is read back.
#include "render3d/tests/win/D3DTestSupport.h"

#include <functional>
#include <string>
#include <vector>

#include "render3d/Dev3DShaderBlobs.h"
#include "render3d/Dev3DShaderBlobs2.h"

namespace app::d3d_test {

namespace {

// Feeds each case through one path: MakeTexture turns its texel functions into textures, Run
// clears the frame, binds textures, operator and constants, draws a quad over the whole target and
// reads it back, and the test compares the probed pixels. Target and plane textures have the same
// side, so pixel (X, Y) samples the centre of texel (X, Y) and a probe can be read as a texel
// position. The split passes use Run as well, but hand it two targets and read those instead of
// the frame.
constexpr int32_t Size = 16;
// One texel in texture coordinates, 1 / 16 = 0.0625. The constants of the cases use it as the
// distance between taps.
constexpr float Texel = 1.0f / Size;

// A texture a case reads: W x H texels (A8R8G8B8 as stored), a 32 x 32 x 32 volume lookup, or
// a 256 x 1 lookup row.
struct TTex {
  // Decides the dimensions in MakeTexture and whether Z is used; planes and rows are filled with Z
  // = 0.
  enum TKind { Plane, Volume, Row } Kind = Plane;
  std::function<uint32_t(int32_t X, int32_t Y, int32_t Z)> Color;
};

// The lambda captures by value because the texture description outlives this call; the helpers
// below do the same with their functions.
TTex Solid(uint32_t C) { return {TTex::Plane, [C](int32_t, int32_t, int32_t) { return C; }}; }
TTex Columns(std::function<uint32_t(int32_t)> F) {
  return {TTex::Plane, [F](int32_t X, int32_t, int32_t) { return F(X); }};
}
TTex Rows(std::function<uint32_t(int32_t)> F) {
  return {TTex::Plane, [F](int32_t, int32_t Y, int32_t) { return F(Y); }};
}
uint32_t Grey(uint8_t V, uint8_t A = 255) { return ColorA(V, V, V, A); }
// The luminance or a chroma plane: the value in the red channel.
uint32_t PlaneValue(uint8_t V) { return ColorA(V, 0, 0, 255); }

TTex IdentityVolume() { return {TTex::Volume, IdentityLutEntry}; }
TTex SolidVolume(uint32_t C) { return {TTex::Volume, [C](int32_t, int32_t, int32_t) { return C; }}; }
// X runs from 0 to 255 here, so the cast loses nothing and entry X holds X in each colour channel.
TTex IdentityRow() { return {TTex::Row, [](int32_t X, int32_t, int32_t) { return Grey(uint8_t(X)); }}; }
TTex SolidRow(uint32_t C) { return {TTex::Row, [C](int32_t, int32_t, int32_t) { return C; }}; }

// A white opaque line at index 8 in an otherwise transparent texture.
TTex ImpulseColumn() { return Columns([](int32_t X) { return X == 8 ? 0xFFFFFFFFu : 0u; }); }
// With a single lit line, a pixel of a filter pass shows just the weight of the tap that lands on
// index 8. The binomial weights 1, 4, 6, 4, 1 over 16 therefore read back as 16, 64, 96, 64, 16.
TTex ImpulseRow() { return Rows([](int32_t Y) { return Y == 8 ? 0xFFFFFFFFu : 0u; }); }

struct TProbe {
  int32_t X, Y;
  TFColorA Want;
};

// Filled by position in the table, so the order of the fields matters. The last three have
// defaults; a case that needs its own tolerance must also spell out the vertex colour and the
// background before it.
struct TShaderCase {
  std::string Name;
  std::span<const uint8_t> Code;
  uint8_t Blend;
  // One inner vector for each shader constant, at the index it is set to. A constant may give
  // fewer than four floats, and the outer size is the number of constants the shader is created
  // with.
  std::vector<std::vector<float>> Params;
  std::vector<TTex> Drawn;   // slots bound by the draw
  std::vector<TTex> Staged;  // the slots after them, bound to their stages directly
  std::vector<TProbe> Probes;
  // Packed with alpha in the top byte: 0x80FFFFFF is white at alpha 128.
  uint32_t VertexColor = 0xFFFFFFFF;
  uint32_t Background = 0;
  int Tolerance = 1;
};

// Filters treat alpha like the colour channels, so the probes of a blurred white line pass the
// same number twice.
TFColorA GreyRGBA(uint8_t V, uint8_t A = 255) { return RGBA(V, V, V, A); }

// The 7-tap kernel at strength S: the weights of the taps 3, 2 and 1 away, and of the centre.
std::vector<float> Kernel(float S) { return {0.065722f * S, 0.108356f * S, 0.17865f * S, 1 - S + 0.294544f * S}; }

// Conversion factors of studio-range BT.601.
const std::vector<float> BT601 = {1.59603f, 0.39176f, 0.81297f, 2.01723f};

// Lists the hand-written cases first and then appends the generated ones for identity lookups. The
// textures at the top are shared, so changing one changes the expected pixels of each case that
// reads it.
std::vector<TShaderCase> Cases() {
  const auto Draw = [](int32_t R) { return GetDrawShaderBlob(R); };
  const auto Video = [](int32_t R) { return GetVideoShaderBlob(R); };
  // Left, top, right and bottom in texture coordinates. The case with a right edge of 7.5 texels
  // stops at the centre of column 7, so the bright column 8 is not read and the result stays 64.
  const std::vector<float> WholeClamp = {0, 0, 1, 1};
  // The jump of 128 lies between columns 7 and 8. At amount 1 unsharp masking overshoots by a
  // quarter of it on either side: 64 - 32 = 32 and 192 + 32 = 224. Columns 4 and 12 have equal
  // neighbours and don't change.
  const TTex Step = Columns([](int32_t X) { return Grey(X < 8 ? 64 : 192); });
  // Red and green tell the column: column 3 is (48, 207) and column 4 is (64, 191). A result of
  // (64, 207) thus means that red came from the next column and green from the pixel's own.
  const TTex Pattern = Columns([](int32_t X) { return ColorA(uint8_t(X * 16), uint8_t(255 - X * 16), 100, 255); });
  // 128 / 255 is 0.502 and not exactly a half, so at a coefficient of two texels the content moves
  // by about 0.004 texel, too little to change a pixel.
  const TTex FlatMap = Solid(ColorA(128, 128, 255, 255));
  // With a coefficient of two texels the shift is exactly one texel, so column 3 shows column 4.
  const TTex RightMap = Solid(ColorA(255, 128, 255, 255));  // moves the content by coeff.x / 2
  const TTex Transparent = Solid(0);
  // 16 and 235 are black and white in studio range, so a correct conversion has to stretch them to
  // 0 and 255.
  const TTex BlackAndWhite = Columns([](int32_t X) { return PlaneValue(X < 8 ? 16 : 235); });
  // Chroma without colour, 0.502 as a fraction. In the key cases it is compared with the key: at
  // 0.45 the squared distance 0.0027, times 4 and 255, leaves alpha 3. With both keys at 0.2 the
  // squared distance 0.18 lies above the limit of 0.1 and the pixel stays opaque.
  const TTex Neutral = Solid(PlaneValue(128));
  // Even rows are white and odd rows black, so a shader that shows one field gives the same colour
  // in rows 4 and 5: white for the first field, black for the second.
  const TTex Fields = Rows([](int32_t Y) { return PlaneValue(Y % 2 == 0 ? 235 : 16); });
  // The same colour twice, packed for the clear and unpacked for the comparison; the two must
  // change together.
  const uint32_t Backdrop = ColorA(30, 60, 90, 255);
  const TFColorA BackdropRGBA = RGBA(30, 60, 90, 255);
  // K1 belongs to the taps farthest out and K3 to those next to the centre: 0.065722 x 255 = 16.8
  // gives 17, 0.294544 x 255 = 75.1 gives 75. They hold for strength 1 only; at strength 0 the
  // centre has weight 1.
  const uint8_t K1 = 17, K2 = 28, K3 = 46, K0 = 75;  // the kernel's weights times 255
  // Results worked from the constants: premul_interval with (0.4, 0.6, 5) on grey 128 gives (0.502
  // - 0.4) x 5 = 0.51, alpha 130. Motion blur gives red (51 + 102 x 0.5) x 0.8 = 82. A glow box of
  // 3 taps averages 255 / 3 = 85, and half way to the maximum is (85 + 255) / 2 = 170. The sloped
  // heightmap expects a normal tilted by 45 degrees: -0.707 and 0.707 are stored as 37 and 218.
  std::vector<TShaderCase> L = {
      // Unsharp masking.
      {"unsharp: a flat colour", Draw(dsb_Unsharp), BlendReplace, {{Texel, Texel, 0, 2}, WholeClamp},
       {Solid(ColorA(100, 150, 200, 255))},
       {},
       {{8, 8, RGBA(100, 150, 200, 255)}, {0, 0, RGBA(100, 150, 200, 255)}, {15, 15, RGBA(100, 150, 200, 255)}}},
      {"unsharp: a step", Draw(dsb_Unsharp), BlendReplace, {{Texel, Texel, 0, 1}, WholeClamp}, {Step}, {},
       {{4, 8, GreyRGBA(64)}, {7, 8, GreyRGBA(32)}, {8, 8, GreyRGBA(224)}, {12, 8, GreyRGBA(192)}}, 0xFFFFFFFF, 0, 2},
      {"unsharp: nothing read past the clamp rectangle", Draw(dsb_Unsharp), BlendReplace,
       {{Texel, Texel, 0, 1}, {0, 0, 7.5f * Texel, 1}}, {Step}, {}, {{7, 8, GreyRGBA(64)}}, 0xFFFFFFFF, 0, 2},
      // The blur passes.
      {"7 taps across at strength 1", Draw(dsb_Blur7Horz), BlendReplace, {Kernel(1), {Texel}}, {ImpulseColumn()}, {},
       {{4, 3, GreyRGBA(0, 0)},
        {5, 3, GreyRGBA(K1, K1)},
        {6, 3, GreyRGBA(K2, K2)},
        {7, 3, GreyRGBA(K3, K3)},
        {8, 3, GreyRGBA(K0, K0)},
        {9, 3, GreyRGBA(K3, K3)},
        {10, 3, GreyRGBA(K2, K2)},
        {11, 3, GreyRGBA(K1, K1)},
        {12, 3, GreyRGBA(0, 0)}}},
      {"7 taps down at strength 1", Draw(dsb_Blur7Vert), BlendReplace, {Kernel(1), {Texel}}, {ImpulseRow()}, {},
       {{3, 5, GreyRGBA(K1, K1)}, {3, 6, GreyRGBA(K2, K2)}, {3, 7, GreyRGBA(K3, K3)}, {3, 8, GreyRGBA(K0, K0)},
        {3, 11, GreyRGBA(K1, K1)}}},
      {"7 taps at strength 0 copy", Draw(dsb_Blur7Horz), BlendReplace, {Kernel(0), {Texel}}, {ImpulseColumn()}, {},
       {{7, 3, GreyRGBA(0, 0)}, {8, 3, GreyRGBA(255)}, {9, 3, GreyRGBA(0, 0)}}},
      {"7 taps two texels apart", Draw(dsb_Blur7Horz), BlendReplace, {Kernel(1), {2 * Texel}}, {ImpulseColumn()}, {},
       {{7, 3, GreyRGBA(0, 0)}, {6, 3, GreyRGBA(K3, K3)}, {2, 3, GreyRGBA(K1, K1)}}},
      {"mix a quarter of the way", Draw(dsb_Mix), BlendReplace, {{0.25f}},
       {Solid(ColorA(200, 100, 0, 255)), Solid(ColorA(0, 100, 200, 255))}, {}, {{8, 8, RGBA(150, 100, 50, 255)}}},
      // Masks.
      {"premul3: a grey mask tints nothing", Draw(dsb_Premul3), BlendReplace, {},
       {Solid(Grey(128)), Solid(ColorA(255, 0, 0, 255))}, {}, {{8, 8, RGBA(255, 0, 0, 128)}}},
      {"premul3: a coloured mask tints", Draw(dsb_Premul3), BlendReplace, {},
       {Solid(ColorA(0, 255, 0, 255)), Solid(0xFFFFFFFF)}, {}, {{8, 8, RGBA(0, 255, 0, 255)}}},
      {"premul3: the vertex alpha covers", Draw(dsb_Premul3), BlendReplace, {},
       {Solid(0xFFFFFFFF), Solid(ColorA(0, 0, 255, 255))}, {}, {{8, 8, RGBA(0, 0, 255, 128)}}, 0x80FFFFFF},
      {"premul_interval (1, 1.1, 10) hides everything", Draw(dsb_PremulInterval), BlendStraightAlpha,
       {{1, 1.1f, 10, 0}}, {Solid(0xFFFFFFFF), Solid(ColorA(255, 0, 0, 255))}, {}, {{8, 8, BackdropRGBA}},
       0xFFFFFFFF, Backdrop, 0},
      {"premul_interval (-0.1, 0, 10) shows everything", Draw(dsb_PremulInterval), BlendStraightAlpha,
       {{-0.1f, 0, 10, 0}}, {Columns([](int32_t X) { return Grey(uint8_t(X * 17)); }), Solid(ColorA(255, 0, 0, 255))},
       {}, {{0, 8, RGBA(255, 0, 0, 255)}, {8, 8, RGBA(255, 0, 0, 255)}, {15, 8, RGBA(255, 0, 0, 255)}}, 0xFFFFFFFF,
       Backdrop},
      {"premul_interval: a soft edge between the thresholds", Draw(dsb_PremulInterval), BlendReplace,
       {{0.4f, 0.6f, 5, 0}}, {Solid(Grey(128)), Solid(ColorA(255, 0, 0, 255))}, {}, {{8, 8, RGBA(255, 0, 0, 130)}}},
      {"premul4: opaque red under a white vertex colour", Draw(dsb_Premul4), BlendPremultipliedAlpha, {},
       {Solid(ColorA(255, 0, 0, 255))}, {}, {{8, 8, RGBA(255, 0, 0, 255)}}, 0xFFFFFFFF, Backdrop},
      {"premul4: the vertex colour modulates", Draw(dsb_Premul4), BlendReplace, {}, {Solid(ColorA(64, 0, 0, 128))}, {},
       {{8, 8, RGBA(32, 0, 0, 64)}}, 0x80FFFFFF},
      // Colour grading toward a lookup of one colour (identity lookups are added below).
      {"color_grading mixes toward the second lookup", Draw(dsb_ColorGrading), BlendReplace, {{0.5f, 0, 0, 0}},
       {Solid(ColorA(40, 120, 200, 255))}, {IdentityVolume(), SolidVolume(ColorA(10, 20, 30, 255))},
       {{8, 8, RGBA(25, 70, 115, 255)}}, 0xFFFFFFFF, 0, 2},
      {"color_grade_linear reads each channel at its own value", Draw(dsb_ColorGradeLinear), BlendReplace,
       {{1, 0, 0, 0}}, {Solid(ColorA(40, 120, 200, 255))}, {IdentityRow(), SolidRow(ColorA(10, 20, 30, 255))},
       {{8, 8, RGBA(10, 20, 30, 255)}}},
      // Motion blur: (S0 + S1 x data.x) x data.y.
      {"motion_blur", Draw(dsb_MotionBlur), BlendReplace, {{0.5f, 0.8f, 0, 0}},
       {Solid(ColorA(51, 102, 153, 255)), Solid(ColorA(102, 51, 0, 255))}, {}, {{8, 8, RGBA(82, 102, 122, 255)}}},
      // Directional filters: n = 3.5 averages the taps 0, 1 and 2 and half the tap at 2.5.
      {"directional box of 3.5 taps", Draw(dsb_DirectionBox), BlendReplace, {{Texel, 0, 0, 0}, {3.5f, 3.5f, 0, 0}},
       {ImpulseColumn()}, {},
       {{4, 3, GreyRGBA(0, 0)},
        {5, 3, GreyRGBA(18, 18)},
        {6, 3, GreyRGBA(91, 91)},
        {7, 3, GreyRGBA(73, 73)},
        {8, 3, GreyRGBA(73, 73)},
        {9, 3, GreyRGBA(0, 0)}},
       0xFFFFFFFF, 0, 2},
      {"glow box of 3 taps, all the way to the maximum", Draw(dsb_GlowBox), BlendReplace,
       {{Texel, 0, 0, 0}, {3, 1, 0, 0}}, {ImpulseColumn()}, {},
       {{5, 3, GreyRGBA(0, 0)}, {6, 3, GreyRGBA(255)}, {8, 3, GreyRGBA(255)}, {9, 3, GreyRGBA(0, 0)}}},
      {"glow box of 3 taps, the plain average", Draw(dsb_GlowBox), BlendReplace, {{Texel, 0, 0, 0}, {3, 0, 0, 0}},
       {ImpulseColumn()}, {}, {{6, 3, GreyRGBA(85, 85)}, {8, 3, GreyRGBA(85, 85)}}},
      {"glow box of 3 taps, half way", Draw(dsb_GlowBox), BlendReplace, {{Texel, 0, 0, 0}, {3, 0.5f, 0, 0}},
       {ImpulseColumn()}, {}, {{7, 3, GreyRGBA(170, 170)}}},
      {"binomial across", Draw(dsb_BinomHorz), BlendReplace, {{Texel, Texel, 0, 0}}, {ImpulseColumn()}, {},
       {{5, 3, GreyRGBA(0, 0)},
        {6, 3, GreyRGBA(16, 16)},
        {7, 3, GreyRGBA(64, 64)},
        {8, 3, GreyRGBA(96, 96)},
        {9, 3, GreyRGBA(64, 64)},
        {10, 3, GreyRGBA(16, 16)}}},
      {"binomial down", Draw(dsb_BinomVert), BlendReplace, {{Texel, Texel, 0, 0}}, {ImpulseRow()}, {},
       {{3, 6, GreyRGBA(16, 16)}, {3, 7, GreyRGBA(64, 64)}, {3, 8, GreyRGBA(96, 96)}, {3, 11, GreyRGBA(0, 0)}}},
      // Maps.
      {"normalmap: a flat map copies the content", Draw(dsb_NormalMap), BlendReplace, {{2 * Texel, 2 * Texel, 0, 0}},
       {FlatMap, Pattern}, {}, {{3, 8, RGBA(48, 207, 100, 255)}, {12, 8, RGBA(192, 63, 100, 255)}}},
      {"normalmap: red at 1 reads the next column", Draw(dsb_NormalMap), BlendReplace,
       {{2 * Texel, 2 * Texel, 0, 0}}, {RightMap, Pattern}, {}, {{3, 8, RGBA(64, 191, 100, 255)}}},
      {"heightmap: a flat map", Draw(dsb_HeightMap), BlendReplace, {{Texel, Texel, 0, 0}}, {Solid(Grey(77))}, {},
       {{8, 8, RGBA(128, 128, 255, 255)}}},
      {"heightmap: a slope rising to the right", Draw(dsb_HeightMap), BlendReplace, {{Texel, Texel, 0, 0}},
       {Columns([](int32_t X) { return ColorA(0, 0, uint8_t(X * 16), 255); })}, {}, {{8, 8, RGBA(37, 128, 218, 255)}},
       0xFFFFFFFF, 0, 2},
      {"chromamap: a flat map copies the content", Draw(dsb_ChromaMap), BlendReplace,
       {{2 * Texel, 2 * Texel, 0, 0}, {1, 0.5f, -1, 0}}, {FlatMap, Pattern}, {}, {{3, 8, RGBA(48, 207, 100, 255)}}},
      {"chromamap: red alone reads the next column", Draw(dsb_ChromaMap), BlendReplace,
       {{2 * Texel, 2 * Texel, 0, 0}, {1, 0, 0, 0}}, {RightMap, Pattern}, {}, {{3, 8, RGBA(64, 207, 100, 255)}}},
      // Transparent content leaves the target as it was under the blend mode the drawer uses.
      {"premul3: transparent content", Draw(dsb_Premul3), BlendStraightAlpha, {}, {Solid(0xFFFFFFFF), Transparent}, {},
       {{8, 8, BackdropRGBA}}, 0xFFFFFFFF, Backdrop, 0},
      {"premul_interval: transparent content", Draw(dsb_PremulInterval), BlendStraightAlpha, {{-0.1f, 0, 10, 0}},
       {Solid(0xFFFFFFFF), Transparent}, {}, {{8, 8, BackdropRGBA}}, 0xFFFFFFFF, Backdrop, 0},
      {"premul4: a transparent texel", Draw(dsb_Premul4), BlendPremultipliedAlpha, {}, {Transparent}, {},
       {{8, 8, BackdropRGBA}}, 0xFFFFFFFF, Backdrop, 0},
      {"color_grade_prem: a transparent texel", Draw(dsb_ColorGradePrem), BlendPremultipliedAlpha, {{0.5f, 0, 0, 0}},
       {Transparent}, {IdentityVolume(), IdentityVolume()}, {{8, 8, BackdropRGBA}}, 0xFFFFFFFF, Backdrop, 0},
      {"color_grade_linear_prem: a transparent texel", Draw(dsb_ColorGradeLinearPrem), BlendPremultipliedAlpha,
       {{0.5f, 0, 0, 0}}, {Transparent}, {IdentityRow(), IdentityRow()}, {{8, 8, BackdropRGBA}}, 0xFFFFFFFF, Backdrop,
       0},
      {"normalmap: transparent content", Draw(dsb_NormalMap), BlendStraightAlpha, {{2 * Texel, 2 * Texel, 0, 0}},
       {FlatMap, Transparent}, {}, {{8, 8, BackdropRGBA}}, 0xFFFFFFFF, Backdrop, 0},
      {"chromamap: transparent content", Draw(dsb_ChromaMap), BlendStraightAlpha,
       {{2 * Texel, 2 * Texel, 0, 0}, {1, 0.5f, -1, 0}}, {FlatMap, Transparent}, {}, {{8, 8, BackdropRGBA}},
       0xFFFFFFFF, Backdrop, 0},
      // Video frames: studio-range black and white through identity lookups.
      {"video: studio black and white", Video(vsb_YUVToRGBShader), BlendReplace, {BT601, {0.3f, 0, 0, 0}},
       {BlackAndWhite, Neutral, Neutral}, {IdentityVolume(), IdentityVolume()},
       {{2, 8, RGBA(0, 0, 0, 255)}, {13, 8, RGBA(255, 255, 255, 255)}}},
      {"video: the vertex alpha is the alpha", Video(vsb_YUVToRGBShader), BlendReplace, {BT601, {0, 0, 0, 0}},
       {BlackAndWhite, Neutral, Neutral}, {IdentityVolume(), IdentityVolume()}, {{13, 8, RGBA(255, 255, 255, 128)}},
       0x80FFFFFF},
      {"video: the first field of an interlaced frame", Video(vsb_YUVToRGBFieldShader), BlendReplace,
       {BT601, {0, 0, 0, 0}, {Size, Texel, 0, 0}}, {Fields, Neutral, Neutral}, {IdentityVolume(), IdentityVolume()},
       {{8, 4, RGBA(255, 255, 255, 255)}, {8, 5, RGBA(255, 255, 255, 255)}}},
      {"video: the second field of an interlaced frame", Video(vsb_YUVToRGBFieldShader), BlendReplace,
       {BT601, {0, 0, 0, 0}, {Size, Texel, 1, 0}}, {Fields, Neutral, Neutral}, {IdentityVolume(), IdentityVolume()},
       {{8, 4, RGBA(0, 0, 0, 255)}, {8, 5, RGBA(0, 0, 0, 255)}}},
      {"video: the key colour is keyed out", Video(vsb_YUVToRGBKeyShader), BlendReplace,
       {BT601, {0, 0, 0, 0}, {128 / 255.0f, 128 / 255.0f, 0.1f, 3}}, {BlackAndWhite, Neutral, Neutral},
       {IdentityVolume(), IdentityVolume()}, {{13, 8, RGBA(255, 255, 255, 0)}}},
      {"video: colours far from the key stay", Video(vsb_YUVToRGBKeyShader), BlendReplace,
       {BT601, {0, 0, 0, 0}, {0.2f, 0.2f, 0.1f, 3}}, {BlackAndWhite, Neutral, Neutral},
       {IdentityVolume(), IdentityVolume()}, {{13, 8, RGBA(255, 255, 255, 255)}}},
      {"video: colours near the key fade", Video(vsb_YUVToRGBKeyShader), BlendReplace,
       {BT601, {0, 0, 0, 0}, {0.45f, 128 / 255.0f, 0.1f, 4}}, {BlackAndWhite, Neutral, Neutral},
       {IdentityVolume(), IdentityVolume()}, {{13, 8, RGBA(255, 255, 255, 3)}}},
      {"video: one field with a key", Video(vsb_YUVToRGBFieldKeyShader), BlendReplace,
       {BT601, {0, 0, 0, 0}, {Size, Texel, 0, 0}, {128 / 255.0f, 128 / 255.0f, 0.1f, 3}}, {Fields, Neutral, Neutral},
       {IdentityVolume(), IdentityVolume()}, {{8, 5, RGBA(255, 255, 255, 0)}}},
      {"video: two frames half way", Video(vsb_YUVBlendShader), BlendReplace, {BT601, {0, 0.5f, 0, 0}},
       {Solid(PlaneValue(16)), Neutral, Neutral, Solid(PlaneValue(235)), Neutral, Neutral},
       {IdentityVolume(), IdentityVolume()}, {{8, 8, RGBA(128, 128, 128, 255)}}, 0xFFFFFFFF, 0, 2},
      {"video: two frames, the second", Video(vsb_YUVBlendShader), BlendReplace, {BT601, {0, 1, 0, 0}},
       {Solid(PlaneValue(16)), Neutral, Neutral, Solid(PlaneValue(235)), Neutral, Neutral},
       {IdentityVolume(), IdentityVolume()}, {{8, 8, RGBA(255, 255, 255, 255)}}},
  };
  // Identity lookups change nothing at any amount: straight pixels stay, premultiplied ones stay
  // premultiplied.
  struct TGrade {
    const char* Name;
    int32_t Record;
    // Selects the kind of both lookups, volumes or rows; it has to match what the shader in Record
    // samples.
    bool Volumes;
    uint32_t Pixel;
    TFColorA Want;
  };
  // The premultiplied pixels are the straight ones times 128 / 255: 40, 120, 200 become 20, 60,
  // 100. Looking them up without dividing by alpha first would still pass with an identity, so
  // these cases check only that nothing shifts.
  const TGrade Grades[] = {
      {"color_grading", dsb_ColorGrading, true, ColorA(40, 120, 200, 255), RGBA(40, 120, 200, 255)},
      {"color_grade_linear", dsb_ColorGradeLinear, false, ColorA(40, 120, 200, 255), RGBA(40, 120, 200, 255)},
      {"color_grade_prem", dsb_ColorGradePrem, true, ColorA(20, 60, 100, 128), RGBA(20, 60, 100, 128)},
      {"color_grade_linear_prem", dsb_ColorGradeLinearPrem, false, ColorA(20, 60, 100, 128), RGBA(20, 60, 100, 128)},
  };
  // The amounts are both ends and one value between them. Each is written into the case name, so a
  // failure tells which one it was.
  for (const TGrade& G : Grades)
    for (float Amount : {0.0f, 0.37f, 1.0f}) {
      // The same lookup goes into both stages, so mixing the two results by any amount gives the
      // input back.
      const TTex Lut = G.Volumes ? IdentityVolume() : IdentityRow();
      L.push_back({std::string(G.Name) + ", identity lookups, amount " + std::to_string(Amount), Draw(G.Record),
                   BlendReplace, {{Amount, 0, 0, 0}}, {Solid(G.Pixel)}, {Lut, Lut}, {{8, 8, G.Want}}, 0xFFFFFFFF, 0,
                   2});
    }
  return L;
}

}  // namespace

class ShaderLibraryPixelTest : public D3DTest {
protected:
  // The camera has to match the target size, as Run gives the corners of its quad in pixels from 0
  // to 16.
  void SetUp() override {
    MakeOffscreen(Size, Size);
    PixelCamera(Renderer, Size, Size);
  }

  // Volumes are built and returned by the helper. Planes and rows are filled through a lock of
  // their whole first level, so no texel is left undefined.
  RefPtr<T3DTexture> MakeTexture(const TTex& T) {
    if (T.Kind == TTex::Volume) return LookupVolume(Renderer, T.Color);
    const TPoint Dim = T.Kind == TTex::Row ? TPoint{256, 1} : TPoint{Size, Size};
    RefPtr<T3DTexture> P = Renderer->CreateTexture(TexOrdinary, Dim, Dim, false);
    RefPtr<TBitmap> B = P->GetSurface(0)->LockRect({0, 0, Dim.X, Dim.Y}, 0);
    auto* Level = static_cast<TSysBitmap*>(B.Get());
    for (int32_t Y = 0; Y < Dim.Y; ++Y)
      for (int32_t X = 0; X < Dim.X; ++X) Level->Row32(Y)[X] = T.Color(X, Y, 0);
    // EXPECT and not ASSERT, here and in Run: the fatal macros return without a value and don't
    // compile in a function that returns one. A failed check therefore doesn't stop the function.
    EXPECT_TRUE(P->GetSurface(0)->UnlockRect(B));
    // Taps between two texels must mix them. In the box of 3.5 taps, pixel 5 reads at 7.5, half
    // way into the lit column 8: 255 x 0.5 x 0.5 / 3.5 = 18. Pixel 6 adds a full tap of 73 to
    // that, which makes 91.
    P->SetFilter(1);
    P->SetWrapModes(1, 1);
    return P;
  }

  // Draws the case over the whole frame (or over Targets, bound together) and reads the frame
  // back.
  RefPtr<TSysBitmap> Run(const TShaderCase& C, std::span<T3DSurface* const> Targets = {}) {
    EXPECT_FALSE(C.Code.empty());
    RefPtr<TDevShader> S = Engine()->CreateDevShader(C.Blend, int32_t(C.Params.size()));
    EXPECT_TRUE(S->LoadCodeBuffer(1, C.Code));
    RefPtr<TDrawOperator> Op = S->CreateDrawOperator(Renderer);
    EXPECT_NE(Op, nullptr);
    // These vectors own the textures until the frame has been read; the draw itself gets plain
    // pointers.
    std::vector<RefPtr<T3DTexture>> Drawn, Staged;
    for (const TTex& T : C.Drawn) Drawn.push_back(MakeTexture(T));
    for (const TTex& T : C.Staged) Staged.push_back(MakeTexture(T));

    EXPECT_TRUE(Renderer->BeginScene());
    const TRect All[] = {{0, 0, Size, Size}};
    const uint32_t B = C.Background;
    // The fields of the colour go from blue up to alpha, as the packed value does from its low
    // byte: the backdrop is cleared as 90, 60, 30, 255.
    EXPECT_TRUE(Renderer->Clear(All, 1, {uint8_t(B), uint8_t(B >> 8), uint8_t(B >> 16), uint8_t(B >> 24)}, 0, 1));
    // Bound after the clear, so the clear reaches the renderer's own frame and not these targets.
    // The quad covers them whole, so with a replacing blend their earlier content doesn't show.
    if (!Targets.empty()) {
      EXPECT_TRUE(Renderer->SetRenderTargets(Targets, int32_t(Targets.size())));
    }
    // Numbering goes on where the drawn textures end: one drawn texture puts the lookups in slots
    // 1 and 2, three video planes put them in 3 and 4, and six planes in 6 and 7.
    for (size_t I = 0; I < Staged.size(); ++I) EXPECT_TRUE(Renderer->SetTexture(int32_t(Drawn.size() + I), Staged[I]));
    // This makes the operator the override as well as the one passed to the draw. An override
    // stays until it is replaced, so it is cleared after the draw; otherwise it would still be set
    // for the next case.
    EXPECT_TRUE(Renderer->SetDrawOperator(Op));
    for (size_t I = 0; I < C.Params.size(); ++I) EXPECT_TRUE(Renderer->SetShaderParam(int32_t(I), C.Params[I]));
    // The list is kept in the fixture and refilled by the following cases.
    if (!Quad) Quad = Renderer->CreateVertexList();
    auto V = [&](float X, float Y) {
      TVertexParams P;
      P.Position = {X, Y, 0};
      // Both coordinate sets are equal, so two textures line up. Dividing by the side maps the
      // centre of pixel 8 to 8.5 / 16, the centre of texel 8.
      P.TexCoords[0] = P.TexCoords[1] = {X / Size, Y / Size};
      P.Color = C.VertexColor;
      return P;
    };
    const float E = Size;
    // Two triangles that share the diagonal from (0, 0) to (16, 16) and wind the same way, so
    // culling can't drop just one of them.
    const TVertexParams Vs[6] = {V(0, 0), V(0, E), V(E, E), V(0, 0), V(E, E), V(E, 0)};
    EXPECT_TRUE(Quad->SetTriangleCount(0, 2));
    EXPECT_TRUE(Quad->SetVertices(0, Vs, 0, 6));
    std::vector<T3DTexture*> Ts;
    // The order is that of the case, so an index in Drawn is also the texture slot.
    for (const RefPtr<T3DTexture>& T : Drawn) Ts.push_back(T);
    EXPECT_TRUE(Renderer->DrawVertexList(Ts, int32_t(Ts.size()), Quad, Op));
    EXPECT_TRUE(Renderer->SetDrawOperator(nullptr));
    // Goes back to the default target before the frame ends, as the caller's textures may be
    // released soon after Run returns.
    if (!Targets.empty()) {
      EXPECT_TRUE(Renderer->SetRenderTarget(nullptr, false));
    }
    EXPECT_TRUE(Renderer->EndScene());
    // When Targets were given this frame holds only the background; the caller reads its own
    // surfaces.
    return ReadFrame(Renderer, Size, Size);
  }
};

// Runs the whole table in one test. Failed probes don't end the loop, and the case name and
// position in the message tell them apart.
TEST_F(ShaderLibraryPixelTest, EveryShaderComputesWhatItIsFor) {
  for (const TShaderCase& C : Cases()) {
    RefPtr<TSysBitmap> F = Run(C);
    for (const TProbe& P : C.Probes)
      EXPECT_TRUE(Near(PixelAt(F, P.X, P.Y), P.Want, C.Tolerance)) << C.Name << " at " << P.X << ", " << P.Y;
  }
}

}  // namespace app::d3d_test

namespace app::d3d_test {

// The split passes write two targets at once: the box average and the maximum.
TEST_F(ShaderLibraryPixelTest, TheSplitPassesKeepTheAverageAndTheMaximumApart) {
  // Lit in column 10 and not in 8, so that the result shows which of the two textures a maximum
  // came from.
  const TTex Second = Columns([](int32_t X) { return X == 10 ? 0xFFFFFFFFu : 0u; });
  struct Case {
    const char* Name;
    TShaderCase Pass;
    // Probes for the first and the second target. Those inside Pass stay empty, since Run doesn't
    // check any.
    std::vector<TProbe> Average, Brightest;
  };
  // A step of one column and three taps: a pixel reads its own column and the next two, so a line
  // at column 8 shows up in columns 6 to 8.
  const std::vector<std::vector<float>> Three = {{Texel, 0, 0, 0}, {3, 3, 0, 0}};
  // The average is 255 / 3 = 85 and the maximum 255. In the second case the average still comes
  // from the first texture, columns 6 to 8, while the maximum comes from the second one, columns 8
  // to 10.
  const Case Cases[] = {
      {"split",
       {"split", GetDrawShaderBlob(dsb_SplitMax), BlendReplace, Three, {ImpulseColumn()}, {}, {}},
       {{5, 3, GreyRGBA(0, 0)}, {6, 3, GreyRGBA(85, 85)}, {8, 3, GreyRGBA(85, 85)}, {9, 3, GreyRGBA(0, 0)}},
       {{5, 3, GreyRGBA(0, 0)}, {6, 3, GreyRGBA(255)}, {8, 3, GreyRGBA(255)}, {9, 3, GreyRGBA(0, 0)}}},
      {"split after a first pass",
       {"split next", GetDrawShaderBlob(dsb_SplitMaxNext), BlendReplace, Three, {ImpulseColumn(), Second}, {}, {}},
       {{6, 3, GreyRGBA(85, 85)}, {8, 3, GreyRGBA(85, 85)}, {9, 3, GreyRGBA(0, 0)}},
       {{7, 3, GreyRGBA(0, 0)}, {8, 3, GreyRGBA(255)}, {10, 3, GreyRGBA(255)}, {11, 3, GreyRGBA(0, 0)}}},
  };
  for (const Case& C : Cases) {
    RefPtr<T3DTexture> A = Renderer->CreateTexture(TexRenderTarget, {Size, Size}, {Size, Size}, false);
    RefPtr<T3DTexture> M = Renderer->CreateTexture(TexRenderTarget, {Size, Size}, {Size, Size}, false);
    // The order is part of the check: the pass writes the average to the first target and the
    // maximum to the second.
    T3DSurface* Targets[2] = {A->GetSurface(0), M->GetSurface(0)};
    Run(C.Pass, Targets);
    for (auto [Target, Probes] : {std::pair{A.Get(), &C.Average}, {M.Get(), &C.Brightest}}) {
      // The copy has the size and pixel format that the probes are read in, one for each target.
      RefPtr<TSysBitmap> B = CreateSysBitmap(Size, Size, PixelFormatA8R8G8B8);
      ASSERT_TRUE(Target->GetSurface(0)->ReadToBitmap(B));
      for (const TProbe& P : *Probes)
        EXPECT_TRUE(Near(PixelAt(B, P.X, P.Y), P.Want, 1)) << C.Name << " at " << P.X << ", " << P.Y;
    }
  }
}

}  // namespace app::d3d_test
