// Test tool: whole shows composed in a few calls: the project's [Main] with its version and
// screen keys, slides on a time line (the [Times] section follows from their lengths), blocks of
// the show model written into a slide or [Main] (backgrounds, transitions, images, texts,
// buttons, boxes, clips, show music, a custom transition's effect slide), and the show's files,
// written as a container appended to a program. The end-to-end tests and the sample show's
// generator build their shows with it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/ProjectBuilder.h"
#include "testsupport/TestPictures.h"
#include "testsupport/TestShowWriter.h"

namespace app::testsupport {

// The container format generation the player accepts.
inline constexpr int32_t ShowFormatVersion = 34;

using TKeyList = std::vector<std::pair<std::u16string, std::u16string>>;

// Where an object stands: the centre's offset from the slide's centre in percent of half the
// slide (-100 is the left or top edge), and its scale in percent of the size that fits the slide.
struct TPlace {
  double X = 0, Y = 0;
  double Scale = 100;
};

// Project texts write colours as "R,G,B" in objects and as a Windows colour number in slides.
std::u16string RgbText(TRgb C);
int64_t ColorRefOf(TRgb C);

// Slide backgrounds (keys of a slide's section).
void PutColorBackground(TProjectBuilder& B, TRgb Color);
void PutGradientBackground(TProjectBuilder& B, TRgb Top, TRgb Bottom);
void PutPictureBackground(TProjectBuilder& B, const std::u16string& FileName);

// The transition into a slide (in its section): a library or family reference ("dissolve",
// "push", a custom effect's name, ...), its length and the family's own keys.
void PutTransition(TProjectBuilder& B, const std::u16string& Ref, int32_t TimeMs, const TKeyList& Keys = {});

// Objects, written into the open block (a slide's root container or another object). Each ends
// its own block. Names must be unique within the slide.
void PutImage(TProjectBuilder& B, const std::u16string& Name, const std::u16string& FileName, const TPlace& Place);
void PutText(TProjectBuilder& B, const std::u16string& Name, const std::u16string& Text, TRgb Color,
             const TPlace& Place);
// A drawn button ("CustomBtn:" style) with a caption; a click runs Action ("nextslide", ...).
void PutButton(TProjectBuilder& B, const std::u16string& Name, const std::u16string& Caption,
               const std::u16string& Action, const TPlace& Place);
// The "btn.ini" of a skin button theme whose three states cut one bitmap of the theme's folder,
// Width x Height, into thirds each way (corners, edges and the middle), the caption's margin 20.
std::string SkinButtonTheme(const std::string& Bitmap, int32_t Width, int32_t Height);
// A box of one colour, Width x Height in shape, fitted into the slide like a picture.
void PutBox(TProjectBuilder& B, const std::u16string& Name, int32_t Width, int32_t Height, TRgb Color,
            const TPlace& Place);
// A clip of the show's files, playing from its start for DurationMs.
void PutVideo(TProjectBuilder& B, const std::u16string& Name, const std::u16string& FileName, int32_t DurationMs,
              const TPlace& Place);

// The show's music (in [Main]): one track of one file, DurationMs long.
void PutShowMusic(TProjectBuilder& B, const std::u16string& FileName, int32_t DurationMs);

class TShowComposer {
public:
  // Starts [Main] with the format keys and the design screen size.
  TShowComposer(int32_t ScreenWidth, int32_t ScreenHeight);

  // The project text as written so far: keys and blocks go into the current section.
  TProjectBuilder& Project() { return FProject; }

  // A library custom transition, Ref, whose effect slide lasts TimeMs and takes the outgoing
  // slide's background; its section's root container is written by Content (called with the
  // builder inside it). Call before the first slide: the library lives in [Main].
  template <class F>
  void AddCustomTransition(const std::u16string& Ref, int32_t TimeMs, F&& Content) {
    FCustom.push_back({Ref, TimeMs, TProjectBuilder()});
    TProjectBuilder& E = FCustom.back().Section;
    E.Section(u"effect_" + CustomGuid(FCustom.size() - 1));
    E.Key(u"CustomEffTime", TimeMs);
    E.Object(u"Container", u"Root");
    Content(E);
    E.EndObject();
  }

  // Starts the next slide's section; it plays DurationMs (its transition in included). Returns
  // the builder for the slide's keys; RootOpen opens its object container.
  TProjectBuilder& AddSlide(int32_t DurationMs);
  TProjectBuilder& OpenRoot();  // "object Container:Root", closed by the next AddSlide or Finish
  int32_t SlideCount() const { return static_cast<int32_t>(FEnds.size()); }
  int32_t ShowLength() const { return FEnds.empty() ? 0 : FEnds.back(); }

  // A file of the show under the name the project uses for it.
  void AddFile(const std::u16string& Name, TBytes Data, int32_t Method = 0);

  // The whole project text (the [Times] section and the effect slides added).
  std::string ProjectText();
  // The project and the files, as container entries.
  std::vector<TTestShowEntry> Entries();
  // The container appended to Program's bytes.
  TBytes Build(const TBytes& Program);

private:
  struct TCustom {
    std::u16string Ref;
    int32_t TimeMs;
    TProjectBuilder Section;
  };
  static std::u16string CustomGuid(size_t Index);
  void CloseRoot();
  void WriteLibrary();
  TProjectBuilder FProject;
  std::vector<TCustom> FCustom;
  bool FLibraryWritten = false;
  bool FRootOpen = false;
  std::vector<int32_t> FEnds;
  std::vector<TTestShowEntry> FFiles;
};

}  // namespace app::testsupport
