// DirectSound output under Wine, whose ALSA default device is a null sink (tools/wine-env.sh):
// the ring arithmetic on real secondary buffers, the position across wraps, the fade written
// over queued sound, the volume levels, the module's start, and the player without a device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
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

// A device that a test can take away and give back (a headset unplugged and plugged in again):
// while it is gone, every call on it and on its buffers fails with DSERR_NODRIVER and it cannot
// be opened.
struct TDeviceState {
  std::atomic<bool> Gone{false};
  std::atomic<int32_t> Opened{0};  // devices opened
  std::atomic<int32_t> RefusedOpens{0};  // openings refused while the device was gone
  std::atomic<int32_t> Locks[4] = {};  // locks granted on the buffers of each device opened
  bool ScriptCursors = false;  // the buffers' cursors stand at 0 until the test moves them
};

// A secondary buffer that passes every call to a real one, except what a test scripts: cursors
// that fail to read or stand where the test puts them, locks that fail as for a lost buffer,
// and a device gone.
class TScriptedBuffer final : public IDirectSoundBuffer {
public:
  ComPtr<IDirectSoundBuffer> Real;
  TDeviceState* Device = nullptr;  // of a scripted device
  int32_t DeviceIndex = 0;         // which of its openings made the buffer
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
  bool Gone() const { return Device && Device->Gone; }
  HRESULT WINAPI GetCurrentPosition(LPDWORD P, LPDWORD W) override {
    if (Gone()) return DSERR_NODRIVER;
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
    if (Gone()) return DSERR_NODRIVER;
    if (LostLocks > 0) {
      --LostLocks;
      return DSERR_BUFFERLOST;
    }
    const HRESULT H = Real->Lock(O, N, A, AN, B, BN, F);
    if (H == DS_OK && Device) ++Device->Locks[DeviceIndex];
    return H;
  }
  HRESULT WINAPI Play(DWORD R, DWORD P, DWORD F) override { return Gone() ? DSERR_NODRIVER : Real->Play(R, P, F); }
  HRESULT WINAPI SetCurrentPosition(DWORD P) override { return Real->SetCurrentPosition(P); }
  HRESULT WINAPI SetFormat(LPCWAVEFORMATEX F) override { return Real->SetFormat(F); }
  HRESULT WINAPI SetVolume(LONG V) override { return Real->SetVolume(V); }
  HRESULT WINAPI SetPan(LONG P) override { return Real->SetPan(P); }
  HRESULT WINAPI SetFrequency(DWORD F) override { return Real->SetFrequency(F); }
  HRESULT WINAPI Stop() override { return Real->Stop(); }
  HRESULT WINAPI Unlock(LPVOID A, DWORD AN, LPVOID B, DWORD BN) override { return Real->Unlock(A, AN, B, BN); }
  HRESULT WINAPI Restore() override {
    ++RestoreCalls;
    return Gone() ? DSERR_NODRIVER : Real->Restore();
  }
};

// A real device whose buffers are scripted, and that can be taken away (TDeviceState).
class TScriptedDevice final : public IDirectSound {
public:
  ComPtr<IDirectSound> Real;
  TDeviceState* State;
  int32_t Index;
  ULONG Refs = 1;
  TScriptedDevice(IDirectSound* R, TDeviceState* S, int32_t I) : Real(R), State(S), Index(I) {}
  HRESULT WINAPI QueryInterface(REFIID I, void** P) override { return Real->QueryInterface(I, P); }
  ULONG WINAPI AddRef() override { return ++Refs; }
  ULONG WINAPI Release() override {
    const ULONG N = --Refs;
    if (N == 0) delete this;
    return N;
  }
  HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC D, LPLPDIRECTSOUNDBUFFER B, IUnknown* O) override {
    if (State->Gone) return DSERR_NODRIVER;
    IDirectSoundBuffer* R = nullptr;
    const HRESULT H = Real->CreateSoundBuffer(D, &R, O);
    if (FAILED(H)) return H;
    auto* S = new TScriptedBuffer(R);
    S->Device = State;
    S->DeviceIndex = Index;
    S->ScriptCursors = State->ScriptCursors;
    *B = S;
    return H;
  }
  HRESULT WINAPI GetCaps(LPDSCAPS C) override { return Real->GetCaps(C); }
  HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER O, LPLPDIRECTSOUNDBUFFER D) override {
    return Real->DuplicateSoundBuffer(O, D);
  }
  HRESULT WINAPI SetCooperativeLevel(HWND W, DWORD L) override { return Real->SetCooperativeLevel(W, L); }
  HRESULT WINAPI Compact() override { return Real->Compact(); }
  HRESULT WINAPI GetSpeakerConfig(LPDWORD C) override { return Real->GetSpeakerConfig(C); }
  HRESULT WINAPI SetSpeakerConfig(DWORD C) override { return Real->SetSpeakerConfig(C); }
  HRESULT WINAPI Initialize(LPCGUID G) override { return Real->Initialize(G); }
};

// What DirectSoundCreate8 opens while a test scripts the device.
constinit TDeviceState* ScriptedDeviceState = nullptr;
constinit TDirectSoundCreate8 RealCreate8 = nullptr;

HRESULT WINAPI CreateScriptedDevice(LPCGUID Guid, LPDIRECTSOUND8* Out, LPUNKNOWN Outer) {
  *Out = nullptr;
  if (ScriptedDeviceState->Gone) {
    ++ScriptedDeviceState->RefusedOpens;
    return DSERR_NODRIVER;
  }
  IDirectSound8* Real = nullptr;
  const HRESULT H = RealCreate8(Guid, &Real, Outer);
  if (FAILED(H)) return H;
  const int32_t Index = ScriptedDeviceState->Opened++;
  // The player uses the device through IDirectSound, which IDirectSound8 begins with.
  *Out = reinterpret_cast<IDirectSound8*>(
      new TScriptedDevice(reinterpret_cast<IDirectSound*>(Real), ScriptedDeviceState, Index));
  return H;
}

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
  // A minute of tone: it must outlast every bounded wait of a test on a loaded machine (a
  // channel whose source ended writes nothing more, which a test would take for no sound).
  static constexpr int32_t ToneMs = 60000;
  RefPtr<TStream> OpenFile(TMusicPlayer*, const std::u16string&) {
    const std::vector<int16_t> Tone(size_t(Format.SampleRate) * (ToneMs / 1000) * 2, 3000);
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

// What an opening of the device that hangs waits for before it answers (with no device).
constinit TEvent* HangingOpeningAnswer = nullptr;
std::atomic<int32_t> HangingOpenings{0};
HRESULT WINAPI CreateHangingDevice(LPCGUID, LPDIRECTSOUND8* Out, LPUNKNOWN) {
  *Out = nullptr;
  ++HangingOpenings;
  HangingOpeningAnswer->WaitFor(WaitForever);
  return DSERR_NODRIVER;
}

// The program's start opens the device on its user-interface thread, and an opening can hang
// for ever (under Wine, when ALSA's file device writes into a FIFO that nobody reads: the paced
// sound of tools/wine-env.sh without its drain). The opening is given up after its limit, and
// the thread that waited for the system ends once the system answers.
TEST_F(DSWaveOutTest, AnOpeningOfTheDeviceThatHangsIsGivenUpAfterItsLimit) {
  const int32_t Workers = ActiveMonitorCount();
  GetDirectSoundWindow();  // made here, on the thread that keeps it
  RefPtr<TEvent> Answer = New<TEvent>();
  HangingOpenings = 0;
  RefPtr<TDSWaveOut> D;
  std::atomic<bool> Returned{false};
  {
    const ScopedValue<TEvent*> AnswerHook(HangingOpeningAnswer, Answer.Get());
    const ScopedValue<TDirectSoundCreate8> Hanging(DirectSoundCreate8Func, &CreateHangingDevice);
    const ScopedValue<TDirectSoundCreate> NoCreate(DirectSoundCreateFunc, nullptr);
    std::thread Start([&] {
      D = New<TDSWaveOut>(200);
      Returned = true;
    });
    const bool InTime = WaitUntil([&] { return Returned.load(); }, 10000);
    Answer->SetEvent();  // the system answers at last
    Start.join();
    EXPECT_TRUE(InTime) << "the opening was waited for until the system answered";
    EXPECT_TRUE(WaitUntil([&] { return ActiveMonitorCount() <= Workers; }));
  }
  ASSERT_TRUE(D);
  EXPECT_FALSE(D->DirectSound);
  EXPECT_EQ(HangingOpenings, 1);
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
    EXPECT_EQ(C->GetDuration(), ToneMs);
    ASSERT_TRUE(C->Play());
    EXPECT_TRUE(WaitUntil([&] { return C->GetPosition() > 300; }));
    EXPECT_TRUE(C->Stop(10));
    const int32_t Stopped = C->GetPosition();
    EXPECT_GT(Stopped, 300);
    EXPECT_FALSE(C->IsPlaying());
    C.Reset();

    EXPECT_EQ(P->GetTime(), 0);
    // The player's clock goes on with real time: as much as passed, give or take a tick (a
    // loaded machine may sleep much longer than asked).
    const auto Start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double T = P->GetTime();
    const double Passed =
        double(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count());
    EXPECT_GE(T, 250);
    EXPECT_LE(T, Passed + 50);
  }
  // The outputs end their fades on their own threads.
  EXPECT_TRUE(WaitUntil([&] { return ActiveMonitorCount() <= Workers; }));
  SetWaveOut(std::move(Old));
}

// The device DirectSound opens is scripted: a test takes it away and gives it back.
class DSDeviceLossTest : public DSWaveOutTest {
protected:
  void SetUp() override {
    RealCreate8 = DirectSoundCreate8Func;
    ASSERT_TRUE(RealCreate8);
    ScriptedDeviceState = &State;
    Create8.emplace(DirectSoundCreate8Func, &CreateScriptedDevice);
    Create.emplace(DirectSoundCreateFunc, nullptr);
    DSWaveOutTest::SetUp();
  }
  void TearDown() override {
    Device.Reset();
    Create.reset();
    Create8.reset();
  }
  static TScriptedBuffer* Scripted(TDSWaveOutBuf* R) { return static_cast<TScriptedBuffer*>(R->SoundBuffer.Get()); }
  int64_t Bytes(int64_t Ms) const { return Ms * Format.SampleRate / 1000 * 4; }
  // A ring of 200 ms, filled, playing, its cursor read at 8000 and topped up.
  RefPtr<TDSWaveOutBuf> PlayingRing() {
    State.ScriptCursors = true;
    RefPtr<TDSWaveOutBuf> R = MakeRing(200);
    if (!R || !R->PushData()) return nullptr;
    R->Play();
    Scripted(R.Get())->PlayAt = 8000;
    Scripted(R.Get())->WriteAt = 9000;
    if (!R->PushData()) return nullptr;
    return R;
  }

  TDeviceState State;
  std::optional<ScopedValue<TDirectSoundCreate8>> Create8;
  std::optional<ScopedValue<TDirectSoundCreate>> Create;
};

// A device that goes away never ends the ring: its position goes on with the clock, the device
// is opened anew once it is back (tried again at most every ReopenPauseMs), and the ring goes on
// there from the new cursor with the source skipped over what was not heard.
TEST_F(DSDeviceLossTest, AGoneDeviceIsOpenedAnewAndTheRingGoesOnWithTheClock) {
  media_test::TVirtualClock Clock;
  RefPtr<TDSWaveOutBuf> R = PlayingRing();
  ASSERT_TRUE(R);
  const int64_t Before = R->Written;

  State.Gone = true;
  Clock.Advance(100);
  EXPECT_TRUE(R->PushData());
  EXPECT_TRUE(R->DeviceLost);
  EXPECT_EQ(R->GetPosition(), 8000 + Bytes(100));
  Clock.Advance(600);
  EXPECT_TRUE(R->PushData());  // still gone: nothing to move to
  EXPECT_EQ(State.Opened, 1);
  EXPECT_EQ(R->Reopens, 0);

  State.Gone = false;
  Clock.Advance(200);
  EXPECT_TRUE(R->PushData());  // too soon after the last try
  EXPECT_EQ(State.Opened, 1);
  Clock.Advance(400);
  Filler.Counts.clear();
  ASSERT_TRUE(R->PushData());
  EXPECT_EQ(State.Opened, 2);
  EXPECT_EQ(R->Reopens, 1);
  EXPECT_FALSE(R->DeviceLost);
  EXPECT_EQ(Scripted(R.Get())->DeviceIndex, 1);
  EXPECT_EQ(Device->Generation, 1);
  const int64_t Played = 8000 + Bytes(1300);
  EXPECT_EQ(R->GetPosition(), Played);
  ASSERT_FALSE(Filler.Counts.empty());
  int64_t Skipped = 0;
  for (size_t I = 0; I + 1 < Filler.Counts.size(); ++I) Skipped += Filler.Counts[I];
  EXPECT_EQ(Skipped, Played - Before);
  EXPECT_EQ(R->Written, Played + Filler.Counts.back());
  EXPECT_EQ(RingSamples(R.Get())[size_t(R->WritePos / 2 - 1)], Filler.Value) << "written to the new device";

  // Another ring of the old device moves to the one opened already.
  RefPtr<TDSWaveOutBuf> Other = MakeRing(100);
  ASSERT_TRUE(Other);
  EXPECT_EQ(Scripted(Other.Get())->DeviceIndex, 1);
}

// What the ring had queued is lost with the device: the source, ahead of the device by that
// much, is written after as much silence, so that it still plays on time.
TEST_F(DSDeviceLossTest, SoundQueuedOnAGoneDeviceBecomesSilenceAndTheSourceStaysOnTime) {
  media_test::TVirtualClock Clock;
  RefPtr<TDSWaveOutBuf> R = PlayingRing();
  ASSERT_TRUE(R);
  const int64_t Before = R->Written;
  State.Gone = true;
  EXPECT_TRUE(R->PushData());
  State.Gone = false;
  Clock.Advance(100);
  Filler.Counts.clear();
  ASSERT_TRUE(R->PushData());
  ASSERT_EQ(R->Reopens, 1);
  ASSERT_EQ(Filler.Counts.size(), 1u) << "nothing skipped";
  const int64_t Gap = Before - (8000 + Bytes(100));
  ASSERT_LE(Gap, R->RingSize / 2);  // (a larger one would be cut to half a ring)
  EXPECT_EQ(R->Written, Before + Filler.Counts[0]);
  EXPECT_EQ(R->WritePos, (Gap + Filler.Counts[0]) % R->RingSize);
  const std::vector<int16_t> Ring16 = RingSamples(R.Get());
  EXPECT_EQ(Ring16[size_t(Gap / 2 - 1)], 0);
  EXPECT_EQ(Ring16[size_t(Gap / 2)], Filler.Value);
}

// A playing channel whose device is unplugged and plugged in again keeps its time meanwhile and
// plays on, with sound written to the device opened anew.
TEST_F(DSDeviceLossTest, AChannelPlaysOnWithSoundWhenItsDeviceGoesAndComesBack) {
  const int32_t Workers = ActiveMonitorCount();
  RefPtr<TWaveOut> Old(GetWaveOut());
  SetWaveOut(RefPtr<TWaveOut>(Device));
  {
    RefPtr<TAudioPlayer> P = New<TAudioPlayer>(0);
    P->SetStreamOpener(StreamOpenerOf(BindMethod<&DSWaveOutTest::OpenFile>(this)));
    RefPtr<TChannel> C = P->OpenChannel(u"tone.wav", 0);
    ASSERT_TRUE(C);
    ASSERT_TRUE(C->Play());
    ASSERT_TRUE(WaitUntil([&] { return C->GetPosition() > 100; }));
    State.Gone = true;
    // The channel's time runs on between the worker's top-ups, so it tells nothing until the
    // worker has found the device gone and tried to open another; brought back before that, the
    // device would simply be played on (a starved worker on a loaded machine never noticed).
    ASSERT_TRUE(WaitUntil([&] { return State.RefusedOpens > 0; })) << "the loss goes unnoticed";
    const int32_t AtLoss = C->GetPosition();
    EXPECT_TRUE(WaitUntil([&] { return C->GetPosition() > AtLoss + 200; })) << "the time stands still";
    State.Gone = false;
    EXPECT_TRUE(WaitUntil([&] { return State.Opened == 2 && State.Locks[1] > 0; })) << "no sound on a new device";
    const int32_t Back = C->GetPosition();
    EXPECT_TRUE(WaitUntil([&] { return C->GetPosition() > Back + 100; }));
    EXPECT_TRUE(C->IsPlaying());
    EXPECT_TRUE(C->Stop(10));
  }
  EXPECT_TRUE(WaitUntil([&] { return ActiveMonitorCount() <= Workers; }));
  SetWaveOut(std::move(Old));
}

}  // namespace
}  // namespace app
