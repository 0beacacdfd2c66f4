// A test face installed for this process only (never for the system) as long as the holder
// lives, so GDI finds it by its family name.
#pragma once

#include <utility>

#include "foundation/win/WinApi.h"
#include "testsupport/TestFontWriter.h"

namespace app::testsupport {

class TPrivateFont {
public:
  explicit TPrivateFont(TBytes ABytes) : Bytes(std::move(ABytes)) {
    DWORD Count = 0;
    Handle = AddFontMemResourceEx(Bytes.data(), DWORD(Bytes.size()), nullptr, &Count);
  }
  ~TPrivateFont() {
    if (Handle != nullptr) RemoveFontMemResourceEx(Handle);
  }
  TPrivateFont(const TPrivateFont&) = delete;
  TPrivateFont& operator=(const TPrivateFont&) = delete;
  bool Installed() const { return Handle != nullptr; }

private:
  TBytes Bytes;
  HANDLE Handle = nullptr;
};

}  // namespace app::testsupport
