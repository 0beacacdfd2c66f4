// Composite audio descriptions from shows: any text loads (as given, and behind the GUID so
// that every input is read as a description), what loaded saves as a description that loads and
// saves again to the same text, and the volume-point parser keeps its times increasing and
// within the item.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvByteString.h"
#include "foundation/kvIni.h"
#include "foundation/kvUTF8.h"
#include "media/kvCompositeClasses.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

std::string Utf8(const std::u16string& S) { return UnicodeToUtf8(S); }

RefPtr<TCompositeParams> Sample(int32_t Shift) {
  RefPtr<TCompositeParams> P = New<TCompositeParams>();
  P->Duration = 9000 + Shift;
  TCompositeItem* A = P->AddItem(u"C:\\Music\\Caf\u00E9.mp3", Shift);
  A->BeginTime = 1200;
  A->Duration = 5000;
  A->ParseVolumePoints(u"0:0,44100:65536,176400:65536,220500:0", 0);
  A->AddVolumeParams()->AddPoint(0, 800);
  TCompositeItem* B = P->AddItem(u"clip.mp4", 4000);
  B->Duration = 5000;
  B->Reverse = true;
  P->AddMainVolume()->AddPoint(0, 1000);
  return P;
}

void LoadAndRoundTrip(const std::u16string& Text) {
  RefPtr<TCompositeParams> P = New<TCompositeParams>();
  const bool Loaded = P->LoadFromText(Text);
  Check(!Loaded || IsCompositeFile(Text), "a text without the GUID loaded");
  const std::u16string Saved = P->SaveToText();
  Check(IsCompositeFile(Saved), "a saved description lacks the GUID");
  RefPtr<TCompositeParams> Q = New<TCompositeParams>();
  Check(Q->LoadFromText(Saved) == Loaded, "the saved description loads differently");
  Check(Q->GetCount() == P->GetCount(), "the saved description has other items");
  CheckSame(Utf8(Saved), Utf8(Q->SaveToText()), "save, load and save changed the description");
}

void ParsePoints(const std::u16string& Text, int32_t Offset, int32_t Duration) {
  RefPtr<TCompositeItem> Item = New<TCompositeItem>();
  Item->Duration = Duration;
  Item->ParseVolumePoints(Text, Offset);
  Check(Item->VolumeParams->GetCount() <= 1, "one text made several point sets");
  if (Item->VolumeParams->GetCount() == 0) return;
  const TVolumeParams* V = Item->VolumeParams->Get(0);
  // Times increase strictly, except where an offset pushes them below the 32-bit range: they
  // are held at its end there.
  for (int32_t K = 1; K < V->GetCount(); ++K)
    Check(V->GetPoint(K)->Time > V->GetPoint(K - 1)->Time || V->GetPoint(K)->Time == INT32_MIN,
          "point times do not increase");
  Check(V->GetPoint(V->GetCount() - 1)->Time <= Duration, "a point lies beyond the item");
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  const std::u16string A = Sample(0)->SaveToText(), B = Sample(300)->SaveToText();
  std::vector<TSeed> R = {
      {"one.txt", BytesOf(Utf8(A))},
      {"two.txt", BytesOf(Utf8(A + B))},
      {"points.txt", BytesOf("0:65536,44100:32768,44100:0,x:1,88200")},
      {"claims.txt",
       BytesOf(Utf8(std::u16string(CompositeGUID)) +
               "[Main]\\nDuration=900\\n[0]\\nFileName=a.wav\\nFadeCount=1000000\\n[Vol_0_999999_0]\\n0=5\\n1=7\\n"
               "[1]\\nFileName=b.wav\\nFadeCount=1000001\\n")},
  };
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  TByteString Bytes;
  if (Size > 0) Bytes = TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  const std::u16string Text = Utf8ToUnicodeTolerant(Bytes);
  LoadAndRoundTrip(Text);
  if (!IsCompositeFile(Text)) LoadAndRoundTrip(std::u16string(CompositeGUID) + Text);
  const int32_t Offset = Size > 0 ? static_cast<int32_t>(Data[0]) * 100 - 5000 : 0;
  ParsePoints(Text, Offset, 500);
  ParsePoints(Text, 0, 2147483647);
}

}  // namespace app::fuzz
