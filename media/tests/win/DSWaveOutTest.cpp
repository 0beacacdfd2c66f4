// DirectSound output under Wine, whose ALSA default device is a null sink (tools/wine-env.sh):
// the ring arithmetic on real secondary buffers, the position across wraps, the fade written
// over queued sound, the volume levels, the module's start, and the player without a device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "foundation/Foundation.h"
#include "media/kvMusic.h"
#include "media/kvWaveOutRing.h"
#include "media/tests/FakeWaveOut.h"
#include "media/tests/MediaTestSupport.h"
#include "media/win/DirectSoundLoader.h"
#include "media/win/winWaveOut.h"
#include "winapp/win/winDumbWindow.h"
#include "winapp/win/winWndAPI.h"

namespace app {
namespace {

using media_test::WaitUntil;

// What a ring is given to play: one value in every sample, and the sizes asked for.
struct TFiller {
  int16_t Value = 10000;
  std::vector<int32_t> Counts;
  int32_t Read(void* Data, int32_t Count) {
    Counts.push_back(Count);
    std::vector<int16_t> S(static_cast<size_t>(Count) / 2, Value);
    std::memcpy(Data, S.data(), S.size() * 2);
    return Count;
  }
};

std::vector<int16_t> RingSamples(TDSWaveOutBuf* R) {
  void *D1 = nullptr, *D2 = nullptr;
  DWORD N1 = 0, N2 = 0;
  EXPECT_EQ(R->SoundBuffer->Lock(0, static_cast<DWORD>(R->RingSize), &D1, &N1, &D2, &N2, 0), DS_OK);
  std::vector<int16_t> S(N1 / 2);
  if (D1) std::memcpy(S.data(), D1, S.size() * 2);
  R->SoundBuffer->Unlock(D1, N1, D2, N2);
  return S;
}

// A secondary buffer that passes every call to a real one, except that reading the cursors
// fails while FailCursors is set (a buffer that was lost, a device that went away).
class TFailingCursors : public IDirectSoundBuffer {
public:
  ComPtr<IDirectSoundBuffer> Real;
  bool FailCursors = false;
  ULONG Refs = 1;
  explicit TFailingCursors(IDirectSoundBuffer* R) : Real(R) {}
  HRESULT WINAPI QueryInterface(REFIID I, void** P) override { return Real->QueryInterface(I, P); }
  ULONG WINAPI AddRef() override { return ++Refs; }
  ULONG WINAPI Release() override {
    const ULONG N = --Refs;
    if (N == 0) delete this;
    return N;
  }
  HRESULT WINAPI GetCaps(LPDSBCAPS C) override { return Real->GetCaps(C); }
  HRESULT WINAPI GetCurrentPosition(LPDWORD Play, LPDWORD Write) override {
    return FailCursors ? DSERR_BUFFERLOST : Real->GetCurrentPosition(Play, Write);
  }
  HRESULT WINAPI GetFormat(LPWAVEFORMATEX F, DWORD S, LPDWORD W) override { return Real->GetFormat(F, S, W); }
  HRESULT WINAPI GetVolume(LPLONG V) override { return Real->GetVolume(V); }
  HRESULT WINAPI GetPan(LPLONG P) override { return Real->GetPan(P); }
  HRESULT WINAPI GetFrequency(LPDWORD F) override { return Real->GetFrequency(F); }
  HRESULT WINAPI GetStatus(LPDWORD S) override { return Real->GetStatus(S); }
  HRESULT WINAPI Initialize(LPDIRECTSOUND D, LPCDSBUFFERDESC B) override { return Real->Initialize(D, B); }
  HRESULT WINAPI Lock(DWORD O, DWORD N, LPVOID* A, LPDWORD AN, LPVOID* B, LPDWORD BN, DWORD F) override {
    return Real->Lock(O, N, A, AN, B, BN, F);
  }
  HRESULT WINAPI Play(DWORD R, DWORD P, DWORD F) override { return Real->Play(R, P, F); }
  HRESULT WINAPI SetCurrentPosition(DWORD P) override { return Real->SetCurrentPosition(P); }
  HRESULT WINAPI SetFormat(LPCWAVEFORMATEX F) override { return Real->SetFormat(F); }
  HRESULT WINAPI SetVolume(LONG V) override { return Real->SetVolume(V); }
  HRESULT WINAPI SetPan(LONG P) override { return Real->SetPan(P); }
  HRESULT WINAPI SetFrequency(DWORD F) override { return Real->SetFrequency(F); }
  HRESULT WINAPI Stop() override { return Real->Stop(); }
  HRESULT WINAPI Unlock(LPVOID A, DWORD AN, LPVOID B, DWORD BN) override { return Real->Unlock(A, AN, B, BN); }
  HRESULT WINAPI Restore() override { return Real->Restore(); }
};

class DSWaveOutTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_winWndAPI();
    Initialize_kvMusic();
    Initialize_DirectSoundLoader();
  }
  void SetUp() override {
    Device = New<TDSWaveOut>();
    ASSERT_TRUE(Device->DirectSound) << "no sound device: run the tests through tools/wine-env.sh";
    Device->GetFormat(Format);
  }
  RefPtr<TDSWaveOutBuf> MakeRing(int32_t Ms) {
    RefPtr<TWaveOutBuf> B = Device->CreateBuffer(Format, Format.SampleRate / 1000 * Ms * 4);
    EXPECT_TRUE(B);
    RefPtr<TDSWaveOutBuf> R(dynamic_cast<TDSWaveOutBuf*>(B.Get()));
    if (R) R->OnRead = BindMethod<&TFiller::Read>(&Filler);
    return R;
  }

public:
  RefPtr<TStream> OpenFile(TMusicPlayer*, const std::u16string&) {
    const std::vector<int16_t> Tone(size_t(Format.SampleRate) * 3 * 2, 3000);  // 3 s
    return media_test::StreamOf(media_test::Wav16(Tone, 2, Format.SampleRate));
  }

protected:
  RefPtr<TDSWaveOut> Device;
  TAudioFormat Format;
  TFiller Filler;
};

// A stop whose cursors cannot be read fades nothing and answers the position the ring knows,
// never the failing code (a negative "position" the worker would take for played at once).
TEST_F(DSWaveOutTest, AStopWithUnreadableCursorsAnswersAPosition) {
  RefPtr<TDSWaveOutBuf> R = MakeRing(200);
  ASSERT_TRUE(R);
  ASSERT_TRUE(R->PushData());
  R->Play();
  ASSERT_TRUE(WaitUntil([&] { return R->GetPosition() > 0; }));
  const int64_t Known = R->GetPosition();
  auto* Failing = new TFailingCursors(R->SoundBuffer.Get());
  R->SoundBuffer.Attach(Failing);
  Failing->FailCursors = true;
  EXPECT_GE(R->StopWithFade(10), Known);
  Failing->FailCursors = false;
}

TEST_F(DSWaveOutTest, AWritePositionAtThePlayCursorIsEmptyAndOneBlockBehindIsFull) {
  RefPtr<TDSWaveOutBuf> R = MakeRing(1000);
  ASSERT_TRUE(R);
  EXPECT_EQ(R->WaveFormat.nBlockAlign, 4);
  EXPECT_EQ(R->WaveFormat.nAvgBytesPerSec, 44100u * 4);
  int32_t Play = -1, Write = -1;
  ASSERT_EQ(R->GetCursors(Play, Write), DS_OK);
  EXPECT_EQ(Play, 0);
  EXPECT_EQ(R->WritePos, 0);
  EXPECT_EQ(R->FreeSpace(), R->RingSize - 4);
  EXPECT_TRUE(R->PushData());
  EXPECT_EQ(Filler.Counts, std::vector<int32_t>{R->RingSize - 4});
  EXPECT_EQ(R->WritePos, R->RingSize - 4);
  EXPECT_EQ(R->FreeSpace(), 0);
  EXPECT_TRUE(R->PushData());  // full: nothing asked
  EXPECT_EQ(Filler.Counts.size(), 1u);
  R->OnRead = {};
  EXPECT_FALSE(R->PushData());
}

TEST_F(DSWaveOutTest, ThePositionKeepsGrowingAcrossWrapsOfTheRing) {
  RefPtr<TDSWaveOutBuf> R = MakeRing(250);
  ASSERT_TRUE(R);
  ASSERT_TRUE(R->PushData());
  R->Play();
  EXPECT_TRUE(R->BufferPlaying);
  int64_t Last = 0;
  const bool Wrapped = WaitUntil(
      [&] {
        const int64_t P = R->GetPosition();
        EXPECT_GE(P, Last);
        Last = P;
        R->PushData();
        return P > 3 * int64_t(R->RingSize);
      },
      20000);
  EXPECT_TRUE(Wrapped) << Last;
  EXPECT_GE(R->WrapBytes, 3 * int64_t(R->RingSize));
  R->Stop();
  EXPECT_FALSE(R->BufferPlaying);
}

TEST_F(DSWaveOutTest, ATenMsFadeAt44100FadesExactly441FramesAndSilencesTheRest) {
  RefPtr<TDSWaveOutBuf> R = MakeRing(1000);
  ASSERT_TRUE(R);
  ASSERT_TRUE(R->PushData());
  int32_t Play = 0, Write = 0;
  ASSERT_EQ(R->GetCursors(Play, Write), DS_OK);  // a stopped ring: the cursors stay
  const int32_t Start = (Write + 3) / 4 * 4 % R->RingSize;
  const int64_t Target = R->StopWithFade(10);
  EXPECT_EQ(Target, R->WrapBytes + Play + RingDistance(Play, Start, R->RingSize) + 1764);
  const std::vector<int16_t> S = RingSamples(R.Get());
  ASSERT_EQ(S.size(), size_t(R->RingSize) / 2);
  const size_t First = size_t(Start) / 2, End = size_t(R->WritePos) / 2;
  for (size_t I = 0; I < First; ++I) ASSERT_EQ(S[I], 10000) << I;
  for (size_t K = 0; First + K < End; ++K) {
    const int64_t Gain = FadeStartGain - int64_t(K) * 1217394;
    if (K < 882)
      ASSERT_EQ(S[First + K], (Gain >> 16) * 10000 / 16384) << K;
    else
      ASSERT_EQ(S[First + K], 0) << K;
  }
}

TEST_F(DSWaveOutTest, VolumesBecomeLevelsAndAreReadBackWithoutAskingDirectSound) {
  RefPtr<TDSWaveOutBuf> R = MakeRing(100);
  ASSERT_TRUE(R);
  EXPECT_EQ(R->VolumeCache, -1);
  EXPECT_EQ(R->GetVolume(), 1.0f);  // asked: a new buffer plays at full volume
  const std::pair<float, LONG> Table[] = {{1.0f, 0}, {0.5f, -600}, {0.00001f, -9966}, {0.0f, -10000}};
  for (auto [V, Level] : Table) {
    R->SetVolume(V);
    LONG L = 1;
    ASSERT_EQ(R->SoundBuffer->GetVolume(&L), DS_OK);
    EXPECT_EQ(L, Level) << V;
  }
  R->SetVolume(2.0f);
  EXPECT_EQ(R->GetVolume(), 1.0f);
  R->SetVolume(0.3f);
  EXPECT_EQ(R->GetVolume(), 0.3f);  // the value set, not the level's 2^(level / 600)
}

TEST_F(DSWaveOutTest, DirectSoundComesFromTheSystemFolder) {
  HMODULE M = GetModuleHandleW(L"dsound.dll");
  ASSERT_NE(M, nullptr);
  wchar_t Path[MAX_PATH] = {}, System[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(M, Path, MAX_PATH), 0u);
  const UINT N = GetSystemDirectoryW(System, MAX_PATH);
  ASSERT_GT(N, 0u);
  EXPECT_EQ(CompareStringOrdinal(Path, static_cast<int>(N), System, static_cast<int>(N), TRUE), CSTR_EQUAL);
  EXPECT_EQ(Path[N], L'\\');
}

TEST_F(DSWaveOutTest, TheModuleInstallsTheDeviceOnAHiddenUtilityWindow) {
  RefPtr<TWaveOut> Old(GetWaveOut());
  Finalize_winWaveOut();
  SetWaveOut(nullptr);
  Initialize_winWaveOut();
  ASSERT_TRUE(Is<TDSWaveOut>(GetWaveOut()));
  const HWND W = GetDirectSoundWindow()->Handle;
  ASSERT_NE(W, nullptr);
  wchar_t Class[64] = {};
  GetClassNameW(W, Class, 64);
  EXPECT_STREQ(Class, L"TDumbWindow");
  EXPECT_FALSE(IsWindowVisible(W));
  EXPECT_TRUE(GetWindowLongPtrW(W, GWL_STYLE) & WS_POPUP);
  EXPECT_TRUE(GetWindowLongPtrW(W, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  RECT Rc = {};
  GetWindowRect(W, &Rc);
  EXPECT_EQ(Rc.left, -16);
  EXPECT_EQ(Rc.top, -16);
  EXPECT_EQ(Rc.right, 12);
  EXPECT_EQ(Rc.bottom, 12);
  Finalize_winWaveOut();
  EXPECT_EQ(GetWaveOut(), nullptr);
  EXPECT_FALSE(IsWindow(W));
  SetWaveOut(std::move(Old));
}

TEST_F(DSWaveOutTest, WithoutASoundDeviceNothingIsAvailableAndThePlainClockRuns) {
  RefPtr<TWaveOut> Old(GetWaveOut());
  Finalize_winWaveOut();
  SetWaveOut(nullptr);
  {
    const ScopedValue<TDirectSoundCreate8> NoCreate8(DirectSoundCreate8Func, nullptr);
    const ScopedValue<TDirectSoundCreate> NoCreate(DirectSoundCreateFunc, nullptr);
    RefPtr<TDSWaveOut> D = New<TDSWaveOut>();
    EXPECT_FALSE(D->DirectSound);
    EXPECT_FALSE(D->CreateBuffer(Format, 1000));
    Initialize_winWaveOut();
    EXPECT_EQ(GetWaveOut(), nullptr);

    media_test::TVirtualClock Clock;
    RefPtr<TMusicPlayer> P = CreateMusicPlayer();
    EXPECT_FALSE(P->IsAvailable());
    EXPECT_FALSE(P->OpenChannel(u"tone.wav", 0));
    EXPECT_EQ(P->GetTime(), 0);
    Clock.Advance(1500);
    EXPECT_EQ(P->GetTime(), 1500);
    Finalize_winWaveOut();
  }
  SetWaveOut(std::move(Old));
}

TEST_F(DSWaveOutTest, APlayerPlaysStopsAndKeepsItsClockOnDirectSound) {
  const int32_t Workers = ActiveMonitorCount();
  RefPtr<TWaveOut> Old(GetWaveOut());
  SetWaveOut(RefPtr<TWaveOut>(Device));
  {
    RefPtr<TAudioPlayer> P = New<TAudioPlayer>(0);
    P->SetStreamOpener(StreamOpenerOf(BindMethod<&DSWaveOutTest::OpenFile>(this)));
    ASSERT_TRUE(P->IsAvailable());
    RefPtr<TChannel> C = P->OpenChannel(u"tone.wav", 0);
    ASSERT_TRUE(C);
    EXPECT_EQ(C->GetDuration(), 3000);
    ASSERT_TRUE(C->Play());
    EXPECT_TRUE(WaitUntil([&] { return C->GetPosition() > 300; }));
    EXPECT_TRUE(C->Stop(10));
    const int32_t Stopped = C->GetPosition();
    EXPECT_GT(Stopped, 300);
    EXPECT_FALSE(C->IsPlaying());
    C.Reset();

    EXPECT_EQ(P->GetTime(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double T = P->GetTime();
    EXPECT_GE(T, 250);
    EXPECT_LT(T, 2000);
  }
  // The outputs end their fades on their own threads.
  EXPECT_TRUE(WaitUntil([&] { return ActiveMonitorCount() <= Workers; }));
  SetWaveOut(std::move(Old));
}

}  // namespace
}  // namespace app
