// Names that reach another computer or a device, and which of them a document may name.
#include <gtest/gtest.h>

#include <string>

#include "foundation/kxFileUtils.h"

namespace app {
namespace {

TEST(NetworkPathTest, NetworkAndDevicePaths) {
  struct Case {
    const char16_t* Path;
    bool Remote;
    const char16_t* Share;
  } Cases[] = {
      {u"\\\\host\\share\\a.mp4", true, u"\\\\host\\share"},
      {u"//host/share/a.mp4", true, u"\\\\host\\share"},
      {u"\\/host\\share", true, u"\\\\host\\share"},
      {u"\\\\host", true, u""},
      {u"\\\\host\\", true, u""},
      {u"\\\\?\\C:\\x", true, u""},
      {u"\\\\?\\UNC\\host\\share\\x", true, u""},
      {u"\\\\.\\PhysicalDrive0", true, u""},
      {u"\\??\\C:\\x", true, u""},
      {u"C:\\shows\\a.mp4", false, u""},
      {u"\\shows\\a.mp4", false, u""},
      {u"a.mp4", false, u""},
      {u"", false, u""},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(IsNetworkOrDevicePath(C.Path), C.Remote) << std::u16string(C.Path).size();
    EXPECT_EQ(NetworkShareOf(C.Path), C.Share) << std::u16string(C.Path).size();
  }
}

// A show on a drive names nothing of another computer; a show opened from a share names its
// own share, but nothing outside it and no device.
TEST(NetworkPathTest, WhatADocumentMayName) {
  struct Case {
    const char16_t* Name;
    const char16_t* DocumentFolder;
    bool May;
  } Cases[] = {
      {u"C:\\media\\a.mp4", u"C:\\shows\\", true},
      {u"a.mp4", u"C:\\shows\\", true},
      {u"\\\\host\\share\\a.mp4", u"C:\\shows\\", false},
      {u"//host/share/a.mp4", u"C:\\shows\\", false},
      {u"\\\\host\\share\\a.mp4", u"\\\\HOST\\Share\\shows\\", true},
      {u"\\\\host\\share\\..\\other\\a.mp4", u"\\\\host\\share\\shows\\", false},
      {u"\\\\host\\other\\a.mp4", u"\\\\host\\share\\shows\\", false},
      {u"\\\\evil\\share\\a.mp4", u"\\\\host\\share\\", false},
      {u"\\\\?\\UNC\\host\\share\\a.mp4", u"\\\\host\\share\\", false},
      {u"\\\\.\\pipe\\x", u"\\\\host\\share\\", false},
      {u"\\\\?\\C:\\a.mp4", u"C:\\shows\\", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(MayReachFromDocument(C.Name, C.DocumentFolder), C.May) << int(C.May);
}

}  // namespace
}  // namespace app
