// The icon service: default sizes by screen resolution, what GetIconImage asks for and reports,
// replacing the service, none after finalisation, and the portable default's names and its icon
// pack beside the program.
#include <gtest/gtest.h>

#include "foundation/Lang.h"
#include "foundation/kvStream.h"
#include "foundation/kxFileUtils.h"
#include "imagefiles/kvIconUtils.h"
#include "imagefiles/tests/IconsTestSupport.h"
#include "imaging/SysImage.h"

namespace app::imagefiles_test {
namespace {

using testsupport::DibIconImage;
using testsupport::MakeGroupIcon;
using testsupport::TTestGroupSpec;
using testsupport::TTestPackWriter;

class IconUtilsTest : public ImageFilesTest {};

// A service that records what it was asked for and answers with a 32 x 32 picture.
class TRecordingIconUtils : public TIconUtils {
public:
  std::u16string Location;
  int32_t Width = -1, Height = -1, Calls = 0;
  bool Answer = true;

  RefPtr<TImage> LoadIcon(const std::u16string& ALocation, int32_t AWidth, int32_t AHeight) override {
    ++Calls;
    Location = ALocation;
    Width = AWidth;
    Height = AHeight;
    if (!Answer) return nullptr;
    RefPtr<TDirectBitmap> B = New<TDirectBitmap>(32, 32, PixelFormatA8R8G8B8);
    return ImageFromBitmap(B, u"recorded");
  }
};

// Installs a service for the life of the object and puts the previous one back.
class ServiceSwap {
public:
  explicit ServiceSwap(RefPtr<TIconUtils> Utils) : FSaved(GetIconUtils()) { SetIconUtils(std::move(Utils)); }
  ~ServiceSwap() { SetIconUtils(std::move(FSaved)); }

private:
  RefPtr<TIconUtils> FSaved;
};

TEST_F(IconUtilsTest, DefaultSizeByResolution) {
  struct Case {
    int32_t Ppi, Size;
  } Cases[] = {{96, 32}, {120, 40}, {144, 48}, {192, 64}, {72, 24}, {100, 33}};
  for (const Case& C : Cases) EXPECT_EQ(DefaultIconSize(C.Ppi), C.Size) << C.Ppi;
}

TEST_F(IconUtilsTest, WhatGetIconImageAsksForAndReports) {
  RefPtr<TRecordingIconUtils> R = New<TRecordingIconUtils>();
  ServiceSwap Swap(R);
  struct Case {
    int32_t Width, Height, AskedW, AskedH;
  } Cases[] = {
      {20, 0, 20, 20},
      {20, 30, 20, 30},
      {20, -5, 20, 20},
      {0, 0, DefaultIconSize(ScreenPixelsPerInch()), DefaultIconSize(ScreenPixelsPerInch())},
      {-1, 24, DefaultIconSize(ScreenPixelsPerInch()), 24},
  };
  for (const Case& C : Cases) {
    TIconImage Icon;
    GetIconImage(Icon, u"some icon", C.Width, C.Height);
    EXPECT_EQ(R->Location, u"some icon");
    EXPECT_EQ(R->Width, C.AskedW) << C.Width << " " << C.Height;
    EXPECT_EQ(R->Height, C.AskedH) << C.Width << " " << C.Height;
    ASSERT_NE(Icon.Image, nullptr);
    EXPECT_EQ(SizeOf(Icon.Image.Get()), "32 x 32");
    // The record tells the size asked for, not the picture's.
    EXPECT_EQ(Icon.Width, C.AskedW);
    EXPECT_EQ(Icon.Height, C.AskedH);
  }
  // An empty location asks nothing; no image gives 0 x 0.
  TIconImage Icon;
  Icon.Width = 5;
  R->Calls = 0;
  GetIconImage(Icon, u"", 16, 16);
  EXPECT_EQ(R->Calls, 0);
  EXPECT_EQ(Icon.Image, nullptr);
  EXPECT_EQ(Icon.Width, 0);
  R->Answer = false;
  GetIconImage(Icon, u"missing", 16, 16);
  EXPECT_EQ(Icon.Image, nullptr);
  EXPECT_EQ(Icon.Width, 0);
  EXPECT_EQ(Icon.Height, 0);
}

TEST_F(IconUtilsTest, ReplacingTheService) {
  RefPtr<TIconUtils> Before(GetIconUtils());
  ASSERT_NE(Before, nullptr);
  {
    RefPtr<TRecordingIconUtils> R = New<TRecordingIconUtils>();
    ServiceSwap Swap(R);
    EXPECT_EQ(GetIconUtils(), R.Get());
  }
  EXPECT_EQ(GetIconUtils(), Before.Get());
  // Uninstalled, the next request makes the portable default.
  {
    ServiceSwap Swap(nullptr);
    TIconUtils* Made = GetIconUtils();
    EXPECT_TRUE(IsExactly<TDefIconUtils>(Made));
    EXPECT_EQ(GetIconUtils(), Made);
  }
  EXPECT_EQ(GetIconUtils(), Before.Get());
  // The base service names and loads nothing.
  RefPtr<TIconUtils> Base = New<TIconUtils>();
  std::u16string Location = u"x", Name = u"y";
  EXPECT_FALSE(Base->GetFolderIconName(u"folder", Location));
  EXPECT_EQ(Location, u"");
  EXPECT_FALSE(Base->GetFolderIconAndName(u"folder", Location, Name));
  EXPECT_EQ(Name, u"");
  EXPECT_EQ(Base->GetDialogIconName(dit_Error), u"");
  EXPECT_EQ(Base->GetFileIconName(u"a.txt"), u"");
  EXPECT_EQ(Base->LoadIcon(u"a", 16, 16), nullptr);
}

// A message box shown while the program shuts down finds no service and shows no icon, rather
// than reviving one that nobody would release.
TEST_F(IconUtilsTest, AfterFinalisationThereIsNoService) {
  RefPtr<TIconUtils> Before(GetIconUtils());
  ASSERT_NE(Before, nullptr);
  Finalize_kvIconUtils();
  ScopeExit Restore([&] {
    Initialize_kvIconUtils();
    SetIconUtils(std::move(Before));
  });
  EXPECT_EQ(Before->RefCount, 1);  // the finalisation released the installed service
  EXPECT_EQ(GetIconUtils(), nullptr);
  EXPECT_EQ(GetIconUtils(), nullptr);
  TIconImage Icon;
  Icon.Width = 7;
  GetIconImage(Icon, u"dlg_error", 32, 32);
  EXPECT_EQ(Icon.Image, nullptr);
  EXPECT_EQ(Icon.Width, 0);
  EXPECT_EQ(Icon.Height, 0);
}

TEST_F(IconUtilsTest, NamesOfThePortableService) {
  RefPtr<TDefIconUtils> D = New<TDefIconUtils>();
  struct Case {
    TDlgIconType Kind;
    std::u16string Name;
  } Cases[] = {{dit_None, u""},
               {dit_Error, u"dlg_error"},
               {dit_Warning, u"dlg_warning"},
               {dit_Question, u"dlg_question"},
               {dit_Information, u"dlg_information"}};
  for (const Case& C : Cases) EXPECT_EQ(D->GetDialogIconName(C.Kind), C.Name) << int(C.Kind);
  // File and folder are named by their own lookups, never as dialog kinds.
  for (int32_t Kind : {5, 6, 200})
    EXPECT_NE(AssertionTextOf([&] { D->GetDialogIconName(TDlgIconType(Kind)); }).find("Unknown TDlgIconType"),
              std::string::npos)
        << Kind;
  const std::u16string Folder = ExcludeTrailingBackslash(ProgramFolder);
  const std::u16string Missing = ProgramFolder + u"no such thing";
  EXPECT_EQ(D->GetFileIconName(Folder), u"folder");
  EXPECT_EQ(D->GetFileIconName(Missing), u"file");
  EXPECT_EQ(D->GetExtensionIconName(u".txt"), u"file");
  std::u16string Location, Name = u"x";
  EXPECT_TRUE(D->GetFolderIconName(u"", Location));
  EXPECT_EQ(Location, u"folder");
  EXPECT_TRUE(D->GetFolderIconAndName(Missing, Location, Name));
  EXPECT_EQ(Location, u"file");
  EXPECT_EQ(Name, u"");
  EXPECT_TRUE(D->GetFolderIconAndName(Folder, Location, Name));
  EXPECT_EQ(Location, u"folder");
  // Kind 0 has no location and so no icon.
  ServiceSwap Swap(D);
  TIconImage Icon;
  GetIconImage(Icon, GetIconUtils()->GetDialogIconName(dit_None), 0, 0);
  EXPECT_EQ(Icon.Image, nullptr);
}

// The icon pack where the program looks for it first, present while the object lives.
class PackBesideTheProgram {
public:
  explicit PackBesideTheProgram(const Bytes& Pack) : FName(TDefIconUtils::PackFileName()) {
    const std::u16string Folder = ExtractFilePath(FName, false);
    FMadeFolder = !DirectoryExists(Folder);
    ForceDirectories(Folder);
    RefPtr<TStream> S = kvStream::WriteFile(FName, true);
    if (S) S->WriteData(Pack.data(), int32_t(Pack.size()));
  }
  ~PackBesideTheProgram() {
    DeleteFileForced(FName);
    if (FMadeFolder) DeleteFolder(ExtractFilePath(ExtractFilePath(FName, false), false));
  }

private:
  std::u16string FName;
  bool FMadeFolder = false;
};

TEST_F(IconUtilsTest, IconsFromThePackBesideTheProgram) {
  ASSERT_FALSE(FileExists(TDefIconUtils::PackFileName()));
  EXPECT_NE(TDefIconUtils::PackFileName().find(u"Common\\Resources\\icons.kvres"), std::u16string::npos);
  EXPECT_NE(TDefIconUtils::DeveloperPackFileName().find(u"QorX\\Common\\Resources\\icons.kvres"),
            std::u16string::npos);
  // Without a pack every named icon is nil, through the service as a message box asks for it.
  RefPtr<TDefIconUtils> NoPack = New<TDefIconUtils>();
  {
    ServiceSwap Swap(NoPack);
    for (TDlgIconType Kind : {dit_Error, dit_Warning, dit_Question, dit_Information}) {
      TIconImage Icon;
      GetIconImage(Icon, GetIconUtils()->GetDialogIconName(Kind), 0, 0);
      EXPECT_EQ(Icon.Image, nullptr) << int(Kind);
    }
  }
  TTestPackWriter W;
  TTestGroupSpec G;
  G.Images = {DibIconImage(16, 16, 0xFFFF0000u, 1), DibIconImage(48, 48, 0xFF00FF00u, 2)};
  W.Add("icogrp", "dlg_error", MakeGroupIcon(G));
  W.Add("icon", "_1", G.Images[0].Data);
  W.Add("icon", "_2", G.Images[1].Data);
  PackBesideTheProgram Pack(W.Finish());
  RefPtr<TDefIconUtils> D = New<TDefIconUtils>();
  RefPtr<TImage> Error = D->LoadIcon(u"dlg_error", 32, 32);
  EXPECT_EQ(SizeOf(Error.Get()), "48 x 48");
  EXPECT_EQ(CentreOf(Error.Get()), 0xFF00FF00u);
  EXPECT_EQ(SizeOf(D->LoadIcon(u"dlg_error", 16, 16).Get()), "16 x 16");
  EXPECT_EQ(D->LoadIcon(u"dlg_warning", 32, 32), nullptr);
  EXPECT_EQ(D->LoadIcon(u"", 32, 32), nullptr);
  // The pack is looked for once: a service that found none keeps finding none.
  EXPECT_EQ(NoPack->LoadIcon(u"dlg_error", 32, 32), nullptr);
}

}  // namespace
}  // namespace app::imagefiles_test
