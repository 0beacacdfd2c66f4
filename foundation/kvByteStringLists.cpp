// Comma lists, byte-string lists, the property parser and line walking; see kvByteStringLists.h.
#include "foundation/kvByteStringLists.h"

#include "foundation/kxExceptions.h"

namespace app {

namespace {
inline bool IsBreak(uint8_t B) { return B == 13 || B == 10; }
// Five 6-bit fields fill bits 0 to 29, so the sign bit never collides with a stored position, and
// FCount stays negative even when a packed list has no separator.
constexpr int32_t PackedFlag = static_cast<int32_t>(0x80000000u);
}  // namespace

bool LineLength(const TByteString& S, int32_t Start, int32_t& Len) {
  Len = 0;
  const int32_t N = S.Length();
  if (Start < 0 || Start >= N) return false;
  int32_t I = Start;
  while (I < N && !IsBreak(S.ByteAt(I))) ++I;
  Len = I - Start;
  return true;
}

// LineLength must have set Len for the line at Pos first: a fresh Pos 0 with Len 0 passes the
// assertion only if the text is empty or starts with a break. For "a", CR, LF, "b" the call moves
// Pos from 0 to 3 and sets Len to 1. A text that ends in a break yields one last empty line before
// false.
bool NextLine(const TByteString& S, int32_t& Pos, int32_t& Len) {
  const int32_t N = S.Length();
  int32_t P = Pos + Len;
  APP_ASSERT(Pos >= 0 && Len >= 0 && P <= N && (P == N || IsBreak(S.ByteAt(P))));
  if (P >= N) {
    Pos = N;
    Len = 0;
    return false;
  }
  const uint8_t B = S.ByteAt(P++);
  // A second break byte is swallowed only when it differs from the first, so LF LF counts as two
  // breaks with an empty line between them.
  if (P < N && IsBreak(S.ByteAt(P)) && S.ByteAt(P) != B) ++P;
  Pos = P;
  LineLength(S, Pos, Len);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TCommaList

void TCommaList::Assign(const TByteString& AText, uint8_t Separator) {
  Text = AText;
  // Each assignment starts again in packed form, and AddPosition leaves it only when a separator
  // does not fit.
  FCount = PackedFlag;
  Positions.clear();
  const int32_t N = Text.Length();
  const uint8_t* D = Text.Data();
  for (int32_t I = 0; I < N; ++I)
    if (D[I] == Separator) AddPosition(I);
}

void TCommaList::AssignUnicode(std::u16string_view S, uint8_t Separator) {
  Assign(TByteString::FromUnicode(S), Separator);
}

void TCommaList::AddPosition(int32_t P) {
  if (IsPacked()) {
    const int32_t Held = SeparatorCount();
    if (Held < 5 && P <= 62) {
      // The + 1 keeps separator position 0 apart from an unused field, and 62 + 1 is the largest
      // value six bits hold. For "a,bc,d" the separators at 1 and 4 are stored as 2 and 5, so the
      // low bits are 2 + 5 * 64 = 322.
      FCount |= (P + 1) << (6 * Held);
      return;
    }
    std::vector<int32_t> A(8, 0);
    // SeparatorPos reads the packed fields here, so FCount may turn into a plain count only after
    // this loop. At most five old positions and the new one go into the eight entries.
    for (int32_t I = 0; I < Held; ++I) A[static_cast<size_t>(I)] = SeparatorPos(I);
    A[static_cast<size_t>(Held)] = P;
    Positions = std::move(A);
    FCount = Held + 1;
    return;
  }
  if (FCount >= Length(Positions)) Positions.resize(Positions.empty() ? 8 : Positions.size() * 2, 0);
  Positions[static_cast<size_t>(FCount++)] = P;
}

// Fields are filled from the lowest up, so the first zero field ends the packed list.
int32_t TCommaList::SeparatorCount() const {
  if (!IsPacked()) return FCount;
  int32_t N = 0;
  while (N < 5 && ((static_cast<uint32_t>(FCount) >> (6 * N)) & 63) != 0) ++N;
  return N;
}

int32_t TCommaList::SeparatorPos(int32_t I) const {
  if (I < 0) return -1;
  // An unused field holds 0 and so gives -1, the same answer as an index out of range.
  if (IsPacked()) return I >= 5 ? -1 : static_cast<int32_t>((static_cast<uint32_t>(FCount) >> (6 * I)) & 63) - 1;
  return I < FCount && I < Length(Positions) ? Positions[static_cast<size_t>(I)] : -1;
}

int32_t TCommaList::Count() const { return Text.IsEmpty() ? 0 : SeparatorCount() + 1; }

bool TCommaList::ItemRange(int32_t Index, int32_t& Start, int32_t& Len) const {
  Start = 0;
  Len = 0;
  if (Text.IsEmpty() || Index < 0) return false;
  const int32_t S = SeparatorCount();
  if (Index > S) {
    Start = Text.Length();
    return false;
  }
  // An item lies between the separators on both sides, with the text's ends standing in for
  // missing ones. In "a,,b" item 1 gets Start 2 and End 2, so Len is 0 and the result is false.
  // The getters therefore treat an empty item like a missing one.
  Start = Index == 0 ? 0 : SeparatorPos(Index - 1) + 1;
  const int32_t End = Index < S ? SeparatorPos(Index) : Text.Length();
  Len = End - Start;
  return Len > 0;
}

TByteString TCommaList::GetItem(int32_t Index) const {
  int32_t Start, Len;
  TByteString R;
  if (ItemRange(Index, Start, Len)) Text.Copy(R, Start, Len, false);
  return R;
}

std::u16string TCommaList::GetUnicode(int32_t Index) const {
  int32_t Start, Len;
  std::u16string R;
  if (ItemRange(Index, Start, Len)) Text.ToUnicode(R, Start, Len);
  return R;
}

int32_t TCommaList::GetInt(int32_t Index, int32_t Default) const {
  int32_t Start, Len;
  return ItemRange(Index, Start, Len) ? Text.ToIntDef(Default, Start, Len) : Default;
}

double TCommaList::GetFloat(int32_t Index, double Default) const {
  int32_t Start, Len;
  return ItemRange(Index, Start, Len) ? Text.ToFloatDef(Default, Start, Len) : Default;
}

// ---------------------------------------------------------------------------------------------
// TByteStringList

int32_t TByteStringList::AddSlot() {
  // Growing moves the items, so references into Items do not survive a call. The new slot is not
  // cleared here; Add overwrites it.
  if (Count >= Length(Items)) Items.resize(Items.empty() ? 16 : Items.size() * 2);
  return Count++;
}

int32_t TByteStringList::Add(const TByteString& S) {
  const int32_t I = AddSlot();
  Items[static_cast<size_t>(I)] = S;
  return I;
}

// ---------------------------------------------------------------------------------------------
// TPListParser

void TPListParser::AddName(std::u16string_view Name, int32_t Slot) {
  const int32_t K = Names.Count;
  const int32_t Last = K == 0 ? -1 : SlotOf(K - 1);
  // Slots must rise strictly, because Parse takes the last name's slot as the largest when it
  // sizes Values.
  APP_ASSERT(Slot > Last);
  TByteString B;
  B.SetUnicode(Name);
  Names.Add(B);
  if (!Slots.empty()) {
    Slots.push_back(Slot);
  } else if (Slot != K) {
    // The first slot that differs from its index makes the mapping explicit for the names before
    // it too: after slots 0 and 1, adding slot 5 gives 0, 1, 5.
    for (int32_t I = 0; I < K; ++I) Slots.push_back(I);
    Slots.push_back(Slot);
  }
}

int32_t TPListParser::Parse(TByteStringList& Values, const TByteString& Text, uint8_t NameSep,
                            uint8_t ItemSep) const {
  const int32_t SlotCount = Names.Count == 0 ? 0 : SlotOf(Names.Count - 1) + 1;
  // Old values are emptied before Count can shrink, so a slot that is later taken up again does
  // not bring back stale text.
  for (int32_t I = 0; I < Values.Count; ++I) Values.Items[static_cast<size_t>(I)] = EmptyByteString;
  while (Values.Count < SlotCount) Values.AddSlot();
  Values.Count = SlotCount;

  const int32_t End = Text.Length();
  int32_t P = 0;
  // K never moves back, so items must follow the order of Names, though names may be left out. A
  // repeated name matches again, and its later non-empty value replaces the earlier one.
  int32_t K = 0;
  int32_t Items = 0;
  while (P < End) {
    while (P < End && Text.ByteAt(P) <= 32) ++P;
    int32_t Sep = P;
    while (Sep < End && Text.ByteAt(Sep) != NameSep) ++Sep;
    // The + 1 keeps the result negative when the failing item starts at byte 0, which gives -1.
    if (Sep >= End) return -(P + 1);
    int32_t NameEnd = Sep;
    while (NameEnd > P && Text.ByteAt(NameEnd - 1) <= 32) --NameEnd;
    while (K < Names.Count && Names.Items[static_cast<size_t>(K)].CompareTextWith(Text, P, NameEnd - P) != 0) ++K;
    if (K >= Names.Count) return -(P + 1);

    // Blank skipping stops at ItemSep, so a separator that is itself 32 or below, such as a line
    // feed, still ends an empty value.
    int32_t V = Sep + 1;
    while (V < End && Text.ByteAt(V) <= 32 && Text.ByteAt(V) != ItemSep) ++V;
    int32_t VEnd = V;
    while (VEnd < End && Text.ByteAt(VEnd) != ItemSep) ++VEnd;
    // The next item's start has to be taken before VEnd is trimmed back over trailing blanks.
    P = VEnd < End ? VEnd + 1 : End;
    while (VEnd > V && Text.ByteAt(VEnd - 1) <= 32) --VEnd;
    // An empty value leaves its slot empty but still counts as an item read.
    if (VEnd > V) Text.Copy(Values.Items[static_cast<size_t>(SlotOf(K))], V, VEnd - V, false);
    ++Items;
  }
  return Items;
}

}  // namespace app
