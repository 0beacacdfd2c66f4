// Button resource names, custom buttons from styles and skin buttons from regions.
#include "transitions/generators/ButtonGenerator2.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "transitions/generators/kvBtnWizzard.h"

namespace app {
namespace {

// Exercises the button producer from its text input to finished pixels. Resource names are parsed
// first. A producer is then filled either by Setup, from a style whose faces a callback paints, or
// by Assign, from an INI text of regions cut out of skin bitmaps that a loader supplies.
// GetStateImage stretches those regions to a requested width, and the tests read the result back
// through the image's bitmap store, at full size or at a reduced level. The fixture initialises
// foundation and then imaging once for the suite. Loaders hold plain pointers to test objects, so
// those objects are declared before the producers.
class ButtonProducerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
};

// Asks the store for level 0 in 32-bit form. The caller gets a bare pointer and keeps the image's
// RefPtr while reading from it; a store that answers with another bitmap type gives null.
TSysBitmap* PixelsOf(TImage* Image) {
  return dynamic_cast<TSysBitmap*>(Image->Store->GetBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::Class));
}

TEST_F(ButtonProducerTest, ButtonNamesParseAsWritten) {
  const std::u16string Style = u"{\"None\": {\"Border\": {\"Color\": \"FF000000\"}}}";
  TButtonResourceName N;
  // The style text contains colons itself, so everything after the fifth number belongs to the
  // button name and is not split further.
  ParseButtonResourceName(u"Button: 1:300:0:0:0:CustomBtn:" + Style, N);
  EXPECT_EQ(N.State, 1);
  EXPECT_EQ(N.Width, 300);
  EXPECT_EQ(N.Hue, 0);
  EXPECT_EQ(N.ButtonName, u"CustomBtn:" + Style);

  TButtonResourceName M;
  M.Hue = 7;
  // A field that is present but not a number reads as 0, while a field the text stops short of
  // keeps the value the struct already had. The 7 set beforehand tells the two cases apart.
  ParseButtonResourceName(u"Button: x:300", M);
  EXPECT_EQ(M.State, 0);
  EXPECT_EQ(M.Width, 300);
  EXPECT_EQ(M.Hue, 7);  // not written
  EXPECT_TRUE(M.ButtonName.empty());

  TButtonResourceName R;
  // State 258 is 0x102, and its low byte 2 is what survives the round trip. The colon inside
  // "skin:a" must survive it too.
  ParseButtonResourceName(FormatButtonResourceName(u"skin:a", 258, 90, -5, 10, 3), R);
  EXPECT_EQ(R.State, 2);  // the low byte
  EXPECT_EQ(R.Lightness, 3);
  EXPECT_EQ(R.ButtonName, u"skin:a");

  // Starts at 9 so that the 2 checked below can come from nowhere but the parsed text.
  uint8_t State = 9;
  std::u16string S;
  ParseCustomButtonName(u"CustomBtn:2:" + Style, State, S);
  EXPECT_EQ(State, 2);
  EXPECT_EQ(S, Style);
}

// Stands in for the image source a producer is set up with: it splits the name into state and
// style, then paints that state with a fresh generator. Nothing is cached, so each call gives a
// new image.
RefPtr<TImage> RenderFace(void*, const std::u16string& Name) {
  uint8_t State = 0;
  std::u16string Style;
  ParseCustomButtonName(Name, State, Style);
  RefPtr<TButtonGenerator> G = New<TButtonGenerator>();
  G->LoadStyle(Style);
  return G->MakeBitmap(State);
}

TEST_F(ButtonProducerTest, CustomButtonDescribesItsFaces) {
  // The constructor's style written out (a style text's missing members are 0, not these).
  const std::u16string Style = u"{\"None\": {\"Border\": {\"Radius\": 0.1, \"Width\": 0.05, \"Color\": \"FF808080\"}}}";
  RefPtr<TButtonProducer> P = New<TButtonProducer>();
  P->Setup(Style, TNamedImageSource(&RenderFace, nullptr));
  ASSERT_TRUE(P->Valid);
  EXPECT_EQ(P->FaceWidth, 1202);
  EXPECT_EQ(P->FaceHeight, 402);
  // The right strip runs from the caption's right edge, 1175, to the face's full width, 1202. It
  // is therefore 27 columns wide and covers the caption's rows 25 to 375.
  const TBtnIniString& Right = P->Regions[br_Right];
  EXPECT_EQ(Right.Name, u"preset_normal");
  EXPECT_EQ(Right.X1, 1175);
  EXPECT_EQ(Right.Y1, 25);
  EXPECT_EQ(Right.X2, 1202);
  EXPECT_EQ(Right.Y2, 375);
  EXPECT_EQ(P->BtnMinWidth, 100);
  EXPECT_EQ(P->Filtering, 2);
  RefPtr<TImage> Image = P->GetStateImage(0, true, 300, 0, 0, 0);
  ASSERT_TRUE(Image);
  EXPECT_EQ(Image->Params.Width, 300);
  EXPECT_EQ(Image->Params.Height, 402);
  EXPECT_EQ(Image->Params.Name, u"Button: 0:300:0:0:0:CustomBtn:" + Style);
  // The face's grey middle stretched, its transparent rim kept.
  TSysBitmap* B = PixelsOf(Image.Get());
  // The right strip keeps its 27 of the 300 columns, so column 150 falls in the stretched middle.
  // Width alone is stretched: the height stays 402, and row 401 is still the face's last row.
  EXPECT_EQ(B->Row32(200)[150], 0xFF808080u);
  EXPECT_EQ(B->Row32(401)[150] >> 24, 0u);
}

// A skin of 30 x 20 bitmaps: left columns red, right columns blue, the middle green.
struct TSkin {
  // Counts requests, including those for names that are then refused.
  int32_t Loads = 0;
  int32_t Width = 30, Height = 20;
  RefPtr<TImage> Load(const std::u16string& Name) {
    ++Loads;
    // The name asked for is the folder given to Assign, a backslash and the bitmap name from the
    // INI text. Any other name gives null, which is how a missing skin is simulated.
    if (Name != u"skin\\face") return nullptr;
    RefPtr<TSysBitmap> B = CreateSysBitmap(Width, Height, PixelFormatA8R8G8B8);
    B->FillRect({0, 0, 10, Height}, 0xFFFF0000u);
    B->FillRect({10, 0, 20, Height}, 0xFF00FF00u);
    B->FillRect({20, 0, 30, Height}, 0xFF0000FFu);
    return ImageFromBitmap(B, Name);
  }
};

// The text lives in a static string that the next call overwrites, so callers copy it into a
// std::string of their own straight away.
const char* SkinIni(const char* Bitmap) {
  static std::string Text;
  Text = "[NormalState]\r\n";
  // Rectangles are left, top, right, bottom with the far edges exclusive. Cuts at columns 10 and
  // 20 and rows 5 and 15 tile the 30 x 20 bitmap without gaps, and the column cuts match the
  // colour stripes of TSkin.
  const char* Keys[9][2] = {{"LeftTop", "0,0,10,5"},    {"Top", "10,0,20,5"},   {"RightTop", "20,0,30,5"},
                            {"Right", "20,5,30,15"},    {"RightBottom", "20,15,30,20"}, {"Bottom", "10,15,20,20"},
                            {"LeftBottom", "0,15,10,20"}, {"Left", "0,5,10,15"},  {"Center", "10,5,20,15"}};
  for (auto& K : Keys) Text += std::string(K[0]) + "=" + Bitmap + "," + K[1] + "\r\n";
  return Text.c_str();
}

// The loader is bound to the caller's skin by address, so the skin must outlive the producer
// returned here.
RefPtr<TButtonProducer> SkinProducer(TSkin& Skin, const char* Bitmap) {
  RefPtr<TButtonProducer> P = New<TButtonProducer>();
  P->Loader = BindMethod<&TSkin::Load>(&Skin);
  RefPtr<TStringStream> S = New<TStringStream>(std::string(SkinIni(Bitmap)));
  P->Assign(S.Get(), u"skin");
  return P;
}

TEST_F(ButtonProducerTest, SkinButtonStretchesItsMiddle) {
  TSkin Skin;
  RefPtr<TButtonProducer> P = SkinProducer(Skin, "face");
  EXPECT_EQ(P->FaceWidth, 30);
  EXPECT_EQ(P->FaceHeight, 20);
  // Of 100 columns the left and right strips keep 10 each and the middle's 10 are stretched to 80.
  // Columns 5, 50 and 95 sample one strip each, and rows 0, 10 and 19 do the same for the top,
  // middle and bottom regions.
  RefPtr<TImage> Image = P->GetStateImage(0, false, 100, 0, 0, 0);
  ASSERT_TRUE(Image);
  TSysBitmap* B = PixelsOf(Image.Get());
  ASSERT_EQ(B->Width, 100);
  for (int32_t Y : {0, 10, 19}) {
    EXPECT_EQ(B->Row32(Y)[5], 0xFFFF0000u) << Y;
    EXPECT_EQ(B->Row32(Y)[50], 0xFF00FF00u) << Y;
    EXPECT_EQ(B->Row32(Y)[95], 0xFF0000FFu) << Y;
  }
  EXPECT_EQ(Skin.Loads, 1);  // the bitmap is loaded once for all nine regions
}

TEST_F(ButtonProducerTest, NoInnerColumnsWriteNothingInTheMiddle) {
  TSkin Skin;
  RefPtr<TButtonProducer> P = SkinProducer(Skin, "face");
  // Width 10: the left column and the right one overlap entirely; Center, Top and Bottom write
  // nothing, so what is left is what Left and Right wrote.
  RefPtr<TImage> Image = P->GetStateImage(0, false, 10, 0, 0, 0);
  ASSERT_TRUE(Image);
  TSysBitmap* B = PixelsOf(Image.Get());
  // The middle would have 10 - 10 - 10 = -10 columns, so green must not appear. Whether a column
  // ends up red or blue is left open.
  for (int32_t X = 0; X < 10; ++X) EXPECT_NE(B->Row32(10)[X], 0xFF00FF00u) << X;
}

TEST_F(ButtonProducerTest, MissingOrWrongSizedSkinGivesTheErrorImage) {
  TSkin Skin;
  RefPtr<TButtonProducer> Missing = SkinProducer(Skin, "nothing");
  RefPtr<TImage> Image = Missing->GetStateImage(0, false, 100, 0, 0, 0);
  ASSERT_TRUE(Image);
  // A bad skin still yields an image, named after the bitmap as the INI text writes it, without
  // the folder.
  EXPECT_EQ(Image->Params.Name, u"Incorrect Image: nothing");
  TSkin Small;
  // One column short of the 30 that the right-hand regions reach, so the bitmap loads but does not
  // fit them.
  Small.Width = 29;
  RefPtr<TButtonProducer> Wrong = SkinProducer(Small, "face");
  Image = Wrong->GetStateImage(0, false, 100, 0, 0, 0);
  ASSERT_TRUE(Image);
  EXPECT_EQ(Image->Params.Name, u"Incorrect Image: face");
}

TEST_F(ButtonProducerTest, DamagedSizesAndRegionsAreRefusedOrClipped) {
  TSkin Skin;
  RefPtr<TButtonProducer> P = SkinProducer(Skin, "face");
  // Unlike a bad skin, an impossible request gives null. A width of 1 << 30 by 20 rows at 4 bytes
  // a pixel would need 80 GiB.
  EXPECT_FALSE(P->GetStateImage(0, false, 0, 0, 0, 0));
  EXPECT_FALSE(P->GetStateImage(0, false, -5, 0, 0, 0));
  EXPECT_FALSE(P->GetStateImage(0, false, 1 << 30, 0, 0, 0));
  EXPECT_FALSE(P->GetStateImage(3, false, 100, 0, 0, 0));
  // Regions far outside the bitmaps read and write nothing outside them.
  RefPtr<TButtonProducer> Q = New<TButtonProducer>();
  Q->Loader = BindMethod<&TSkin::Load>(&Skin);
  const std::string Ini = std::string(SkinIni("face")) + "";
  std::string Damaged = Ini;
  // 22 is the length of the text searched for, so exactly that entry is swapped. If SkinIni's
  // wording changed, find would fail and replace would throw. The new entry mixes negative, huge
  // and non-numeric values.
  Damaged.replace(Damaged.find("Center=face,10,5,20,15"), 22, "Center=face,-99999,-7,2000000000,x");
  RefPtr<TStringStream> S = New<TStringStream>(Damaged);
  Q->Assign(S.Get(), u"skin");
  EXPECT_TRUE(Q->GetStateImage(0, false, 64, 0, 0, 0));
}

// A skin of Scale times the 30 x 20 one as a decoder that reduces while it reads gives it: every
// level decoded is recorded.
class TLargeSkin : public TReducingBitmapStore {
public:
  static constexpr int32_t Scale = 100;
  // Keeps order and repeats, so decoding the same level twice would show up as two entries.
  std::vector<int32_t> Decoded;
  TLargeSkin() : TReducingBitmapStore(u"skin\\face", {30 * Scale, 20 * Scale}, PixelFormatA8R8G8B8, TStoreHook{}) {}
  // Paints the stripes directly at the reduced size, for example 2000 rows become 125 at level 4.
  // Neighbouring stripes share the same edge expression, so rounding leaves no gap, and the last
  // one takes the remainder.
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override {
    Decoded.push_back(Level);
    const int32_t W = ReducedExtent(30 * Scale, Level), H = ReducedExtent(20 * Scale, Level);
    RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
    B->FillRect({0, 0, W / 3, H}, 0xFFFF0000u);
    B->FillRect({W / 3, 0, 2 * W / 3, H}, 0xFF00FF00u);
    B->FillRect({2 * W / 3, 0, W, H}, 0xFF0000FFu);
    return B;
  }
};

// Works on digit runs alone, so the section name, keys and bitmap name must contain no digits.
// With K = 100, "0,0,10,5" becomes "0,0,1000,500".
std::string ScaledSkinIni(int32_t K) {
  std::string Text = SkinIni("face");
  std::string Out;
  // Every number of the regions times K.
  for (size_t I = 0; I < Text.size();) {
    if (Text[I] >= '0' && Text[I] <= '9') {
      size_t J = I;
      while (J < Text.size() && Text[J] >= '0' && Text[J] <= '9') ++J;
      Out += std::to_string(std::stoi(Text.substr(I, J - I)) * K);
      I = J;
    } else {
      Out += Text[I++];
    }
  }
  return Out;
}

TEST_F(ButtonProducerTest, AStateImageIsComposedAtTheLevelAskedFromTheSkinsLevel) {
  RefPtr<TLargeSkin> Skin = New<TLargeSkin>();
  RefPtr<TButtonProducer> P = New<TButtonProducer>();
  // Each call wraps the same store in a new image, so every decode is recorded in the one list
  // whichever image caused it.
  P->Loader = TButtonImageLoader([](void* D, const std::u16string& Name) -> RefPtr<TImage> {
    return Name == u"skin\\face" ? New<TImage>(static_cast<TLargeSkin*>(D)) : nullptr;
  }, Skin.Get());
  RefPtr<TStringStream> S = New<TStringStream>(ScaledSkinIni(TLargeSkin::Scale));
  P->Assign(S.Get(), u"skin");
  ASSERT_EQ(P->FaceHeight, 2000);
  RefPtr<TImage> Image = P->GetStateImage(0, false, 16000, 0, 0, 0);
  ASSERT_TRUE(Image);
  EXPECT_EQ(Image->Params.Width, 16000);
  EXPECT_EQ(Image->Params.Height, 2000);
  EXPECT_TRUE(Skin->Decoded.empty()) << "nothing is read before a level is asked for";
  auto* B = dynamic_cast<TSysBitmap*>(Image->Store->GetBitmap(4, PixelFormatA8R8G8B8, &TSysBitmap::Class));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Width, 1000);
  EXPECT_EQ(B->Height, 125);
  // The left and right columns (1000 pixels of the full size each) and the stretched middle.
  for (int32_t Y : {0, 60, 124}) {
    // At level 4 the 1000-pixel side strips shrink to about 62 of the 1000 columns, so columns 10
    // and 990 lie inside them and column 500 in the middle.
    EXPECT_EQ(B->Row32(Y)[10], 0xFFFF0000u) << Y;
    EXPECT_EQ(B->Row32(Y)[500], 0xFF00FF00u) << Y;
    EXPECT_EQ(B->Row32(Y)[990], 0xFF0000FFu) << Y;
  }
  EXPECT_EQ(Skin->Decoded, std::vector<int32_t>{4}) << "the skin is read at the level of the face";
  EXPECT_EQ(Image->Store->Levels[0].Count, 0) << "no full-size face";
  // A coarser level comes from the face's own.
  EXPECT_EQ(Image->Store->GetBitmap(6, nullptr, nullptr)->Width, 250);
  // Level 6 is a quarter of level 4, 1000 / 4 = 250 columns, and is reduced from what the image
  // already holds, so the list of decoded levels does not grow.
  EXPECT_EQ(Skin->Decoded, std::vector<int32_t>{4});
}

TEST_F(ButtonProducerTest, ACustomFaceIsStretchedAtTheLevelAskedFromTheFacesLevel) {
  const std::u16string Style = u"{\"None\": {\"Border\": {\"Radius\": 0.1, \"Width\": 0.05, \"Color\": \"FF808080\"}}}";
  std::vector<RefPtr<TImage>> Faces;
  RefPtr<TButtonProducer> P = New<TButtonProducer>();
  // Keeps every face handed to the producer, so the test can later see which levels were painted.
  // The vector is passed by address and must outlive the producer.
  P->Setup(Style, TNamedImageSource([](void* D, const std::u16string& Name) {
             RefPtr<TImage> Face = RenderFace(nullptr, Name);
             static_cast<std::vector<RefPtr<TImage>>*>(D)->push_back(Face);
             return Face;
           }, &Faces));
  RefPtr<TImage> Image = P->GetStateImage(0, true, 30000, 0, 0, 0);
  ASSERT_TRUE(Image);
  EXPECT_EQ(Image->Params.Width, 30000);
  auto* B = dynamic_cast<TSysBitmap*>(Image->Store->GetBitmap(3, PixelFormatA8R8G8B8, &TSysBitmap::Class));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Width, 3750);
  // 402 / 8 is 50.25, rounded up to 51 rows. The last, row 50, covers full-size rows 400 and 401,
  // which is where the transparent rim is looked for.
  EXPECT_EQ(B->Height, 51);
  EXPECT_EQ(B->Row32(25)[1800], 0xFF808080u) << "the grey middle stretched";
  EXPECT_EQ(B->Row32(50)[1800] >> 24, 0u) << "the transparent rim kept";
  ASSERT_EQ(Faces.size(), 3u);
  // A store may list fewer than three levels, hence the size check before indexing. Either way no
  // face may hold a bitmap finer than the level 3 requested.
  for (const RefPtr<TImage>& Face : Faces)
    for (int32_t L = 0; L < 3; ++L) EXPECT_EQ(Face->Store->Levels.size() > size_t(L) ? Face->Store->Levels[size_t(L)].Count : 0, 0);
  EXPECT_EQ(Image->Store->Levels[0].Count, 0);
}

TEST_F(ButtonProducerTest, HostKeepsOneProducerPerName) {
  RefPtr<TButtonProducerHost> Host = New<TButtonProducerHost>();
  TButtonProducer* A = Host->GetProducer(u"a");
  // The host hands out a bare pointer and keeps the producer in its own list. The name is set
  // before the second lookup, which must find this same object instead of adding another.
  A->Name = u"a";
  EXPECT_EQ(Host->GetProducer(u"a"), A);
  EXPECT_NE(Host->GetProducer(u"b"), A);
  EXPECT_EQ(Host->Producers.size(), 2u);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(ButtonProducerTest, ExtremeRegionNumbersStayInsideTheBitmaps) {
  TSkin Skin;
  std::string Ini = SkinIni("face");
  // These three regions reach the face's right or bottom edge. With the limits put in, right minus
  // left is 4294967295, which does not fit in 32 bits.
  for (const char* Key : {"Right=face,20,5,30,15", "Bottom=face,10,15,20,20", "RightBottom=face,20,15,30,20"}) {
    const std::string K(Key);
    const std::string Name = K.substr(0, K.find('=') + 1);
    Ini.replace(Ini.find(K), K.size(), Name + "face,-2147483648,-2147483648,2147483647,2147483647");
  }
  RefPtr<TButtonProducer> P = New<TButtonProducer>();
  P->Loader = BindMethod<&TSkin::Load>(&Skin);
  RefPtr<TStringStream> S = New<TStringStream>(Ini);
  P->Assign(S.Get(), u"skin");
  // The face size the regions give is refused or composed, never read or written outside.
  (void)P->GetStateImage(0, false, 64, 0, 0, 0);
  std::string Spaced = SkinIni("face");
  // Blanks after the commas must not spoil the numbers: " 10" still reads as 10. Assign is enough
  // to fill the regions, so this producer is given no loader.
  Spaced.replace(Spaced.find("Left=face,0,5,10,15"), 19, "Left=face, 0, 5, 10, 15");
  RefPtr<TButtonProducer> Q = New<TButtonProducer>();
  RefPtr<TStringStream> T = New<TStringStream>(Spaced);
  Q->Assign(T.Get(), u"skin");
  EXPECT_EQ(Q->Regions[br_Left].X2, 10);
}

}  // namespace
}  // namespace app
