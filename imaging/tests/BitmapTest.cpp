// Direct bitmaps, the factory chain, system bitmaps and their views, copies and fills.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "ImagingTestMain.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/SysPixelFormat.h"

namespace app::imaging_test {

// Checks bitmaps by writing known pixels, running one operation and reading the result back from
// raw rows. The cases go from clipping arithmetic through fills, copies, format conversion and
// pixel reads to views that share another bitmap's memory. Direct bitmaps own their pixels, while
// the system bitmaps made here wrap a direct one, so similar operations are tried on both kinds.
// Many expectations rest on new bitmaps starting as zeros, which is how untouched pixels are
// recognised.
uint32_t Px32(TSysBitmap* B, int32_t X, int32_t Y) { return B->Row32(Y)[X]; }

// Holds the input rectangle and source origin, the expected answer, then the expected clipped
// values. The E fields are not looked at when Ok is false.
struct ClipCase {
  int32_t X, Y, W, H, SX, SY;
  bool Ok;
  int32_t EX, EY, EW, EH, ESX, ESY;
};
class ClipCopy : public ImagingTest, public ::testing::WithParamInterface<ClipCase> {};

// Cutting one side has to move the other side's origin by the same amount. The case {-2, -3, 5, 5,
// 0, 0} loses two columns and three rows, which leaves 3 x 2 at (0, 0) and a source origin of (2,
// 3).
TEST_P(ClipCopy, ClipsAgainstBothBitmapsAndMovesTheOtherOrigin) {
  // A copy, because ClipCopyRects changes its arguments in place.
  ClipCase C = GetParam();
  const bool Ok = ClipCopyRects(C.X, C.Y, C.W, C.H, C.SX, C.SY, {10, 10}, {6, 8});
  EXPECT_EQ(Ok, C.Ok);
  if (Ok) {
    EXPECT_EQ((std::vector<int32_t>{C.X, C.Y, C.W, C.H, C.SX, C.SY}),
              (std::vector<int32_t>{C.EX, C.EY, C.EW, C.EH, C.ESX, C.ESY}));
  }
}

// Destination 10 x 10, source 6 x 8.
INSTANTIATE_TEST_SUITE_P(Cases, ClipCopy,
                         ::testing::Values(ClipCase{0, 0, 4, 4, 0, 0, true, 0, 0, 4, 4, 0, 0},
                                           ClipCase{-2, -3, 5, 5, 0, 0, true, 0, 0, 3, 2, 2, 3},
                                           ClipCase{8, 8, 5, 5, 1, 1, true, 8, 8, 2, 2, 1, 1},
                                           ClipCase{0, 0, 10, 10, 4, 4, true, 0, 0, 2, 4, 4, 4},
                                           ClipCase{0, 0, 5, 5, -1, 0, true, 1, 0, 4, 5, 0, 0},
                                           ClipCase{10, 0, 5, 5, 0, 0, false, 0, 0, 0, 0, 0, 0},
                                           ClipCase{-5, 0, 5, 5, 0, 0, false, 0, 0, 0, 0, 0, 0},
                                           ClipCase{0, 0, 5, 5, 6, 0, false, 0, 0, 0, 0, 0, 0}));

TEST_F(ImagingTest, DirectFillRectWritesThePixelSizesForm) {
  const uint32_t Color = 0x80FF0000u;  // alpha 128, red 255
  RefPtr<TDirectBitmap> A = New<TDirectBitmap>(4, 2, PixelFormatA8R8G8B8);
  // The rectangle reaches past every edge and must be clipped to the 4 x 2 bitmap; the last pixel
  // is then checked.
  A->FillRect(TRect{-5, -5, 100, 100}, Color);
  EXPECT_EQ(A->Rows32(1)[3], Color);
  RefPtr<TDirectBitmap> Y = New<TDirectBitmap>(4, 2, PixelFormatY8);
  Y->FillRect(TRect{1, 0, 3, 1}, Color);
  // 85 is (255 + 0 + 0) / 3, the mean of the colour channels; the alpha of 128 plays no part.
  EXPECT_EQ(Y->Rows8(0)[1], 85);
  // Right and bottom edges are exclusive, so column 3 and row 1 keep their zeros.
  EXPECT_EQ(Y->Rows8(0)[3], 0);
  EXPECT_EQ(Y->Rows8(1)[1], 0);
}

// A 16-bit fill is laid out as the format's name says (the last part in the lowest bits), so that
// reading the pixels back through the format's converter gives the colour that was filled.
struct Fill16Case {
  const char* Format;
  uint16_t Red;  // pure red as stored
};
class DirectFill16 : public ImagingTest, public ::testing::WithParamInterface<Fill16Case> {};

// First checks the stored word for pure red, then the way back through the converter, so a fill
// and a converter that disagree on the layout are caught.
TEST_P(DirectFill16, WritesTheNamedLayoutAndReadsBackTheColour) {
  TPixelFormat* F = PixelFormatByBytes(GetParam().Format);
  RefPtr<TDirectBitmap> W = New<TDirectBitmap>(4, 2, F);
  W->FillRect(TRect{0, 0, 4, 2}, 0x80FF0000u);
  EXPECT_EQ(W->Rows16(1)[3], GetParam().Red) << GetParam().Format;
  const uint32_t Color = 0xFF20A0E0u;
  // Covers columns 1 and 2 of row 0. Column 2 is read back for this colour, while column 0 still
  // holds the red checked at the end.
  W->FillRect(TRect{1, 0, 3, 1}, Color);
  RefPtr<TDirectBitmap> Back = New<TDirectBitmap>(4, 2, PixelFormatA8R8G8B8);
  Back->CopyFrom(W.Get());
  const uint32_t Got = Back->Rows32(0)[2];
  for (int32_t Shift : {0, 8, 16}) {
    // Widening a 5- or 6-bit channel back to 8 bits loses at most the dropped low bits.
    const int32_t Want = int32_t((Color >> Shift) & 0xFF), Have = int32_t((Got >> Shift) & 0xFF);
    EXPECT_LE(std::abs(Want - Have), 7) << GetParam().Format << " channel at bit " << Shift;
  }
  EXPECT_EQ(Back->Rows32(0)[0] & 0xFFFFFFu, 0xFF0000u) << GetParam().Format;  // full channels widen to 255
}

// Full red is five set bits, 0x1F, moved to the channel's place: up by 11 gives 0xF800, up by 10
// gives 0x7C00, unmoved it is 0x001F, and up by 1, above the unused bit, it is 0x003E.
INSTANTIATE_TEST_SUITE_P(Formats, DirectFill16,
                         ::testing::Values(Fill16Case{"R5G6B5", 0xF800}, Fill16Case{"X1R5G5B5", 0x7C00},
                                           Fill16Case{"B5G6R5", 0x001F}, Fill16Case{"B5G5R5X1", 0x003E}));

// A request for a base class is met with a TDirectBitmap. For a class it can't satisfy, or for
// none, the factory returns null rather than throwing.
TEST_F(ImagingTest, DefaultFactoryAnswersOnlyForDirectBitmapsAndItsAncestors) {
  RefPtr<TBitmap> A = DefaultBitmapFactory(2, 2, PixelFormatR8G8B8, &TDirectBitmap::Class, nullptr, {});
  RefPtr<TBitmap> B = DefaultBitmapFactory(2, 2, PixelFormatR8G8B8, &TBitmap::Class, nullptr, {});
  EXPECT_TRUE(IsExactly<TDirectBitmap>(A));
  EXPECT_TRUE(IsExactly<TDirectBitmap>(B));
  EXPECT_EQ(DefaultBitmapFactory(2, 2, PixelFormatR8G8B8, &TSysBitmap::Class, nullptr, {}), nullptr);
  EXPECT_EQ(DefaultBitmapFactory(2, 2, PixelFormatR8G8B8, nullptr, nullptr, {}), nullptr);
  EXPECT_TRUE(IsExactly<TSysDirectWrapper>(CreateSysBitmap(3, 3, PixelFormatR8G8B8)));
  // Through the chain, a request for TDirectBitmap falls through to kvBitmap's factory.
  EXPECT_TRUE(IsExactly<TDirectBitmap>(BitmapFactory(2, 2, PixelFormatY8, &TDirectBitmap::Class, nullptr, {})));
}

TEST_F(ImagingTest, DirectCopyRectCopiesOnlyTheOverlap) {
  RefPtr<TDirectBitmap> S = New<TDirectBitmap>(4, 4, PixelFormatY8);
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 4; ++X) S->Rows8(Y)[X] = uint8_t(10 * Y + X + 1);
  RefPtr<TDirectBitmap> D = New<TDirectBitmap>(3, 3, PixelFormatY8);
  D->CopyRect(TRect{-1, 1, 3, 5}, S.Get(), TPoint{0, 0});  // shifted: source (1, 0) lands at (0, 1)
  EXPECT_EQ(D->Rows8(0)[0], 0);
  EXPECT_EQ(D->Rows8(1)[0], 2);
  EXPECT_EQ(D->Rows8(1)[1], 3);
  // Target (2, 2) reads source (2 + 1, 2 - 1) = (3, 1), whose value is 10 + 3 + 1 = 14.
  EXPECT_EQ(D->Rows8(2)[2], 14);
  RefPtr<TDirectBitmap> E = New<TDirectBitmap>(3, 3, PixelFormatY8);
  // The rectangle lies outside the 3 x 3 target, so the call copies nothing and raises no error.
  E->CopyRect(TRect{5, 5, 9, 9}, S.Get(), TPoint{0, 0});
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(E->Rows8(Y)[X], 0);
}

TEST_F(ImagingTest, DirectCopyRectConvertsBetweenFormats) {
  RefPtr<TDirectBitmap> S = New<TDirectBitmap>(2, 1, PixelFormatR8G8B8);
  S->Rows24(0)[1] = TFColor{1, 2, 3};
  RefPtr<TDirectBitmap> D = New<TDirectBitmap>(2, 1, PixelFormatA8R8G8B8);
  D->CopyFrom(S.Get());
  // The TFColor lists blue, green, red, so {1, 2, 3} becomes 0x030201, and the missing alpha is
  // filled in as 255.
  EXPECT_EQ(D->Rows32(0)[1], 0xFF030201u);
  EXPECT_EQ(D->Rows32(0)[0], 0xFF000000u);
}

TEST_F(ImagingTest, GetPixelsStopsAtTheRowEndAndChecksItsBuffer) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(5, 2, PixelFormatR8G8B8);
  B->Rows24(1)[4] = TFColor{7, 8, 9};
  std::vector<uint8_t> Buf(32, 0);
  // From column 3 of 5 two pixels remain, so the 100 asked for shrink to 2 * 3 = 6 bytes. They
  // start at Buf[1], which puts the last pixel at Buf[4] to Buf[6].
  EXPECT_EQ(B->GetPixels(Buf, 1, 3, 1, 100), 6);
  EXPECT_EQ(Buf[4], 7);
  EXPECT_EQ(Buf[6], 9);
  std::vector<uint8_t> Small(5);
  // Five bytes would hold one pixel, but the direct bitmap throws instead of cutting the count to
  // fit the buffer.
  EXPECT_THROW(B->GetPixels(Small, 0, 0, 0, 5), EAssertionFailed);
  // Column 5 is one past the end of the row.
  EXPECT_THROW(B->GetPixels(Buf, 0, 5, 0, 1), EAssertionFailed);
  std::vector<TFColor> Cols(2);
  // Two pixels from index 1 need three elements, and Cols has two.
  EXPECT_THROW(B->GetPixels24(Cols, 1, 0, 0, 2), EAssertionFailed);
  try {
    // GetPixels24 doesn't shorten a run at the row end as GetPixels does: column 4 plus two pixels
    // passes the width of 5 and throws. The buffer is big enough, so the message must be the one
    // about the bitmap's size.
    B->GetPixels24(Cols, 0, 4, 0, 2);
    FAIL();
  } catch (const EAssertionFailed& E) {
    // Matched up to the file name, so that what follows it in the message is free to change.
    EXPECT_NE(E.Message.find(u"TDirectBitmap.GetPixels24 out of Bitmap.Size (kvBitmap.cpp"), std::u16string::npos);
  }
}

TEST_F(ImagingTest, EightBytePixelsMoveWhole) {
  RefPtr<TDirectBitmap> S = New<TDirectBitmap>(3, 2, PixelFormatA16R16G16B16);
  // Each pixel is four 16-bit words, so the row is viewed as 64-bit values to set the third pixel
  // at once.
  reinterpret_cast<uint64_t*>(S->Rows16(1))[2] = 0x1122334455667788ull;
  std::vector<uint64_t> Out(1);
  S->GetPixels64(Out, 0, 2, 1, 1);
  EXPECT_EQ(Out[0], 0x1122334455667788ull);
  std::vector<uint8_t> Bytes(8);
  EXPECT_EQ(S->GetPixels(Bytes, 0, 2, 1, 1), 8);
  // The lowest byte comes first in memory, as on a little-endian machine.
  EXPECT_EQ(Bytes[0], 0x88);
  RefPtr<TDirectBitmap> D = New<TDirectBitmap>(3, 2, PixelFormatA16R16G16B16);
  D->CopyRect(TRect{0, 0, 1, 1}, S.Get(), TPoint{2, 1});
  EXPECT_EQ(reinterpret_cast<uint64_t*>(D->Rows16(0))[0], 0x1122334455667788ull);
}

TEST_F(ImagingTest, CloneKeepsClassSizeFormatAndPixels) {
  RefPtr<TDirectBitmap> S = New<TDirectBitmap>(3, 2, PixelFormatA8R8G8B8);
  S->Rows32(1)[2] = 0x12345678u;
  RefPtr<TBitmap> C = S->Clone();
  ASSERT_TRUE(IsExactly<TDirectBitmap>(C));
  EXPECT_EQ(C->Width, 3);
  EXPECT_EQ(C->Height, 2);
  EXPECT_EQ(C->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_EQ(static_cast<TDirectBitmap*>(C.Get())->Rows32(1)[2], 0x12345678u);
  RefPtr<TSysBitmap> W = CreateSysBitmap(2, 2, PixelFormatR8G8B8);
  // A system bitmap's clone is again a system wrapper, not the bare direct bitmap inside it.
  EXPECT_TRUE(IsExactly<TSysDirectWrapper>(W->Clone()));
}

TEST_F(ImagingTest, BitmapTooLargeForMemoryFailsWithTheAllocatorsError) {
  // Rows over 2 GiB, and a whole image beyond any address space.
  EXPECT_THROW(New<TDirectBitmap>(600000000, 1, PixelFormatA8R8G8B8), std::bad_alloc);
  EXPECT_THROW(New<TDirectBitmap>(400000000, 100000, PixelFormatA8R8G8B8), std::bad_alloc);
  // About 2^31 * 2^31 * 8 bytes is 2^65, more than a 64-bit size can hold, so the overflow must be
  // caught before a wrapped, smaller size reaches the allocator.
  EXPECT_THROW(CreateSysBitmap(0x7FFFFFFF, 0x7FFFFFFF, PixelFormatA16R16G16B16), std::bad_alloc);
  // 1000 * 600 * 3 bytes.
  EXPECT_EQ(CheckedImageBytes(1000, 600, PixelFormatR8G8B8), 1800000);
}

// ---------------------------------------------------------------------------------------------
// TSysBitmap copies with the premultiply modes

struct PremulCase {
  // In is an A8R8G8B8 source pixel. Out lists the expected target bytes from the lowest up, so a
  // 24-bit target uses just the low three.
  const char* Dest;
  int32_t Mode;
  uint32_t In, Out;
};
class PremultiplyModes : public ImagingTest, public ::testing::WithParamInterface<PremulCase> {};

TEST_P(PremultiplyModes, ApplyToTheWrittenPixels) {
  const PremulCase& C = GetParam();
  RefPtr<TSysBitmap> S = CreateSysBitmap(2, 1, PixelFormatA8R8G8B8);
  S->Row32(0)[0] = C.In;
  S->Row32(0)[1] = C.In;
  RefPtr<TSysBitmap> D = CreateSysBitmap(2, 1, PixelFormatByName(std::u16string(C.Dest, C.Dest + strlen(C.Dest))));
  // Source column 0 goes to target column 1, so the mode has to be applied at the written
  // position, not at the source's.
  D->CopyRect(TRect{1, 0, 2, 1}, S.Get(), TPoint{0, 0}, C.Mode);
  std::vector<uint8_t> Got(size_t(D->PixelFormat->BytesPerPixel));
  D->GetPixels(Got, 0, 1, 0, 1);
  std::vector<uint8_t> Want;
  for (size_t I = 0; I < Got.size(); ++I) Want.push_back(uint8_t(C.Out >> (8 * I)));
  EXPECT_EQ(Got, Want);
}

// Mode 255 divides by 255 and mode 256 shifts right by 8, both rounding down. The shift would
// darken opaque pixels, 0x30 * 255 >> 8 being 0x2F, which is why alpha 255 has a case of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, PremultiplyModes,
    ::testing::Values(PremulCase{"A8R8G8B8", 256, 0x803264C8u, 0x80193264u},  // (200,100,50,128) -> (100,50,25)
                      PremulCase{"A8R8G8B8", 255, 0x803264C8u, 0x80193264u},
                      PremulCase{"A8R8G8B8", 255, 0x80FFFFFFu, 0x80808080u},  // 255 * 128 div 255 = 128
                      PremulCase{"A8R8G8B8", 256, 0x80FFFFFFu, 0x807F7F7Fu},  // 255 * 128 shr 8 = 127
                      PremulCase{"A8R8G8B8", 256, 0x00FFFFFFu, 0x00000000u},  // alpha 0 gives colour 0
                      PremulCase{"A8R8G8B8", 256, 0xFF102030u, 0xFF102030u},  // alpha 255 untouched
                      PremulCase{"A8R8G8B8", 0, 0x80FFFFFFu, 0x80FFFFFFu},
                      PremulCase{"R8G8B8", 256, 0x80FFFFFFu, 0xFFFFFFu},      // no alpha: plain copy
                      PremulCase{"A8B8G8R8", 256, 0x803264C8u, 0x80643219u}));  // bytes R, G, B, A

TEST_F(ImagingTest, CopyRectRefusesOtherModesAndStopsWhenProgressSaysSo) {
  RefPtr<TSysBitmap> S = CreateSysBitmap(2, 4, PixelFormatY8);
  S->FillRect(TRect{0, 0, 2, 4}, 0x63FFFFFFu);  // luminance takes the alpha byte (both kind 4)
  RefPtr<TSysBitmap> D = CreateSysBitmap(2, 4, PixelFormatY8);
  // Mode 1 is none of 0, 255 and 256.
  EXPECT_THROW(D->CopyRect(TRect{0, 0, 2, 4}, S.Get(), TPoint{0, 0}, 1), EAssertionFailed);
  struct Counter {
    int Calls = 0;
    // Answers true twice and false on the third call. Rows 0 and 1 are then copied and row 2 is
    // not, so the copy has to ask before it writes a row.
    static bool Proc(void* Data, float) { return ++static_cast<Counter*>(Data)->Calls < 3; }
  } C;
  D->Progress = TBitmapProgress{&Counter::Proc, &C};
  D->CopyRect(TRect{0, 0, 2, 4}, S.Get(), TPoint{0, 0}, 0);
  EXPECT_EQ(D->Row8(0)[1], 0x63);
  EXPECT_EQ(D->Row8(1)[1], 0x63);
  EXPECT_EQ(D->Row8(2)[0], 0);
  EXPECT_EQ(D->Row8(3)[0], 0);
}

TEST_F(ImagingTest, CopyRectFromADirectBitmapConverts) {
  RefPtr<TDirectBitmap> S = New<TDirectBitmap>(1, 1, PixelFormatA8R8G8B8);
  S->Rows32(0)[0] = 0x80FFFFFFu;
  RefPtr<TSysBitmap> D = CreateSysBitmap(1, 1, PixelFormatA8r8g8b8);
  D->CopyFrom(S.Get());  // the registered converter premultiplies
  // 255 * 128 >> 8 = 127, the rounding of mode 256; dividing by 255 would give 0x80.
  EXPECT_EQ(D->Row32(0)[0], 0x807F7F7Fu);
}

TEST_F(ImagingTest, CropBitmapIsAClippedViewOnItsSource) {
  RefPtr<TSysBitmap> S = CreateSysBitmap(100, 100, PixelFormatA8R8G8B8);
  // The rectangle is cut to (0, 0)-(5, 5), so view pixel (4, 4) is also source pixel (4, 4).
  RefPtr<TCropBitmap> C = New<TCropBitmap>(TRect{-10, -10, 5, 5}, S.Get(), false);
  EXPECT_EQ(C->Width, 5);
  EXPECT_EQ(C->Height, 5);
  C->Row32(4)[4] = 0xAABBCCDDu;
  EXPECT_EQ(Px32(S.Get(), 4, 4), 0xAABBCCDDu);
  RefPtr<TCropBitmap> Inner = New<TCropBitmap>(TRect{10, 20, 30, 40}, S.Get(), true);
  // The view's origin is the rectangle's corner, so its pixel (0, 0) is source pixel (10, 20).
  Inner->Row32(0)[0] = 1;
  EXPECT_EQ(Px32(S.Get(), 10, 20), 1u);
  // Column 100 is just outside the source; a view with nothing left after clipping throws instead
  // of being empty.
  EXPECT_THROW(New<TCropBitmap>(TRect{100, 0, 120, 5}, S.Get(), false), EAssertionFailed);
}

TEST_F(ImagingTest, OwningViewsKeepTheirOwnerAlive) {
  RefPtr<TSysBitmap> S = CreateSysBitmap(4, 4, PixelFormatR8G8B8);
  RefPtr<TCropBitmap> C = New<TCropBitmap>(TRect{1, 1, 3, 3}, S.Get(), true);
  // From here on the view's reference is the one that keeps the source alive.
  S.Reset();
  C->Row24(1)[1] = TFColor{1, 2, 3};  // still the source's memory (the sanitizer would object)
  // View pixel (1, 1) plus the crop corner (1, 1) is source pixel (2, 2).
  EXPECT_EQ(static_cast<TSysBitmap*>(C->Owner)->Row24(2)[2], (TFColor{1, 2, 3}));
  EXPECT_THROW(New<TSysDirectWrapper>(nullptr), EAssertionFailed);
}

// A row view and a wrapping store take the reference they are handed and give it back when
// they go; the caller's own reference is its own business.
TEST_F(ImagingTest, TheDirectViewAndTheWrappingStoreHoldWhatTheyAreHanded) {
  RefPtr<TDirectBitmap> D = New<TDirectBitmap>(4, 3, PixelFormatA8R8G8B8);
  TDirectBitmap* Raw = D.Get();
  RefPtr<TSysDirectWrapper> W = New<TSysDirectWrapper>(D);
  // One reference is held by D and one by the wrapper.
  EXPECT_EQ(Raw->RefCount.load(), 2);
  D.Reset();
  EXPECT_EQ(W->Bitmap.Get(), Raw);
  W->Row32(2)[3] = 0x11223344u;  // the direct bitmap's memory, alive through the view
  EXPECT_EQ(Raw->Rows32(2)[3], 0x11223344u);
  // Kept as a plain pointer because the move below empties W.
  TSysDirectWrapper* View = W.Get();
  // Moving hands over W's reference, so the view's count stays at 1; a copy would make it 2.
  RefPtr<TWrapperBitmapStore> Store = New<TWrapperBitmapStore>(u"held", std::move(W), TStoreHook{});
  EXPECT_EQ(View->RefCount.load(), 1) << "the store holds the view it was handed";
  EXPECT_EQ(Store->GetBitmap(0, nullptr, nullptr), View);
  // Without this extra reference the bitmap would go together with the store, and its count could
  // not be read afterwards. Release below gives it back.
  AddRef(Raw);  // to watch it go
  Store.Reset();
  EXPECT_EQ(Raw->RefCount.load(), 1) << "the store let the view go, and the view its bitmap";
  Release(Raw);
}

TEST_F(ImagingTest, SysFillRectFillsWideRowsWhole) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(2000, 2, PixelFormatA8R8G8B8);
  B->FillRect(TRect{0, 0, 2000, 2}, 0x80123456u);
  // Mismatches are counted and checked once, so a broken fill gives one failure instead of up to
  // 4000.
  int32_t Wrong = 0;
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 2000; ++X) Wrong += Px32(B.Get(), X, Y) != 0x80123456u;
  EXPECT_EQ(Wrong, 0);
  RefPtr<TSysBitmap> R = CreateSysBitmap(7, 1, PixelFormatR8G8B8);
  R->FillRect(TRect{2, 0, 5, 1}, 0x80123456u);
  EXPECT_EQ(R->Row24(0)[1], (TFColor{0, 0, 0}));
  // A 24-bit pixel drops the alpha 0x80 and stores blue, green, red. Column 5, the exclusive right
  // edge, stays zero.
  EXPECT_EQ(R->Row24(0)[4], (TFColor{0x56, 0x34, 0x12}));
  EXPECT_EQ(R->Row24(0)[5], (TFColor{0, 0, 0}));
}

TEST_F(ImagingTest, SysGetPixelsChecksPositionAndBuffer) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(4, 2, PixelFormatA8R8G8B8);
  std::vector<uint8_t> Buf(6);
  // Unlike the direct bitmap, the system bitmap shortens the run to what the buffer holds: 6 bytes
  // take one whole 4-byte pixel, and the result is the 4 bytes written.
  EXPECT_EQ(B->GetPixels(Buf, 0, 0, 0, 4), 4);  // room for one pixel only
  EXPECT_THROW(B->GetPixels(Buf, 0, 4, 0, 1), EAssertionFailed);
  std::vector<uint32_t> Px(2);
  EXPECT_THROW(B->GetPixels32(Px, 1, 0, 0, 2), EAssertionFailed);
  // Columns 2 and 3 end exactly at the width of 4, in the last row, so the largest valid position
  // is accepted.
  EXPECT_NO_THROW(B->GetPixels32(Px, 0, 2, 1, 2));
}

}  // namespace app::imaging_test
