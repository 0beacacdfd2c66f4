// The object factory and the image searches at the end of their chains: every kind of the
// description made as its class and nothing for kinds other units make; the searches find the
// parent before its children and only plain images; a grade wrapper whose chain did not change
// stays clean.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "show/objects/kvQorBox.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorImage.h"
#include "show/objects/kvQorObjectFilters.h"
#include "show/objects/kvQorText.h"
#include "render3d/tests/SceneTestSupport.h"
#include "show/tests/ObjectKindsTestSupport.h"
#include "transitions/generators/ColorGradeGenerator.h"

namespace app::object_model_test {
namespace {

class ObjectFactoryTest : public ObjectModelTest {};

TEST_F(ObjectFactoryTest, MapsTheSevenKindsAndAnswersNilForTheRest) {
  struct TCase {
    const char* Type;
    const std::type_info* Class;  // null: no object
  };
  const TCase Cases[] = {
      {"Frame", &typeid(TQorBox)},         {"Box", &typeid(TQorBox)},       {"Splitter", &typeid(TQorBox)},
      {"Image", &typeid(TQorImage)},       {"AniImage", &typeid(TQorImage)}, {"Text", &typeid(TQorText)},
      {"Button", &typeid(TQorButton)},     {"Video", nullptr},              {"Viewport", nullptr},
      {"MaskContent", nullptr},            {"Audio", nullptr},              {"Nonsense", nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Type);
    TKindsTree T(Block("root", "Frame", Block("a", C.Type)));
    TQorObject* A = T.Child(0);
    if (!C.Class) {
      EXPECT_EQ(A, nullptr);
      continue;
    }
    ASSERT_NE(A, nullptr);
    // typeid of the dereferenced pointer gives the class the object was made as, so a class
    // derived from the expected one would fail too.
    EXPECT_EQ(typeid(*A), *C.Class);
    // Frame, Box and Splitter share one class; this flag is what tells a splitter from the other
    // two.
    EXPECT_EQ(A->IsSplitter, std::string(C.Type) == "Splitter");
  }
}

TEST_F(ObjectFactoryTest, ImageSearchesFindTheParentBeforeItsChildrenAndOnlyPlainImages) {
  // Child 0 is a text with an index, child 1 an image without one, and child 2 an indexed image
  // whose own child has index 0. The search for the first indexed image must pass over the first
  // two and stop at the parent before going down.
  TKindsTree T(Block("root", "Frame",
                     Block("t", "Text", "ImageIndex=0\n") + Block("none", "Image", "ImageName=none.jpg\n") +
                         Block("p", "Image", "ImageName=parent.jpg\nImageIndex=3\n" +
                                                 Block("c", "Image", "ImageName=child.jpg\nImageIndex=0\n"))));
  std::u16string Name;
  // Start values that show whether a search writes the size.
  TPoint Pixels{7, 9};
  TQorObject* Parent = T.Child(2);
  EXPECT_EQ(FindIndexedImage(T.Slide, Name, Pixels), Parent) << "the text's index does not count";
  EXPECT_EQ(Name, u"parent.jpg");
  EXPECT_EQ(Pixels, (TPoint{7, 9})) << "a picture not loaded leaves the size as it was";
  // The search for 0 skips the text, which has that index but is no image, and goes down into the
  // parent, whose own index is 3.
  EXPECT_EQ(FindImageByIndex(T.Slide, 0, Name, Pixels), Parent->GetChild(0));
  EXPECT_EQ(Name, u"child.jpg");
  EXPECT_EQ(FindImageByIndex(T.Slide, 3, Name, Pixels), Parent);
  EXPECT_EQ(FindImageByIndex(T.Slide, 5, Name, Pixels), nullptr);
  EXPECT_EQ(FindImageByIndex(T.Slide, NoImageIndex, Name, Pixels), nullptr) << "no key is no index";
}

TEST_F(ObjectFactoryTest, ImageWithIndexZeroIsFoundByBothSearches) {
  TKindsTree T(Block("root", "Frame", Block("a", "Image", "ImageName=a.jpg\nImageIndex=0\n")));
  std::u16string Name;
  TPoint Pixels;
  // Zero is a real index: a missing key has the separate value NoImageIndex, so neither search may
  // take 0 for "none".
  EXPECT_EQ(FindIndexedImage(T.Slide, Name, Pixels), T.Child(0));
  EXPECT_EQ(FindImageByIndex(T.Slide, 0, Name, Pixels), T.Child(0));
}

TEST_F(ObjectFactoryTest, GradeWrapperStaysCleanWhileItsChainIsUnchanged) {
  RefPtr<TIniFile> Ini = ReadIni("object Invert:Filter\n$rev=2\nend\nobject Sepia:Filter\nend\n");
  RefPtr<TObjectFilter> Chain = CreateObjectFilter(Ini->FirstObject());
  // Made from the same block as Chain, yet a separate object, so that the chain itself can be
  // exchanged later.
  RefPtr<TObjectFilter> Other = CreateObjectFilter(Ini->FirstObject());
  ASSERT_TRUE(Chain && Other);
  RefPtr<TColorGradeWrapper> W = New<TColorGradeWrapper>(Chain.Get());
  EXPECT_TRUE(W->Dirty);
  // Cleared by hand, as GetTexture does after a fill, so that the next SetFilters alone decides
  // the flag.
  W->Dirty = false;
  W->SetFilters(Chain.Get());
  EXPECT_FALSE(W->Dirty) << "same chain, same revision text";
  // Editing a filter in place changes the chain's revision text but not its pointer, so comparing
  // pointers alone would miss it.
  Chain->Revision = 5;
  W->SetFilters(Chain.Get());
  EXPECT_TRUE(W->Dirty) << "a new revision of the same chain";
  EXPECT_EQ(W->Key.ToString(), "5");
  W->Dirty = false;
  W->SetFilters(Other.Get());
  EXPECT_TRUE(W->Dirty) << "another chain object";
  EXPECT_EQ(W->Filters.Get(), Other.Get());
}

class GradeWrapperTextureTest : public scene_test::SceneTest {
protected:
  // This hides the base fixture's static function, so that one is called by name first. The object
  // model is started here because the fixture does not derive from ObjectModelTest.
  static void SetUpTestSuite() {
    SceneTest::SetUpTestSuite();
    StartObjectModel();
  }
};

TEST_F(GradeWrapperTextureTest, TextureRemadeOnlyForAnotherKindAndRefilledOnlyWhenDirty) {
  RefPtr<TIniFile> Ini = ReadIni("object Invert:Filter\n$rev=2\nend\n");
  RefPtr<TObjectFilter> Chain = CreateObjectFilter(Ini->FirstObject());
  RefPtr<TColorGradeWrapper> W = New<TColorGradeWrapper>(Chain.Get());
  TCustomColorGradeTexture* Flat = W->GetTexture(Screen.Get(), 2, nullptr);
  ASSERT_NE(Flat, nullptr);
  EXPECT_EQ(Flat->Kind, 0) << "curves";
  EXPECT_EQ(Flat->Filter.Get(), Chain.Get()) << "filled with the chain";
  EXPECT_FALSE(W->Dirty);
  Flat->Filter.Reset();  // marks whether the next call fills again
  W->SetFilters(Chain.Get());
  EXPECT_EQ(W->GetTexture(Screen.Get(), 2, nullptr), Flat);
  EXPECT_EQ(Flat->Filter, nullptr) << "an unchanged chain is not filled again";
  // Dirty is clear at this point, so it is the new texture that forces the fill. The old one may
  // be gone after this call; Flat must not be used again.
  TCustomColorGradeTexture* Volume = W->GetTexture(Screen.Get(), 3, nullptr);
  EXPECT_EQ(Volume->Kind, GradeKindVolume) << "remade as a volume";
  EXPECT_EQ(Volume->Filter.Get(), Chain.Get()) << "and filled";
  W.Reset();
  Chain.Reset();
}

}  // namespace
}  // namespace app::object_model_test
