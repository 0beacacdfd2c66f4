// Mutation fuzzing of the PNG and GIF readers: valid files from the test writers are altered at
// random (fixed seed) by byte changes, truncation, insertion and deletion, and run through every
// entry point. The readers must refuse or raise their own errors: no crash, no sanitizer report,
// no hang. Native build only (it runs under the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <chrono>
#include <new>

#include "imagefiles/SysGifLoader.h"
#include "imagefiles/SysPng.h"
#include "imagefiles/SysPngLoader.h"
#include "imagefiles/kvFPReadGIF.h"
#include "imagefiles/tests/PngGifTestSupport.h"

namespace app::imagefiles_test {
namespace {

// One test feeds small PNG and GIF files to the readers, first unchanged and then as altered
// copies. TRandom drives Mutate, whose output goes to RunPng or RunGif; these drop the decoded
// results, so a pass says nothing about the pixels. A single generator serves the whole test, so
// an altered file depends on the draws before it: adding a seed file or changing a repeat count
// alters the files that follow.
class PngGifFuzz : public ImageFilesTest {};

// Xorshift generator. S must never start at 0, because shifts and XORs would keep it there and
// Next would return only zeros.
struct TRandom {
  uint64_t S = 0x2545F4914F6CDD1Dull;
  uint32_t Next() {
    S ^= S << 13;
    S ^= S >> 7;
    S ^= S << 17;
    return uint32_t(S >> 32);
  }
  // N = 0 gives 0 without a division and without advancing the state.
  uint32_t Below(uint32_t N) { return N ? Next() % N : 0; }
};

Bytes Mutate(const Bytes& In, TRandom& R) {
  Bytes B = In;
  const uint32_t Edits = 1 + R.Below(4);
  // Truncation at 0 or a deletion can empty the buffer; the loop must then stop, as there is no
  // byte left to index.
  for (uint32_t E = 0; E < Edits && !B.empty(); ++E) {
    const size_t At = R.Below(uint32_t(B.size()));
    switch (R.Below(6)) {
      case 0: B[At] = uint8_t(R.Next()); break;
      case 1: B[At] ^= uint8_t(1u << R.Below(8)); break;
      case 2: B.resize(At); break;
      case 3: B.insert(B.begin() + At, uint8_t(R.Next())); break;
      // The end is clamped to the buffer: with 10 bytes, At = 8 and a draw of 5, min(10, 14) = 10
      // removes the last two.
      case 4: B.erase(B.begin() + At, B.begin() + std::min(B.size(), At + 1 + R.Below(16))); break;
      case 5: B[At] = (R.Next() & 1) ? 0xFF : 0x00; break;
    }
  }
  return B;
}

std::vector<Bytes> PngSeeds() {
  std::vector<Bytes> R;
  auto Add = [&](uint8_t Type, uint8_t Depth, bool Interlace, auto&& Extra) {
    TPngSpec S;
    S.Width = 9;
    S.Height = 7;
    S.ColorType = Type;
    S.BitDepth = Depth;
    S.Interlace = Interlace;
    if (Type == 3) S.Palette = Greys(16);
    // Runs after the defaults and before FillPattern and MakePng, so its settings reach the
    // written file.
    Extra(S);
    FillPattern(S, Type + Depth);
    R.push_back(MakePng(S));
  };
  auto None = [](TPngSpec&) {};
  Add(2, 8, false, None);
  Add(6, 16, true, None);
  Add(0, 2, true, [](TPngSpec& S) { S.Trns = {0, 1}; });
  Add(3, 4, false, [](TPngSpec& S) {
    S.Trns = {255, 0, 128};
    S.Gamma = 100000;
  });
  Add(4, 8, true, [](TPngSpec& S) {
    S.IccProfile = Bytes(200, 5);
    S.ZtxtKeyword = "k";
    S.ZtxtText = "text";
    S.IdatPieces = 3;
    S.EmptyIdat = true;
  });
  return R;
}

std::vector<Bytes> GifSeeds() {
  std::vector<Bytes> R;
  TGifSpec S;
  S.Width = 6;
  S.Height = 5;
  S.GlobalTable = Greys(16);
  S.Loop = 0;
  for (int32_t I = 0; I < 3; ++I) {
    TGifFrame F;
    F.Left = I;
    F.Top = 1;
    F.Width = 4;
    F.Height = 4;
    F.Interlaced = I == 1;
    F.Disposal = I + 1;
    F.Delay = I;
    F.TransparentIndex = I == 2 ? 3 : -1;
    // 5 and 16 share no factor, so the 16 pixels use each index from 0 to 15 once; frame 0 starts
    // 0, 5, 10, 15, 4.
    for (int32_t K = 0; K < 16; ++K) F.Indices.push_back(uint8_t((K * 5 + I) % 16));
    if (I == 1) F.LocalTable = Greys(4);
    S.Frames.push_back(F);
  }
  R.push_back(MakeGif(S));
  S.Loop = -1;
  S.Frames.resize(1);
  S.Frames[0].WithGce = false;
  R.push_back(MakeGif(S));
  return R;
}

// Exceptions are accepted only from the TPNGObject load. One that leaves the store or the profile
// reader fails the test.
void RunPng(const Bytes& B) {
  try {
    TPNGObject P;
    RefPtr<TStream> S = StreamOf(B);
    P.LoadFromStream(S.Get());
  } catch (const Exception&) {
  } catch (const std::bad_alloc&) {
  }
  RefPtr<TStream> S = StreamOf(B);
  if (RefPtr<TBitmapStore> Store = LoadPngStore(S.Get(), u"f.png", {})) Store->GetBitmap(0, nullptr, nullptr);
  S->SetPosition(0);
  ReadPngIccProfile(S.Get());
}

void RunGif(const Bytes& B) {
  for (bool Atlas : {false, true}) {
    RefPtr<TStream> S = StreamOf(B);
    if (RefPtr<TBitmapStore> Store = LoadGifStore(S.Get(), u"f.gif", {}, Atlas)) Store->GetBitmap(0, nullptr, nullptr);
  }
  RefPtr<TStream> S = StreamOf(B);
  RefPtr<TFPReaderGif> R = New<TFPReaderGif>();
  try {
    if (!R->CheckHeader(S.Get())) return;
    RefPtr<TDirectBitmap> Bmp;
    R->ReadFirstImage(S.Get(), Bmp);
    for (int32_t I = 0; I < 8; ++I) {
      const bool More = (I & 1) ? R->SkipFrame(S.Get()) : R->ReadFrame(S.Get(), Bmp);
      // Once Bmp is set, reading goes on past the last frame, up to the eight calls.
      if (!More && !Bmp) break;
    }
  } catch (const Exception&) {
  }
}

TEST_F(PngGifFuzz, MutatedFilesNeverCrash) {
  TRandom R;
  const auto Start = std::chrono::steady_clock::now();
  // Counts altered files only: 5 * 600 + 2 * 1200 = 5400.
  int32_t Runs = 0;
  for (const Bytes& Seed : PngSeeds()) {
    RunPng(Seed);
    for (int32_t I = 0; I < 600; ++I, ++Runs) RunPng(Mutate(Seed, R));
  }
  for (const Bytes& Seed : GifSeeds()) {
    RunGif(Seed);
    for (int32_t I = 0; I < 1200; ++I, ++Runs) RunGif(Mutate(Seed, R));
  }
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  RecordProperty("runs", Runs);
  // Reported, not checked: a loaded machine may take any time, and a hang is ended by the test
  // run's own limit.
  RecordProperty("seconds", static_cast<int>(Seconds));
}

}  // namespace
}  // namespace app::imagefiles_test
