// Mutation fuzzing of the object model with a fixed seed: random block trees (objects, key
// points, modifiers, colour filters, with duplicate GUIDs, ids and revisions, damaged numbers)
// are read, mutated at line and byte level, read again over the same tree, rescaled and
// evaluated at random times. Nothing may crash or leak, the tree must stay consistent, and every
// evaluated value must be a finite number.
#include "show/objects/kvQorObjectProps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/kxExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "show/tests/ObjectModelTestSupport.h"
#include "show/tests/ObjectTreeMakers.h"

namespace app::object_model_test {
namespace {

class ObjectModelFuzzTest : public ObjectModelTest {};

TEST_F(ObjectModelFuzzTest, MutatedTreesReadOverEachOtherAndEvaluated) {
  TRandom R(20240611);
  RefPtr<TSysBitmap> Lut = CreateSysBitmap(16, 3, PixelFormatA8R8G8B8);
  int32_t Assertions = 0, Readings = 0, Evaluations = 0;
  TTreeCoverage Seen;
  for (int32_t Doc = 0; Doc < 150; ++Doc) {
    std::string Text = MakeObjectTree(R);
    const TObjectTimes Times{R.Below(6000) - 500, R.Below(1500), R.Below(1500)};
    RefPtr<TIniFile> Ini;
    RefPtr<TQorObjectProps> Root = New<TQorObjectProps>();
    for (int32_t Round = 0; Round < 6; ++Round) {
      if (Round > 0) Text = Mutate(R, Text);
      const RefPtr<TIniFile> Old = std::move(Ini);
      Ini = ReadIni(Text);
      ++Readings;
      try {
        Root->Load(RootBlock(Ini), Times);
      } catch (const EAssertionFailed& E) {
        ASSERT_NE(std::string(E.what()).find("QorObject GUID not Assigned"), std::string::npos) << E.what();
        ++Assertions;
      }
      if (R.Chance(20)) Root->ScaleTimes(Times, static_cast<float>(R.Below(300)) / 100);
      for (int32_t Step = 0; Step < 8; ++Step) {
        Root->SetTime(R.Chance(70) ? (Step * 250.0 + R.Below(100)) : (R.Below(20000) - 5000) / 1.7, true);
        ++Evaluations;
        const char* Broken = CheckObjectTree(Root, Seen);
        ASSERT_EQ(Broken, nullptr) << Broken;
      }
      RunObjectTreeFilters(Root, Lut);
    }
    Root.Reset();
  }
  EXPECT_GT(Assertions, 0) << "the generator also makes blocks without GUID";
  EXPECT_GT(Seen.KeyFrames, 1000);
  EXPECT_GT(Seen.Modifiers, 1000);
  EXPECT_GT(Seen.Filters, 500);
  EXPECT_GT(Seen.Moved, 1000) << "evaluations that moved values away from their defaults";
  RecordProperty("Readings", Readings);
  RecordProperty("Evaluations", Evaluations);
}

}  // namespace
}  // namespace app::object_model_test
