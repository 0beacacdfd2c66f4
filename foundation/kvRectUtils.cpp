// Rectangle lists.
#include "foundation/kvRectUtils.h"

namespace app {

void TRectList::Clear() {
  Items = std::vector<TRect>();
  Count = 0;
}

int32_t TRectList::Add(const TRect& R) {
  if (R.Left >= R.Right || R.Top >= R.Bottom) return -1;
  if (Count >= Length(Items)) Items.resize(Items.empty() ? 4 : Items.size() * 2);
  Items[static_cast<size_t>(Count)] = R;
  return Count++;
}

bool TRectList::Contains(int32_t X, int32_t Y) const {
  for (int32_t I = 0; I < Count; ++I) {
    const TRect& R = Items[static_cast<size_t>(I)];
    if (R.Left <= X && X < R.Right && R.Top <= Y && Y < R.Bottom) return true;
  }
  return false;
}

void OffsetRectBy(TRect& R, int32_t DX, int32_t DY) {
  R.Left += DX;
  R.Top += DY;
  R.Right += DX;
  R.Bottom += DY;
}

}  // namespace app
