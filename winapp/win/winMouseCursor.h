// Mouse cursors: the form's cursor kinds as Win32 cursors, and custom cursors loaded by name.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"

namespace app {

class TImage;

// The system cursor id (IDC_...) of a kind; 0 for no cursor (-1) and for custom kinds.
uintptr_t CursorKindToSystemId(int32_t Kind);
// The cursor handle of a kind (null for -1 or an unknown custom kind).
void* CursorHandleOfKind(int32_t Kind);
bool SetCursorKind(int32_t Kind);
// The kind of a cursor file or, with a leading "@", a cursor resource; 0 when it cannot load.
int32_t LoadCursorByName(const std::u16string& Name);
// The widest side of a cursor: the most its file format holds.
inline constexpr int32_t MaxCursorSide = 256;
// A cursor made from the image's bitmap (its alpha is the mask), the image fitted within
// MaxCursorSide (its hot spot moved with it); its kind, 0 when it cannot be made. The cursor is
// destroyed by FreeCursors.
int32_t CreateCursorFromBitmap(TImage* Image, TPoint HotSpot);
// Lets the window under the mouse, when it is one of this thread's, set its own cursor.
void RefreshCursor();
void FreeCursors();
// Installs the name and bitmap providers of the form cursors.
void Initialize_winMouseCursor();
void Finalize_winMouseCursor();

}  // namespace app
