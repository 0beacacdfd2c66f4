// ICC colour transforms through the factory chain, compared with Little CMS called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/kvICCColorProfile.h"
#include "imaging/Imaging.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/lcms2Binding.h"

namespace app::imagefiles_test {

// Runs small synthetic bitmaps and single colours through the colour transform code and compares
// the resulting bytes with what Little CMS gives for the same input. TestPicture makes the input,
// DirectTransform the expected bytes and Pixels the bytes actually found, both as rows packed top
// to bottom so that whole vectors compare. Further tests cover the cases where no transform is
// made, where the pixels must stay as they were, the lookup table's error limits, half-float
// targets and profile descriptions. The three initialisers run once, before the first test,
// foundation first.
class ICCColorProfileTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_kvICCColorProfile();
  }
};

namespace {

// A bitmap of every 17th level of each channel, made through the factory chain.
RefPtr<TSysBitmap> TestPicture(TPixelFormat* Format) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(16, 16, Format);
  const int32_t Bpp = Format->BytesPerPixel;
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 0; X < 16; ++X) {
      uint8_t* P = B->Row8(Y) + X * Bpp;
      // Steps of 17 reach both ends of a channel's range: 0 * 17 is 0 and 15 * 17 is 255.
      P[0] = uint8_t(X * 17);
      P[1] = uint8_t(Y * 17);
      P[2] = uint8_t(((X + Y) % 16) * 17);
      // Gives each of the 256 pixels its own alpha, from 0 to 15 * 16 + 15 = 255, so an alpha that
      // is changed or moved to another pixel shows.
      if (Bpp == 4) P[3] = uint8_t(X * 16 + Y);
    }
  return B;
}

// The same pixels through a transform made by Little CMS directly.
std::vector<uint8_t> DirectTransform(TSysBitmap* B, TColorProfile* From, TColorProfile* To, uint32_t Type) {
  cmsHPROFILE S = cmsOpenProfileFromMem(From->Data.data(), cmsUInt32Number(From->Data.size()));
  cmsHPROFILE D = cmsOpenProfileFromMem(To->Data.data(), cmsUInt32Number(To->Data.size()));
  // A process-wide setting that Little CMS reads when a transform is created, so it has to come
  // before cmsCreateTransform. It stays set after this helper returns.
  cmsSetAdaptationState(0.0);
  cmsHTRANSFORM T = cmsCreateTransform(S, Type, D, Type, INTENT_PERCEPTUAL, 0);
  const size_t RowBytes = size_t(B->RowBytes());
  std::vector<uint8_t> Out(RowBytes * size_t(B->Height));
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    // The row is copied first and transformed in place in Out, which leaves B untouched for the
    // caller to transform itself. The copy also carries the alpha over: with flags of 0 Little CMS
    // does not write the extra channel of BGRA.
    std::memcpy(Out.data() + RowBytes * size_t(Y), B->Row8(Y), RowBytes);
    cmsDoTransform(T, Out.data() + RowBytes * size_t(Y), Out.data() + RowBytes * size_t(Y), cmsUInt32Number(B->Width));
  }
  cmsDeleteTransform(T);
  cmsCloseProfile(S);
  cmsCloseProfile(D);
  return Out;
}

std::vector<uint8_t> Pixels(TSysBitmap* B) {
  const size_t RowBytes = size_t(B->RowBytes());
  std::vector<uint8_t> Out(RowBytes * size_t(B->Height));
  for (int32_t Y = 0; Y < B->Height; ++Y) std::memcpy(Out.data() + RowBytes * size_t(Y), B->Row8(Y), RowBytes);
  return Out;
}

}  // namespace

// The cases are built before SetUpTestSuite runs, so a case holds the address of the format
// variable and a function returning the profile, and both are read only in the test body. LcmsType
// must describe the same byte layout as Format, or DirectTransform would misread the rows.
struct WideCase {
  TPixelFormat** Format;
  uint32_t LcmsType;
  TColorProfile* (*Dest)();
};
class ToWideGamut : public ICCColorProfileTest, public ::testing::WithParamInterface<WideCase> {};

TEST_P(ToWideGamut, EqualsLittleCMSOnTheSamePixels) {
  RefPtr<TSysBitmap> B = TestPicture(*GetParam().Format);
  const std::vector<uint8_t> Before = Pixels(B.Get());
  // Must be computed before TransformBitmap, which overwrites B in place; afterwards the expected
  // bytes would come from pixels already transformed.
  const std::vector<uint8_t> Want = DirectTransform(B.Get(), SRGBProfile, GetParam().Dest(), GetParam().LcmsType);
  RefPtr<TColorTransform> T = CreateColorTransform(SRGBProfile, GetParam().Dest());
  ASSERT_TRUE(T);
  EXPECT_TRUE(IsExactly<TICCColorTransform>(T));
  T->TransformBitmap(B.Get());
  const std::vector<uint8_t> Got = Pixels(B.Get());
  EXPECT_EQ(Got, Want);
  // Without this check the test would also pass if neither transform changed a pixel.
  EXPECT_NE(Got, Before);
  if ((*GetParam().Format)->BytesPerPixel == 4) {
    for (size_t I = 3; I < Got.size(); I += 4) ASSERT_EQ(Got[I], Before[I]) << "alpha at " << I;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToWideGamut,
                         ::testing::Values(WideCase{&PixelFormatR8G8B8, TYPE_BGR_8, &BT2020Profile},
                                           WideCase{&PixelFormatA8R8G8B8, TYPE_BGRA_8, &BT2020Profile},
                                           WideCase{&PixelFormatR8G8B8, TYPE_BGR_8, &AdobeRGBProfile},
                                           WideCase{&PixelFormatR8G8B8, TYPE_BGR_8, &FunkyRGBProfile}));

TEST_F(ICCColorProfileTest, TransformIntoASecondBitmap) {
  RefPtr<TSysBitmap> Source = TestPicture(PixelFormatR8G8B8);
  RefPtr<TSysBitmap> Target = CreateSysBitmap(16, 16, PixelFormatR8G8B8);
  RefPtr<TColorTransform> T = CreateColorTransform(SRGBProfile, AdobeRGBProfile());
  ASSERT_TRUE(T);
  T->TransformBitmapTo(Target.Get(), Source.Get());
  // Source is read again after the transform, so this also fails if TransformBitmapTo had altered
  // its source: the expected bytes would then be transformed twice.
  EXPECT_EQ(Pixels(Target.Get()), DirectTransform(Source.Get(), SRGBProfile, AdobeRGBProfile(), TYPE_BGR_8));
}

TEST_F(ICCColorProfileTest, SRGBToSRGBGivesNoTransform) {
  EXPECT_FALSE(CreateColorTransform(SRGBProfile, SRGBProfile));
  // A null source stands for sRGB and a null destination for the output profile, as ProfileNames
  // shows, so this result depends on no other output profile being left set.
  EXPECT_FALSE(CreateColorTransform(nullptr, nullptr));
  EXPECT_FALSE(CreateColorTransform(nullptr, SRGBProfile));
  // A copy of the sRGB bytes is the built-in object, so it needs no transform either.
  RefPtr<TColorProfile> Copy = CreateColorProfile(SRGBProfile->Data, u"embedded");
  EXPECT_FALSE(CreateColorTransform(Copy.Get(), nullptr));
}

TEST_F(ICCColorProfileTest, FactoryNeedsBothProfiles) {
  try {
    CreateICCColorTransform(nullptr, SRGBProfile);
    // Reached only if the call returns normally. The message check below runs only for
    // EAssertionFailed, and an exception of another type fails the test by itself.
    FAIL();
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("kvICCColorProfile"), std::string::npos) << E.what();
  }
}

TEST_F(ICCColorProfileTest, ProfileNames) {
  SetOutputColorProfile(AdobeRGBProfile(), false);
  // The output profile is shared by all tests in the process. The scope guard resets it even when
  // ASSERT_TRUE leaves the test early; otherwise later calls with a null destination would get
  // Adobe RGB.
  ScopeExit Restore([] { SetOutputColorProfile(nullptr, false); });
  RefPtr<TColorTransform> T = CreateColorTransform(nullptr, nullptr);
  ASSERT_TRUE(T);
  EXPECT_EQ(T->Source.Get(), SRGBProfile);
  EXPECT_EQ(T->Dest.Get(), AdobeRGBProfile());
  EXPECT_EQ(T->GetProfileName(false), u"sRGB IEC61966-2.1");
  EXPECT_EQ(T->GetProfileName(true), u"Adobe RGB (1998)");
}

TEST_F(ICCColorProfileTest, ProfileWithoutBytesLeavesThePixels) {
  RefPtr<TColorProfile> NameOnly = New<TColorProfile>(std::span<const uint8_t>(), u"container");
  RefPtr<TSysBitmap> B = TestPicture(PixelFormatR8G8B8);
  const std::vector<uint8_t> Before = Pixels(B.Get());
  RefPtr<TColorTransform> T = CreateColorTransform(NameOnly.Get(), SRGBProfile);
  // Creation succeeds even though the source profile has no bytes; that shows only in
  // TransformBitmap, which leaves the pixels alone instead of throwing.
  ASSERT_TRUE(T);
  T->TransformBitmap(B.Get());
  EXPECT_EQ(Pixels(B.Get()), Before);
  EXPECT_EQ(T->GetProfileName(false), u"");
  // 300 bytes are more than the 128-byte ICC header, so this profile is unusable for its content
  // and not for being too short.
  std::vector<uint8_t> Junk(300, 7);
  RefPtr<TColorProfile> Bad = New<TColorProfile>(Junk, u"junk");
  RefPtr<TColorTransform> U = CreateColorTransform(Bad.Get(), AdobeRGBProfile());
  U->TransformBitmap(B.Get());
  EXPECT_EQ(Pixels(B.Get()), Before);
}

namespace {
// Largest channel difference between the lookup table and the direct transform, per colour.
std::vector<int32_t> LookupErrors(TColorProfile* P, const std::vector<TFColor>& In) {
  RefPtr<TSysBitmap> Colors = CreateSysBitmap(int32_t(In.size()), 1, PixelFormatR8G8B8);
  for (size_t I = 0; I < In.size(); ++I) Colors->Row24(0)[I] = In[I];
  const std::vector<uint8_t> Want = DirectTransform(Colors.Get(), SRGBProfile, P, TYPE_BGR_8);
  std::vector<int32_t> Errors;
  for (size_t I = 0; I < In.size(); ++I) {
    TFColor Out;
    TColorProfile::ConvertColor(P, Out, In[I]);
    Errors.push_back(std::max({std::abs(Out.B - Want[I * 3]), std::abs(Out.G - Want[I * 3 + 1]),
                               std::abs(Out.R - Want[I * 3 + 2])}));
  }
  return Errors;
}
}  // namespace

TEST_F(ICCColorProfileTest, LookupTableIsWithinOneOfTheDirectTransform) {
  const std::vector<TFColor> Named{{128, 128, 128}, {100, 150, 200}, {180, 120, 60}, {240, 240, 240},
                                   {50, 200, 100},  {255, 255, 255}, {0, 0, 0},     {64, 32, 200}};
  for (TColorProfile* P : {AdobeRGBProfile(), BT2020Profile(), FunkyRGBProfile()}) {
    const std::vector<int32_t> E = LookupErrors(P, Named);
    for (size_t I = 0; I < E.size(); ++I) EXPECT_LE(E[I], 1) << UnicodeToUtf8(P->Name) << " colour " << I;
    EXPECT_TRUE(P->LutBuilt.load());
    EXPECT_TRUE(P->Lut);
  }
}

// Three interpolation steps that each round to a byte may add up to 2 for channels from 16 up;
// below the second grid level the curves bend too sharply for 32 levels (an sRGB 3 lands 5 away
// in Adobe RGB).
TEST_F(ICCColorProfileTest, LookupTableStaysCloseOverTheCube) {
  // A fixed sweep, the same on every run, with channels from 16 to 255. The multipliers share no
  // factor with 240, so each channel takes all 240 levels before repeating. Colour 0 is 27, 19,
  // 216.
  std::vector<TFColor> Sweep;
  for (int32_t I = 0; I < 512; ++I)
    Sweep.push_back(TFColor{uint8_t(16 + (I * 37 + 11) % 240), uint8_t(16 + (I * 101 + 3) % 240),
                            uint8_t(16 + (I * 53 + 200) % 240)});
  for (TColorProfile* P : {AdobeRGBProfile(), BT2020Profile(), FunkyRGBProfile()}) {
    int32_t Within1 = 0;
    for (int32_t E : LookupErrors(P, Sweep)) {
      EXPECT_LE(E, 2) << UnicodeToUtf8(P->Name);
      Within1 += E <= 1;
    }
    // Of the 512 colours at most 22 may be 2 off; the rest must be within 1.
    EXPECT_GE(Within1, 490) << UnicodeToUtf8(P->Name);
  }
}

TEST_F(ICCColorProfileTest, RefusedBitmapsAndRectangles) {
  RefPtr<TSysBitmap> Grey = CreateSysBitmap(4, 4, PixelFormatY8);
  // A marker value, to show that a refused call leaves the bitmap as it was.
  Grey->Row8(1)[1] = 77;
  EXPECT_FALSE(TransformBitmapRect(Grey.Get(), Grey.Get(), TRect{0, 0, 4, 4}, TPoint{0, 0}, AdobeRGBProfile()->Data,
                                   SRGBProfile->Data, 0));
  EXPECT_EQ(Grey->Row8(1)[1], 77);
  RefPtr<TSysBitmap> B = TestPicture(PixelFormatR8G8B8);
  // The rectangle lies wholly outside the 16 x 16 bitmap, so nothing is left to transform and the
  // call returns false.
  EXPECT_FALSE(TransformBitmapRect(B.Get(), B.Get(), TRect{20, 20, 30, 30}, TPoint{0, 0}, AdobeRGBProfile()->Data,
                                   SRGBProfile->Data, 0));
  // sRGB to sRGB keeps the pixels within the library's rounding.
  const std::vector<uint8_t> Before = Pixels(B.Get());
  // CreateColorTransform makes no transform for this pair, but TransformBitmapRect called directly
  // does the work and returns true.
  EXPECT_TRUE(TransformBitmapRect(B.Get(), B.Get(), TRect{0, 0, 16, 16}, TPoint{0, 0}, SRGBProfile->Data,
                                  SRGBProfile->Data, 0));
  const std::vector<uint8_t> After = Pixels(B.Get());
  for (size_t I = 0; I < After.size(); ++I) ASSERT_LE(std::abs(After[I] - Before[I]), 1) << I;
}

TEST_F(ICCColorProfileTest, HalfFloatTargetsGoThroughAFloatLine) {
  RefPtr<TSysBitmap> Source = CreateSysBitmap(3, 1, PixelFormatR8G8B8);
  Source->Row24(0)[0] = TFColor{0, 0, 0};
  Source->Row24(0)[1] = TFColor{255, 255, 255};
  Source->Row24(0)[2] = TFColor{51, 102, 204};
  RefPtr<TSysBitmap> Target = CreateSysBitmap(3, 1, PixelFormatA16R16G16B16);
  ASSERT_TRUE(TransformBitmapRect(Target.Get(), Source.Get(), TRect{0, 0, 3, 1}, TPoint{0, 0}, SRGBProfile->Data,
                                  SRGBProfile->Data, 0));
  // Decodes a 16-bit float by hand: 5 exponent bits with a bias of 15, then 10 mantissa bits.
  // 0x3266 has E = 12 and M = 614, giving (1 + 614 / 1024) / 8, about 0.19995. E of 0 means a
  // subnormal, M / 2^24. The sign bit is ignored.
  auto Half = [&](int32_t Pixel, int32_t Channel) {
    uint16_t H;
    std::memcpy(&H, Target->Row8(0) + Pixel * 8 + Channel * 2, 2);
    const int32_t E = (H >> 10) & 31, M = H & 1023;
    return E == 0 ? M / 16777216.0 : (1.0 + M / 1024.0) * std::ldexp(1.0, E - 15);
  };
  EXPECT_NEAR(Half(0, 0), 0.0, 1e-3);
  EXPECT_NEAR(Half(1, 1), 1.0, 2e-3);
  // 51 / 255 is 0.2, 102 / 255 is 0.4 and 204 / 255 is 0.8: with the same profile on both sides
  // the values stay sRGB-encoded and are not made linear.
  EXPECT_NEAR(Half(2, 0), 0.2, 2e-3);
  EXPECT_NEAR(Half(2, 1), 0.4, 2e-3);
  EXPECT_NEAR(Half(2, 2), 0.8, 2e-3);
  // The 24-bit source has no alpha, so the transform itself has to fill in an opaque one.
  EXPECT_EQ(Half(2, 3), 1.0);
  // Any other source of a half-float target is refused.
  EXPECT_FALSE(TransformBitmapRect(Target.Get(), Target.Get(), TRect{0, 0, 3, 1}, TPoint{0, 0}, SRGBProfile->Data,
                                   SRGBProfile->Data, 0));
}

TEST_F(ICCColorProfileTest, DescriptionOf40CharactersComesBackWhole) {
  const char* Text = "0123456789abcdefghijABCDEFGHIJ0123456789";
  ASSERT_EQ(std::strlen(Text), 40u);
  cmsHPROFILE H = cmsCreate_sRGBProfile();
  cmsMLU* M = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(M, "en", "US", Text);
  cmsWriteTag(H, cmsSigProfileDescriptionTag, M);
  // cmsWriteTag keeps its own copy of the text, so M can be freed before the profile is saved.
  cmsMLUfree(M);
  cmsUInt32Number Size = 0;
  // With a null buffer this call only reports the size needed; the second one fills the buffer
  // allocated from it.
  cmsSaveProfileToMem(H, nullptr, &Size);
  std::vector<uint8_t> Bytes(Size);
  cmsSaveProfileToMem(H, Bytes.data(), &Size);
  cmsCloseProfile(H);
  const std::u16string D = GetProfileDescription(Bytes);
  EXPECT_EQ(D, u"0123456789abcdefghijABCDEFGHIJ0123456789");
  // Ten bytes cannot hold even an ICC header; the result is an empty description, not an
  // exception.
  EXPECT_EQ(GetProfileDescription(std::vector<uint8_t>(10, 1)), u"");
}

}  // namespace app::imagefiles_test
