// Resource names a show's objects ask the slide host for ("Mask: ", "Text: ", "TextWithSize:",
// "EffectResource:", "SlideEffectBuffer:" and the generators' prefixes): the input is up to eight
// names as UTF-16 little-endian units separated by line feeds. Each is asked of the host directly
// and through the file accessor's cache, with small fake generators and pictures as the owner
// would install. A generator sees exactly the rest of its name (of the name inside the "Mask: "
// names around it, whose pictures are fetched by name); a picture made is never empty; a sized
// placeholder has the size its name asks for; only names nested beyond the accessor's bound
// give no picture, and no generator runs for them.
#include <map>
#include <string>
#include <string_view>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "show/Show.h"
#include "show/kvQorImageCache.h"
#include "show/objects/kvQorSlideHost.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "text/Text.h"

namespace app::fuzz {
namespace {

constexpr size_t MaxNames = 8;

// Show entries held in memory: none but the glyph-cache name.
class TMemoryFileSource : public TFileSource {
public:
  RefPtr<TStream> OpenFile(const std::u16string& Name) override {
    if (Name != u"ExeGUID") return nullptr;
    static constexpr uint8_t Entry[] = {2, 0, 0, 0, 'g', 0, '1', 0};
    RefPtr<TMemoryStream> M = New<TMemoryStream>();
    M->WriteData(Entry, sizeof Entry);
    M->SetPosition(0);
    return M;
  }
};

RefPtr<TImage> SmallPicture(const std::u16string& Name, TPixelFormat* Format, uint32_t Colour) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(4, 2, Format);
  B->FillRect({0, 0, 4, 2}, Colour);
  return ImageFromBitmap(B, Name);
}

// The show's pictures: one with an alpha channel, one opaque, the rest missing.
RefPtr<TImage> Pictures(void*, TFileSource*, const std::u16string& Name) {
  if (Name == u"alpha.png") return SmallPicture(Name, PixelFormatA8R8G8B8, 0x80FFFFFFu);
  if (Name == u"photo.jpg") return SmallPicture(Name, PixelFormatR8G8B8, 0xFF808080u);
  return nullptr;
}

// The owner's generators: each remembers the rest of the name it was asked for.
struct TFakeGenerator {
  std::u16string Rest;
  bool Called = false;
  RefPtr<TImage> Make(TQorSlideHost*, const std::u16string& R) {
    Rest = R;
    Called = true;
    return R.empty() ? nullptr : SmallPicture(u"generated", PixelFormatA8R8G8B8, 0xFF102030u);
  }
};

struct THostOwner {
  TPoint SlideSize() { return {32, 24}; }
  TIniSection* Section(const std::u16string&) { return nullptr; }
  RefPtr<TImage> EffectResource(int32_t Index) {
    return Index % 2 == 0 ? SmallPicture(u"effect", PixelFormatR8G8B8, 0xFFFFFFFFu) : nullptr;
  }
};

std::u16string Units(const uint8_t* Data, size_t Size) {
  std::u16string S(Size / 2, u'\0');
  for (size_t I = 0; I < S.size(); ++I) S[I] = static_cast<char16_t>(Data[2 * I] | Data[2 * I + 1] << 8);
  return S;
}

TBytes UnitsOf(std::u16string_view S) {
  TBytes B;
  for (const char16_t C : S) B.insert(B.end(), {static_cast<uint8_t>(C & 0xFF), static_cast<uint8_t>(C >> 8)});
  return B;
}

bool StartsWith(const std::u16string& S, std::u16string_view Prefix) {
  return S.size() >= Prefix.size() && std::u16string_view(S).substr(0, Prefix.size()) == Prefix;
}

// The name a "Mask: " name fetches its picture by, and that picture's, and so on: the innermost
// name, and Masks the number of "Mask: " names around it.
std::u16string Innermost(const std::u16string& Name, int32_t& Masks) {
  static constexpr std::u16string_view Mask = u"Mask: ";
  size_t At = 0;
  Masks = 0;
  while (std::u16string_view(Name).substr(At, Mask.size()) == Mask) {
    At += Mask.size();
    ++Masks;
  }
  return Name.substr(At);
}

void CheckPicture(TImage* I) {
  if (!I) return;
  TBitmap* B = I->GetBitmap();
  Check(B != nullptr && B->Width >= 1 && B->Height >= 1, "an empty picture for a resource name");
}

void AskOne(TQorSlideHost* Host, TFileAccessor* Accessor, TFakeGenerator* Generators,
            const std::u16string& Name) {
  static constexpr std::u16string_view Prefixes[] = {u"CustomBtn:", u"Button: ", u"Shadow: ", u"PresetedMask:"};
  for (size_t G = 0; G < 4; ++G) Generators[G].Called = false;
  RefPtr<TImage> I = Host->ProvideNamedResource(Name);
  CheckPicture(I.Get());
  // A "Mask: " name fetches its picture by name: the generator of that name runs then.
  int32_t Masks = 0;
  const std::u16string Inner = Innermost(Name, Masks);
  for (size_t G = 0; G < 4; ++G) {
    if (!Generators[G].Called) continue;
    Check(StartsWith(Inner, Prefixes[G]), "a generator ran for a name without its prefix");
    Check(Generators[G].Rest == Inner.substr(Prefixes[G].size()), "a generator saw more or less than its rest");
    Check(Masks <= MaxPictureNameNesting, "a generator ran for a name nested beyond the bound");
  }
  int32_t W = 0, H = 0;
  std::u16string Text;
  if (I && StartsWith(Name, u"TextWithSize:") && ParseTextWithSize(Name.substr(13), W, H, Text)) {
    // A size beyond the placeholders' own limit is kept to it, its aspect with it.
    if (W >= 1 && H >= 1) LimitPlaceholderSize(W, H);
    TBitmap* B = I->GetBitmap();
    Check(B && B->Width == W && B->Height == H, "a placeholder of another size");
  }
  // Through the accessor the chain of names is one longer than from the host (shorter where a
  // name inside is made already: it is not made again).
  RefPtr<TImage> Cached = AccessorGetImage(Accessor, Name);
  Check(Cached != nullptr || Masks + 1 > MaxPictureNameNesting,
        "no picture through the accessor, not even the placeholder");
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_show();
  Initialize_text();
  SetMemoryCeilings(PictureAllocationCeilingMb, ShowResidentCeilingMb);
  UseDictionary(TDictionary::ShowWordsUtf16);
}

std::vector<TSeed> Seeds() {
  const std::u16string_view Names[] = {
      u"Mask: alpha.png\nMask: photo.jpg\nMask: missing.png",
      u"EffectResource:4 slide\nEffectResource:7\nEffectResource:\nSlideEffectBuffer:x",
      u"TextWithSize: 64: 48:hello\nTextWithSize:0:5:x\nTextWithSize:abc\nTextWithSize:-3:4:\nTextWithSize:30000:20000:big",
      u"Text: x\nText: \nText: {\"a\":1}",
      u"Button: 1:2:3:4:5:ok\nCustomBtn:2:{}\nShadow: s\nPresetedMask:7\nButton:x\nPresetedMask:",
      u"picture.png\n\nmask: alpha.png",
      u"Mask: Shadow: s\nMask: Mask: PresetedMask:7\nMask: Button: 1:2:3:4:5:ok\nMask: Mask: Mask: alpha.png",
      u"Mask: Mask: Mask: Mask: Mask: Mask: Mask: Mask: photo.jpg\nMask: Mask: Mask: Mask: Mask: Mask: Mask: photo.jpg"};
  std::vector<TSeed> R;
  int32_t I = 0;
  for (const std::u16string_view N : Names) R.push_back({"names-" + std::to_string(I++) + ".bin", UnitsOf(N)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::u16string Input = Units(Data, Size);
  RefPtr<TMemoryFileSource> Source = New<TMemoryFileSource>();
  RefPtr<TCallbackHandle> Provider = AddImageProvider(Source.Get(), Pictures, nullptr);
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(Source);
  THostOwner Owner;
  TFakeGenerator Generators[4];
  RefPtr<TQorSlideHost> Host = New<TQorSlideHost>(
      Accessor.Get(), false, u"buttons\\", BindMethod<&THostOwner::SlideSize>(&Owner), TQorSlideHost::TOwnerCallback(),
      BindMethod<&THostOwner::Section>(&Owner), BindMethod<&THostOwner::EffectResource>(&Owner));
  Host->CustomButtonGenerator.Make = BindMethod<&TFakeGenerator::Make>(&Generators[0]);
  Host->ButtonGenerator.Make = BindMethod<&TFakeGenerator::Make>(&Generators[1]);
  Host->ShadowGenerator.Make = BindMethod<&TFakeGenerator::Make>(&Generators[2]);
  Host->MaskGenerator.Make = BindMethod<&TFakeGenerator::Make>(&Generators[3]);

  size_t At = 0;
  for (size_t N = 0; N < MaxNames && At <= Input.size(); ++N) {
    size_t End = Input.find(u'\n', At);
    if (End == std::u16string::npos) End = Input.size();
    AskOne(Host.Get(), Accessor.Get(), Generators, Input.substr(At, End - At));
    At = End + 1;
  }
  Host.Reset();
  Provider.Reset();
}

}  // namespace app::fuzz
