// Relaxed JSON: texts to tree dumps or the reader's messages, member lookup and paths, list
// editing.
#include "foundation/kvJSON.h"
#include "foundation/kvJSONParser.h"

#include <gtest/gtest.h>

#include "foundation/kvCaseFolding.h"
#include "foundation/tests/LiveObjectsTest.h"

namespace app {
namespace json_test {

// Parses short texts with ParseJSON and compares either the error message or the tree, which Dump
// walks recursively into one compact line of text. Later tests look up, create and replace members
// by path, clone trees, and edit the child list obtained through GetList. Roots are held in RefPtr
// variables, while items and lists fetched from them are plain pointers that depend on those
// holders. The last test checks that brackets nested beyond MaxJSONDepth give an error.
class kvJSONTest : public TLiveObjectsTest<> {};

// Kind letters: n null, b boolean, s string, i integer, f float; containers as [..] or {..}
// with "name=" before object members.
std::string Dump(TJSONItem* I) {
  if (!I) return "(null)";
  std::string R;
  switch (I->GetKind()) {
    case jk_Null: return "n";
    case jk_Bool: return "b" + I->Value.ToString();
    case jk_String: return "s'" + I->Value.ToString() + "'";
    case jk_Integer: return "i" + I->Value.ToString();
    case jk_Float: return "f" + I->Value.ToString();
    default: break;
  }
  // An empty container that was read from text reports jk_Array whichever brackets it had, so "{}"
  // dumps as "[]".
  const bool Obj = I->GetKind() == jk_Object;
  R = Obj ? "{" : "[";
  TJSONList* L = I->GetList();
  for (int32_t K = 0; K < L->Count; ++K) {
    if (K > 0) R += ",";
    if (Obj) R += L->GetNameBytes(K).ToString() + "=";
    R += Dump(L->GetItem(K));
  }
  return R + (Obj ? "}" : "]");
}

TEST_F(kvJSONTest, ReadingTable) {
  const struct {
    std::string_view Text;
    std::string_view Result;  // the dump, or the error message after "!"
  } Cases[] = {
      {"{a: 1, b: [true, NULL, +2, .5, 1e3,],}", "{a=i1,b=[b1,n,i2,f0.5,f1000]}"},
      {"", "(null)"},
      {"[1 2]", "!Wait for \",\" or \"]\""},
      {"{a 1}", "!Wait for \":\""},
      {"{1: 2}", "!Wait for Ident"},
      {"yes", "!Invaliv Value"},
      {"\"abc", "!Unterminated String"},
      {"1e", "!Wait for Exponent"},
      {"-", "!Wait for Number"},
      {"+.", "!Wait for Number"},
      {"{a:1, a:2}", "{a=i2}"},
      {"{}", "[]"},
      {"[]", "[]"},
      {"\"x\\u00E9\\q\"", "s'x\xC3\xA9q'"},
      {"5.", "f5"},
      {"12345678901", "i0"},
      {"1 2", "i1"},
      {"  {\"quoted name\" : \"v\", $id_2: false, \xC3\xA9: True}", "{quoted name=s'v',$id_2=b0,\xC3\xA9=b1}"},
      {"\"\\0\\a\\b\\e\\f\\n\\r\\t\\v\\\\\\/\\\"\"", std::string_view("s'\0\a\b\x1B\f\n\r\t\v\\/\"'", 15)},
      {"\"\\u41\"", "s'41'"},
      {"\"\\uD83D\\uDE00\"", "s'\xED\xA0\xBD\xED\xB8\x80'"},
      {"\"a\\", "!Wait for Escaped Char"},
      {"{\"a", "!Wait Ident"},
      {"{", "!Wait for Ident or \"}\""},
      {"[", "!Wait for Value or \"]\""},
      {"[1,", "!Wait for Value or \"]\""},
      {"{a:", "!Wait for Value"},
      {"{a:1", "!Wait for \",\" or \"}\""},
      {"{a:1;", "!Wait for \",\" or \"}\""},
      {"[1e+5, -2.5E-1, 2147483647, -2147483648]", "[f100000,f-0.25,i2147483647,i-2147483648]"},
      {"[{\"a\":[[]]}, nUll]", "[{a=[[]]},n]"},
  };
  for (const auto& C : Cases) {
    std::u16string Error;
    RefPtr<TJSONItem> Root = ParseJSON(TByteString::FromString(C.Text), &Error);
    std::string Got;
    // A null root without a message means empty text, which goes on to Dump and shows as "(null)".
    if (!Root && !Error.empty()) {
      TByteString E;
      E.SetUnicode(Error);
      Got = "!" + E.ToString();
    } else {
      Got = Dump(Root);
    }
    EXPECT_EQ(Got, C.Result) << C.Text;
  }
}

TEST_F(kvJSONTest, MembersAndPaths) {
  RefPtr<TJSONItem> R = ParseJSON(u"{a:1, a:2}");
  ASSERT_TRUE(R);
  EXPECT_EQ(R->GetList()->Count, 1);
  // Names are matched with regard to case, so A does not find a.
  EXPECT_EQ(R->GetList()->IndexOfName(u"A"), -1);
  EXPECT_EQ(R->FindPath(u"a")->AsInteger(0), 2);
  EXPECT_EQ(R->FindPath(u"a")->GetKey(), u"a");

  RefPtr<TJSONItem> E = ParseJSON(u"[]");
  EXPECT_TRUE(E->IsObject());
  EXPECT_TRUE(E->IsArray());
  EXPECT_EQ(E->GetKind(), jk_Array);

  RefPtr<TJSONItem> D = ParseJSON(u"{a: {b: {c: \"deep\"}}, x: 3}");
  EXPECT_EQ(D->FindPath(u"a..b.c"), D->FindPath(u"a.b.c"));
  EXPECT_EQ(D->FindPath(u"a.b.c")->AsString(), u"deep");
  EXPECT_EQ(D->FindPath(u"a.z"), nullptr);
  EXPECT_EQ(JSONFindPath(nullptr, u"a"), nullptr);
  EXPECT_EQ(D->FindPath(u"x")->AsFloat(0), 3.0);
  // A container has no integer value, so the caller's default comes back.
  EXPECT_EQ(D->FindPath(u"a")->AsInteger(-7), -7);

  RefPtr<TJSONItem> F = ParseJSON(u"{a: 1, q: 0}");
  // The path leads through a, which holds 1. That value gives way to an object, now placed after
  // q, and the absent b is created as an empty container.
  TJSONItem* B = F->ForcePath(u"a.b");
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Dump(F), "{q=i0,a={b=[]}}");
  EXPECT_EQ(F->FindPath(u"a.b"), B);
  // Here the starting item itself is the scalar, and the result is null instead of a conversion.
  EXPECT_EQ(F->FindPath(u"q")->ForcePath(u"z"), nullptr);

  EXPECT_NE(F->PutPath(u"a.b.c", NewJSONInteger(5)), nullptr);
  EXPECT_NE(F->PutPath(u"q", NewJSONBool(true)), nullptr);
  // A trailing dot leaves no final name to put under; the dump below shows the tree unchanged by
  // this call.
  EXPECT_EQ(F->PutPath(u"a.", NewJSONNull()), nullptr);
  EXPECT_EQ(Dump(F), "{q=b1,a={b={c=i5}}}");

  RefPtr<TJSONItem> C = F->Clone();
  EXPECT_EQ(Dump(C), Dump(F));
  // The parsed source is released when this statement ends, so the clone must stand without it.
  RefPtr<TJSONItem> A = ParseJSON(u"[1, [2, 3], \"s\"]")->Clone();
  EXPECT_EQ(Dump(A), "[i1,[i2,i3],s's']");
}

TEST_F(kvJSONTest, ListEditing) {
  RefPtr<TJSONObject> O = NewJSONObject();
  TJSONList* L = O->GetList();
  // The new item sits in a temporary RefPtr, so the list must hold its own reference before the
  // statement ends.
  L->AddItem(NewJSONInteger(1).Get());
  L->Add(u"x", NewJSONInteger(2).Get());
  EXPECT_EQ(O->GetKind(), jk_Object);
  EXPECT_EQ(L->GetName(0), u"");
  EXPECT_EQ(L->GetName(1), u"x");
  EXPECT_TRUE(L->InsertItem(0, NewJSONFloat(0.5, 2).Get()));
  EXPECT_EQ(L->IndexOfName(u"x"), 2);
  // The list has three entries here, so index 9 is refused.
  EXPECT_FALSE(L->InsertItem(9, NewJSONNull().Get()));
  RefPtr<TJSONItem> X = L->Extract(2);
  EXPECT_EQ(X->Parent, nullptr);
  EXPECT_EQ(L->IndexOfName(u"x"), -1);
  EXPECT_EQ(Dump(O), "{=f0.5,=i1}");
  // Moving an item from one list to another takes it out of the first.
  RefPtr<TJSONObject> P = NewJSONArray();
  P->GetList()->AddItem(L->GetItem(0));
  EXPECT_EQ(L->Count, 1);
  EXPECT_EQ(Dump(P), "[f0.5]");
  L->Clear();
  EXPECT_EQ(L->Count, 0);
  EXPECT_THROW(L->AddItem(nullptr), EAssertionFailed);
}

TEST_F(kvJSONTest, NestingIsBounded) {
  // Exactly MaxJSONDepth levels still parse; the limit is inclusive.
  std::string Deep(MaxJSONDepth, '[');
  Deep += std::string(MaxJSONDepth, ']');
  std::u16string Error;
  EXPECT_TRUE(ParseJSON(TByteString::FromString(Deep), &Error));
  std::string TooDeep(100000, '[');
  EXPECT_FALSE(ParseJSON(TByteString::FromString(TooDeep), &Error));
  EXPECT_EQ(Error, u"Nesting Too Deep");
  std::string Objects;
  for (int32_t I = 0; I < 5000; ++I) Objects += "{a:";
  EXPECT_FALSE(ParseJSON(TByteString::FromString(Objects), &Error));
  EXPECT_EQ(Error, u"Nesting Too Deep");
}

}  // namespace json_test
}  // namespace app
