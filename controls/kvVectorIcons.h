// The small glyphs of the styled controls (scroll-bar arrow, check mark, radio dot, drop-down
// arrow and separator): icon descriptions of the style sheet's "icons" section, fitted into a
// pixel size, turned by quarter turns and filled layer by layer through the painter. Also holds
// the built-in style sheet used when no "styles.txt" is found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/kvRasterizerTypes.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"

namespace app {

class TImage;
class TIniObject;
class TRasterHelper;

class TIconLayer : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t Index = 0;  // place in the pool
  TFloatPoint Pos;
  TFloatPoint Scale;
  TPath Path;
  float Pen = 0;  // kept; layers are always filled
  std::u16string ColorText;
};

// Resolves a colour text of the style sheet; Default when the text is empty or names nothing.
using TIconColorProc = Method<uint32_t(const std::u16string& Text, uint32_t Default)>;

class TVectorIcon : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TRasterHelper> Raster;
  std::vector<RefPtr<TIconLayer>> Layers;  // a pool kept between loads
  int32_t LayerCount = 0;                  // the layers in use
  TFloatPoint Size;                        // design size
  float OffsetX = 0;                       // the transform of the layer being drawn
  float OffsetY = 0;
  float ScaleX = 0;
  float ScaleY = 0;
  std::u16string ColorText;
  TIconColorProc ColorProc;  // may be empty: plain colour texts only

  TVectorIcon();

  // Reads an icon description; true when at least one layer can be drawn.
  bool Load(TIniObject* Block);
  // The icon fitted into Width x Height and turned by Angle (whole quarter turns, clockwise on
  // the screen); null when the fitted size is no drawable bitmap.
  RefPtr<TImage> Render(int32_t Width, int32_t Height, uint32_t DefaultColor, int32_t Angle);
  uint32_t ResolveColor(const std::u16string& Text, uint32_t Default);

protected:
  void Dispose() override;

private:
  TIconLayer* TakeLayer();
  TFloatPoint Straight(TRasterHelper* Helper, const TFloatPoint& P);
  TFloatPoint Turned(TRasterHelper* Helper, const TFloatPoint& P);
};

// The style sheet the controls use when no "styles.txt" is found (CR LF line ends).
const std::string& BuiltInStyleSheet();

}  // namespace app
