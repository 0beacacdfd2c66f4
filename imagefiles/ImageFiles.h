// Start-up of the image-files library.
#pragma once

namespace app {

// Registers the loaders in the order the registry tries them: BMP, then JPEG.
void Initialize_imagefiles();

}  // namespace app
