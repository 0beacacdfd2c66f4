// The style sheet's stores, style items and resolved states; see kvControlStyles.h.
#include "controls/kvControlStyles.h"

#include <algorithm>
#include <cmath>

#include "controls/kvColorParamUtils.h"
#include "controls/kvVectorIcons.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxFileUtils.h"
#include "imaging/kvImage.h"
#include "text/kvTextServices.h"

namespace app {

constinit TStyleSectionHook StyleSectionHook = nullptr;

namespace {

struct TStoreSlot {
  TStylesStore* Store = nullptr;  // owned; released by the module's finalisation
  bool Tried = false;             // a failed build is not repeated
};
// Indexed by scheme number, so each scheme is built, or fails, on its own.
TStoreSlot Stores[2];
bool Initialized = false;

// The mask drops the alpha byte: fonts get only the 24-bit colour.
TFColor ColorBytes(uint32_t C) {
  TFColor F;
  ColorToRGBBytes(F, C & 0x00FFFFFFu);
  return F;
}

// The cache key of a scale: "%idx" at exactly 1, else followed by the scale in hundredths.
std::u16string ScaleKey(float Scale) {
  if (Scale == 1.0f) return u"%idx";
  // A scale of 1.25 gives "%idx125" and 0 gives "%idx0". Scales that round to the same hundredth
  // share a key, and so share a cached state.
  const std::string Digits = std::to_string(Round32(static_cast<double>(Scale) * 100));
  return u"%idx" + std::u16string(Digits.begin(), Digits.end());
}

// The stream is needed only while the constructor reads the sheet, and its reference ends on
// return.
RefPtr<TStylesStore> BuildStore(std::u16string_view SchemeName) {
  const std::u16string Candidates[] = {ExpandFilePath(u"styles.txt"),
                                       ExpandFilePath(u"%KVROOT%\\Src\\Composite\\Controls\\styles.txt")};
  RefPtr<TStream> S = OpenStyleSheet(Candidates);
  return New<TStylesStore>(S.Get(), SchemeName);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStyleState

TStyleState::TStyleState(TStylesStore* AStore, float AScale, TIniObject* AObj)
    : Store(AStore), Scale(AScale), Obj(AObj) {}

// Needs the store's defaults and scheme colours, so it can run only once the store is constructed.
// Values missing from the block fall back to those defaults.
void TStyleState::ReadValues() {
  const uint32_t Colour = Store->ResolveColor(IniGetBytes(Obj->FindKey(u"color")), Store->DefColor);
  Fone = Store->ResolveColor(IniGetBytes(Obj->FindKey(u"fone")), Store->DefFone);
  Font = Store->DefaultFont;
  Font.Color = ColorBytes(Colour);
  Font.BkColor = ColorBytes(Fone);
  Font.Transparent = true;
  // Without a "framecolor" of its own the frame takes the text colour, which is why Colour is
  // resolved first.
  FrameColor = Store->ResolveColor(IniGetBytes(Obj->FindKey(u"framecolor")), Colour);
  Typ = IniGetBytes(Obj->FindKey(u"typ")).CompareText(u"9patch") == 0 ? 1 : 0;
}

// Copies Fone and FrameColor into the generator, so ReadValues must have run before. Missing
// "frame" and "round" keys count as 0, which gives a plain box without a frame.
void TStyleState::CreateGenerator() {
  APP_ASSERT(Scale > 0, u"TStyleState.Scale=0");
  // A nine-patch state has no picture of its own here: it draws as the box its colours describe
  // rather than stopping every control that shows it.
  Generator = New<TBoxGenerator>(Scale, Fone, FrameColor, static_cast<float>(IniGetFloat(Obj->FindKey(u"frame"), 0)),
                                 static_cast<float>(IniGetFloat(Obj->FindKey(u"round"), 0)));
}

RefPtr<TStageView> TStyleState::GetView(int32_t Width, int32_t Height) {
  // A state made for its colours alone has no generator yet. Asking it for a view while its scale
  // is still 0 trips the assertion in CreateGenerator.
  if (!Generator) CreateGenerator();
  return Generator->GetView(Width, Height);
}

void TStyleState::Dispose() {
  Generator.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TStyleItem

TStyleState* TStyleItem::GetState(const std::u16string& AName, float Scale) {
  // Uses the section chosen when the item was made, so the hook is not asked again.
  return Store->GetState(Section, AName, Scale);
}

void TStyleItem::Dispose() {
  if (Styles) {
    // Emptied before the release, so the list lets go of its styles even if someone else still
    // holds it.
    Styles->Clear();
    Styles.Reset();
  }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TStylesStore

TStylesStore::TStylesStore(TStream* Stream, std::u16string_view SchemeName) {
  Ini = New<TIniFile>();
  IniLoadFromStream(Ini.Get(), Stream);  // a sheet that does not read leaves the document empty
  ColorSection = Ini->ForceSection(SchemeName);
  DefaultSection = Ini->ForceSection(u"default");
  DefaultDef = DefaultSection->FindObject(u"def");
  // The block has to live on in the document: the temporary reference ends with this statement and
  // DefaultDef does not count one. GetState relies on this block as its last resort.
  if (!DefaultDef) DefaultDef = New<TIniObject>(DefaultSection, u"def", u"").Get();
  if (FontUtils) FontUtils->GetDefaultFont(DefaultFont);
  // The order matters from here on. The two defaults below may be shades, and GetShade mixes
  // MinColor and MaxColor, so both ends must be known first.
  MinColor = GetNamedColor(u"min", 0xFFFFFFFFu);
  MaxColor = GetNamedColor(u"max", 0xFF000000u);
  DefFone = ResolveColor(IniGetBytes(DefaultDef->FindKey(u"fone")), MinColor);
  DefColor = ResolveColor(IniGetBytes(DefaultDef->FindKey(u"color")), MaxColor);
  // The scheme is judged by the average of the three colour bytes of "min", not by its name:
  // 0xFF202020 averages 32 and counts as dark, 0xFFF0F0F0 averages 240 and does not.
  Dark = ((MinColor & 0xFF) + ((MinColor >> 8) & 0xFF) + ((MinColor >> 16) & 0xFF)) / 3 < 128;
}

// The icon loader goes first because its colour callback is bound to this store. States go before
// Ini because they point at blocks of the document, and the map goes before the items because it
// does not count its references.
void TStylesStore::Dispose() {
  Icons.Reset();
  States.clear();
  ItemMap = TObjMap();
  // Unlinked one by one: a long list must not release itself recursively.
  while (Items) {
    RefPtr<TStyleItem> Next = std::move(Items->Next);
    Items = std::move(Next);
  }
  Ini.Reset();
  inherited::Dispose();
}

// Works on all four bytes, alpha included. From 0xFFFFFFFF to 0xFF000000 a shade of 0.25 moves
// each colour byte by -63.75, rounded to -64, and gives 0xFFBFBFBF.
uint32_t TStylesStore::GetShade(float F) const {
  uint32_t R = 0;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    const int32_t C0 = static_cast<int32_t>((MinColor >> Shift) & 0xFF);
    const int32_t C1 = static_cast<int32_t>((MaxColor >> Shift) & 0xFF);
    // Far outside 0 .. 1 every channel has reached its bound long before the number overflows.
    const double Step = std::clamp(static_cast<double>(C1 - C0) * F, -1024.0, 1024.0);
    R |= static_cast<uint32_t>(std::clamp(C0 + Round32(Step), 0, 255)) << Shift;
  }
  return R;
}

uint32_t TStylesStore::ResolveColor(const TByteString& Text, uint32_t Default) {
  return ResolveColorAt(Text, Default, 0);
}

// The first byte picks the reading: '#' is a literal colour, '-' or a digit is a shade, and
// anything else names a role whose own value is resolved one level deeper.
uint32_t TStylesStore::ResolveColorAt(const TByteString& Text, uint32_t Default, int32_t Depth) {
  const int32_t N = Text.Length();
  if (N == 0) return Default;
  const uint8_t First = Text.ByteAt(0);
  if (First == '#') return StrToColorDef(Text, Default);
  const auto IsDigit = [&](int32_t I) { return I < N && Text.ByteAt(I) >= '0' && Text.ByteAt(I) <= '9'; };
  if (First == '-' || IsDigit(0)) {
    int32_t End = 1;
    while (IsDigit(End)) ++End;
    // The dot counts only with a digit after it. For "0.25x" End stops at 4, so the trailing text
    // is left out of the number.
    if (End < N && Text.ByteAt(End) == '.' && IsDigit(End + 1)) {
      End += 2;
      while (IsDigit(End)) ++End;
    }
    return GetShade(static_cast<float>(Text.ToFloatDef(0, 0, End)));
  }
  // Depth starts at 0, so at most 16 role lookups are made before the default is returned. This
  // also bounds the recursion.
  if (Depth >= MaxColorRoleDepth) return Default;  // roles naming each other in a ring
  TIniItem* Role = ColorSection->FindKeyBytes(Text);
  if (!Role) return Default;
  return ResolveColorAt(IniGetBytes(Role), Default, Depth + 1);
}

uint32_t TStylesStore::GetNamedColor(const std::u16string& Name, uint32_t Default) {
  if (Name.empty()) return Default;
  // A role wins over reading the name as a value. A role that exists but is empty or cannot be
  // resolved gives Default.
  if (TIniItem* Role = ColorSection->FindKey(Name)) return ResolveColor(IniGetBytes(Role), Default);
  return ResolveColor(TByteString::FromUnicode(Name), Default);
}

// The hook is asked first, then the document, and the default section ends the search, so callers
// get a section even for an unknown style.
TIniSection* TStylesStore::GetSection(const std::u16string& Name) {
  if (StyleSectionHook)
    if (TIniSection* S = StyleSectionHook(this, Name)) return S;
  if (TIniSection* S = Ini->FindSection(Name)) return S;
  return DefaultSection;
}

// Items owns the new item while ItemMap only points to it, so the returned pointer is good until
// the store is disposed. The section is settled here once: a hook installed later does not affect
// items already made.
TStyleItem* TStylesStore::GetStyleItem(const std::u16string& Name) {
  if (TRefObject* Found = ObjMapFind(ItemMap, Name, true)) return static_cast<TStyleItem*>(Found);
  RefPtr<TStyleItem> I = New<TStyleItem>();
  I->Name = TByteString::FromUnicode(Name);
  I->Store = this;
  I->Section = GetSection(Name);
  I->Next = std::move(Items);
  Items = I;
  ObjMapAdd(ItemMap, I->Name, I.Get());
  return I.Get();
}

TIniObject* TStylesStore::FindStateBlock(TIniList* Section, const std::u16string& Name) {
  if (!Section) return nullptr;
  // A key named like the state is an alias. A value such as "btn.hot" is a path through the
  // document, while plain "hot" is an item of the default section. If the target is not an object
  // block, the alias is ignored and the section's own block of that name is tried.
  if (TIniItem* Alias = Section->FindKey(Name)) {
    const std::u16string Target = Alias->GetString();
    TIniItem* T = Target.find(u'.') != std::u16string::npos ? FindPath(Ini.Get(), Target, u'.', false)
                                                             : DefaultSection->FindItem(Target);
    if (auto* O = dynamic_cast<TIniObject*>(T)) return O;
  }
  return Section->FindObject(Name);
}

TStyleState* TStylesStore::CachedState(TIniObject* Block, int32_t Index, float Scale) {
  // The cache keys live in the document, so a sheet may bring keys of its own: an index counts
  // only when it names a state of this very block made for this scale.
  if (Index < 0 || Index >= static_cast<int32_t>(States.size())) return nullptr;
  TStyleState* S = States[static_cast<size_t>(Index)].Get();
  // Compared by address, so an index copied from another block is refused.
  if (S->Obj != Block) return nullptr;
  // Scale 0 accepts a state of any scale, because colours do not depend on it.
  if (Scale != 0 && ScaleKey(S->Scale) != ScaleKey(Scale)) return nullptr;
  return S;
}

// The index of each resolved state is kept as a key in its block, so names that lead to the same
// block share states. Asking first for scale 1 writes the new index under both "%idx" and "%idx0";
// a later request for scale 0 then returns that same state, while 1.5 gets a new one under
// "%idx150".
TStyleState* TStylesStore::GetState(TIniSection* Section, const std::u16string& Name, float Scale) {
  TIniObject* Block = FindStateBlock(Section, Name);
  if (!Block) Block = FindStateBlock(DefaultSection, Name);
  if (!Block) Block = DefaultDef;

  TIniItem* Key = Block->FindOrAddKey(ScaleKey(Scale));
  if (TStyleState* S = CachedState(Block, IniGetInteger(Key, -1), Scale)) return S;

  // A state read for its colours alone becomes the state of the first scale that asks for an image.
  bool FirstOfBlock = false;
  if (Scale > 0) {
    TIniItem* ZeroKey = Block->FindKey(u"%idx0");
    TStyleState* Zero = ZeroKey ? CachedState(Block, IniGetInteger(ZeroKey, -1), 0) : nullptr;
    if (Zero && Zero->Scale == 0) {
      // Changed in place, so whoever already holds this state keeps a valid pointer and can now
      // get images from it. "%idx0" goes on naming it.
      Zero->Scale = Scale;
      Zero->CreateGenerator();
      IniSetInteger(Key, IniGetInteger(ZeroKey, -1));
      return Zero;
    }
    // When no usable colour state exists yet, the state made below also serves requests for scale
    // 0.
    FirstOfBlock = Zero == nullptr;
  }

  RefPtr<TStyleState> S = New<TStyleState>(this, Scale, Block);
  S->ReadValues();
  if (Scale > 0) S->CreateGenerator();
  // Taken before the push, so it is the position the state will have. The stored indices depend on
  // States only growing until Dispose.
  const int32_t Index = static_cast<int32_t>(States.size());
  States.push_back(S);
  IniSetInteger(Key, Index);
  if (FirstOfBlock) IniSetInteger(Block->FindOrAddKey(u"%idx0"), Index);
  return S.Get();
}

TStyleState* TStylesStore::GetStateOf(const std::u16string& StyleName, const std::u16string& Name, float Scale) {
  return GetState(GetSection(StyleName), Name, Scale);
}

RefPtr<TImage> TStylesStore::GetIcon(const std::u16string& Name, int32_t Width, int32_t Height, uint32_t DefaultColor,
                                     int32_t Angle) {
  // Looked up directly and not through GetSection, which would answer with the default section
  // when the sheet has no "icons".
  TIniSection* Section = Ini->FindSection(u"icons");
  TIniObject* Block = Section ? Section->FindObject(Name) : nullptr;
  if (!Block) return nullptr;
  if (!Icons) {
    Icons = New<TVectorIcon>();
    // Lets an icon name its colours by the roles of this scheme, through GetNamedColor.
    Icons->ColorProc = BindMethod<&TStylesStore::IconColor>(this);
  }
  if (!Icons->Load(Block)) return nullptr;
  return Icons->Render(Width, Height, DefaultColor, Angle);
}

// ---------------------------------------------------------------------------------------------

RefPtr<TStream> OpenStyleSheet(std::span<const std::u16string> Candidates) {
  for (const std::u16string& Name : Candidates) {
    if (!FileExists(Name)) continue;
    // A file that exists but does not open is passed over and the next candidate is tried.
    if (RefPtr<TStream> S = kvStream::ReadFile(Name)) return S;
  }
  return New<TStringStream>(BuiltInStyleSheet());
}

TStylesStore* GetStylesStore(uint8_t Scheme) {
  APP_ASSERT(Scheme <= 1);
  TStoreSlot& Slot = Stores[Scheme];
  if (!Slot.Tried) {
    // Set before the build, so a constructor that throws is not run again; each later call then
    // ends in the assertion below.
    Slot.Tried = true;
    try {
      // Detach hands the reference to the slot, and the finaliser gives it back.
      Slot.Store = BuildStore(Scheme == 0 ? u"lightcolors" : u"darkcolors").Detach();
    } catch (const std::exception&) {
      Slot.Store = nullptr;
    }
  }
  APP_ASSERT(Slot.Store != nullptr, u"\"styles.txt\" not found!");
  return Slot.Store;
}

TIniSection* LightSectionHook(TStylesStore* Store, const std::u16string& Name) {
  // Null makes GetSection go on with the plain name, so the dark scheme reads "btn" itself.
  if (Store->Dark || (Name != u"btn" && Name != u"spdbtn")) return nullptr;
  return Store->Ini->FindSection(u"light_" + Name);
}

bool ReplaceStateView(TStyleState* State, RefPtr<TStageView>& View, int32_t Width, int32_t Height) {
  if (!State) {
    if (!View) return false;
    View.Reset();
    return true;
  }
  RefPtr<TStageView> Fresh = State->GetView(Width, Height);
  // Comparing addresses is enough because a generator shares one view per size: the same state and
  // size give the same view while View still holds it.
  if (Fresh == View) return false;  // the extra reference goes with Fresh
  View = std::move(Fresh);
  return true;
}

void Initialize_kvControlStyles() {
  if (Initialized) return;
  Initialized = true;
  StyleSectionHook = &LightSectionHook;
  RegisterModuleFinalizer(&Finalize_kvControlStyles);
}

// The slots are reset along with Tried, so a later request builds a fresh store instead of
// returning a freed one.
void Finalize_kvControlStyles() {
  if (!Initialized) return;
  Initialized = false;
  for (TStoreSlot& Slot : Stores) {
    Free(Slot.Store);
    Slot = TStoreSlot{};
  }
  StyleSectionHook = nullptr;
}

}  // namespace app
