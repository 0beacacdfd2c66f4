// DirectSound's creation functions, looked up once from the system folder's "dsound.dll" (never
// a library of that name beside the program). Either pointer stays null when the library or
// the function is missing.
#pragma once

#include "foundation/win/WinApi.h"

#include <mmsystem.h>
#include <dsound.h>

namespace app {

using TDirectSoundCreate8 = HRESULT(WINAPI*)(LPCGUID Guid, LPDIRECTSOUND8* DirectSound, LPUNKNOWN Outer);
using TDirectSoundCreate = HRESULT(WINAPI*)(LPCGUID Guid, LPDIRECTSOUND* DirectSound, LPUNKNOWN Outer);

extern constinit TDirectSoundCreate8 DirectSoundCreate8Func;
extern constinit TDirectSoundCreate DirectSoundCreateFunc;

void Initialize_DirectSoundLoader();
void Finalize_DirectSoundLoader();

}  // namespace app
