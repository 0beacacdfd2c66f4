// Windows half of the file streams: program resources.
#include "foundation/kxFileStream.h"

#include "foundation/win/WinApi.h"

#include <cstring>

namespace app {

// Copies a resource of the running program into a new stream positioned at its start. A missing or
// empty resource, or one above 0x7FFFFFFF bytes, gives null. The locked memory belongs to the
// module, so nothing is freed here.
RefPtr<TStream> LoadResourceStream(const std::u16string& Name, uint32_t Type) {
  HRSRC R = FindResourceW(nullptr, AsWide(Name), MAKEINTRESOURCEW(Type));
  if (!R) return nullptr;
  HGLOBAL G = LoadResource(nullptr, R);
  if (!G) return nullptr;
  const DWORD Size = SizeofResource(nullptr, R);
  const void* P = LockResource(G);
  if (!P || Size == 0 || Size > 0x7FFFFFFFu) return nullptr;
  RefPtr<TResourceStream> S = New<TResourceStream>();
  S->SetSize(Size);
  std::memcpy(S->Data.data(), P, Size);
  S->SetPosition(0);
  return S;
}

}  // namespace app
