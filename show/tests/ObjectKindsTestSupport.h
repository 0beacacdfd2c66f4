// Shared by the tests of the object kinds (images, texts, buttons, boxes, the factory): a slide
// stand-in that answers what the kinds ask of their slide, and a tree built through the
// installed factory chain, which is restored however the test ends.
#pragma once

#include <string>
#include <string_view>

#include "show/objects/kvQorObjects4.h"
#include "show/tests/ObjectModelTestSupport.h"

namespace app::object_model_test {

inline std::string Block(std::string_view Guid, std::string_view Type, std::string_view Body = "") {
  return "object " + std::string(Guid) + ":" + std::string(Type) + "\nGUID=" + std::string(Guid) + "\n" +
         std::string(Body) + "end\n";
}
inline std::string Kp(std::string_view Body) { return "object K:KeyPoint\n" + std::string(Body) + "end\n"; }

// The root of a test tree: its time line, size, number, host and extent pass.
class TKindsSlide : public TQorObject {
  using inherited = TQorObject;

public:
  double Begin = 0, End = 2000;
  int32_t Index = 0;
  bool EffectSlide = false;
  TQorSlideHost* Host = nullptr;  // not owned
  int32_t ExtentPasses = 0;
  int32_t Notifications = 0;
  double LastTime = 0;
  using TQorObject::TQorObject;
  double GetTimePoint(int32_t Which) override { return Which < 2 ? Begin : End; }
  TQorSlideHost* GetSlideHost() override { return Host; }
  int32_t GetSlideIndex() override { return Index; }
  bool GetSlideIsEffect() override { return EffectSlide; }
  double GetSlideLastTime() override { return LastTime; }
  void RunSlideExtentPass() override { ++ExtentPasses; }
  void NotifySlideChanged() override { ++Notifications; }
  TFloatPoint GetParentSize() override { return Size; }
};

// A tree read from project text, its objects made by the installed factories.
struct TKindsTree {
  TCreateShowObject SavedCreate = CreateShowObject;
  TFindIndexedImage SavedFind = FindIndexedImage;
  TFindImageByIndex SavedFindBy = FindImageByIndex;
  TTree Tree;
  TKindsSlide* Slide = nullptr;

  explicit TKindsTree(std::string_view Text, TQorSlideHost* Host = nullptr, const TObjectTimes& Times = Slide2s)
      : Tree(Text, Times) {
    Initialize_kvQorObjects4();
    Slide = MakeShowObject<TKindsSlide>(nullptr, Tree.Root.Get());
    Slide->Host = Host;
    Slide->SetSize({1000, 500});
    Slide->Load(Tree.Root.Get(), false);
  }
  ~TKindsTree() {
    // The objects go with their nodes; the hooks go back to what the test found.
    Tree.Root.Reset();
    CreateShowObject = SavedCreate;
    FindIndexedImage = SavedFind;
    FindImageByIndex = SavedFindBy;
  }
  template <class T = TQorObject>
  T* Child(int32_t I) const {
    return dynamic_cast<T*>(Slide->GetChild(I));
  }
};

}  // namespace app::object_model_test
