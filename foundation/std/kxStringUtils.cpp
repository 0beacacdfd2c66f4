// Platform half of kxStringUtils without Windows: the single-byte code pages the program's
// portable code meets (1252, also standing for the system ANSI code page, Latin-1, ASCII) and
// UTF-8, and case conversion from the generated Unicode tables.
#include "foundation/kxStringUtils.h"

#include <atomic>
#include <mutex>

#include "foundation/Lang.h"
#include "foundation/kvCaseFoldingData.h"
#include "foundation/kvUTF8.h"

namespace app {
namespace kxStringUtilsPlatform {

namespace {

// Code page 1252 at 0x80..0x9F; 0 marks the five unassigned bytes (they map to themselves,
// as Windows' best-fit table does).
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A byte outside 0x80..0x9F, or one whose slot is 0, keeps its number: 0x80 gives 0x20AC, but 0x81
// gives 0x0081.
inline char16_t Cp1252ToWide(uint8_t B) {
  if (B >= 0x80 && B < 0xA0 && Cp1252High[B - 0x80] != 0) return Cp1252High[B - 0x80];
  return B;
}

// Inverse of Cp1252ToWide. On false B is left untouched, and WideToMultiByte relies on that to
// keep its '?'.
bool WideToCp1252(char16_t U, uint8_t& B) {
  if (U < 0x80 || (U >= 0xA0 && U <= 0xFF)) {
    B = static_cast<uint8_t>(U);
    return true;
  }
  // An unassigned slot matches its own number, so 0x0081 goes back to byte 0x81. U is at least
  // 0x80 here, so the first test cannot match a 0 slot.
  for (int32_t I = 0; I < 32; ++I)
    if (Cp1252High[I] == U || (Cp1252High[I] == 0 && U == 0x80 + I)) {
      B = static_cast<uint8_t>(0x80 + I);
      return true;
    }
  return false;
}

// Per-unit case maps of the BMP, built once from the generated runs.
struct TCaseMaps {
  char16_t Upper[0x10000];
  char16_t Lower[0x10000];
};
constinit TCaseMaps* CaseMaps = nullptr;
constinit std::atomic<bool> CaseMapsReady{false};
constinit SpinLock CaseMapsLock;

// Runs are coded as distances: Cursor carries over from one run to the next, so they must be
// applied in order and from 0. A positive RunCount adds the offset and a negative one subtracts
// it. From Cursor 0x40, a run of 26 steps of 1 with offset 32 would map 0x41..0x5A to 0x61..0x7A.
template <size_t N>
void ApplyRuns(char16_t* Map, const TFoldRun (&Runs)[N]) {
  uint32_t Cursor = 0;
  for (const TFoldRun& R : Runs) {
    const int32_t Times = R.RunCount < 0 ? -R.RunCount : R.RunCount;
    for (int32_t I = 0; I < Times; ++I) {
      Cursor += R.Step();
      Map[Cursor & 0xFFFF] = static_cast<char16_t>(R.RunCount > 0 ? Cursor + R.Offset() : Cursor - R.Offset());
    }
  }
}

// Takes the lock only until the maps exist. The acquire load pairs with the release store, so a
// thread that sees true also sees the filled tables. The null test under the lock stops a thread
// that waited from building them again.
const TCaseMaps& GetCaseMaps() {
  if (!CaseMapsReady.load(std::memory_order_acquire)) {
    std::lock_guard<SpinLock> Guard(CaseMapsLock);
    if (!CaseMaps) {
      auto* M = new TCaseMaps;  // process-wide, never destroyed
      // Each unit starts as its own image, because the runs write only the units they reach.
      for (uint32_t I = 0; I < 0x10000; ++I) M->Upper[I] = M->Lower[I] = static_cast<char16_t>(I);
      ApplyRuns(M->Upper, UpperRuns);
      ApplyRuns(M->Lower, LowerRuns);
      CaseMaps = M;
      CaseMapsReady.store(true, std::memory_order_release);
    }
  }
  return *CaseMaps;
}

}  // namespace

// Out is emptied first, so an unknown code page returns false with no text.
bool MultiByteToWide(uint32_t CodePage, const uint8_t* Data, int32_t Count, std::u16string& Out) {
  Out.clear();
  switch (CodePage) {
    case 65001:
      return TryUtf8BytesToUnicode(Data, Count - 1, 0, Count, Out);
    case 0:
    case 1252:
      for (int32_t I = 0; I < Count; ++I) Out.push_back(Cp1252ToWide(Data[I]));
      return true;
    case 28591:
      for (int32_t I = 0; I < Count; ++I) Out.push_back(Data[I]);
      return true;
    case 20127:
      for (int32_t I = 0; I < Count; ++I) Out.push_back(Data[I] < 0x80 ? Data[I] : u'?');
      return true;
    default:
      return false;
  }
}

bool WideToMultiByte(uint32_t CodePage, const char16_t* P, int32_t Count, std::vector<uint8_t>& Out) {
  Out.clear();
  switch (CodePage) {
    case 65001:
      UnicodeToUtf8Bytes(Out, std::u16string_view(P, static_cast<size_t>(Count)), 1, Count);
      return true;
    case 0:
    case 1252:
    case 28591:
    case 20127:
      // One byte goes out per UTF-16 unit, so a surrogate pair becomes two question marks.
      for (int32_t I = 0; I < Count; ++I) {
        uint8_t B = '?';
        const char16_t U = P[I];
        if (CodePage == 28591) {
          if (U <= 0xFF) B = static_cast<uint8_t>(U);
        } else if (CodePage == 20127) {
          if (U < 0x80) B = static_cast<uint8_t>(U);
        } else {
          WideToCp1252(U, B);
        }
        Out.push_back(B);
      }
      return true;
    default:
      return false;
  }
}

// Works in place, unit by unit, so the length cannot change. Mode 0 means upper case and any other
// value lower case.
int32_t ChangeCaseBuf(char16_t* P, int32_t Count, int32_t Mode) {
  const TCaseMaps& M = GetCaseMaps();
  const char16_t* Map = Mode == 0 ? M.Upper : M.Lower;
  for (int32_t I = 0; I < Count; ++I) P[I] = Map[P[I]];
  return Count;
}

}  // namespace kxStringUtilsPlatform
}  // namespace app
