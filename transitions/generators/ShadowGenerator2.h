// Drop shadows of show objects as generated images. A shadow travels as a "Shadow: " resource
// name (the cache key of the show's images); the slide host's provider parses it back and has
// TShadowGenerator render it: an alpha mask of the object's shape (the source image's alpha, a
// solid rectangle or an alpha gradient), reduced to a bounded size, blurred and contoured by the
// drop-shadow producer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "imaging/kvImage.h"
#include "imaging/kxShadowProducer2.h"

namespace app {

inline constexpr std::u16string_view ShadowNamePrefix = u"Shadow: ";
inline constexpr std::u16string_view ShadowNoSource = u"N\\A";

struct TShadowParams {
  TFloatRect SourceRect;
  std::u16string SourceName;
  float Size = 0;
  uint8_t Alpha = 0;
  float MarginX = 0;
  float MarginY = 0;
  int32_t SpreadIndex = 0;
  uint8_t Alpha1 = 0;
  uint8_t Alpha2 = 0;
  uint8_t FillMode = 0;
  int32_t ImageIndex = 0;
  bool PerGlyph = false;
  std::u16string Name;            // cached encoding without SourceName; emptied by every setter
  std::u16string NormalizedName;  // cached encoding of the normalised fields
  bool UseAxes = false;
  bool AnimatedSource = false;

  void SetSourceRect(const TFloatRect& Value);
  void SetMargins(const TFloatPoint& Value);
  void SetSize(float Value);
  void SetAlpha(uint8_t Value);
  void SetSpreadIndex(int32_t Value);
  void SetAlpha1(uint8_t Value);
  void SetAlpha2(uint8_t Value);
  void SetFillMode(uint8_t Value);
  void SetImageIndex(int32_t Value);
  void SetFlag(bool Value);

  // "Shadow: " and the fifteen fields; fills Name first when it is empty.
  std::u16string GetResourceName();
  // Fields a name lacks keep their values; Name is emptied.
  void ParseResourceName(std::u16string_view ResourceName);
  // "Shadow: " and fields 1 to 14.
  std::u16string EncodeFields() const;
};

// AnimatedSource and the encoded fields equal; SourceName and UseAxes are not compared.
bool SameShadowParams(TShadowParams& A, TShadowParams& B);
// Scales the record to the reference area of 40000 square pixels; the rectangle starts at 0, 0.
void NormalizeShadowParams(TShadowParams& P);

// Halves Width and Height until the area is at most 700000 and neither side exceeds 10000;
// returns the number of halvings (the factor is 2 to that power).
int32_t ShadowDownscale(double& Width, double& Height);

// Looks an image up by its resource name (the show's file accessor, or a test's table); the
// result may be null.
using TNamedImageSource = Method<RefPtr<TImage>(const std::u16string& Name)>;

class T3DDrawer;

// The object-side handle of a shadow: its parameters, the rendered image and its placement.
class TShadow : public TRefObject {
  using inherited = TRefObject;

public:
  TShadowParams Params;
  bool Normalized = false;  // Params were scaled to the reference area (shape shadows)
  RefPtr<TImage> Image;
  std::vector<TShadow*> Parts;  // per-glyph shadows; owned by the image's TShadowList tag
  float OffsetScale = 1;

  // Every field of P but SourceName.
  void SetParams(const TShadowParams& P);
  bool Matches(TShadowParams& Q);
  // Colour is 0x00RRGGBB; nothing is drawn when Opacity is not above 0 or there is no image.
  void Draw(T3DDrawer* Drawer, T3DPoint Origin, TFloatPoint Offset, T3DPoint AxisX, T3DPoint AxisY, float Distance,
            float Angle, float Opacity, uint32_t Colour);
  struct TPlacement {
    TImage* Image = nullptr;
    float Scale = 1;
    TFloatPoint Offset;
  };
  // Width x Height: the shape the shadow was made for, in the pixels of level ImageIndex.
  TPlacement GetPlacement(float Width, float Height) const;
  // The placement of a shadow made for the whole of its source rectangle (a glyph's shadow).
  TPlacement GetPlacement() const;
  void MarkTextureChanged(T3DDrawer* Drawer);

protected:
  void Dispose() override;
};

// The per-glyph shadows of a text whose glyphs move separately, carried as an image tag.
class TShadowList : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TShadow>> Items;

protected:
  void Dispose() override;
};

// How the glyphs of a text drawn glyph by glyph are shown, which sizes their shadows.
struct TGlyphShadowBounds {
  // Device pixels a glyph picture's pixel takes on screen (not positive or not finite: one).
  double Scale = 1;
  // The most pixels all the glyph shadows of one text take together.
  double MaxPixels = 0;
};

class TShadowGenerator : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TShadowProducer> Producer;

  explicit TShadowGenerator(const TResampleProgress& OnProgress);
  // Null when the description cannot be rendered (damaged sizes, missing or unreadable source).
  RefPtr<TImage> MakeShadow(TShadowParams& P, const TNamedImageSource& Images);
  // One shadow per glyph image, in a TShadowList tag of a 16 x 16 placeholder image. Each is
  // made from the glyph's level that covers the size it is shown at (P.Size is the blur in the
  // pixels it is shown at), and all of them coarser alike while together they would take more
  // than Bounds.MaxPixels; a glyph that has a picture always gets a shadow.
  RefPtr<TImage> MakeCombinedShadow(TShadowParams& P, std::span<TImage* const> Glyphs,
                                    const TGlyphShadowBounds& Bounds);

protected:
  void Dispose() override;

private:
  RefPtr<TImage> Produce(TSysBitmap* Canvas, TShadowParams& P, double Factor);
};

// The shadow of an image-like object (its alpha is the shape when it is a still "A8R8G8B8"
// image with a name) and of a box or video shape (a rectangle normalised to the reference area).
RefPtr<TShadow> MakeImageShadow(TImage* Image, const std::u16string& ImageName, const TShadowParams& P, float Scale,
                                const TNamedImageSource& Images);
RefPtr<TShadow> MakeShapeShadow(const TShadowParams& P, const TNamedImageSource& Images);

// Fills Canvas's alpha with the gradient FillMode from Alpha1 to Alpha2 (colour black), bottom
// row first, asking the load callback after each row.
void FillShadowGradient(TSysBitmap* Canvas, uint8_t FillMode, uint8_t Alpha1, uint8_t Alpha2, TRefObject* Sender);

float ShadowMeanScale(const T3DPoint& A, const T3DPoint& B);
T3DPoint CalcShadowOffset(const T3DPoint& Base, const T3DPoint& A, const T3DPoint& B, float Angle, float Distance,
                          float Percent, bool UseAxes);

}  // namespace app
