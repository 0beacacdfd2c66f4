// JPEG loading: the registry, embedded profiles after other segments, level sizes from the
// decoder's own scaling, greyscale and CMYK files, errors and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kvBlockStream.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/kxExceptions.h"
#include "imagefiles/SysBitmapLoader.h"
#include "imagefiles/SysJpegLoader.h"
#include "imagefiles/kvJpegPas.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvPixelFormat.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/LogLines.h"

namespace app::imagefiles_test {
namespace {

Bytes FakeProfile(size_t N) {
  Bytes P(N);
  for (size_t I = 0; I < N; ++I) P[I] = uint8_t(I * 13 + 5);
  return P;
}

TEST_F(ImageFilesTest, JpegWithExifAndProfileLoadsThroughTheRegistry) {
  TJpegSpec Spec;
  Spec.Width = 17;
  Spec.Height = 9;
  const Bytes Profile = FakeProfile(300);
  const Bytes File = InjectSegments(MakeJpeg(Spec), {{0xE1, ExifPayload()}, {0xE2, IccPayload(Profile)}});
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"photo.JPG", TStoreHook{});
  ASSERT_TRUE(Store);
  auto* J = dynamic_cast<TJpegBitmapStore*>(Store.Get());
  ASSERT_NE(J, nullptr);
  EXPECT_EQ(J->IccProfile, Profile);
  EXPECT_EQ(Store->Params.Name, u"photo.JPG");
  EXPECT_EQ(Store->Params.Width, 17);
  EXPECT_EQ(Store->Params.Height, 9);
  EXPECT_EQ(Store->Params.PixelFormat, PixelFormatR8G8B8);
  // ceil(size / 2^n): the decoder's own scaling for levels 1 to 3, halving after that.
  const int32_t Sizes[][2] = {{17, 9}, {9, 5}, {5, 3}, {3, 2}, {2, 1}};
  for (int32_t L = 0; L < 5; ++L) {
    TBitmap* B = Store->GetBitmap(L, nullptr, nullptr);
    ASSERT_NE(B, nullptr) << L;
    EXPECT_EQ(B->Width, Sizes[L][0]) << L;
    EXPECT_EQ(B->Height, Sizes[L][1]) << L;
  }
}

TEST_F(ImageFilesTest, StoreCarriesTheEmbeddedColourProfile) {
  const Bytes Profile = FakeProfile(600);
  const Bytes File = InjectSegments(MakeJpeg({}), {{0xE1, ExifPayload()}, {0xE2, IccPayload(Profile)}});
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"a.jpeg", TStoreHook{});
  ASSERT_TRUE(Store);
  auto* P = dynamic_cast<TColorProfile*>(Store->ColorProfile.Get());
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->Data, Profile);
  EXPECT_EQ(P->Name, u"a.jpeg");
  // No profile: none is attached (the default, sRGB, applies).
  Str = StreamOf(MakeJpeg({}));
  Store = CreateBitmapStore(Str.Get(), u"b.jpg", TStoreHook{});
  ASSERT_TRUE(Store);
  EXPECT_FALSE(Store->ColorProfile);
}

struct TIccCase {
  const char* Name;
  std::vector<std::pair<uint8_t, Bytes>> Segments;
  Bytes Expected;
};

class IccScan : public ImageFilesTest, public ::testing::WithParamInterface<TIccCase> {};

TEST_P(IccScan, JoinsTheTaggedChunksInSequence) {
  const TIccCase& C = GetParam();
  RefPtr<TStream> Str = StreamOf(InjectSegments(MakeJpeg({}), C.Segments));
  EXPECT_EQ(ReadJpegIccProfile(Str.Get()), C.Expected) << C.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IccScan,
    ::testing::Values(
        TIccCase{"none", {}, {}},
        TIccCase{"after Exif and a comment", {{0xE1, ExifPayload()}, {0xFE, Bytes{'h', 'i'}}, {0xE2, IccPayload({1, 2, 3})}},
                 {1, 2, 3}},
        TIccCase{"two chunks", {{0xE2, IccPayload({9, 8, 7}, 1, 2)}, {0xE2, IccPayload({6, 5}, 2, 2)}}, {9, 8, 7, 6, 5}},
        TIccCase{"chunks out of order",
                 {{0xE2, IccPayload({6, 5}, 3, 3)}, {0xE2, IccPayload({9}, 1, 3)}, {0xE2, IccPayload({8, 7}, 2, 3)}},
                 {9, 8, 7, 6, 5}},
        TIccCase{"an empty chunk", {{0xE2, IccPayload({}, 1, 2)}, {0xE2, IccPayload({4}, 2, 2)}}, {4}},
        TIccCase{"an MPF segment before the profile", {{0xE2, MpfPayload()}, {0xE2, IccPayload({1, 2, 3})}}, {1, 2, 3}},
        TIccCase{"an MPF segment between chunks",
                 {{0xE2, IccPayload({1}, 1, 2)}, {0xE2, MpfPayload()}, {0xE2, IccPayload({2}, 2, 2)}},
                 {1, 2}},
        TIccCase{"only an MPF segment", {{0xE2, MpfPayload()}}, {}},
        TIccCase{"a missing chunk", {{0xE2, IccPayload({1}, 1, 3)}, {0xE2, IccPayload({3}, 3, 3)}}, {}},
        TIccCase{"a repeated chunk",
                 {{0xE2, IccPayload({1}, 1, 2)}, {0xE2, IccPayload({2}, 2, 2)}, {0xE2, IccPayload({3}, 2, 2)}},
                 {}},
        TIccCase{"counts that disagree", {{0xE2, IccPayload({1}, 1, 2)}, {0xE2, IccPayload({2}, 2, 3)}}, {}},
        TIccCase{"chunk number 0", {{0xE2, IccPayload({1}, 0, 1)}}, {}},
        TIccCase{"chunk count 0", {{0xE2, IccPayload({1}, 1, 0)}}, {}},
        TIccCase{"chunk number above the count", {{0xE2, IccPayload({1}, 2, 1)}}, {}},
        TIccCase{"a short segment gives nothing", {{0xE2, Bytes(13, 0)}}, {}},
        TIccCase{"an untagged segment is not a profile",
                 {{0xE2, Bytes{'x', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 42}}},
                 {}}));

// A profile larger than one segment holds, split by libjpeg's own writer (three chunks here) and
// placed after a camera's MPF segment, reads back whole, as libjpeg's own reader gives it.
TEST_F(ImageFilesTest, ProfileInThreeChunksWrittenByLibjpeg) {
  TJpegSpec Spec;
  Spec.IccProfile = FakeProfile(150000);
  const Bytes File = InjectSegments(MakeJpeg(Spec), {{0xE2, MpfPayload()}});
  size_t Chunks = 0;
  for (size_t I = 0; I + 16 < File.size(); ++I)
    if (File[I] == 0xFF && File[I + 1] == 0xE2 && std::memcmp(&File[I + 4], "ICC_PROFILE", 12) == 0) ++Chunks;
  EXPECT_EQ(Chunks, 3u);

  jpeg_decompress_struct D{};
  jpeg_error_mgr Err{};
  D.err = jpeg_std_error(&Err);
  jpeg_create_decompress(&D);
  jpeg_mem_src(&D, File.data(), static_cast<unsigned long>(File.size()));
  jpeg_save_markers(&D, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&D, TRUE);
  JOCTET* Theirs = nullptr;
  unsigned int TheirSize = 0;
  ASSERT_TRUE(jpeg_read_icc_profile(&D, &Theirs, &TheirSize));
  const Bytes Reference(Theirs, Theirs + TheirSize);
  std::free(Theirs);
  jpeg_destroy_decompress(&D);

  RefPtr<TStream> Str = StreamOf(File);
  const Bytes Ours = ReadJpegIccProfile(Str.Get());
  EXPECT_EQ(Ours.size(), Spec.IccProfile.size());
  EXPECT_TRUE(Ours == Spec.IccProfile);
  EXPECT_TRUE(Ours == Reference);

  // Without its middle chunk the profile is gone, for both readers.
  Bytes Cut = File;
  for (size_t I = 0, Seen = 0; I + 16 < Cut.size(); ++I)
    if (Cut[I] == 0xFF && Cut[I + 1] == 0xE2 && std::memcmp(&Cut[I + 4], "ICC_PROFILE", 12) == 0 && ++Seen == 2) {
      Cut[I + 4] = 'X';  // no longer tagged
      break;
    }
  Str = StreamOf(Cut);
  EXPECT_TRUE(ReadJpegIccProfile(Str.Get()).empty());
}

TEST_F(ImageFilesTest, IccScanStopsAtMalformedMarkers) {
  for (const Bytes& B : {Bytes{}, Bytes{0xFF, 0xD8, 0x00}, Bytes{0x00, 0xD8}, Bytes{0xFF, 0xD9, 0xFF, 0xE2, 0, 20},
                         Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE2, 0, 3}, Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0, 30, 0}}) {
    RefPtr<TStream> Str = StreamOf(B);
    EXPECT_TRUE(ReadJpegIccProfile(Str.Get()).empty());
  }
  // A chunk cut short by the end of the data is a damaged profile: none is given.
  Bytes Cut = {0xFF, 0xD8, 0xFF, 0xE2, 0, 40};
  Bytes Payload = IccPayload({1, 2, 3, 4});
  Cut.insert(Cut.end(), Payload.begin(), Payload.end());
  RefPtr<TStream> Str = StreamOf(Cut);
  EXPECT_TRUE(ReadJpegIccProfile(Str.Get()).empty());
}

TEST_F(ImageFilesTest, ScaledDecodingGivesRoundedUpSizes) {
  TJpegSpec Spec;
  Spec.Width = 100;
  Spec.Height = 75;
  RefPtr<TStream> Str = StreamOf(MakeJpeg(Spec));
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->LoadFromStream(Str.Get(), 2147483647);
  EXPECT_EQ(L->GetImageSize(), (TBitmapSize{100, 75}));
  const int32_t Expected[][2] = {{100, 75}, {50, 38}, {25, 19}, {13, 10}};
  for (int32_t S = 0; S < 4; ++S) {
    RefPtr<TDirectBitmap> B = L->Decode(S);
    ASSERT_TRUE(B);
    EXPECT_EQ(B->Width, Expected[S][0]);
    EXPECT_EQ(B->Height, Expected[S][1]);
    EXPECT_EQ(B->PixelFormat, PixelFormatR8G8B8);
    EXPECT_EQ(L->Scale, 0);
  }
}

TEST_F(ImageFilesTest, LevelsBeyondTheDecodersScalesAreReducedFromTheEighth) {
  TJpegSpec Spec;
  Spec.Width = 300;
  Spec.Height = 200;
  const Bytes File = MakeJpeg(Spec);
  RefPtr<TBitmapStore> Store = LoadJpegStore(StreamOf(File), u"a.jpg", {});
  ASSERT_TRUE(Store);
  auto* L5 = dynamic_cast<TSysBitmap*>(Store->GetBitmap(5, nullptr, nullptr));
  ASSERT_TRUE(L5);
  EXPECT_EQ(L5->Width, 10);
  EXPECT_EQ(L5->Height, 7);
  // Nothing finer was made or kept on the way.
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Store->Levels[size_t(I)].Count, 0) << I;
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  RefPtr<TStream> Str = StreamOf(File);
  L->LoadFromStream(Str.Get(), 2147483647);
  RefPtr<TSysBitmap> Want = ReduceBitmap(L->Decode(3).Get(), 2);
  for (int32_t Y = 0; Y < Want->Height; ++Y) EXPECT_EQ(0, std::memcmp(L5->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes())));
}

TEST_F(ImageFilesTest, AFileInMemoryIsDecodedWhereItLies) {
  TJpegSpec Spec;
  Spec.Width = 40;
  Spec.Height = 30;
  const Bytes File = MakeJpeg(Spec);
  TByteBlock Block;
  ASSERT_TRUE(Block.Resize(int64_t(File.size()) + 10));
  std::memcpy(Block.Data() + 10, File.data(), File.size());
  RefPtr<TBlockStream> Memory = New<TBlockStream>(std::move(Block), int64_t(File.size()) + 10);
  // The shape a show entry comes in: a window over the inflated entry.
  RefPtr<TPartialStream> Window = New<TPartialStream>(Memory.Get(), 10, int64_t(File.size()), false);
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->LoadFromStream(Window.Get(), 2147483647);
  EXPECT_EQ(L->Data->Stream->Bytes(), Memory->Memory() + 10);
  EXPECT_EQ(Window->GetPosition(), int64_t(File.size()));
  RefPtr<TDirectBitmap> FromMemory = L->Decode(0);
  // The same file read from a stream that is not memory is copied, and decodes alike.
  RefPtr<TJpegLoader> C = New<TJpegLoader>();
  RefPtr<TStream> Str = StreamOf(File);
  C->LoadFromStream(Str.Get(), 2147483647);
  RefPtr<TDirectBitmap> FromCopy = C->Decode(0);
  ASSERT_TRUE(FromMemory && FromCopy);
  for (int32_t Y = 0; Y < 30; ++Y) EXPECT_EQ(0, std::memcmp(FromMemory->Rows8(Y), FromCopy->Rows8(Y), 40 * 3));
  // The memory stays alive with the loader.
  Window.Reset();
  Memory.Reset();
  EXPECT_TRUE(L->Decode(1));
}

TEST_F(ImageFilesTest, DecodedPixelsAreBlueGreenRed) {
  TJpegSpec Spec;
  Spec.Width = 16;
  Spec.Height = 16;
  Spec.Quality = 100;
  Spec.HSamp = Spec.VSamp = 1;
  Spec.Pixels.resize(16 * 16 * 3);
  for (size_t I = 0; I < Spec.Pixels.size(); I += 3) {
    Spec.Pixels[I] = 200;     // red
    Spec.Pixels[I + 1] = 100; // green
    Spec.Pixels[I + 2] = 30;  // blue
  }
  RefPtr<TStream> Str = StreamOf(MakeJpeg(Spec));
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->LoadFromStream(Str.Get(), 2147483647);
  RefPtr<TDirectBitmap> B = L->Decode(0);
  const TFColor P = B->Rows24(7)[7];
  EXPECT_NEAR(P.R, 200, 2);
  EXPECT_NEAR(P.G, 100, 2);
  EXPECT_NEAR(P.B, 30, 2);
}

TEST_F(ImageFilesTest, GreyscaleJpegIsDitheredTo236GreysAndExpanded) {
  TJpegSpec Spec;
  Spec.Width = 256;
  Spec.Height = 8;
  Spec.Components = 1;
  Spec.Pixels.resize(256 * 8);
  for (size_t I = 0; I < Spec.Pixels.size(); ++I) Spec.Pixels[I] = uint8_t(I % 256);
  const Bytes File = MakeJpeg(Spec);
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->LoadFromStream(Str.Get(), 2147483647);
  RefPtr<TDirectBitmap> Indexed = L->Decode(0);
  ASSERT_TRUE(Indexed);
  EXPECT_EQ(Indexed->PixelFormat->BytesPerPixel, 1);
  EXPECT_EQ(L->ColorCount, 236);

  Str = StreamOf(File);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"grey.jpg", TStoreHook{});
  ASSERT_TRUE(Store);
  TBitmap* B = Store->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->PixelFormat, PixelFormatR8G8B8);
  std::set<int> Greys;
  std::vector<TFColor> Row(256);
  for (int32_t Y = 0; Y < 8; ++Y) {
    B->GetPixels24(Row, 0, 0, Y, 256);
    for (const TFColor& C : Row) {
      ASSERT_TRUE(C.R == C.G && C.G == C.B);
      Greys.insert(C.R);
    }
  }
  EXPECT_LE(Greys.size(), 236u);
  EXPECT_GT(Greys.size(), 100u);
}

TEST_F(ImageFilesTest, CmykJpegShowsAsABlueArea) {
  TJpegSpec Spec;
  Spec.Width = 19;
  Spec.Height = 11;
  Spec.Components = 4;
  RefPtr<TStream> Str = StreamOf(MakeJpeg(Spec));
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"print.jpg", TStoreHook{});
  ASSERT_TRUE(Store);
  auto* J = dynamic_cast<TJpegBitmapStore*>(Store.Get());
  ASSERT_NE(J, nullptr);
  EXPECT_TRUE(J->Loader->Data->Unsupported);
  const int32_t Sizes[][2] = {{19, 11}, {10, 6}, {5, 3}, {3, 2}, {2, 1}};
  for (int32_t L = 0; L < 5; ++L) {
    auto* B = dynamic_cast<TSysBitmap*>(Store->GetBitmap(L, nullptr, nullptr));
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Width, Sizes[L][0]);
    EXPECT_EQ(B->Height, Sizes[L][1]);
    EXPECT_EQ(B->Row8(0), B->Row8(B->Height - 1)) << "one colour, a row of it";
    std::vector<TFColor> Row(size_t(B->Width));
    for (int32_t Y = 0; Y < B->Height; ++Y) {
      B->GetPixels24(Row, 0, 0, Y, B->Width);
      for (const TFColor& C : Row) ASSERT_EQ(C, (TFColor{255, 0, 0}));
    }
  }
}

TEST_F(ImageFilesTest, NotJpegOrEmptyIsRefusedWithThePositionKept) {
  RefPtr<TStream> Empty = StreamOf({});
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->LoadFromStream(Empty.Get(), 2147483647);
  EXPECT_EQ(L->GetImageSize(), (TBitmapSize{0, 0}));

  Bytes Other = {1, 2, 0xFF, 0xD9, 0, 0};
  RefPtr<TStream> Str = StreamOf(Other);
  Str->SetPosition(2);
  EXPECT_FALSE(LoadJpegStore(Str.Get(), u"x.jpg", TStoreHook{}));
  EXPECT_EQ(Str->GetPosition(), 2);
}

TEST_F(ImageFilesTest, ZeroHeightRaisesTheLibraryErrorWithThePositionKept) {
  Bytes File = MakeJpeg({});
  // The start-of-frame segment: FF C0, length, precision, height (2 bytes), width.
  for (size_t I = 2; I + 5 < File.size(); ++I)
    if (File[I] == 0xFF && File[I + 1] == 0xC0) {
      File[I + 5] = 0;
      File[I + 6] = 0;
      break;
    }
  Bytes Padded = {7, 7, 7};
  Padded.insert(Padded.end(), File.begin(), File.end());
  RefPtr<TStream> Str = StreamOf(Padded);
  Str->SetPosition(3);
  try {
    LoadJpegStore(Str.Get(), u"x.jpg", TStoreHook{});
    FAIL() << "no error";
  } catch (const EAssertionFailed& E) {
    EXPECT_EQ(std::string(E.what()).rfind("JPEG error #", 0), 0u) << E.what();
    EXPECT_NE(std::string(E.what()).find("kvJpegPas"), std::string::npos) << E.what();
  }
  EXPECT_EQ(Str->GetPosition(), 3);
  EXPECT_EQ(Str->RefCount.load(), 1);  // the loader's reference went with the error
}

TEST_F(ImageFilesTest, CorruptDataShowsEmptyAndIsLogged) {
  TJpegSpec Spec;
  Spec.Width = 48;
  Spec.Height = 32;
  Bytes File = MakeJpeg(Spec);
  // The scan's data damaged at its start: a marker the library does not know where its first
  // block should be. The header is whole, so the store is made; the level request meets the
  // damage.
  const size_t Scan = JpegSegmentAt(File, 0xDA);
  ASSERT_LT(Scan + 4, File.size());
  const size_t Data = Scan + 2 + ((size_t(File[Scan + 2]) << 8) | File[Scan + 3]);
  File[Data] = 0xFF;
  File[Data + 1] = 0xF7;
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"bad.jpg", TStoreHook{});
  ASSERT_TRUE(Store);
  auto* J = dynamic_cast<TJpegBitmapStore*>(Store.Get());
  ASSERT_NE(J, nullptr);
  // The level request shows the picture empty and the log says why: raised into the drawing of
  // a slide, the error kept the slide from ever being made.
  testsupport::TLogScope Log;
  int32_t Logged = 0;
  for (int32_t Level : {0, 2}) {
    SCOPED_TRACE(Level);
    ++Logged;
    TBitmap* B = Store->GetBitmap(Level, nullptr, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Width, ReducedExtent(48, Level));
    EXPECT_EQ(B->Height, ReducedExtent(32, Level));
    EXPECT_EQ(Log.Log->Count(u"Picture \"bad.jpg\" not decoded: EAssertionFailed: JPEG error #"), Logged);
    // Kept: asked for again, the level is not decoded again.
    J->Loader->RowsDecoded = -1;
    EXPECT_EQ(Store->GetBitmap(Level, nullptr, nullptr), B);
    EXPECT_EQ(J->Loader->RowsDecoded, -1) << "decoded again";
    EXPECT_EQ(Log.Log->Count(u"not decoded"), Logged);
  }
}

TEST_F(ImageFilesTest, TruncatedJpegDecodesToTheEnd) {
  TJpegSpec Spec;
  Spec.Width = 64;
  Spec.Height = 64;
  Bytes File = MakeJpeg(Spec);
  File.resize(File.size() / 2);
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"cut.jpg", TStoreHook{});
  ASSERT_TRUE(Store);
  TBitmap* B = Store->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Width, 64);
}

// libjpeg's own decode of File as the loader asks for it (1/2^Scale, the fast integer transform;
// blue, green, red, or colour-map indices of 236 colours or greys with ordered dither): every
// row, the library left to make what the data lacks. The markers after the rows are not read.
std::vector<Bytes> LibjpegRows(const Bytes& File, int32_t Scale, bool EightBit) {
  jpeg_decompress_struct D{};
  jpeg_error_mgr Err{};
  D.err = jpeg_std_error(&Err);
  Err.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&D);
  jpeg_mem_src(&D, File.data(), static_cast<unsigned long>(File.size()));
  jpeg_read_header(&D, TRUE);
  D.scale_num = 1;
  D.scale_denom = 1u << Scale;
  D.dct_method = JDCT_IFAST;
  if (EightBit) {
    D.quantize_colors = TRUE;
    D.desired_number_of_colors = 236;
    D.two_pass_quantize = FALSE;
    D.dither_mode = JDITHER_ORDERED;
  } else {
    D.out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(&D);
  std::vector<Bytes> Rows(D.output_height, Bytes(size_t(D.output_width) * size_t(D.output_components)));
  while (D.output_scanline < D.output_height) {
    JSAMPROW R = Rows[D.output_scanline].data();
    jpeg_read_scanlines(&D, &R, 1);
  }
  jpeg_destroy_decompress(&D);
  return Rows;
}

// The first row of B that differs from Want, or -1.
int32_t FirstRowNotAsLibjpeg(TDirectBitmap* B, const std::vector<Bytes>& Want) {
  if (int32_t(Want.size()) != B->Height) return 0;
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    const Bytes& W = Want[size_t(Y)];
    if (W.size() != size_t(B->RowBytes()) || std::memcmp(B->Rows8(Y), W.data(), W.size()) != 0) return Y;
  }
  return -1;
}

// A header announcing far more rows than the data holds: the rows it holds show, and below them
// the grey libjpeg makes of no data; the library is taken only a little past the data's end, not
// through every row of the announced picture.
TEST_F(ImageFilesTest, JpegWhoseDataEndsEarlyIsNotDecodedPastItsEnd) {
  TJpegSpec Spec;
  Spec.Width = 96;
  Spec.Height = 64;  // 4 rows of blocks of 16 rows (4:2:0)
  const Bytes File = WithJpegFrameSize(MakeJpeg(Spec), 96, 20000);
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->LoadFromStream(Str.Get(), 2147483647);
  ASSERT_EQ(L->GetImageSize(), (TBitmapSize{96, 20000}));
  for (int32_t Scale = 0; Scale < 4; ++Scale) {
    RefPtr<TDirectBitmap> B = L->Decode(Scale);
    ASSERT_TRUE(B);
    EXPECT_EQ(B->Height, ReducedExtent(20000, Scale));
    const int32_t BlockRows = 16 >> Scale;
    EXPECT_GE(L->RowsDecoded, 4 * BlockRows) << Scale;
    EXPECT_LE(L->RowsDecoded, 7 * BlockRows) << Scale;
    EXPECT_EQ(FirstRowNotAsLibjpeg(B.Get(), LibjpegRows(File, Scale, false)), -1) << Scale;
  }
}

// The same through the store, at a level reduced from the 1/8 decode (a slide's level for a tall
// picture), in colour and in grey.
TEST_F(ImageFilesTest, CoarseLevelOfAJpegWhoseDataEndsEarlyIsReducedFromTheRowsItHolds) {
  for (int32_t Components : {3, 1}) {
    TJpegSpec Spec;
    Spec.Width = 96;
    Spec.Height = 64;
    Spec.Components = Components;
    const Bytes File = WithJpegFrameSize(MakeJpeg(Spec), 96, 60000);
    RefPtr<TBitmapStore> Store = LoadJpegStore(StreamOf(File), u"tall.jpg", {});
    ASSERT_TRUE(Store);
    auto* J = dynamic_cast<TJpegBitmapStore*>(Store.Get());
    ASSERT_NE(J, nullptr);
    auto* L6 = dynamic_cast<TSysBitmap*>(Store->GetBitmap(6, nullptr, nullptr));
    ASSERT_TRUE(L6) << Components;
    EXPECT_EQ(L6->Width, 2);
    EXPECT_EQ(L6->Height, 938);
    // At 1/8 the data's rows are 8 of 7500.
    EXPECT_LE(J->Loader->RowsDecoded, 40) << Components;
    RefPtr<TSysBitmap> Want = ReduceBitmap(J->DecodeLevel(3).Get(), 3);
    ASSERT_EQ(Want->Height, L6->Height);
    for (int32_t Y = 0; Y < Want->Height; ++Y)
      ASSERT_EQ(0, std::memcmp(L6->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes()))) << Components << " " << Y;
  }
}

struct TCutCase {
  const char* Name;
  int32_t Components, HSamp, VSamp, RestartInterval;
  bool Progressive;
  uint8_t PixelFormat;
};

// Files cut anywhere, the data followed by an end marker, by nothing or by garbage: each decodes
// to the pixels libjpeg gives it at every scale (the rows of the data, then grey), and the decode
// stops early, with restart markers too.
TEST_F(ImageFilesTest, TruncatedJpegDecodesAsLibjpegDoes) {
  const TCutCase Cases[] = {
      {"4:4:4", 3, 1, 1, 0, false, 0},
      {"4:2:2", 3, 2, 1, 0, false, 0},
      {"4:2:0", 3, 2, 2, 0, false, 0},
      {"4:4:0", 3, 1, 2, 0, false, 0},
      {"grey", 1, 1, 1, 0, false, 0},
      {"4:2:0, restart markers", 3, 2, 2, 5, false, 0},
      {"4:2:0, 236 colours", 3, 2, 2, 0, false, 1},
      {"progressive", 3, 2, 2, 0, true, 0},
  };
  // An end marker, nothing, a marker the library does not know, a marker below SOF0 that restart
  // processing looks past.
  const Bytes Tails[] = {{0xFF, 0xD9}, {}, {0xFF, 0xF7, 0x12, 0x34, 0xFF, 0xD9}, {0xFF, 0x05, 0x12, 0x34, 0xFF, 0xD9}};
  for (const TCutCase& Case : Cases) {
    TJpegSpec Spec;
    Spec.Width = 120;
    Spec.Height = 200;
    Spec.Components = Case.Components;
    Spec.HSamp = Case.HSamp;
    Spec.VSamp = Case.VSamp;
    Spec.RestartInterval = Case.RestartInterval;
    Spec.Progressive = Case.Progressive;
    const Bytes File = MakeJpeg(Spec);
    const size_t Scan = JpegScanBytes(File);
    for (double Fraction : {0.3, 0.6, 0.95})
      for (size_t T = 0; T < std::size(Tails); ++T) {
        // After the first of several scans the library reads on: an unknown marker is an error.
        if (Case.Progressive && T >= 2) continue;
        const Bytes Cut = WithJpegScanCut(File, size_t(double(Scan) * Fraction), Tails[T]);
        RefPtr<TStream> Str = StreamOf(Cut);
        RefPtr<TJpegLoader> L = New<TJpegLoader>();
        L->PixelFormat = Case.PixelFormat;
        L->LoadFromStream(Str.Get(), 2147483647);
        for (int32_t Scale = 0; Scale < 4; ++Scale) {
          SCOPED_TRACE(::testing::Message()
                       << Case.Name << ", cut at " << Fraction << ", tail " << T << ", scale " << Scale);
          RefPtr<TDirectBitmap> B = L->Decode(Scale);
          ASSERT_TRUE(B);
          const bool EightBit = Case.PixelFormat == 1 || Case.Components == 1;
          EXPECT_EQ(FirstRowNotAsLibjpeg(B.Get(), LibjpegRows(Cut, Scale, EightBit)), -1);
          if (!Case.Progressive && Fraction < 0.5 && Scale == 0) EXPECT_LT(L->RowsDecoded, B->Height);
        }
      }
  }
}

// The rows of B from Made on, each the same as the one Period rows above it (what the sink repeats
// once the rows made stand for the rest): the first row that is not, or -1.
int32_t FirstRowNotRepeated(TDirectBitmap* B, int32_t Made, int32_t Period) {
  const size_t Bytes = size_t(B->RowBytes());
  for (int32_t Y = std::max(Made, Period); Y < B->Height; ++Y)
    if (std::memcmp(B->Rows8(Y), B->Rows8(Y - Period), Bytes) != 0) return Y;
  return -1;
}

// Arithmetic coding ends its data at a marker by rule, and the coder drops the zero bytes its data
// ends in (a flat area may be all of them), so its decoder goes on with zero bits: such a file is
// decoded until its rows settle past the data's end (a flat area, as libjpeg makes it) and the
// rest repeats them; where they do not settle (data cut short: the zero bits make noise) the
// decode stops as many rows of blocks again past the data as the data reached, at least 8.
TEST_F(ImageFilesTest, ArithmeticCodedJpegIsDecodedUntilItsRowsSettle) {
  TJpegSpec Spec;
  Spec.Width = 96;
  Spec.Height = 400;
  Spec.Arithmetic = true;
  // A pattern above a black area.
  Spec.Pixels.assign(size_t(96) * 400 * 3, 0);
  for (size_t I = 0; I < size_t(96) * 100 * 3; ++I) Spec.Pixels[I] = uint8_t(I * 7 + I / 288 * 3);
  const Bytes File = MakeJpeg(Spec);
  const size_t Scan = JpegScanBytes(File);
  const Bytes Files[] = {File, Bytes(File.begin(), File.end() - 2), WithJpegScanCut(File, Scan / 3),
                         WithJpegScanCut(File, Scan / 3, {})};
  for (size_t F = 0; F < std::size(Files); ++F)
    for (int32_t Scale = 0; Scale < 4; ++Scale) {
      SCOPED_TRACE(::testing::Message() << "file " << F << ", scale " << Scale);
      RefPtr<TJpegLoader> L = New<TJpegLoader>();
      RefPtr<TStream> Str = StreamOf(Files[F]);
      L->LoadFromStream(Str.Get(), 2147483647);
      RefPtr<TDirectBitmap> B = L->Decode(Scale);
      ASSERT_TRUE(B);
      const std::vector<Bytes> Want = LibjpegRows(Files[F], Scale, false);
      ASSERT_EQ(int32_t(Want.size()), B->Height);
      // Rows of blocks of 16 rows (4:2:0), 25 in all.
      const int32_t BlockRows = 16 >> Scale;
      EXPECT_LT(L->RowsDecoded, 20 * BlockRows);
      if (F < 2) {
        // Whole: the black area settles at once, and the picture is libjpeg's.
        EXPECT_LE(L->RowsDecoded, 12 * BlockRows);
        EXPECT_EQ(FirstRowNotAsLibjpeg(B.Get(), Want), -1);
        continue;
      }
      for (int32_t Y = 0; Y < L->RowsDecoded; ++Y)
        ASSERT_EQ(0, std::memcmp(B->Rows8(Y), Want[size_t(Y)].data(), Want[size_t(Y)].size())) << Y;
      EXPECT_EQ(FirstRowNotRepeated(B.Get(), L->RowsDecoded, 1), -1);
    }
}

// Nor does arithmetic-coded data have a least cost a block: a run of zero bytes (the shape a
// fuzzer found, a run of one byte) goes on through any number of rows, and none is the end of
// its data. Such data is taken to reach only so many blocks a byte: the rows the library makes
// are libjpeg's, far fewer than the picture's, and the last of them repeats below, in a single
// scan and in several (whose coefficients the library holds for every row it is shown).
TEST_F(ImageFilesTest, ArithmeticDataThatGoesOnIsTakenNoFurtherThanItsBytesReach) {
  for (const bool Progressive : {false, true}) {
    TJpegSpec Spec;
    Spec.Width = Spec.Height = 64;
    Spec.Arithmetic = true;
    Spec.Progressive = Progressive;
    const Bytes File = WithJpegFrameSize(WithJpegScanData(MakeJpeg(Spec), Bytes(600, 0)), 1024, 16384);
    RefPtr<TJpegLoader> L = New<TJpegLoader>();
    RefPtr<TStream> Str = StreamOf(File);
    L->LoadFromStream(Str.Get(), 2147483647);
    for (const int32_t Scale : {2, 3}) {
      SCOPED_TRACE(::testing::Message() << (Progressive ? "progressive" : "sequential") << ", scale " << Scale);
      RefPtr<TDirectBitmap> B = L->Decode(Scale);
      ASSERT_TRUE(B);
      ASSERT_EQ(B->Height, 16384 >> Scale);
      EXPECT_GT(L->RowsDecoded, 0);
      EXPECT_LT(L->RowsDecoded, B->Height / 2);
      const std::vector<Bytes> Want = LibjpegRows(File, Scale, false);
      for (int32_t Y = 0; Y < L->RowsDecoded; ++Y)
        ASSERT_EQ(0, std::memcmp(B->Rows8(Y), Want[size_t(Y)].data(), Want[size_t(Y)].size())) << Y;
      EXPECT_EQ(FirstRowNotRepeated(B.Get(), L->RowsDecoded, 1), -1);
    }
  }
}

struct TProcessCase {
  const char* Name;
  int32_t Components, HSamp, VSamp, RestartInterval;
  bool Progressive, Arithmetic;
  uint8_t FrameMarker;  // 0: as libjpeg writes it
  uint8_t PixelFormat;
};

// A file of every coding process that announces a picture far larger than its data (64 x 64
// pixels of it): it decodes as libjpeg decodes it, but the library is taken only a little past
// the rows of blocks its data reaches, and it is shown no more of the picture than that (its
// memory is held to what a whole picture of an eighth of the announced size takes: a file of
// several scans is read whole into a buffer of every block's coefficients). Arithmetic-coded data
// is taken on with zero bits past its end, and noise is what they make here: those rows are
// libjpeg's as far as they are made, and the last of them repeats below.
TEST_F(ImageFilesTest, EveryCodingProcessCostsWhatItsDataReaches) {
  const TProcessCase Cases[] = {
      {"baseline 4:2:0", 3, 2, 2, 0, false, false, 0, 0},
      {"extended sequential", 3, 2, 1, 0, false, false, 0xC1, 0},
      {"baseline grey", 1, 1, 1, 0, false, false, 0, 0},
      {"baseline with restart intervals", 3, 2, 2, 3, false, false, 0, 0},
      {"baseline in 236 colours", 3, 2, 2, 0, false, false, 0, 1},
      {"progressive 4:2:0", 3, 2, 2, 0, true, false, 0, 0},
      {"progressive 4:4:4", 3, 1, 1, 0, true, false, 0, 0},
      {"progressive grey", 1, 1, 1, 0, true, false, 0, 0},
      {"progressive with restart intervals", 3, 2, 2, 2, true, false, 0, 0},
      {"progressive in 236 colours", 3, 2, 2, 0, true, false, 0, 1},
      {"arithmetic 4:2:0", 3, 2, 2, 0, false, true, 0, 0},
      {"arithmetic grey", 1, 1, 1, 0, false, true, 0, 0},
      {"arithmetic with restart intervals", 3, 2, 2, 3, false, true, 0, 0},
      {"progressive arithmetic", 3, 2, 2, 0, true, true, 0, 0},
      {"progressive arithmetic grey", 1, 1, 1, 0, true, true, 0, 0},
      {"progressive arithmetic with restart intervals", 3, 2, 2, 2, true, true, 0, 0},
  };
  constexpr int32_t Side = 2048;
  const ScopedValue<int64_t> Whole(MaxWholePictureArea, int64_t(Side) * Side / 8);
  for (const TProcessCase& Case : Cases) {
    TJpegSpec Spec;
    Spec.Width = Spec.Height = 64;
    Spec.Components = Case.Components;
    Spec.HSamp = Case.HSamp;
    Spec.VSamp = Case.VSamp;
    Spec.RestartInterval = Case.RestartInterval;
    Spec.Progressive = Case.Progressive;
    Spec.Arithmetic = Case.Arithmetic;
    Bytes File = WithJpegFrameSize(MakeJpeg(Spec), Side, Side);
    if (Case.FrameMarker) File = WithJpegFrameMarker(File, Case.FrameMarker);
    RefPtr<TStream> Str = StreamOf(File);
    RefPtr<TJpegLoader> L = New<TJpegLoader>();
    L->PixelFormat = Case.PixelFormat;
    L->LoadFromStream(Str.Get(), 2147483647);
    ASSERT_EQ(L->GetImageSize(), (TBitmapSize{Side, Side})) << Case.Name;
    const bool EightBit = Case.PixelFormat == 1 || Case.Components == 1;
    for (int32_t Scale = 0; Scale < 4; ++Scale) {
      SCOPED_TRACE(::testing::Message() << Case.Name << ", scale " << Scale);
      RefPtr<TDirectBitmap> B;
      try {
        B = L->Decode(Scale);
      } catch (const EAssertionFailed& E) {
        // A Huffman-coded single scan whose data ends in its first row of blocks has nothing of
        // the picture to show (JpegWhoseDataEndsInItsFirstRowOfBlocksShowsEmpty).
        EXPECT_TRUE(!Case.Progressive && !Case.Arithmetic) << E.what();
        EXPECT_LE(L->RowsDecoded, 2 * (16 >> Scale));
        continue;
      }
      ASSERT_TRUE(B);
      ASSERT_EQ(B->Height, ReducedExtent(Side, Scale));
      // Rows of blocks of 16 or 8 rows: the data's 64 rows are 4 or 8 of them; with 236 colours the
      // dither pattern repeats every 16 rows.
      const int32_t BlockRows = (Case.VSamp * 8) >> Scale;
      EXPECT_LE(L->RowsDecoded, 24 * BlockRows + (EightBit ? 16 : 0));
      const std::vector<Bytes> Want = LibjpegRows(File, Scale, EightBit);
      if (!Case.Arithmetic) {
        EXPECT_EQ(FirstRowNotAsLibjpeg(B.Get(), Want), -1);
        continue;
      }
      for (int32_t Y = 0; Y < L->RowsDecoded; ++Y)
        ASSERT_EQ(0, std::memcmp(B->Rows8(Y), Want[size_t(Y)].data(), Want[size_t(Y)].size())) << Y;
      EXPECT_EQ(FirstRowNotRepeated(B.Get(), L->RowsDecoded, EightBit ? 16 : 1), -1);
    }
  }
}

// Whole pictures of every coding process decode to their bottom as libjpeg decodes them, smooth
// ones too, whose files hold less than a byte a block (so that a file of several scans is read
// with a few rows of blocks shown first), and with restart markers pending between reads.
TEST_F(ImageFilesTest, EveryCodingProcessDecodesAWholePictureAsLibjpegDoes) {
  const TProcessCase Cases[] = {
      {"baseline", 3, 2, 2, 0, false, false, 0, 0},
      {"baseline with restart intervals", 3, 2, 2, 1, false, false, 0, 0},
      {"progressive", 3, 2, 2, 0, true, false, 0, 0},
      {"progressive grey", 1, 1, 1, 0, true, false, 0, 0},
      {"progressive with restart intervals", 3, 2, 2, 1, true, false, 0, 0},
      {"progressive in 236 colours", 3, 2, 2, 0, true, false, 0, 1},
      {"arithmetic", 3, 2, 2, 0, false, true, 0, 0},
      {"arithmetic with restart intervals", 3, 2, 2, 1, false, true, 0, 0},
      {"progressive arithmetic", 3, 2, 2, 0, true, true, 0, 0},
      {"progressive arithmetic with restart intervals", 3, 2, 2, 1, true, true, 0, 0},
  };
  for (const bool Smooth : {false, true})
    for (const TProcessCase& Case : Cases) {
      TJpegSpec Spec;
      Spec.Width = 200;
      Spec.Height = 328;
      Spec.Components = Case.Components;
      Spec.HSamp = Case.HSamp;
      Spec.VSamp = Case.VSamp;
      Spec.RestartInterval = Case.RestartInterval;
      Spec.Progressive = Case.Progressive;
      Spec.Arithmetic = Case.Arithmetic;
      if (Smooth) {
        Spec.Quality = 40;
        Spec.Pixels.resize(size_t(Spec.Width) * Spec.Height * size_t(Spec.Components));
        for (size_t I = 0; I < Spec.Pixels.size(); ++I)
          Spec.Pixels[I] = uint8_t(I / size_t(Spec.Width * Spec.Components) * 255 / size_t(Spec.Height));
      }
      const Bytes File = MakeJpeg(Spec);
      RefPtr<TStream> Str = StreamOf(File);
      RefPtr<TJpegLoader> L = New<TJpegLoader>();
      L->PixelFormat = Case.PixelFormat;
      L->LoadFromStream(Str.Get(), 2147483647);
      const bool EightBit = Case.PixelFormat == 1 || Case.Components == 1;
      for (int32_t Scale : {0, 3}) {
        SCOPED_TRACE(::testing::Message() << Case.Name << (Smooth ? ", smooth" : "") << ", " << File.size()
                                          << " bytes, scale " << Scale);
        RefPtr<TDirectBitmap> B = L->Decode(Scale);
        ASSERT_TRUE(B);
        EXPECT_EQ(L->RowsDecoded, B->Height);
        EXPECT_EQ(FirstRowNotAsLibjpeg(B.Get(), LibjpegRows(File, Scale, EightBit)), -1);
      }
    }
}

// Data that ends within the first row of blocks (the shape a fuzzer found: a header announcing
// 64552 x 65310 and a few blocks of data): nothing of the picture is there, so the level asked
// shows empty, and the log says why, after a row or two of the decode.
TEST_F(ImageFilesTest, JpegWhoseDataEndsInItsFirstRowOfBlocksShowsEmpty) {
  TJpegSpec Spec;
  Spec.Width = 40;
  Spec.Height = 30;
  Spec.HSamp = 2;
  Spec.VSamp = 1;
  const Bytes File = WithJpegFrameSize(MakeJpeg(Spec), 16000, 16000);
  RefPtr<TBitmapStore> Store = LoadJpegStore(StreamOf(File), u"huge.jpg", {});
  ASSERT_TRUE(Store);
  auto* J = dynamic_cast<TJpegBitmapStore*>(Store.Get());
  ASSERT_NE(J, nullptr);
  testsupport::TLogScope Log;
  for (int32_t Level : {5, 3, 2}) {
    auto* B = dynamic_cast<TSysBitmap*>(Store->GetBitmap(Level, nullptr, nullptr));
    ASSERT_NE(B, nullptr) << Level;
    EXPECT_EQ(B->Width, ReducedExtent(16000, Level)) << Level;
    EXPECT_EQ(B->Height, ReducedExtent(16000, Level)) << Level;
    EXPECT_LE(J->Loader->RowsDecoded, 2 * (8 >> std::min(Level, 3))) << Level;
    // Empty, and a row of it all it costs: every row shows the same memory.
    EXPECT_EQ(B->Row8(0), B->Row8(B->Height - 1)) << Level;
  }
  EXPECT_EQ(Log.Log->Count(u"Picture \"huge.jpg\" not decoded"), 3);
}

struct TProgressLog {
  std::vector<int> Stages;
  std::vector<float> Fractions;
};

void OnLoaderProgress(void* Data, void*, uint8_t Stage, uint8_t, bool, const TRect&, const std::u16string&) {
  static_cast<TProgressLog*>(Data)->Stages.push_back(Stage);
}

bool OnStoreProgress(void* Data, float Fraction) {
  static_cast<TProgressLog*>(Data)->Fractions.push_back(Fraction);
  return true;
}

TEST_F(ImageFilesTest, DecodeReportsStartAndEndAndTheStoreReportsCompletion) {
  TJpegSpec Spec;
  Spec.Width = 32;
  Spec.Height = 32;
  RefPtr<TStream> Str = StreamOf(MakeJpeg(Spec));
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->LoadFromStream(Str.Get(), 2147483647);
  TProgressLog Log;
  L->OnProgress = TJpegProgressEvent(&OnLoaderProgress, &Log);
  L->Decode(1);
  EXPECT_EQ(Log.Stages, (std::vector<int>{0, 2}));  // a fast decode stays under the 500 ms throttle

  Str->SetPosition(0);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"p.jpg", TStoreHook{});
  ASSERT_TRUE(Store);
  Store->Progress = TBitmapProgress{&OnStoreProgress, &Log};
  Store->GetBitmap(2, nullptr, nullptr);
  ASSERT_FALSE(Log.Fractions.empty());
  EXPECT_EQ(Log.Fractions.back(), 1.0f);
}

TEST_F(ImageFilesTest, ProgressiveFileDecodesInBufferedImageMode) {
  TJpegSpec Spec;
  Spec.Width = 40;
  Spec.Height = 24;
  Spec.Progressive = true;
  RefPtr<TStream> Str = StreamOf(MakeJpeg(Spec));
  RefPtr<TJpegLoader> A = New<TJpegLoader>();
  A->LoadFromStream(Str.Get(), 2147483647);
  RefPtr<TDirectBitmap> Plain = A->Decode(0);
  Str->SetPosition(0);
  RefPtr<TJpegLoader> B = New<TJpegLoader>();
  B->ProgressiveDisplay = true;
  B->LoadFromStream(Str.Get(), 2147483647);
  RefPtr<TDirectBitmap> Buffered = B->Decode(0);
  ASSERT_TRUE(Plain && Buffered);
  for (int32_t Y = 0; Y < 24; ++Y)
    for (int32_t X = 0; X < 40; ++X) {
      const TFColor P = Plain->Rows24(Y)[X], Q = Buffered->Rows24(Y)[X];
      ASSERT_NEAR(P.R, Q.R, 1);
      ASSERT_NEAR(P.G, Q.G, 1);
      ASSERT_NEAR(P.B, Q.B, 1);
    }
}

// A header announcing 65000 x 65000 over 8 x 8 pixels of data. No level with a side over the
// texture limit is made: level 0 is answered with level 3 (8125 x 8125), the first within it, and
// nothing of level 0's size is allocated. The data ends within the first row of blocks: nothing
// of the picture is there, the decode stops at once, and the level shows empty.
TEST_F(ImageFilesTest, HugeAnnouncedPictureAnswersLevelZeroWithTheFirstLevelWithinTheTextureLimit) {
  TJpegSpec Spec;
  Spec.Width = 8;
  Spec.Height = 8;
  const Bytes File = WithJpegFrameSize(MakeJpeg(Spec), 65000, 65000);
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"huge.jpg", TStoreHook{});
  ASSERT_TRUE(Store);
  EXPECT_EQ(Store->CeilingLevel(), 3);
  TBitmap* Level0 = nullptr;
  {
    testsupport::TAllocationProbe Probe;
    Level0 = Store->GetBitmap(0, nullptr, nullptr);
    // At most level 3 itself (the bitmap the rows are decoded into), a 64th of level 0.
    EXPECT_LE(Probe.PeakBytes(), int64_t(8125) * 8125 * 3 + (8 << 20));
  }
  ASSERT_NE(Level0, nullptr);
  EXPECT_EQ(Level0->Width, 8125);
  EXPECT_EQ(Level0->Height, 8125);
  EXPECT_EQ(Store->GetBitmap(3, nullptr, nullptr), Level0);
  EXPECT_EQ(Store->Levels[0].Count, 0);
  EXPECT_LE(dynamic_cast<TJpegBitmapStore*>(Store.Get())->Loader->RowsDecoded, 2);
}

}  // namespace
}  // namespace app::imagefiles_test

namespace app::imagefiles_test {
namespace {

TEST_F(ImageFilesTest, RegistryOffersDataByExtensionInRegistrationOrder) {
  const std::vector<TImageLoader>& L = ImageLoaders();
  int32_t BmpAt = -1, JpegAt = -1;
  for (int32_t I = 0; I < int32_t(L.size()); ++I) {
    if (L[size_t(I)].Factory == &LoadBmpStore) BmpAt = I;
    if (L[size_t(I)].Factory == &LoadJpegStore) JpegAt = I;
  }
  ASSERT_GE(BmpAt, 0);
  ASSERT_GT(JpegAt, BmpAt);
  EXPECT_EQ(L[size_t(BmpAt)].Extensions, (std::vector<std::u16string>{u".bmp", u".dib"}));
  EXPECT_EQ(L[size_t(JpegAt)].Extensions, (std::vector<std::u16string>{u".jpg", u".jpeg", u".jpe", u".jfif"}));

  const Bytes Jpeg = MakeJpeg({});
  // Claimed by name, extensions compared without case.
  for (const char16_t* Name : {u"a.JPE", u"b.jfif", u"c.Jpeg"}) {
    RefPtr<TStream> S = StreamOf(Jpeg);
    EXPECT_TRUE(Is<TJpegBitmapStore>(CreateBitmapStore(S.Get(), Name, TStoreHook{}).Get())) << int(Name[0]);
  }
  // A JPEG under a BMP name reaches only the loaders of ".bmp", which refuse it.
  RefPtr<TStream> S = StreamOf(Jpeg);
  EXPECT_FALSE(CreateBitmapStore(S.Get(), u"photo.dib", TStoreHook{}));
  EXPECT_EQ(S->GetPosition(), 0);
  // Without a name every loader is tried in order.
  S = StreamOf(Jpeg);
  EXPECT_TRUE(Is<TJpegBitmapStore>(CreateBitmapStore(S.Get(), u"", TStoreHook{}).Get()));
}

}  // namespace
}  // namespace app::imagefiles_test
