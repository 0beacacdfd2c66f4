// Shared by the tests of the object kinds (images, texts, buttons, boxes, the factory): a slide
// stand-in that answers what the kinds ask of their slide, and a tree built through the
// installed factory chain, which is restored however the test ends.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "render3d/DrawManager3D3.h"
#include "show/kvQorImageCache.h"
#include "show/objects/kvQorObjects4.h"
#include "show/objects/kvQorSlideHost.h"
#include "show/tests/ObjectModelTestSupport.h"
#include "show/tests/ShowTestSupport.h"
#include "text/Text.h"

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
  int32_t Pass = 0;
  using TQorObject::TQorObject;
  double GetTimePoint(int32_t Which) override { return Which < 2 ? Begin : End; }
  TQorSlideHost* GetSlideHost() override { return Host; }
  int32_t GetSlideIndex() override { return Index; }
  bool GetSlideIsEffect() override { return EffectSlide; }
  double GetSlideLastTime() override { return LastTime; }
  int32_t GetSlidePass() override { return Pass; }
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

  // InstallKinds, when given, installs further kinds in front of the base ones.
  explicit TKindsTree(std::string_view Text, TQorSlideHost* Host = nullptr, const TObjectTimes& Times = Slide2s,
                      void (*InstallKinds)() = nullptr)
      : Tree(Text, Times) {
    Initialize_kvQorObjects4();
    if (InstallKinds) InstallKinds();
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

// A show held in memory with its slide host: pictures a test registers by name (asked through
// the host's accessor like show files), every name that reaches them recorded.
class TTestShow {
public:
  RefPtr<show_test::TMemoryFileSource> Source = New<show_test::TMemoryFileSource>();
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(Source);
  RefPtr<TQorSlideHost> Host;
  std::map<std::u16string, RefPtr<TImage>> Pictures;
  std::vector<std::u16string> Asked;

  TTestShow() {
    Host = New<TQorSlideHost>(Accessor.Get(), false, u"buttons\\", BindMethod<&TTestShow::SlideSize>(this),
                              TQorSlideHost::TOwnerCallback(), BindMethod<&TTestShow::Section>(this),
                              TQorSlideHost::TGetEffectResource());
    Host->ScreenWidth = 1000;
    Host->ScreenHeight = 500;
    Provider = AddImageProvider(Source.Get(), &TTestShow::Provide, this);
  }
  ~TTestShow() {
    if (Provider) Provider->Detach();
    Provider.Reset();
    Host.Reset();
  }
  // A picture of W x H filled with Color.
  void AddPicture(const std::u16string& Name, int32_t W, int32_t H, uint32_t Color,
                  TPixelFormat* Format = PixelFormatA8R8G8B8) {
    RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, Format);
    B->FillRect({0, 0, W, H}, Color);
    Pictures[Name] = ImageFromBitmap(B, Name);
  }
  bool WasAsked(const std::u16string& Name) const {
    for (const std::u16string& A : Asked)
      if (A == Name) return true;
    return false;
  }

private:
  RefPtr<TCallbackHandle> Provider;
  TPoint SlideSize() { return {1000, 500}; }
  TIniSection* Section(const std::u16string&) { return nullptr; }
  static RefPtr<TImage> Provide(void* Data, TFileSource*, const std::u16string& Name) {
    auto* Self = static_cast<TTestShow*>(Data);
    Self->Asked.push_back(Name);
    const auto It = Self->Pictures.find(Name);
    return It == Self->Pictures.end() ? nullptr : It->second;
  }
};

// Draws Slide as the whole frame of the drawer's screen, through a camera of W x H pixels, over
// a clear of Background (A8R8G8B8): the way the engine draws a slide, for tests that read the
// frame back or look at what was drawn.
inline bool DrawSlideFrame(T3DDrawer* Drawer, TDrawItem* Slide, int32_t W, int32_t H, uint32_t Background) {
  class TFrameItem : public TDrawItem {
  public:
    TDrawItem* Slide = nullptr;  // not owned
    TScreenCamera Camera;
    uint32_t Background = 0;
    void Draw(T3DDrawer* D) override {
      D->Screen->Clear(Background, false);
      D->CurrentCamera = Camera;
      D->Screen->SetCamera(Camera);
      D->DrawItem(Slide, Camera);
    }
  };
  RefPtr<TFrameItem> Root = New<TFrameItem>();
  Root->Slide = Slide;
  Root->Camera.Viewport = {0, 0, W, H};
  Root->Camera.View = {0, 0, float(W), float(H)};
  Root->Camera.Size = {float(W), float(H)};
  Root->Background = Background;
  return Drawer->DrawItemDirect(Root);
}

// The libraries the kinds need, started once.
class ObjectKindsTest : public show_test::ShowTest {
protected:
  static void SetUpTestSuite() {
    ShowTest::SetUpTestSuite();
    static bool Started = false;
    if (!Started) Initialize_text();
    Started = true;
  }
};

}  // namespace app::object_model_test
