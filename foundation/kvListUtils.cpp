// Growth of the counted pointer array.
#include "foundation/kvListUtils.h"

#include "foundation/kxExceptions.h"

namespace app {

int32_t ObjListAddSlots(TObjList& L, int32_t Delta, int32_t MinCapacity) {
  APP_ASSERT(Delta >= 1);
  const int32_t First = L.Count;
  const int64_t N = int64_t(L.Count) + Delta;
  APP_ASSERT(N <= 0x7FFFFFFF);
  int64_t C = static_cast<int64_t>(L.Items.size());
  if (C < N) {
    while (C < N) {
      const int64_t Next = C < MinCapacity ? MinCapacity : C * 2;
      // Doubling an empty array (MinCapacity 0 or below) would never get anywhere.
      C = Next > C ? Next : N;
    }
    L.Items.resize(static_cast<size_t>(C), nullptr);
  }
  L.Count = static_cast<int32_t>(N);
  return First;
}

}  // namespace app
