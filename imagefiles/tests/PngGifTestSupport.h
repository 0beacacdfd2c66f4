// Set-up and fixture makers of the PNG and GIF tests.
#pragma once

#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "imagefiles/tests/PngGifFileMakers.h"
