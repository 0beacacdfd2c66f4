// Builds the per-code-unit class table from the generated run lists.
#include "text/kvUnicodeCharInfo.h"

#include "foundation/Lang.h"
#include "imaging/kvFColor.h"
#include "text/kvUnicodeCharInfoData.h"

namespace app {

namespace {
constinit TWideCharInfo* Table = nullptr;
}

const TWideCharInfo* WideCharInfoTable() { return Table; }

uint8_t GetCharClass(char16_t C) { return Table ? Table[C].Class : 0; }

void Initialize_kvUnicodeCharInfo() {
  if (Table != nullptr) return;
  auto* T = new TWideCharInfo[65536]();
  for (const TCharRunList& L : CharClassRunLists)
    for (int32_t I = 0; I < L.Count; ++I) {
      const TCharRun& R = L.Runs[I];
      for (uint32_t C = R.First; C < uint32_t(R.First) + R.Count && C < 65536; ++C) T[C].Class = L.Class;
    }
  Table = T;
  // TWideCharInfo is exactly the class byte, so the entries read as one byte per code unit.
  CharClassTable = reinterpret_cast<const uint8_t*>(T);
  RegisterModuleFinalizer(&Finalize_kvUnicodeCharInfo);
}

void Finalize_kvUnicodeCharInfo() {
  if (Table == nullptr) return;
  if (CharClassTable == reinterpret_cast<const uint8_t*>(Table)) CharClassTable = nullptr;
  delete[] std::exchange(Table, nullptr);
}

}  // namespace app
