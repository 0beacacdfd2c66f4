/*
 * Builds and drives a navigation bar drawn from a skin: a grid of textured cells, one of which
 * holds a row of buttons. LoadLayout reads the skin and comes first; SetButtons then loads the
 * buttons, lays them out, cuts the needed texture parts through the bitmap cache and draws. Until
 * LoadLayout has finished, SetButtons goes no further than the base class and Render does nothing.
 * Afterwards mouse events and Update change button states and widen DirtyRect, and Render redraws
 * from that rectangle, reports it through OnChanged and empties it. Initialize_NavBar2 installs
 * the factory that creates these bars.
 */
#include "player/NavBar2.h"

#include <algorithm>

#include "controls/kvColorParamUtils.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLoadCallBack.h"
#include "foundation/kxStringUtils.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

// Null for a missing section as well as a missing key, so the readers below accept a section that
// FindSection did not find and fall back to their defaults.
TIniItem* Key(TIniSection* Section, std::u16string_view Name) { return Section ? Section->FindKey(Name) : nullptr; }

// The default replaces a missing key, not an empty one: a key that is present returns its own text
// even when that is empty.
std::u16string ReadText(TIniSection* Section, std::u16string_view Name, const std::u16string& Default) {
  TIniItem* I = Key(Section, Name);
  return I ? I->GetString() : Default;
}
// The value of a key that may be missing.
std::optional<std::u16string> ReadValue(TIniSection* Section, std::u16string_view Name,
                                        const std::optional<std::u16string>& Default = std::nullopt) {
  TIniItem* I = Key(Section, Name);
  return I ? std::optional<std::u16string>(I->GetString()) : Default;
}
int32_t ReadInt(TIniSection* Section, std::u16string_view Name, int32_t Default) {
  TIniItem* I = Key(Section, Name);
  return I ? I->GetInteger(Default) : Default;
}
bool ReadFlag(TIniSection* Section, std::u16string_view Name, bool Default) {
  TIniItem* I = Key(Section, Name);
  return I ? I->GetBool(Default) : Default;
}

std::u16string IntText(int32_t V) { return IntToStr(V); }

// Used as the middle of key names, as in BtnTexture + Hover + Bounds. The order has to match the
// ns_ state values, because the arrays filled by this index are later read by a button's State.
const char16_t* const StateNames[4] = {u"Normal", u"Hover", u"Pressed", u"Disabled"};

}  // namespace

// ---------------------------------------------------------------------------------------------

void SplitCommaList(const std::optional<std::u16string>& Text, std::vector<std::u16string>& List) {
  // No value gives an empty list, while an empty text gives one empty item; callers that check the
  // item count rely on the difference.
  List.clear();
  if (!Text) return;
  // The added comma closes the last item, so the loop needs no extra step at its end: "0, 5"
  // becomes "0" and "5".
  const std::u16string S = *Text + u",";
  std::u16string Item;
  bool Quoted = false;
  for (char16_t C : S) {
    // Commas between quotes do not split, and the quote marks stay in the item. An unclosed quote
    // also covers the added comma, so the text from that item on is not stored.
    if (C == u'"') Quoted = !Quoted;
    if (C == u',' && !Quoted) {
      List.push_back(TrimSpaces(Item));
      Item.clear();
    } else {
      Item += C;
    }
  }
}

// Turns left, top, width, height into a rectangle with exclusive right and bottom edges:
// 10,5,20,30 becomes 10,5,30,35. The list must hold exactly four items; one that is not a number
// counts as 0.
TRect ParseBounds(const std::vector<std::u16string>& List) {
  const int32_t N = int32_t(List.size());
  APP_ASSERT(N == 4, u"Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But QOR found only " +
                         IntText(N) + u" values.");
  TRect R;
  R.Left = StrToIntDef(List[0], 0);
  R.Top = StrToIntDef(List[1], 0);
  // 64-bit sums cut to the integer range: the values come from a skin.
  R.Right = int32_t(std::clamp<int64_t>(int64_t(R.Left) + StrToIntDef(List[2], 0), INT32_MIN, INT32_MAX));
  R.Bottom = int32_t(std::clamp<int64_t>(int64_t(R.Top) + StrToIntDef(List[3], 0), INT32_MIN, INT32_MAX));
  return R;
}

// ---------------------------------------------------------------------------------------------

TNavCell* TNavCells::Cell(int32_t Col, int32_t Row) {
  // Columns and rows count from 1, and a position outside the grid gives null. The cells lie row
  // after row in one array: with 3 columns, column 2 of row 2 is at (2-1)*3 + (2-1) = 4. A cell is
  // created when first asked for and stays owned by Items, so callers get a borrowed pointer.
  const int32_t Cols = Owner->ColsCount, Rows = Owner->RowsCount;
  if (Col < 1 || Row < 1 || Col > Cols || Row > Rows) return nullptr;
  const size_t N = size_t(Cols) * size_t(Rows);
  if (Items.size() != N) Items.resize(N);
  RefPtr<TNavCell>& C = Items[size_t(Row - 1) * size_t(Cols) + size_t(Col - 1)];
  if (!C) C = New<TNavCell>();
  return C.Get();
}

void TNavCells::Dispose() {
  Items.clear();
  inherited::Dispose();
}

// Index runs from 0 to Count - 1. The array follows Count at the next call, so a smaller Count
// drops the objects past the new end, and pointers to those must not be kept.
TNavObject* TNavObjects::Get(int32_t Index) {
  APP_ASSERT(Index >= 0 && Index < Count);
  if (Items.size() != size_t(Count)) Items.resize(size_t(Count));
  RefPtr<TNavObject>& O = Items[size_t(Index)];
  if (!O) {
    O = New<TNavObject>();
    O->Owner = this;
  }
  return O.Get();
}

void TNavObjects::Dispose() {
  Items.clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

namespace {

// A part of a texture and where it lies in the texture.
class TNavTile : public TRefObject {
public:
  RefPtr<TSysBitmap> Bitmap;  // null: nothing of what was asked lies in the texture
  // Top left pixel of Bitmap in texture coordinates; GetTile subtracts it from the caller's
  // rectangle.
  TPoint Origin;
};

// Saturates rather than wraps, so coordinates summed in 64 bits come back as valid integers even
// for extreme skin values.
int32_t Clamped(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

std::u16string RectKey(const TRect& R) {
  return IntText(R.Left) + u"," + IntText(R.Top) + u"," + IntText(R.Right) + u"," + IntText(R.Bottom);
}

// Subtracts By, which takes a rectangle from texture to tile coordinates: 100,50,120,70 by 100,50
// gives 0,0,20,20.
TRect Shifted(const TRect& R, const TPoint& By) {
  return {Clamped(int64_t(R.Left) - By.X), Clamped(int64_t(R.Top) - By.Y), Clamped(int64_t(R.Right) - By.X),
          Clamped(int64_t(R.Bottom) - By.Y)};
}

// What AlphaBlendRect32 reads of its source when it draws W x H of it from (SX, SY) at (X, Y)
// of a bar of size Bar: the rectangle's part inside the bar, taken back to the source.
TRect BlendedSource(int64_t X, int64_t Y, int64_t W, int64_t H, int32_t SX, int32_t SY, const TBitmapSize& Bar) {
  // Whatever is cut off at the bar's edge is cut off the source too. With X = -5, W = 20, SX = 40
  // and a bar 100 wide, L is 0 and R is 15, so the source columns are 45 to 60.
  const int64_t L = std::max<int64_t>(X, 0), T = std::max<int64_t>(Y, 0);
  const int64_t R = std::min<int64_t>(X + W, Bar.Width), B = std::min<int64_t>(Y + H, Bar.Height);
  if (W <= 0 || H <= 0 || R <= L || B <= T) return {};
  return {Clamped(SX + (L - X)), Clamped(SY + (T - Y)), Clamped(SX + (R - X)), Clamped(SY + (B - Y))};
}

// What PatternFillRect32 reads of its source when it fills Dest with Source repeated: at most
// one repeat of it, as far as Dest reaches.
TRect PatternSource(const TRect& Source, const TRect& Dest) {
  // For a source 10 wide starting at 30, a destination 4 wide needs columns 30 to 34, and one 100
  // wide needs the whole repeat, 30 to 40. An empty or inverted rectangle on either side gives an
  // empty result, so no texture is read for it.
  const int64_t SW = int64_t(Source.Right) - Source.Left, SH = int64_t(Source.Bottom) - Source.Top;
  const int64_t DW = int64_t(Dest.Right) - Dest.Left, DH = int64_t(Dest.Bottom) - Dest.Top;
  if (SW <= 0 || SH <= 0 || DW <= 0 || DH <= 0) return {};
  return {Source.Left, Source.Top, Clamped(Source.Left + std::min(SW, DW)), Clamped(Source.Top + std::min(SH, DH))};
}

}  // namespace

TBmpCacheItem::TBmpCacheItem(TBmpCache* ACache, const std::u16string& AFileName)
    : FileName(AFileName), Tiles(New<TStringList>()), Cache(ACache) {
  // Find works by binary search, so the list has to be sorted before the first lookup.
  Tiles->SetSorted(true);
}

// Loads the texture at the first need. Opened is kept apart from Picture so that a loader
// returning null is remembered as well and is not asked again until ReleasePicture.
TImage* TBmpCacheItem::OpenPicture() {
  if (!Opened) {
    TNavBar* Bar = Cache->Owner;
    APP_ASSERT(bool(Bar->OnLoadImage));
    Picture = Bar->OnLoadImage(Bar, FileName);
    Opened = true;
  }
  return Picture.Get();
}

// Returns the cached part of the texture that covers Used, and moves Rect from texture to tile
// coordinates. Null means there is nothing to draw; Rect then stays as it was. The bitmap belongs
// to the cache. When both Gray and Disabled are set, Gray wins.
TSysBitmap* TBmpCacheItem::GetTile(TRect& Rect, const TRect& Used, bool Gray, bool Disabled) {
  const bool Derived = Gray || Disabled;
  // A plain tile depends on Used alone, so equal areas share one. A recoloured tile is also cut to
  // Rect, so Rect and the effect join its key, as in "0,0,20,20/0,0,20,20G".
  const std::u16string Key = RectKey(Used) + (Derived ? u"/" + RectKey(Rect) + (Gray ? u"G" : u"D") : u"");
  int32_t Index = 0;
  TNavTile* Tile = nullptr;
  if (Tiles->Find(Key, Index)) {
    Tile = static_cast<TNavTile*>(Tiles->GetObject(Index));
  } else {
    RefPtr<TNavTile> Made = New<TNavTile>();
    // An area that is not visible does not open the file. The tile without a bitmap is still
    // stored below, so the same request is answered from the list next time.
    TImage* P = IsRectEmpty(Used) ? nullptr : OpenPicture();
    // A skin's rectangle may be anything: only what is drawn of it, inside the file, is made.
    const TRect Part =
        P ? IntersectRects(Derived ? IntersectRects(Used, Rect) : Used, TRect{0, 0, P->Params.Width, P->Params.Height})
          : TRect();
    if (!IsRectEmpty(Part)) {
      // Charged before the bitmap is made, so a skin over the limit is stopped before the memory
      // is taken.
      Cache->Charge(int64_t(Part.Width()) * Part.Height());
      Made->Origin = {Part.Left, Part.Top};
      Made->Bitmap = SkinPart(P, Part);
      if (Made->Bitmap && Derived) {
        // The effect overwrites pixels, so it works on a copy and leaves the bitmap from SkinPart
        // unchanged.
        RefPtr<TSysBitmap> Copy = CreateSysBitmap(Made->Bitmap->Width, Made->Bitmap->Height, PixelFormatA8R8G8B8);
        Copy->CopyRect(TRect{0, 0, Copy->Width, Copy->Height}, Made->Bitmap.Get(), TPoint{0, 0}, 0);
        if (Gray) GrayscaleBitmap32(Copy);
        else DisabledBitmap32(Copy);
        Made->Bitmap = std::move(Copy);
      }
    }
    Tile = Made.Get();
    // Detach hands the reference to the list, which holds plain object pointers; Tile was taken
    // beforehand because Made is null afterwards.
    Tiles->AddObject(Key, Made.Detach());
  }
  if (!Tile->Bitmap) return nullptr;
  // The left edge may become negative when the tile starts inside Rect. With Rect at 40 and the
  // tile at 45 it is -5; drawn at X = -5, the first visible column is then -5 + 5 = 0 of the tile.
  Rect = Shifted(Rect, Tile->Origin);
  return Tile->Bitmap.Get();
}

// Frees the full texture but keeps the tiles. Clearing Opened lets a later request for a new area
// load the file again.
void TBmpCacheItem::ReleasePicture() {
  Picture.Reset();
  Opened = false;
}

void TBmpCacheItem::Dispose() {
  Picture.Reset();
  if (Tiles) Tiles->ClearObjects(true);
  Tiles.Reset();
  inherited::Dispose();
}

TBmpCache::TBmpCache(TNavBar* AOwner) : Items(New<TStringList>()), Owner(AOwner) { Items->SetSorted(true); }

// Names that differ only in case share one item. The path is fixed when the item is made, so
// SkinDir must be set before; it is put in front as it stands, with no separator added.
TBmpCacheItem* TBmpCache::GetItem(const std::u16string& FileName) {
  const std::u16string Key = LowerCase(FileName);
  int32_t Index = 0;
  if (Items->Find(Key, Index)) return static_cast<TBmpCacheItem*>(Items->GetObject(Index));
  RefPtr<TBmpCacheItem> Item = New<TBmpCacheItem>(this, Owner->SkinDir.empty() ? FileName : Owner->SkinDir + FileName);
  TBmpCacheItem* Result = Item.Get();
  Items->AddObject(Key, Item.Detach());
  return Result;
}

// Keeps one running total for all textures of the bar. Tiles found in the cache are not charged
// again, so the limit bounds the distinct pixels cut, not the number of draws.
void TBmpCache::Charge(int64_t Pixels) {
  TilePixels += Pixels;
  APP_ASSERT(TilePixels <= NavBarMaxTexturePixels, u"Navigation bar textures too large: more than " +
                                                       IntText(int32_t(NavBarMaxTexturePixels)) + u" pixels drawn");
}

void TBmpCache::ReleasePictures() {
  for (int32_t I = 0; Items && I < Items->Count(); ++I) static_cast<TBmpCacheItem*>(Items->GetObject(I))->ReleasePicture();
}

void TBmpCache::Dispose() {
  if (Items) Items->ClearObjects(true);
  Items.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

TNavBar::TNavBar() {
  Names = New<TStringList>();
  KnownNames = New<TStringList>();
  for (const char16_t* N : {u"home", u"backward", u"forward", u"pause", u"print", u"help", u"exit"})
    KnownNames->Add(N);
  // LoadLayout looks names up with Find, which needs the sorted order.
  KnownNames->SetSorted(true);
  Cells = New<TNavCells>(this);
  Objects = New<TNavObjects>(this);
  BmpCache = New<TBmpCache>(this);
}

void TNavBar::Dispose() {
  Bitmap.Reset();
  Cells.Reset();
  Objects.Reset();
  BmpCache.Reset();
  Names.Reset();
  KnownNames.Reset();
  Layout.Reset();
  inherited::Dispose();
}

void TNavBar::Yield() { LoadCallBack(this); }

void TNavBar::LoadLayout(RefPtr<TIniFile> ALayout, const std::u16string& ASkinDir) {
  APP_ASSERT(ALayout != nullptr);
  Layout = std::move(ALayout);
  SkinDir = ASkinDir;
  Yield();
  Names->Clear();
  TSectionList* Sections = Layout->Sections.Get();
  for (int32_t I = 0; Sections && I < Sections->GetCount(); ++I) {
    const std::u16string Name = TrimSpaces(Sections->GetSection(I)->GetName());
    // The prefix matches in either case, so a section "Action-print" yields "print". Names keeps
    // the order of the sections in the skin, and the indices in Buttons refer to that order;
    // sections with unknown names take no index.
    if (Length(Name) < 7 || UpperCaseLeft(Name, 7) != u"ACTION-") continue;
    const std::u16string Rest = Name.substr(7);
    int32_t Index = 0;
    if (KnownNames->Find(Rest, Index)) Names->Add(Rest);
  }

  TIniSection* Common = Layout->FindSection(u"Common");
  NaturalScale = float(Key(Common, u"RecommendedScale") ? Key(Common, u"RecommendedScale")->GetFloat(8) : 8);
  ColsCount = ReadInt(Common, u"ColsCount", 0);
  RowsCount = ReadInt(Common, u"RowsCount", 0);
  // Checked before the first call of Cell, which sizes its array by the product of both counts.
  APP_ASSERT(ColsCount <= NavBarMaxGridSide && RowsCount <= NavBarMaxGridSide,
             u"Incorrect grid size in [Common]: at most " + IntText(NavBarMaxGridSide) + u" columns and rows");
  TIniSection* CellObj = Layout->FindSection(u"CellWithObjects");
  ObjLeft = SkinLength(ReadInt(CellObj, u"LeftOffset", 0));
  ObjTop = SkinLength(ReadInt(CellObj, u"TopOffset", 0));
  ObjRight = SkinLength(ReadInt(CellObj, u"RightOffset", 0));
  ObjBottom = SkinLength(ReadInt(CellObj, u"BottomOffset", 0));
  std::vector<std::u16string> Parts;
  SplitCommaList(ReadValue(CellObj, u"Cell"), Parts);
  // A missing key gives an empty list and fails here too, so the skin has to name the cell that
  // holds the buttons.
  APP_ASSERT(Parts.size() == 2, u"Incorrect number of parameters in field \"Cell\"");
  ObjCol = StrToIntDef(Parts[0], 1);
  ObjRow = StrToIntDef(Parts[1], 1);

  Yield();
  for (int32_t Col = 1; Col <= ColsCount; ++Col)
    for (int32_t Row = 1; Row <= RowsCount; ++Row) {
      const std::u16string SectionName = u"Cell(" + IntText(Col) + u":" + IntText(Row) + u")";
      TIniSection* S = Layout->FindSection(SectionName);
      TNavCell* C = Cells->Cell(Col, Row);
      C->Repeat = LowerCase(ReadText(S, u"TextureType", u"")) == u"repeat";
      SplitCommaList(ReadValue(S, u"Bounds"), Parts);
      // Checked here, ahead of the check in ParseBounds, so that the message can name the section.
      // A cell without a Bounds key ends up here as well.
      APP_ASSERT(Parts.size() == 4, u"Incorrect number of parameters in field \"Bounds\" in [" + SectionName + u"]");
      C->Bounds = ParseBounds(Parts);
      C->SrcRect = C->Bounds;
      C->Texture = BmpCache->GetItem(ReadText(S, u"flnm_Texture", u""));
      // Only sizes are known so far; MakeTiles picks the bitmap once the layout shows how much of
      // the texture is visible.
      C->Bitmap = nullptr;
      C->Width = SkinSize(C->Bounds.Right - C->Bounds.Left);
      C->Height = SkinSize(C->Bounds.Bottom - C->Bounds.Top);
    }
  Yield();
  Yield();
  // Set last, so a layout that fails one of the checks above on the first load is not treated as
  // loaded by SetButtons and Render.
  Loaded = true;
}

void TNavBar::LoadButton(int32_t Slot, TNavObject* Obj) {
  // Spacing and effects belong to the place on the bar, the images to the action shown there.
  // Slots count from 0 and sections from 1, so slot 0 reads "Object1".
  TIniSection* S = Layout->FindSection(u"Object" + IntText(Slot + 1));
  Obj->ShiftPressed = SkinLength(ReadInt(S, u"ShiftPressed", 0));
  Obj->GrayNormal = ReadFlag(S, u"GrayNormal", false);
  Obj->GrayDisabled = ReadFlag(S, u"GrayDisabled", false);
  Obj->X = ReadInt(S, u"Left", 0);  // replaced by the layout
  Obj->Y = ReadInt(S, u"Top", 0);
  Obj->Space = SkinLength(ReadInt(S, u"Space", 0));

  const int32_t NameIndex = Buttons[size_t(Slot)];
  // The value in Buttons is a position in Names, so it is valid only for the layout that filled
  // that list.
  APP_ASSERT(NameIndex >= 0 && NameIndex < Names->Count());
  TIniSection* A = Layout->FindSection(u"Action-" + Names->Get(NameIndex));
  std::vector<std::u16string> Parts;
  // A missing value leaves Parts empty and fails in ParseBounds, so the Normal bounds of both
  // button and background are required.
  auto Bounds = [&](const std::optional<std::u16string>& Text) {
    SplitCommaList(Text, Parts);
    return ParseBounds(Parts);
  };
  // The Normal values double as defaults: a skin without BtnTextureHoverBounds uses the Normal
  // rectangle for Hover, and likewise for the file names.
  const std::optional<std::u16string> BtnBounds = ReadValue(A, u"BtnTextureNormalBounds");
  const std::u16string BtnFile = ReadText(A, u"flnm_BtnTextureNormal", u"");
  const std::optional<std::u16string> BgBounds = ReadValue(A, u"BgTextureNormalBounds");
  const std::u16string BgFile = ReadText(A, u"flnm_BgTextureNormal", u"");
  TIniItem* PlayKey = Key(A, u"flnm_BtnTextureNormalPlay");
  // The Normal play image decides for all four states; without it the play keys of the other
  // states are not used.
  Obj->HasPlay = PlayKey != nullptr;
  const std::u16string PlayFile = PlayKey ? PlayKey->GetString() : std::u16string();
  for (int32_t St = 0; St < 4; ++St) {
    const std::u16string State = StateNames[St];
    Obj->BtnTexture[St] = BmpCache->GetItem(St == 0 ? BtnFile : ReadText(A, u"flnm_BtnTexture" + State, BtnFile));
    Obj->BtnBounds[St] = Bounds(St == 0 ? BtnBounds : ReadValue(A, u"BtnTexture" + State + u"Bounds", BtnBounds));
    const std::u16string PlayName = St == 0 ? PlayFile : ReadText(A, u"flnm_BtnTexture" + State + u"Play", PlayFile);
    Obj->PlayTexture[St] = Obj->HasPlay ? BmpCache->GetItem(PlayName) : nullptr;
    Obj->BgTexture[St] = BmpCache->GetItem(St == 0 ? BgFile : ReadText(A, u"flnm_BgTexture" + State, BgFile));
    Obj->BgBounds[St] = Bounds(St == 0 ? BgBounds : ReadValue(A, u"BgTexture" + State + u"Bounds", BgBounds));
    // The play image has no bounds of its own and is cut from its texture at the button's
    // rectangle.
    Obj->BtnRect[St] = Obj->PlayRect[St] = Obj->BtnBounds[St];
    Obj->BgRect[St] = Obj->BgBounds[St];
    Obj->BtnBitmap[St] = Obj->BgBitmap[St] = Obj->PlayBitmap[St] = nullptr;
  }
  // The Normal background sets the button's size for layout, drawing and hit tests in every state.
  Obj->Width = SkinSize(Obj->BgBounds[0].Right - Obj->BgBounds[0].Left);
  Obj->Height = SkinSize(Obj->BgBounds[0].Bottom - Obj->BgBounds[0].Top);
}

// Centres the image in the button, using the Normal image's size for all states so that it does
// not jump when the state changes. With X = 100, Width = 40 and an image 24 wide, it starts at 100
// + 8 = 108, or at 110 when pressed with a shift of 2.
TPoint TNavBar::ButtonOrigin(const TNavObject* Obj, int32_t St) const {
  const TRect& First = Obj->BtnBounds[0];
  const int64_t Shift = St == ns_Pressed ? Obj->ShiftPressed : 0;
  return {Clamped(Obj->X + (Obj->Width - (int64_t(First.Right) - First.Left)) / 2 + Shift),
          Clamped(Obj->Y + (Obj->Height - (int64_t(First.Bottom) - First.Top)) / 2 + Shift)};
}

// Needs the positions and total size from CalcLayout, because only the texture parts that land
// inside the bar are cut.
void TNavBar::MakeTiles() {
  const TBitmapSize Size{TotalWidth, TotalHeight};
  for (int32_t Col = 1; Col <= ColsCount && ShowBg; ++Col)
    for (int32_t Row = 1; Row <= RowsCount; ++Row) {
      TNavCell* C = Cells->Cell(Col, Row);
      // GetTile rewrites the rectangle it is given, so each run starts again from the unchanged
      // Bounds; the buttons below do the same.
      C->SrcRect = C->Bounds;
      const TRect Dest{C->X, C->Y, C->X + C->Width, C->Y + C->Height};
      C->Bitmap = C->Texture ? C->Texture->GetTile(C->SrcRect, PatternSource(C->Bounds, Dest), false, false) : nullptr;
    }
  for (int32_t I = 0; I < Objects->Count; ++I) {
    TNavObject* O = Objects->Get(I);
    for (int32_t St = 0; St < 4; ++St) {
      // Graying applies to the Normal state alone and dimming to Disabled alone, whatever the
      // other flags say.
      const bool Gray = St == ns_Normal && O->GrayNormal;
      const bool Dim = St == ns_Disabled && O->GrayDisabled;
      const TRect& Bg = O->BgBounds[St];
      O->BgRect[St] = Bg;
      // Measured with the same origin and size that Render passes to AlphaBlendRect32. If the two
      // differ, Render reads pixels that the tile does not hold.
      const TRect BgUsed = BlendedSource(O->X, O->Y, O->Width, O->Height, Bg.Left, Bg.Top, Size);
      O->BgBitmap[St] = O->BgTexture[St]->GetTile(O->BgRect[St], BgUsed, false, false);
      const TPoint At = ButtonOrigin(O, St);
      const TRect& Btn = O->BtnBounds[St];
      const TRect Used =
          BlendedSource(At.X, At.Y, O->BtnBounds[0].Width(), O->BtnBounds[0].Height(), Btn.Left, Btn.Top, Size);
      O->BtnRect[St] = O->PlayRect[St] = Btn;
      O->BtnBitmap[St] = O->BtnTexture[St]->GetTile(O->BtnRect[St], Used, Gray, Dim);
      O->PlayBitmap[St] = O->PlayTexture[St] ? O->PlayTexture[St]->GetTile(O->PlayRect[St], Used, Gray, Dim) : nullptr;
    }
  }
}

void TNavBar::SetButtons(std::span<const int32_t> Indices) {
  inherited::SetButtons(Indices);
  if (!Loaded) return;
  // Neither the skin's places nor the requested buttons may be exceeded: Count=5 with 3 buttons
  // gives 3, and a negative count gives 0.
  Objects->Count = std::max(0, std::min(ReadInt(Layout->FindSection(u"Objects"), u"Count", 0), int32_t(Buttons.size())));
  for (int32_t I = 0; I < Objects->Count; ++I) LoadButton(I, Objects->Get(I));
  // The order matters: CalcLayout needs the sizes from LoadButton, MakeTiles needs the positions,
  // and the full textures can go only after the tiles have been cut.
  CalcLayout();
  MakeTiles();
  BmpCache->ReleasePictures();
  DirtyRect = TRect{0, 0, TotalWidth, TotalHeight};
  Render();
}

void TNavBar::CalcLayout() {
  TNavCell* C = Cells->Cell(ObjCol, ObjRow);
  const int32_t N = Objects->Count;
  // The cell with the buttons grows to fit them. Offsets of 10 left and right and two buttons 40
  // wide with a space of 5 give 20 + 45 + 45 = 110; the space after the last button counts too.
  // The height comes from the first button alone.
  if (C) {
    C->Width = ObjLeft + ObjRight;
    C->Height = ObjTop + ObjBottom;
    if (N > 0) {
      for (int32_t I = 0; I < N; ++I) C->Width += Objects->Get(I)->Width + Objects->Get(I)->Space;
      C->Height += Objects->Get(0)->Height;
      // Passes the new size on to the whole column and row. The offsets below are summed from the
      // first row's widths and the first column's heights, so other cells would be misplaced
      // without it.
      for (int32_t Row = 1; Row <= RowsCount; ++Row) Cells->Cell(ObjCol, Row)->Width = C->Width;
      for (int32_t Col = 1; Col <= ColsCount; ++Col) Cells->Cell(Col, ObjRow)->Height = C->Height;
    }
  }
  if (ColsCount > 0 && RowsCount > 0) {
    for (int32_t Row = 1; Row <= RowsCount; ++Row) {
      int32_t X = 0;
      for (int32_t Col = 1; Col <= ColsCount; ++Col) {
        Cells->Cell(Col, Row)->X = X;
        X += Cells->Cell(Col, 1)->Width;
      }
    }
    for (int32_t Col = 1; Col <= ColsCount; ++Col) {
      int32_t Y = 0;
      for (int32_t Row = 1; Row <= RowsCount; ++Row) {
        Cells->Cell(Col, Row)->Y = Y;
        Y += Cells->Cell(1, Row)->Height;
      }
    }
  }
  if (C) {
    // Runs after the grid offsets because it starts from the cell's final position.
    int32_t X = C->X + ObjLeft;
    for (int32_t I = 0; I < N; ++I) {
      TNavObject* O = Objects->Get(I);
      O->X = X;
      O->Y = C->Y + ObjTop;
      X += O->Width + O->Space;
    }
  }
  int64_t W = TotalWidth, H = TotalHeight;
  for (int32_t Col = 1; Col <= ColsCount && RowsCount > 0; ++Col) W += Cells->Cell(Col, 1)->Width;
  for (int32_t Row = 1; Row <= RowsCount && ColsCount > 0; ++Row) H += Cells->Cell(1, Row)->Height;
  APP_ASSERT(W <= NavBarMaxGridSide * int64_t(MaxSkinLength) && H <= NavBarMaxGridSide * int64_t(MaxSkinLength) &&
                 W * H <= NavBarMaxPixels,
             u"Navigation bar too large: " + IntText(int32_t(W)) + u" x " + IntText(int32_t(H)) + u" pixels");
  TotalWidth = int32_t(W);
  TotalHeight = int32_t(H);
}

void TNavBar::Render() {
  if (!Loaded || IsRectEmpty(DirtyRect) || ColsCount <= 0 || RowsCount <= 0) return;
  if (TotalWidth <= 0 || TotalHeight <= 0) return;  // a skin of empty cells has nothing to show
  // A new bitmap has no earlier content to keep, so the whole bar has to be drawn, not just the
  // part that changed.
  if (!Bitmap || Bitmap->Width != TotalWidth || Bitmap->Height != TotalHeight) {
    DirtyRect = TRect{0, 0, TotalWidth, TotalHeight};
    Bitmap = CreateSysBitmap(TotalWidth, TotalHeight, PixelFormatA8R8G8B8);
  }
  // Resets the alpha of the area first, since the buttons are blended onto what is already there.
  SetAlphaRect(Bitmap, DirtyRect, 0);
  Yield();
  if (ShowBg) {
    for (int32_t Col = 1; Col <= ColsCount; ++Col)
      for (int32_t Row = 1; Row <= RowsCount; ++Row) {
        TNavCell* C = Cells->Cell(Col, Row);
        const TRect R{C->X, C->Y, C->X + C->Width, C->Y + C->Height};
        if (C->Bitmap && RectsMeet(R, DirtyRect)) PatternFillRect32(Bitmap, C->Bitmap, R, C->SrcRect, DirtyRect);
      }
    Yield();
  }
  // The play image stands for what a click would start, so it appears while the handler reports
  // that nothing is playing. Without a handler the ordinary image is used.
  const bool ShowPlay = IsPlaying && !IsPlaying(this);
  for (int32_t I = 0; I < Objects->Count; ++I) {
    TNavObject* O = Objects->Get(I);
    if (!RectsMeet(O->Bounds(), DirtyRect)) continue;
    // The mask keeps the index inside the four-element state arrays.
    const int32_t St = O->State & 3;
    if (TSysBitmap* Bg = O->BgBitmap[St])
      AlphaBlendRect32(Bitmap, O->X, O->Y, O->Width, O->Height, Bg, O->BgRect[St].Left, O->BgRect[St].Top);
    const bool Play = O->HasPlay && ShowPlay;
    if (TSysBitmap* Btn = Play ? O->PlayBitmap[St] : O->BtnBitmap[St]) {
      const TPoint At = ButtonOrigin(O, St);
      const TRect& From = Play ? O->PlayRect[St] : O->BtnRect[St];
      AlphaBlendRect32(Bitmap, At.X, At.Y, O->BtnBounds[0].Width(), O->BtnBounds[0].Height(), Btn, From.Left, From.Top);
    }
  }
  Yield();
  // Comes after all drawing and covers the dirty area only: pixels outside it were shifted in an
  // earlier pass and would change hue again.
  ShiftHSLRect(Bitmap, DirtyRect, this, Hue, 0, 0);
  if (OnChanged) OnChanged(this, DirtyRect);
  DirtyRect = TRect();
}

// Only records the change and the area to redraw; the caller must call Render. A pressed image is
// moved right and down, so entering or leaving that state widens the area: with a shift of 2, a
// right edge at 140 becomes 142.
void TNavBar::SetState(TNavObject* Obj, uint8_t State) {
  if (Obj->State == State) return;
  TRect R = Obj->Bounds();
  if (Obj->State == ns_Pressed || State == ns_Pressed) {
    R.Right += std::max(Obj->ShiftPressed, 0);
    R.Bottom += std::max(Obj->ShiftPressed, 0);
  }
  DirtyRect = UnionRects(DirtyRect, R);
  Obj->State = State;
}

// False until the first Render has created the bitmap, so no press can start on a bar that has not
// been drawn.
bool TNavBar::OnBar(int32_t X, int32_t Y) const {
  return Bitmap && X >= 0 && X < Bitmap->Width && Y >= 0 && Y < Bitmap->Height;
}

// Tests the button's whole area, not just its image. Right and bottom edges are exclusive, and
// disabled buttons are passed over, so they get neither hover nor clicks.
TNavObject* TNavBar::ButtonAt(int32_t X, int32_t Y) {
  for (int32_t I = 0; I < Objects->Count; ++I) {
    TNavObject* O = Objects->Get(I);
    if (O->State != ns_Disabled && X >= O->X && X < O->X + O->Width && Y >= O->Y && Y < O->Y + O->Height) return O;
  }
  return nullptr;
}

void TNavBar::MouseMove(uint32_t Shift, int32_t X, int32_t Y) {
  // During a press, moves outside the bar count too, so the held button returns to Normal when the
  // pointer leaves it and to Pressed when it comes back.
  if (Pressed || OnBar(X, Y)) {
    // The left button is down but was not pressed on this bar, so a drag from elsewhere lights
    // nothing up.
    if ((Shift & NavShiftLeftButton) != 0 && !Pressed) return;
    HoverActive = true;
    TNavObject* Under = ButtonAt(X, Y);
    TNavObject* Held = Pressed && PressedIndex >= 0 ? Objects->Get(PressedIndex) : nullptr;
    for (int32_t I = 0; I < Objects->Count; ++I) {
      TNavObject* O = Objects->Get(I);
      if (O->State == ns_Disabled) continue;
      // Under the pointer, the held button shows Pressed, another button shows Normal during a
      // press and Hover without one. Buttons away from the pointer go back to Normal.
      SetState(O, O == Under ? (O == Held ? ns_Pressed : (!Pressed ? ns_Hover : ns_Normal)) : ns_Normal);
    }
    Render();
  } else if (HoverActive) {
    for (int32_t I = 0; I < Objects->Count; ++I)
      if (Objects->Get(I)->State != ns_Disabled) SetState(Objects->Get(I), ns_Normal);
    Render();
  }
}

void TNavBar::MouseEvent(TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TMouseKind Kind) {
  APP_ASSERT(Kind >= TMouseKind::Move && Kind <= TMouseKind::Up);
  if (Kind == TMouseKind::Move) {
    MouseMove(Shift, X, Y);
  } else if (Kind == TMouseKind::Down) {
    if (!OnBar(X, Y) || Button != TMouseButton::Left) return;
    Pressed = true;
    TNavObject* Under = ButtonAt(X, Y);
    // Stays -1 when the press lands between buttons, so the release does not count as a click.
    PressedIndex = -1;
    for (int32_t I = 0; I < Objects->Count; ++I) {
      TNavObject* O = Objects->Get(I);
      if (O == Under) PressedIndex = I;
      if (O->State != ns_Disabled) SetState(O, O == Under ? ns_Pressed : ns_Normal);
    }
    Render();
  } else {
    if (!OnBar(X, Y)) {
      if (!HoverActive) return;
      HoverActive = false;
    }
    if (Button != TMouseButton::Left) return;
    // Keeps the bar alive should the click's handler drop the panel's reference.
    RefPtr<TNavBar> Self(this);
    // A click needs press and release on the same button. The handler receives the slot on the
    // bar, not the index into Names.
    if (Pressed && PressedIndex >= 0 && ButtonAt(X, Y) == Objects->Get(PressedIndex) && OnButton)
      OnButton(this, PressedIndex);
    // Cleared before the move is replayed, so the button under the pointer can turn from Pressed
    // to Hover.
    Pressed = false;
    PressedIndex = -1;
    MouseMove(Shift, X, Y);
  }
}

void TNavBar::Update(double) {
  if (!IsPlaying) return;
  const bool P = IsPlaying(this);
  // The playing state is polled, and a redraw follows only when it has changed. The first call
  // redraws regardless, because LastPlaying does not hold a polled value yet.
  if (FirstUpdate || P != LastPlaying) {
    for (int32_t I = 0; I < Objects->Count; ++I)
      if (Objects->Get(I)->HasPlay) {
        DirtyRect = UnionRects(DirtyRect, Objects->Get(I)->Bounds());
        break;
      }
    Render();
  }
  FirstUpdate = false;
  LastPlaying = P;
}

// ---------------------------------------------------------------------------------------------

namespace {
constinit bool NavBar2Initialized = false;
RefPtr<TCustomNavBar> CreateSkinnedNavBar(const std::u16string&) { return New<TNavBar>(); }
}  // namespace

void Initialize_NavBar2() {
  if (NavBar2Initialized) return;
  NavBar2Initialized = true;
  // Bars made through this hook are of the class above; the factory ignores its string argument,
  // and the skin arrives later through LoadLayout.
  CreateNavBarHook = &CreateSkinnedNavBar;
}

}  // namespace app
