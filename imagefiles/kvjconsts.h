// Texts of the JPEG front end.
#pragma once

namespace app::kvjconsts {

// "%d" is replaced by the library's message code.
inline constexpr char16_t sJpegError[] = u"JPEG error #%d";

}  // namespace app::kvjconsts
