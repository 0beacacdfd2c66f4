// The transition-effect library: library and built-in effects, a slide's choice and its
// parameter fall-backs, durations, marked parts, custom-effect variants and their slides.
#include <random>

#include "foundation/BaseUtils.h"
#include "show/QorEffManager.h"
#include "show/kvQorUtils.h"
#include "show/tests/ShowTestSupport.h"

namespace app::show_test {
namespace {

// Checks the transition-effect manager against small projects written as INI text. Project builds
// the text, ReadProject parses it, and Manager wraps the document so that a test can ask for
// library effects, built-ins and slide choices. Effects read and write the document's own nodes,
// so tests edit a node and ask again, or look in the document for blocks and sections that a
// question has created. Variant numbers of custom effects are checked against slow enumeration and
// against hand-worked numbers.
class EffectLibraryTest : public ShowTest {
protected:
  RefPtr<TQOREffectManager> Manager(TIniFile* Doc) { return New<TQOREffectManager>(New<TIniEffectManagerData>(Doc)); }
};

// A library with the given blocks (each a text of "object" lines) and slides of the given
// choices.
std::string Project(const std::string& LibraryBlocks, const std::vector<std::string>& Slides,
                    const std::string& MainKeys = "") {
  // The library is the TheEffect block of Main, with a default time of 2000. MainKeys must stand
  // before that block, since keys after its opening line would belong to the block.
  std::string T = "[Main]\r\n" + MainKeys + "object TheEffect:AnEffect\r\ntime=2000\r\n" + LibraryBlocks + "end\r\n";
  T += "[Times]\r\nopt_slidescount=" + std::to_string(Slides.size()) + "\r\n";
  // Section names count from 1 while the manager's slide indexes count from 0, so Slides[0]
  // becomes Slide1.
  for (size_t I = 0; I < Slides.size(); ++I)
    T += "[Slide" + std::to_string(I + 1) + "]\r\nobject TheEffect:AnEffect\r\n" + Slides[I] + "end\r\n";
  return T;
}

TEST_F(EffectLibraryTest, BuiltinsFollowTheLibraryBlocks) {
  RefPtr<TIniFile> Doc = ReadProject(Project(
      "object dissolve:dissolve\r\nchecked=1\r\nend\r\nobject page:page\r\nkey=direction\r\nend\r\n", {}));
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  // Two library blocks come first, then the three built-ins: 2 + 3 = 5.
  ASSERT_EQ(M->GetCount(), 5);
  const char16_t* Expected[] = {u"dissolve", u"page", u"default", u"defowntime", u"quick"};
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(M->GetEffect(I)->GetReference(), Expected[I]) << I;
  EXPECT_EQ(M->GetEffect(5), nullptr);
  EXPECT_EQ(M->GetEffect(2)->GetStdIndex(), 0);
  EXPECT_EQ(M->GetEffect(4)->GetStdIndex(), 2);
  EXPECT_EQ(M->GetEffect(2)->GetParam(u"group"), u"GroupFromProjectOptions");
  EXPECT_EQ(M->GetEffect(4)->GetParam(u"group"), u"GroupBasic");
  // Takes effect at once: the built-ins drop out of both the count and the search by name.
  M->WithBuiltins = false;
  EXPECT_EQ(M->GetCount(), 2);
  EXPECT_EQ(M->FindEffect(u"default"), nullptr);

  // A library that defines "quick" itself has four.
  RefPtr<TIniFile> Own = ReadProject(Project(
      "object dissolve:dissolve\r\nend\r\nobject Quick:dissolve\r\ncaption=mine\r\nend\r\n", {}));
  // The library's Quick stands in for the built-in of that name, whatever its case, so 2 blocks +
  // 2 remaining built-ins = 4.
  RefPtr<TQOREffectManager> N = Manager(Own.Get());
  ASSERT_EQ(N->GetCount(), 4);
  EXPECT_EQ(N->GetEffect(2)->GetReference(), u"default");
  EXPECT_EQ(N->GetEffect(3)->GetReference(), u"defowntime");
  EXPECT_EQ(N->FindEffect(u"QUICK"), N->GetEffect(1));
  EXPECT_EQ(N->FindEffect(u"quick")->GetParam(u"caption"), u"mine");
}

TEST_F(EffectLibraryTest, SlideChoiceParametersFallBack) {
  // The first slide takes everything from shapes, the second overrides some of it, and the third
  // refers to an effect the library does not have.
  RefPtr<TIniFile> Doc = ReadProject(Project(
      "object shapes:shapes\r\ncaption=Shapes\r\ndirection=101\r\naction=11\r\nstdidx=5\r\nend\r\n",
      {"ref=shapes\r\n", "ref=Shapes\r\ndirection=010\r\ncaption=own\r\n", "ref=swap\r\n"}, ""));
  TIniSection* Main = Doc->FindSection(u"Main");
  // Written to the library block itself, not to an effect in it, so that only the last fall-back
  // can supply it.
  Main->FindObject(u"TheEffect")->WriteString(u"smoothline", u"0.5");
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  TEffectProp* A = M->GetGroupEffect(0, 0);
  TEffectProp* B = M->GetGroupEffect(0, 1);
  TEffectProp* C = M->GetGroupEffect(0, 2);
  ASSERT_TRUE(A && B && C);
  EXPECT_TRUE(A->IsSlideEffect());
  EXPECT_EQ(A->GetParam(u"direction"), u"101");
  EXPECT_EQ(B->GetParam(u"direction"), u"010");
  EXPECT_EQ(B->GetParam(u"caption"), u"Shapes");  // always the referred effect's caption
  EXPECT_EQ(A->GetParam(u"action"), u"11");
  // A reference to no library effect falls back to the library block's own keys.
  EXPECT_EQ(C->GetParam(u"smoothline"), u"0.5");
  EXPECT_EQ(C->GetParam(u"direction"), u"");
  // The library effect's stdidx is read through the reference; with no effect behind the choice,
  // or no effect at all, the answer is 3.
  EXPECT_EQ(A->GetStdIndex(), 5);
  EXPECT_EQ(C->GetStdIndex(), 3);
  EXPECT_EQ(GetStdIndexOf(nullptr), 3);
  EXPECT_EQ(A->GetTypeName().CompareText(u"shapes"), 0);
  // With no library effect to ask, the reference itself serves as the type name.
  EXPECT_EQ(C->GetTypeName().CompareText(u"swap"), 0);
  // A choice whose effect is missing marks nothing: its key list is "checked" alone.
  EXPECT_EQ(C->KeyList.Count(), 1);
  EXPECT_EQ(C->KeyList.GetUnicode(0), u"checked");
}

TEST_F(EffectLibraryTest, SlidesWithoutAChoiceGetDefault) {
  // There is no Main section, and the count promises two slides while only one has a section; both
  // gaps are used below.
  RefPtr<TIniFile> Doc = ReadProject("[Times]\r\nopt_slidescount=2\r\n[Slide1]\r\nslideid=a\r\n");
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  TEffectProp* P = M->GetGroupEffect(0, 0);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->GetReference(), u"default");
  // The choice block was not in the text: asking for the slide's effect has added it to the
  // document.
  TIniObject* Made = Doc->FindSection(u"Slide1")->FindObject(u"TheEffect");
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(Made->Value.CompareText(u"AnEffect"), 0);
  // A second request returns the same object, so pointers to slide choices can be compared.
  EXPECT_EQ(M->GetGroupEffect(0, 0), P);
  EXPECT_EQ(M->GetGroupEffect(0, 1), nullptr);  // no section
  EXPECT_EQ(M->GetGroupEffect(0, 2), nullptr);  // beyond the count
  EXPECT_EQ(M->GetGroupEffect(0, -1), nullptr);
  EXPECT_EQ(M->GetGroupEffect(1, 0), nullptr);
  // The library block is made when missing, with the default time.
  EXPECT_EQ(M->GetDefaultTime(), 2000);
  // Slide -1 stands for no slide and gets the library's default time.
  EXPECT_EQ(M->GetEffectTime(0, -1), 2000);
}

TEST_F(EffectLibraryTest, CheckedStates) {
  struct Case {
    const char* Action;
    const char* Direction;
    int32_t State;
  };
  // Each key listed under "key" needs at least one option on, otherwise the state is cs_None, as
  // with 11 and 0. Given that, a single 0 lowers it to cs_Some: 1102 has one, whereas 12 with 1
  // has none and is cs_All.
  const Case Cases[] = {
      {"11", "111", cs_All}, {"10", "111", cs_Some}, {"01", "111", cs_Some}, {"00", "111", cs_None},
      {"", "111", cs_None},  {"11", "0", cs_None},   {"11", "1102", cs_Some}, {"12", "1", cs_All},
  };
  for (const Case& C : Cases) {
    RefPtr<TIniFile> Doc = ReadProject(Project(std::string("object hh:hourhand\r\nkey=action,direction\r\naction=") +
                                                   C.Action + "\r\ndirection=" + C.Direction + "\r\nend\r\n",
                                               {}));
    RefPtr<TQOREffectManager> M = Manager(Doc.Get());
    EXPECT_EQ(M->GetEffect(0)->GetCheckedState(), C.State) << C.Action << " " << C.Direction;
  }
  // Without a "key" list the state comes from "checked", and a missing "checked" means not marked.
  RefPtr<TIniFile> Doc = ReadProject(Project("object a:dissolve\r\nchecked=1\r\nend\r\nobject b:dissolve\r\nend\r\n", {}));
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  EXPECT_EQ(M->GetEffect(0)->GetCheckedState(), cs_All);
  EXPECT_EQ(M->GetEffect(1)->GetCheckedState(), cs_None);
  EXPECT_EQ(M->GetEffect(2)->GetCheckedState(), cs_None);  // built-ins are never marked
  // One marked effect, a, is enough.
  EXPECT_TRUE(M->AnyChecked());
}

TEST_F(EffectLibraryTest, Durations) {
  const std::vector<std::string> Slides = {"ref=default\r\ntime=700\r\n", "ref=quick\r\ntime=700\r\n",
                                           "ref=defowntime\r\n",          "ref=defowntime\r\ntime=300\r\n",
                                           "ref=dissolve\r\ntime=900\r\n", "ref=dissolve\r\n"};
  struct Case {
    bool Marked;
    int32_t Times[6];
  };
  // With a marked effect, "default" ignores the slide's 700 and gives the library's 2000, "quick"
  // gives 0, and "defowntime" gives 2000 or its own 300. With nothing marked, all of these give 0,
  // even the 300. A slide that names a library effect uses its own time in both cases: 900, or 0
  // when it has none.
  const Case Cases[] = {{true, {2000, 0, 2000, 300, 900, 0}}, {false, {0, 0, 0, 0, 900, 0}}};
  for (const Case& C : Cases) {
    RefPtr<TIniFile> Doc =
        ReadProject(Project(std::string("object dissolve:dissolve\r\nchecked=") + (C.Marked ? "1" : "0") + "\r\nend\r\n",
                            Slides));
    RefPtr<TQOREffectManager> M = Manager(Doc.Get());
    for (int32_t I = 0; I < 6; ++I) EXPECT_EQ(M->GetEffectTime(0, I), C.Times[I]) << I << " marked " << C.Marked;
    // A "defowntime" choice without its own time takes the library's into its block.
    TIniObject* Third = Doc->FindSection(u"Slide3")->FindObject(u"TheEffect");
    // Relies on the loop above having asked for slide 3, since that request writes the key. With
    // nothing marked the time is 0 and no key is written.
    EXPECT_EQ(Third->FindKey(u"time") != nullptr, C.Marked);
    EXPECT_EQ(M->GetEffect(0)->GetTime(), 2000);  // a library effect's time is the library's
    EXPECT_EQ(M->GetEffect(0)->GetParam(u"time"), u"2000");
    EXPECT_EQ(M->FindEffect(u"defowntime")->GetParam(u"time"), u"");  // a built-in has no library above it
  }
}

// Every slide's time in one pass agrees with asking slide by slide; a slide without a choice
// block is timed as "default" and gets its block only when its choice is asked for.
TEST_F(EffectLibraryTest, AllTimesInOnePass) {
  // The last choice is spelled Dissolve, so the single pass must also match names without regard
  // to case.
  const std::vector<std::string> Slides = {"ref=default\r\ntime=700\r\n", "ref=quick\r\n", "ref=defowntime\r\n",
                                           "ref=dissolve\r\ntime=900\r\n", "ref=Dissolve\r\n"};
  for (const bool Marked : {true, false}) {
    std::string Text = Project(std::string("object dissolve:dissolve\r\nchecked=") + (Marked ? "1" : "0") + "\r\nend\r\n",
                               Slides);
    // Slide 6 has a section without a choice block, slide 7 no section at all.
    Text += "[Slide6]\r\nslideid=six\r\n";
    // Project counts only the slides it writes, so the count is raised by hand; 17 is the length
    // of "opt_slidescount=5".
    Text.replace(Text.find("opt_slidescount=5"), 17, "opt_slidescount=7");
    RefPtr<TIniFile> Doc = ReadProject(Text);
    RefPtr<TQOREffectManager> M = Manager(Doc.Get());
    const std::vector<int32_t> Times = M->GetEffectTimes(0);
    ASSERT_EQ(Times.size(), 7u);
    EXPECT_EQ(Doc->FindSection(u"Slide6")->FindObject(u"TheEffect"), nullptr) << "not made for its time";
    // The slide-by-slide questions go to a second document, because they may write keys and blocks
    // that would otherwise alter what the first one is checked for.
    RefPtr<TIniFile> Again = ReadProject(Text);
    RefPtr<TQOREffectManager> One = Manager(Again.Get());
    for (int32_t I = 0; I < 7; ++I) EXPECT_EQ(Times[size_t(I)], One->GetEffectTime(0, I)) << I << " marked " << Marked;
    // Index 5 is Slide6, timed as "default": the library's 2000 when something is marked,
    // otherwise 0.
    EXPECT_EQ(Times[5], Marked ? 2000 : 0);
    // Group 1 does not exist, which gives an empty list and no error.
    EXPECT_EQ(M->GetEffectTimes(1).size(), 0u);
    // The pass leaves nothing behind: a library changed afterwards is read again.
    Doc->FindSection(u"Main")->FindObject(u"TheEffect")->WriteString(u"time", u"1500");
    EXPECT_EQ(M->GetDefaultTime(), 1500);
    // The new 1500 reaches the slides through "default", again only when an effect is marked.
    EXPECT_EQ(M->GetEffectTimes(0)[0], Marked ? 1500 : 0);
  }
}

// Library blocks of one name: the first is the one the library finds, however large it is.
TEST_F(EffectLibraryTest, TheFirstOfEqualNamesIsFound) {
  // Run with a library of 2 blocks and one of 22, so that the rule holds for short and long lists
  // alike.
  for (const int32_t Others : {0, 20}) {
    std::string Blocks = "object x:dissolve\r\ncaption=first\r\nend\r\n";
    for (int32_t I = 0; I < Others; ++I) Blocks += "object o" + std::to_string(I) + ":dissolve\r\nend\r\n";
    // Differs from the first block only in case, which still makes it the same name.
    Blocks += "object X:dissolve\r\ncaption=second\r\nend\r\n";
    RefPtr<TIniFile> Doc = ReadProject(Project(Blocks, {"ref=x\r\n"}));
    RefPtr<TQOREffectManager> M = Manager(Doc.Get());
    EXPECT_EQ(M->FindLibraryIndex(u"X"), 0) << Others;
    // x is at 0 and o0 at 1, so o3 is at 4; without the extra blocks it is not found and gives -1.
    EXPECT_EQ(M->FindLibraryIndex(u"o3"), Others > 3 ? 4 : -1) << Others;
    EXPECT_EQ(M->FindEffect(u"x")->GetParam(u"caption"), u"first") << Others;
    EXPECT_EQ(M->GetGroupEffect(0, 0)->GetParam(u"caption"), u"first") << Others;
  }
}

TEST_F(EffectLibraryTest, OneSelectingKeyOfFourOptions) {
  // The key "form" has four options with only the second on, so there are four variants and only
  // variant 1 is enabled.
  RefPtr<TIniFile> Doc = ReadProject(Project(
      "object wipe:custom\r\nsectionfield=form\r\nform=0100\r\nslide_0100={G1}\r\nslide_1000={G0}\r\nend\r\n",
      {"ref=wipe\r\n"}));
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  TEffectProp* E = M->GetEffect(0);
  EXPECT_TRUE(E->IsCustom());
  EXPECT_EQ(E->GetVariantCount(), 4);
  for (int32_t V = 0; V < 4; ++V) EXPECT_EQ(E->IsVariantEnabled(V), V == 1) << V;
  // An index past the last variant is answered with false.
  EXPECT_FALSE(E->IsVariantEnabled(4));
  EXPECT_EQ(IniGetString(E->GetCustomSlideNode(1)), u"{G1}");
  // Variant 0 maps to slide_1000: the suffix has its 1 at the variant's place. The slide is found
  // although the variant is not enabled.
  EXPECT_EQ(IniGetString(E->GetCustomSlideNode(0)), u"{G0}");
  // Variant 2 would need slide_0010, which the block lacks.
  EXPECT_EQ(E->GetCustomSlideNode(2), nullptr);
  EXPECT_EQ(E->FirstEnabledVariant(), 1);
  // The slide choice answers the same through the effect it refers to.
  TEffectProp* S = M->GetGroupEffect(0, 0);
  EXPECT_EQ(S->GetVariantCount(), 4);
  EXPECT_EQ(S->FirstEnabledVariant(), 1);
}

TEST_F(EffectLibraryTest, TwoSelectingKeysNameTheirSlideKeys) {
  RefPtr<TIniFile> Doc =
      ReadProject(Project("object wipe:custom\r\nsectionfield=a,b\r\na=11\r\nb=111\r\nend\r\n", {}));
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  TEffectProp* E = M->GetEffect(0);
  // Every option of a goes with every option of b: 2 * 3 = 6, whether or not the option is on.
  ASSERT_EQ(E->GetVariantCount(), 6);
  TIniObject* Node = E->Node.Get();
  // The last key runs fastest. Variant 4 is 1 * 3 + 1, so option 1 of a and option 1 of b, hence
  // slide_01_010.
  const char16_t* Keys[] = {u"slide_10_100", u"slide_10_010", u"slide_10_001",
                            u"slide_01_100", u"slide_01_010", u"slide_01_001"};
  // Each key gets a different value, so a variant mapped to the wrong key shows up in the loop
  // below.
  for (int32_t V = 0; V < 6; ++V) Node->WriteString(Keys[V], u"{V" + IntToStr(V) + u"}");
  for (int32_t V = 0; V < 6; ++V) EXPECT_EQ(IniGetString(E->GetCustomSlideNode(V)), u"{V" + IntToStr(V) + u"}");
}

TEST_F(EffectLibraryTest, VariantsWithoutAList) {
  // There is no "sectionfield" here, which leaves a single variant whose state follows "checked".
  RefPtr<TIniFile> Doc = ReadProject(Project("object wipe:custom\r\nchecked=1\r\nend\r\n", {"ref=wipe\r\n"}));
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  TEffectProp* E = M->GetEffect(0);
  EXPECT_EQ(E->GetVariantCount(), 1);
  EXPECT_TRUE(E->IsVariantEnabled(0));
  // Variant 0's slide key is made from the effect's name when missing.
  EXPECT_EQ(IniGetString(E->GetCustomSlideNode(0)), u"wipe");
  EXPECT_EQ(E->GetCustomSlideNode(1), nullptr);
  EXPECT_TRUE(E->VariantsWithSlides().empty());  // no section "effect_wipe"
  // A slide section is named "effect_" plus the value of the slide key, here wipe. Once it exists,
  // the variant counts as having a slide.
  Doc->ForceSection(u"effect_wipe");
  EXPECT_EQ(E->VariantsWithSlides(), std::vector<int32_t>{0});
  E->Node->WriteString(u"checked", u"0");
  EXPECT_FALSE(E->IsVariantEnabled(0));
  EXPECT_TRUE(M->GetGroupEffect(0, 0)->IsVariantEnabled(0));  // a slide's own choice is always on
}

// Variants enumerated one by one, as the slow way of finding them.
int32_t BruteFirstEnabled(TEffectProp* E) {
  // Goes upwards from 0, so the first hit is the smallest enabled variant; -1 means that none is
  // enabled.
  for (int32_t V = 0; V < E->GetVariantCount(); ++V)
    if (E->IsVariantEnabled(V)) return V;
  return -1;
}

std::vector<int32_t> BruteWithSlides(TEffectProp* E) {
  std::vector<int32_t> R;
  // Passing false to GetVariantSection only looks the section up; creating missing ones here would
  // make every enabled variant pass.
  for (int32_t V = 0; V < E->GetVariantCount(); ++V)
    if (E->IsVariantEnabled(V) && E->GetVariantSection(V, false) != nullptr) R.push_back(V);
  return R;
}

TEST_F(EffectLibraryTest, VariantShortcutsAgreeWithTryingEveryVariant) {
  // The fixed seed gives the same 300 projects in every run, so a failure can be repeated.
  std::mt19937 Rng(24);
  auto Options = [&](int32_t N) {
    std::string S;
    // About one option in three is off, which gives a good mix of enabled and disabled variants.
    for (int32_t I = 0; I < N; ++I) S += (Rng() % 3 == 0) ? '0' : '1';
    return S;
  };
  for (int32_t Round = 0; Round < 300; ++Round) {
    const int32_t Keys = 1 + int32_t(Rng() % 3);
    std::string Block = "object fx:custom\r\nsectionfield=";
    std::vector<std::string> Texts;
    // Every key is named in "sectionfield", even those that the next loop leaves without a value.
    for (int32_t K = 0; K < Keys; ++K) Block += (K ? ",k" : "k") + std::to_string(K);
    Block += "\r\n";
    for (int32_t K = 0; K < Keys; ++K) {
      // Some keys are missing: they count as one option.
      Texts.push_back(Rng() % 5 == 0 ? std::string() : Options(1 + int32_t(Rng() % 4)));
      if (!Texts.back().empty()) Block += "k" + std::to_string(K) + "=" + Texts.back() + "\r\n";
    }
    Block += "end\r\n";
    RefPtr<TIniFile> Doc = ReadProject(Project(Block, {}));
    RefPtr<TQOREffectManager> M = Manager(Doc.Get());
    TEffectProp* E = M->GetEffect(0);
    // Slide keys, some with their sections, for some variants.
    const int32_t Count = E->GetVariantCount();
    for (int32_t V = 0; V < Count; ++V) {
      std::u16string Suffix;
      // V is taken apart as a number whose digits have the options of each key as their base.
      int32_t Rest = V;
      bool AllPresent = true;
      // From the last key to the first, because the last one runs fastest. With keys of 2 and 3
      // options, V = 4 gives 4 % 3 = 1, so 010, then 4 / 3 = 1, so 01.
      for (int32_t K = Keys - 1; K >= 0; --K) {
        const int32_t N = Texts[size_t(K)].empty() ? 1 : int32_t(Texts[size_t(K)].size());
        if (Texts[size_t(K)].empty()) AllPresent = false;
        std::u16string Part(size_t(N), u'0');
        Part[size_t(Rest % N)] = u'1';
        Rest /= N;
        // Later digits belong to earlier keys, so each part goes in front: 010 becomes 01_010.
        Suffix = Suffix.empty() ? Part : Part + u"_" + Suffix;
      }
      // About half of the variants stay without a slide key, and so do all variants of a block
      // that lacks one of its keys.
      if (!AllPresent || Rng() % 2 == 0) continue;
      E->Node->WriteString(u"slide_" + Suffix, u"{" + IntToStr(V) + u"}");
      // About a third of the slide keys point to no section, so having a key alone must not count
      // as having a slide.
      if (Rng() % 3 != 0) Doc->ForceSection(u"effect_{" + IntToStr(V) + u"}");
    }
    // The block's text goes into the message, since it is what shows which options failed.
    EXPECT_EQ(E->FirstEnabledVariant(), BruteFirstEnabled(E)) << Block;
    EXPECT_EQ(E->VariantsWithSlides(), BruteWithSlides(E)) << Block;
  }
}

TEST_F(EffectLibraryTest, NumbersFromTheProjectCostNothingExtra) {
  // Ten keys of a hundred options: more variants than a 32-bit count holds, none enabled.
  std::string Block = "object fx:custom\r\nsectionfield=k0,k1,k2,k3,k4,k5,k6,k7,k8,k9\r\n";
  // All options are off, so a search that tried variants one by one would never come to an end in
  // practice.
  for (int32_t K = 0; K < 10; ++K) Block += "k" + std::to_string(K) + "=" + std::string(100, '0') + "\r\n";
  Block += "end\r\n";
  // A property count no effect has, and the one property there is.
  Block += "object few:custom\r\nsectionfield=k0\r\nk0=1\r\nslide_1={G}\r\nuserprops=2000000000\r\n"
           "prop1999999999=id:extra; type:int\r\nextra=7\r\nend\r\n";
  RefPtr<TIniFile> Doc = ReadProject(Project(Block, {}) + "[effect_{G}]\r\n");
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  TEffectProp* E = M->GetEffect(0);
  // The true count is 100 to the power of 10; it is held at the largest 32-bit signed value
  // instead of wrapping round.
  EXPECT_EQ(E->GetVariantCount(), 2147483647);
  EXPECT_EQ(E->FirstEnabledVariant(), -1);
  EXPECT_TRUE(E->VariantsWithSlides().empty());
  // The node is edited in place and the next question sees it: option 0 is now the only one on in
  // k0.
  E->Node->WriteString(u"k0", u"1" + std::u16string(99, u'0'));
  // With the last option on in the nine other keys, the only enabled variant is 100 to the power
  // of 9 minus 1, which no 32-bit number holds.
  for (int32_t K = 1; K < 10; ++K) E->Node->WriteString(u"k" + IntToStr(K), std::u16string(99, u'0') + u"1");
  EXPECT_EQ(E->FirstEnabledVariant(), -1);  // beyond a 32-bit number
  // Shortening the list to three keys brings the number back into range: 0 * 10000 + 99 * 100 + 99
  // = 9999.
  E->Node->WriteString(u"sectionfield", u"k0,k1,k2");
  // The smallest enabled variant: option 0 of the first key, the last option of the others.
  EXPECT_EQ(E->FirstEnabledVariant(), 99 * 100 + 99);
  TEffectProp* Few = M->GetEffect(1);
  // The block claims two thousand million properties but has one, numbered 1999999999. It must be
  // found from the keys present, as counting up to it would take far too long.
  RefPtr<TIniSection> Slide = Few->BuildEffectSlideNode(0);
  ASSERT_NE(Slide, nullptr);
  TIniObject* Root = GetObjectRoot(Slide.Get());
  EXPECT_EQ(Root->ReadString(u"prop1999999999", u""), u"id:extra; type:int");
  EXPECT_EQ(Root->ReadString(u"extra", u""), u"7");
}

TEST_F(EffectLibraryTest, StandAloneSlideOfAVariant) {
  RefPtr<TIniFile> Doc = ReadProject(
      Project("object fx:custom\r\nsectionfield=shape\r\nshape=01\r\nslide_01={G}\r\nuserprops=3\r\n"
              "prop1=id:shape; type:select\r\nprop2=id: speed ; type:float\r\nprop3=\r\nspeed=5\r\n"
              "bstyle=3\r\nbcolor1=255\r\nTransparentBg=1\r\nend\r\n",
              {"ref=fx\r\nspeed=9\r\n"}, "opt_scr_width=1280\r\n") +
      "[effect_{G}]\r\nCoverMode=0\r\nobject Container:Root\r\nobject pic:Image\r\nend\r\nend\r\n");
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  // The slide's choice is used, not the library effect, so that its speed=9 can compete with the
  // library's 5.
  TEffectProp* S = M->GetGroupEffect(0, 0);
  // shape=01 has only its second option on, which is variant 1 and therefore slide_01.
  ASSERT_EQ(S->FirstEnabledVariant(), 1);
  RefPtr<TIniSection> Slide = S->BuildEffectSlideNode(1);
  ASSERT_NE(Slide, nullptr);
  EXPECT_EQ(Slide->GetName(), u"effect_{G}");
  EXPECT_EQ(Slide->Parent, nullptr);  // a copy, not the project's section
  // The root is the Container object inside the section; user properties are written there, while
  // the background keys go on the section.
  TIniObject* Root = GetObjectRoot(Slide.Get());
  EXPECT_NE(Root->FindObject(u"pic"), nullptr);
  // The selecting key is no user property; the slide's own value wins over the library's.
  EXPECT_EQ(Root->FindKey(u"prop1"), nullptr);
  // The description is copied with its spaces, yet the next check shows that its id was read as
  // "speed" without them.
  EXPECT_EQ(Root->ReadString(u"prop2", u""), u"id: speed ; type:float");
  EXPECT_EQ(Root->ReadString(u"speed", u""), u"9");
  // An empty description names no property, so nothing is copied for it.
  EXPECT_EQ(Root->FindKey(u"prop3"), nullptr);
  // Some of these come from the effect or from Main and others are filled in: bcolor2, bcolorStyle
  // and opt_scr_height are not in the text, and CoverMode becomes 1 although the project's section
  // says 0.
  const std::pair<const char16_t*, const char16_t*> Background[] = {
      {u"CustomEffBg", u"0"},   {u"bstyle", u"3"},     {u"bcolor1", u"255"},      {u"bcolor2", u"0"},
      {u"bcolorStyle", u"1"},   {u"TransparentBg", u"1"}, {u"CoverMode", u"1"}, {u"opt_scr_width", u"1280"},
      {u"opt_scr_height", u"1080"}};
  for (const auto& [Key, Value] : Background) EXPECT_EQ(Slide->ReadString(Key, u"?"), Value) << UnicodeToUtf8(Key);
  // The project's own section is untouched.
  EXPECT_EQ(Doc->FindSection(u"effect_{G}")->ReadString(u"CoverMode", u""), u"0");
}

TEST_F(EffectLibraryTest, AMissingVariantSlideIsMadeWithTwoBuffers) {
  RefPtr<TIniFile> Doc =
      ReadProject(Project("object fx:custom\r\nsectionfield=shape\r\nshape=1\r\nslide_1={NEW}\r\nend\r\n", {}));
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  TEffectProp* E = M->GetEffect(0);
  // Looking without creating finds nothing, which proves that the section below was made by
  // BuildEffectSlideNode.
  EXPECT_EQ(E->GetVariantSection(0, false), nullptr);
  RefPtr<TIniSection> Slide = E->BuildEffectSlideNode(0);
  ASSERT_NE(Slide, nullptr);
  // The new section is added to the project's document, not only to the copy that is returned.
  TIniSection* Made = Doc->FindSection(u"effect_{NEW}");
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(Made->ReadString(u"ScaleMode", u""), u"1");
  TIniObject* Root = GetObjectRoot(Made);
  ASSERT_NE(Root->Objects, nullptr);
  ASSERT_EQ(Root->Objects->GetCount(), 2);
  // Object 0 shows buffer 2 and object 1 shows buffer 1; the order in the list is part of what is
  // checked.
  TIniObject* Second = Root->Objects->GetObject(0);
  TIniObject* First = Root->Objects->GetObject(1);
  EXPECT_EQ(Second->ReadString(u"ReplaceWithEffectBuffer", u""), u"2");
  EXPECT_EQ(First->ReadString(u"ReplaceWithEffectBuffer", u""), u"1");
  EXPECT_EQ(First->Value.CompareText(u"Image"), 0);
  // A GUID in braces is 38 characters: 32 digits, 4 hyphens and 2 braces.
  EXPECT_EQ(Length(First->ReadString(u"GUID", u"")), 38);
  TIniObject* Key2 = First->FindObject(u"KeyPoint2");
  ASSERT_NE(Key2, nullptr);
  EXPECT_EQ(Key2->ReadString(u"Origin", u""), u"SlideEnd");
  EXPECT_EQ(Key2->ReadString(u"Position", u""), u"0,200");
  // Only the picture of buffer 1 gets an end position.
  EXPECT_EQ(Second->FindObject(u"KeyPoint2")->FindKey(u"Position"), nullptr);
}

TEST_F(EffectLibraryTest, NextSlideReadsTheRepeatMode) {
  struct Case {
    const char* Repeat;  // null: absent
    bool OnLast;
  };
  // Only "close" and "stop", in either case, end the show after the last slide; a missing key and
  // the other values tried count as repeating.
  const Case Cases[] = {{nullptr, true}, {"repeat", true}, {"REPEAT", true}, {"close", false},
                        {"Stop", false}, {"0", true},      {"2", true}};
  for (const Case& C : Cases) {
    std::string Main = C.Repeat ? std::string("opt_repeat=") + C.Repeat + "\r\n" : std::string();
    RefPtr<TIniFile> Doc = ReadProject(Project("", {"ref=quick\r\n", "ref=quick\r\n"}, Main));
    RefPtr<TIniEffectManagerData> D = New<TIniEffectManagerData>(Doc.Get());
    // Slide 0 is followed by slide 1, so the repeat mode does not matter.
    EXPECT_TRUE(D->HasNextSlide(0, 0));
    EXPECT_EQ(D->HasNextSlide(0, 1), C.OnLast) << (C.Repeat ? C.Repeat : "absent");
  }
}

TEST_F(EffectLibraryTest, ProjectViewAnswers) {
  // Only the width is given, so the height and the slide count below show the defaults.
  RefPtr<TIniFile> Doc = ReadProject(std::string("[Main]\r\nopt_scr_width=800\r\n"));
  RefPtr<TIniEffectManagerData> D = New<TIniEffectManagerData>(Doc.Get());
  EXPECT_EQ(D->GetScreenWidth(), 800);
  EXPECT_EQ(D->GetScreenHeight(), 1080);
  // The question also adds the missing Times section, so it has to come before the check on the
  // next line.
  EXPECT_EQ(D->GetSlideCount(0), 0);
  EXPECT_NE(Doc->FindSection(u"Times"), nullptr);
  // Start values other than the expected 0 and 11 show that both are written by the call.
  int32_t Group = -1, Slide = 0;
  EXPECT_TRUE(D->ParseSlideSectionName(u"slide12", Group, Slide));
  EXPECT_EQ(Group, 0);
  // Section numbers start at 1 and slide indexes at 0, so slide12 is index 11.
  EXPECT_EQ(Slide, 11);
  EXPECT_FALSE(D->ParseSlideSectionName(u"Times", Group, Slide));
  EXPECT_THROW(New<TQOREffectManager>(nullptr), EAssertionFailed);
  // Thrown a second time to read the message. This block alone would pass if nothing were thrown,
  // which is why EXPECT_THROW comes first.
  try {
    New<TQOREffectManager>(nullptr);
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("There is no IniFile for EffectRuller"), std::string::npos);
  }
  // Both managers share one data object and must still get different ids.
  RefPtr<TQOREffectManager> A = New<TQOREffectManager>(D), B = New<TQOREffectManager>(D);
  EXPECT_NE(A->InstanceId, B->InstanceId);
  EXPECT_EQ(Length(A->InstanceId.substr(0, A->InstanceId.find(u' '))), 38);
}

TEST_F(EffectLibraryTest, RemovingALibraryEffect) {
  RefPtr<TIniFile> Doc = ReadProject(Project("object a:dissolve\r\nend\r\nobject b:page\r\nend\r\n", {"ref=b\r\n"}));
  RefPtr<TQOREffectManager> M = Manager(Doc.Get());
  // S is the slide's choice, not the library effect; removing through it takes the block it refers
  // to, b, out of the library.
  TEffectProp* S = M->GetGroupEffect(0, 0);
  M->ReadOnly = true;
  // A read-only manager refuses and leaves the library as it is, so the same call can succeed
  // afterwards.
  EXPECT_FALSE(M->RemoveEffect(S));
  M->ReadOnly = false;
  EXPECT_TRUE(M->RemoveEffect(S));
  EXPECT_EQ(M->LibraryBlockCount(), 1);
  EXPECT_EQ(M->FindLibraryIndex(u"b"), -1);
  EXPECT_EQ(M->GetEffect(0)->GetReference(), u"a");
  // The slide still refers to b, but no such block is left to remove.
  EXPECT_FALSE(M->RemoveEffect(S));
}

}  // namespace
}  // namespace app::show_test
