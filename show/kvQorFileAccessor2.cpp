/*
 * Finds show files by name and opens them as read streams. An accessor asks its source, which
 * opens the file while its lock is held; the stream found goes to the notify method, and a
 * fallback is asked when there is none. Disk names are resolved first, with percent tokens
 * replaced from one process-wide modifier list under its own lock. Image providers hang on a
 * source through handles it does not own; both sides share the source's lock, so either may go
 * first.
 */
#include "show/kvQorFileAccessor2.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/kvCaseFolding.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/kxFileStream.h"
#include "foundation/kvVirtFileResSys.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxLoadCallBack.h"
#include "foundation/winFileAPI.h"

namespace app {

TResolveVirtualPathHook ResolveVirtualPathHook = nullptr;
RefPtr<TFileAccessor> DefaultAccessor;

namespace {

std::atomic<int32_t> NextSourceId{0};
std::recursive_mutex ModifierLock;
TPathModifierList PathModifiers;

std::u16string BeforeBar(const std::u16string& S) { return S.substr(0, S.find(u'|')); }

// Only the part before the bar goes to the hook: for "a.jpg|x" it sees "a.jpg", and "|x" is
// appended to its answer. When the hook returns false the name stays as it was.
std::u16string ResolveResource(const std::u16string& Rest) {
  const size_t Bar = Rest.find(u'|');
  const std::u16string Name = Rest.substr(0, Bar);
  const std::u16string Suffix = Bar == std::u16string::npos ? u"" : Rest.substr(Bar);
  std::u16string Path = Name;
  if (ResolveVirtualPathHook != nullptr) {
    std::u16string R;
    if (ResolveVirtualPathHook(R, Name)) Path = R;
  }
  return Path + Suffix;
}

// Must run with ModifierLock held, since it walks PathModifiers. Each round handles one token and
// moves From past it; the loop ends when fewer than two percent signs are left.
void ResolveShowPathCore(std::u16string& Path, const std::u16string& Name) {
  Path = Name;
  size_t From = 0;
  for (;;) {
    const size_t A = Path.find(u'%', From);
    if (A == std::u16string::npos) return;
    const size_t B = Path.find(u'%', A + 1);
    if (B == std::u16string::npos) return;
    const std::u16string Token = FoldCase(Path.substr(A, B - A + 1));
    // The text after the token and one separator character.
    const std::u16string Rest = B + 2 <= Path.size() ? Path.substr(B + 2) : u"";
    // For "%store%\a.png" B is 6, so Rest starts at 8 and is "a.png". Text before the token is
    // dropped, and later tokens are not looked at.
    if (Token == u"%store%") {
      Path = ResolveResource(Rest);
      return;
    }
    if (Token == u"%styles%" || Token == u"%effects%") {
      Path = ResolveResource((Token == u"%styles%" ? u"Slide Styles\\" : u"Transitions\\") + Rest);
      return;
    }
    const std::u16string Before = Path.substr(0, A), After = Path.substr(B + 1);
    size_t Next = B + 1;
    std::u16string Chosen;
    bool Have = false;
    // List order decides: the first modifier whose file exists wins. If none exists, the last one
    // marked Default is taken, because each default overwrites Chosen.
    for (const TPathModifier& M : PathModifiers) {
      if (M.Env != Token) continue;
      const std::u16string Candidate = Before + M.Path + After;
      const bool Exists = FileExists(BeforeBar(Candidate));
      if (Exists || M.Default) {
        Chosen = Candidate;
        Have = true;
        // The search goes on behind the inserted path, so percent signs inside it are not expanded
        // again. With "%a%\x.png" and "C:\Pics" Next is 0 + 7 = 7.
        Next = Before.size() + M.Path.size();
      }
      if (Exists) break;
    }
    if (Have) Path = Chosen;
    From = Next;
  }
}

bool ResolveThroughVirtualRoots(std::u16string& Path, const std::u16string& Name) {
  Path = ResolveVirtualPath(Name);
  return true;
}

// Rooted: a drive, a server share, or a leading separator (the current drive's root on Windows,
// the file-system root elsewhere).
bool IsRootedPath(const std::u16string& Path) {
  return !ExtractFileDrive(Path).empty() || (!Path.empty() && (Path[0] == u'\\' || Path[0] == u'/'));
}

void LoadYieldChunk(void*, TPartialStream* Sender) { LoadCallBack(Sender); }

}  // namespace

// The picture cache tells sources apart by this number and not by address, since a new source may
// be given the address of a freed one.
TFileSource::TFileSource() { Id = ++NextSourceId; }

// Clears the back pointers under the shared lock, so that a handle released later finds null and
// leaves the dead Providers list alone.
void TFileSource::Dispose() {
  {
    std::lock_guard<std::recursive_mutex> G(*Lock);
    for (TCallbackHandle* H : Providers) {
      APP_ASSERT(H->Source == this);
      H->Source = nullptr;
    }
    Providers.clear();
  }
  inherited::Dispose();
}

namespace {

// A reference to a handle that is not already on its way out (its count 0, its release waiting
// for the source's lock).
RefPtr<TCallbackHandle> TryRefHandle(TCallbackHandle* H) {
  int32_t C = H->RefCount.load();
  // A failed exchange reloads C, so the loop ends as soon as the count has reached 0.
  while (C > 0)
    if (H->RefCount.compare_exchange_weak(C, C + 1)) return RefPtr<TCallbackHandle>::Adopt(H);
  return nullptr;
}

}  // namespace

RefPtr<TImage> TFileSource::QueryProviders(const std::u16string& Name) {
  // The providers run without the source's lock: a provider that asks for another picture by
  // name waits for that picture's handle, whose loader may itself be waiting for this lock.
  std::vector<RefPtr<TCallbackHandle>> Live;
  {
    std::lock_guard<std::recursive_mutex> G(*Lock);
    for (TCallbackHandle* H : Providers)
      if (RefPtr<TCallbackHandle> R = TryRefHandle(H)) Live.push_back(std::move(R));
  }
  for (const RefPtr<TCallbackHandle>& H : Live) {
    // The handle may have been detached since the list was copied, and its Data may then be gone.
    if (!H->EnterCall()) continue;
    RefPtr<TImage> I;
    try {
      I = H->Provider(H->Data, this, Name);
    } catch (...) {
      // Without this a throwing provider would leave Calls above 0, and Detach would wait without
      // end.
      H->LeaveCall();
      throw;
    }
    H->LeaveCall();
    if (I != nullptr) return I;
  }
  return nullptr;
}

bool TCallbackHandle::EnterCall() {
  std::lock_guard<std::mutex> G(CallsLock);
  if (Detached) return false;
  ++Calls;
  return true;
}

void TCallbackHandle::LeaveCall() {
  std::lock_guard<std::mutex> G(CallsLock);
  if (--Calls == 0) CallsDone.notify_all();
}

// Works in two steps. Leaving the list keeps the provider out of later queries; setting Detached
// stops queries that have already copied the handle. The source's lock is let go before the wait,
// because a running provider may need it to finish.
void TCallbackHandle::Detach() {
  if (SourceLock) {
    std::lock_guard<std::recursive_mutex> G(*SourceLock);
    if (Source != nullptr) std::erase(Source->Providers, this);
    Source = nullptr;
  }
  std::unique_lock<std::mutex> G(CallsLock);
  Detached = true;
  CallsDone.wait(G, [this] { return Calls == 0; });
}

void TCallbackHandle::Dispose() {
  if (SourceLock) {
    // Source is read only under the lock: the source detaches its handles under it before it
    // goes, so a handle either finds it still there or finds null.
    std::lock_guard<std::recursive_mutex> G(*SourceLock);
    if (Source != nullptr) std::erase(Source->Providers, this);
    Source = nullptr;
  }
  // Done after the guarded block: this may be the last owner of the mutex, which must not be
  // destroyed while locked.
  SourceLock.reset();
  inherited::Dispose();
}

// The source stores a bare pointer, so the returned reference is what keeps the provider
// registered: dropping the last one takes the provider out.
RefPtr<TCallbackHandle> AddImageProvider(TFileSource* Source, TImageProvider Provider, void* Data) {
  APP_ASSERT(Source != nullptr && Provider != nullptr);
  RefPtr<TCallbackHandle> H = New<TCallbackHandle>();
  H->SourceLock = Source->Lock;
  H->Provider = Provider;
  H->Data = Data;
  std::lock_guard<std::recursive_mutex> G(*Source->Lock);
  H->Source = Source;
  Source->Providers.push_back(H.Get());
  return H;
}

int32_t TFileStreamEx::Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  return inherited::Read(Buffer, High, Offset, Count);
}

RefPtr<TStream> OpenShowDiskFile(const std::u16string& Path) {
  if (!FileExists(Path)) return nullptr;
  try {
    return New<TFileStreamEx>(Path, GenericRead, uint8_t(FileShareRead | FileShareWrite | FileShareDelete),
                              uint8_t(OpenExisting));
  } catch (const Exception&) {
    return nullptr;
  }
}

RefPtr<TStream> TRealFileSource::OpenFile(const std::u16string& Name) {
  std::u16string Path;
  if (Name.find(u'|') != std::u16string::npos)
    Path = BeforeBar(Name);
  else
    ResolveShowPath(Path, Name);
  return OpenShowDiskFile(Path);
}

RefPtr<TStream> FileSourceOpenStream(TFileSource* Source, const std::u16string& Name) {
  APP_ASSERT(Source != nullptr);
  std::lock_guard<std::recursive_mutex> G(*Source->Lock);
  RefPtr<TStream> S = Source->OpenFile(Name);
  if (S == nullptr) return nullptr;
  const int64_t Size = S->GetSize();
  RefPtr<TPartialStream> W = New<TPartialStream>(S.Get(), int64_t(0), Size, true);
  W->SetChunkCallback(TChunkCallback(&LoadYieldChunk, nullptr), 32768);
  return W;
}

TFileAccessor::TFileAccessor(RefPtr<TFileSource> ASource) {
  APP_ASSERT(ASource != nullptr);
  Source = std::move(ASource);
}

void TFileAccessor::Dispose() {
  Source.Reset();
  inherited::Dispose();
}

// Notify gets the stream by reference and may replace it; if it clears it, Fallback is asked. A
// stream from Fallback does not pass through Notify.
RefPtr<TStream> TFileAccessor::OpenFile(const std::u16string& Name) {
  RefPtr<TStream> S = FileSourceOpenStream(Source.Get(), Name);
  if (S != nullptr && Notify) Notify(Name, S);
  if (S == nullptr && Fallback) S = Fallback(Name);
  return S;
}

bool TFileAccessor::MayReach(const std::u16string& Name) const {
  return DocumentFolder.empty() || MayReachFromDocument(Name, DocumentFolder);
}

bool TFileAccessor::FindFile(std::u16string& Name) {
  if (!MayReach(Name)) return false;
  if (FileExists(Name)) return true;
  std::u16string P;
  ResolveShowPath(P, Name);
  if (FileExists(P)) {
    Name = P;
    return true;
  }
  // The last try looks for the bare file name in BaseFolder: "D:\old\a.jpg" becomes
  // "C:\Show\a.jpg" for a BaseFolder of "C:\Show\". Name is changed only when a file is found.
  const size_t Slash = Name.find_last_of(u"\\/");
  P = BaseFolder + (Slash == std::u16string::npos ? Name : Name.substr(Slash + 1));
  if (MayReach(P) && FileExists(P)) {
    Name = P;
    return true;
  }
  return false;
}

RefPtr<TStream> TFileAccessor::OpenDiskFile(const std::u16string& Name) {
  std::u16string N = Name;
  if (!FindFile(N)) return nullptr;
  return OpenShowDiskFile(N);
}

RefPtr<TFileAccessor> TFileAccessor::Clone() {
  RefPtr<TFileAccessor> A = New<TFileAccessor>(Source);
  A->BaseFolder = BaseFolder;
  A->DocumentFolder = DocumentFolder;
  return A;
}

RefPtr<TFileAccessor> CreateDiskFileAccessor() {
  RefPtr<TFileAccessor> A = New<TFileAccessor>(New<TRealFileSource>());
  // Null during initialisation, when this very call makes the default accessor.
  if (DefaultAccessor != nullptr) A->BaseFolder = DefaultAccessor->BaseFolder;
  return A;
}

void ClearPathModifiers(TPathModifierList& List) { List.clear(); }

// Trailing separators go because the text after the token brings its own: "%pics%\a.png" with
// "C:\Pics" gives "C:\Pics\a.png". They are trimmed again at the end, since expansion may add one.
// Env is folded to match the folded token in the lookup.
void AddPathModifier(TPathModifierList& List, const std::u16string& Env, const std::u16string& Path, bool Default) {
  std::u16string P = Path;
  while (!P.empty() && (P.back() == u'\\' || P.back() == u'/')) P.pop_back();
  ExpandPathMacros(P, false);
  if (!P.empty() && !IsRootedPath(P)) P = ExpandRelativeToAppPath(P, u'\\');
  while (!P.empty() && (P.back() == u'\\' || P.back() == u'/')) P.pop_back();
  if (List.capacity() == 0) List.reserve(8);
  List.push_back(TPathModifier{FoldCase(Env), P, Default});
}

void ApplyPathModifiers(const TPathModifierList& List) {
  std::lock_guard<std::recursive_mutex> G(ModifierLock);
  PathModifiers = List;
}

void ResolveShowPath(std::u16string& Path, const std::u16string& Name) {
  std::lock_guard<std::recursive_mutex> G(ModifierLock);
  ResolveShowPathCore(Path, Name);
}

bool ShowFileExists(const std::u16string& Name) {
  std::u16string P;
  ResolveShowPath(P, Name);
  return FileExists(P);
}

void Initialize_kvQorFileAccessor2() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_kvFileUtils();
  Initialize_kvVirtFileResSys();
  ResolveVirtualPathHook = &ResolveThroughVirtualRoots;
  DefaultAccessor = CreateDiskFileAccessor();
  RegisterModuleFinalizer([] {
    DefaultAccessor.Reset();
    ResolveVirtualPathHook = nullptr;
    Done = false;
  });
}

}  // namespace app
