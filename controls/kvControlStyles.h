// The style sheet of the drawn controls ("styles.txt" beside the program, else the built-in
// sheet): one TStylesStore per colour scheme resolves colour values (literal colours, shades
// between the scheme's "min" and "max", named colour roles), finds control sections and state
// objects with their aliases and fall-backs, and caches each resolved state (TStyleState) with
// the box generator of its state images.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "controls/kvControlStylesUtils.h"
#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvLists.h"
#include "foundation/kvMaps.h"
#include "imaging/kvFColor.h"

namespace app {

class TImage;
class TIniFile;
class TIniList;
class TIniObject;
class TIniSection;
class TStream;
class TStylesStore;
class TVectorIcon;

class TStyleState : public TRefObject {
  using inherited = TRefObject;

public:
  TStylesStore* Store = nullptr;  // not counted
  float Scale = 0;                // 0: colours only, no image
  TIniObject* Obj = nullptr;      // the state's object block in the store's document
  uint32_t FrameColor = 0;
  uint32_t Fone = 0;
  TFontParams Font;               // the default font in the state's text and fill colours
  uint8_t Typ = 0;                // 0 box, 1 nine-patch
  RefPtr<TBoxGenerator> Generator;

  TStyleState(TStylesStore* AStore, float AScale, TIniObject* AObj);

  void ReadValues();
  // The state's image generator; needs a positive scale.
  void CreateGenerator();
  // The shared view of Width x Height, with one reference for the caller.
  RefPtr<TStageView> GetView(int32_t Width, int32_t Height);

protected:
  void Dispose() override;
};

class TStyleItem : public TRefObject {
  using inherited = TRefObject;

public:
  TByteString Name;
  TStylesStore* Store = nullptr;  // not counted
  RefPtr<TStyleItem> Next;        // the store's list, newest first
  TIniSection* Section = nullptr;
  RefPtr<TList> Styles;           // the styled controls' custom styles; made on first use

  TStyleState* GetState(const std::u16string& Name, float Scale);

protected:
  void Dispose() override;
};

class TStylesStore : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TIniFile> Ini;            // both schemes
  TObjMap ItemMap;                 // style items by name, without regard to case; not counted
  RefPtr<TStyleItem> Items;        // every item made, newest first
  TIniSection* ColorSection = nullptr;
  TIniSection* DefaultSection = nullptr;
  TIniObject* DefaultDef = nullptr;
  std::vector<RefPtr<TStyleState>> States;  // every state resolved; the cache keys index it
  uint32_t MinColor = 0;
  uint32_t MaxColor = 0;
  uint32_t DefColor = 0;
  uint32_t DefFone = 0;
  TFontParams DefaultFont;
  RefPtr<TVectorIcon> Icons;  // made on first use
  bool Dark = false;

  // Reads the document from Stream; SchemeName is "lightcolors" or "darkcolors".
  TStylesStore(TStream* Stream, std::u16string_view SchemeName);

  // Shade F between "min" (0) and "max" (1), per byte, extrapolated and clamped outside 0 .. 1.
  uint32_t GetShade(float F) const;
  // A colour value of the sheet: "#RRGGBB[,alpha]", a shade fraction, or a role of the scheme;
  // Default when empty or unknown. Roles that name each other in a ring end in Default.
  uint32_t ResolveColor(const TByteString& Text, uint32_t Default);
  // The role Name of the scheme, or Name itself read as a colour value when the scheme has no
  // such role.
  uint32_t GetNamedColor(const std::u16string& Name, uint32_t Default);
  TIniSection* GetSection(const std::u16string& Name);
  TStyleItem* GetStyleItem(const std::u16string& Name);
  // The state Name of Section (by alias, object block, then the "default" section), resolved and
  // cached at Scale; never null.
  TStyleState* GetState(TIniSection* Section, const std::u16string& Name, float Scale);
  TStyleState* GetStateOf(const std::u16string& StyleName, const std::u16string& Name, float Scale);
  // The icon Name of the "icons" section rendered at Width x Height; null when there is no such
  // icon or it has nothing to draw.
  RefPtr<TImage> GetIcon(const std::u16string& Name, int32_t Width, int32_t Height, uint32_t DefaultColor,
                         int32_t Angle);

protected:
  void Dispose() override;

private:
  uint32_t ResolveColorAt(const TByteString& Text, uint32_t Default, int32_t Depth);
  uint32_t IconColor(const std::u16string& Text, uint32_t Default) { return GetNamedColor(Text, Default); }
  TIniObject* FindStateBlock(TIniList* Section, const std::u16string& Name);
  TStyleState* CachedState(TIniObject* Block, int32_t Index, float Scale);
};

// How deep colour roles may name other roles before the chain counts as a ring.
inline constexpr int32_t MaxColorRoleDepth = 16;

// The first of the candidate files that exists and opens, else the built-in sheet.
RefPtr<TStream> OpenStyleSheet(std::span<const std::u16string> Candidates);
// The store of a scheme (0 light, 1 dark), built on first use from "styles.txt" beside the
// program, else the built-in sheet; kept for the life of the process.
TStylesStore* GetStylesStore(uint8_t Scheme);

// Lets the program pick another section for a style name; null answers leave the choice to the
// document.
using TStyleSectionHook = TIniSection* (*)(TStylesStore* Store, const std::u16string& Name);
extern constinit TStyleSectionHook StyleSectionHook;
// The light scheme's buttons: "btn" and "spdbtn" read "light_btn" and "light_spdbtn" when the
// sheet has them.
TIniSection* LightSectionHook(TStylesStore* Store, const std::u16string& Name);

// Moves View to State's view of Width x Height; a null State drops the view. True when View
// changed.
bool ReplaceStateView(TStyleState* State, RefPtr<TStageView>& View, int32_t Width, int32_t Height);

void Initialize_kvControlStyles();
void Finalize_kvControlStyles();

}  // namespace app
