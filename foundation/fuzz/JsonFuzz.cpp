// Relaxed JSON from outside (button styles, text and glyph animations): any text parses or is
// refused with the reader's message, the tree answers every question a reader asks of it, and
// the UTF-8 and UTF-16 forms of one text give the same tree.
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvJSON.h"
#include "foundation/kvJSONParser.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

// The tree in one line: kinds, names and value texts; every accessor is called on the way.
std::string Dump(TJSONItem* I) {
  if (I == nullptr) return "(null)";
  (void)I->AsString();
  (void)I->AsInteger(0);
  (void)I->AsFloat(0);
  const int32_t Kind = I->GetKind();
  if (Kind != jk_Object && Kind != jk_Array) return std::to_string(Kind) + "'" + I->Value.ToString() + "'";
  std::string R = Kind == jk_Object ? "{" : "[";
  TJSONList* L = I->GetList();
  for (int32_t K = 0; K < L->GetCount(); ++K) {
    if (Kind == jk_Object) {
      const TByteString Name = L->GetNameBytes(K);
      R += Name.ToString() + "=";
      // An empty name is never looked up.
      Check(Name.ToString().empty() || L->IndexOfNameBytes(Name) >= 0, "a member is not found by its own name");
    }
    R += Dump(L->GetItem(K)) + ",";
  }
  return R + (Kind == jk_Object ? "}" : "]");
}

}  // namespace

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  return {
      {"style.json", BytesOf("{\r\n  // a button style\r\n  name: \"Round\", \"radius\": 12.5, enabled: true,\r\n"
                             "  colors: [0xFF00FF, -3, +2, .5, 1e3, 1E-2, null,],\r\n"
                             "  text: \"caf\\u00E9 \\\"quoted\\\" \\\\ \\/ \\b\\f\\n\\r\\t\",\r\n"
                             "  nested: {a: {b: {c: [[], {}, [1, [2, [3]]]]}}},\r\n}\r\n")},
      {"animation.json", BytesOf("[{\"t\": 0, \"x\": 1.25}, {\"t\": 500, \"x\": -7, \"ease\": \"out\"}]")},
      {"utf8.json", BytesOf("{\"\xC3\xA9t\xC3\xA9\": \"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\", dup: 1, dup: 2}")},
      {"scalars.json", BytesOf("12345678901")},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const TByteString Text = TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  std::u16string Error;
  RefPtr<TJSONItem> Tree = ParseJSON(Text, &Error);
  const std::string D = Dump(Tree.Get());
  if (Tree != nullptr) {
    CheckSame(D, Dump(Tree->Clone().Get()), "a clone differs from its original");
    (void)Tree->FindPath(u"nested.a.b.c");
    (void)Tree->FindPath(u"colors[1]");
  }

  // The same text as UTF-16 (the form a converted style sheet arrives in).
  const std::u16string Wide = Utf8ToUnicodeTolerant(Text);
  if (TByteString::FromUnicode(Wide).ToString() != Text.ToString()) return;  // not valid UTF-8
  std::u16string WideError;
  RefPtr<TJSONItem> WideTree = ParseJSON(std::u16string_view(Wide), &WideError);
  CheckSame(D, Dump(WideTree.Get()), "the UTF-16 form of a text parses differently");
}

}  // namespace app::fuzz
