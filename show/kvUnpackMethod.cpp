/*
 * Keeps a process-wide list of stream classes, sorted by case-folded name, and supplies "ReStore",
 * which hands stored bytes through unchanged. Initialize_kvUnpackMethod enters that class unless
 * the name is taken; a lookup by name then yields the class from which a stream is made.
 */
#include "show/kvUnpackMethod.h"

#include <algorithm>
#include <vector>

#include "foundation/kvCaseFolding.h"

namespace app {

constinit const TUnpackStreamClass TUnpackStream::Class{u"TUnpackStream", nullptr, nullptr};
constinit const TUnpackStreamClass TRestoreStream::Class{
    u"TRestoreStream", &TUnpackStream::Class, &MetaNew<TRestoreStream, TUnpackStream, TStream*, int64_t>};

namespace {
struct TUnpackEntry {
  std::u16string Key;  // case-folded name
  std::u16string Name;
  TUnpackClassWrapper Wrapper;
};
std::vector<TUnpackEntry>& UnpackList() {
  // Built on first use, so a registration works whatever the order in which static initialisers
  // run.
  static std::vector<TUnpackEntry> List;
  return List;
}
}  // namespace

TUnpackStream::TUnpackStream(TStream*, int64_t ASize) : Size(ASize) {}

int32_t TUnpackStream::Write(const void*, int32_t, int32_t, int32_t) {
  throw EUnpackError(u"Cannot write to read-only stream");
}

void TUnpackStream::DoChunk() {
  if (OnProgress) OnProgress(this);
}

TRestoreStream::TRestoreStream(TStream* ASource, int64_t ASize) : inherited(ASource, ASize) {
  APP_ASSERT(ASource != nullptr);
  Source = ASource;
  Start = ASource->GetPosition();
}

int32_t TRestoreStream::Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  int32_t N = 0;
  {
    // With Start 100 and Position 20 the read begins at source byte 120. The block ends the hold
    // on the source before OnProgress runs.
    const TPositionedSource S(Source, Start + Position);
    N = S->Read(Buffer, High, Offset, Count);
  }
  if (N > 0) Position += N;
  DoChunk();
  return N;
}

void RegisterUnpackMethod(const std::u16string& Name, const TUnpackStreamClass* UnpackStreamClass) {
  auto& L = UnpackList();
  TUnpackEntry E{FoldCase(Name), Name, TUnpackClassWrapper{UnpackStreamClass}};
  // upper_bound puts an equal key behind those already present, so the first registration of a
  // name keeps winning in FindUnpackMethod.
  auto It = std::upper_bound(L.begin(), L.end(), E,
                             [](const TUnpackEntry& A, const TUnpackEntry& B) { return A.Key < B.Key; });
  L.insert(It, std::move(E));
}

const TUnpackStreamClass* FindUnpackMethod(const std::u16string& Name) {
  const std::u16string K = FoldCase(Name);
  for (const TUnpackEntry& E : UnpackList())
    if (E.Key == K) return E.Wrapper.StreamClass;
  return nullptr;
}

int32_t UnpackMethodCount() { return static_cast<int32_t>(UnpackList().size()); }

void Initialize_kvUnpackMethod() {
  if (FindUnpackMethod(u"ReStore") == nullptr) RegisterUnpackMethod(u"ReStore", &TRestoreStream::Class);
}

}  // namespace app
