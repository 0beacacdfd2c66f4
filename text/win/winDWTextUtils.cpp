// DirectWrite half of the font coverage: "DWrite.dll" is loaded from the system folder on first
// use and kept for the life of the process; every call makes its own (shared) factory.
#include "text/winDWTextUtils.h"

#include "foundation/win/ComPtr.h"
#include "foundation/win/WinApi.h"

#include <dwrite.h>
#include <dwrite_1.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvLibUtils.h"
#include "text/win/winFontUtils.h"

namespace app {

namespace {

using TDWriteCreateFactory = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

// Guards the load and the pointer below. Since each caller passes through call_once before reading
// the pointer, it needs no lock or atomic of its own.
constinit std::once_flag LibraryOnce;
constinit TDWriteCreateFactory CreateFactoryProc = nullptr;

// A flag of its own is needed: the probe run under it calls CreateFactory, which enters
// LibraryOnce, and entering the same flag again from inside its own call would deadlock.
constinit std::once_flag AvailableOnce;
constinit std::atomic<bool> Available{false};

// Returns an empty pointer when the library, its entry point or the factory cannot be had. A
// failed load is not tried again, as the flag is spent by then.
ComPtr<IDWriteFactory> CreateFactory() {
  std::call_once(LibraryOnce, [] {
    // The library stays loaded: factories and faces made from it may live until the end.
    if (void* Module = LoadLib(u"DWrite.dll"))
      CreateFactoryProc = reinterpret_cast<TDWriteCreateFactory>(GetLibProc(Module, "DWriteCreateFactory"));
  });
  ComPtr<IDWriteFactory> F;
  if (CreateFactoryProc == nullptr) return F;
  if (FAILED(CreateFactoryProc(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                               reinterpret_cast<IUnknown**>(F.ReleaseAndGetAddressOf()))))
    F.Reset();
  return F;
}

// Goes down from the system collection to the first font of the first family and asks its face for
// IDWriteFontFace1, the interface with GetUnicodeRanges that LoadCoverageDW needs. A failure on
// the way counts as not available.
bool FaceRangesOffered() {
  ComPtr<IDWriteFactory> F = CreateFactory();
  if (!F) return false;
  ComPtr<IDWriteFontCollection> Fonts;
  if (FAILED(F->GetSystemFontCollection(Fonts.ReleaseAndGetAddressOf(), TRUE)) || !Fonts) return false;
  if (Fonts->GetFontFamilyCount() < 1) return false;
  ComPtr<IDWriteFontFamily> Family;
  if (FAILED(Fonts->GetFontFamily(0, Family.ReleaseAndGetAddressOf())) || !Family) return false;
  if (Family->GetFontCount() < 1) return false;
  ComPtr<IDWriteFont> Font;
  if (FAILED(Family->GetFont(0, Font.ReleaseAndGetAddressOf())) || !Font) return false;
  ComPtr<IDWriteFontFace> Face;
  if (FAILED(Font->CreateFontFace(Face.ReleaseAndGetAddressOf())) || !Face) return false;
  return static_cast<bool>(Face.As<IDWriteFontFace1>());
}

// The first of the font's Win32 family names, without trailing blanks and control characters;
// false when the font has none.
bool Win32FamilyName(IDWriteFont* Font, std::u16string& Name) {
  ComPtr<IDWriteLocalizedStrings> Strings;
  BOOL Exists = FALSE;
  // The call can succeed for a font without such names, so Exists is checked besides the result.
  if (FAILED(Font->GetInformationalStrings(DWRITE_INFORMATIONAL_STRING_WIN32_FAMILY_NAMES,
                                           Strings.ReleaseAndGetAddressOf(), &Exists)) ||
      !Exists || !Strings || Strings->GetCount() < 1)
    return false;
  UINT32 Len = 0;
  if (FAILED(Strings->GetStringLength(0, &Len))) return false;
  // The length reported leaves out the terminating zero, while GetString needs room for it: a name
  // of 5 characters takes a buffer of 6.
  std::vector<wchar_t> Buffer(size_t(Len) + 1);
  if (FAILED(Strings->GetString(0, Buffer.data(), Len + 1))) return false;
  Name = FromWide(Buffer.data());
  while (!Name.empty() && Name.back() < 33) Name.pop_back();
  return true;
}

}  // namespace

// Probes once per process and keeps the answer, even if it was false.
bool DirectWriteAvailable() {
  std::call_once(AvailableOnce, [] { Available = FaceRangesOffered(); });
  return Available;
}

// Lets GDI choose the font and turns the selected one into a DirectWrite face, so the ranges are
// those of the font GDI really uses. Chars is touched only after all calls have succeeded; on
// false it is unchanged.
bool LoadCoverageDW(const TFontParams& FontParams, TFontUnicodeChars* Chars) {
  ComPtr<IDWriteFactory> F = CreateFactory();
  if (!F) return false;
  ComPtr<IDWriteGdiInterop> Interop;
  if (FAILED(F->GetGdiInterop(Interop.ReleaseAndGetAddressOf())) || !Interop) return false;
  ScreenDC DC;
  SelectedFont Font(DC.Get(), CreateFontFromParams(FontParams));
  ComPtr<IDWriteFontFace> Face;
  if (FAILED(Interop->CreateFontFaceFromHdc(DC.Get(), Face.ReleaseAndGetAddressOf())) || !Face) return false;
  ComPtr<IDWriteFontFace1> Face1 = Face.As<IDWriteFontFace1>();
  if (!Face1) return false;
  UINT32 Count = 0;
  // Asked with no room, the call reports the count through the "insufficient buffer" error, which
  // is therefore the expected outcome; only other errors end the attempt.
  const HRESULT First = Face1->GetUnicodeRanges(0, nullptr, &Count);
  if (FAILED(First) && First != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) return false;
  std::vector<DWRITE_UNICODE_RANGE> Ranges(Count);
  if (Count > 0 && FAILED(Face1->GetUnicodeRanges(Count, Ranges.data(), &Count))) return false;
  // The second call writes Count anew, so the loop is bounded by the size of the array as well.
  for (UINT32 I = 0; I < Count && I < Ranges.size(); ++I) Chars->AddRange(Ranges[I].first, Ranges[I].last);
  return true;
}

// Adds the names to List in sorted order, each once, and keeps what List already held. False means
// that nothing was added.
bool EnumDWriteFamilies(TStringList* List) {
  ComPtr<IDWriteFactory> F = CreateFactory();
  if (!F) return false;
  ComPtr<IDWriteFontCollection> Fonts;
  if (FAILED(F->GetSystemFontCollection(Fonts.ReleaseAndGetAddressOf(), FALSE)) || !Fonts) return false;
  RefPtr<TStringList> Names = New<TStringList>();
  for (UINT32 I = 0; I < Fonts->GetFontFamilyCount(); ++I) {
    ComPtr<IDWriteFontFamily> Family;
    if (FAILED(Fonts->GetFontFamily(I, Family.ReleaseAndGetAddressOf())) || !Family) continue;
    // Every font is asked, not just the family: fonts of one DirectWrite family can belong to
    // different Win32 families, and GDI knows only the latter.
    for (UINT32 J = 0; J < Family->GetFontCount(); ++J) {
      ComPtr<IDWriteFont> Font;
      std::u16string Name;
      if (FAILED(Family->GetFont(J, Font.ReleaseAndGetAddressOf())) || !Font) continue;
      // GDI cannot select a face name of 32 characters or more.
      if (Win32FamilyName(Font.Get(), Name) && Length(Name) < 32) Names->Add(Name);
    }
  }
  // Sorting puts equal names side by side, so comparing each with its predecessor is enough to
  // drop repeats: A, A, B gives A, B.
  Names->Sort();
  for (int32_t I = 0; I < Names->Count(); ++I)
    if (I == 0 || Names->Get(I) != Names->Get(I - 1)) List->Add(Names->Get(I));
  return Names->Count() > 0;
}

}  // namespace app
