// Object lifetime, destroy-path checks, the class-leak report and class descriptors.
#include "foundation/SysObj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/kxLog.h"
#include "foundation/tests/ExceptionReports.h"

namespace app {
namespace sysobj_test {

std::string U8(const std::u16string& S) { return ExceptionTextToUtf8(S); }

int DisposeCalls = 0;

class TCounted : public TRefObject {
  using inherited = TRefObject;

protected:
  void Dispose() override {
    ++DisposeCalls;
    inherited::Dispose();
  }
};

class TForgetful : public TRefObject {
  using inherited = TRefObject;

public:
  bool Forget = true;

protected:
  void Dispose() override {
    if (!Forget) inherited::Dispose();
  }
};

// Releases itself from inside its own Dispose, as an owner cycle would.
class TSelfReleasing : public TRefObject {
  using inherited = TRefObject;

public:
  bool Cycle = true;

protected:
  void Dispose() override {
    if (Cycle) {
      Cycle = false;
      Release(this);
    }
    inherited::Dispose();
  }
};

// Asks for a hold on itself while it is being disposed, as a callback reached from its own
// clean-up would; what it got outlives it.
int HoldsGrantedInDispose = 0;

class THeldInDispose : public TRefObject {
  using inherited = TRefObject;

protected:
  void Dispose() override {
    if (HoldWhileAlive(this)) ++HoldsGrantedInDispose;
    inherited::Dispose();
  }
};

class TThrowingDispose : public TRefObject {
  using inherited = TRefObject;

public:
  bool Throw = true;

protected:
  void Dispose() override {
    if (Throw) {
      Throw = false;
      throw std::runtime_error("disk gone");
    }
    inherited::Dispose();
  }
};

class TFailingAfterConstruction : public TCounted {
public:
  void AfterConstruction() override { throw std::runtime_error("late failure"); }
};

class TFailingConstructor : public TRefObject {
public:
  TFailingConstructor() { throw std::runtime_error("early failure"); }
};

// Instance sizes of the leak-report example: the root takes 40 bytes on x86-64.
class A : public TRefObject {
  [[maybe_unused]] int64_t Pad = 0;
};
class B : public TRefObject {
  [[maybe_unused]] int64_t Pad[3] = {};
};
static_assert(sizeof(A) == 48 && sizeof(B) == 64);

template <int N>
class TLeak : public TRefObject {};

// Objects that other modules keep for the whole process may be alive already: counts are
// taken relative to the start of each test, and reports cover what was created after Marker.
class SysObjTest : public ::testing::Test {
protected:
  void SetUp() override {
    DisposeCalls = 0;
    Initialize_kxLog();  // its log object lives for the whole program
    Marker = New<TCounted>();
    Base = LiveInstanceCount();
  }
  void TearDown() override {
    EXPECT_EQ(LiveInstanceCount(), Base) << BuildLeakReport(Marker.Get());
    Marker.Reset();
  }
  int32_t Live() const { return LiveInstanceCount() - Base; }
  RefPtr<TCounted> Marker;
  int32_t Base = 0;
};

// Each step: an operation on the object and the count, dispose calls and liveness after it.
struct LifetimeStep {
  const char* Op;  // "addref", "free", "release"
  int32_t Result;  // result of AddRef/Release (ignored for free)
  int LiveAfter;
  int DisposesAfter;
};

struct LifetimeCase {
  const char* Name;
  std::vector<LifetimeStep> Steps;
};

class LifetimeTest : public SysObjTest, public ::testing::WithParamInterface<LifetimeCase> {};

TEST_P(LifetimeTest, Steps) {
  TRefObject* Obj = New<TCounted>().Detach();
  for (const LifetimeStep& S : GetParam().Steps) {
    const std::string Op = S.Op;
    if (Op == "addref") {
      EXPECT_EQ(AddRef(Obj), S.Result) << Op;
    } else if (Op == "release") {
      EXPECT_EQ(Release(Obj), S.Result) << Op;
    } else {
      Free(Obj);
    }
    EXPECT_EQ(Live(), S.LiveAfter) << Op;
    EXPECT_EQ(DisposeCalls, S.DisposesAfter) << Op;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Root, LifetimeTest,
    ::testing::Values(
        // Free on an object with two owners only removes one; the second Free destroys it.
        LifetimeCase{"FreeWithTwoOwners", {{"addref", 2, 1, 0}, {"free", 0, 1, 0}, {"free", 0, 0, 1}}},
        // Release of the last owner answers 0 and destroys the object.
        LifetimeCase{"ReleaseLast", {{"release", 0, 0, 1}}},
        LifetimeCase{"ReleaseOneOfTwo", {{"addref", 2, 1, 0}, {"release", 1, 1, 0}, {"release", 0, 0, 1}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SysObjTest, NullSafeOperations) {
  EXPECT_EQ(AddRef(nullptr), 0);
  EXPECT_EQ(Release(nullptr), 0);
  Free(nullptr);
  RefPtr<TCounted> P;
  P.Reset();
  EXPECT_FALSE(P);
}

TEST_F(SysObjTest, CountAfterConstructionIsOneAndFlagsAreSet) {
  RefPtr<TCounted> P = New<TCounted>();
  EXPECT_EQ(P->RefCount.load(), 1);
  EXPECT_EQ(P->Flags, rf_CreateReached | rf_Constructed);
  EXPECT_EQ(P->InstanceSize(), static_cast<int32_t>(sizeof(TCounted)));
}

// Small fields of a derived class go into the padding at the root's end where the ABI reuses it
// (Itanium, which MinGW-w64 follows too), so that they cost small objects nothing.
TEST_F(SysObjTest, SmallDerivedFieldsFillTheRootsTail) {
  struct TSmall : TRefObject {
    uint8_t Kind = 0;
    int32_t Index = 0;
  };
#if defined(_MSC_VER)
  GTEST_SKIP() << "this ABI does not reuse a base's tail padding";
#else
  EXPECT_EQ(sizeof(TSmall), sizeof(TRefObject));
#endif
}

TEST_F(SysObjTest, RefPtrCopyMoveAdoptDetach) {
  RefPtr<TCounted> P = New<TCounted>();
  {
    RefPtr<TCounted> Q = P;
    EXPECT_EQ(P->RefCount.load(), 2);
    RefPtr<TRefObject> R = std::move(Q);
    EXPECT_FALSE(Q);
    EXPECT_EQ(P->RefCount.load(), 2);
    EXPECT_TRUE(R == P);
  }
  EXPECT_EQ(P->RefCount.load(), 1);
  RefPtr<TCounted> Raw(P.Get());  // a raw pointer adds a reference
  EXPECT_EQ(P->RefCount.load(), 2);
  TCounted* D = Raw.Detach();
  EXPECT_EQ(P->RefCount.load(), 2);
  RefPtr<TCounted> Back = RefPtr<TCounted>::Adopt(D);
  EXPECT_EQ(P->RefCount.load(), 2);
  Back.Reset();
  P.Reset();
  EXPECT_EQ(DisposeCalls, 1);
}

TEST_F(SysObjTest, HoldWhileAliveRaisesALiveCountAndRefusesADyingObject) {
  RefPtr<TCounted> P = New<TCounted>();
  {
    RefPtr<TCounted> Held = HoldWhileAlive(P.Get());
    EXPECT_TRUE(Held == P);
    EXPECT_EQ(P->RefCount.load(), 2);
  }
  EXPECT_EQ(P->RefCount.load(), 1);
  EXPECT_FALSE(HoldWhileAlive<TCounted>(nullptr));

  HoldsGrantedInDispose = 0;
  New<THeldInDispose>().Reset();  // a hold granted at count 0 would dispose it a second time
  EXPECT_EQ(HoldsGrantedInDispose, 0);
}

TEST_F(SysObjTest, DisposeWithoutInheritedCallFails) {
  RefPtr<TForgetful> P = New<TForgetful>();
  TForgetful* Raw = P.Detach();
  try {
    Free(Raw);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& E) {
    const std::string Msg = U8(E.GetMessage());
    EXPECT_EQ(Msg.rfind("Error: inherited TForgetful.Dispose not called! (SysObj.cpp, line ", 0), 0u) << Msg;
    EXPECT_EQ(Msg.back(), ')');
  }
  // The object was left alive and registered; finish it properly.
  EXPECT_EQ(Live(), 1);
  Raw->Forget = false;
  Raw->RefCount.store(1);
  Free(Raw);
}

TEST_F(SysObjTest, ReleaseFromOwnDisposeIsDuplicateFree) {
  TSelfReleasing* Raw = New<TSelfReleasing>().Detach();
  try {
    Free(Raw);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& E) {
    // The duplicate free is raised inside Dispose, so it arrives wrapped by the Dispose guard.
    EXPECT_EQ(U8(E.GetMessage()).rfind("Unhandled Exception at \"TSelfReleasing\" Disposing (SysObj.cpp, line ", 0), 0u)
        << U8(E.GetMessage());
    try {
      std::rethrow_if_nested(E);
      FAIL() << "nothing nested";
    } catch (const EAssertionFailed& Inner) {
      EXPECT_EQ(U8(Inner.GetMessage()).rfind("Dupliacte free or _release at TSelfReleasing (SysObj.cpp, line ", 0), 0u)
          << U8(Inner.GetMessage());
    }
  }
  // Freed all the same: nothing can use an object whose last owner has let go.
  EXPECT_EQ(Live(), 0);
}

// Every way of letting go of the last owner: explicit ones pass the exception on, destructors
// report it; the object is freed in every case and the program goes on.
TEST_F(SysObjTest, ExceptionEscapingDisposeFreesTheObject) {
  enum class Way { Free, Release, Reset, Assign, AssignNull, Destructor };
  struct Case {
    const char* Name;
    Way How;
    bool Raises;
  } Cases[] = {
      {"Free", Way::Free, true},           {"Release", Way::Release, true},
      {"Reset", Way::Reset, true},         {"assignment", Way::Assign, true},
      {"assigning null", Way::AssignNull, true}, {"RefPtr destructor", Way::Destructor, false},
  };
  for (const Case& C : Cases) {
    TReportedExceptions Reports;
    std::string Caught;
    try {
      RefPtr<TThrowingDispose> P = New<TThrowingDispose>();
      switch (C.How) {
        case Way::Free: Free(P.Detach()); break;
        case Way::Release: Release(P.Detach()); break;
        case Way::Reset: P.Reset(); break;
        case Way::Assign: {
          RefPtr<TThrowingDispose> Other = New<TThrowingDispose>();
          Other->Throw = false;
          P = Other;
          break;
        }
        case Way::AssignNull: P = nullptr; break;
        case Way::Destructor: break;
      }
    } catch (const EAssertionFailed& E) {
      Caught = U8(ExceptionReportText(E));
    }
    const std::vector<std::string> Reported = Reports.Texts();
    const std::string Text = C.Raises ? Caught : (Reported.empty() ? std::string() : Reported[0]);
    EXPECT_EQ(Reported.size(), C.Raises ? 0u : 1u) << C.Name;
    EXPECT_EQ(Text.rfind("EAssertionFailed: Unhandled Exception at \"TThrowingDispose\" Disposing (SysObj.cpp, line ", 0), 0u)
        << C.Name << ": " << Text;
    // The escaping exception is kept inside the report.
    EXPECT_NE(Text.find("\nruntime_error: disk gone"), std::string::npos) << C.Name << ": " << Text;
    EXPECT_EQ(Live(), 0) << C.Name;
  }
}

// The program-wide log receives a line for every report.
TEST_F(SysObjTest, ReportedDisposeFailureReachesTheLog) {
  class TCaptureLog : public TLog {
  public:
    std::vector<std::u16string> Lines;
    void WriteText(const std::u16string& Text) override { Lines.push_back(Text); }
  };
  Initialize_kxLog();
  RefPtr<TCaptureLog> Capture = New<TCaptureLog>();
  {
    RefPtr<TLog> Saved(GetGlobalLog());
    SetGlobalLog(Capture);
    ScopeExit Restore([&] { SetGlobalLog(Saved); });
    TReportedExceptions Reports;
    { RefPtr<TThrowingDispose> P = New<TThrowingDispose>(); }
    EXPECT_EQ(Reports.Count(), 1u);
  }
  ASSERT_EQ(Capture->Lines.size(), 1u);
  const std::string Line = U8(Capture->Lines[0]);
  EXPECT_EQ(Line.rfind("Unhandled exception: EAssertionFailed: Unhandled Exception at \"TThrowingDispose\" Disposing", 0), 0u)
      << Line;
  EXPECT_NE(Line.find("disk gone"), std::string::npos) << Line;
  Capture.Reset();
}

// A clean-up that raises while another exception unwinds its scope: the first one goes on,
// the clean-up's is reported (two at once would end the program).
TEST_F(SysObjTest, ScopeGuardRaisingDuringUnwindingIsReported) {
  TReportedExceptions Reports;
  try {
    ScopeExit Cleanup([] { throw std::runtime_error("clean-up failed"); });
    throw std::logic_error("first");
  } catch (const std::logic_error& E) {
    EXPECT_STREQ(E.what(), "first");
  }
  ASSERT_EQ(Reports.Count(), 1u);
  EXPECT_EQ(Reports.Texts()[0], "runtime_error: clean-up failed");
  // Without another exception in flight the clean-up's reaches the caller.
  EXPECT_THROW({ ScopeExit Cleanup([] { throw std::runtime_error("clean-up failed"); }); }, std::runtime_error);
  EXPECT_EQ(Reports.Count(), 1u);
}

TEST_F(SysObjTest, FailureAfterConstructionDestroysTheObject) {
  EXPECT_THROW(New<TFailingAfterConstruction>(), std::runtime_error);
  EXPECT_EQ(DisposeCalls, 1);
  EXPECT_EQ(Live(), 0);
}

TEST_F(SysObjTest, FailingConstructorLeavesNothingRegistered) {
  RefPtr<TCounted> Before = New<TCounted>();
  EXPECT_THROW(New<TFailingConstructor>(), std::runtime_error);
  RefPtr<TCounted> After = New<TCounted>();
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(BuildLeakReport(Marker.Get()),
            "TCounted: 2 (" + std::to_string(2 * sizeof(TCounted)) + " bytes)\r\n");
}

TEST_F(SysObjTest, ClassNamesAndTypeTests) {
  RefPtr<TCounted> C = New<TCounted>();
  EXPECT_EQ(C->ClassName(), u"TCounted");
  EXPECT_TRUE(Is<TRefObject>(C));
  EXPECT_TRUE(Is<TCounted>(C.Get()));
  EXPECT_FALSE(Is<TFailingAfterConstruction>(C));
  EXPECT_TRUE(IsExactly<TCounted>(C));
  EXPECT_FALSE(IsExactly<TRefObject>(C));
  EXPECT_FALSE(Is<TCounted>(static_cast<TRefObject*>(nullptr)));
  EXPECT_FALSE(IsExactly<TCounted>(static_cast<TRefObject*>(nullptr)));
}

TEST_F(SysObjTest, LeakReportOfInstancesABA) {
  RefPtr<A> A1 = New<A>();
  RefPtr<B> B1 = New<B>();
  RefPtr<A> A2 = New<A>();
  EXPECT_EQ(BuildLeakReport(Marker.Get()), "B: 1 (64 bytes)\r\nA: 2 (96 bytes)\r\n");
}

template <int... N>
std::vector<RefPtr<TRefObject>> MakeLeaks(std::integer_sequence<int, N...>) {
  return {RefPtr<TRefObject>(New<TLeak<N>>())...};
}

TEST_F(SysObjTest, LeakReportStopsAt128Classes) {
  std::vector<RefPtr<TRefObject>> Leaks = MakeLeaks(std::make_integer_sequence<int, 130>());
  const std::string Report = BuildLeakReport(Marker.Get());
  size_t Lines = 0;
  for (size_t P = Report.find("\r\n"); P != std::string::npos; P = Report.find("\r\n", P + 2)) ++Lines;
  EXPECT_EQ(Lines, 128u);
  EXPECT_EQ(Report.substr(Report.size() - 5), "\r\n...");
  // Last-met class first: the 128th class heads the report.
  EXPECT_EQ(Report.rfind("TLeak<127>: 1 (", 0), 0u) << Report.substr(0, 40);
}

int ViewerCalls = 0;
std::u16string ViewerFile;
bool FakeViewer(const std::u16string& FileName) {
  ++ViewerCalls;
  ViewerFile = FileName;
  return true;
}

TEST_F(SysObjTest, WriteLeakReportFileAndViewer) {
  const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "sysobj_leaks";
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  const TLeakReportViewer OldViewer = std::exchange(LeakReportViewer, &FakeViewer);
  ScopeExit Restore([&] { LeakReportViewer = OldViewer; });
  ViewerCalls = 0;

  // Nothing alive: no file, no viewer.
  EXPECT_FALSE(WriteLeakReport(Dir.string(), Marker.Get()));
  EXPECT_FALSE(std::filesystem::exists(Dir / "memleaks.txt"));
  EXPECT_EQ(ViewerCalls, 0);

  RefPtr<A> A1 = New<A>();
  EXPECT_TRUE(WriteLeakReport(Dir.string(), Marker.Get()));
  std::ifstream In(Dir / "memleaks.txt", std::ios::binary);
  const std::string Content((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Content, "Memory Leaks\r\n\r\nA: 1 (48 bytes)\r\n");
  EXPECT_EQ(ViewerCalls, 1);
  EXPECT_EQ(ViewerFile, u"memleaks.txt");
}

// A small class family kept as run-time class references.
class TShape : public TRefObject {
public:
  int32_t Sides = 0;
  static const MetaClass<TShape, int32_t> Class;
  virtual const MetaClass<TShape, int32_t>& ClassType() const { return Class; }
};
class TSquare : public TShape {
public:
  explicit TSquare(int32_t S) { Sides = S; }
  static const MetaClass<TShape, int32_t> Class;
  const MetaClass<TShape, int32_t>& ClassType() const override { return Class; }
};
class TOther : public TShape {
public:
  explicit TOther(int32_t) {}
  static const MetaClass<TShape, int32_t> Class;
  const MetaClass<TShape, int32_t>& ClassType() const override { return Class; }
};
constinit const MetaClass<TShape, int32_t> TShape::Class{u"TShape", nullptr, nullptr};
constinit const MetaClass<TShape, int32_t> TSquare::Class{u"TSquare", &TShape::Class, &MetaNew<TSquare, TShape, int32_t>};
constinit const MetaClass<TShape, int32_t> TOther::Class{u"TOther", &TShape::Class, &MetaNew<TOther, TShape, int32_t>};

TEST_F(SysObjTest, MetaClassCreatesAndTestsInheritance) {
  const MetaClass<TShape, int32_t>* Cls = &TSquare::Class;
  RefPtr<TShape> S = Cls->Create(4);
  EXPECT_TRUE(IsExactly<TSquare>(S));
  EXPECT_EQ(S->Sides, 4);
  EXPECT_TRUE(S->ClassType().InheritsFrom(&TShape::Class));
  EXPECT_TRUE(S->ClassType().InheritsFrom(Cls));
  EXPECT_FALSE(S->ClassType().InheritsFrom(&TOther::Class));
  EXPECT_FALSE(TShape::Class.InheritsFrom(&TSquare::Class));
  EXPECT_EQ(TShape::Class.Create, nullptr);
  EXPECT_EQ(S->ClassType().Name, u"TSquare");
  EXPECT_EQ(S->ClassName(), std::u16string(S->ClassType().Name));
}

}  // namespace sysobj_test
}  // namespace app
