/*
 * Writes a show's project text block by block and packs it with the show's files into a container.
 * The Put functions append keys or whole objects at the builder's current place, so the caller's
 * order decides where they land. TShowComposer keeps that place right: AddSlide finishes the
 * library in [Main] and any open root before it starts a section, and OpenRoot then takes the
 * objects. ProjectText adds the time line and the effect slides, which are kept apart until then;
 * Entries and Build are layered on it.
 */
#include "testsupport/ShowComposer.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/kvUTF8.h"
#include "show/kvQorLoader2.h"

namespace app::testsupport {

namespace {

std::u16string U(const std::string& S) { return Utf8ToUnicodeStr(S); }

// Whole numbers are written without a point, -82 as "-82". Others start with six decimals and lose
// their trailing zeros: 12.25 goes from "12.250000" to "12.25".
std::u16string Num(double V) {
  if (V == std::floor(V)) return U(std::to_string(static_cast<int64_t>(V)));
  std::string S = std::to_string(V);
  while (!S.empty() && S.back() == '0') S.pop_back();
  return U(S);
}

// The key point that places an object: its position and scale.
void PutPlace(TProjectBuilder& B, const TPlace& P) {
  B.Object(u"K", u"KeyPoint");
  B.Key(u"Position", Num(P.X) + u"," + Num(P.Y));
  B.Key(u"ScaleX", Num(P.Scale)).Key(u"ScaleY", Num(P.Scale));
  B.EndObject();
}

// The authoring side gives every object a GUID; re-reads match objects by it.
void PutGuid(TProjectBuilder& B, const std::u16string& Name) { B.Key(u"GUID", u"{" + Name + u"}"); }

}  // namespace

std::u16string RgbText(TRgb C) { return Num(C.R) + u"," + Num(C.G) + u"," + Num(C.B); }

// Red is the lowest byte: {70, 130, 210} gives 70 + 130 * 256 + 210 * 65536 = 13795910.
int64_t ColorRefOf(TRgb C) { return int64_t(C.R) | (int64_t(C.G) << 8) | (int64_t(C.B) << 16); }

// In bstyle, 1 is a colour, 2 a picture and 3 a gradient; WriteLibrary uses 4 for the outgoing
// slide's background. These are section keys, so write them before OpenRoot.
void PutColorBackground(TProjectBuilder& B, TRgb Color) { B.Key(u"bstyle", 1).Key(u"bcolor", ColorRefOf(Color)); }

void PutGradientBackground(TProjectBuilder& B, TRgb Top, TRgb Bottom) {
  B.Key(u"bstyle", 3).Key(u"bcolorstyle", 1).Key(u"bcolor1", ColorRefOf(Top)).Key(u"bcolor2", ColorRefOf(Bottom));
}

void PutPictureBackground(TProjectBuilder& B, const std::u16string& FileName) {
  B.Key(u"bstyle", 2).Key(u"bfn", FileName).Key(u"bsize", 100);
}

// The family's own keys go inside the effect's block, next to its reference and time.
void PutTransition(TProjectBuilder& B, const std::u16string& Ref, int32_t TimeMs, const TKeyList& Keys) {
  B.Object(u"TheEffect", u"AnEffect").Key(u"ref", Ref).Key(u"time", TimeMs);
  for (const auto& [K, V] : Keys) B.Key(K, V);
  B.EndObject();
}

// The object functions share one pattern: open the block, write the GUID and the object's own
// keys, add the placing key point, close. The GUID is made from Name, so a repeated name would
// repeat the GUID too.
void PutImage(TProjectBuilder& B, const std::u16string& Name, const std::u16string& FileName, const TPlace& Place) {
  B.Object(Name, u"Image");
  PutGuid(B, Name);
  B.Key(u"ImageName", FileName);
  PutPlace(B, Place);
  B.EndObject();
}

void PutText(TProjectBuilder& B, const std::u16string& Name, const std::u16string& Text, TRgb Color,
             const TPlace& Place) {
  B.Object(Name, u"Text");
  PutGuid(B, Name);
  B.Key(u"Text", Text).Key(u"TextColor", RgbText(Color));
  PutPlace(B, Place);
  B.EndObject();
}

void PutButton(TProjectBuilder& B, const std::u16string& Name, const std::u16string& Caption,
               const std::u16string& Action, const TPlace& Place) {
  B.Object(Name, u"Button");
  PutGuid(B, Name);
  B.Key(u"Theme", u"CustomBtn:{}").Key(u"Action", Action);
  PutPlace(B, Place);
  // The caption is a text object inside the button's block, so it needs a name and GUID of its
  // own: "Next" gives "NextCaption".
  B.Object(Name + u"Caption", u"Text");
  PutGuid(B, Name + u"Caption");
  B.Key(u"Text", Caption).Key(u"TextColor", u"255,255,255");
  B.EndObject();
  B.EndObject();
}

std::string SkinButtonTheme(const std::string& Bitmap, int32_t Width, int32_t Height) {
  // The cuts at one and two thirds. Division rounds down, so the last part takes the remainder: a
  // width of 100 is cut at 33 and 66, leaving 34 on the right.
  const int32_t A = Width / 3, B = 2 * Width / 3, C = Height / 3, D = 2 * Height / 3;
  auto R = [&](int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    return Bitmap + "," + std::to_string(X1) + "," + std::to_string(Y1) + "," + std::to_string(X2) + "," +
           std::to_string(Y2) + "\r\n";
  };
  std::string T;
  // The three states use the same rectangles, so the button looks alike in each.
  for (const char* Section : {"NormalState", "HoverState", "ClickState"})
    T += std::string("[") + Section + "]\r\nLeftTop=" + R(0, 0, A, C) + "Top=" + R(A, 0, B, C) +
         "RightTop=" + R(B, 0, Width, C) + "Right=" + R(B, C, Width, D) + "RightBottom=" + R(B, D, Width, Height) +
         "Bottom=" + R(A, D, B, Height) + "LeftBottom=" + R(0, D, A, Height) + "Left=" + R(0, C, A, D) +
         "Center=" + R(A, C, B, D);
  return T + "[TextParams]\r\nBtnOffset=20\r\nBtnMinWidth=100\r\n";
}

void PutBox(TProjectBuilder& B, const std::u16string& Name, int32_t Width, int32_t Height, TRgb Color,
            const TPlace& Place) {
  B.Object(Name, u"Box");
  PutGuid(B, Name);
  B.Key(u"Size", Num(Width) + u"," + Num(Height)).Key(u"Color1", RgbText(Color));
  PutPlace(B, Place);
  B.EndObject();
}

void PutVideo(TProjectBuilder& B, const std::u16string& Name, const std::u16string& FileName, int32_t DurationMs,
              const TPlace& Place) {
  B.Object(Name, u"Video");
  PutGuid(B, Name);
  B.Key(u"FileName", FileName).Key(u"Duration", DurationMs);
  PutPlace(B, Place);
  B.EndObject();
}

// Goes into the builder's current section, so call it while that is still [Main], before the first
// AddSlide.
void PutShowMusic(TProjectBuilder& B, const std::u16string& FileName, int32_t DurationMs) {
  B.Object(u"Music", u"Music").Object(u"Track", u"TMusicTrack").Object(u"Item", u"TMusicItem");
  B.Key(u"FileName", FileName).Key(u"Duration", DurationMs);
  B.EndObject().EndObject().EndObject();
}

// ---------------------------------------------------------------------------------------------

TShowComposer::TShowComposer(int32_t ScreenWidth, int32_t ScreenHeight) {
  FProject.Section(u"Main");
  FProject.Key(u"QorVersion", u"9.1").Key(u"minorversion", ShowFormatVersion);
  FProject.Key(u"opt_scr_width", ScreenWidth).Key(u"opt_scr_height", ScreenHeight);
}

// The effect's section name and its library entry both use this text, which is how the entry finds
// its slide. The first effect gets "{CustomTransition0}".
std::u16string TShowComposer::CustomGuid(size_t Index) { return u"{CustomTransition" + Num(double(Index)) + u"}"; }

// Runs at the first AddSlide, the last moment when [Main] is current, or in ProjectText if there
// are no slides. The flag keeps later calls from writing the library into a slide; effects added
// after this point are not listed.
void TShowComposer::WriteLibrary() {
  if (FLibraryWritten) return;
  FLibraryWritten = true;
  FProject.Object(u"TheEffect", u"AnEffect").Key(u"time", 1000);
  for (size_t I = 0; I < FCustom.size(); ++I) {
    // The effect's form 1 is the slide of section "effect_<GUID>"; background style 4 with
    // CustomEffBg takes the outgoing slide's background.
    FProject.Object(FCustom[I].Ref, u"custom").Key(u"sectionfield", u"form").Key(u"form", 1);
    FProject.Key(u"slide_1", CustomGuid(I)).Key(u"bstyle", 4).Key(u"CustomEffBg", 1).Key(u"time", FCustom[I].TimeMs);
    FProject.EndObject();
  }
  FProject.EndObject();
}

void TShowComposer::CloseRoot() {
  if (!FRootOpen) return;
  FRootOpen = false;
  FProject.EndObject();
}

TProjectBuilder& TShowComposer::AddSlide(int32_t DurationMs) {
  WriteLibrary();
  CloseRoot();
  // Holds end times, not lengths: two slides of 5000 ms give 5000 and 10000.
  FEnds.push_back(ShowLength() + DurationMs);
  // The end time is already stored, so the size is the new slide's number, counted from 1.
  FProject.Section(u"Slide" + Num(double(FEnds.size())));
  return FProject;
}

TProjectBuilder& TShowComposer::OpenRoot() {
  // A root before the first slide would land in [Main], and a second one would nest inside the
  // first.
  if (FEnds.empty() || FRootOpen) throw std::logic_error("a slide's root opens once, after AddSlide");
  FRootOpen = true;
  return FProject.Object(u"Container", u"Root");
}

void TShowComposer::AddFile(const std::u16string& Name, TBytes Data, int32_t Method) {
  FFiles.push_back({Name, std::move(Data), Method});
}

std::string TShowComposer::ProjectText() {
  WriteLibrary();
  CloseRoot();
  // A separate builder, so that the time line is made afresh on each call and FProject does not
  // collect copies of it.
  TProjectBuilder Times;
  Times.Section(u"Times").Key(u"opt_slidescount", SlideCount());
  for (size_t I = 0; I < FEnds.size(); ++I) Times.Key(u"opt_synchpos" + Num(double(I + 1)), FEnds[I]);
  // Each builder's text starts with its own byte-order mark: only the first keeps it.
  std::string T = FProject.Text() + "\r\n" + Times.Text().substr(3);
  for (const TCustom& C : FCustom) T += "\r\n" + C.Section.Text().substr(3);
  return T;
}

std::vector<TTestShowEntry> TShowComposer::Entries() {
  const std::string Text = ProjectText();
  // The project text is the first entry; the files follow in the order they were added.
  std::vector<TTestShowEntry> E = {{SProjectFileName, TBytes(Text.begin(), Text.end()), 1}};
  E.insert(E.end(), FFiles.begin(), FFiles.end());
  return E;
}

TBytes TShowComposer::Build(const TBytes& Program) {
  TTestShowOptions O;
  O.Prefix = Program;
  return BuildTestShow(Entries(), O);
}

}  // namespace app::testsupport
