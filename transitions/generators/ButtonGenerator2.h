// State images of buttons stretched to their width, from a description of nine regions per
// state: skin buttons cut the regions out of the skin's bitmaps (the middle pieces repeat one
// pixel column or row); custom buttons ("CustomBtn:" and a JSON style) render their faces with
// TButtonGenerator and stretch them as a nine-patch. Images are requested through "Button: "
// resource names.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "imaging/kvFColor.h"
#include "imaging/kvImage.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app {

inline constexpr std::u16string_view ButtonNamePrefix = u"Button: ";
inline constexpr std::u16string_view CustomButtonPrefix = u"CustomBtn:";
inline constexpr std::u16string_view IncorrectImageText = u"Incorrect Image: ";

// One region: the bitmap it is cut from and its source rectangle (right and bottom exclusive).
struct TBtnIniString {
  std::u16string Name;
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// Region order inside a state.
enum TBtnRegion : int32_t {
  br_LeftTop, br_Top, br_RightTop, br_Right, br_RightBottom, br_Bottom, br_LeftBottom, br_Left, br_Center
};

struct TButtonResourceName {
  uint8_t State = 0;
  int32_t Width = 0, Hue = 0, Saturation = 0, Lightness = 0;
  std::u16string ButtonName;
};

std::u16string FormatButtonResourceName(const std::u16string& ButtonName, int32_t State, int32_t Width, int32_t Hue,
                                        int32_t Saturation, int32_t Lightness);
// Numbers are written only when their field is present (0 when it does not convert).
void ParseButtonResourceName(std::u16string_view Name, TButtonResourceName& Out);
void ParseCustomButtonName(std::u16string_view Name, uint8_t& State, std::u16string& Style);

class TButtonProducer;
using TButtonImageLoader = Method<RefPtr<TImage>(const std::u16string& Name)>;

class TButtonProducer : public TRefObject {
  using inherited = TRefObject;

public:
  std::array<TBtnIniString, 27> Regions;  // normal, hovered, pressed; nine regions each
  TFColor TextColor;
  float BtnOffset = 0;
  float BtnMinWidth = 0;
  uint8_t Filtering = 2;  // 0 "Nearest", 1 "Bilinear", 2 "Default"
  int32_t FaceWidth = 0, FaceHeight = 0;
  std::u16string Name;
  bool Valid = false;
  std::array<RefPtr<TImage>, 3> Faces;  // custom buttons only
  TButtonImageLoader Loader;

  void LoadSpec(TIniFile* Document);
  void Assign(TStream* IniStream, const std::u16string& AName);
  // Images is asked for the faces "CustomBtn:<state>:<style>".
  void Setup(const std::u16string& Style, const TNamedImageSource& Images);
  // The state image Width x FaceHeight, its pieces checked by the sizes their pictures announce
  // (the "Incorrect Image: " error image for the first that is missing or of another size). Its
  // levels are composed only when asked for, each at its own size from the same level of the
  // pieces, so a face drawn small never costs its full size or its skin's; level 0 is the face
  // composed at full size. A long composition gives way through the image store's progress.
  RefPtr<TImage> GetStateImage(int32_t State, bool IsCustom, int32_t Width, int32_t Hue, int32_t Saturation,
                               int32_t Lightness);
  RefPtr<TImage> MakeErrorImage(const std::u16string& Text);

protected:
  void Dispose() override;

private:
  // Skin bitmaps by name, loaded once; faces are made on several threads at once. The lock is
  // held for no load: a skin's bitmap is fetched by name, and its fetch may make pictures.
  std::map<std::u16string, RefPtr<TImage>> Bitmaps;
  std::mutex BitmapsLock;
  TImage* CachedImage(const std::u16string& BitmapName);
};

class TButtonProducerHost : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TButtonProducer>> Producers;  // guarded by ProducersLock
  std::mutex ProducersLock;
  TButtonImageLoader Loader;

  // The last producer serving ButtonName, else a new one appended.
  TButtonProducer* GetProducer(const std::u16string& ButtonName);

protected:
  void Dispose() override;
};

}  // namespace app
