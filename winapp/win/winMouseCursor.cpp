/*
 * Turns the form's integer cursor kinds into Win32 handles and keeps one table of custom cursors.
 * A cursor loaded by name or built from an image is appended to the table and gets kind 1000 plus
 * its index; the same arithmetic finds its handle again. Start-up plugs the loader and the builder
 * into the form's provider hooks. The table is made on first use, which also registers the
 * finalizer that destroys the owned cursors and the table.
 */
#include "winapp/win/winMouseCursor.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/win/WinApi.h"
#include "imaging/FastDIB.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/kvPixelFormat.h"
#include "imaging/kvImage.h"
#include "winapp/kvForms.h"
#include "winapp/win/winWndAPI.h"

namespace app {

namespace {
struct TCustomCursor {
  HCURSOR Handle = nullptr;
  // True for a handle made by CreateIconIndirect, which FreeCursors must destroy; shared handles
  // from LoadImageW belong to the system.
  bool Owned = false;
};
struct TCursorTable {
  std::vector<TCustomCursor> Items;
  std::unordered_map<std::u16string, int32_t> Names;
};
constinit TCursorTable* Cursors = nullptr;

TCursorTable& Table() {
  if (!Cursors) {
    Cursors = new TCursorTable;
    Cursors->Items.reserve(16);
    RegisterModuleFinalizer(&Finalize_winMouseCursor);
  }
  return *Cursors;
}

// Kinds are positions in the table, so items are appended and never removed singly: the first
// cursor gets 1000, the third 1002.
int32_t AddCursor(HCURSOR Handle, bool Owned) {
  TCursorTable& T = Table();
  T.Items.push_back({Handle, Owned});
  return 1000 + Length(T.Items) - 1;
}
}  // namespace

// Kinds outside the table, such as 42 or -5, fall back to its first entry.
uintptr_t CursorKindToSystemId(int32_t Kind) {
  static constexpr uintptr_t Ids[10] = {32512, 32644, 32645, 32513, 32649, 32515, 32643, 32642, 32646, 32514};
  if (Kind == -1 || Kind >= 1000) return 0;
  if (Kind >= 0 && Kind <= 9) return Ids[Kind];
  return Ids[0];
}

void* CursorHandleOfKind(int32_t Kind) {
  if (Kind >= 1000) {
    const int32_t N = Kind - 1000;
    return Cursors && N < Length(Cursors->Items) ? Cursors->Items[size_t(N)].Handle : nullptr;
  }
  const uintptr_t Id = CursorKindToSystemId(Kind);
  if (Id == 0) return nullptr;
  return LoadImageW(nullptr, MAKEINTRESOURCEW(Id), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
}

// A null handle hides the cursor only for -1; for an unknown kind it means failure and the current
// cursor stays.
bool SetCursorKind(int32_t Kind) {
  HCURSOR H = static_cast<HCURSOR>(CursorHandleOfKind(Kind));
  if (H && H == GetCursor()) return true;
  if (Kind == -1 && GetCursor() == nullptr) return true;
  if (H || Kind == -1) return SetCursor(H) != nullptr;
  return false;
}

// A repeated name answers its earlier kind without loading again. A failed load is not remembered,
// so a later call tries anew.
int32_t LoadCursorByName(const std::u16string& Name) {
  TCursorTable& T = Table();
  if (auto It = T.Names.find(Name); It != T.Names.end()) return It->second;
  HANDLE H;
  if (Length(Name) > 1 && Name[0] == u'@') {
    const std::u16string Res = Name.substr(1);
    H = LoadImageW(GetModuleHandleW(nullptr), AsWide(Res), IMAGE_CURSOR, 0, 0, LR_SHARED);
  } else {
    H = LoadImageW(nullptr, AsWide(Name), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_LOADFROMFILE);
  }
  if (!H) return 0;
  const int32_t Kind = AddCursor(static_cast<HCURSOR>(H), false);
  T.Names.emplace(Name, Kind);
  return Kind;
}

int32_t CreateCursorFromBitmap(TImage* Image, TPoint HotSpot) {
  if (!Image || Image->Params.Width <= 0 || Image->Params.Height <= 0) return 0;
  // A cursor is shown at its own size, which its format bounds (256 x 256 at most): a larger
  // picture is fitted into that, its hot spot with it.
  const TShownSize Fitted = FittedSize({Image->Params.Width, Image->Params.Height}, MaxCursorSide, MaxCursorSide);
  // A very flat picture can round to a side of 0, which a bitmap cannot have: 2000 x 2 scaled to a
  // width of 256 is 0.256 high and becomes 1.
  const TBitmapSize Size{std::max(1, Round32(Fitted.Width)), std::max(1, Round32(Fitted.Height))};
  const TShownPixels Shown = ShownPixels(Image, Fitted, PixelFormatA8R8G8B8, &TSysBitmap::Class);
  auto* Source = dynamic_cast<TSysBitmap*>(Shown.Bitmap.Get());
  if (!Source || Source->Width <= 0 || Source->Height <= 0) return 0;
  RefPtr<TDibBitmap> Dib = CreateDibBitmap(Size.Width, Size.Height, 32);
  if (Source->Width == Size.Width && Source->Height == Size.Height) {
    Dib->CopyFrom(Source);
  } else {
    RefPtr<TSysBitmap> Fit = CreateSysBitmap(Size.Width, Size.Height, PixelFormatA8R8G8B8);
    BilinearStretch(Fit.Get(), Source);
    Dib->CopyFrom(Fit.Get());
  }
  // The products are taken in 64 bits before dividing. With a 512 x 256 image fitted to 256 x 128,
  // the hot spot (100, 60) becomes (50, 30).
  HotSpot = {int32_t(int64_t(HotSpot.X) * Size.Width / Image->Params.Width),
             int32_t(int64_t(HotSpot.Y) * Size.Height / Image->Params.Height)};
  // The colour bitmap's alpha gives the shape; the monochrome mask beside it is empty (no bit
  // set: nothing of the screen shows through, nothing is inverted). The colour bitmap taken as
  // mask would turn its light pixels into holes or inverted screen where alpha is not used.
  const std::vector<uint8_t> Zeros(static_cast<size_t>((Size.Width + 15) / 16 * 2) * static_cast<size_t>(Size.Height));
  // Monochrome rows are padded to 16 bits: a width of 20 takes (20 + 15) / 16 * 2 = 4 bytes.
  HBITMAP Mask = CreateBitmap(Size.Width, Size.Height, 1, 1, Zeros.data());
  if (!Mask) return 0;
  ICONINFO Info = {};
  Info.fIcon = FALSE;
  Info.xHotspot = static_cast<DWORD>(HotSpot.X);
  Info.yHotspot = static_cast<DWORD>(HotSpot.Y);
  Info.hbmMask = Mask;
  Info.hbmColor = static_cast<HBITMAP>(Dib->DIB->Handle);
  // The icon keeps copies of the bitmaps, so the mask and the DIB go with this function.
  HICON Cursor = CreateIconIndirect(&Info);
  DeleteObject(Mask);
  return Cursor ? AddCursor(Cursor, true) : 0;
}

// WM_SETCURSOR carries a hit-test code, so the window is first asked which of its parts lies under
// the mouse, then told to set the cursor as for a mouse move there.
void RefreshCursor() {
  POINT P;
  if (!GetCursorPos(&P)) return;
  HWND Under = WindowFromPoint(P);
  if (!IsThreadWindow(Under)) return;
  const LRESULT Hit = SendMessageW(Under, WM_NCHITTEST, 0, MAKELPARAM(P.x, P.y));
  SendMessageW(Under, WM_SETCURSOR, reinterpret_cast<WPARAM>(Under), MAKELPARAM(LOWORD(Hit), WM_MOUSEMOVE));
}

void Initialize_winMouseCursor() {
  CursorNameProvider = &LoadCursorByName;
  CursorBitmapProvider = &CreateCursorFromBitmap;
}

// Numbering restarts at 1000 afterwards, so a kind handed out before must not be used again: it is
// unknown or names a newer cursor.
void FreeCursors() {
  if (!Cursors) return;
  for (const TCustomCursor& C : Cursors->Items)
    if (C.Owned) DestroyCursor(C.Handle);
  Cursors->Items.clear();
  Cursors->Names.clear();
}

void Finalize_winMouseCursor() {
  FreeCursors();
  delete Cursors;
  Cursors = nullptr;
}

}  // namespace app
