// Shows that ask for large pictures in every way a show can, for the fuzz targets that play
// shows: files of each format the program reads that announce a large picture and hold little
// or none of it (imagefiles/tests/LargePictureMakers.h), and project texts whose slides ask for
// them as pictures, masks, "Mask: " names and height maps, through "Shadow: " names and drop
// shadows, as slide backgrounds, animation atlases, clips and the overlay's logo, and as sized
// placeholders and button faces of huge sizes, and the shows of the picture routes
// (PictureRouteShows.h: navigation bars, a shadow of a mask, an atlas, the logo, a transformed
// text, a turned background). What such a show costs must follow the size it is drawn at: an
// allocation or a resident size beyond the target's memory ceilings (SetMemoryCeilings) is a
// finding. Beside them, shows of real large pictures (every row there, of one colour so that the
// file is small) that the program streams: these stay within the ceilings.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kvUTF8.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/ShowComposer.h"
#include "testsupport/TestIconWriter.h"
#include "testsupport/TestPictures.h"
#include "testsupport/TestShowWriter.h"
#include "testsupport/fuzzing/PictureRouteShows.h"

namespace app::fuzz {

// A file of a large-picture show by its name in the show.
inline std::u16string LargeFile(const char16_t* Name) { return std::u16string(u"C:\\Large\\") + Name; }

// The files that announce large pictures, small enough to go with every show of the sample
// show's targets (the PNG files' filler, which the loader asks of a file of that size, is the
// largest: 32 KB each).
inline std::vector<testsupport::TTestShowEntry> AnnouncingPictureFiles() {
  using namespace imagefiles_test;
  testsupport::TTestIcoSpec Icon;
  Icon.Type = 1;
  testsupport::TTestIconImage Entry;
  Entry.Data = AnnouncingPng(16384, 16384, 3, 1, false, true);
  Icon.Images.push_back(std::move(Entry));
  return {
      {LargeFile(u"png16k.png"), AnnouncingPng(16384, 16384, 3, 1, false, true), 1},
      {LargeFile(u"interlaced16k.png"), AnnouncingPng(16384, 16384, 3, 1, true), 1},
      {LargeFile(u"progressive16k.jpg"), AnnouncingJpeg(16000, 16000, 3, true), 1},
      {LargeFile(u"baseline65k.jpg"), AnnouncingJpeg(65500, 65500, 3, false), 1},
      {LargeFile(u"gif16k.gif"), AnnouncingGif(16384, 16384, false), 1},
      {LargeFile(u"frames16k.gif"), AnnouncingGif(16384, 16384, false, 2), 1},
      {LargeFile(u"frames2k.gif"), AnnouncingGif(2048, 2048, false, 12), 1},
      {LargeFile(u"rle16k.bmp"), RunLengthBmp(16384, 16384), 1},
      {LargeFile(u"rle7240.bmp"), RunLengthBmp(7240, 7240), 1},
      {LargeFile(u"gfx16k.kvgfx"), AnnouncingGfx(16384, 16384), 1},
      {LargeFile(u"icon16k.ico"), testsupport::MakeIcoFile(Icon), 1},
      {LargeFile(u"tiff16k.tif"), AnnouncingTiff(16000, 16000, 3), 1},
      {LargeFile(u"alpha16k.tiff"), AnnouncingTiff(16000, 16000, 4), 1},
      {LargeFile(u"lossy16k.webp"), AnnouncingWebP(16000, 16000, false), 1},
      {LargeFile(u"lossless16k.webp"), AnnouncingWebP(16000, 16000, true), 1},
  };
}

// The files above and those of the picture routes' shows (PictureRouteShows.h).
inline std::vector<testsupport::TTestShowEntry> LargePictureShowFiles() {
  std::vector<testsupport::TTestShowEntry> R = AnnouncingPictureFiles();
  for (testsupport::TTestShowEntry& E : PictureRouteFiles()) R.push_back(std::move(E));
  return R;
}

// A show of one slide of 2 s at the design size 1920 x 1080, its slide's keys and objects written
// by Slide (into the open root; Main adds keys to [Main]).
template <class TSlide, class TMain>
std::string LargePictureProject(TSlide&& Slide, TMain&& Main) {
  return OneSlideProject(1920, 1080, std::forward<TSlide>(Slide), std::forward<TMain>(Main));
}

// An image object of the picture Name; RestoreAlpha 1 takes it as a mask, 2 as a height map.
inline void PutLargeImage(testsupport::TProjectBuilder& B, const std::u16string& Object, const std::u16string& Name,
                          int32_t RestoreAlpha = 0, const testsupport::TKeyList& Keys = {}) {
  B.Object(Object, u"Image").Key(u"GUID", u"{" + Object + u"}").Key(u"ImageName", Name);
  B.Key(u"RestoreAlpha", RestoreAlpha);
  for (const auto& [K, V] : Keys) B.Key(K, V);
  B.EndObject();
}

struct TLargePictureShow {
  std::string Name;     // of the seed, without extension
  std::string Project;  // over the sample show's files and LargePictureShowFiles
};

inline std::vector<TLargePictureShow> LargePictureShows() {
  using testsupport::TProjectBuilder;
  using testsupport::TShowComposer;
  auto NoMain = [](TProjectBuilder&) {};
  std::vector<TLargePictureShow> R;
  // Every format as a picture, a mask, a "Mask: " name and a height map.
  const char16_t* Formats[] = {u"png16k.png",   u"interlaced16k.png", u"progressive16k.jpg", u"baseline65k.jpg",
                               u"gif16k.gif",   u"rle16k.bmp",        u"gfx16k.kvgfx",       u"icon16k.ico",
                               u"tiff16k.tif",  u"alpha16k.tiff",     u"lossy16k.webp",      u"lossless16k.webp"};
  for (const char16_t* F : Formats) {
    const std::u16string File = LargeFile(F);
    R.push_back({"format-" + UnicodeToUtf8(F), LargePictureProject(
                                                   [&](TProjectBuilder& S, TShowComposer& C) {
                                                     TProjectBuilder& B = C.OpenRoot();
                                                     PutLargeImage(B, u"Picture", File);
                                                     PutLargeImage(B, u"Mask", File, 1);
                                                     PutLargeImage(B, u"MaskByName", u"Mask: " + File);
                                                     PutLargeImage(B, u"Heights", File, 2);
                                                     (void)S;
                                                   },
                                                   NoMain)});
  }
  // One object (or slide, or [Main]) asking in one way.
  auto One = [&](const std::string& Name, auto&& Put) {
    R.push_back({Name, LargePictureProject(
                           [&](TProjectBuilder&, TShowComposer& C) { Put(C.OpenRoot()); }, NoMain)});
  };
  const std::u16string Rle = LargeFile(u"rle16k.bmp");
  One("shadow-name", [&](TProjectBuilder& B) {
    PutLargeImage(B, u"Shadow", u"Shadow: 0:0:16384:16384:20:20:255:16:0:8:255:255:0:0:" + Rle);
  });
  One("shadow-name-of-mask", [&](TProjectBuilder& B) {
    PutLargeImage(B, u"Shadow", u"Shadow: 0:0:8192:8192:20:20:255:16:0:8:255:255:0:0:Mask: " + LargeFile(u"png16k.png"));
  });
  One("shadow-enabled", [&](TProjectBuilder& B) { PutLargeImage(B, u"Picture", Rle, 0, {{u"ShadowEnable", u"1"}}); });
  One("shadow-enabled-mask", [&](TProjectBuilder& B) {
    PutLargeImage(B, u"Picture", LargeFile(u"gif16k.gif"), 1, {{u"ShadowEnable", u"1"}});
  });
  One("shadow-enabled-preset-mask", [&](TProjectBuilder& B) {
    PutLargeImage(B, u"Preset", u"Mask: PresetedMask:8192:8192:5:50:8:1:0:0:0", 0, {{u"ShadowEnable", u"1"}});
  });
  One("atlas-run-length", [&](TProjectBuilder& B) {
    PutLargeImage(B, u"Frames", LargeFile(u"rle7240.bmp"), 0,
                  {{u"AnimEnable", u"1"}, {u"AnimColumns", u"4"}, {u"AnimRows", u"4"}, {u"AnimCount", u"16"}});
  });
  for (const char16_t* Gif : {u"frames2k.gif", u"frames16k.gif"})
    One("atlas-" + UnicodeToUtf8(Gif), [&](TProjectBuilder& B) {
      PutLargeImage(B, u"Frames", LargeFile(Gif), 0, {{u"AnimEnable", u"1"}});
    });
  One("clip-gif16k", [&](TProjectBuilder& B) {
    testsupport::PutVideo(B, u"Clip", LargeFile(u"gif16k.gif"), 2000, {0, 0, 100});
  });
  One("placeholder", [&](TProjectBuilder& B) { PutLargeImage(B, u"Placeholder", u"TextWithSize:30000:20000:large"); });
  One("button-face-name", [&](TProjectBuilder& B) {
    PutLargeImage(B, u"Face", u"Button: 1:60000:0:0:0:CustomBtn:{}");
  });
  One("button-wide", [&](TProjectBuilder& B) {
    B.Object(u"Wide", u"Button").Key(u"GUID", u"{Wide}").Key(u"Theme", u"CustomBtn:{}");
    B.Key(u"BtnMinWidth", 100000).Key(u"BtnOffsetX", 100000);
    B.Object(u"WideCaption", u"Text").Key(u"GUID", u"{WideCaption}").Key(u"Text", u"wide").EndObject();
    B.EndObject();
  });
  for (const int32_t Size : {1000, 5000})
    R.push_back({"background-" + std::to_string(Size), LargePictureProject(
                                                           [&](TProjectBuilder& S, TShowComposer&) {
                                                             S.Key(u"bstyle", 2).Key(u"bfn", Rle).Key(u"bsize", Size);
                                                           },
                                                           NoMain)});
  R.push_back({"logo", LargePictureProject([](TProjectBuilder&, TShowComposer&) {},
                                           [&](TProjectBuilder& M) {
                                             M.Key(u"opt_logo", 1).Key(u"opt_logo_fn", Rle).Key(u"opt_logo_size", 10);
                                           })});
  // The picture routes, each its own show (their files are among LargePictureShowFiles).
  for (TShowWithFiles& S : AllPictureRouteShows()) R.push_back({std::move(S.Name), std::move(S.Project)});
  return R;
}

// Real large pictures, every row there: a show of each, with the picture as its file (deflated:
// each is a few hundred kilobytes so). Project text and files.
using TRealLargeShow = TShowWithFiles;

inline std::vector<TRealLargeShow> RealLargePictureShows() {
  using testsupport::TProjectBuilder;
  using testsupport::TShowComposer;
  auto Show = [](const char16_t* Name) {
    return LargePictureProject(
        [&](TProjectBuilder&, TShowComposer& C) {
          TProjectBuilder& B = C.OpenRoot();
          PutLargeImage(B, u"Picture", LargeFile(Name));
          PutLargeImage(B, u"Mask", LargeFile(Name), 1);
        },
        [](TProjectBuilder&) {});
  };
  // An 8192 x 8192 RGBA PNG; an 8192 x 8192 run-length BMP, runs of 255 pixels; a plain BMP of
  // 60 MB (a container inflates an entry of up to 64 MB whole when the show opens); a progressive
  // 6000 x 4000 JPEG. Hundreds of megabytes each before compression: moved, never copied.
  std::vector<TRealLargeShow> R;
  auto Add = [&](const char* Name, const char16_t* File, testsupport::TBytes Data) {
    R.emplace_back();
    R.back().Name = Name;
    R.back().Project = Show(File);
    R.back().Files.push_back({LargeFile(File), std::move(Data), 1});
  };
  Add("real-png8k", u"real8k.png", testsupport::StreamedPng(8192, 8192, 6, 8, [](int32_t, uint8_t*) {}, 9));
  imagefiles_test::TBmpSpec Runs;
  Runs.Width = Runs.Height = 8192;
  Runs.BitCount = 8;
  Runs.Compression = 1;
  Runs.ColorsUsed = 2;
  Runs.Colors = {0x00405060, 0x00FFFFFF};
  for (int32_t Y = 0; Y < Runs.Height; ++Y) {
    for (int32_t X = 0; X < Runs.Width; X += 255) Runs.Pixels.insert(Runs.Pixels.end(), {uint8_t(std::min(255, Runs.Width - X)), uint8_t(Y / 64 % 2)});
    Runs.Pixels.insert(Runs.Pixels.end(), {0, 0});
  }
  Runs.Pixels.insert(Runs.Pixels.end(), {0, 1});
  Add("real-rle8k", u"real8k.bmp", imagefiles_test::MakeBmp(Runs));
  imagefiles_test::TBmpSpec Plain;
  Plain.Width = Plain.Height = 4480;
  Plain.Pixels.assign(size_t(4480) * 4480 * 3, 0x80);
  Add("real-bmp60mb", u"real60mb.bmp", imagefiles_test::MakeBmp(Plain));
  Plain.Pixels = {};
  imagefiles_test::TJpegSpec Jpeg;
  Jpeg.Width = 6000;
  Jpeg.Height = 4000;
  Jpeg.Progressive = true;
  Jpeg.Pixels.assign(size_t(6000) * 4000 * 3, 0x80);
  Add("real-progressive24mp", u"real24mp.jpg", imagefiles_test::MakeJpeg(std::move(Jpeg)));
  return R;
}

}  // namespace app::fuzz
