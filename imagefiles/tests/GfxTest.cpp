// The ".kvgfx" container: header fields, the deflated BMP payload, the zero-alpha repair that
// depends on the name it is opened under, refusals that hand over to the next loader, and the
// chunk hook of show entries.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/kvStreamUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxZLib.h"
#include "imagefiles/SysGfxLoader.h"
#include "imagefiles/kvBitmapLoader.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imagefiles/tests/PngGifTestSupport.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"

namespace app::imagefiles_test {
namespace {

class GfxTest : public ImageFilesTest {};

Bytes ZeroAlphaBmp() {
  TBmpSpec S;
  S.Width = 3;
  S.Height = 2;
  S.BitCount = 32;
  for (int32_t I = 0; I < 6; ++I) Put32(S.Pixels, 0x00102030u + uint32_t(I));
  return MakeBmp(S);
}

const TFields StdFields = {{"File", "pic.bmp"}, {"Width", "3"}, {"Height", "2"}, {"OriginalSize", "78"}};

uint32_t Px(TBitmapStore* Store, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TSysBitmap*>(Store->GetBitmap(0, nullptr, nullptr));
  return B->Row32(Y)[X];
}

RefPtr<TBitmapStore> Open(const Bytes& File, const std::u16string& Name) {
  RefPtr<TStream> S = StreamOf(File);
  return CreateBitmapStore(S.Get(), Name, {});
}

TEST_F(GfxTest, ZeroAlphaDependsOnTheName) {
  const Bytes File = MakeGfx(StdFields, RawDeflate(ZeroAlphaBmp()));
  RefPtr<TBitmapStore> A = Open(File, u"pic.kvgfx");
  ASSERT_TRUE(A);
  EXPECT_NE(dynamic_cast<TGfxBitmapStore*>(A.Get()), nullptr);
  EXPECT_EQ(A->Params.Width, 3);
  EXPECT_EQ(A->Params.PixelFormat, PixelFormatA8R8G8B8);
  auto* Profile = dynamic_cast<TDumpColorProfile*>(A->ColorProfile.Get());
  ASSERT_NE(Profile, nullptr);
  EXPECT_EQ(Profile->Name, u"pic.kvgfx");
  EXPECT_TRUE(Profile->Data.empty());
  RefPtr<TBitmapStore> B = Open(File, u"pic.PNG");
  ASSERT_TRUE(B);
  EXPECT_NE(dynamic_cast<TGfxBitmapStore*>(B.Get()), nullptr);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) {
      EXPECT_EQ(Px(A.Get(), X, Y) >> 24, 255u);
      EXPECT_EQ(Px(B.Get(), X, Y) >> 24, 0u);
    }
  // A second request is served without decoding again.
  EXPECT_EQ(A->GetBitmap(0, nullptr, nullptr), A->GetBitmap(0, nullptr, nullptr));
}

// A small size announced in the fields over a payload of a huge picture: the store is of the
// payload's size, so a slide asks for the level it shows it at, and level 0 (805 MB here) is not
// what a 3 x 2 picture is drawn from.
TEST_F(GfxTest, TheStoreIsOfThePictureThePayloadHolds) {
  RefPtr<TStream> St = StreamOf(MakeGfx(StdFields, RawDeflate(imagefiles_test::RunLengthBmp(16384, 16384))));
  RefPtr<TBitmapStore> Store = LoadGfxStore(St.Get(), u"a.kvgfx", {});
  ASSERT_TRUE(Store);
  EXPECT_EQ(Store->Params.Width, 16384);
  EXPECT_EQ(Store->Params.Height, 16384);
  TBitmap* L = Store->GetBitmap(8, nullptr, nullptr);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Width, 64);
}

TEST_F(GfxTest, FieldsAndRefusals) {
  const Bytes Payload = RawDeflate(ZeroAlphaBmp());
  // Two "Width" fields: the first counts.
  TFields Twice = StdFields;
  Twice.push_back({"Width", "99"});
  Twice.insert(Twice.begin(), {"Width", "7"});
  RefPtr<TStream> St = StreamOf(MakeGfx(Twice, Payload));
  RefPtr<TBitmapStore> Store = LoadGfxStore(St.Get(), u"a.kvgfx", {});
  ASSERT_TRUE(Store);
  auto* G = dynamic_cast<TGfxBitmapStore*>(Store.Get());
  EXPECT_EQ(G->Image->Width, 7);
  EXPECT_EQ(Store->Params.Width, 3) << "the store is of the picture the payload holds";
  std::u16string File;
  EXPECT_TRUE(G->Image->GetString(u"File", File));
  EXPECT_EQ(File, u"pic.bmp");

  struct TCase {
    const char* Name;
    TFields Fields;
  } Cases[] = {
      {"height not a number", {{"File", "x"}, {"Width", "3"}, {"Height", "two"}, {"OriginalSize", "1"}}},
      {"width in lower case", {{"File", "x"}, {"width", "3"}, {"Height", "2"}, {"OriginalSize", "1"}}},
      {"no fields", {}},
      {"no File", {{"Width", "3"}, {"Height", "2"}, {"OriginalSize", "1"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    RefPtr<TStream> S = StreamOf(MakeGfx(C.Fields, Payload));
    S->SetPosition(0);
    EXPECT_FALSE(LoadGfxStore(S.Get(), u"a.bmp", {}));
    EXPECT_EQ(S->GetPosition(), 0);
    // The registry goes on to the BMP loader, which refuses it as well.
    EXPECT_FALSE(Open(MakeGfx(C.Fields, Payload), u"a.bmp"));
  }
  // Not UTF-8: refused.
  Bytes Bad = MakeGfx(StdFields, Payload);
  Bad[8] = 0xFF;
  EXPECT_FALSE(Open(Bad, u"a.kvgfx"));
  // A plain BMP under ".bmp" still loads through the BMP loader.
  EXPECT_TRUE(Open(ZeroAlphaBmp(), u"plain.bmp"));
}

struct TChunkCounter {
  int32_t Calls = 0;
  void Chunk(TPartialStream*) { ++Calls; }
};

TEST_F(GfxTest, ShowEntryHookRunsWhileThePayloadInflates) {
  // A larger picture so the payload takes several chunks.
  TBmpSpec S;
  S.Width = 64;
  S.Height = 64;
  S.BitCount = 24;
  for (int32_t I = 0; I < 64 * 64 * 3; ++I) S.Pixels.push_back(uint8_t(I * 7 ^ I >> 5));
  const Bytes File = MakeGfx(StdFields, RawDeflate(MakeBmp(S)));
  RefPtr<TStream> Mem = StreamOf(File);
  RefPtr<TPartialStream> Entry = New<TPartialStream>(Mem.Get(), 0, int64_t(File.size()), false);
  TChunkCounter Counter;
  Entry->SetChunkCallback(BindMethod<&TChunkCounter::Chunk>(&Counter), 256);
  RefPtr<TBitmapStore> Store = LoadGfxStore(Entry.Get(), u"e.kvgfx", {});
  ASSERT_TRUE(Store);
  const int32_t AfterLoad = Counter.Calls;
  ASSERT_NE(Store->GetBitmap(0, nullptr, nullptr), nullptr);
  EXPECT_GT(Counter.Calls, AfterLoad);
}

TEST_F(GfxTest, DamagedPayload) {
  // A payload that does not inflate raises zlib's error from the level request.
  const Bytes File = MakeGfx(StdFields, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
  RefPtr<TBitmapStore> Store = Open(File, u"d.kvgfx");
  ASSERT_TRUE(Store);
  EXPECT_ANY_THROW(Store->GetBitmap(0, nullptr, nullptr));
}

TBmpSpec Picture(uint16_t BitCount, int32_t Width, int32_t Height) {
  TBmpSpec S;
  S.Width = Width;
  S.Height = Height;
  S.BitCount = BitCount;
  if (BitCount <= 8)
    for (uint32_t I = 0; I < (1u << BitCount); ++I) S.Colors.push_back(0x010203u * I);
  const int32_t Stride = (BitCount * Width + 31) / 32 * 4;
  for (int32_t I = 0; I < Stride * Height; ++I) S.Pixels.push_back(uint8_t(I * 13 ^ I >> 3));
  return S;
}

void ExpectSamePixels(TDirectBitmap* A, TDirectBitmap* B) {
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  ASSERT_EQ(A->Width, B->Width);
  ASSERT_EQ(A->Height, B->Height);
  ASSERT_EQ(A->PixelFormat, B->PixelFormat);
  const size_t RowBytes = size_t(A->Width) * size_t(A->PixelFormat->BytesPerPixel);
  for (int32_t Y = 0; Y < A->Height; ++Y) EXPECT_EQ(std::memcmp(A->Rows8(Y), B->Rows8(Y), RowBytes), 0) << Y;
}

TEST_F(GfxTest, PayloadDecodesAsThePlainBitmap) {
  struct TCase {
    const char* Name;
    TBmpSpec Spec;
    size_t Trailing;  // bytes a writer appended past the rows
  } Cases[] = {
      {"32-bit", Picture(32, 5, 3), 0},
      {"24-bit, odd width", Picture(24, 7, 4), 0},
      {"8-bit palette", Picture(8, 9, 2), 0},
      {"1-bit, top-down", [] { TBmpSpec S = Picture(1, 17, 3); S.Height = -3; return S; }(), 0},
      {"24-bit with a trailing word", Picture(24, 3, 3), 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes Bmp = MakeBmp(C.Spec);
    Bmp.resize(Bmp.size() + C.Trailing, 0);
    RefPtr<TGfxImage> Image = New<TGfxImage>();
    RefPtr<TStream> S = StreamOf(MakeGfx(StdFields, RawDeflate(Bmp)));
    ASSERT_TRUE(Image->LoadFromStream(S.Get(), u"p.kvgfx"));
    RefPtr<TStream> Plain = StreamOf(Bmp);
    RefPtr<TDirectBitmap> Expected = LoadBmpFromStream(Plain.Get(), true);
    ExpectSamePixels(Image->DecodeBitmap(), Expected.Get());
  }
}

TEST_F(GfxTest, LargePictureLevelsAreDecodedReducedAsThePayloadInflates) {
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 10);
  TBmpSpec Spec = Picture(24, 17, 9);
  const Bytes Bmp = MakeBmp(Spec);
  const TFields Fields = {{"File", "pic.bmp"}, {"Width", "17"}, {"Height", "9"}, {"OriginalSize", "78"}};
  RefPtr<TBitmapStore> Store = Open(MakeGfx(Fields, RawDeflate(Bmp)), u"p.kvgfx");
  ASSERT_TRUE(Store);
  auto* L2 = dynamic_cast<TSysBitmap*>(Store->GetBitmap(2, nullptr, nullptr));
  ASSERT_TRUE(L2);
  EXPECT_EQ(Store->Levels[0].Count, 0);
  RefPtr<TStream> Plain = StreamOf(Bmp);
  RefPtr<TSysBitmap> Want = ReduceBitmap(LoadBmpFromStream(Plain.Get(), true).Get(), 2);
  ASSERT_EQ(L2->Width, Want->Width);
  for (int32_t Y = 0; Y < Want->Height; ++Y) EXPECT_EQ(0, std::memcmp(L2->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes())));
  // Level 0 is still decoded whole when asked for.
  EXPECT_EQ(Store->GetBitmap(0, nullptr, nullptr)->Width, 17);
}

TEST_F(GfxTest, PayloadLargerThanItsPictureIsRefused) {
  // A 3x2 picture whose deflated data goes on for a megabyte (it compresses to a few KB): the
  // picture needs 78 bytes, so the inflate stops with an error long before a megabyte is held.
  Bytes Long = ZeroAlphaBmp();
  Long.resize(Long.size() + (size_t(1) << 20), 0x5A);
  // Headers that state 2 rows of 1024 pixels in front of 1024 rows of them.
  TBmpSpec Tall = Picture(32, 1024, 1024);
  Bytes Lying = MakeBmp(Tall);
  Lying[22] = 2;  // height: 2 rows
  Lying[23] = 0;
  for (const Bytes& Bmp : {Long, Lying}) {
    RefPtr<TBitmapStore> Store = Open(MakeGfx(StdFields, RawDeflate(Bmp)), u"big.kvgfx");
    ASSERT_TRUE(Store);
    try {
      Store->GetBitmap(0, nullptr, nullptr);
      ADD_FAILURE() << "decoded";
    } catch (const EZSizeLimitError& E) {
      EXPECT_NE(std::u16string(E.Message).find(u"big.kvgfx"), std::u16string::npos);
    }
  }
}

}  // namespace
}  // namespace app::imagefiles_test
