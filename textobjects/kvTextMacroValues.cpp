/*
 * Turns a macro name into its text for one slide. GetValue answers the slide counters from its own
 * fields, asks FindImage about the main image for the rest, and opens the image's file only for
 * Exif or IPTC values. LoadMetadata fills Exif and Iptc from one file and must run before
 * MetadataValue, which reads whatever they hold. A value that cannot be found comes back empty.
 */
#include "textobjects/kvTextMacroValues.h"

#include "foundation/BaseUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxLog.h"

namespace app {

namespace {

// The IPTC dataset of record 2 behind each IPTC suffix.
uint8_t IptcDatasetOf(int32_t Suffix) {
  switch (Suffix) {
    case mis_IPTCDocumentTitle: return 5;
    case mis_IPTCSpecialInstructions: return 40;
    case mis_IPTCAuthorByline: return 80;
    case mis_IPTCAuthorTitle: return 85;
    case mis_IPTCCity: return 90;
    case mis_IPTCSublocation: return 92;
    case mis_IPTCProvinceState: return 95;
    case mis_IPTCCountry: return 101;
    case mis_IPTCOTR: return 103;
    case mis_IPTCHeadline: return 105;
    case mis_IPTCCredits: return 110;
    case mis_IPTCSource: return 115;
    case mis_IPTCCopyright: return 116;
    case mis_IPTCCaptionDescription: return 120;
    case mis_IPTCCaptionWriter: return 122;
    default: return 0;
  }
}

// A file may carry several authors, author titles or caption writers, so MetadataValue reads these
// datasets as a list and gives its first string.
bool IsRepeatable(uint8_t Dataset) { return Dataset == 80 || Dataset == 85 || Dataset == 122; }

}  // namespace

TMacroValueProvider::TMacroValueProvider() { Iptc = New<TIPTCData>(); }

void TMacroValueProvider::Dispose() {
  Iptc.Reset();
  inherited::Dispose();
}

void TMacroValueProvider::GetValue(const std::u16string& Name, int32_t Number, std::u16string& Value) {
  Value.clear();
  if (Name == SlideIndexMacro) {
    // Widened before the addition, so that the largest 32-bit index cannot overflow.
    Value = IntToStr(int64_t(SlideIndex) + 1);
    return;
  }
  if (Name == SlidesCountMacro) {
    Value = IntToStr(SlidesCount);
    return;
  }
  const int32_t Suffix = MainImageSuffixNumber(Name);
  TMacroImage Image;
  // Numbers below 1 are passed on as -1, the request for the first main image of the slide.
  if (Suffix < 0 || !FindImage || !FindImage(Number < 1 ? -1 : Number, Image)) return;
  switch (Suffix) {
    case mis_PathNameExt: Value = Image.FileName; return;
    case mis_Width: Value = IntToStr(Image.Width); return;
    case mis_Height: Value = IntToStr(Image.Height); return;
    default: break;
  }
  if (!Image.IsImage) return;
  LoadMetadata(Image.FileName);
  Value = MetadataValue(Suffix);
}

void TMacroValueProvider::LoadMetadata(const std::u16string& FileName) {
  // A file that could not be opened is remembered as well and not tried again for the next macro.
  // FLoaded tells an empty file name from nothing read yet.
  if (FLoaded && FLoadedName == FileName) return;
  FLoaded = true;
  FLoadedName = FileName;
  // Emptied before the file is opened, so that a failure does not leave the previous image's
  // values.
  Exif = TExif();
  Iptc->Clear();
  RefPtr<TStream> S = OpenFile ? OpenFile(FileName) : nullptr;
  if (!S) return;
  Exif.LoadFromStream(S.Get());
  S->SetPosition(0);
  // One bad photograph must not stop its slide's text: its IPTC values stay empty.
  try {
    Iptc->LoadFromJPEG(S.Get());
  } catch (const Exception& E) {
    // Drops what was read before the error, so no partial data is shown.
    Iptc->Clear();
    const std::u16string Message = E.Message.empty() ? Utf8ToUnicodeStr(E.what()) : E.Message;
    GetGlobalLog()->Add(u"IPTC data of \"" + FileName + u"\": " + Message);
  }
}

std::u16string TMacroValueProvider::MetadataValue(int32_t Suffix) {
  switch (Suffix) {
    // Date and time macros both get the whole Exif string, from the first of the three fields that
    // is filled.
    case mis_ExifDate:
    case mis_ExifTime:
      if (!Exif.DateTimeOriginal.empty()) return Exif.DateTimeOriginal;
      if (!Exif.DateTimeDigitized.empty()) return Exif.DateTimeDigitized;
      return Exif.DateTime;
    case mis_ExifComment: return TrimSpaces(Exif.UserComment);
    case mis_ExifDescription: return TrimSpaces(Exif.ImageDescription);
    default: break;
  }
  const uint8_t Dataset = IptcDatasetOf(Suffix);
  if (Dataset == 0) return {};
  if (IsRepeatable(Dataset)) return FirstStringOrEmpty(Iptc->GetAppStrings(Dataset));
  return TrimSpaces(Iptc->GetAppString(Dataset));
}

}  // namespace app
