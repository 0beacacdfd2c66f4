// The BMP writer of slide printing: a bitmap as an uncompressed, bottom-up BMP file, which the
// system's own program for BMP files then prints.
#pragma once

#include <string>

namespace app {

class TBitmap;
class TStream;

// Writes Bitmap as a BMP with a 54-byte header (BI_RGB, rows bottom-up, each padded to a
// multiple of 4 bytes). 24- and 32-bit pixels are written as stored; 16- and 64-bit ones are
// converted to 32 bits first (16-bit BI_RGB would be read as 5-5-5 and 64 bits is no BMP
// depth). False, writing nothing, for a null bitmap or stream or any other pixel size; false
// too when the stream takes fewer bytes than given.
bool WriteBitmapAsBMP(TBitmap* Bitmap, TStream* Stream);
// Creates Path anew (shared for reading) and writes Bitmap into it; the file stays empty when
// the bitmap is refused. False when the file cannot be created or written.
bool WriteBitmapToBMPFile(TBitmap* Bitmap, const std::u16string& Path);

}  // namespace app
