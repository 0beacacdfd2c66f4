// Sorting by index: TSorter for containers that supply count, comparisons and exchange, and
// free sorting functions over a pair of callbacks (introspective sort, stable shaker sort).
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

// A container derives from TSorter and supplies the item count, the two comparisons and the
// exchange; TSorter adds quicksort and bisection search over them.
class TSorter : public TRefObject {
  using inherited = TRefObject;

public:
  virtual int32_t Count() = 0;
  // < 0, 0, > 0 as item I is before, equal to, after item J.
  virtual int32_t Compare(int32_t I, int32_t J) = 0;
  // The same for a search key against item I; must agree with Compare for Find to agree with Sort.
  virtual int32_t CompareKey(void* Key, int32_t I) = 0;
  virtual void Exchange(int32_t I, int32_t J) = 0;
  // Quicksort of 0 .. Count - 1.
  virtual void Sort();
  // Quicksort of First .. Last; bounds are taken as given.
  virtual void SortRange(int32_t First, int32_t Last);
  // Bisection over 0 .. Count - 1. Index is the item found, else the insertion point.
  virtual bool Find(void* Key, int32_t& Index);
  // Bisection over First .. Last (First <= Last + 1).
  virtual bool FindRange(void* Key, int32_t First, int32_t Last, int32_t& Index);
};

struct TSortCallbacks {
  Method<int32_t(int32_t I, int32_t J)> Compare;
  Method<void(int32_t I, int32_t J)> Exchange;
};

inline TSortCallbacks SortCallbacks(Method<int32_t(int32_t I, int32_t J)> CompareMethod,
                                    Method<void(int32_t I, int32_t J)> ExchangeMethod) {
  return TSortCallbacks{CompareMethod, ExchangeMethod};
}

// Introspective sort of First .. Last: selection sort below 16 items, quicksort, heap sort once
// the recursion is 32 levels deep.
void SortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last);
// Stable sort of First .. Last (equal items never pass each other); returns the exchanges made.
int32_t ShakerSortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last);
void SelectionSortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last);
void HeapSortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last);
void IntroSortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last, int32_t Depth);

}  // namespace app
