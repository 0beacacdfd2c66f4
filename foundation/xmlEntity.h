// The table of predefined XML entities ("&lt;" and so on), filled at start-up.
#pragma once

#include <string>

#include "foundation/kvHashLists.h"

namespace app {

class TXMLEntity : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Name, Value;
  TXMLEntity(const std::u16string& AName, const std::u16string& AValue) : Name(AName), Value(AValue) {}
};

// The entities by name. (No table of 65536 object slots beside them: nothing would fill or
// read it, and clearing its half megabyte cost every start 0.4 ms.)
class TEntityStorage : public THashList {
  using inherited = THashList;

public:
  explicit TEntityStorage(int32_t Size) : THashList(Size) {}
};

// ForceItem (Name); a key item without values gets a new TXMLEntity, otherwise the first
// entity's Value is replaced.
void AddEntity(TEntityStorage* Storage, const std::u16string& Name, const std::u16string& Value);

// The storage made at start-up (null before Initialize_xmlEntity and after Finalize_xmlEntity).
TEntityStorage* GetEntityStorage();

void Initialize_xmlEntity();
void Finalize_xmlEntity();

}  // namespace app
