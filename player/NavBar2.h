// The skinned navigation bar: a grid of background cells read from the skin description, one
// of which holds a row of buttons with normal, hover, pressed and disabled textures (and play
// variants for a play/pause button). The bar draws its textures one to one into its bitmap, and
// a texture is a file of the show of any size: once the layout is known, each part of a texture
// the bar draws is made once (grey and disabled copies too), only as far as it lands in the bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/CustomNavBar.h"

namespace app {

class TNavBar;
class TBmpCache;
class TBmpCacheItem;

// A skin's grid is a few cells a side.
inline constexpr int32_t NavBarMaxGridSide = 64;

class TNavCell : public TRefObject {
  using inherited = TRefObject;

public:
  TBmpCacheItem* Texture = nullptr;  // owned by the bar's cache; null without a file
  TRect Bounds;                      // the skin's rectangle of the texture
  TSysBitmap* Bitmap = nullptr;      // the part of the texture drawn, owned by the bar's cache
  TRect SrcRect;                     // Bounds in Bitmap's pixels
  bool Repeat = false;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

class TNavCells : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TNavCell>> Items;
  TNavBar* Owner = nullptr;

  explicit TNavCells(TNavBar* AOwner) : Owner(AOwner) {}
  // Col and Row are 1-based; null outside the grid. A cell is made on first access.
  TNavCell* Cell(int32_t Col, int32_t Row);

protected:
  void Dispose() override;
};

class TNavObjects;

// States of a button: 0 normal, 1 hover, 2 pressed, 3 disabled.
enum TNavState : uint8_t { ns_Normal = 0, ns_Hover = 1, ns_Pressed = 2, ns_Disabled = 3 };

class TNavObject : public TRefObject {
  using inherited = TRefObject;

public:
  TNavObjects* Owner = nullptr;
  uint8_t State = ns_Normal;
  // Per state (normal, hover, pressed, disabled): the button texture, its background and the
  // play variant (which uses the button rectangles): the file, the skin's rectangle, and the
  // part drawn with that rectangle in its pixels. Files and parts are owned by the bar's cache.
  TBmpCacheItem* BtnTexture[4] = {};
  TRect BtnBounds[4];
  TSysBitmap* BtnBitmap[4] = {};
  TRect BtnRect[4];
  TBmpCacheItem* BgTexture[4] = {};
  TRect BgBounds[4];
  TSysBitmap* BgBitmap[4] = {};
  TRect BgRect[4];
  TBmpCacheItem* PlayTexture[4] = {};
  TSysBitmap* PlayBitmap[4] = {};
  TRect PlayRect[4];
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  int32_t Space = 0;
  int32_t ShiftPressed = 0;
  bool GrayNormal = false, GrayDisabled = false, HasPlay = false;

  TRect Bounds() const { return TRect{X, Y, X + Width, Y + Height}; }
};

class TNavObjects : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TNavObject>> Items;
  int32_t Count = 0;
  TNavBar* Owner = nullptr;

  explicit TNavObjects(TNavBar* AOwner) : Owner(AOwner) {}
  // Made on first access; Index is 0-based below Count.
  TNavObject* Get(int32_t Index);

protected:
  void Dispose() override;
};

// A texture file of the skin and the parts of it the bar draws.
class TBmpCacheItem : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string FileName;   // as the bar's loader is asked for it
  RefPtr<TImage> Picture;    // while the bar makes its parts
  bool Opened = false;       // the loader was asked (a null Picture: no such file)
  RefPtr<TStringList> Tiles;  // the parts made, by what they were made for
  TBmpCache* Cache = nullptr;

  TBmpCacheItem(TBmpCache* ACache, const std::u16string& AFileName);
  // The part of the texture the bar reads when it draws with Rect, Used being all it reads there
  // (in the texture's pixels): the part of Used inside the texture, and inside Rect too for a
  // grey or disabled copy. Made once; Rect becomes its place in the part. Null when nothing of it
  // lies in the texture.
  TSysBitmap* GetTile(TRect& Rect, const TRect& Used, bool Gray, bool Disabled);
  // Lets the picture go; the parts made stay.
  void ReleasePicture();

protected:
  void Dispose() override;

private:
  TImage* OpenPicture();
};

class TBmpCache : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TStringList> Items;  // lower-case file name -> TBmpCacheItem
  TNavBar* Owner = nullptr;
  int64_t TilePixels = 0;  // of every part made, within NavBarMaxTexturePixels

  explicit TBmpCache(TNavBar* AOwner);
  // The file's entry; nothing is loaded until a part of it is asked for.
  TBmpCacheItem* GetItem(const std::u16string& FileName);
  // Counts Pixels more of parts made; a skin that asks for more than a bar can use is refused.
  void Charge(int64_t Pixels);
  void ReleasePictures();

protected:
  void Dispose() override;
};

// Splits at commas outside double quotes (the quotes are kept) and trims each item; no text
// (a key that is missing) gives no item, an empty text one empty item.
void SplitCommaList(const std::optional<std::u16string>& Text, std::vector<std::u16string>& List);
// x, y, width, height as a rectangle; any count but four is an assertion failure.
TRect ParseBounds(const std::vector<std::u16string>& List);

class TNavBar : public TCustomNavBar {
  using inherited = TCustomNavBar;

public:
  int32_t TotalWidth = 0, TotalHeight = 0;
  int32_t ColsCount = 0, RowsCount = 0;
  RefPtr<TNavCells> Cells;
  RefPtr<TNavObjects> Objects;
  int32_t ObjLeft = 0, ObjTop = 0, ObjRight = 0, ObjBottom = 0;
  int32_t ObjCol = 0, ObjRow = 0;
  RefPtr<TBmpCache> BmpCache;
  TRect DirtyRect;
  bool LastPlaying = true;
  bool FirstUpdate = true;
  bool Pressed = false;
  int32_t PressedIndex = -1;
  bool HoverActive = false;
  bool Loaded = false;
  RefPtr<TStringList> KnownNames;

  TNavBar();

  void LoadLayout(RefPtr<TIniFile> ALayout, const std::u16string& ASkinDir) override;
  void SetButtons(std::span<const int32_t> Indices) override;
  void MouseEvent(TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TMouseKind Kind) override;
  void Update(double ShowTime) override;
  void SetVolume(double) override {}
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  void SetScale(float) override {}

  void CalcLayout();
  void Render();
  void SetState(TNavObject* Obj, uint8_t State);

protected:
  void Dispose() override;

private:
  void LoadButton(int32_t Slot, TNavObject* Obj);
  // The parts of the textures drawn with the layout as it is (the bar's size known).
  void MakeTiles();
  // Where the button texture of Obj goes in state St (its first rectangle's size, centred on
  // the object, moved by the press shift when pressed): the top-left corner.
  TPoint ButtonOrigin(const TNavObject* Obj, int32_t St) const;
  TNavObject* ButtonAt(int32_t X, int32_t Y);
  bool OnBar(int32_t X, int32_t Y) const;
  void MouseMove(uint32_t Shift, int32_t X, int32_t Y);
  void Yield();
};

void Initialize_NavBar2();

}  // namespace app
