// TObjList: a counted, growable pointer array for records that cannot hold an object.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

struct TObjList {
  std::vector<void*> Items;  // its length is the capacity
  int32_t Count = 0;
};

// Reserves Delta new entries at the end and returns the index of the first. The capacity
// becomes MinCapacity when it is below that, else doubles, until Count fits.
int32_t ObjListAddSlots(TObjList& L, int32_t Delta, int32_t MinCapacity);

}  // namespace app
