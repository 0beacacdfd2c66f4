// Names of generated pictures come from show files (an object's picture or theme name): the
// input is one name. Every "Shadow: ", "PresetedMask:" and "Button: " / "CustomBtn:" name
// parses, and its canonical form parses back to itself. Then the name is asked of a slide host
// with the program's generators installed, as an object asks for its picture, over a show's
// files: a PNG with an alpha channel and a JPEG photo (the sources of "Mask: " and of shadows),
// files of each format announcing a large picture (LargePictureShows.h; FFmpeg is there for the
// formats only it reads), and a button theme (its description and face bitmap). Names nest: a
// shadow of a mask of a shadow. A "Button: " name first gets its
// producer as a button object would set it up: the style of a "CustomBtn:" name, else the
// theme's description (the default theme when the named one is missing). Each picture made is
// then taken at the level a slide draws it at (at most 4,096 pixels) and the level halved from
// it.
//
// Bounds, and why: masks of any accepted size are made level by level, so the level drawn costs
// its own size; shadows are reduced by the generator itself; the long loops (mask and shadow
// rows, button regions, colour shifts) are stopped through the program's load callback after a
// fixed number of steps (TLoadBudget). A button face is as wide as its name says and a
// placeholder as large as its name says (up to the program's limits): every row costs the same
// code, so a name asking for more than a megapixel is asked with its width (or both sides)
// reduced to fit one. Memory beyond the picture targets' ceilings is a finding: what a name
// costs must follow the level drawn, not the size its source announces.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include "foundation/BaseUtils.h"
#include "foundation/Foundation.h"
#include "foundation/kvByteString.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxStringUtils.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvImage.h"
#include "media/fuzz/MediaFuzzSupport.h"
#include "show/Show.h"
#include "show/kvQorImageCache.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorSlideGenerators.h"
#include "show/objects/kvQorSlideHost.h"
#include "testsupport/TestPictures.h"
#include "testsupport/fuzzing/FuzzSampleShow.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/LargePictureShows.h"
#include "testsupport/fuzzing/LoadBudget.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"
#include "transitions/Transitions.h"
#include "transitions/generators/ButtonGenerator2.h"
#include "transitions/generators/MaskGenerator.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app::fuzz {
namespace {

constexpr int64_t MaxPixels = int64_t(1) << 20;  // of a picture made whole
constexpr int64_t LevelPixels = 4096;            // of the level asked for
constexpr int32_t BudgetYields = 64;             // load-callback yields per input

const std::u16string ButtonFolder = u"buttons\\";

// The show's files by upper-case name, made once: pictures and a theme.
const std::map<std::u16string, std::string>& ShowFiles() {
  static const std::map<std::u16string, std::string> Files = [] {
    using namespace testsupport;
    auto Text = [](const TBytes& B) { return std::string(B.begin(), B.end()); };
    TTestCanvas Photo(96, 64);
    Photo.VerticalGradient({70, 130, 210}, {255, 170, 90});
    Photo.FillDisc(60, 20, 10, {255, 236, 150});
    const TBytes Alpha = StreamedPng(80, 48, 6, 8, [](int32_t Y, uint8_t* Row) {
      for (int32_t X = 0; X < 80; ++X) {
        uint8_t* P = Row + 4 * X;
        P[0] = uint8_t(X * 3), P[1] = uint8_t(Y * 5), P[2] = 200, P[3] = uint8_t(std::abs(40 - X) * 6);
      }
    });
    TTestCanvas Face(60, 24, {40, 90, 170});
    Face.FillRect(8, 8, 52, 16, {90, 150, 230});
    std::string Theme;
    for (const char* State : {"NormalState", "HoverState", "ClickState"}) {
      Theme += std::string("[") + State + "]\r\n";
      Theme += "LeftTop=face.png,0,0,8,8\r\nTop=face.png,8,0,52,8\r\nRightTop=face.png,52,0,60,8\r\n"
               "Right=face.png,52,8,60,16\r\nRightBottom=face.png,52,16,60,24\r\nBottom=face.png,8,16,52,24\r\n"
               "LeftBottom=face.png,0,16,8,24\r\nLeft=face.png,0,8,8,16\r\nCenter=face.png,8,8,52,16\r\n";
    }
    Theme += "[TextParams]\r\nColor=255,255,255\r\nBtnOffset=40\r\nBtnMinWidth=80\r\nFiltering=Bilinear\r\n";
    const std::u16string Default(DefaultButtonTheme);
    std::map<std::u16string, std::string> Files{
        {u"PHOTO.JPG", Text(Photo.Jpeg())},
        {u"ALPHA.PNG", Text(Alpha)},
        {UpperCase(ButtonFolder + Default + u"\\btn.ini"), Theme},
        {UpperCase(ButtonFolder + Default + u"\\face.png"), Text(Face.Png())},
        {u"BUTTONS\\BLUE\\BTN.INI", Theme},
        {u"BUTTONS\\BLUE\\FACE.PNG", Text(Face.Png())},
    };
    for (const TTestShowEntry& E : LargePictureShowFiles()) Files[UpperCase(E.Name)] = Text(E.Data);
    return Files;
  }();
  return Files;
}

std::string Narrow(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) R.push_back(C < 0x80 ? char(C) : '?');
  return R;
}

void CheckShadowName(const std::u16string& Name) {
  TShadowParams P;
  P.ParseResourceName(Name);
  const std::u16string Canonical = P.GetResourceName();
  TShadowParams Q;
  Q.ParseResourceName(Canonical);
  CheckSame(Narrow(Q.GetResourceName()), Narrow(Canonical), "a shadow name does not parse back to itself");
}

void CheckMaskName(const std::u16string& Name) {
  const std::u16string Canonical = FormatPresetMaskName(ParsePresetMaskName(Name));
  CheckSame(Narrow(FormatPresetMaskName(ParsePresetMaskName(Canonical))), Narrow(Canonical),
            "a mask name does not parse back to itself");
}

void CheckButtonName(const std::u16string& Name) {
  TButtonResourceName N;
  ParseButtonResourceName(Name, N);
  const std::u16string Canonical = FormatButtonResourceName(N.ButtonName, N.State, N.Width, N.Hue, N.Saturation,
                                                            N.Lightness);
  TButtonResourceName M;
  ParseButtonResourceName(Canonical, M);
  CheckSame(Narrow(FormatButtonResourceName(M.ButtonName, M.State, M.Width, M.Hue, M.Saturation, M.Lightness)),
            Narrow(Canonical), "a button name does not parse back to itself");
  uint8_t State = 0;
  std::u16string Style;
  ParseCustomButtonName(Name, State, Style);
}

// As a button object sets its theme up before it asks for a face; the name asked, its width
// reduced to the pixel bound.
std::u16string PrepareButton(TQorSlideHost* Host, const std::u16string& Name) {
  TButtonResourceName N;
  ParseButtonResourceName(Name, N);
  std::u16string Theme = N.ButtonName;
  if (Theme.starts_with(CustomButtonPrefix)) {
    Host->GetButtonProducer(Theme)->Setup(Theme.substr(CustomButtonPrefix.size()), Host->PictureSource());
  } else {
    RefPtr<TStream> File = Host->FileAccessor->OpenFile(ButtonFolder + Theme + u"\\btn.ini");
    if (!File) File = Host->FileAccessor->OpenFile(ButtonFolder + std::u16string(DefaultButtonTheme) + u"\\btn.ini");
    Host->GetButtonProducer(Theme)->Assign(File.Get(), Theme);
  }
  const int32_t Height = Host->GetButtonProducer(Theme)->FaceHeight;
  if (Height < 1 || int64_t(N.Width) * Height <= MaxPixels) return Name;
  return FormatButtonResourceName(Theme, N.State, int32_t(MaxPixels / Height), N.Hue, N.Saturation, N.Lightness);
}

std::u16string BoundPlaceholder(const std::u16string& Name) {
  int32_t W = 0, H = 0;
  std::u16string Text;
  if (!ParseTextWithSize(Name.substr(13), W, H, Text) || W < 1 || H < 1) return Name;
  LimitPlaceholderSize(W, H);
  Check(W <= MaxPlaceholderSide && H <= MaxPlaceholderSide && double(W) * H <= MaxPlaceholderPixels,
        "a placeholder beyond its limits");
  if (int64_t(W) * H <= MaxPixels) return Name;
  const double K = std::sqrt(double(MaxPixels) / (double(W) * H));
  return u"TextWithSize:" + IntToStr(std::max(1, int32_t(W * K))) + u':' + IntToStr(std::max(1, int32_t(H * K))) +
         u':' + Text;
}

// Whether the pictures Name is made of may be fetched in a chain longer than the accessor's
// bound (which then gives no picture): each step of the chain is a name inside a "Mask: " or
// "Shadow: " name, or a button's face.
bool MayNestBeyondTheBound(const std::u16string& Name) {
  int32_t Steps = 0;
  for (const std::u16string_view Prefix : {u"Mask: ", u"Shadow: ", u"Button: "})
    for (size_t At = Name.find(Prefix); At != std::u16string::npos; At = Name.find(Prefix, At + 1)) ++Steps;
  return Steps + 1 > MaxPictureNameNesting;
}

void DrawLevels(TImage* Image) {
  if (!Image || !Image->Store) return;
  const int32_t W = Image->Params.Width, H = Image->Params.Height;
  if (W < 1 || H < 1) return;
  const int32_t Level = LevelForArea({W, H}, LevelPixels);
  Image->Store->GetBitmap(Level, nullptr, nullptr);
  Image->Store->GetBitmap(Level + 1, nullptr, nullptr);
}

void AskHost(const std::u16string& Input) {
  RefPtr<TFuzzFileSource> Files = New<TFuzzFileSource>();
  Files->Files = ShowFiles();
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(RefPtr<TFileSource>(Files.Get()));
  struct TOwner {
    TPoint SlideSize() { return {320, 180}; }
    TIniSection* Section(const std::u16string&) { return nullptr; }
  } Owner;
  RefPtr<TQorSlideHost> Host =
      New<TQorSlideHost>(Accessor.Get(), false, ButtonFolder, BindMethod<&TOwner::SlideSize>(&Owner),
                         TQorSlideHost::TOwnerCallback(), BindMethod<&TOwner::Section>(&Owner),
                         TQorSlideHost::TGetEffectResource());
  RefPtr<TSlideHostGenerators> Generators = New<TSlideHostGenerators>(Host.Get());
  std::u16string Name = Input;
  if (Name.starts_with(ButtonNamePrefix)) Name = PrepareButton(Host.Get(), Name);
  if (Name.starts_with(u"TextWithSize:")) Name = BoundPlaceholder(Name);
  {
    TLoadBudget Budget(BudgetYields);
    RefPtr<TImage> Image = AccessorGetImage(Accessor.Get(), Name);
    Check(Image != nullptr || MayNestBeyondTheBound(Name), "no picture, not even the placeholder");
    DrawLevels(Image.Get());
  }
  Generators->Uninstall();
  Generators.Reset();
  Host.Reset();
}

}  // namespace

void SetUp() {
  static testing::FakeVectorizerScope Fonts;  // placeholders and the buttons' error texts
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_text();
  Initialize_transitions();
  Initialize_show();
  SetUpProgramsFFmpeg(APP_FFMPEG_LIB_DIR);
  SetMemoryCeilings(PictureAllocationCeilingMb, ShowResidentCeilingMb);
  (void)ShowFiles();
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R = {
      {"shadow.txt", BytesOf("Shadow: 0:0:20:10:2:2:255:3:0:8:255:255:0:0:N\\A")},
      {"gradient.txt", BytesOf("Shadow: 0:0:30:20:0:0:0:2.5:3:6:0:255:0:1:C:\\a:b.png")},
      {"shadow-alpha.txt", BytesOf("Shadow: 4:2:76:46:12:12:0:8:2:8:255:255:0:0:alpha.png")},
      {"shadow-photo.txt", BytesOf("Shadow: 0:0:48:32:6:6:40:4:1:8:255:255:1:0:photo.jpg")},
      {"shadow-large.txt", BytesOf("Shadow: 0:0:3000:2000:100:100:0:40:5:8:255:255:0:0:photo.jpg")},
      {"mask.txt", BytesOf("PresetedMask:64:32:0:20:50:0:0:0:0")},
      {"noise.txt", BytesOf("PresetedMask: 40:30:5:10:2:0.25:0:1:0")},
      {"waves.txt", BytesOf("PresetedMask:48:48:3:0:2:10:30:1:3:extra")},
      {"large-ripples.txt", BytesOf("PresetedMask:8192:8192:4:0:5:0:0:0:0")},
      {"large-dome.txt", BytesOf("PresetedMask:16384:4096:2:30:0:0:0:0:0")},
      {"mask-alpha.txt", BytesOf("Mask: alpha.png")},
      {"mask-photo.txt", BytesOf("Mask: photo.jpg")},
      {"button.txt", BytesOf("Button: 1:300:0:0:0:CustomBtn:{\"None\": {}}")},
      {"button-style.txt",
       BytesOf("Button: 2:500:20:-10:5:CustomBtn:{\"Name\": \"s\", \"Pressed\": {\"Border\": {\"Radius\": 0.3, "
               "\"Width\": 0.1, \"Color\": \"FF0000FF\"}, \"FillColor\": {\"FillType\": 4, \"Color1\": \"FF00FF00\", "
               "\"Color2\": \"80FF0000\", \"Color3\": \"FFFFFFFF\"}}}")},
      {"button-theme.txt", BytesOf("Button: 0:200:0:0:0:Blue")},
      {"button-shifted.txt", BytesOf("Button: 1:90:120:-50:30:Aqua")},
      {"button-missing.txt", BytesOf("Button: 0:120:0:0:0:Missing")},
      {"custom.txt", BytesOf("CustomBtn:2:{\"Hot\": {\"Border\": {\"Radius\": 0.2}}}")},
      {"placeholder.txt", BytesOf("TextWithSize:320:200:Hello: world")},
      {"placeholder-large.txt", BytesOf("TextWithSize:30000:20000:large")},
      {"shadow-of-shadow.txt", BytesOf("Shadow: 0:0:30:20:4:4:0:3:0:8:255:255:0:0:Shadow: 0:0:20:10:2:2:255:3:0:8:255:255:0:0:"
                                        "alpha.png")},
      {"shadow-of-mask-of-shadow.txt", BytesOf("Shadow: 0:0:30:20:4:4:0:3:0:8:255:255:0:0:Mask: Shadow: "
                                                "0:0:20:10:2:2:255:3:0:8:255:255:0:0:photo.jpg")},
      {"masks-nested.txt", BytesOf("Mask: Mask: Mask: Mask: Mask: Mask: Mask: Mask: Mask: alpha.png")},
      {"mask-preset-large.txt", BytesOf("Mask: PresetedMask:8192:8192:5:50:8:1:0:0:0")},
      {"shadow-large-announced.txt",
       BytesOf("Shadow: 0:0:16384:16384:20:20:255:16:0:8:255:255:0:0:" + UnicodeToUtf8(LargeFile(u"rle16k.bmp")))},
  };
  // Every format announcing a large picture, as a mask and as a shadow's source.
  for (const testsupport::TTestShowEntry& E : AnnouncingPictureFiles()) {
    const std::string Name = UnicodeToUtf8(E.Name), File = Name.substr(Name.find_last_of('\\') + 1);
    R.push_back({"mask-" + File + ".txt", BytesOf("Mask: " + Name)});
    R.push_back({"shadow-" + File + ".txt", BytesOf("Shadow: 0:0:400:300:20:20:255:16:0:8:255:255:0:0:" + Name)});
  }
  // The generated pictures of the picture routes' shows.
  for (const auto& [Show, Name] : PictureRouteNames()) R.push_back({Show + ".txt", BytesOf(UnicodeToUtf8(Name))});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::u16string Name = Utf8ToUnicodeTolerant(
      TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size)));
  CheckShadowName(Name);
  CheckMaskName(Name);
  CheckButtonName(Name);
  AskHost(Name);
}

}  // namespace app::fuzz
