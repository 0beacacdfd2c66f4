// The icons Windows Explorer would show, as the Windows icon service names them: drives and
// network shares, customised folders (their "desktop.ini" read only when the folder is marked
// read-only or system), programs and icon files, and file types by their DefaultIcon keys in the
// registry, remembered once found.
#include <gtest/gtest.h>

#include "foundation/kxFileUtilsEx.h"
#include "imagefiles/tests/win/WinIconsTestSupport.h"
#include "imagefiles/win/winFileUtils.h"
#include "imagefiles/win/winIconUtils.h"

namespace app::imagefiles_test {
namespace {

// The cases ask TWinIconUtils for icon locations, texts of the form "path,index", and compare them
// with the expected ones; no picture is loaded. Each case first builds what the answer depends on,
// scratch folders with attributes or scratch registry keys, and then asks. Every test gets a fresh
// Icons object, but the extensions remembered by winFileUtils belong to the whole process, so a
// test that registers a file type needs an extension no other test has used. The folder cases end
// by clearing the attributes they set, before the scratch folder is deleted.
class WinFileIconsTest : public ImageFilesTest {
protected:
  RefPtr<TWinIconUtils> Icons = New<TWinIconUtils>();
};

// Ends with the comma, so that a signed number can be appended directly: Lib + u"-4" is the
// location of the icon with resource id 4.
const std::u16string Lib = u"%SystemRoot%\\system32\\imageres.dll,";

// Asks for the folder's icon through both calls and requires the same answer from each. Name
// starts as "unset", so a caller that expects an empty display name also proves that the call
// cleared it.
std::u16string FolderIconOf(TIconUtils* Icons, const std::u16string& Folder, std::u16string* DisplayName = nullptr) {
  std::u16string Location, Name = u"unset";
  EXPECT_TRUE(Icons->GetFolderIconAndName(Folder, Location, Name));
  if (DisplayName) *DisplayName = Name;
  std::u16string Again;
  EXPECT_TRUE(Icons->GetFolderIconName(Folder, Again));
  EXPECT_EQ(Again, Location);
  return Location;
}

// A folder with a "desktop.ini" of the given ".ShellClassInfo" lines, with the attribute Mark
// besides the directory's (0: none; Wine keeps the system attribute of a folder, not its
// read-only one).
std::u16string CustomFolder(const ScratchFolder& Dir, const std::u16string& Name, const std::string& Lines,
                            uint32_t Mark = FILE_ATTRIBUTE_SYSTEM) {
  const std::u16string F = Dir.File(Name);
  // Write creates the missing folder on the way to the file, so the attributes can only be set
  // after it.
  Dir.Write(Name + u"\\desktop.ini", "[.ShellClassInfo]\r\n" + Lines);
  SetFileAttributesSafe(F, FILE_ATTRIBUTE_DIRECTORY | Mark);
  return F;
}

// False also when the attributes cannot be read. The tests use it to see whether the file system
// kept a mark they have set.
bool HasAttribute(const std::u16string& Path, uint32_t Attribute) {
  uint16_t A = 0;
  return TryGetFileAttributes(Path, A) && (A & Attribute) != 0;
}

// Narrows unit by unit, which is right for ASCII only. It also carries the test module's path into
// "desktop.ini", so the test program's folder must have an ASCII name for those rows.
std::string Ascii(const std::u16string& S) { return std::string(S.begin(), S.end()); }

TEST_F(WinFileIconsTest, DrivesAndShares) {
  EXPECT_EQ(Icons->GetFileIconName(u"\\\\server\\share"), Lib + u"-143");
  EXPECT_EQ(FolderIconOf(Icons.Get(), u"\\\\server\\share\\"), Lib + u"-143");
  wchar_t Windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(Windows, MAX_PATH), 0u);
  // The first two characters of the Windows directory and a backslash, for example "C:\".
  const std::u16string SystemDrive = FromWide(Windows, 2) + u"\\";
  if (GetDriveTypeW(AsWide(SystemDrive)) == DRIVE_FIXED) {
    EXPECT_EQ(Icons->GetFileIconName(SystemDrive), Lib + u"-36");
  }
  // The drive of the test program, whichever type it has, and a drive letter with no drive.
  const std::u16string Here = ProgramFolder.substr(0, 3);
  // The drive type is not known here, so only the library is checked, and that the drive is not
  // taken for a network share.
  const std::u16string HereIcon = Icons->GetFileIconName(Here);
  EXPECT_EQ(HereIcon.substr(0, Lib.size()), Lib);
  EXPECT_NE(HereIcon, Lib + u"-143");
  // Tries the seven letters from Q down to K and checks the first that has no drive. If all are in
  // use, nothing is checked.
  for (char16_t D = u'Q'; D >= u'K'; --D) {
    const std::u16string Root = std::u16string(1, D) + u":\\";
    if (GetDriveTypeW(AsWide(Root)) != DRIVE_NO_ROOT_DIR) continue;
    EXPECT_EQ(Icons->GetFileIconName(Root), Lib + u"-75") << Ascii(Root);
    break;
  }
}

TEST_F(WinFileIconsTest, CustomisedFolders) {
  ScratchFolder Dir(u"icon-folders");
  const std::u16string Shell32 = u"C:\\windows\\system32\\shell32.dll";
  // Neither read-only nor system: the plain folder icon, whatever "desktop.ini" says.
  const std::u16string Plain = CustomFolder(Dir, u"plain", "IconResource=x.dll,3\r\n", 0);
  std::u16string Name;
  EXPECT_EQ(FolderIconOf(Icons.Get(), Plain, &Name), Lib + u"-4");
  EXPECT_EQ(Name, u"");
  // Each row gives the "desktop.ini" lines and the two answers wanted. IconResource wins over
  // IconFile, and an IconFile without IconIndex stays a bare path. A display name starting with
  // "@" needs exactly one comma and a negative number: ",-101" reads string 101 of the test
  // module, while ",101", a third part or a missing module leaves the name empty. Where no icon is
  // named, the plain folder icon is expected.
  struct Case {
    const char16_t* Folder;
    std::string Lines;
    std::u16string Location, DisplayName;
  } Cases[] = {
      {u"iconfile", "IconFile=" + Ascii(Shell32) + "\r\nIconIndex=-12\r\n", Shell32 + u",-12", u""},
      {u"noindex", "IconFile=" + Ascii(Shell32) + "\r\n", Shell32, u""},
      {u"resource", "IconResource=imageres.dll,-3\r\nIconFile=other.dll\r\n", u"imageres.dll,-3", u""},
      {u"nothing", "InfoTip=no icon here\r\n", Lib + u"-4", u""},
      {u"named", "LocalizedResourceName=Holiday\r\n", Lib + u"-4", u"Holiday"},
      {u"localized", "LocalizedResourceName=@" + Ascii(IconTestModulePath()) + ",-101\r\n", Lib + u"-4",
       u"Holiday photos"},
      {u"positive", "LocalizedResourceName=@" + Ascii(IconTestModulePath()) + ",101\r\n", Lib + u"-4", u""},
      {u"threeparts", "LocalizedResourceName=@a.dll,b,-101\r\n", Lib + u"-4", u""},
      {u"nomodule", "LocalizedResourceName=@missing.dll,-101\r\n", Lib + u"-4", u""},
  };
  for (const Case& C : Cases) {
    const std::u16string F = CustomFolder(Dir, C.Folder, C.Lines);
    EXPECT_EQ(FolderIconOf(Icons.Get(), F, &Name), C.Location) << Ascii(C.Folder);
    EXPECT_EQ(Name, C.DisplayName) << Ascii(C.Folder);
    EXPECT_EQ(Icons->GetFileIconName(F), C.Location) << Ascii(C.Folder);  // an existing folder
  }
  // The read-only attribute counts like the system one, where the file system keeps it.
  const std::u16string ReadOnly = CustomFolder(Dir, u"readonly", "IconResource=x.dll,1\r\n", FILE_ATTRIBUTE_READONLY);
  // Checked only where the attribute was kept; otherwise the folder counts as unmarked and its
  // "desktop.ini" is not read.
  if (HasAttribute(ReadOnly, FILE_ATTRIBUTE_READONLY)) {
    EXPECT_EQ(FolderIconOf(Icons.Get(), ReadOnly), u"x.dll,1");
  }
  // Marked, but without a "desktop.ini".
  const std::u16string Bare = Dir.File(u"bare");
  ForceDirectories(Bare);
  SetFileAttributesSafe(Bare, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
  // Without this check the next line could pass for the wrong reason, since an unmarked folder has
  // the same plain icon.
  ASSERT_TRUE(HasAttribute(Bare, FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(FolderIconOf(Icons.Get(), Bare), Lib + u"-4");
  // The marks come off before Dir deletes the tree at the end of the test, because Windows can
  // refuse to remove a read-only directory.
  for (const std::u16string& F : {Bare, ReadOnly}) SetFileAttributesSafe(F, FILE_ATTRIBUTE_DIRECTORY);
  for (const Case& C : Cases) SetFileAttributesSafe(Dir.File(C.Folder), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(WinFileIconsTest, FolderOfAClass) {
  ScratchFolder Dir(u"icon-clsid");
  ScratchKeys Keys;
  const std::u16string Clsid = u"{6F0D2A11-5B7E-4C39-9E1A-3D5C2B8F7A01}";
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u"CLSID\\" + Clsid, u"Qor test class"));
  // Not remembered for removal: it lies below the class key of the line before, whose whole tree
  // is removed.
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u"CLSID\\" + Clsid + u"\\DefaultIcon", u"qor.dll,5", false));
  const std::u16string F = CustomFolder(Dir, u"byclass", "CLSID=" + Ascii(Clsid) + "\r\n");
  // The class's DefaultIcon is returned as it stands. The same bare module name under a file
  // extension would get the system folder in front.
  EXPECT_EQ(FolderIconOf(Icons.Get(), F), u"qor.dll,5");
  SetFileAttributesSafe(F, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(WinFileIconsTest, FileTypesFromTheRegistry) {
  ScratchKeys Keys;
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u".qortest1", u"QorTest.File1"));
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u"QorTest.File1\\DefaultIcon",
                              u"\"C:\\Program Files\\Qor\\qor.exe\",0"));
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u".qortest2\\DefaultIcon", u"shell32.dll,3"));  // no class
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u".qortest3\\DefaultIcon", u"\"noindex.dll\""));
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u".qortest4\\DefaultIcon", u"x"));  // one character
  // The first two rows go from the extension to its class and differ in case only. The next two
  // have no class, so DefaultIcon is read below the extension itself, and a bare module name gets
  // the system folder. A value of one character counts as none, which leads to the general file
  // icon.
  struct Case {
    const char16_t* Extension;
    std::u16string Location;
  } Cases[] = {
      {u".qortest1", u"C:\\Program Files\\Qor\\qor.exe,0"},
      {u".QorTest1", u"C:\\Program Files\\Qor\\qor.exe,0"},
      {u".qortest2", u"%SystemRoot%\\system32\\shell32.dll,3"},
      {u".qortest3", u"%SystemRoot%\\system32\\noindex.dll"},
      {u".qortest4", Lib + u"-2"},
      {u".qornone", Lib + u"-2"},
      {u".exe", Lib + u"-15"},
      {u".SCR", Lib + u"-15"},
  };
  for (const Case& C : Cases) EXPECT_EQ(Icons->GetExtensionIconName(C.Extension), C.Location) << Ascii(C.Extension);
  // A found answer is remembered; an extension found nothing for is looked up again.
  Keys.Remove(HKEY_CLASSES_ROOT, u"QorTest.File1");
  // The class key is gone by now, so only the remembered entry can give this answer.
  EXPECT_EQ(Icons->GetExtensionIconName(u".qortest1"), u"C:\\Program Files\\Qor\\qor.exe,0");
  // The loop above has already asked for this extension and found nothing; the new key must be
  // seen all the same.
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u".qornone\\DefaultIcon", u"C:\\late.dll,1"));
  EXPECT_EQ(Icons->GetExtensionIconName(u".qornone"), u"C:\\late.dll,1");
  EXPECT_EQ(NormaliseIconLocation(u"\"C:\\a b\\c.exe\""), u"C:\\a b\\c.exe");
  // A quote at one end only is kept as part of the name, and without a backslash the name gets the
  // system folder.
  EXPECT_EQ(NormaliseIconLocation(u"\"half.dll,2"), u"%SystemRoot%\\system32\\\"half.dll,2");
}

TEST_F(WinFileIconsTest, FilesByWhatTheyAre) {
  ScratchFolder Dir(u"icon-files-by-kind");
  ScratchKeys Keys;
  ASSERT_TRUE(Keys.SetDefault(HKEY_CLASSES_ROOT, u".qortest5\\DefaultIcon", u"C:\\five.dll,5"));
  // The content is no real program; the file's existence and its extension are enough for the path
  // itself to be the location.
  const std::u16string Exe = Dir.Write(u"tool.exe", std::string("MZ"));
  const std::u16string Ico = Dir.Write(u"picture.ICO", std::string("icon"));
  const std::u16string Doc = Dir.Write(u"notes.qortest5", std::string("text"));
  EXPECT_EQ(Icons->GetFileIconName(Exe), Exe);  // its own first icon
  EXPECT_EQ(Icons->GetFileIconName(Ico), Ico);
  EXPECT_EQ(Icons->GetFileIconName(Doc), u"C:\\five.dll,5");
  // A file that does not exist cannot supply its own icon, so its extension decides.
  EXPECT_EQ(Icons->GetFileIconName(Dir.File(u"missing.exe")), Lib + u"-15");
  EXPECT_EQ(Icons->GetFileIconName(Dir.File(u"missing.qortest5")), u"C:\\five.dll,5");
  EXPECT_EQ(Icons->GetFileIconName(Dir.File(u"no extension")), Lib + u"-2");
  EXPECT_EQ(Icons->GetFileIconName(Dir.Path), Lib + u"-4");
}

}  // namespace
}  // namespace app::imagefiles_test
