// Object trees of slides from outside (the "object" blocks of a show description with their key
// points, modifiers and colour filters): the input is two documents separated by a line "====";
// the first is read into a property tree, the second read again over it, and each is evaluated at
// times across the slide, rescaled and run through its colour filters. Only a child block without
// GUID may stop a reading; the tree keeps its invariants and every value stays a finite number.
#include <string>
#include <string_view>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kxExceptions.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "show/objects/kvQorObjectProps.h"
#include "show/tests/ObjectTreeMakers.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

using object_model_test::TRandom;
using object_model_test::TTreeCoverage;

constexpr std::string_view Separator = "\n====\n";
constexpr TObjectTimes Times{5000, 500, 700};

RefPtr<TIniFile> ReadDocument(std::string_view Text) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (!Text.empty()) S->WriteData(Text.data(), static_cast<int32_t>(Text.size()));
  S->SetPosition(0);
  IniLoadFromStream(F.Get(), S.Get());
  return F;
}

void Read(TQorObjectProps* Root, TIniFile* Document) {
  try {
    Root->Load(Document->FirstObject(), Times);
  } catch (const EAssertionFailed& E) {
    Check(std::string_view(E.what()).find("QorObject GUID not Assigned") != std::string_view::npos,
          "an assertion other than a missing GUID");
  }
}

void Evaluate(TQorObjectProps* Root, TSysBitmap* Lut) {
  for (const double T : {-250.0, 0.0, 100.0, 499.5, 1250.0, 2600.0, 4300.0, 5000.0, 7000.0}) {
    Root->SetTime(T, true);
    TTreeCoverage Seen;
    const char* Broken = object_model_test::CheckObjectTree(Root, Seen);
    Check(Broken == nullptr, Broken ? Broken : "");
  }
  object_model_test::RunObjectTreeFilters(Root, Lut);
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_kvQorObjectProps();
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  TRandom Random(7);
  for (int32_t I = 0; I < 24; ++I) {
    const std::string A = object_model_test::MakeObjectTree(Random);
    const std::string B = I % 3 == 0 ? A : object_model_test::Mutate(Random, A);
    R.push_back({"tree-" + std::to_string(I) + ".txt", BytesOf(A + std::string(Separator) + B)});
  }
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const size_t Split = Input.find(Separator);
  const std::string_view First = Input.substr(0, Split);
  const std::string_view Second = Split == std::string_view::npos ? std::string_view() : Input.substr(Split + Separator.size());

  RefPtr<TSysBitmap> Lut = CreateSysBitmap(8, 2, PixelFormatA8R8G8B8);
  RefPtr<TQorObjectProps> Root = New<TQorObjectProps>();
  RefPtr<TIniFile> A = ReadDocument(First);
  Read(Root, A);
  Evaluate(Root, Lut);
  RefPtr<TIniFile> B = ReadDocument(Second);
  Read(Root, B);  // over the first tree: nodes by GUID, key frames by position, filters by id
  Evaluate(Root, Lut);
  Root->ScaleTimes(Times, 0.5f);
  Evaluate(Root, Lut);
  Root.Reset();
}

}  // namespace app::fuzz
