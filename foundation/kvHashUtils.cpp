// ELF hashes and the integer hash table; see kvHashUtils.h.
#include "foundation/kvHashUtils.h"

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"

namespace app {

// "AB" gives 0x41, then 0x410 + 0x42 = 0x452. The result fits in 28 bits.
uint32_t ElfHash(std::string_view S) {
  uint32_t H = 0;
  for (char C : S) H = ElfHashStep(H, static_cast<uint8_t>(C));
  return H;
}

// Agrees with ElfHash over UTF-8 text except for surrogate pairs, which count here as two
// three-byte sequences instead of one of four bytes. U+00E9 feeds in 0xC3 and 0xA9.
uint32_t ElfHashUtf8(std::u16string_view S) {
  uint32_t H = 0;
  for (char16_t U : S) {
    if (U < 0x80) {
      H = ElfHashStep(H, static_cast<uint8_t>(U));
    } else if (U < 0x800) {
      H = ElfHashStep(H, static_cast<uint8_t>((U >> 6) | 0xC0));
      H = ElfHashStep(H, static_cast<uint8_t>((U & 0x3F) | 0x80));
    } else {
      H = ElfHashStep(H, static_cast<uint8_t>((U >> 12) | 0xE0));
      H = ElfHashStep(H, static_cast<uint8_t>(((U >> 6) & 0x3F) | 0x80));
      H = ElfHashStep(H, static_cast<uint8_t>((U & 0x3F) | 0x80));
    }
  }
  return H;
}

void TIntHashList::Clear() {
  Items = TDynHashItemArray();
  BucketCount = 0;
  Count = 0;
  FreeHead = 0;
}

int32_t TIntHashList::FindIndex(std::string_view Key, uint32_t H) const {
  if (BucketCount <= 0) return -1;
  // Masking stands in for the modulo and works only because BucketCount is a power of two: hash
  // 0x452 with 16 buckets gives bucket 2.
  const uint32_t Mask = static_cast<uint32_t>(BucketCount - 1);
  // Head is 1-based and Next 0-based, so an empty bucket's 0 becomes -1 and ends the loop at once.
  for (int32_t I = Items[H & Mask].Head - 1; I >= 0; I = Items[static_cast<size_t>(I)].Next) {
    APP_ASSERT(I < Length(Items));
    if (Items[static_cast<size_t>(I)].Key == Key) return I;
  }
  return -1;
}

int32_t TIntHashList::GetValue(std::string_view Key, int32_t Default) const {
  const int32_t I = FindIndex(Key, ElfHash(Key));
  return I < 0 ? Default : Items[static_cast<size_t>(I)].Value;
}

void TIntHashList::SetValue(std::string_view Key, int32_t Value) {
  const uint32_t H = ElfHash(Key);
  const int32_t Found = FindIndex(Key, H);
  if (Found >= 0) {
    Items[static_cast<size_t>(Found)].Value = Value;
    return;
  }
  int32_t I;
  if (FreeHead > 0) {
    I = FreeHead - 1;
    FreeHead = Items[static_cast<size_t>(I)].Next + 1;
  } else {
    // Growing waits until every record is in use: 0, 16, 32 and so on.
    if (Count == BucketCount) Rehash(BucketCount == 0 ? 16 : BucketCount * 2);
    I = Count;
  }
  ++Count;
  // Taken only after a possible Rehash, whose resize can move the records.
  TIntHashItem& Item = Items[static_cast<size_t>(I)];
  Item.Key.assign(Key);
  Item.Hash = H;
  Item.Value = Value;
  TIntHashItem& Bucket = Items[H & static_cast<uint32_t>(BucketCount - 1)];
  // Puts the item at the front of its chain; for an empty bucket, 0 - 1 gives the end mark -1.
  Item.Next = Bucket.Head - 1;
  Bucket.Head = I + 1;
}

void TIntHashList::Rehash(int32_t N) {
  APP_ASSERT(N > 0 && (N & (N - 1)) == 0);
  // The old bucket heads are void under the new mask, so the chains are rebuilt from nothing.
  for (TIntHashItem& Item : Items) Item.Head = 0;
  Items.resize(static_cast<size_t>(N));
  BucketCount = N;
  const uint32_t Mask = static_cast<uint32_t>(N - 1);
  for (int32_t I = 0; I < Count && I < N; ++I) {
    TIntHashItem& Item = Items[static_cast<size_t>(I)];
    // Uses the stored hash, so no key is read again. Records keep their index and only the links
    // change: hash 0x452 moves from bucket 2 of 16 to bucket 18 of 32.
    TIntHashItem& Bucket = Items[Item.Hash & Mask];
    Item.Next = Bucket.Head - 1;
    Bucket.Head = I + 1;
  }
}

}  // namespace app
