// Names in a show file that lie on another computer or a device are never looked up (looking
// makes Windows connect to the host and offer the user's credentials), unless the show itself
// was opened from that same share: clips and sounds read from disk, the sound of a slide's
// clips, another show to open.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kxFileUtils.h"
#include "foundation/winFileAPI.h"
#include "player/MusicConverterUtils.h"
#include "player/kvQorMusicLoader2.h"
#include "player/tests/PlayerTestSupport.h"
#include "show/kvQorFileAccessor2.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/ProjectBuilder.h"

namespace app::player_test {
namespace {

// The file system, recording every name of another computer it is asked about.
class TRemoteWatch : public TFileAPI {
public:
  std::vector<std::u16string> Remote;
  uint32_t GetFileAttributes(const std::u16string& Path) override {
    Note(Path);
    return InvalidFileAttributes;
  }
  void* CreateFile(const std::u16string& Path, uint32_t Access, uint32_t ShareMode, void* Security,
                   uint32_t Disposition, uint32_t Flags, void* Template) override {
    Note(Path);
    return TFileAPI::CreateFile(Path, Access, ShareMode, Security, Disposition, Flags, Template);
  }
  void* FindFirstFile(const std::u16string& Path, TWin32FindData& Data) override {
    Note(Path);
    return TFileAPI::FindFirstFile(Path, Data);
  }

private:
  std::mutex M;
  void Note(const std::u16string& Path) {
    std::lock_guard L(M);
    if (IsNetworkOrDevicePath(Path)) Remote.push_back(Path);
  }
};

class NetworkNamesTest : public PlayerTest {
protected:
  TRemoteWatch Watch;
  ScopedValue<TFileAPI*> Api{FileAPI, &Watch};

  static RefPtr<TFileAccessor> ShowFrom(const std::u16string& Folder) {
    RefPtr<TFileAccessor> A = New<TFileAccessor>(New<show_test::TMemoryFileSource>());
    A->BaseFolder = Folder;
    A->DocumentFolder = Folder;
    return A;
  }
};

TEST_F(NetworkNamesTest, AShowOnADriveLooksUpNoNameOfAnotherComputer) {
  RefPtr<TFileAccessor> A = ShowFrom(u"C:\\shows\\");
  for (const char16_t* Name : {u"\\\\host\\share\\a.mp4", u"//host/share/a.mp4", u"\\\\?\\UNC\\host\\share\\a.mp4",
                               u"\\\\.\\pipe\\x"}) {
    std::u16string N = Name;
    EXPECT_FALSE(A->FindFile(N));
    EXPECT_EQ(A->OpenDiskFile(Name), nullptr);
  }
  EXPECT_EQ(A->Clone()->OpenDiskFile(u"\\\\host\\share\\a.mp4"), nullptr);
  EXPECT_TRUE(Watch.Remote.empty()) << UnicodeToUtf8(Watch.Remote.front());
}

TEST_F(NetworkNamesTest, AShowOpenedFromAShareLooksUpNamesOnThatShareOnly) {
  RefPtr<TFileAccessor> A = ShowFrom(u"\\\\host\\share\\shows\\");
  std::u16string Own = u"\\\\host\\share\\media\\a.mp4";
  A->FindFile(Own);
  std::u16string Other = u"\\\\other\\share\\a.mp4";
  A->FindFile(Other);
  ASSERT_FALSE(Watch.Remote.empty());
  for (const std::u16string& R : Watch.Remote) EXPECT_EQ(NetworkShareOf(R), u"\\\\host\\share") << UnicodeToUtf8(R);
}

// Without a document folder (the program's own files, a loose project of the authoring
// program) names are not guarded.
TEST_F(NetworkNamesTest, AnAccessorOfNoShowFileIsNotGuarded) {
  RefPtr<TFileAccessor> A = New<TFileAccessor>(New<show_test::TMemoryFileSource>());
  std::u16string N = u"\\\\host\\share\\a.mp4";
  A->FindFile(N);
  EXPECT_FALSE(Watch.Remote.empty());
}

TEST_F(NetworkNamesTest, TheChannelLoaderOpensNoSoundOfAnotherComputer) {
  RefPtr<TMusicLoader> Loader = New<TMusicLoader>(ShowFrom(u"C:\\shows\\"), nullptr, New<TThreadEventList>());
  EXPECT_EQ(Loader->OpenStream(nullptr, u"LoadFromDisk:\\\\host\\share\\a.wav"), nullptr);
  EXPECT_EQ(Loader->OpenStream(nullptr, u"\\\\host\\share\\a.wav"), nullptr);
  EXPECT_TRUE(Watch.Remote.empty());
}

// The sound of a slide's clip on another computer keeps its name, unresolved and unlooked-for:
// the channel loader decides when it opens it.
TEST_F(NetworkNamesTest, ASlideClipOnAnotherComputerIsNotLookedUp) {
  testsupport::TProjectBuilder B;
  B.Section(u"Slide1").Object(u"V", u"Video").Key(u"FileName", u"\\\\host\\share\\clip.mp4").Key(u"Duration", 3000);
  B.Key(u"LoadFromDisk", 1).EndObject();
  RefPtr<TIniFile> Project = show_test::ReadProject(B);
  TClipAudioArray Clips;
  std::vector<std::u16string> GUIDs;
  CollectClipAudio(Project.Get(), 0, 10000, Project->FindSection(u"Slide1"), nullptr, Clips, GUIDs);
  ASSERT_EQ(Clips.size(), 1u);
  EXPECT_EQ(Clips[0].FileName, u"LoadFromDisk:\\\\host\\share\\clip.mp4");
  EXPECT_TRUE(Watch.Remote.empty());
}

}  // namespace
}  // namespace app::player_test
