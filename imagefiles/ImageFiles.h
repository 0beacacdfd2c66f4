// Start-up of the image-files library.
#pragma once

namespace app {

// Registers the loaders in the order the registry tries them (the image container, BMP, JPEG,
// PNG, GIF) and starts the icon service; on Windows also the module resources and the Windows
// icon service, installed in place of the portable one.
void Initialize_imagefiles();
// The platform's part of it: on Windows the module resources, the folder and file-type icons and
// the Windows icon service; nothing elsewhere.
void Initialize_imagefilesPlatform();

}  // namespace app
