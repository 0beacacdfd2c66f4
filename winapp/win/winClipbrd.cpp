// The Win32 clipboard. Data of other programs is read only within the size of its global block.
#include "winapp/win/winClipbrd.h"

#include <cstring>

#include "foundation/kvCaseFolding.h"
#include "imaging/FastDIB.h"
#include "imaging/PictureSizing.h"
#include "winapp/kvClipbrdDIB.h"

namespace app {

constinit TClipboard* Clipboard = nullptr;

namespace {

constinit bool Initialized = false;

// A locked global block, unlocked however the scope ends.
class TLockedBlock {
public:
  explicit TLockedBlock(HANDLE H) : FHandle(H), FData(H ? GlobalLock(H) : nullptr) {}
  ~TLockedBlock() {
    if (FData) GlobalUnlock(FHandle);
  }
  TLockedBlock(const TLockedBlock&) = delete;
  TLockedBlock& operator=(const TLockedBlock&) = delete;
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(FData); }
  size_t Size() const { return FData ? GlobalSize(FHandle) : 0; }
  // The UTF-16 text up to its terminating zero, never past the block's end.
  std::u16string_view Text() const {
    const auto* P = reinterpret_cast<const char16_t*>(FData);
    if (!P) return {};
    const size_t Max = Size() / sizeof(char16_t);
    size_t N = 0;
    while (N < Max && P[N] != 0) ++N;
    return {P, N};
  }

private:
  HANDLE FHandle;
  void* FData;
};

// A movable shared block holding Count bytes of Data; null when none could be made.
HGLOBAL NewBlock(const void* Data, size_t Count) {
  HGLOBAL H = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, Count);
  if (!H) return nullptr;
  void* P = GlobalLock(H);
  if (!P) {
    GlobalFree(H);
    return nullptr;
  }
  std::memcpy(P, Data, Count);
  GlobalUnlock(H);
  return H;
}

// The clipboard owns the block once it took it; otherwise it is ours to free.
void PutBlock(uint32_t Format, HGLOBAL H) {
  if (H && !SetClipboardData(Format, H)) GlobalFree(H);
}

}  // namespace

TClipboard::TClipboard() {
  Notifier = New<TClipbrdNotifier>();
  Notifier->OnChange = BindMethod<&TClipboard::NotifierChanged>(this);
  RtfFormat = RegisterClipboardFormatA("Rich Text Format");
  HtmlFormat = RegisterClipboardFormatA("HTML Format");
}

void TClipboard::Dispose() {
  while (OpenCount > 0) Close();
  if (Notifier) Notifier->OnChange = {};
  Notifier.Reset();
  if (Clipboard == this) Clipboard = nullptr;
  if (Clipbrd == this) Clipbrd = nullptr;
  inherited::Dispose();
}

void TClipboard::NotifierChanged(TRefObject*) { CheckChanged(); }

bool TClipboard::Open() {
  Busy = false;
  if (OpenCount == 0) {
    HWND Owner = CustomWinApplication ? CustomWinApplication->GetHandle() : nullptr;
    if (!OpenClipboard(Owner)) {
      if (GetLastError() == ERROR_ACCESS_DENIED) Busy = true;
      return false;
    }
    OwnerWindow = Owner;
    Emptied = false;
  }
  ++OpenCount;
  return true;
}

void TClipboard::Close() {
  if (OpenCount == 0) return;
  if (--OpenCount == 0) {
    CloseClipboard();
    OwnerWindow = nullptr;
  }
}

void TClipboard::Clear() {
  if (!Open()) return;
  ScopeExit Done([this] { Close(); });
  EmptyClipboard();
}

void TClipboard::GetText(std::u16string& S) {
  S.clear();
  if (!Open()) return;
  ScopeExit Done([this] { Close(); });
  TLockedBlock Block(GetClipboardData(CF_UNICODETEXT));
  S = Block.Text();
}

void TClipboard::SetText(const std::u16string& S) {
  if (!Open()) return;
  ScopeExit Done([this] { Close(); });
  const std::u16string Z = S + u'\0';
  HGLOBAL H = NewBlock(Z.data(), Z.size() * sizeof(char16_t));
  if (!H) return;
  Clear();
  PutBlock(CF_UNICODETEXT, H);
}

bool TClipboard::TextStartsWith(const std::u16string& S, bool IgnoreCase) {
  if (!Open()) return false;
  ScopeExit Done([this] { Close(); });
  HANDLE H = GetClipboardData(CF_UNICODETEXT);
  if (!H) return false;
  TLockedBlock Block(H);
  // A clipboard text shorter than S fails at its end, as at a terminating zero.
  const std::u16string_view Text = Block.Text();
  if (Text.size() < S.size()) return false;
  const std::u16string_view Head = Text.substr(0, S.size());
  return IgnoreCase ? SameTextFolded(Head, S) : Head == S;
}

bool TClipboard::GetFormatData(int32_t Kind, TByteString& Data) {
  Data = TByteString();
  const uint32_t Format = Kind == cf_RichText ? RtfFormat : Kind == cf_Html ? HtmlFormat : 0;
  if (Format == 0 || !Open()) return false;
  ScopeExit Done([this] { Close(); });
  TLockedBlock Block(GetClipboardData(Format));
  if (Block.Size() > 0) Data = TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Block.Bytes()), Block.Size()));
  return !Data.IsEmpty();
}

uint32_t TClipboard::GetSequenceNumber() { return GetClipboardSequenceNumber(); }

void TClipboard::SetImage(TImage* Image) {
  if (!Image || !Image->Store) return;
  // Another program gets the picture as it is: whole, at its own size (within the texture limit,
  // as every picture).
  const TShownPixels Shown =
      ShownPixels(Image, NaturalSize({Image->Params.Width, Image->Params.Height}), nullptr, &TDibBitmap::Class);
  auto* Bitmap = dynamic_cast<TDibBitmap*>(Shown.Bitmap.Get());
  if (!Bitmap || !Bitmap->DIB || Bitmap->DIB->Width <= 0 || Bitmap->DIB->AbsHeight <= 0) return;
  PutDib(Bitmap->DIB);
  LastImageName = Image->Params.Name;
}

void TClipboard::PutDib(const TFastDIB* DIB) {
  if (!Open()) return;
  ScopeExit Done([this] { Close(); });
  if (!Emptied) {
    Clear();
    Emptied = true;
  }
  const std::vector<uint8_t> Block = MakeDibBlock(DIB);
  if (!Block.empty()) PutBlock(CF_DIB, NewBlock(Block.data(), Block.size()));
}

RefPtr<TImage> TClipboard::GetImage() {
  RefPtr<TFastDIB> DIB;
  {
    if (!Open()) return nullptr;
    ScopeExit Done([this] { Close(); });
    TLockedBlock Block(GetClipboardData(CF_DIB));
    DIB = ReadDibBlock(Block.Bytes(), Block.Size());
  }
  if (!DIB || DIB->Width <= 0 || DIB->AbsHeight <= 0) return nullptr;
  // Pictures of other programs show as they showed there: palettes become colours, and alpha
  // that no program wrote does not make them invisible.
  DIB = ExpandIndexedDIB(DIB.Get());
  MakeOpaqueWithoutAlpha(DIB.Get());
  RefPtr<TDibBitmap> Bitmap = DIB->CreateBitmap(true);
  return ImageFromBitmap(Bitmap, u"");
}

void Initialize_winClipbrd() {
  if (Initialized) return;
  Initialize_winApplication();
  Initialized = true;
  Finalize_kvClipbrd();
  RefPtr<TClipboard> C = New<TClipboard>();
  Clipboard = C.Get();
  Clipbrd = C.Detach();
  RegisterModuleFinalizer(&Finalize_winClipbrd);
}

void Finalize_winClipbrd() {
  if (!Initialized) return;
  Initialized = false;
  Clipboard = nullptr;
  Finalize_kvClipbrd();
}

}  // namespace app
