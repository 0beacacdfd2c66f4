// The COM file dialogs of Windows Vista and later (IFileOpenDialog, IFileSaveDialog).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kvStrings.h"
#include "foundation/win/WinApi.h"

#include <shobjidl.h>

namespace app {

// The dialogs' option set turned into FOS_ flags; bits without a counterpart are dropped.
uint32_t MapComOptions(uint32_t Options);

// Runs Dialog: file types from Filter, options, initial folder (the current one when
// InitialFolder is empty), default extension, file name, title and client GUID when given.
// On confirmation Results holds the chosen names (file-system paths, else display names) and
// FileName the first; false when cancelled or when a step before showing failed.
bool RunComFileDialog(HWND OwnerWindow, IFileDialog* Dialog, uint32_t Options, uint32_t ExtraOptions,
                      const std::u16string& Filter, int32_t FilterIndex, bool Preview, const std::u16string& Title,
                      const std::u16string& DefaultExt, const std::u16string& ClientGuid,
                      const std::u16string& InitialFolder, TStringList* Results, std::u16string& FileName);

}  // namespace app
