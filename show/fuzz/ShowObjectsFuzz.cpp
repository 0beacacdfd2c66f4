// Show objects built from object trees of outside data: the input is two documents separated by
// a line "===="; the first is read into a property tree whose objects the factory makes (images,
// texts, buttons, boxes) over a slide host whose every picture is a small flat one, the second
// read again over it. Each is laid out and asked the drawer's questions at times across the
// slide. Keys of every kind take damaged values here: nothing may crash, hang or allocate beyond
// the fuzzer's limit.
#include <string>
#include <string_view>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kxExceptions.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "show/Show.h"
#include "show/objects/kvQorImage.h"
#include "show/objects/kvQorObjects4.h"
#include "show/objects/kvQorSlideHost.h"
#include "show/tests/ObjectTreeMakers.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "text/Text.h"

namespace app::fuzz {
namespace {

using object_model_test::TRandom;

// Builds a slide of show objects from a property tree and plays it. FuzzOne sets up a host and a
// provider that answers any picture name, reads the first document into Root, makes a TFuzzSlide
// over it and calls Play. The second document then goes into the same Root, and the same slide is
// loaded again and played once more. Play steps through the times, laying the objects out and then
// questioning them through Exercise. A missing GUID in either document ends the run at that point.
constexpr std::string_view Separator = "\n====\n";
constexpr TObjectTimes Times{5000, 500, 700};

// Keys the object kinds read, with values a damaged show may hold.
const char* const KindKeys[] = {
    "AnimEnable=1",         "AnimColumns=4",        "AnimRows=2",         "AnimCount=6",
    "AnimCount=2147483647", "AnimColumns=-3",       "AnimInterval=100,0,-5", "AnimRepCount=2",
    "AnimOffset=1e308",     "ImageName=a.gif",      "RestoreAlpha=1",     "RestoreAlpha=2",
    "EnableBorder=1",       "BorderWidth=1e30",     "EnableCrop=1",       "CropRect=10,10,95,-5",
    "ReplaceWithEffectBuffer=3", "ImageIndex=0",    "Size=1000,500",      "Size=-5,2147483647",
    "FillMode=TRBLGradient", "FillMode=9",          "Alpha1=0",           "Alpha2=300",
    "Text=\"a\\nb\"",       "Text=<%SlideIndex%>",  "Text=<%MainImg.IPTC.City%>", "TextAlign=Right",
    "LineSpacing=-2147483648", "Rasterize=1",       "IsComment=1",        "Theme=CustomBtn:{}",
    "Theme=Lost",           "BtnMinWidth=1e38",     "BtnOffsetX=nan",     "Hue=500",
    "ShadowEnable=1",       "FontStyle=Bold,Italic", "TextColorHover=0,255,0", "Filtering=Nearest",
};

std::string WithKindKeys(TRandom& R, const std::string& Tree) {
  std::string Out;
  size_t P = 0;
  while (P < Tree.size()) {
    const size_t E = Tree.find('\n', P);
    const std::string Line = Tree.substr(P, E == std::string::npos ? std::string::npos : E - P + 1);
    Out += Line;
    // Adds random keys right after a GUID line, so they land in the block of the object it names.
    // The rfind from position 0 is a starts-with test.
    if (Line.rfind("GUID=", 0) == 0)
      for (int32_t I = R.Below(4); I > 0; --I) Out += std::string(R.Pick(KindKeys)) + "\n";
    P = E == std::string::npos ? Tree.size() : E + 1;
  }
  return Out;
}

RefPtr<TIniFile> ReadDocument(std::string_view Text) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  // The second document is empty when the input has no separator, and an empty view may have a
  // null data pointer.
  if (!Text.empty()) S->WriteData(Text.data(), static_cast<int32_t>(Text.size()));
  S->SetPosition(0);
  IniLoadFromStream(F.Get(), S.Get());
  return F;
}

// A show without files: every picture name gives a small flat picture.
class TFlatPictures : public TFileSource {
public:
  RefPtr<TStream> OpenFile(const std::u16string&) override { return nullptr; }
};

RefPtr<TImage> AnyPicture(void*, TFileSource*, const std::u16string& Name) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(8, 4, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, 8, 4}, 0xFF336699u);
  return ImageFromBitmap(B, Name);
}

// The same 1000 by 500 goes to the host's screen size and to the slide, and its centre, 500 and
// 250, to the basis in Play; change them together.
TPoint SlideSize(void*) { return {1000, 500}; }
TIniSection* NoSection(void*, const std::u16string&) { return nullptr; }

// The root of the objects, made without a parent, so it answers for itself: the host, the time
// points, and its own size as the parent size. Host is a plain pointer that FuzzOne sets and keeps
// valid until Root is released.
class TFuzzSlide : public TQorObject {
public:
  TQorSlideHost* Host = nullptr;
  using TQorObject::TQorObject;
  double GetTimePoint(int32_t Which) override { return Which < 2 ? 0 : 5000; }
  TQorSlideHost* GetSlideHost() override { return Host; }
  TFloatPoint GetParentSize() override { return Size; }
};

// False means a missing GUID stopped the load, possibly half way, so the caller must not build
// from the tree. Other assertions fail the Check, and exceptions of other types pass through.
bool Read(TQorObjectProps* Root, TIniFile* Document) {
  try {
    Root->Load(Document->FirstObject(), Times);
    return true;
  } catch (const EAssertionFailed& E) {
    Check(std::string_view(E.what()).find("QorObject GUID not Assigned") != std::string_view::npos,
          "an assertion other than a missing GUID");
    return false;
  }
}

void Exercise(TQorObject* O) {
  O->NeedsRedraw();
  O->GetContentPixelSize();
  if (auto* I = dynamic_cast<TQorImage*>(O)) {
    const int32_t F = I->CurrentAnimFrame();
    // Frame 0 is allowed for any grid, even one with zero or negative columns. With 4 columns and
    // 2 rows the highest is 7. The 64-bit product keeps 2147483647 columns by 2 rows from
    // overflowing.
    Check(F >= 0 && (F == 0 || F < int64_t(I->AnimParams.Columns) * I->AnimParams.Rows), "an atlas frame outside its grid");
  }
  O->CommitDrawnState(false);
  for (TQorObject* C : O->Children) Exercise(C);
}

void Play(TFuzzSlide* Slide) {
  Slide->Basis.Init({500, 250, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  for (const double T : {-250.0, 0.0, 499.5, 2600.0, 5000.0, 7000.0}) {
    // Time first, then layout, then questions, so that the answers belong to T. The times run from
    // before the start to past the end at 5000.
    Slide->SetTime(T, false, true);
    for (TQorObject* C : Slide->Children) C->UpdateLayout(true);
    Exercise(Slide);
  }
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_show();
  Initialize_text();
  SetMemoryCeilings(PictureAllocationCeilingMb, ShowResidentCeilingMb);
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  TRandom Random(11);
  for (int32_t I = 0; I < 24; ++I) {
    const std::string A = WithKindKeys(Random, object_model_test::MakeObjectTree(Random));
    // Every third seed, 8 of the 24, repeats its document, so the second reading goes over an
    // unchanged tree; the others go through Mutate.
    const std::string B = I % 3 == 0 ? A : object_model_test::Mutate(Random, A);
    R.push_back({"objects-" + std::to_string(I) + ".txt", BytesOf(A + std::string(Separator) + B)});
  }
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const size_t Split = Input.find(Separator);
  const std::string_view First = Input.substr(0, Split);
  const std::string_view Second = Split == std::string_view::npos ? std::string_view() : Input.substr(Split + Separator.size());

  RefPtr<TFlatPictures> Source = New<TFlatPictures>();
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(Source);
  RefPtr<TQorSlideHost> Host = New<TQorSlideHost>(
      Accessor.Get(), false, u"buttons\\", TQorSlideHost::TGetSlideSize(&SlideSize, nullptr),
      TQorSlideHost::TOwnerCallback(), TQorSlideHost::TGetSection(&NoSection, nullptr),
      TQorSlideHost::TGetEffectResource());
  Host->ScreenWidth = 1000;
  Host->ScreenHeight = 500;
  RefPtr<TCallbackHandle> Pictures = AddImageProvider(Source.Get(), AnyPicture, nullptr);
  {
    RefPtr<TQorObjectProps> Root = New<TQorObjectProps>();
    RefPtr<TIniFile> A = ReadDocument(First);
    RefPtr<TIniFile> B = ReadDocument(Second);
    if (Read(Root, A)) {
      auto* Slide = MakeShowObject<TFuzzSlide>(nullptr, Root.Get());
      // Needed before Load, since GetSlideHost returns null until then.
      Slide->Host = Host.Get();
      Slide->SetSize({1000, 500});
      Slide->Load(Root.Get(), false);
      Play(Slide);
      if (Read(Root, B)) {
        Slide->Load(Root.Get(), true);
        Play(Slide);
      }
    }
    // The tree is released while the provider and the host still stand, since the slide holds the
    // host by plain pointer.
    Root.Reset();
  }
  Pictures->Detach();
  Pictures.Reset();
  Host.Reset();
}

}  // namespace app::fuzz
