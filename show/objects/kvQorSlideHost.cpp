#include "show/objects/kvQorSlideHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/kvStream.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/PictureSizing.h"
#include "imaging/SourcePixels.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "show/kvQorImageCache.h"
#include "text/kvGlyphCache.h"
#include "text/kvTextProducer2.h"
#include "textobjects/kvQorTextThread.h"
#include "textobjects/kvTextImage.h"
#include "transitions/generators/ButtonGenerator2.h"

namespace app {

namespace {

RefPtr<TImage> ProviderEntry(void* Data, TFileSource*, const std::u16string& Name) {
  return static_cast<TQorSlideHost*>(Data)->ProvideNamedResource(Name);
}

bool StartsWith(const std::u16string& S, std::u16string_view Prefix) {
  return S.size() >= Prefix.size() && std::u16string_view(S).substr(0, Prefix.size()) == Prefix;
}

// A new bitmap, or nil when the size is empty or larger than memory allows.
RefPtr<TSysBitmap> NewBitmap(int32_t W, int32_t H, TPixelFormat* Format) {
  if (W < 1 || H < 1 || CheckedImageBytes(W, H, Format) < 0) return nullptr;
  try {
    return CreateSysBitmap(W, H, Format);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const Exception&) {
    return nullptr;
  }
}

RefPtr<TImage> Wrap(TSysBitmap* Bitmap, const std::u16string& Name) {
  if (!Bitmap || !ImageFromBitmap) return nullptr;
  // The image takes a reference of its own; the caller keeps its one.
  return ImageFromBitmap(Bitmap, Name);
}

bool FullyOpaque(TSysBitmap* B) {
  // The rows of one colour are one row.
  const int32_t Rows = dynamic_cast<TUniformBitmap*>(B) ? std::min(B->Height, 1) : B->Height;
  for (int32_t Y = 0; Y < Rows; ++Y) {
    const uint32_t* Row = B->Row32(Y);
    for (int32_t X = 0; X < B->Width; ++X)
      if ((Row[X] >> 24) != 0xFF) return false;
  }
  return true;
}

// A store whose levels are made from another picture's, which it holds.
class TDerivedBitmapStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  TDerivedBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* Format, RefPtr<TImage> APicture)
      : TSysBitmapStore(Name, Size, Format, TStoreHook{}), Picture(std::move(APicture)) {}

protected:
  RefPtr<TImage> Picture;

  void Dispose() override {
    inherited::Dispose();
    Picture.Reset();
  }
};

// The mask of a picture ("Mask: " and the picture's name), made level by level, and part by part,
// from the same level or part of the picture, asked of it at that level's size: a level of the
// mask costs the picture's level of its size, and a part of one (a shadow's shape) that part of
// the picture's level, so a large picture is never made at a size nobody shows. Whether the
// luminance becomes the alpha (the picture has no alpha, or none that is not opaque) is decided
// once, from the first level made, or, when a part comes first, from a small level of the
// picture, so that no part decides it for the whole.
class TMaskBitmapStore : public TDerivedBitmapStore {
public:
  // The picture is taken by reference: its size is read in the same call that hands it over,
  // and the order in which a call's arguments are made is the compiler's choice.
  TMaskBitmapStore(const std::u16string& Name, const RefPtr<TImage>& APicture)
      : TDerivedBitmapStore(Name, {APicture->Params.Width, APicture->Params.Height}, PixelFormatA8R8G8B8, APicture) {}

  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    // A finer level of the mask is halved rather than made again from the picture.
    if (HasFinerLevel(Level)) return;
    RefPtr<TSysBitmap> Pixels = SourceLevelPart(Picture->Store.Get(), Level, WholeLevel, PixelFormatA8R8G8B8);
    if (Pixels) DecideLuminance(Pixels.Get());
    // A picture that gives nothing masks nothing, at the level's size and a row's cost.
    Rec.Bitmap = Pixels ? Masked(std::move(Pixels)) : EmptyLevelBitmap(Level);
    Rec.Owned = true;
    Rec.Level = Level;
  }

  bool DecodesLevel(int32_t Level) override { return !HasFinerLevel(Level); }

  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override {
    RefPtr<TSysBitmap> Pixels = SourceLevelPart(Picture->Store.Get(), Level, Window, PixelFormatA8R8G8B8);
    if (!Pixels) return nullptr;
    if (Luminance.load() < 0) {
      // The side of the small level the decision is taken from when a part comes first.
      constexpr double DecisionSide = 256;
      const TBitmapSize Size{Params.Width, Params.Height};
      const TShownSize Small = FittedSize(Size, DecisionSide, DecisionSide);
      const int32_t At = LevelForShownSize(Size, Small.Width, Small.Height);
      RefPtr<TSysBitmap> Whole = SourceLevelPart(Picture->Store.Get(), At, WholeLevel, PixelFormatA8R8G8B8);
      DecideLuminance(Whole ? Whole.Get() : Pixels.Get());
    }
    return Masked(std::move(Pixels));
  }

private:
  std::atomic<int32_t> Luminance{-1};  // decided once; the same whichever thread decides it

  void DecideLuminance(TSysBitmap* Pixels) {
    if (Luminance.load() >= 0) return;
    const bool Alpha = Picture->Params.PixelFormat && Picture->Params.PixelFormat->HasAlpha;
    Luminance.store(!Alpha || FullyOpaque(Pixels) ? 1 : 0);
  }

  // Pixels as the mask has them; one colour stays one colour, at a row's cost.
  RefPtr<TSysBitmap> Masked(RefPtr<TSysBitmap> Pixels) {
    if (Luminance.load() != 1) return Pixels;
    if (auto* Uniform = dynamic_cast<TUniformBitmap*>(Pixels.Get())) {
      RefPtr<TSysBitmap> One = CreateSysBitmap(1, 1, PixelFormatA8R8G8B8);
      One->CopyRect({0, 0, 1, 1}, Uniform, {0, 0}, 0);
      LuminanceToAlpha(One.Get());
      return New<TUniformBitmap>(TBitmapSize{Uniform->Width, Uniform->Height}, PixelFormatA8R8G8B8, One->Row8(0));
    }
    LuminanceToAlpha(Pixels.Get());
    return Pixels;
  }
};

// The resource picture of a custom transition stretched to the slide's size, level by level: a
// level is stretched from the coarsest level of the picture still larger than it on both sides,
// so a large picture costs about the slide's size, and a slide drawn small only its level.
class TEffectResourceStore : public TDerivedBitmapStore {
public:
  TEffectResourceStore(const TBitmapSize& SlideSize, RefPtr<TImage> APicture)
      : TDerivedBitmapStore(u"effect resource", SlideSize, PixelFormatR8G8B8, std::move(APicture)) {}

  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    if (HasFinerLevel(Level)) return;
    const TBitmapSize Size = ReducedSize({Params.Width, Params.Height}, Level);
    // The picture as it is shown: stretched over the level.
    const TShownPixels Source = ShownPixels(Picture.Get(), {double(Size.Width), double(Size.Height)}, PixelFormatR8G8B8);
    RefPtr<TSysBitmap> B = Source.Bitmap ? NewBitmap(Size.Width, Size.Height, PixelFormatR8G8B8) : nullptr;
    if (!B) return;
    BilinearStretch(B.Get(), Source.Bitmap.Get());
    Rec.Bitmap = std::move(B);
    Rec.Owned = true;
    Rec.Level = Level;
  }
};

// The "TextWithSize:" placeholder, level by level and part by part: each level is filled and its
// text rendered straight at its own size (the frame and the text's scale halved per level), and a
// part of a level (a shadow's shape) is drawn by itself, so a placeholder drawn small costs what
// it is drawn at. Level 0 is the placeholder at the size its name asks.
class TPlaceholderStore : public TSysBitmapStore {
public:
  TPlaceholderStore(const TBitmapSize& Size, RefPtr<TSimpleVectorText> AText)
      : TSysBitmapStore(u"Sized Text Zaglushka", Size, PixelFormatR8G8B8, TStoreHook{}), Text(std::move(AText)) {
    const TFloatPoint S = Text ? Text->GetBitmapSize(1, 0) : TFloatPoint{};
    const double W = Size.Width, H = Size.Height;
    // The text fits into 90 percent of the width and 20 percent of the height.
    if (S.X > 0 && S.Y > 0) Scale = (W * 0.9) / (H * 0.2) <= double(S.X) / S.Y ? (W * 0.9) / S.X : (H * 0.2) / S.Y;
  }

  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    if (HasFinerLevel(Level)) return;
    RefPtr<TSysBitmap> B = Drawn(Level, WholeLevel);
    if (!B) return;
    Rec.Bitmap = std::move(B);
    Rec.Owned = true;
    Rec.Level = Level;
  }

  bool DecodesLevel(int32_t Level) override { return !HasFinerLevel(Level); }
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override { return Drawn(Level, Window); }

private:
  RefPtr<TSimpleVectorText> Text;
  double Scale = 0;  // of the text at level 0

  // The part Window of level Level (cut to it), drawn by itself.
  RefPtr<TSysBitmap> Drawn(int32_t Level, const TRect& Window) {
    const TBitmapSize Size = ReducedSize({Params.Width, Params.Height}, Level);
    const TRect Part = LevelWindow({Params.Width, Params.Height}, Level, Window);
    RefPtr<TSysBitmap> B = NewBitmap(Part.Right - Part.Left, Part.Bottom - Part.Top, PixelFormatR8G8B8);
    if (!B) return nullptr;
    // Rectangles of the level, drawn into the part.
    auto Fill = [&](int32_t L, int32_t T, int32_t R, int32_t Bottom, uint32_t Color) {
      B->FillRect(TRect{L - Part.Left, T - Part.Top, R - Part.Left, Bottom - Part.Top}, Color);
    };
    const int32_t W = Size.Width, H = Size.Height;
    Fill(0, 0, W, H, 0xFFAAAAAAu);
    // The frame of the full size, its edges taken to the level.
    const int64_t M = std::lround(Params.Height * 0.02), Half = Level == 0 ? 0 : int64_t(1) << (Level - 1);
    auto At = [&](int64_t V) { return int32_t((V + Half) >> Level); };
    Fill(At(M), At(M), At(Params.Width - M), At(Params.Height - M), 0xFF646464u);
    if (Scale > 0) {
      RefPtr<TTextProducer> Producer = New<TTextProducer>();
      Producer->SetVectorText(Text);
      RefPtr<TImage> Rendered = Producer->RenderEx(0xFFAAAAAAu, 0xFF646464u, std::ldexp(Scale, -Level), false, false,
                                                   {0, 0}, u"Text Zaglushka");
      // The text is drawn one to one.
      const TShownPixels T = Rendered ? ShownPixels(Rendered.Get(), NaturalSize({Rendered->Params.Width, Rendered->Params.Height}))
                                      : TShownPixels{};
      if (TBitmap* Shown = T.Bitmap.Get()) {
        const int32_t X = (W - Shown->Width) / 2 - Part.Left, Y = (H - Shown->Height) / 2 - Part.Top;
        B->CopyRect(TRect{X, Y, X + Shown->Width, Y + Shown->Height}, Shown, TPoint{0, 0}, 0);
      }
    }
    return B;
  }
};

// Skips blanks, then reads a field up to ':'; false when no ':' follows.
bool NextField(const std::u16string& S, size_t& At, std::u16string& Field) {
  while (At < S.size() && S[At] == u' ') ++At;
  const size_t Colon = S.find(u':', At);
  if (Colon == std::u16string::npos) return false;
  Field = S.substr(At, Colon - At);
  At = Colon + 1;
  return true;
}

}  // namespace

bool ParseTextWithSize(const std::u16string& Rest, int32_t& Width, int32_t& Height, std::u16string& Text) {
  Width = Height = 0;
  Text.clear();
  size_t At = 0;
  std::u16string W, H;
  if (!NextField(Rest, At, W) || !NextField(Rest, At, H)) return false;
  while (At < Rest.size() && Rest[At] == u' ') ++At;
  Width = StrToIntDef(W, 0);
  Height = StrToIntDef(H, 0);
  Text = Rest.substr(At);
  return true;
}

void LimitPlaceholderSize(int32_t& Width, int32_t& Height) {
  // Show data may ask for any size: a stand-in picture larger than a screen shows nothing more
  // and would take its memory from the pictures that matter. The aspect is kept.
  const double W = Width, H = Height;
  const double K = std::min({1.0, MaxPlaceholderSide / W, MaxPlaceholderSide / H,
                             std::sqrt(MaxPlaceholderPixels / (W * H))});
  if (K >= 1) return;
  Width = std::max(1, static_cast<int32_t>(W * K));
  Height = std::max(1, static_cast<int32_t>(H * K));
}

// ---------------------------------------------------------------------------------------------
// Construction

TQorSlideHost::TQorSlideHost(TFileAccessor* Accessor, bool AOwnsAccessor, const std::u16string& APathToButtons,
                             TGetSlideSize AGetSlideSize, TOwnerCallback AOwnerCallback, TGetSection AGetSection,
                             TGetEffectResource AGetEffectResource) {
  APP_ASSERT(static_cast<bool>(AGetSlideSize), u"SlideHost without GetSlideSize");
  APP_ASSERT(static_cast<bool>(AGetSection), u"SlideHost without GetSection");
  FileAccessor = Accessor;
  OwnsAccessor = AOwnsAccessor;
  PathToButtons = APathToButtons;
  GetSlideSize = AGetSlideSize;
  OwnerCallback = AOwnerCallback;
  GetSection = AGetSection;
  GetEffectResource = AGetEffectResource;
  ButtonProducers = New<TButtonProducerHost>();
  ButtonProducers->Loader = BindMethod<&TQorSlideHost::ResolveButtonFile>(this);
  ReadExeGuid();
  // Registered last: from here on other threads may call the provider.
  if (FileAccessor && FileAccessor->Source) ProviderHandle = AddImageProvider(FileAccessor->Source.Get(), ProviderEntry, this);
}

void TQorSlideHost::ReadExeGuid() {
  std::u16string Name;
  if (RefPtr<TStream> S = FileAccessor ? FileAccessor->OpenFile(u"ExeGUID") : nullptr) {
    // A count of UTF-16 units, then the units; a count the entry cannot hold reads nothing.
    const int64_t Size = S->GetSize();
    uint8_t CountBytes[4] = {};
    if (Size >= 4 && S->Read(CountBytes, 3, 0, 4) == 4) {
      const uint32_t N = uint32_t(CountBytes[0]) | uint32_t(CountBytes[1]) << 8 | uint32_t(CountBytes[2]) << 16 |
                         uint32_t(CountBytes[3]) << 24;
      if (N <= 4096 && 4 + int64_t(N) * 2 <= Size) {
        std::vector<uint8_t> Bytes(size_t(N) * 2);
        if (N == 0 || S->Read(Bytes.data(), int32_t(Bytes.size()) - 1, 0, int32_t(Bytes.size())) == int32_t(Bytes.size()))
          for (uint32_t I = 0; I < N; ++I) Name += char16_t(Bytes[2 * I] | Bytes[2 * I + 1] << 8);
      }
    }
  }
  GetGlyphCache()->SetName(Name);
}

void TQorSlideHost::SetColorProfile(RefPtr<TColorProfile> Profile) {
  std::lock_guard Guard(ProfileLock);
  ColorProfile = std::move(Profile);
}

RefPtr<TColorProfile> TQorSlideHost::GetColorProfile() {
  std::lock_guard Guard(ProfileLock);
  return ColorProfile;
}

void TQorSlideHost::Dispose() {
  // No provider call runs or starts after this: the generators below may go.
  if (ProviderHandle) ProviderHandle->Detach();
  ProviderHandle.Reset();
  ButtonProducers.Reset();
  SetColorProfile(nullptr);
  {
    std::vector<std::pair<std::u16string, RefPtr<TRefObject>>> Gone;  // released outside the lock
    std::lock_guard G(KeptLock);
    Gone.swap(KeptPictures);
  }
  MaskBackground.Reset();
  if (ImageTasks) {
    StopImageTasks(ImageTasks.Get());
    ImageTasks.Reset();
  }
  if (OwnsAccessor) Free(FileAccessor);
  FileAccessor = nullptr;
  std::vector<RefPtr<TAbstractExtractorWrapper>> Wrappers;
  {
    // Released outside the lock: a wrapper's release may ask the host again.
    std::lock_guard<std::mutex> G(WrapperLock);
    Wrappers.swap(ExtractorWrappers);
  }
  Wrappers.clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Named resources

RefPtr<TImage> TQorSlideHost::ProvideNamedResource(const std::u16string& Name) {
  if (StartsWith(Name, u"CustomBtn:")) return RunGenerator(CustomButtonGenerator, Name.substr(10));
  if (StartsWith(Name, u"Button: ")) return RunGenerator(ButtonGenerator, Name.substr(8));
  if (StartsWith(Name, u"Shadow: ")) return RunGenerator(ShadowGenerator, Name.substr(8));
  if (StartsWith(Name, u"Text: ")) {
    if (!FileAccessor) return nullptr;
    RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(Name, ShowFileOpener(FileAccessor));
    return Store ? New<TImage>(Store.Get()) : nullptr;
  }
  if (StartsWith(Name, u"Mask: ")) return MakeMask(Name.substr(6), Name);
  if (StartsWith(Name, u"PresetedMask:")) return RunGenerator(MaskGenerator, Name.substr(13));
  if (StartsWith(Name, u"SlideEffectBuffer:")) return MakeSlideEffectBuffer();
  if (StartsWith(Name, u"EffectResource:")) return MakeEffectResource(Name);
  if (StartsWith(Name, u"TextWithSize:")) return MakeTextWithSize(Name.substr(13));
  return nullptr;
}

RefPtr<TImage> TQorSlideHost::RunGenerator(TGeneratorSlot& Slot, const std::u16string& Rest) {
  TNamedGenerator Make;
  {
    std::lock_guard G(Slot.Lock);
    // The owner may have taken the generator out meanwhile.
    if (!Slot.Make) return nullptr;
    Make = Slot.Make;
    ++Slot.Running;
  }
  ScopeExit Done([&Slot] {
    std::lock_guard G(Slot.Lock);
    if (--Slot.Running == 0) Slot.Idle.notify_all();
  });
  return Make(this, Rest);
}

void TQorSlideHost::InstallGenerator(TGeneratorSlot& Slot, TNamedGenerator Make) {
  std::lock_guard G(Slot.Lock);
  Slot.Make = Make;
}

void TQorSlideHost::UninstallGenerator(TGeneratorSlot& Slot, void* Owner) {
  std::unique_lock G(Slot.Lock);
  if (Slot.Make.Data == Owner) Slot.Make = {};
  Slot.Idle.wait(G, [&Slot] { return Slot.Running == 0; });
}

RefPtr<TImage> TQorSlideHost::MakeMask(const std::u16string& PictureName, const std::u16string& Name) {
  if (!FileAccessor) return nullptr;
  RefPtr<TImage> Picture = AccessorGetImage(FileAccessor, PictureName);
  if (!Picture || !Picture->Store || Picture->Params.Width < 1 || Picture->Params.Height < 1) return nullptr;
  RefPtr<TMaskBitmapStore> Store = New<TMaskBitmapStore>(Name, Picture);
  return New<TImage>(Store.Get());
}

RefPtr<TImage> TQorSlideHost::MakeSlideEffectBuffer() {
  const TPoint Size = GetSlideSize();
  RefPtr<TSysBitmap> B = NewBitmap(Size.X, Size.Y, PixelFormatR8G8B8);
  return Wrap(B.Get(), u"zaglushka for slide-effect buffer");
}

RefPtr<TImage> TQorSlideHost::MakeEffectResource(const std::u16string& Name) {
  if (Name.size() < 16 || Name[15] < u'0' || Name[15] > u'9' || !GetEffectResource) return nullptr;
  RefPtr<TImage> Source = GetEffectResource(Name[15] - u'0');
  if (!Source || !Source->Store || Source->Params.Width < 1 || Source->Params.Height < 1) return nullptr;
  const TPoint Size = GetSlideSize();
  if (Size.X < 1 || Size.Y < 1 || CheckedImageBytes(Size.X, Size.Y, PixelFormatR8G8B8) < 0) return nullptr;
  RefPtr<TEffectResourceStore> Store = New<TEffectResourceStore>(TBitmapSize{Size.X, Size.Y}, std::move(Source));
  return New<TImage>(Store.Get());
}

RefPtr<TImage> TQorSlideHost::MakeTextWithSize(const std::u16string& Rest) {
  int32_t W = 0, H = 0;
  std::u16string Text;
  // A size below one pixel comes from a damaged show: no picture, as for an unknown name.
  if (!ParseTextWithSize(Rest, W, H, Text) || W < 1 || H < 1) return nullptr;
  LimitPlaceholderSize(W, H);
  const std::u16string Lines[1] = {Text};
  RefPtr<TSimpleVectorText> VT = CreateSimpleVectorText(DefaultFontParams(), Lines);
  RefPtr<TPlaceholderStore> Store = New<TPlaceholderStore>(TBitmapSize{W, H}, std::move(VT));
  return New<TImage>(Store.Get());
}

RefPtr<TImage> TQorSlideHost::ResolveButtonFile(const std::u16string& Name) {
  const char16_t Delimiter = !PathToButtons.empty() && PathToButtons[0] == u'/' ? u'/' : u'\\';
  std::u16string N = Name;
  for (char16_t& C : N)
    if ((C == u'/' || C == u'\\') && C != Delimiter) C = Delimiter;
  return FileAccessor ? AccessorGetImage(FileAccessor, PathToButtons + N) : nullptr;
}

RefPtr<TImage> TQorSlideHost::GetPicture(const std::u16string& Name) {
  return FileAccessor ? AccessorGetImage(FileAccessor, Name) : nullptr;
}

TButtonProducer* TQorSlideHost::GetButtonProducer(const std::u16string& Name) {
  return ButtonProducers->GetProducer(Name);
}

RefPtr<TRefObject> TQorSlideHost::FindKeptPicture(const std::u16string& Key) {
  std::lock_guard G(KeptLock);
  auto It = std::find_if(KeptPictures.begin(), KeptPictures.end(), [&Key](const auto& E) { return E.first == Key; });
  if (It == KeptPictures.end()) return nullptr;
  // Used again: the last to go.
  std::rotate(It, It + 1, KeptPictures.end());
  return KeptPictures.back().second;
}

void TQorSlideHost::KeepPicture(const std::u16string& Key, RefPtr<TRefObject> Made) {
  std::vector<std::pair<std::u16string, RefPtr<TRefObject>>> Gone;  // released outside the lock
  std::lock_guard G(KeptLock);
  for (auto It = KeptPictures.begin(); It != KeptPictures.end();)
    if (It->first == Key || KeptPictures.size() >= KeptPictureCount) {
      Gone.push_back(std::move(*It));
      It = KeptPictures.erase(It);
    } else {
      ++It;
    }
  KeptPictures.emplace_back(Key, std::move(Made));
}

// ---------------------------------------------------------------------------------------------
// Shared extractors

RefPtr<TAbstractExtractorWrapper> TQorSlideHost::FindExtractorWrapper(const std::u16string& Key) {
  std::lock_guard<std::mutex> G(WrapperLock);
  for (const RefPtr<TAbstractExtractorWrapper>& W : ExtractorWrappers)
    if (W->Key == Key) {
      ++W->Users;
      return W;
    }
  return nullptr;
}

void TQorSlideHost::AddExtractorWrapper(TAbstractExtractorWrapper* Wrapper) {
  std::lock_guard<std::mutex> G(WrapperLock);
  Wrapper->Users = 1;
  ExtractorWrappers.push_back(RefPtr<TAbstractExtractorWrapper>(Wrapper));
}

bool TQorSlideHost::ReleaseExtractorWrapper(TAbstractExtractorWrapper* Wrapper) {
  RefPtr<TAbstractExtractorWrapper> Gone;  // released outside the lock
  std::lock_guard<std::mutex> G(WrapperLock);
  if (--Wrapper->Users > 0) return false;
  for (auto It = ExtractorWrappers.begin(); It != ExtractorWrappers.end(); ++It)
    if (It->Get() == Wrapper) {
      Gone = std::move(*It);
      ExtractorWrappers.erase(It);
      break;
    }
  return true;
}

void TQorSlideHost::RemoveExtractorWrapper(TAbstractExtractorWrapper* Wrapper) {
  RefPtr<TAbstractExtractorWrapper> Gone;  // released outside the lock
  std::lock_guard<std::mutex> G(WrapperLock);
  for (auto It = ExtractorWrappers.begin(); It != ExtractorWrappers.end(); ++It)
    if (It->Get() == Wrapper) {
      Gone = std::move(*It);
      ExtractorWrappers.erase(It);
      break;
    }
}

}  // namespace app
