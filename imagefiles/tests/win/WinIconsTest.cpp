// Module resources and the Windows icon service, with the test module the build makes (icon
// groups 10, 20, 30, 40 and 98 of one colour each; group 30 holds a 256-pixel PNG): names in
// the module's order, locations by resource id and by position, ".exe" modules, ".ico" and
// ".cur" files, the shell's extraction as the last resort, and the system icons' names.
#include <gtest/gtest.h>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "imagefiles/kvIconUtils.h"
#include "imagefiles/tests/win/WinIconsTestSupport.h"
#include "imagefiles/win/winFileUtils.h"
#include "imagefiles/win/winIconUtils.h"
#include "imagefiles/win/winResUtils.h"

namespace app::imagefiles_test {
namespace {

using testsupport::DibIconImage;
using testsupport::MakeIcoFile;
using testsupport::TTestIcoSpec;

class WinIconsTest : public ImageFilesTest {};

uint32_t ColourOf(uint16_t GroupId) {
  for (const auto& G : icon_test_module::Groups())
    if (G.Id == GroupId) return G.Argb;
  return 0;
}

std::u16string Location(const std::u16string& Path, int32_t Index) { return Path + u"," + IntToStr(Index); }

TEST_F(WinIconsTest, TheModuleAsAResourceSource) {
  RefPtr<TResSource> S = OpenResourceSource(IconTestModulePath());
  ASSERT_NE(S, nullptr) << "the build puts IconTestModule.dll beside the test program";
  ASSERT_TRUE(Is<TWinResSource>(S.Get()));
  RefPtr<TResList> L = S->ListNames(IconGroupResType(), 100);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Names, (std::vector<std::u16string>{u"10", u"20", u"30", u"40", u"98"}));
  // The enumeration stops once it has the names asked for.
  L = S->ListNames(IconGroupResType(), 2);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Names, (std::vector<std::u16string>{u"10", u"20"}));
  EXPECT_EQ(S->ListNames(IconGroupResType(), 0), nullptr);
  EXPECT_EQ(S->GetName(IconGroupResType(), 3), u"40");
  EXPECT_EQ(S->GetName(IconGroupResType(), 5), u"");
  // A type named by its number (6: string tables, id 101 in block 7); a name that is no number
  // has no Windows type.
  L = S->ListNames(TResType{rk_Named, u"6"}, 10);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Names, (std::vector<std::u16string>{u"7"}));
  EXPECT_EQ(S->ListNames(TResType{rk_Named, u"strings"}, 10), nullptr);
  EXPECT_FALSE(S->ReadData(TResType{rk_Named, u"6"}, u"7").empty());
  EXPECT_TRUE(S->ReadData(TResType{rk_Named, u"strings"}, u"7").empty());
  EXPECT_FALSE(S->ReadData(IconGroupResType(), u"98").empty());
  EXPECT_TRUE(S->ReadData(IconGroupResType(), u"99").empty());
  EXPECT_TRUE(S->ReadData(IconGroupResType(), u"NAMED").empty());
  // Files that are no module, and modules that do not load.
  EXPECT_EQ(OpenResourceSource(ProgramFolder + u"notes.txt"), nullptr);
  EXPECT_EQ(OpenResourceSource(ProgramFolder + u"missing.dll"), nullptr);
  RefPtr<TWinResSource> Empty = New<TWinResSource>();
  EXPECT_FALSE(Empty->Attach(u"none", nullptr, false));
  EXPECT_EQ(Empty->ListNames(IconGroupResType(), 5), nullptr);
  EXPECT_TRUE(Empty->ReadData(IconResType(), u"1").empty());
}

TEST_F(WinIconsTest, LocationsInAModule) {
  TIconUtils* Icons = GetIconUtils();
  ASSERT_TRUE(Is<TWinIconUtils>(Icons));
  const std::u16string Dll = IconTestModulePath();
  struct Case {
    int32_t Index, Wanted;
    std::string Size;
    uint16_t Group;
  } Cases[] = {
      {-98, 32, "32 x 32", 98},    // group 98 by its resource id
      {3, 32, "32 x 32", 40},      // the fourth group in the module's order
      {0, 16, "16 x 16", 10},      // the first group
      {-20, 32, "48 x 48", 20},    // the only big-enough image of its group
      {-30, 48, "256 x 256", 30},  // a PNG image, decoded by the PNG loader
  };
  for (const Case& C : Cases) {
    RefPtr<TImage> I = Icons->LoadIcon(Location(Dll, C.Index), C.Wanted, C.Wanted);
    ASSERT_NE(I, nullptr) << C.Index;
    EXPECT_EQ(SizeOf(I.Get()), C.Size) << C.Index;
    EXPECT_EQ(CentreOf(I.Get()), ColourOf(C.Group)) << C.Index;
  }
  // The same module under a program's name.
  ScratchFolder Dir(u"icon-module");
  const std::u16string Exe = Dir.File(u"Program.EXE");
  ASSERT_TRUE(CopyFileW(AsWide(Dll), AsWide(Exe), FALSE));
  RefPtr<TImage> First = Icons->LoadIcon(Exe, 16, 16);  // no index: the first group
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(CentreOf(First.Get()), ColourOf(10));
  // Through GetIconImage at a size of the caller's.
  TIconImage Icon;
  GetIconImage(Icon, Location(Dll, -98), 20, 0);
  ASSERT_NE(Icon.Image, nullptr);
  EXPECT_EQ(Icon.Width, 20);
  EXPECT_EQ(Icon.Height, 20);
  EXPECT_EQ(SizeOf(Icon.Image.Get()), "32 x 32");
  // A group the module lacks and a position past its last group end in nothing.
  EXPECT_EQ(Icons->LoadIcon(Location(Dll, -12345), 32, 32), nullptr);
  EXPECT_EQ(Icons->LoadIcon(Location(Dll, 5), 32, 32), nullptr);
  EXPECT_EQ(Icons->LoadIcon(u"", 32, 32), nullptr);
}

TEST_F(WinIconsTest, IconAndCursorFiles) {
  ScratchFolder Dir(u"icon-files");
  TTestIcoSpec Ico;
  Ico.Images = {DibIconImage(16, 16, 0xFFFF0000u), PngIconImage(256, 0xFF3366CCu)};
  const std::u16string IcoPath = Dir.Write(u"big.ico", MakeIcoFile(Ico));
  TTestIcoSpec Cur;
  Cur.Type = 2;
  Cur.Images = {DibIconImage(32, 32, 0xFF112233u)};
  const std::u16string CurPath = Dir.Write(u"arrow.CUR", MakeIcoFile(Cur));
  TIconUtils* Icons = GetIconUtils();
  // Icon files are read with the halved levels: 256 for 48 gives the 64-pixel level.
  RefPtr<TImage> I = Icons->LoadIcon(IcoPath, 48, 48);
  EXPECT_EQ(SizeOf(I.Get()), "64 x 64");
  EXPECT_EQ(CentreOf(I.Get()), 0xFF3366CCu);
  EXPECT_EQ(SizeOf(Icons->LoadIcon(IcoPath + u",7", 16, 16).Get()), "16 x 16");  // the index is not used
  I = Icons->LoadIcon(CurPath, 32, 32);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(CentreOf(I.Get()), 0xFF112233u);
  // A directory cut short is no icon file; nothing raises on the way to the shell.
  Bytes Cut = MakeIcoFile(Ico);
  Cut.resize(10);
  const std::u16string CutPath = Dir.Write(u"cut.ico", Cut);
  EXPECT_NO_THROW(EXPECT_EQ(Icons->LoadIcon(CutPath, 32, 32), nullptr));
  EXPECT_EQ(Icons->LoadIcon(Dir.File(u"missing.ico"), 32, 32), nullptr);
}

TEST_F(WinIconsTest, TheShellAsTheLastResort) {
  ScratchFolder Dir(u"icon-shell");
  TTestIcoSpec Ico;
  Ico.Images = {DibIconImage(32, 32, 0xFF00FF00u)};
  // A ".txt" location gets no resource source; the shell looks at the content and extracts it.
  const std::u16string Txt = Dir.Write(u"icon.txt", MakeIcoFile(Ico));
  EXPECT_EQ(OpenResourceSource(Txt), nullptr);
  RefPtr<TImage> I = GetIconUtils()->LoadIcon(Location(Txt, 0), 32, 32);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(SizeOf(I.Get()), "32 x 32");
  EXPECT_EQ(CentreOf(I.Get()), 0xFF00FF00u);
  // The shell's extraction from the module, at the size asked for.
  I = ExtractShellIconAt(Location(IconTestModulePath(), -98), 24, 24);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(SizeOf(I.Get()), "24 x 24");
  EXPECT_EQ(CentreOf(I.Get()), ColourOf(98));
  // Sizes the shell is not asked for.
  EXPECT_EQ(ExtractShellIcon(IconTestModulePath(), -98, 70000, 70000), nullptr);
  EXPECT_EQ(ExtractShellIcon(IconTestModulePath(), -98, 16, 65536), nullptr);
  EXPECT_EQ(ExtractShellIcon(IconTestModulePath(), -98, 0, 16), nullptr);
  EXPECT_EQ(ExtractShellIcon(Dir.File(u"missing.dll"), 0, 32, 32), nullptr);
}

TEST_F(WinIconsTest, SystemIconNames) {
  TIconUtils* Icons = GetIconUtils();
  const std::u16string Lib = u"%SystemRoot%\\system32\\imageres.dll,";
  struct Case {
    TDlgIconType Kind;
    std::u16string Location;
  } Cases[] = {{dit_None, u""},
               {dit_Error, Lib + u"-98"},
               {dit_Warning, Lib + u"-84"},
               {dit_Question, Lib + u"-99"},
               {dit_Information, Lib + u"-81"}};
  for (const Case& C : Cases) EXPECT_EQ(Icons->GetDialogIconName(C.Kind), C.Location) << int(C.Kind);
  EXPECT_EQ(SystemIconName(5), Lib + u"-2");
  EXPECT_EQ(SystemIconName(6), Lib + u"-4");
  for (int32_t Kind : {5, 6, 7})
    EXPECT_NE(AssertionTextOf([&] { Icons->GetDialogIconName(TDlgIconType(Kind)); }).find("Unknown TDlgIconType"),
              std::string::npos)
        << Kind;
  EXPECT_NE(AssertionTextOf([] { SystemIconName(7); }), "");
  // The message box's request: an icon for every kind, the system library's where it has the
  // group, else the system's standard one (Wine has no imageres.dll at all); never an error.
  for (const Case& C : Cases) {
    TIconImage Icon;
    EXPECT_NO_THROW(GetIconImage(Icon, Icons->GetDialogIconName(C.Kind), 0, 0));
    EXPECT_EQ(Icon.Image != nullptr, C.Kind != dit_None) << int(C.Kind);
  }
  for (const Case& C : Cases) {
    if (C.Kind == dit_None) continue;
    RefPtr<TImage> I = Icons->LoadIcon(C.Location, 32, 32);
    ASSERT_NE(I, nullptr) << int(C.Kind);
    EXPECT_EQ(SizeOf(I.Get()), "32 x 32") << int(C.Kind);
    int32_t Opaque = 0;
    std::vector<uint32_t> Row(32);
    for (int32_t Y = 0; Y < 32; ++Y) {
      I->GetBitmap()->GetPixels32(Row, 0, 0, Y, 32);
      for (uint32_t P : Row) Opaque += (P >> 24) == 0xFF;
    }
    EXPECT_GT(Opaque, 100) << "kind " << int(C.Kind) << ": an empty picture";
  }
}

}  // namespace
}  // namespace app::imagefiles_test
