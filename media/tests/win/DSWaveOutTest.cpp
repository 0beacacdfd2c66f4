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

// A secondary buffer that passes every call to a real one, except what a test scripts: cursors
// that fail to read or stand where the test puts them, locks that fail as for a lost buffer.
class TScriptedBuffer final : public IDirectSoundBuffer {
public:
  ComPtr<IDirectSoundBuffer> Real;
  bool FailCursors = false;
  bool ScriptCursors = false;
  DWORD PlayAt = 0, WriteAt = 0;  // the scripted cursors
  int32_t LostLocks = 0;      // this many locks fail with DSERR_BUFFERLOST
  int32_t RestoreCalls = 0;
  ULONG Refs = 1;
  explicit TScriptedBuffer(IDirectSoundBuffer* R) : Real(R) {}
  HRESULT WINAPI QueryInterface(REFIID I, void** P) override { return Real->QueryInterface(I, P); }
  ULONG WINAPI AddRef() override { return ++Refs; }
  ULONG WINAPI Release() override {
    const ULONG N = --Refs;
    if (N == 0) delete this;
    return N;
  }
  HRESULT WINAPI GetCaps(LPDSBCAPS C) override { return Real->GetCaps(C); }
  HRESULT WINAPI GetCurrentPosition(LPDWORD P, LPDWORD W) override {
    if (FailCursors) return DSERR_BUFFERLOST;
    if (!ScriptCursors) return Real->GetCurrentPosition(P, W);
    if (P) *P = PlayAt;
    if (W) *W = WriteAt;
    return DS_OK;
  }
  HRESULT WINAPI GetFormat(LPWAVEFORMATEX F, DWORD S, LPDWORD W) override { return Real->GetFormat(F, S, W); }
  HRESULT WINAPI GetVolume(LPLONG V) override { return Real->GetVolume(V); }
  HRESULT WINAPI GetPan(LPLONG P) override { return Real->GetPan(P); }
  HRESULT WINAPI GetFrequency(LPDWORD F) override { return Real->GetFrequency(F); }
  HRESULT WINAPI GetStatus(LPDWORD S) override { return Real->GetStatus(S); }
  HRESULT WINAPI Initialize(LPDIRECTSOUND D, LPCDSBUFFERDESC B) override { return Real->Initialize(D, B); }
  HRESULT WINAPI Lock(DWORD O, DWORD N, LPVOID* A, LPDWORD AN, LPVOID* B, LPDWORD BN, DWORD F) override {
    if (LostLocks > 0) {
      --LostLocks;
      return DSERR_BUFFERLOST;
    }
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
  HRESULT WINAPI Restore() override {
    ++RestoreCalls;
    return Real->Restore();
  }
};

// Puts a scripted buffer in front of the ring's own.
TScriptedBuffer* Script(TDSWaveOutBuf* R) {
  auto* S = new TScriptedBuffer(R->SoundBuffer.Get());
  R->SoundBuffer.Attach(S);
  return S;
}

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
  TScriptedBuffer* S = Script(R.Get());
  S->FailCursors = true;
  EXPECT_GE(R->StopWithFade(10), Known);
  S->FailCursors = false;
}

// A worker that stalls longer than its ring finds the device played past what it wrote: the
// whole rings it did not see are counted from the time that passed, the ring is silenced,
// writing goes on just ahead of the device, and the source skips what was not heard.
TEST_F(DSWaveOutTest, AnUnderrunIsFoundSilencedAndRealignedToTheClock) {
  media_test::TVirtualClock Clock;
  RefPtr<TDSWaveOutBuf> R = MakeRing(200);
  ASSERT_TRUE(R);
  const int32_t Ring = R->RingSize;
  TScriptedBuffer* S = Script(R.Get());
  S->ScriptCursors = true;
  ASSERT_TRUE(R->PushData());  // the first fill
  R->Play();
  S->PlayAt = 8000;
  S->WriteAt = 9000;
  ASSERT_TRUE(R->PushData());
  EXPECT_EQ(R->Underruns, 0);
  const int64_t Before = R->Written;
  Filler.Counts.clear();
  // The worker stalls for 3 rings and (Ring - 4000) bytes: the cursor reads 4000 bytes behind
  // where it was.
  Clock.Advance(uint32_t((3 * int64_t(Ring) + Ring - 4000) * 1000 / (Format.SampleRate * 4)));
  S->PlayAt = 4000;
  S->WriteAt = 5001;
  ASSERT_TRUE(R->PushData());
  EXPECT_EQ(R->Underruns, 1);
  const int64_t Played = 4 * int64_t(Ring) + 4000;
  EXPECT_EQ(R->GetPosition(), Played);
  ASSERT_FALSE(Filler.Counts.empty());
  // Writing went on from just ahead of the device's write cursor, on a whole frame.
  EXPECT_EQ(R->WritePos, (5004 + Filler.Counts.back()) % Ring);
  int64_t Skipped = 0;
  for (size_t I = 0; I + 1 < Filler.Counts.size(); ++I) Skipped += Filler.Counts[I];
  // What was not heard: from the end of what had been written to where writing resumes.
  EXPECT_EQ(Skipped, Played + 1004 - Before);
  EXPECT_EQ(R->Written, Played + 1004 + Filler.Counts.back());
  const std::vector<int16_t> Ring16 = RingSamples(R.Get());
  EXPECT_EQ(Ring16[5004 / 2 - 2], 0) << "the stale sound before the new writing is silenced";
}

// The time a ring stands still before it plays (a sound opened ahead of its start) is no time
// it played: the first top-up after the start finds no unseen rings and no underrun.
TEST_F(DSWaveOutTest, TheTimeBeforePlayingIsNoUnderrun) {
  media_test::TVirtualClock Clock;
  RefPtr<TDSWaveOutBuf> R = MakeRing(200);
  ASSERT_TRUE(R);
  TScriptedBuffer* S = Script(R.Get());
  S->ScriptCursors = true;
  ASSERT_TRUE(R->PushData());  // the first fill, at the sound's opening
  Clock.Advance(3000);         // the show starts it three seconds later
  R->Play();
  Clock.Advance(50);
  S->PlayAt = 8820;
  S->WriteAt = 10000;
  ASSERT_TRUE(R->PushData());
  EXPECT_EQ(R->Underruns, 0);
  EXPECT_EQ(R->GetPosition(), 8820);
}

// A lost buffer never ends the worker: the write that found it lost is dropped, the buffer is
// restored, and the next top-up writes it anew.
TEST_F(DSWaveOutTest, ALostBufferIsRestoredAndWrittenAnew) {
  RefPtr<TDSWaveOutBuf> R = MakeRing(200);
  ASSERT_TRUE(R);
  TScriptedBuffer* S = Script(R.Get());
  S->LostLocks = 20;  // more than any count of tries
  EXPECT_TRUE(R->PushData());
  EXPECT_EQ(S->RestoreCalls, 1);
  EXPECT_TRUE(R->Stale);
  S->LostLocks = 0;
  EXPECT_TRUE(R->PushData());
  EXPECT_FALSE(R->Stale);
  EXPECT_GT(R->Written, 0);
  EXPECT_EQ(RingSamples(R.Get())[size_t(R->WritePos / 2 - 1)], Filler.Value);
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
