// Built-in colour profiles, profile recognition, the output profile, the transform hook and
// the single-colour lookup table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImagingTestMain.h"
#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysLock.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvColorProfileData.h"
#include "imaging/LcmsImports.h"
#include "imaging/lcms2Binding.h"

namespace app::imaging_test {

// Exercises colour profiles from their bytes up to the conversion of single colours. Little CMS
// reads the built-in data back, so curves and primaries are compared with published values and not
// with the code that wrote them. Other tests follow reference counts as profiles are recognised,
// shared and installed for output. The lookup tests fill a 32 x 1024 table and interpolate in it.
// The output profile, the transform factory and the reader list are global to the process, so
// tests that change them put them back or measure relative to what was there.
class ColorProfileTest : public ImagingTest {};

// SRGBProfile and YUVSRGBProfile are plain pointers while the other profiles come from functions.
// These wrappers give all of them one function type, and the pointer is read when a test runs, not
// when the static case list is built.
TColorProfile* SRGB() { return SRGBProfile; }
TColorProfile* YUVSRGB() { return YUVSRGBProfile; }

struct BuiltInCase {
  TColorProfile* (*Profile)();
  const char16_t* Name;
  const char16_t* Description;
};

class BuiltInProfiles : public ColorProfileTest, public ::testing::WithParamInterface<BuiltInCase> {};

TEST_P(BuiltInProfiles, AreNamedAndCarryTheirDescription) {
  TColorProfile* P = GetParam().Profile();
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->Name, GetParam().Name);
  // The description is parsed out of the profile bytes, apart from the object's Name. That is why
  // sRGB and YUVsRGB differ in name yet share one description.
  EXPECT_EQ(GetProfileDescription(P->Data), GetParam().Description);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltInProfiles,
                         ::testing::Values(BuiltInCase{&SRGB, u"sRGB", u"sRGB IEC61966-2.1"},
                                           BuiltInCase{&YUVSRGB, u"YUVsRGB", u"sRGB IEC61966-2.1"},
                                           BuiltInCase{&AdobeRGBProfile, u"AdobeRGB", u"Adobe RGB (1998)"},
                                           BuiltInCase{&BT2020Profile, u"BT2020", u"2020"},
                                           BuiltInCase{&BT2020G24Profile, u"BT2020_G24", u"2024"},
                                           BuiltInCase{&FunkyRGBProfile, u"FunkyRGB", u"FunkyRGB"}));

// The profiles made when first asked for: threads asking at once get one object, kept after.
TEST_F(ColorProfileTest, ProfilesMadeOnRequestAreOneObjectForEveryThread) {
  for (TColorProfile* (*Get)() : {&AdobeRGBProfile, &BT2020Profile, &BT2020G24Profile, &FunkyRGBProfile}) {
    std::vector<TColorProfile*> Got(8, nullptr);
    std::vector<std::thread> Threads;
    // Each thread writes only its own element, so the slots need no lock. Got has its full size
    // beforehand and is not resized, which keeps the captured references valid until the joins.
    for (TColorProfile*& G : Got) Threads.emplace_back([&G, Get] { G = Get(); });
    for (std::thread& T : Threads) T.join();
    ASSERT_NE(Got[0], nullptr);
    for (TColorProfile* G : Got) EXPECT_EQ(G, Got[0]);
    EXPECT_EQ(Get(), Got[0]);
  }
}

TEST_F(ColorProfileTest, BuiltInDataIsTheSameEveryTime) {
  // The whole byte strings are compared, so a value that changes between calls, such as a creation
  // time in the header, would fail here.
  for (int32_t N : {bp_sRGB, bp_AdobeRGB, bp_BT2020, bp_BT2020G24, bp_FunkyRGB}) {
    const std::string A = MakeBuiltInProfileData(N);
    // An ICC header alone takes 128 bytes, so a valid result must be longer.
    EXPECT_GT(A.size(), 128u);
    EXPECT_EQ(A, MakeBuiltInProfileData(N)) << N;
  }
  EXPECT_TRUE(MakeBuiltInProfileData(4).empty());
}

TEST_F(ColorProfileTest, SRGBDescriptionLiesInTheFirst512Bytes) {
  // The length is passed explicitly because profile data contains zero bytes, which would
  // otherwise end the string early.
  const std::string Bytes(reinterpret_cast<const char*>(SRGBProfile->Data.data()), SRGBProfile->Data.size());
  const size_t At = Bytes.find("sRGB IEC61966-2.1");
  ASSERT_NE(At, std::string::npos);
  // The text is 17 bytes long, so this bounds its end, not its start. Recognition of sRGB depends
  // on it: a profile whose text ended later would not be matched to the built-in object.
  EXPECT_LE(At + 17, 512u);
}

// X is the encoded channel value and Want the linear light it stands for, both from 0 to 1.
struct CurveCase {
  TColorProfile* (*Profile)();
  float X;
  float Want;
};
class ToneCurves : public ColorProfileTest, public ::testing::WithParamInterface<CurveCase> {};

// Values of the standard transfer curves: sRGB, BT.2020 ((X + 0.0993) / 1.0993)^(1/0.45) above
// 0.081 and X / 4.5 below, Adobe RGB 2.2 (563/256), pure 2.4.
TEST_P(ToneCurves, FollowTheStandardFormulas) {
  TLcmsDll* L = GetLcms();
  const auto& D = GetParam().Profile()->Data;
  cmsHPROFILE H = OpenProfileFromData(L, D, 0, int32_t(D.size()));
  ASSERT_NE(H, nullptr);
  for (cmsTagSignature Sig : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    // The curve belongs to the open profile: it must not be freed here, nor used after
    // cmsCloseProfile.
    auto* Curve = static_cast<cmsToneCurve*>(cmsReadTag(H, Sig));
    ASSERT_NE(Curve, nullptr);
    EXPECT_NEAR(cmsEvalToneCurveFloat(Curve, GetParam().X), GetParam().Want, 2e-4);
  }
  L->cmsCloseProfile(H);
}

// sRGB and BT.2020 have a straight part near black, so each gets a second, dark point: 0.02 /
// 12.92 = 0.001548 and 0.05 / 4.5 = 0.011111. The pure powers need one point, such as 0.5 ^ 2.4 =
// 0.189465.
INSTANTIATE_TEST_SUITE_P(Cases, ToneCurves,
                         ::testing::Values(CurveCase{&SRGB, 0.5f, 0.214041f},
                                           CurveCase{&SRGB, 0.02f, 0.001548f},
                                           CurveCase{&FunkyRGBProfile, 0.5f, 0.214041f},
                                           CurveCase{&BT2020Profile, 0.5f, 0.259705f},
                                           CurveCase{&BT2020Profile, 0.05f, 0.011111f},
                                           CurveCase{&AdobeRGBProfile, 0.5f, 0.217755f},
                                           CurveCase{&BT2020G24Profile, 0.5f, 0.189465f}));

TEST_F(ColorProfileTest, FunkyPrimariesAreTheSRGBOnesRotated) {
  TLcmsDll* L = GetLcms();
  cmsHPROFILE S = OpenProfileFromData(L, SRGBProfile->Data, 0, int32_t(SRGBProfile->Data.size()));
  cmsHPROFILE F = OpenProfileFromData(L, FunkyRGBProfile()->Data, 0, int32_t(FunkyRGBProfile()->Data.size()));
  ASSERT_TRUE(S != nullptr && F != nullptr);
  // The first tag is read from FunkyRGB, the second from sRGB: its red is the sRGB green, its
  // green the blue, its blue the red.
  const std::pair<cmsTagSignature, cmsTagSignature> Pairs[] = {{cmsSigRedColorantTag, cmsSigGreenColorantTag},
                                                               {cmsSigGreenColorantTag, cmsSigBlueColorantTag},
                                                               {cmsSigBlueColorantTag, cmsSigRedColorantTag}};
  for (auto [FunkyTag, SRGBTag] : Pairs) {
    auto* A = static_cast<cmsCIEXYZ*>(cmsReadTag(F, FunkyTag));
    auto* B = static_cast<cmsCIEXYZ*>(cmsReadTag(S, SRGBTag));
    ASSERT_TRUE(A != nullptr && B != nullptr);
    EXPECT_NEAR(A->X, B->X, 1e-3);
    EXPECT_NEAR(A->Y, B->Y, 1e-3);
    EXPECT_NEAR(A->Z, B->Z, 1e-3);
  }
  L->cmsCloseProfile(S);
  L->cmsCloseProfile(F);
}

TEST_F(ColorProfileTest, SRGBBytesGiveTheBuiltInObject) {
  // A copy lies at another address, so the match has to come from the content.
  const std::vector<uint8_t> Copy = SRGBProfile->Data;
  // Counts are compared with a starting value because other holders may have references of their
  // own.
  const int32_t Before = SRGBProfile->RefCount.load();
  RefPtr<TColorProfile> P = CreateColorProfile(Copy, u"copy");
  EXPECT_EQ(P.Get(), SRGBProfile);
  EXPECT_EQ(SRGBProfile->RefCount.load(), Before + 1);
  P.Reset();
  EXPECT_EQ(SRGBProfile->RefCount.load(), Before);
}

TEST_F(ColorProfileTest, OtherBytesGiveANewProfileAndNoBytesNone) {
  RefPtr<TColorProfile> P = CreateColorProfile(AdobeRGBProfile()->Data, u"mine");
  ASSERT_TRUE(P);
  // Equal bytes do not lead back to the built-in Adobe RGB object; a separate profile with the
  // given name is made.
  EXPECT_NE(P.Get(), AdobeRGBProfile());
  EXPECT_EQ(P->Name, u"mine");
  EXPECT_EQ(P->Data, AdobeRGBProfile()->Data);
  EXPECT_FALSE(CreateColorProfile(std::span<const uint8_t>(), u"none"));
  // The text only counts within the first 512 bytes.
  std::vector<uint8_t> Late(600, 0);
  // The text would cover bytes 500 to 516, so its last five lie beyond the first 512 and it must
  // not count.
  std::memcpy(Late.data() + 500, "sRGB IEC61966-2.1", 17);
  RefPtr<TColorProfile> Q = CreateColorProfile(Late, u"late");
  EXPECT_NE(Q.Get(), SRGBProfile);
  // This second copy ends at byte 416. The rest of the buffer is unchanged, so the position of the
  // text alone decides.
  std::memcpy(Late.data() + 400, "sRGB IEC61966-2.1", 17);
  EXPECT_EQ(CreateColorProfile(Late, u"early").Get(), SRGBProfile);
}

TEST_F(ColorProfileTest, OutputProfileDefaultsToSRGB) {
  EXPECT_EQ(GetOutputColorProfile(), SRGBProfile);
  const int32_t Before = AdobeRGBProfile()->RefCount.load();
  // With false the caller keeps its own reference and the setter adds one, which is released when
  // the profile is replaced.
  SetOutputColorProfile(AdobeRGBProfile(), false);
  EXPECT_EQ(GetOutputColorProfile(), AdobeRGBProfile());
  EXPECT_EQ(AdobeRGBProfile()->RefCount.load(), Before + 1);
  // Null selects the default again, so readers get sRGB and not a null profile.
  SetOutputColorProfile(nullptr, false);
  EXPECT_EQ(AdobeRGBProfile()->RefCount.load(), Before);
  EXPECT_EQ(GetOutputColorProfile(), SRGBProfile);
}

TEST_F(ColorProfileTest, TheOutputProfileSwappedWhileALoaderReadsIt) {
  // The window moving to another monitor swaps the display's profile while a loading thread
  // converts colours for it: every reader holds the profile it read until it is done.
  ScopeExit Restore([] { SetOutputColorProfile(nullptr, false); });
  const std::vector<uint8_t> Bytes(AdobeRGBProfile()->Data);
  std::atomic<bool> Done{false};
  // The swaps start once the loader reads: on a busy machine they could all be over before the
  // loader's first read, and the two would never meet. An event, not std::latch: MinGW's
  // libstdc++ can lose a latch's wake-up when the counting thread ends at once, and the wait
  // then never returns.
  TSysEvent Reading(true);
  // Written only by the loader and read after the join, so it needs no atomic.
  size_t Seen = 0;
  std::thread Loader([&] {
    const TFColor In{10, 120, 230};
    for (int32_t I = 0; I < 20000 && !Done.load(); ++I) {
      // The reference in P keeps this profile alive through the reads below, although a swap may
      // drop the setter's reference at any moment.
      RefPtr<TColorProfile> P = GetOutputColorProfile();
      Seen += P->Name.size() + P->Data.size();
      TFColor Out;
      TColorProfile::ConvertColor(nullptr, Out, In);
      // Signalled after one full read and conversion. Done cannot be set before this, so the first
      // pass always runs and Seen ends above zero.
      if (I == 0) Reading.Set();
    }
  });
  Reading.Wait(WaitForever);
  // Detach hands over the new object's only reference, and true tells the setter to take it
  // without adding another. Each swap can thus free the previous profile while the loader is at
  // work.
  for (int32_t I = 0; I < 20000; ++I)
    SetOutputColorProfile(New<TColorProfile>(Bytes, u"Monitor " + IntToStr(I % 2)).Detach(), true);
  Done = true;
  Loader.join();
  EXPECT_GT(Seen, 0u);
}

TEST_F(ColorProfileTest, EmptyTransformIsShared) {
  RefPtr<TColorTransform> A = GetEmptyColorTransform();
  RefPtr<TColorTransform> B = GetEmptyColorTransform();
  EXPECT_EQ(A.Get(), B.Get());
  EXPECT_TRUE(IsExactly<TEmptyColorTransform>(A));
  EXPECT_EQ(A->GetProfileName(true), u"");
}

namespace {
int32_t FactoryCalls = 0;
// Counts its calls and answers with the shared empty transform, so a test can tell a request that
// was never made from one answered with nothing useful.
RefPtr<TColorTransform> EmptyFactory(TColorProfile*, TColorProfile*) {
  ++FactoryCalls;
  return GetEmptyColorTransform();
}
}  // namespace

TEST_F(ColorProfileTest, TransformRequestsWithoutRealTransforms) {
  // The factory is a global hook; the guard restores it on every way out of the test.
  const TColorTransformFactory Saved = ColorTransformFactory;
  ScopeExit Restore([Saved] { ColorTransformFactory = Saved; });
  ColorTransformFactory = nullptr;
  EXPECT_FALSE(CreateColorTransform(SRGBProfile, AdobeRGBProfile()));
  ColorTransformFactory = &EmptyFactory;
  FactoryCalls = 0;
  EXPECT_FALSE(CreateColorTransform(nullptr, nullptr));  // sRGB to sRGB: the factory is not asked
  EXPECT_EQ(FactoryCalls, 0);
  EXPECT_FALSE(CreateColorTransform(SRGBProfile, AdobeRGBProfile()));  // an empty answer counts as none
  EXPECT_EQ(FactoryCalls, 1);
}

TEST_F(ColorProfileTest, ConvertColorWithSRGBBuildsNoLookup) {
  RefPtr<TColorProfile> P = New<TColorProfile>(SRGBProfile->Data, u"x");
  TFColor Out;
  TColorProfile::ConvertColor(SRGBProfile, Out, TFColor{1, 2, 3});
  EXPECT_EQ(Out, (TFColor{1, 2, 3}));
  // Source and output are both sRGB here, so the colour passes through and the shared profile
  // object must not acquire a table.
  EXPECT_FALSE(SRGBProfile->Lut);
}

TEST_F(ColorProfileTest, IdentityGridLevels) {
  // The table is a 32 x 32 x 32 grid laid flat: 32 red columns by 32 * 32 rows for blue and green.
  RefPtr<TSysBitmap> Lut = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  FillIdentityLut24(Lut.Get());
  EXPECT_EQ(Lut->Row24(0)[0], (TFColor{0, 0, 0}));
  EXPECT_EQ(Lut->Row24(1023)[31], (TFColor{255, 255, 255}));
  // Pixel (column r, row b * 32 + g) holds v(b), v(g), v(r) with v(n) = 8n + n div 4.
  EXPECT_EQ(Lut->Row24(5 * 32 + 9)[13], (TFColor{41, 74, 107}));
  // Grid values rise in steps of 8 or 9 where an even spacing would be 255 / 31, about 8.23, so
  // interpolation may miss the input by one.
  for (int32_t C = 0; C < 256; ++C) {
    const TFColor In{uint8_t(C), uint8_t(255 - C), uint8_t(C / 2)};
    const TFColor Out = LookupLut24(Lut.Get(), In);
    EXPECT_LE(std::abs(Out.B - In.B), 1) << C;
    EXPECT_LE(std::abs(Out.G - In.G), 1) << C;
    EXPECT_LE(std::abs(Out.R - In.R), 1) << C;
  }
}

TEST_F(ColorProfileTest, IdentityAddedToStoredDifferences) {
  RefPtr<TSysBitmap> Identity = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  FillIdentityLut24(Identity.Get());
  // All zero differences give the identity; the identity added to itself doubles, modulo 256.
  RefPtr<TSysBitmap> Lut = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  AddIdentityToLut24(Lut.Get());
  for (int32_t Y = 0; Y < 1024; Y += 37)
    for (int32_t X = 0; X < 32; X += 5) EXPECT_EQ(Lut->Row24(Y)[X], Identity->Row24(Y)[X]);
  AddIdentityToLut24(Lut.Get());
  // 255 + 255 = 510, which wraps to 254. Stored differences rely on this wrap to express negative
  // steps.
  EXPECT_EQ(Lut->Row24(1023)[31], (TFColor{254, 254, 254}));
  EXPECT_EQ(Lut->Row24(5 * 32 + 9)[13], (TFColor{82, 148, 214}));
  // A table smaller than the grid gets the identity where it has pixels.
  RefPtr<TSysBitmap> Small = CreateSysBitmap(4, 40, PixelFormatR8G8B8);
  AddIdentityToLut24(Small.Get());
  // Row 33 is blue 1, green 1, so this pixel holds 8, 8, 24. The row numbering stays that of the
  // full grid even though the table stops at row 39.
  EXPECT_EQ(Small->Row24(33)[3], Identity->Row24(33)[3]);
}

TEST_F(ColorProfileTest, Byte255UsesCells30And31JustBelowOne) {
  RefPtr<TSysBitmap> Lut = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  // Only column 31 differs and all rows are alike, so the result depends on the red interpolation
  // alone.
  for (int32_t Y = 0; Y < 1024; ++Y)
    for (int32_t X = 0; X < 32; ++X) Lut->Row24(Y)[X] = TFColor{0, 0, uint8_t(X == 31 ? 200 : 10)};
  // t = 255 * 7967: index 30, fraction 65505; lo + ((hi - lo) * f + 0x7FFF) div 65536.
  const int32_t F = (255 * 7967) & 0xFFFF;
  // 31 * 65536 / 255 is about 7967.1, cut to 7967. Byte 255 therefore lands 31 / 65536 short of
  // column 31, and the upper neighbour is never column 32.
  ASSERT_EQ(F, 65505);
  const TFColor Out = LookupLut24(Lut.Get(), TFColor{0, 0, 255});
  // 190 * 65505 + 32767 divided by 65536 gives 190, so rounding still brings full red to exactly
  // 200. Byte 254 has fraction 57538 and gives 177.
  EXPECT_EQ(Out.R, 10 + ((200 - 10) * F + 0x7FFF) / 65536);
  EXPECT_EQ(LookupLut24(Lut.Get(), TFColor{0, 0, 254}).R, 10 + ((200 - 10) * ((254 * 7967) & 0xFFFF) + 0x7FFF) / 65536);
}

TEST_F(ColorProfileTest, ProfileReadersAreRecorded) {
  // The list is shared by the process and may already hold readers, so only the growth by one is
  // checked.
  const size_t Before = ColorProfileReaders().size();
  const std::u16string Ext[] = {u".png"};
  RegisterColorProfileReader([](TStream*, const std::u16string&) { return RefPtr<TColorProfile>(); }, Ext);
  ASSERT_EQ(ColorProfileReaders().size(), Before + 1);
  EXPECT_EQ(ColorProfileReaders().back().Extensions, std::vector<std::u16string>{u".png"});
}

TEST_F(ColorProfileTest, PixelTypesOfTheBinding) {
  EXPECT_TRUE(CheckLcmsTypes());
  // Little CMS packs the layout into bits: 4 shl 16 for RGB, 1 shl 10 for reversed channel order,
  // 3 shl 3 for three channels and 1 for one byte each, together 263193.
  EXPECT_EQ(LcmsPixelType(PixelFormatR8G8B8), 263193);
  // Alpha adds 1 shl 7 for an extra channel and 1 shl 14 for the swapped first one, 16512 more.
  EXPECT_EQ(LcmsPixelType(PixelFormatA8R8G8B8), 279705);
  // The same layout with two bytes per channel and the float bit, 1 shl 22: half floats, not
  // 16-bit integers.
  EXPECT_EQ(LcmsPixelType(PixelFormatA16R16G16B16), 4474010);
  EXPECT_EQ(LcmsPixelType(PixelFormatY8), -1);
  EXPECT_EQ(LcmsPrecalcFlags(0), 0u);
  // These are the Little CMS flags for no optimization, high-resolution and low-resolution
  // precalculation, in that order.
  EXPECT_EQ(LcmsPrecalcFlags(1), 0x100u);
  EXPECT_EQ(LcmsPrecalcFlags(2), 0x400u);
  EXPECT_EQ(LcmsPrecalcFlags(3), 0x800u);
}

}  // namespace app::imaging_test
