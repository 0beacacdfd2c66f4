// Show files by name: file sources (disk here; container and file map elsewhere), the accessor
// that asks them, and the resolution of show-relative names (resource folders, path tokens).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "foundation/kxFileStream.h"
#include "imaging/kvImage.h"

namespace app {

class TFileSource;

// Hands out images by name ahead of the files of a source (named resources of a slide host).
using TImageProvider = RefPtr<TImage> (*)(void* Data, TFileSource* Source, const std::u16string& Name);

// A source's lock, shared with the provider handles registered with it: a handle released on
// one thread while its source is freed on another still finds the lock alive.
using TFileSourceLock = std::shared_ptr<std::recursive_mutex>;

// A provider registered with a source. The source does not own it: releasing the handle takes
// the provider out, and a source going away first detaches its handles.
class TCallbackHandle : public TRefObject {
  using inherited = TRefObject;

public:
  TFileSource* Source = nullptr;  // guarded by SourceLock; null once detached
  TFileSourceLock SourceLock;     // the source's lock, kept for as long as this handle lives
  TImageProvider Provider = nullptr;
  void* Data = nullptr;

  // Takes the provider out and waits until its calls running on other threads have returned, so
  // that the owner of Data may go; never called from inside one of the provider's own calls.
  void Detach();

protected:
  void Dispose() override;

private:
  friend class TFileSource;
  std::mutex CallsLock;
  std::condition_variable CallsDone;
  int32_t Calls = 0;      // guarded by CallsLock
  bool Detached = false;  // guarded by CallsLock
  bool EnterCall();
  void LeaveCall();
};

class TFileSource : public TRefObject {
  using inherited = TRefObject;

public:
  TFileSourceLock Lock = std::make_shared<std::recursive_mutex>();
  int32_t Id = 0;
  std::vector<TCallbackHandle*> Providers;  // guarded by Lock
  // Passed to the image loaders when this source decodes a picture.
  TStoreHook ImageLoadHook;

  TFileSource();
  // A read stream of the named file, or nil.
  virtual RefPtr<TStream> OpenFile(const std::u16string& Name) = 0;
  // The first image a provider gives, in the order of registration, or nil.
  RefPtr<TImage> QueryProviders(const std::u16string& Name);

protected:
  void Dispose() override;
};

RefPtr<TCallbackHandle> AddImageProvider(TFileSource* Source, TImageProvider Provider, void* Data);

// The stream type of show files on disk.
class TFileStreamEx : public TFileStream {
  using inherited = TFileStream;

public:
  using TFileStream::TFileStream;
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
};

// An existing disk file opened for reading, sharing read, write and delete; nil otherwise.
RefPtr<TStream> OpenShowDiskFile(const std::u16string& Path);

class TRealFileSource : public TFileSource {
  using inherited = TFileSource;

public:
  RefPtr<TStream> OpenFile(const std::u16string& Name) override;
};

// Under the source's lock; a stream found is handed out behind a window over its whole size.
RefPtr<TStream> FileSourceOpenStream(TFileSource* Source, const std::u16string& Name);

class TFileAccessor : public TRefObject {
  using inherited = TRefObject;

public:
  using TFallback = Method<RefPtr<TStream>(const std::u16string& Name)>;
  using TNotify = Method<void(const std::u16string& Name, RefPtr<TStream>& Stream)>;

  RefPtr<TFileSource> Source;
  TFallback Fallback;
  TNotify Notify;
  std::u16string BaseFolder;  // with trailing backslash
  // The folder of the show file read through this accessor, for show files (documents that
  // come from anywhere): a disk name the show gives that lies on another computer or a device
  // is not looked up unless it is on this folder's own share. Empty: names are not guarded (the
  // program's own files, the authoring program's loose project).
  std::u16string DocumentFolder;

  explicit TFileAccessor(RefPtr<TFileSource> ASource);
  RefPtr<TStream> OpenFile(const std::u16string& Name);
  bool FindFile(std::u16string& Name);
  RefPtr<TStream> OpenDiskFile(const std::u16string& Name);
  // Whether a disk name from the show may be looked up (see DocumentFolder).
  bool MayReach(const std::u16string& Name) const;
  RefPtr<TFileAccessor> Clone();

protected:
  void Dispose() override;
};

// The accessor's OpenFile as the method the text objects take (they sit below the show and know
// no accessor); empty for no accessor, which stands for a show without entries.
inline TFileAccessor::TFallback ShowFileOpener(TFileAccessor* FileAccessor) {
  return FileAccessor ? BindMethod<&TFileAccessor::OpenFile>(FileAccessor) : TFileAccessor::TFallback();
}

// The accessor over the disk that exists from start-up; null before initialisation.
extern RefPtr<TFileAccessor> DefaultAccessor;

RefPtr<TFileAccessor> CreateDiskFileAccessor();

struct TPathModifier {
  std::u16string Env;   // the token with its percent signs, case-folded
  std::u16string Path;  // without trailing backslash
  bool Default = false;
};
using TPathModifierList = std::vector<TPathModifier>;

void ClearPathModifiers(TPathModifierList& List);
void AddPathModifier(TPathModifierList& List, const std::u16string& Env, const std::u16string& Path, bool Default);
void ApplyPathModifiers(const TPathModifierList& List);

// Resolves a path below the resource search roots. Initialisation installs the search-root chain
// of the virtual file system; tests may put another in (and restore the previous one). Without
// a hook, such names stay as they are.
using TResolveVirtualPathHook = bool (*)(std::u16string& Path, const std::u16string& Name);
extern TResolveVirtualPathHook ResolveVirtualPathHook;

void ResolveShowPath(std::u16string& Path, const std::u16string& Name);
bool ShowFileExists(const std::u16string& Name);

void Initialize_kvQorFileAccessor2();

}  // namespace app
