/*
 * Keeps a list of packing methods by name and supplies the plain one, which writes its bytes
 * unchanged to a target stream. Registering files a stream class under its case-folded name, and
 * finding returns that class or null.
 */
#include "show/kvPackMethod.h"

#include <algorithm>
#include <vector>

#include "foundation/kvCaseFolding.h"

namespace app {

constinit const TPackStreamClass TPackStream::Class{u"TPackStream", nullptr, nullptr};
constinit const TPackStreamClass TStoreStream::Class{u"TStoreStream", &TPackStream::Class,
                                                     &MetaNew<TStoreStream, TPackStream, TStream*, int64_t>};

namespace {
struct TPackEntry {
  std::u16string Key;  // case-folded name: the list is sorted and searched without case
  std::u16string Name;
  const TPackStreamClass* StreamClass = nullptr;
};
// Built on the first call, so it exists however early a method is registered.
std::vector<TPackEntry>& PackList() {
  static std::vector<TPackEntry> List;
  return List;
}
}  // namespace

TPackStream::TPackStream(TStream*, int64_t) {}

int32_t TPackStream::Read(void*, int32_t, int32_t, int32_t) { throw EPackError(u"Invalid Operation"); }

void TPackStream::DoChunk() {
  if (OnProgress) OnProgress(this);
}

TStoreStream::TStoreStream(TStream* ATarget, int64_t ASize) : inherited(ATarget, ASize) {
  APP_ASSERT(ATarget != nullptr);
  Target = ATarget;
  Start = ATarget->GetPosition();
}

int32_t TStoreStream::Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  int32_t N = 0;
  {
    // Offsets count from Start: with Start 100 and Position 20, ten bytes go to 120 and Position
    // becomes 30. The block ends S before DoChunk runs the owner's callback.
    const TPositionedSource S(Target, Start + Position);
    N = S->Write(Buffer, High, Offset, Count);
  }
  if (N > 0) Position += N;
  // Size only grows here: writing inside it leaves it alone.
  if (Size < Position) Size = Position;
  DoChunk();
  return N;
}

void RegisterPackMethod(const std::u16string& Name, const TPackStreamClass* PackStreamClass) {
  auto& L = PackList();
  TPackEntry E{FoldCase(Name), Name, PackStreamClass};
  // An equal key goes after those present, so the first registered keeps being found.
  auto It = std::upper_bound(L.begin(), L.end(), E, [](const TPackEntry& A, const TPackEntry& B) { return A.Key < B.Key; });
  L.insert(It, std::move(E));
}

const TPackStreamClass* FindPackMethod(const std::u16string& Name) {
  const std::u16string K = FoldCase(Name);
  for (const TPackEntry& E : PackList())
    if (E.Key == K) return E.StreamClass;
  return nullptr;
}

int32_t PackMethodCount() { return static_cast<int32_t>(PackList().size()); }

void Initialize_kvPackMethod() {
  // The check keeps a repeated call from adding a second entry.
  if (FindPackMethod(u"Store") == nullptr) RegisterPackMethod(u"Store", &TStoreStream::Class);
}

}  // namespace app
