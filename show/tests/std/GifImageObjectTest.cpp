// An animated GIF made by ImageMagick shown by an image object: with "AnimEnable" every frame
// comes as one atlas and the object is one frame in size; without it the file is a still picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "show/objects/kvQorImage.h"
#include "show/tests/ObjectKindsTestSupport.h"

namespace app::object_model_test {
namespace {

class GifImageObjectTest : public ObjectKindsTest {};

// Three flat 4 x 4 frames, red, green and blue, 100 ms each; empty when ImageMagick is missing.
std::string ThreeFrameGif() {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) return {};
  const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "show";
  std::filesystem::create_directories(Dir);
  const std::filesystem::path File = Dir / "three.gif";
  const std::string Cmd =
      "convert -delay 10 -size 4x4 xc:red xc:lime xc:blue -loop 0 '" + File.string() + "' >/dev/null 2>&1";
  if (std::system(Cmd.c_str()) != 0) return {};
  std::ifstream F(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

TEST_F(GifImageObjectTest, AnimatedGifIsShownFromItsAtlas) {
  const std::string Gif = ThreeFrameGif();
  if (Gif.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (bool Animated : {true, false}) {
    SCOPED_TRACE(Animated);
    TTestShow Show;
    Show.Source->Files[u"three.gif"] = Gif;
    TKindsTree T(Block("root", "Frame",
                       Block("a", "Image",
                             std::string("ImageName=three.gif\nAnimColumns=3\nAnimRows=1\nAnimCount=3\n") +
                                 "AnimInterval=100\nAnimEnable=" + (Animated ? "1" : "0") + "\n")),
                 Show.Host.Get());
    auto* A = T.Child<TQorImage>(0);
    A->LoadImage();
    ASSERT_NE(A->Image, nullptr);
    if (Animated) {
      EXPECT_EQ(A->Image->Params.Name, u"three.gif|framesatlas");
      EXPECT_EQ(A->PixelSize, (TPoint{12, 4})) << "three frames side by side";
      EXPECT_FLOAT_EQ(A->Size.X, 4) << "one frame";
      T.Slide->SetTime(150, false, true);
      EXPECT_EQ(A->CurrentAnimFrame(), 1);
    } else {
      EXPECT_EQ(A->PixelSize, (TPoint{4, 4})) << "a still picture";
      EXPECT_FLOAT_EQ(A->Size.X, 4);
      EXPECT_EQ(A->CurrentAnimFrame(), 0);
    }
  }
}

}  // namespace
}  // namespace app::object_model_test
