// Shared by the tests of the object model (property tree, key frames, modifiers, colour
// filters): the libraries started once, a check that every test leaves no object alive, and
// project text read into an INI document whose first block is the tree under test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/tests/LiveObjectsTest.h"
#include "imaging/Imaging.h"
#include "show/objects/kvQorObjectProps.h"

namespace app::object_model_test {

inline void StartObjectModel() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_kvQorObjectProps();
}

using ObjectModelTest = TLiveObjectsTest<StartObjectModel>;

// A document read from project text (lines may be indented; "end" closes a block).
inline RefPtr<TIniFile> ReadIni(std::string_view Text) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (!Text.empty()) S->Write(Text.data(), static_cast<int32_t>(Text.size()) - 1, 0, static_cast<int32_t>(Text.size()));
  S->SetPosition(0);
  EXPECT_TRUE(IniLoadFromStream(F, S));
  return F;
}

// The first block of the document's top part: the root of the tree under test.
inline TIniObject* RootBlock(TIniFile* F) { return F->FirstObject(); }

// A document and the property tree read from its first block.
struct TTree {
  RefPtr<TIniFile> Ini;
  RefPtr<TQorObjectProps> Root;

  TTree(std::string_view Text, const TObjectTimes& Times) : Ini(ReadIni(Text)), Root(New<TQorObjectProps>()) {
    Root->Load(RootBlock(Ini), Times);
  }
  // Reads Text again over the same tree.
  void Reread(std::string_view Text, const TObjectTimes& Times) {
    const RefPtr<TIniFile> Old = std::move(Ini);  // kept until the tree points at the new one
    Ini = ReadIni(Text);
    Root->Load(RootBlock(Ini), Times);
  }
  float ValueAt(double Time, int32_t Param) {
    Root->SetTime(Time, false);
    return Root->Values[Param];
  }
};

inline constexpr TObjectTimes Slide2s{2000, 0, 0};

}  // namespace app::object_model_test
