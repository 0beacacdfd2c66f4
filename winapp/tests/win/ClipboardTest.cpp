// The Win32 clipboard under Wine: text, starts-with tests, raw formats, change events (the first
// check, one event per write), pictures as CF_DIB in both directions (ours and run-length blocks
// of other programs) and what is refused.
#include "winapp/win/winClipbrd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "imaging/Imaging.h"
#include "imaging/FastDIB.h"
#include "winapp/kvAppPostman.h"
#include "winapp/kvClipbrdDIB.h"

namespace app {
namespace clipboard_test {

// Drives the application's clipboard object against the system clipboard and checks what comes
// back. Each test gets a fresh application and clipboard object from the fixture, writes through
// that object or, as another program would, through the Win32 calls in PutRaw, and reads the
// result through the object. Change events are counted by a subscribed handler; a check that a
// write leaves pending needs the message loop, which RunFor runs for a limited time. The system
// clipboard outlives each test, so a test that depends on its content writes or clears it first.
class TChangeCounter : public TEventHandler {
public:
  int32_t Changes = 0;
  void HandleEvent(TRefObject*, int32_t Tag, TRefObject*) override {
    if (Tag == ClipboardChangedEvent) ++Changes;
  }
};

// Ends the message loop from inside it: the tick switches its own record off, so it comes once,
// and Terminate makes Run return to RunFor.
struct TStopper {
  TTimerRec Rec;
  void Stop(TRefObject*) {
    Rec.SetEnabled(false);
    Application->Terminate();
  }
};

class ClipboardTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_imaging();
    Initialize_winApplication();
    Initialize_kvAppPostman();
    // An application left by an earlier test stops the setup here, before a second one is created.
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    App = WinApplication;
    // The clipboard object starts after the application and is finalized before it, so the
    // application exists for its whole life.
    Initialize_winClipbrd();
    ASSERT_NE(Clipboard, nullptr);
    ASSERT_EQ(static_cast<TClipbrd*>(Clipboard), Clipbrd);
  }
  void TearDown() override {
    Finalize_winClipbrd();
    EXPECT_EQ(Clipbrd, nullptr);
    // The shared timer's worker goes before the application it posts to.
    Free(std::exchange(MultiTimer, nullptr));
    if (!App->Finalized) App->Finalize();
    Free(App);
  }
  // Runs the message loop for about Ms milliseconds.
  void RunFor(int32_t Ms) {
    TStopper S;
    S.Rec.Interval = Ms;
    S.Rec.OnTimer = BindMethod<&TStopper::Stop>(&S);
    S.Rec.SetEnabled(true);
    App->Run();
    // S dies with this function while its record is bound to it, so the record is stopped even if
    // Run returned before the tick.
    S.Rec.SetEnabled(false);
  }
  // Puts a raw block on the clipboard as another program would.
  static void PutRaw(uint32_t Format, const std::vector<uint8_t>& Bytes) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // SetClipboardData wants a movable global block. Once it succeeds the system owns the block,
    // so it is not freed here.
    HGLOBAL H = GlobalAlloc(GMEM_MOVEABLE, Bytes.size());
    std::memcpy(GlobalLock(H), Bytes.data(), Bytes.size());
    GlobalUnlock(H);
    EXPECT_NE(SetClipboardData(Format, H), nullptr);
    CloseClipboard();
  }
  static RefPtr<TImage> ImageOf(RefPtr<TFastDIB> DIB) {
    RefPtr<TDibBitmap> B = DIB->CreateBitmap(true);
    return ImageFromBitmap(B, u"picture");
  }
  TWinApplication* App = nullptr;
};

TEST_F(ClipboardTest, TextRoundTrips) {
  // Covers a Latin letter, a symbol outside the 8-bit code pages and U+1F600, which takes two
  // UTF-16 units; a detour through 8-bit text would lose some of them.
  const std::u16string Text = u"Caf\u00E9 \u263A \U0001F600 line\r\nnext";
  Clipboard->SetText(Text);
  std::u16string Got;
  Clipboard->GetText(Got);
  EXPECT_EQ(Got, Text);
  // Every open was paired with a close; a count left above 0 would keep the clipboard shut to
  // other programs.
  EXPECT_EQ(Clipboard->OpenCount, 0);
  Clipboard->Clear();
  // Got still holds the old text, so reading a cleared clipboard has to empty the string, not
  // leave it alone.
  Clipboard->GetText(Got);
  EXPECT_EQ(Got, u"");
}

TEST_F(ClipboardTest, TextStartsWithComparesThePrefix) {
  Clipboard->SetText(u"abc");
  EXPECT_TRUE(Clipboard->TextStartsWith(u"ab", false));
  EXPECT_TRUE(Clipboard->TextStartsWith(u"abc", false));
  EXPECT_FALSE(Clipboard->TextStartsWith(u"AB", false));
  // The second argument makes the comparison ignore case.
  EXPECT_TRUE(Clipboard->TextStartsWith(u"AB", true));
  EXPECT_FALSE(Clipboard->TextStartsWith(u"abcd", false));
  Clipboard->SetText(u"a");
  EXPECT_FALSE(Clipboard->TextStartsWith(u"ab", false));
  EXPECT_FALSE(Clipboard->TextStartsWith(u"ab", true));
  Clipboard->Clear();
  // With no text on the clipboard even the empty prefix fails, though it would match any text.
  EXPECT_FALSE(Clipboard->TextStartsWith(u"", false));
}

TEST_F(ClipboardTest, TextWithoutTerminatorIsReadWithinItsBlock) {
  // Four bytes are two UTF-16 units, x and y, with no zero unit after them. The bound below allows
  // these 2 units plus 8 for a rounded-up block.
  PutRaw(CF_UNICODETEXT, {'x', 0, 'y', 0});
  std::u16string Got;
  Clipboard->GetText(Got);
  // The system may cut the text at its last unit or round the block up; never read past it.
  EXPECT_EQ(Got.substr(0, 1), u"x");
  EXPECT_LE(Got.size(), 2u + 8u);
}

TEST_F(ClipboardTest, RawFormatsComeBackAsStored) {
  TByteString Data;
  // Asked before the clear, because these two values must be refused whatever the clipboard
  // happens to hold.
  EXPECT_FALSE(Clipboard->GetFormatData(2, Data));
  EXPECT_FALSE(Clipboard->GetFormatData(-1, Data));
  Clipboard->Clear();
  EXPECT_FALSE(Clipboard->GetFormatData(cf_RichText, Data));
  const std::string Rtf = "{\\rtf1 hello}";
  PutRaw(Clipboard->RtfFormat, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Clipboard->GetFormatData(cf_RichText, Data));
  // Just the first 13 bytes, the length of Rtf, are compared: a global block may be larger than
  // requested, so more bytes can follow.
  EXPECT_EQ(Data.ToString().substr(0, Rtf.size()), Rtf);
  EXPECT_FALSE(Clipboard->GetFormatData(cf_Html, Data));
  EXPECT_NE(Clipboard->HtmlFormat, 0u);
}

TEST_F(ClipboardTest, TheFirstCheckAfterStartReportsAChange) {
  RefPtr<TChangeCounter> C = New<TChangeCounter>();
  Clipboard->Subscribe(ClipboardChangedEvent, C.Get());
  // Nothing was written here. The first check has no earlier state to compare with and reports a
  // change; the second finds the same state and fires nothing.
  EXPECT_TRUE(Clipboard->CheckChanged());
  EXPECT_FALSE(Clipboard->CheckChanged());
  EXPECT_EQ(C->Changes, 1);
}

TEST_F(ClipboardTest, SetAsTextAloneFiresOneChangeEvent) {
  // Uses up the change that the first check reports, so the count below comes from the write
  // alone.
  Clipboard->CheckChanged();
  RefPtr<TChangeCounter> C = New<TChangeCounter>();
  Clipboard->Subscribe(ClipboardChangedEvent, C.Get());
  Clipboard->SetAsText(u"one event");
  EXPECT_TRUE(Clipboard->CheckPending);
  EXPECT_EQ(C->Changes, 0);
  // The write left its check pending; the event arrives while messages are pumped. Afterwards the
  // timer is idle again, so one write does not leave polling behind.
  RunFor(400);
  EXPECT_EQ(C->Changes, 1);
  EXPECT_FALSE(Clipboard->CheckPending);
  EXPECT_FALSE(Clipboard->Timer.IsActive());
}

TEST_F(ClipboardTest, ThirtyTwoBitPicturesRoundTrip) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSize(3, 2, 32);
  // For the 24 bytes of 3 x 2 pixels the values run from 3 to 210 without repeating, so swapped
  // channels or lines would show in the comparison.
  for (int32_t I = 0; I < D->Size; ++I) D->Bits[I] = uint8_t(I * 9 + 3);
  RefPtr<TImage> Image = ImageOf(D);
  EXPECT_FALSE(Clipboard->SetBitmap(Image.Get()));  // the change shows at the next check
  EXPECT_EQ(Clipboard->LastImageName, u"picture");
  RefPtr<TImage> Got = Clipboard->GetImage();
  ASSERT_TRUE(Got);
  EXPECT_EQ(Got->Params.Width, 3);
  EXPECT_EQ(Got->Params.Height, 2);
  auto* B = dynamic_cast<TDibBitmap*>(Got->Store->GetBitmap(0, nullptr, &TDibBitmap::Class));
  ASSERT_NE(B, nullptr);
  ASSERT_EQ(B->DIB->BitCount, 32);
  EXPECT_EQ(0, std::memcmp(B->DIB->Bits, D->Bits, 24));
}

TEST_F(ClipboardTest, PalettePicturesComeBackInTheirColours) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  // Each entry has its own colour: index 140 gives blue 140, green 70 and red 115. The fourth byte
  // is 0, yet the picture must come back with alpha 255.
  for (int32_t I = 0; I < 256; ++I) D->Info.bmiColors[I] = {uint8_t(I), uint8_t(I / 2), uint8_t(255 - I), 0};
  D->SetSize(4, 2, 8);
  for (int32_t I = 0; I < D->Size; ++I) D->Bits[I] = uint8_t(I * 20);
  Clipboard->SetBitmap(ImageOf(D).Get());
  RefPtr<TImage> Got = Clipboard->GetImage();
  ASSERT_TRUE(Got);
  auto* B = dynamic_cast<TDibBitmap*>(Got->Store->GetBitmap(0, nullptr, &TDibBitmap::Class));
  ASSERT_NE(B, nullptr);
  ASSERT_EQ(B->DIB->BitCount, 32);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 4; ++X) {
      const uint8_t Index = D->PictureRow(Y)[X];
      const uint8_t* P = B->DIB->PictureRow(Y) + 4 * X;
      EXPECT_EQ(P[0], Index);
      EXPECT_EQ(P[1], Index / 2);
      EXPECT_EQ(P[2], 255 - Index);
      EXPECT_EQ(P[3], 255);
    }
}

TEST_F(ClipboardTest, RunLengthPicturesOfOtherProgramsDecode) {
  TDibInfoHeader H;
  H.biWidth = 4;
  H.biHeight = 2;
  H.biBitCount = 8;
  H.biCompression = DibRLE8;
  H.biClrUsed = 4;
  std::vector<uint8_t> Block(sizeof(H));
  std::memcpy(Block.data(), &H, sizeof(H));
  // Four palette entries in the order blue, green, red, reserved: black, blue, green, red.
  const uint8_t Colors[16] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
  Block.insert(Block.end(), Colors, Colors + 16);
  // Pairs of count and index: 4,1 is four blue pixels, 0,0 ends the line, 2,2 and 2,3 are two
  // green and two red ones, and 0,1 ends the bitmap. Run-length bitmaps store the bottom line
  // first.
  const uint8_t Runs[] = {4, 1, 0, 0, 2, 2, 2, 3, 0, 1};  // bottom line blue, top line green then red
  Block.insert(Block.end(), Runs, Runs + sizeof(Runs));
  PutRaw(CF_DIB, Block);
  RefPtr<TImage> Got = Clipboard->GetImage();
  ASSERT_TRUE(Got);
  auto* B = dynamic_cast<TDibBitmap*>(Got->Store->GetBitmap(0, nullptr, &TDibBitmap::Class));
  ASSERT_NE(B, nullptr);
  const uint8_t* Top = B->DIB->PictureRow(0);
  const uint8_t* Bottom = B->DIB->PictureRow(1);
  EXPECT_EQ(Top[1], 255);       // green
  EXPECT_EQ(Top[4 * 3 + 2], 255);  // red
  EXPECT_EQ(Bottom[4 * 2 + 0], 255);  // blue
  EXPECT_EQ(Bottom[4 * 2 + 3], 255);
}

TEST_F(ClipboardTest, DamagedPicturesAndEmptyImagesAreRefused) {
  TDibInfoHeader H;
  H.biWidth = 64;
  H.biHeight = 64;
  H.biBitCount = 32;
  H.biSizeImage = 64 * 64 * 4;
  // The header announces 64 x 64 x 4 = 16384 bytes of pixels, but 16 follow it.
  std::vector<uint8_t> Block(sizeof(H) + 16);
  std::memcpy(Block.data(), &H, sizeof(H));
  PutRaw(CF_DIB, Block);
  EXPECT_EQ(Clipboard->GetImage(), nullptr);

  // The system raises this number whenever the content changes, so an equal number at the end
  // proves that the refused calls wrote nothing.
  const uint32_t Before = Clipboard->GetSequenceNumber();
  EXPECT_FALSE(Clipboard->SetBitmap(nullptr));
  RefPtr<TFastDIB> Empty = New<TFastDIB>();
  Empty->SetSize(0, 4, 32);
  RefPtr<TImage> Image = ImageOf(Empty);
  ASSERT_EQ(Image->Params.Width, 0);
  EXPECT_FALSE(Clipboard->SetBitmap(Image.Get()));
  EXPECT_FALSE(Clipboard->CheckPending);
  EXPECT_EQ(Clipboard->GetSequenceNumber(), Before);
}

TEST_F(ClipboardTest, AClipboardHeldElsewhereLeavesEveryOperationWithoutEffect) {
  Clipboard->SetText(u"kept");
  // 0 while the holder has not tried yet, 1 while it holds the clipboard, -1 if it could not open
  // it, 2 to let it go.
  std::atomic<int32_t> Stage{0};
  std::thread Holder([&] {
    // A window belongs to the thread that made it, so the holder creates and destroys its own.
    // Opening for this window shuts out opens for other windows.
    HWND W = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    Stage = OpenClipboard(W) ? 1 : -1;
    while (Stage.load() == 1) SleepMs(5);
    CloseClipboard();
    DestroyWindow(W);
  });
  while (Stage.load() == 0) SleepMs(5);
  ASSERT_EQ(Stage.load(), 1);
  std::u16string Got = u"x";
  Clipboard->GetText(Got);
  EXPECT_EQ(Got, u"");
  // Busy tells a clipboard held elsewhere from an empty one, since GetText gives an empty string
  // for both.
  EXPECT_TRUE(Clipboard->Busy);
  EXPECT_FALSE(Clipboard->TextStartsWith(u"k", false));
  EXPECT_EQ(Clipboard->GetImage(), nullptr);
  EXPECT_EQ(Clipboard->OpenCount, 0);
  Stage = 2;
  // After the join the holder has closed the clipboard, so the next read cannot meet it still
  // held.
  Holder.join();
  Clipboard->GetText(Got);
  EXPECT_EQ(Got, u"kept");
  EXPECT_FALSE(Clipboard->Busy);
}

}  // namespace clipboard_test
}  // namespace app
