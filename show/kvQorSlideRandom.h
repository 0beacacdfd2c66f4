// Which project section holds slide i: the slide order of a project, shared by every document
// of one project path, and the random sort keys that the soundtrack's play list uses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"

namespace app {

struct TSlideRandomItem {
  int32_t Value = 0;  // slide section number minus one
  int32_t Key = 0;    // sort key
};

// The identity order for the project's slides. Never reordered once made, so readers need no
// lock for its entries.
class TSlideRandomList : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<TSlideRandomItem> Items;

  explicit TSlideRandomList(int32_t Count);
};

// The list of the project's [Main] "ProjectFilePath", made on first use; nil when that is
// empty. The module keeps it.
TSlideRandomList* GetSlideRandomList(TIniFile* Project);
// The section of slide Index (from 0), or nil.
TIniSection* GetSlideSection(TIniFile* Project, int32_t Index);
// The same through a list already found (GetSlideRandomList, nil for the identity order), for
// walks over every slide.
TIniSection* GetSlideSection(TIniFile* Project, TSlideRandomList* List, int32_t Index);
// Every item gets a random key (0 .. 999999), then the items are sorted by key.
void ShuffleByRandomKeys(std::span<TSlideRandomItem> Items);

void Initialize_kvQorSlideRandom();

}  // namespace app
