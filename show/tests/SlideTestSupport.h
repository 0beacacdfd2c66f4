// Shared by the tests of slides, their production and their transitions: shows written with the
// project builder over a file source in memory (pictures by name from a table the test fills),
// a log that keeps its lines, and a test factory of show objects whose leaves count their draws.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kxLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "show/kvQorSlideUtils3.h"
#include "show/kvQorSource2.h"
#include "show/kvQorTimings2.h"
#include "show/objects/kvQorSlide.h"
#include "show/tests/ShowTestSupport.h"
#include "text/Text.h"

namespace app::show_test {

// The show and the text library (slide hosts name their glyph cache) started once.
class SlideTest : public ShowTest {
public:
  static void SetUpTestSuite() {
    ShowTest::SetUpTestSuite();
    Initialize_text();
  }
};

// Keeps every line added; the previous program-wide log comes back when the object goes.
class TKeptLog : public TLog {
  using inherited = TLog;

public:
  std::vector<std::u16string> Lines;
  std::mutex Lock;
  void Add(const std::u16string& Text) override {
    std::lock_guard G(Lock);
    Lines.push_back(Text);
  }
  bool Has(std::u16string_view Part) {
    std::lock_guard G(Lock);
    for (const std::u16string& L : Lines)
      if (L.find(Part) != std::u16string::npos) return true;
    return false;
  }
};

struct TLogCapture {
  RefPtr<TLog> Saved{GetGlobalLog()};
  RefPtr<TKeptLog> Log = New<TKeptLog>();
  TLogCapture() { SetGlobalLog(Log); }
  ~TLogCapture() { SetGlobalLog(Saved); }
};

// A leaf or group that counts its draws and the opacity it was drawn at; it may fail to prepare.
class TCountingObject : public TQorObject {
public:
  int32_t Draws = 0;
  int32_t Prepares = 0;
  float LastOpacity = -1;
  bool FailPrepare = false;
  using TQorObject::TQorObject;
  void Draw(T3DDrawer* Drawer) override {
    ++Draws;
    LastOpacity = GetOpacity();
    TQorObject::Draw(Drawer);
  }
  void PrepareDraw(T3DDrawer* Drawer) override {
    ++Prepares;
    if (FailPrepare) throw Exception(u"picture broken");
    TQorObject::PrepareDraw(Drawer);
  }
};

inline TQorObject* CountingFactory(TQorObjectType Type, TQorObject* Parent, TQorObjectProps* Props) {
  if (Type == pot_Unknown || Type == pot_Audio) return nullptr;
  return MakeShowObject<TCountingObject>(Parent, Props);
}

// The counting factory in place of the installed one for as long as the object lives.
struct TFactoryScope {
  TCreateShowObject Saved = CreateShowObject;
  explicit TFactoryScope(TCreateShowObject F = CountingFactory) { CreateShowObject = F; }
  ~TFactoryScope() { CreateShowObject = Saved; }
};

// A slide's effect choice: "ref" and "time".
struct TTestSlide {
  std::u16string Ref;
  int32_t TransitionTime = 0;
  std::function<void(testsupport::TProjectBuilder&)> Keys;     // section keys, before the blocks
  std::function<void(testsupport::TProjectBuilder&)> Objects;  // blocks inside the root

  TTestSlide(std::u16string ARef = u"quick", int32_t ATime = 0) : Ref(std::move(ARef)), TransitionTime(ATime) {}
};

// [Main] with its effect library, [Times] with the slides' end times, and a section per slide.
inline testsupport::TProjectBuilder SlideShowProject(const std::vector<int32_t>& Ends,
                                                     const std::vector<TTestSlide>& Slides,
                                                     const std::function<void(testsupport::TProjectBuilder&)>& MainKeys = {}) {
  testsupport::TProjectBuilder B;
  B.Section(u"Main");
  if (MainKeys) MainKeys(B);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 2000).Object(u"dissolve", u"dissolve").Key(u"checked", 1).EndObject().EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", static_cast<int64_t>(Ends.size()));
  for (size_t I = 0; I < Ends.size(); ++I) B.Key(u"opt_synchpos" + IntToStr(int32_t(I + 1)), Ends[I]);
  for (size_t I = 0; I < Slides.size(); ++I) {
    const TTestSlide& S = Slides[I];
    B.Section(u"Slide" + IntToStr(int32_t(I + 1)));
    if (S.Keys) S.Keys(B);
    B.Object(u"TheEffect", u"AnEffect").Key(u"ref", S.Ref);
    if (S.TransitionTime) B.Key(u"time", S.TransitionTime);
    B.EndObject();
    B.Object(u"Container", u"Root");
    if (S.Objects) S.Objects(B);
    B.EndObject();
  }
  return B;
}

// An object block with its GUID.
inline void ObjectBlock(testsupport::TProjectBuilder& B, const std::u16string& Name, const std::u16string& Type,
                        const std::function<void(testsupport::TProjectBuilder&)>& Body = {}) {
  B.Object(Name, Type).Key(u"GUID", u"{" + Name + u"}");
  if (Body) Body(B);
  B.EndObject();
}

// Pictures of one colour by name, made when first asked for; those named in Profiles carry
// that colour profile as a picture file's embedded one.
struct TTestPictures {
  std::map<std::u16string, std::pair<TPoint, uint32_t>> Table;
  std::map<std::u16string, TColorProfile*> Profiles;
  static RefPtr<TImage> Provide(void* Data, TFileSource*, const std::u16string& Name) {
    auto* P = static_cast<TTestPictures*>(Data);
    const auto It = P->Table.find(Name);
    if (It == P->Table.end()) return nullptr;
    const TPoint S = It->second.first;
    RefPtr<TSysBitmap> B = CreateSysBitmap(S.X, S.Y, PixelFormatA8R8G8B8);
    B->FillRect({0, 0, S.X, S.Y}, It->second.second);
    RefPtr<TImage> Image = ImageFromBitmap(B, Name);
    if (const auto Profile = P->Profiles.find(Name); Profile != P->Profiles.end() && Image && Image->Store)
      Image->Store->ColorProfile = RefPtr<TRefObject>(Profile->second);
    return Image;
  }
};

// A show source over a project and a file source in memory; the pictures' provider is
// registered for as long as the object lives.
struct TTestShow {
  TTestPictures Pictures;
  RefPtr<TMemoryFileSource> Files = New<TMemoryFileSource>();
  RefPtr<TCallbackHandle> Provider;
  RefPtr<TQorSource> Source;
  RefPtr<TTiming> Timing = New<TTiming>();

  explicit TTestShow(const testsupport::TProjectBuilder& B) {
    Provider = AddImageProvider(Files.Get(), &TTestPictures::Provide, &Pictures);
    Source = New<TQorSource>(New<TFileAccessor>(Files), ReadProject(B));
    Source->DeterministicTransitions = true;
  }
  ~TTestShow() {
    Source.Reset();
    Provider.Reset();
  }
  // A producer for a view of Size at 100 percent; Owner answers the slides' hosts (a clip
  // object's frame factory).
  RefPtr<TSlideProducer> Producer(const TPoint& Size = {1000, 1000}, bool Cover = false,
                                  TQorSlideHost::TOwnerCallback Owner = TQorSlideHost::TOwnerCallback()) {
    RefPtr<TSlideProducer> P = New<TSlideProducer>(Source, false, TQorSlideHost::TGetEffectResource(), Owner);
    P->SetViewSize(Size, 100, 100, Cover);
    P->CurrentTiming = Timing.Get();
    return P;
  }
};

}  // namespace app::show_test
