// System bitmap stores, mip generation by halving, images over bitmaps and rotation hooks.
#include "imaging/SysImage.h"

#include <algorithm>

#include "foundation/BaseUtils.h"
#include "foundation/kxLog.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysBoxReduce.h"

namespace app {

// 2^28 is 268435456 pixels, exactly 16384 x 16384; CheckWholePictureArea compares inclusively, so
// a picture of that size still passes and one more row is refused.
int64_t MaxWholePictureArea = int64_t(1) << 28;
int64_t EagerDecodeArea = int64_t(1) << 24;

namespace {
// Initialized at compile time, so the flag is valid even if Initialize_SysImage is called while
// other static objects are still being constructed.
constinit bool Installed = false;
}

// The window is clamped to the bitmap before anything is created. On a 100 x 80 bitmap, {-10, 20,
// 50, 200} becomes {0, 20, 50, 80} and gives a 50 x 60 copy. A window wholly outside, or with its
// edges reversed, ends with Right <= Left or Bottom <= Top and gives null, as does a null Bitmap,
// so callers may pass on the result of a failed decode unchecked.
RefPtr<TSysBitmap> CopyBitmapWindow(TBitmap* Bitmap, const TRect& Window) {
  if (!Bitmap) return nullptr;
  const TRect W{std::max(Window.Left, 0), std::max(Window.Top, 0), std::min(Window.Right, Bitmap->Width),
                std::min(Window.Bottom, Bitmap->Height)};
  if (W.Right <= W.Left || W.Bottom <= W.Top) return nullptr;
  RefPtr<TSysBitmap> Copy = CreateSysBitmap(W.Right - W.Left, W.Bottom - W.Top, Bitmap->PixelFormat);
  Copy->CopyRect({0, 0, Copy->Width, Copy->Height}, Bitmap, {W.Left, W.Top}, 0);
  return Copy;
}

// The sides are 64-bit so that the product of any two 32-bit sides a file announces cannot
// overflow and slip under the limit.
void CheckWholePictureArea(const std::u16string& Name, int64_t Width, int64_t Height) {
  if (Width * Height <= MaxWholePictureArea) return;
  throw EPictureTooLarge(u"The picture \"" + Name + u"\" is damaged: its " + IntToStr(Width) + u" x " +
                         IntToStr(Height) + u" pixels must be read whole, and that is more than the " +
                         IntToStr(MaxWholePictureArea) + u" pixels a picture may have.");
}

// Near edges round down and far edges round up, so the result covers every block the window
// touches even partly. With Steps 2, {5, 3, 9, 8} becomes {1, 0, 3, 2}: 5 >> 2 = 1, 3 >> 2 = 0, (9
// + 3) >> 2 = 3, (8 + 3) >> 2 = 2.
TRect CoarserWindow(const TRect& Window, int32_t Steps) {
  if (Steps <= 0) return Window;
  // The cap keeps the shifts defined for any Steps. The sums are made in 64 bits because a far
  // edge of INT32_MAX, as in WholeLevel, plus Block - 1 would overflow 32.
  Steps = std::min(Steps, 30);
  const int64_t Block = int64_t(1) << Steps;
  auto Down = [Steps](int32_t V) { return static_cast<int32_t>(int64_t(V) >> Steps); };
  auto Up = [Steps, Block](int32_t V) { return static_cast<int32_t>((int64_t(V) + Block - 1) >> Steps); };
  return {Down(Window.Left), Down(Window.Top), Up(Window.Right), Up(Window.Bottom)};
}

TSysBitmapStore::TSysBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* PixelFormat,
                                 const TStoreHook& Hook) {
  Params.Name = Name;
  Params.Width = Size.Width;
  Params.Height = Size.Height;
  Params.PixelFormat = PixelFormat;
  // Runs only after Params is filled, because the hook procedure gets a pointer to them and may
  // change them: for a picture to be turned by a quarter, Params holds the turned size from here
  // on, which DecodedSize undoes.
  if (Hook.Proc) LevelHook = Hook.Proc(Hook.Data, &Params);
}

// When a direct bitmap is asked for and the level is only a row view over one, the bitmap inside
// the view is offered first. If that does not suit, the view itself is tried like any other
// bitmap.
TBitmap* TSysBitmapStore::SelectBitmap(TBitmap* Bitmap, const TBitmapClass* BitmapClass, TPixelFormat* PixelFormat) {
  if (BitmapClass != nullptr && BitmapClass->InheritsFrom(&TDirectBitmap::Class))
    if (auto* W = dynamic_cast<TSysDirectWrapper*>(Bitmap))
      if (TBitmap* Inner = inherited::SelectBitmap(W->Bitmap.Get(), BitmapClass, PixelFormat)) return Inner;
  return inherited::SelectBitmap(Bitmap, BitmapClass, PixelFormat);
}

// Asks LoadLevel first and halves the next finer level only when that gives no bitmap. A loaded
// level is returned in the form the decoder made it, whatever PixelFormat and BitmapClass ask;
// these two steer only the halving. LevelHook is applied to loaded levels alone: a halved level
// does not pass through it here.
void TSysBitmapStore::GetMipLevel(TMipLevel& Rec, int32_t Level, TPixelFormat* PixelFormat,
                                  const TBitmapClass* BitmapClass) {
  APP_ASSERT(Level >= 0, u"TSysBitmapStore.GetMipLevel - Index<0");
  Rec = TMipLevel{};
  LoadLevel(Rec, Level);
  if (Rec.Bitmap) {
    Rec.Bitmap->Progress = Progress;
    if (LevelHook) {
      LevelHook(this, Rec);
      // The hook may have put another bitmap in Rec, which does not have the store's progress yet.
      if (Rec.Bitmap) Rec.Bitmap->Progress = Progress;
    }
    return;
  }
  if (Level == 0) return;  // the decoder gave nothing to halve from

  APP_ASSERT(Params.PixelFormat != nullptr);
  // F is the format the halving works in, G the format of the result. Alpha pictures are averaged
  // premultiplied so that the colour of transparent pixels does not bleed: opaque red beside fully
  // transparent blue would average to purple in straight form, but stays red at half alpha this
  // way. The result is premultiplied only when asked for, else straight.
  TPixelFormat* F;
  TPixelFormat* G;
  if (Params.PixelFormat->HasAlpha) {
    F = PixelFormatA8r8g8b8;
    G = PixelFormat == PixelFormatA8r8g8b8 ? PixelFormatA8r8g8b8 : PixelFormatA8R8G8B8;
  } else {
    F = G = PixelFormatR8G8B8;
  }

  TSysBitmap* Source = nullptr;
  // Holds the converted copy of level 0 until the halving is done; Source is a plain pointer and
  // does not keep it alive.
  RefPtr<TSysBitmap> Temp;
  // Level 0 is taken in whatever format it has, to avoid a conversion when it is already in F. An
  // opaque level 0 in another format leaves Source null and is asked for again in F below.
  if (Level == 1) {
    TBitmap* L0 = GetLevelBitmap(0, nullptr, nullptr);
    auto* Sys0 = dynamic_cast<TSysBitmap*>(L0);
    if (Sys0 != nullptr && L0->PixelFormat == F) {
      Source = Sys0;
    } else if (F == PixelFormatA8r8g8b8) {
      // A premultiplied copy: the converters premultiply from "A8R8G8B8" and keep data that is
      // premultiplied already; any other straight format is premultiplied after the copy.
      Temp = CreateSysBitmap(L0->Width, L0->Height, F);
      APP_ASSERT(Temp != nullptr);
      Temp->Progress = Progress;
      const bool Straight = !L0->PixelFormat->Premultiplied && L0->PixelFormat != PixelFormatA8R8G8B8;
      Temp->CopyRect(TRect{0, 0, L0->Width, L0->Height}, L0, TPoint{0, 0}, Straight ? 256 : 0);
      Source = Temp.Get();
    }
  }
  if (Source == nullptr) {
    // For levels above 1 this asks for the previous level in the working format, which may in turn
    // have to be made the same way, down to the finest level needed.
    Source = dynamic_cast<TSysBitmap*>(GetLevelBitmap(Level - 1, F, &TSysBitmap::Class));
    APP_ASSERT(Source != nullptr);
  }

  // Rounding up keeps a side at 1 or more and agrees with ReducedExtent, so halved and directly
  // decoded levels have the same size: 13 gives 7, 4, 2, and ceil(13 / 8) is 2 as well.
  const int32_t W = (Source->Width + 1) / 2, H = (Source->Height + 1) / 2;
  if (auto* Uniform = dynamic_cast<TUniformBitmap*>(Source)) {
    // A picture that could not be made stays one colour at every level, a row of each.
    Rec.Bitmap = Uniform->Resized({W, H}, G);
    Rec.Owned = true;
    Rec.Level = Level;
    return;
  }
  RefPtr<TSysBitmap> Target;
  // The caller's bitmap class is honoured only when it is a system bitmap and the format asked for
  // is the one produced, since the halving writes into Target as a TSysBitmap.
  if ((PixelFormat == nullptr || PixelFormat == G) && BitmapClass != nullptr &&
      BitmapClass->InheritsFrom(&TSysBitmap::Class)) {
    RefPtr<TBitmap> B = BitmapFactory(W, H, G, BitmapClass, nullptr, Progress);
    Target = dynamic_cast<TSysBitmap*>(B.Get());
  } else {
    Target = CreateSysBitmap(W, H, G);
  }
  APP_ASSERT(Target != nullptr, u"TSysBitmapStore.GetMipLevel - Bitmap not Created");
  Target->Progress = Progress;

  if (F->BitsPerPixel == 24) {
    HalveBitmap24(Source, Target.Get());
  } else if (F->BitsPerPixel == 32) {
    if (F == G) {
      HalveBitmap32(Source, Target.Get());
    } else {
      // The average must be made in premultiplied form and only then turned straight, so it goes
      // through a bitmap of its own; writing it directly into Target would label premultiplied
      // values as straight.
      RefPtr<TSysBitmap> Half = CreateSysBitmap(W, H, F);
      APP_ASSERT(Half != nullptr);
      HalveBitmap32(Source, Half.Get());
      Target->CopyFrom(Half.Get());
    }
  } else {
    APP_ASSERT(false, u"TSysBitmapStore.GetMipLevel - Invalid PixelFormat");
  }
  Rec.Bitmap = std::move(Target);
  Rec.Owned = true;
  Rec.Level = Level;
}

bool TSysBitmapStore::HasFinerLevel(int32_t Level) {
  // Levels is read under LevelLock; the scope guard releases it on both return paths.
  EnterLock(LevelLock);
  ScopeExit Leave([this] { LeaveLock(LevelLock); });
  for (int32_t I = 0; I < Level && I < Length(Levels); ++I)
    if (Levels[size_t(I)].Count > 0) return true;
  return false;
}

bool TSysBitmapStore::HasLevel(int32_t Level) {
  EnterLock(LevelLock);
  ScopeExit Leave([this] { LeaveLock(LevelLock); });
  return Level < Length(Levels) && Levels[size_t(Level)].Count > 0;
}

TBitmapSize TSysBitmapStore::DecodedSize() const {
  // Orientations 6 and 8 are the quarter turns, which swap the sides: a picture shown at 3000 x
  // 4000 was decoded at 4000 x 3000. Other values leave the size as it is.
  const bool Quarter = Params.Orientation == 6 || Params.Orientation == 8;
  return Quarter ? TBitmapSize{Params.Height, Params.Width} : TBitmapSize{Params.Width, Params.Height};
}

TRect TSysBitmapStore::WithinLevel(int32_t Level, const TRect& Window) const {
  return LevelWindow(DecodedSize(), Level, Window);
}

// With this answer GetLevelWindow copies from a whole level and does not reach DecodeLevelWindow,
// so a derived store that decodes parts has to override both.
bool TSysBitmapStore::DecodesLevel(int32_t) { return false; }

RefPtr<TSysBitmap> TSysBitmapStore::DecodeLevelWindow(int32_t, const TRect&) { return nullptr; }

RefPtr<TSysBitmap> TSysBitmapStore::GetLevelWindow(int32_t Level, const TRect& Window) {
  if (Level < 0) return nullptr;
  const int32_t Asked = Level;
  Level = WithinCeiling(Level);
  // A level raised to the ceiling needs its window scaled by the same number of steps: {100, 60,
  // 300, 200} asked at level 0 with a ceiling of 2 becomes {25, 15, 75, 50}. The cut uses Params,
  // the turned size, because callers think in the picture as shown.
  const TRect W = LevelWindow({Params.Width, Params.Height}, Level, CoarserWindow(Window, Level - Asked));
  // Testing one axis is enough, as LevelWindow gives all zeros when nothing is left.
  if (W.Right <= W.Left) return nullptr;
  // A hook that does more than turn the levels is known only as a whole level's.
  const bool Turned = LevelHook && Params.Orientation != 1;
  // HasLevel is asked separately because DecodesLevel can be true for a level already held:
  // TReducingBitmapStore looks only at finer levels, or at none when DecodesEveryLevel is set.
  if ((LevelHook && !Turned) || HasLevel(Level) || !DecodesLevel(Level))
    return CopyBitmapWindow(GetBitmap(Level, nullptr, &TSysBitmap::Class), W);
  RefPtr<TSysBitmap> B;
  try {
    B = Turned ? DecodeTurnedWindow(Level, W) : DecodeLevelWindow(Level, W);
  } catch (const std::exception& E) {
    LogUndecoded(E);
  }
  // A decode that raised and one that returned null end alike, in an empty bitmap of the part's
  // size; only the first is logged.
  return B ? B : EmptyBitmap({W.Right - W.Left, W.Bottom - W.Top});
}

namespace {

// The part of a picture of Size (as decoded) that turns into the part W of the picture turned
// by Orientation (W in the turned picture's pixels).
TRect UnturnedWindow(uint8_t Orientation, const TBitmapSize& Size, const TRect& W) {
  switch (Orientation) {
    case 3: return {Size.Width - W.Right, Size.Height - W.Bottom, Size.Width - W.Left, Size.Height - W.Top};
    case 6: return {W.Top, Size.Height - W.Right, W.Bottom, Size.Height - W.Left};
    case 8: return {Size.Width - W.Bottom, W.Left, Size.Width - W.Top, W.Right};
    default: return W;
  }
}

}  // namespace

RefPtr<TSysBitmap> TSysBitmapStore::DecodeTurnedWindow(int32_t Level, const TRect& W) {
  // The decoded size is reduced to the level first, since W and the window passed on are both in
  // that level's pixels.
  const TBitmapSize Decoded = ReducedSize(DecodedSize(), Level);
  RefPtr<TSysBitmap> Part = DecodeLevelWindow(Level, UnturnedWindow(Params.Orientation, Decoded, W));
  if (!Part) return nullptr;
  // One colour (a part that could not be made) is the same turned: only its size turns.
  if (auto* Uniform = dynamic_cast<TUniformBitmap*>(Part.Get()))
    return Uniform->Resized({W.Right - W.Left, W.Bottom - W.Top}, Uniform->PixelFormat);
  TMipLevel Rec;
  Rec.Bitmap = std::move(Part);
  Rec.Bitmap->Progress = Progress;
  // The part belongs to this call alone, so the hook may turn it in place instead of copying it
  // first.
  Rec.Owned = true;
  Rec.Level = Level;
  LevelHook(this, Rec);
  return RefPtr<TSysBitmap>(dynamic_cast<TSysBitmap*>(Rec.Bitmap.Get()));
}

RefPtr<TSysBitmap> StoreLevelWindow(TBitmapStore* Store, int32_t Level, const TRect& Window) {
  if (!Store || Level < 0) return nullptr;
  if (auto* Sys = dynamic_cast<TSysBitmapStore*>(Store)) return Sys->GetLevelWindow(Level, Window);
  return CopyBitmapWindow(Store->GetBitmap(Level, nullptr, &TSysBitmap::Class), Window);
}

void TSysBitmapStore::LogUndecoded(const std::exception& Why) {
  // Without a global log the reason is dropped and the caller goes on as usual.
  if (TLog* L = GetGlobalLog()) L->Add(u"Picture \"" + Params.Name + u"\" not decoded: " + ExceptionReportText(Why));
}

RefPtr<TSysBitmap> TSysBitmapStore::UndecodedLevel(int32_t Level, const std::exception& Why) {
  LogUndecoded(Why);
  return EmptyLevelBitmap(Level);
}

RefPtr<TSysBitmap> TSysBitmapStore::EmptyLevelBitmap(int32_t Level) {
  // Uses the turned size in Params, which is why the rotation hooks must leave uniform bitmaps
  // alone: turning one again would swap its sides back.
  return EmptyBitmap(ReducedSize({Params.Width, Params.Height}, Level));
}

RefPtr<TSysBitmap> TSysBitmapStore::EmptyBitmap(const TBitmapSize& Size) {
  TPixelFormat* Format = Params.PixelFormat->HasAlpha ? PixelFormatA8r8g8b8 : Params.PixelFormat;
  return New<TUniformBitmap>(Size, Format);
}

// ---------------------------------------------------------------------------------------------

void TReducingBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  if (Decoded && DecodedLevel == Level) {
    // Moved out rather than shared, so the store keeps no second reference. From then on
    // DecodesLevel judges by the level cache alone.
    Rec.Bitmap = std::move(Decoded);
    Rec.Owned = true;
    Rec.Level = Level;
    return;
  }
  // The picture decoded at opening, or a finer level asked for before, is halved.
  if (!DecodesLevel(Level)) return;
  RefPtr<TSysBitmap> B;
  try {
    // Any standard exception ends here as an empty level, so damaged data found after opening does
    // not reach whoever asked for the level.
    B = DecodeLevel(Level);
  } catch (const std::exception& E) {
    B = UndecodedLevel(Level, E);
  }
  // A damaged picture shows as an empty one of the level's size.
  if (!B) B = EmptyLevelBitmap(Level);
  Rec.Bitmap = std::move(B);
  Rec.Owned = true;
  Rec.Level = Level;
}

bool TReducingBitmapStore::DecodesLevel(int32_t Level) {
  if (Decoded && DecodedLevel == Level) return false;
  // With level 0 decoded at opening, level 2 is halved and this is false. With only level 3
  // cached, level 1 is decoded, because a coarser level cannot supply a finer one.
  return DecodesEveryLevel || !((Decoded && DecodedLevel < Level) || HasFinerLevel(Level));
}

RefPtr<TSysBitmap> TReducingBitmapStore::DecodeLevelWindow(int32_t Level, const TRect& Window) {
  // A null from DecodeLevel passes through as null, which GetLevelWindow turns into an empty part.
  return CopyBitmapWindow(DecodeLevel(Level).Get(), Window);
}

void TReducingBitmapStore::Dispose() {
  Decoded.Reset();
  Data.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

namespace {
// The check has to happen while the constructor arguments are evaluated: the base class
// initializer reads the bitmap's size and format before any constructor body could test the
// pointer.
TBitmap* CheckedBitmap(TBitmap* B) {
  APP_ASSERT(B != nullptr);
  return B;
}
}  // namespace

TWrapperBitmapStore::TWrapperBitmapStore(const std::u16string& Name, RefPtr<TBitmap> Bitmap, const TStoreHook& Hook)
    : TWrapperBitmapStore(CheckedBitmap(Bitmap.Get()), std::move(Bitmap), Name, Hook) {}

// Checked is Bitmap, already checked (the reference binds without moving it).
TWrapperBitmapStore::TWrapperBitmapStore(TBitmap* Checked, RefPtr<TBitmap>&& Bitmap, const std::u16string& Name,
                                         const TStoreHook& Hook)
    : TSysBitmapStore(Name, {Checked->Width, Checked->Height}, Checked->PixelFormat, Hook),
      WrappedBitmap(std::move(Bitmap)) {}

int32_t TWrapperBitmapStore::CeilingLevel() { return 0; }

void TWrapperBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  // Other levels are left without a bitmap, which makes GetMipLevel halve them.
  if (Level != 0) return;
  Rec.Bitmap = WrappedBitmap;
  // Not owned, so a hook that works in place has to clone first and the caller's bitmap keeps its
  // pixels.
  Rec.Owned = false;
  Rec.Level = 0;
}

void TWrapperBitmapStore::Dispose() {
  // The level cache lists the wrapped bitmap as not its own, so it goes after the cache has
  // been emptied.
  RefPtr<TBitmap> B = std::move(WrappedBitmap);
  inherited::Dispose();
  B.Reset();
}

// ---------------------------------------------------------------------------------------------

RefPtr<TImage> SysImageFromBitmap(RefPtr<TBitmap> Bitmap, const std::u16string& Name) {
  if (Bitmap == nullptr) return nullptr;
  // The store draws from system bitmaps: a direct bitmap gets a row view holding it, any other
  // kind is copied into one.
  if (auto* D = dynamic_cast<TDirectBitmap*>(Bitmap.Get())) {
    // The view takes its own reference to the direct bitmap before the assignment releases this
    // one. TSysBitmapStore::SelectBitmap can later hand out the direct bitmap from inside the
    // view.
    Bitmap = New<TSysDirectWrapper>(RefPtr<TDirectBitmap>(D));
  } else if (dynamic_cast<TSysBitmap*>(Bitmap.Get()) == nullptr) {
    RefPtr<TSysBitmap> Copy = CreateSysBitmapOfSize({Bitmap->Width, Bitmap->Height}, Bitmap->PixelFormat);
    APP_ASSERT(Copy != nullptr);
    Copy->CopyFrom(Bitmap.Get());
    Bitmap = std::move(Copy);
  }
  RefPtr<TWrapperBitmapStore> Store = New<TWrapperBitmapStore>(Name, std::move(Bitmap), TStoreHook{});
  return New<TImage>(Store.Get());
}

namespace {

// Brings the holder's bitmap to a TSysBitmap in "A8R8G8B8" or "R8G8B8".
void ToWorkingBitmap(TBitmapStore* Store, TOwnedBitmap& Holder, bool NeedOwned) {
  APP_ASSERT(Holder.Bitmap != nullptr);
  TBitmap* B = Holder.Bitmap.Get();
  TPixelFormat* F = B->PixelFormat->HasAlpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  const TBitmapProgress P = Store ? Store->Progress : TBitmapProgress{};
  // Format, kind and ownership must all fit to skip the clone; a premultiplied bitmap, for
  // instance, is converted to straight alpha here.
  if (B->PixelFormat == F && dynamic_cast<TSysBitmap*>(B) != nullptr && (Holder.Owned || !NeedOwned)) return;
  RefPtr<TBitmap> C = B->CloneAs(F, &TSysBitmap::Class, P);
  APP_ASSERT(C != nullptr);
  Holder.Bitmap = std::move(C);
  Holder.Owned = true;
}

// A level of one colour (a picture that could not be made) is made at the store's size, which the
// hook that turns the store's levels has turned already: it stays as it is.
bool IsUniform(const TOwnedBitmap& Holder) { return dynamic_cast<TUniformBitmap*>(Holder.Bitmap.Get()) != nullptr; }

template <bool Clockwise>
void Rotate90Hook(TBitmapStore* Store, TOwnedBitmap& Holder) {
  if (IsUniform(Holder)) return;
  // The source is only read and the turned pixels go into a new bitmap, so one that is not owned
  // will do.
  ToWorkingBitmap(Store, Holder, false);
  auto* S = static_cast<TSysBitmap*>(Holder.Bitmap.Get());
  // The sides are swapped: a 4000 x 3000 source needs a 3000 x 4000 target.
  RefPtr<TSysBitmap> D = CreateSysBitmap(S->Height, S->Width, S->PixelFormat);
  APP_ASSERT(D != nullptr);
  if (Store) S->Progress = Store->Progress;
  if (S->PixelFormat->BytesPerPixel == 4) {
    if (Clockwise) RotateRightBitmap32(S, D.Get());
    else RotateLeftBitmap32(S, D.Get());
  } else {
    if (Clockwise) RotateRightBitmap24(S, D.Get());
    else RotateLeftBitmap24(S, D.Get());
  }
  // Replaced only after the rotation, since S points into the bitmap the holder releases here.
  Holder.Bitmap = std::move(D);
  Holder.Owned = true;
}

}  // namespace

void SysRotateImageBitmap180(TBitmapStore* Store, TOwnedBitmap& Holder) {
  if (IsUniform(Holder)) return;
  // The half turn swaps pixels within the same bitmap, so the holder must own it; otherwise a
  // bitmap wrapped by a store would itself be turned.
  ToWorkingBitmap(Store, Holder, true);
  auto* S = static_cast<TSysBitmap*>(Holder.Bitmap.Get());
  if (S->PixelFormat->BytesPerPixel == 4) Rotate180Bitmap32(S);
  else Rotate180Bitmap24(S);
}

void SysRotateImageBitmap90CW(TBitmapStore* Store, TOwnedBitmap& Holder) { Rotate90Hook<true>(Store, Holder); }
void SysRotateImageBitmap90CCW(TBitmapStore* Store, TOwnedBitmap& Holder) { Rotate90Hook<false>(Store, Holder); }

void Initialize_SysImage() {
  if (Installed) return;
  // Set before the other modules are initialized, so a call that comes back here meanwhile returns
  // at once, and repeated calls register the finalizer once.
  Installed = true;
  Initialize_SysBitmap();
  Initialize_kvImage();
  ImageFromBitmap = &SysImageFromBitmap;
  RotateImageBitmap180 = &SysRotateImageBitmap180;
  RotateImageBitmap90CW = &SysRotateImageBitmap90CW;
  RotateImageBitmap90CCW = &SysRotateImageBitmap90CCW;
  RegisterModuleFinalizer(&Finalize_SysImage);
}

void Finalize_SysImage() {
  if (!Installed) return;
  // Clearing the flag lets Initialize_SysImage install the functions again later; until then the
  // pointers are null and must not be called.
  Installed = false;
  ImageFromBitmap = nullptr;
  RotateImageBitmap180 = RotateImageBitmap90CW = RotateImageBitmap90CCW = nullptr;
}

}  // namespace app
