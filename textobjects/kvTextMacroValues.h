// The values a text object gives the text macros: the slide's number and the slide count, and
// of the slide's main image its file name, pixel size, and the Exif and IPTC data read from
// its file. Which object is the main image is the slide's business: the provider asks through
// a method. A photograph whose IPTC block is malformed gives empty IPTC values (the message
// goes to the log) and its other values as usual.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "textobjects/ExifIPTC.h"
#include "textobjects/JpegExif.h"
#include "textobjects/Qor_MacrosToTextParser.h"
#include "textobjects/kvTextImage.h"

namespace app {

// What the macros read of a main-image object.
struct TMacroImage {
  std::u16string FileName;  // as the show stores it
  int32_t Width = 0, Height = 0;
  bool IsImage = false;  // a still image (a video has no metadata to read)
};

// Number below 1: the first object of the slide, depth-first, that carries a main-image
// number; N: the first whose number is N. False when there is none.
using TFindMacroImage = Method<bool(int32_t Number, TMacroImage& Image)>;

class TMacroValueProvider : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t SlideIndex = 0;  // from 0
  int32_t SlidesCount = 0;
  TFindMacroImage FindImage;
  TShowFileOpener OpenFile;
  TExif Exif;
  RefPtr<TIPTCData> Iptc;

  TMacroValueProvider();

  // The parser's value callback (bind it with BindMethod<&TMacroValueProvider::GetValue>).
  void GetValue(const std::u16string& Name, int32_t Number, std::u16string& Value);

protected:
  void Dispose() override;

private:
  // Reads the file's metadata unless it is the one read last.
  void LoadMetadata(const std::u16string& FileName);
  std::u16string MetadataValue(int32_t Suffix);

  std::u16string FLoadedName;
  bool FLoaded = false;
};

}  // namespace app
