// The audio-preview loader: the artwork drawn once from vector paths, the shared table of
// stores by extension, and the extension rendered as vector text onto each store's picture.
#include "imagefiles/SysMusIcoLoader.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "raster/kvRasterizerUtils.h"
#include "raster/kvSvgUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysLock.h"
#include "foundation/kvHashUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxStringUtils.h"
#include "imaging/PictureSizing.h"
#include "imaging/kvFColor.h"
#include "imaging/kvPixelFormat.h"
#include "text/kvTextProducer2.h"

namespace app {

namespace {

// The table of shared stores: extension key to slot, and per slot the store that serves it.
// Slots hold no reference: a store leaves its slot when it is disposed.
struct TMusIcoTable {
  void* Lock = nullptr;
  RefPtr<TDirectBitmap> Icon;
  TIntHashList Keys;
  std::vector<TMusIcoStore*> Slots;
};

constinit TMusIcoTable* Table = nullptr;

struct TArtPart {
  const char16_t* Path;
  uint32_t Fill;
  uint32_t Stroke;  // 0: none
};

constexpr uint32_t PageWhite = 0xFFFFFFFF;
constexpr uint32_t FoldGrey = 0xFFDCDFE4;
constexpr uint32_t EdgeGrey = 0xFF8A8F98;
constexpr uint32_t NoteBlue = 0xFF2A6BD1;
constexpr float EdgeWidth = 3;

// The page leaves its lower part free for the extension line; the note sits above it.
constexpr TArtPart Art[] = {
    {u"M44,8 H172 L212,48 V248 H44 Z", PageWhite, EdgeGrey},
    {u"M172,8 V48 H212 Z", FoldGrey, EdgeGrey},
    // Note head: an ellipse around (112, 150).
    {u"M86,150 C86,140.6 97.6,133 112,133 C126.4,133 138,140.6 138,150 C138,159.4 126.4,167 112,167 "
     u"C97.6,167 86,159.4 86,150 Z",
     NoteBlue, 0},
    // Stem, then the flag curling down to the right.
    {u"M130,148 V52 H138 V148 Z", NoteBlue, 0},
    {u"M130,52 H138 C140,72 174,84 166,124 C162,100 150,90 138,86 V80 H130 Z", NoteBlue, 0},
};

TMusIcoTable* GetTable() {
  Initialize_SysMusIcoLoader();
  return Table;
}

std::string KeyOf(const std::u16string& Ext) { return UnicodeToUtf8(Ext); }

// The name without a trailing ".audiopreview".
std::u16string AudioNameOf(const std::u16string& FileName) {
  if (UpperCase(ExtractFileExt(FileName)) == u".AUDIOPREVIEW") return ChangeFileExt(FileName, u"");
  return FileName;
}

// The extension as vector text 50 pixels high, or null when there is none to show.
RefPtr<TImage> RenderPreviewText(const std::u16string& Text) {
  if (Text.empty()) return nullptr;
  TFontParams Font;
  Font.Name = u"Arial";
  Font.Size = 72;
  Font.Style = fs_Bold;
  const std::u16string Lines[] = {Text};
  RefPtr<TTextProducer> Producer = New<TTextProducer>();
  Producer->SetVectorText(CreateSimpleVectorText(Font, Lines));
  const TFloatPoint Size = Producer->VectorText->GetBitmapSize(1, 0);
  if (!(Size.Y > 0)) return nullptr;
  constexpr uint32_t Grey = 0xFF626262;  // red, green and blue 98
  return Producer->Render(Grey, Grey & 0x00FFFFFF, AudioPreviewTextHeight / double(Size.Y));
}

// Source-over of Text onto Picture at (X, Y); what falls outside the picture is skipped.
void BlendOver(TDirectBitmap* Picture, TBitmap* Text, int32_t X, int32_t Y) {
  std::vector<uint32_t> Row(size_t(Text->Width));
  for (int32_t TY = 0; TY < Text->Height; ++TY) {
    const int32_t PY = Y + TY;
    if (PY < 0 || PY >= Picture->Height) continue;
    Text->GetPixels32(Row, 0, 0, TY, Text->Width);
    uint32_t* D = Picture->Rows32(PY);
    for (int32_t TX = 0; TX < Text->Width; ++TX) {
      const int32_t PX = X + TX;
      if (PX >= 0 && PX < Picture->Width) BlendColorAOver(D[PX], Row[size_t(TX)]);
    }
  }
}

}  // namespace

RefPtr<TDirectBitmap> DrawAudioPreviewIcon() {
  RefPtr<TRasterHelper> Painter = New<TRasterHelper>();
  Painter->BeginPaintClear(AudioPreviewSize, AudioPreviewSize);
  for (const TArtPart& Part : Art) {
    TPath Path;
    ParseSvgPath(Part.Path, Path, 1);
    Painter->Color = Part.Fill;
    Painter->DrawPath(Path, false);
    if (Part.Stroke != 0) {
      Painter->Color = Part.Stroke;
      Painter->StrokePath(Path, EdgeWidth, true);
    }
  }
  return Painter->EndPaint();
}

// ---------------------------------------------------------------------------------------------
// TMusIcoStore

TMusIcoStore::TMusIcoStore(const std::u16string& Name, int32_t ASlot, RefPtr<TDirectBitmap> AIcon,
                           const TStoreHook& Hook)
    : inherited(Name, TBitmapSize{AudioPreviewSize, AudioPreviewSize}, PixelFormatA8R8G8B8, Hook),
      Slot(ASlot),
      Icon(std::move(AIcon)) {}

void TMusIcoStore::BuildPicture() {
  APP_ASSERT(Icon != nullptr);
  RefPtr<TDirectBitmap> Bitmap = New<TDirectBitmap>(Icon->Width, Icon->Height, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < Icon->Height; ++Y)
    std::copy_n(Icon->Rows32(Y), Icon->Width, Bitmap->Rows32(Y));
  const std::u16string Ext = UpperCase(ExtractFileExt(Params.Name));
  if (RefPtr<TImage> Text = RenderPreviewText(Ext.empty() ? Ext : Ext.substr(1))) {
    // The text is drawn at its own size: only its part on the icon is made (the extension comes
    // from the file's name, of any length; one wider than a texture is left out).
    const TBitmapSize Size{Text->Params.Width, Text->Params.Height};
    const int32_t X = std::max((Bitmap->Width - Size.Width) / 2, 0);
    const int32_t Y = std::max(Bitmap->Height - Size.Height - AudioPreviewTextBottomMargin, 0);
    TShownSize Shown = NaturalSize(Size);
    Shown.Visible = {0, 0, std::min(Size.Width, Bitmap->Width - X), std::min(Size.Height, Bitmap->Height - Y)};
    const TShownPixels T = ShownPixels(Text.Get(), Shown, PixelFormatA8R8G8B8);
    if (T.Bitmap && T.Level == 0) BlendOver(Bitmap.Get(), T.Bitmap.Get(), X + T.Window.Left, Y + T.Window.Top);
  }
  Picture = New<TSysDirectWrapper>(std::move(Bitmap));
}

void TMusIcoStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  Rec.Level = Level;
  Rec.Owned = false;
  if (Level != 0) return;
  if (!Picture) BuildPicture();
  Rec.Bitmap = Picture;
}

void TMusIcoStore::Dispose() {
  if (Table) {
    SysLockEnter(Table->Lock);
    ScopeExit Leave([] { SysLockLeave(Table->Lock); });
    // A newer store may already serve the slot (this one's count reached 0 before the request).
    if (Slot >= 0 && size_t(Slot) < Table->Slots.size() && Table->Slots[size_t(Slot)] == this)
      Table->Slots[size_t(Slot)] = nullptr;
  }
  Icon.Reset();
  Picture.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// The loader

RefPtr<TBitmapStore> LoadAudioPreviewStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                           const TStoreHook& Hook) {
  Stream.Reset();  // never read
  TMusIcoTable* T = GetTable();
  SysLockEnter(T->Lock);
  ScopeExit Leave([T] { SysLockLeave(T->Lock); });
  if (!T->Icon) T->Icon = DrawAudioPreviewIcon();
  const std::u16string Name = AudioNameOf(FileName);
  const std::string Key = KeyOf(UpperCase(ExtractFileExt(Name)));
  int32_t Slot = T->Keys.GetValue(Key, -1);
  if (Slot < 0) {
    // A key keeps its slot for the rest of the run.
    Slot = int32_t(T->Slots.size());
    if (T->Slots.capacity() == T->Slots.size()) T->Slots.reserve(std::max<size_t>(8, T->Slots.size() * 2));
    T->Slots.push_back(nullptr);
    T->Keys.SetValue(Key, Slot);
  }
  if (TMusIcoStore* Shared = T->Slots[size_t(Slot)])
    if (RefPtr<TMusIcoStore> Store = HoldWhileAlive(Shared)) return Store;
  RefPtr<TMusIcoStore> Store = New<TMusIcoStore>(Name, Slot, T->Icon, Hook);
  T->Slots[size_t(Slot)] = Store.Get();
  return Store;
}

RefPtr<TImage> LoadAudioPreviewImage(const std::u16string& FileName) {
  return LoadImage(nullptr, FileName + u".audiopreview");
}

void Initialize_SysMusIcoLoader() {
  if (Table) return;
  Table = new TMusIcoTable();
  SysLockCreate(Table->Lock);
  RegisterModuleFinalizer(&Finalize_SysMusIcoLoader);
  RegisterImageLoader(&LoadAudioPreviewStore, {u"mp3", u"wma", u"ogg", u"wav", u"m4a", u"flac", u".audiopreview"});
}

void Finalize_SysMusIcoLoader() {
  if (!Table) return;
  SysLockEnter(Table->Lock);
  Table->Slots.clear();
  Table->Keys.Clear();
  Table->Icon.Reset();
  SysLockLeave(Table->Lock);
}

}  // namespace app
