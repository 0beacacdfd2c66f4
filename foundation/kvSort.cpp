// Sorting by index.
#include "foundation/kvSort.h"

namespace app {

namespace {

// One partition step of the quick sorts: I and J (the range's ends on entry) move towards each
// other around the pivot at P, exchanging what stands on the wrong side, until they cross. The
// pivot is tracked by index, so it follows its item through the exchanges.
template <typename CompareFn, typename ExchangeFn>
void Partition(const CompareFn& Compare, const ExchangeFn& Exchange, int32_t& I, int32_t& J,
               int32_t P) {
  do {
    while (Compare(I, P) < 0) ++I;
    while (Compare(J, P) > 0) --J;
    if (I <= J) {
      Exchange(I, J);
      if (P == I)
        P = J;
      else if (P == J)
        P = I;
      ++I;
      --J;
    }
  } while (I <= J);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSorter

void TSorter::Sort() {
  const int32_t N = Count();
  if (N < 2) return;
  SortRange(0, N - 1);
}

void TSorter::SortRange(int32_t First, int32_t Last) {
  // Recursion on the left part, a loop on the right part.
  while (First < Last) {
    int32_t I = First;
    int32_t J = Last;
    Partition([this](int32_t A, int32_t B) { return Compare(A, B); },
              [this](int32_t A, int32_t B) { Exchange(A, B); }, I, J, Shr32(First + Last, 1));
    if (First < J) SortRange(First, J);
    First = I;
  }
}

bool TSorter::Find(void* Key, int32_t& Index) { return FindRange(Key, 0, Count() - 1, Index); }

bool TSorter::FindRange(void* Key, int32_t Lo, int32_t Hi, int32_t& Index) {
  for (;;) {
    if (Hi < Lo) {  // the caller keeps Lo <= Hi + 1: this is the empty range
      Index = Lo;
      return false;
    }
    if (Lo == Hi) {
      const int32_t C = CompareKey(Key, Lo);
      Index = C > 0 ? Lo + 1 : Lo;
      return C == 0;
    }
    if (Hi == Lo + 1) {
      const int32_t CLo = CompareKey(Key, Lo);
      if (CLo > 0) {
        const int32_t CHi = CompareKey(Key, Hi);
        Index = CHi > 0 ? Hi + 1 : Hi;
        return CHi == 0;
      }
      Index = Lo;
      return CLo == 0;
    }
    const int32_t Mid = Lo + (Hi - Lo) / 2;
    Index = Mid;
    const int32_t C = CompareKey(Key, Mid);
    if (C == 0) return true;
    if (C < 0)
      Hi = Mid - 1;
    else
      Lo = Mid + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Sorting through callbacks

void SelectionSortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last) {
  while (Last > First) {
    int32_t M = Last;
    for (int32_t I = First; I <= Last - 1; ++I)
      if (Callbacks.Compare(M, I) < 0) M = I;
    if (M != Last) Callbacks.Exchange(M, Last);
    --Last;
  }
}

namespace {

void SiftDown(const TSortCallbacks& Callbacks, int32_t Root, int32_t N, int32_t Last) {
  for (;;) {
    // Children of N in a heap rooted at Root; computed in 64 bits so a huge range cannot wrap.
    const int64_t C1 = 2 * int64_t(N) - Root + 1;
    if (C1 > Last) return;
    int32_t C = static_cast<int32_t>(C1);
    if (C1 + 1 <= Last && Callbacks.Compare(C, C + 1) < 0) C = C + 1;
    if (Callbacks.Compare(N, C) >= 0) return;
    Callbacks.Exchange(N, C);
    N = C;
  }
}

}  // namespace

void HeapSortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last) {
  if (Last <= First) return;
  for (int32_t N = First + (Last - First - 1) / 2; N >= First; --N) SiftDown(Callbacks, First, N, Last);
  while (Last > First) {
    Callbacks.Exchange(First, Last);
    --Last;
    SiftDown(Callbacks, First, First, Last);
  }
}

void IntroSortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last, int32_t Depth) {
  while (First < Last) {
    int32_t I = First;
    int32_t J = Last;
    Partition(Callbacks.Compare, Callbacks.Exchange, I, J, First + (Last - First) / 2);
    if (J - First < 16)
      SelectionSortByCallbacks(Callbacks, First, J);
    else if (Depth > 0)
      IntroSortByCallbacks(Callbacks, First, J, Depth - 1);
    else
      HeapSortByCallbacks(Callbacks, First, J);
    First = I;
  }
}

void SortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last) {
  // Fewer than 16 items go to selection sort; 16 and more to the introspective sort.
  if (Last - First < 15)
    SelectionSortByCallbacks(Callbacks, First, Last);
  else
    IntroSortByCallbacks(Callbacks, First, Last, 32);
}

int32_t ShakerSortByCallbacks(const TSortCallbacks& Callbacks, int32_t First, int32_t Last) {
  int32_t Exchanges = 0;
  int32_t Lo = First + 1;
  int32_t B = Last;
  while (Lo <= Last) {
    for (int32_t C = Last; C >= Lo; --C)
      if (Callbacks.Compare(C - 1, C) > 0) {
        Callbacks.Exchange(C - 1, C);
        ++Exchanges;
        B = C;
      }
    Lo = B + 1;
    for (int32_t I = B; I <= Last - 1; ++I)
      if (Callbacks.Compare(I, I + 1) > 0) {
        Callbacks.Exchange(I, I + 1);
        ++Exchanges;
        B = I + 1;
      }
    Last = B - 1;
  }
  return Exchanges;
}

}  // namespace app
