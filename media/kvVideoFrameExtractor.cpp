// The frame extractor's worker and the UI thread's side of its queues; the frame factory with
// its list of live extractors.
#include "media/kvVideoFrameExtractor.h"

#include <algorithm>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvFColor.h"
#include "imaging/kvPixelFormat.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TVideoFrame

TVideoFrame::TVideoFrame(TVideoSource* Source) {
  APP_ASSERT(Source != nullptr, u"TVideoFrame: no source");
  Params = Source->Params;
}

void TVideoFrame::TakeLevel(TVideoSource* Source) {
  Level = Source->Level;
  Scale = Source->LevelScale();
}

bool TVideoFrame::ReadFrame(TVideoSource* Source) {
  if (Params.Width < 1 || Params.Height < 1) return false;
  const TBitmapSize Size = Source->LevelSize();
  // The previous picture's bitmap is reused when it is of the size the frame is made at.
  RefPtr<TSysBitmap> Bitmap;
  if (Image && Image->Params.Width == Size.Width && Image->Params.Height == Size.Height)
    Bitmap = dynamic_cast<TSysBitmap*>(ShownPixels(Image.Get(), NaturalSize(Size)).Bitmap.Get());
  if (Bitmap && (Bitmap->Width != Size.Width || Bitmap->Height != Size.Height)) Bitmap.Reset();
  if (!Bitmap) {
    Image.Reset();
    Bitmap = CreateSysBitmap(Size.Width, Size.Height, PixelFormatR8G8B8);
    if (!Bitmap) return false;
    Bitmap->FillRect({0, 0, Size.Width, Size.Height}, MakeColorA(0, 128, 0, 255));
  }
  TakeLevel(Source);
  const bool Result = Source->CopyFrameToBitmap(Bitmap);
  Image = ImageFromBitmap ? ImageFromBitmap(Bitmap, std::u16string()) : nullptr;
  return Result;
}

void TVideoFrame::Dispose() {
  Image.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TVideoFrameFactory

RefPtr<TVideoFrame> TVideoFrameFactory::CreateFrame(TVideoSource* Source) { return New<TVideoFrame>(Source); }

void TVideoFrameFactory::RegisterExtractor(TVideoFrameExtractor* Extractor) {
  ScopedEnter Guard(*this);
  Extractors.emplace_back(Extractor);
}

void TVideoFrameFactory::UnregisterExtractor(TVideoFrameExtractor* Extractor) {
  RefPtr<TVideoFrameExtractor> Removed;
  {
    ScopedEnter Guard(*this);
    auto It = std::find(Extractors.rbegin(), Extractors.rend(), Extractor);
    APP_ASSERT(It != Extractors.rend(), u"TVideoFrameFactory: the extractor is not registered");
    Removed = std::move(*It);
    Extractors.erase(std::next(It).base());
    Removed->Factory = nullptr;
  }
  Removed.Reset();  // outside the monitor: it may be the last reference
}

int32_t TVideoFrameFactory::ExtractorCount() {
  ScopedEnter Guard(*this);
  return int32_t(Extractors.size());
}

namespace {

// The worker has returned and its thread has ended: the thread then holds no reference to the
// extractor any more, so the factory's release is the last one and the frames are freed here,
// not on the worker.
bool WorkerEnded(TVideoFrameExtractor* E, bool Wait) {
  const uint8_t S = E->State;
  if (S == ams_NotStarted) return true;
  if (Wait) E->WaitFor();
  else if (S != ams_Done) return false;
  return !E->Thread || E->Thread->WaitForTimeout(Wait ? WaitForever : 0);
}

}  // namespace

void TVideoFrameFactory::ReapExtractors(bool ForceAll) {
  if (ForceAll) {
    std::vector<RefPtr<TVideoFrameExtractor>> All;
    {
      ScopedEnter Guard(*this);
      All = Extractors;
    }
    for (TVideoFrameExtractor* E : All) E->Terminate();
  }
  std::vector<RefPtr<TVideoFrameExtractor>> Removed;
  {
    ScopedEnter Guard(*this);
    for (size_t I = 0; I < Extractors.size();) {
      TVideoFrameExtractor* E = Extractors[I];
      if (ForceAll || (E->Terminated && WorkerEnded(E, false))) {
        E->Factory = nullptr;
        Removed.push_back(std::move(Extractors[I]));
        Extractors.erase(Extractors.begin() + ptrdiff_t(I));
      } else {
        ++I;
      }
    }
  }
  if (ForceAll)
    for (TVideoFrameExtractor* E : Removed) WorkerEnded(E, true);
  // Outside the monitor: freeing an extractor frees its frames and their GPU planes.
  for (RefPtr<TVideoFrameExtractor>& E : Removed) E.Reset();
}

void TVideoFrameFactory::Dispose() {
  ReapExtractors(true);
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TVideoFrameExtractor

TVideoFrameExtractor::TVideoFrameExtractor(TVideoFrameFactory* AFactory, RefPtr<TFrameSource> ASource,
                                           double AStartMs, int32_t ALevel)
    : Source(std::move(ASource)), StartMs(AStartMs), Level(ALevel < 0 ? UnknownLevel : ALevel) {
  APP_ASSERT(AFactory != nullptr, u"TVideoFrameExtractor: no factory");
  APP_ASSERT(Source != nullptr, u"TVideoFrameExtractor: no source");
  Duration = TVideoSource::GetDuration(Source->Params);
  for (int32_t I = 0; I < FrameCount; ++I) FreeFrames.push_back(AFactory->CreateFrame(Source));
  Factory = AFactory;
}

void TVideoFrameExtractor::AfterConstruction() {
  inherited::AfterConstruction();
  Factory->RegisterExtractor(this);
  try {
    if (StartMs > 0) Seek(StartMs);
    if (!StartThread(BindMethod<&TVideoFrameExtractor::Execute>(this), false)) {
      // No worker: nothing will come, and nobody is to wait for it.
      ScopedEnter Guard(*this);
      Terminated = true;
      EndReached = true;
    }
  } catch (...) {
    Factory->UnregisterExtractor(this);
    throw;
  }
}

RefPtr<TVideoFrame> TVideoFrameExtractor::TakeFrame() {
  if (FreeFrames.empty()) return nullptr;
  RefPtr<TVideoFrame> F = std::move(FreeFrames.front());
  FreeFrames.pop_front();
  F->SerialNo = NextSerial;
  NextSerial = NextSerial == INT32_MAX ? 1 : NextSerial + 1;
  F->Generation = Generation;
  F->WantedLevel = Level;
  F->IsSeekFrame = false;
  return F;
}

namespace {

// A decoder that raises (a damaged file) cannot decode: the clip ends there, as it does for one
// that reports failure.
template <class F>
bool DecodeGuarded(F Body) {
  try {
    return Body();
  } catch (const Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

template <class F>
bool TVideoFrameExtractor::DecodeAtLevel(TVideoFrame* Frame, F Decode) {
  return DecodeGuarded([&] {
    Source->SetLevel(Frame->WantedLevel);
    return Decode();
  });
}

void TVideoFrameExtractor::Execute() {
  RefPtr<TVideoFrame> F;  // the frame in hand
  RefPtr<TVideoFrame> H;  // a seek frame held back until the frame holding the wanted time is known
  const auto ReleaseFrames = [&] {
    std::deque<RefPtr<TVideoFrame>> Unused;
    {
      ScopedEnter Guard(*this);
      Unused.swap(FreeFrames);
    }
    Unused.clear();
    F.Reset();
    H.Reset();
  };
  try {
    double SeekTime = 0, T = 0;
    bool Ok = false;
    {
      ScopedEnter Guard(*this);
      // Nothing is decoded before the display says at what level.
      while (!Terminated && Level < 0) Wait();
      if (!SeekPending && !Terminated) F = TakeFrame();
    }
    if (F) {
      Ok = DecodeAtLevel(F.Get(), [&] { return Source->NextFrame(F->Info); });
      if (Ok) F->Info.Index = F->SerialNo;
    }
    for (;;) {
      if (F && Ok) {
        DecodeGuarded([&] { return F->ReadFrame(Source); });
        if (!F->Info.IsLast && F->Info.EndMs >= Duration) F->Info.IsLast = 1;
      }
      if (Terminated) break;
      {
        ScopedEnter Guard(*this);
        // Only a frame of the current generation tells where the clip ends: the end of a
        // position given up meanwhile must not stop the decoding of the new one.
        if (F && F->Generation == Generation && (!Ok || F->Info.IsLast)) EndReached = true;
        if (H) {
          if (F && Ok && !F->IsSeekFrame && F->Info.StartMs <= SeekTime) {
            FreeFrames.push_back(std::move(H));
            F->IsSeekFrame = true;
          } else {
            DecodedFrames.push_back(std::move(H));
          }
          H.Reset();
        }
        if (F) {
          if (!Ok) FreeFrames.push_back(std::move(F));
          else if (F->IsSeekFrame && !EndReached) H = std::move(F);
          else DecodedFrames.push_back(std::move(F));
          F.Reset();
        }
        while (!Terminated && (FreeFrames.empty() || EndReached)) Wait();
        if (Terminated) break;
        T = WantedTime;
        F = TakeFrame();
        F->IsSeekFrame = SeekPending;
        if (SeekPending) {
          if (H) DecodedFrames.push_back(std::move(H));
          H.Reset();
          SeekTime = T;
          SeekPending = false;
        }
      }
      if (F->IsSeekFrame) Ok = DecodeAtLevel(F.Get(), [&] { return Source->SeekTime(T, F->Info); });
      else Ok = DecodeAtLevel(F.Get(), [&] { return Source->NextFrame(F->Info); });
      if (Ok) F->Info.Index = F->SerialNo;
    }
  } catch (...) {
    ReleaseFrames();
    throw;
  }
  ReleaseFrames();
}

void TVideoFrameExtractor::AppendReady(RefPtr<TVideoFrame> Frame) {
  // No gaps: a frame lasts until the next one starts.
  if (!ReadyFrames.empty()) ReadyFrames.back()->Info.EndMs = Frame->Info.StartMs;
  ReadyFrames.push_back(std::move(Frame));
}

void TVideoFrameExtractor::MoveDecodedFrame(RefPtr<TVideoFrame> Frame) {
  if (!Frame->IsSeekFrame && Frame->Generation != Generation) {
    FreeFrames.push_back(std::move(Frame));
    return;
  }
  if (Frame->IsSeekFrame) {
    for (RefPtr<TVideoFrame>& R : ReadyFrames) FreeFrames.push_back(std::move(R));
    ReadyFrames.clear();
  }
  AppendReady(std::move(Frame));
}

bool TVideoFrameExtractor::HasCurrentReadyFrame() const {
  return std::any_of(ReadyFrames.begin(), ReadyFrames.end(),
                     [&](const RefPtr<TVideoFrame>& R) { return R->Generation == Generation; });
}

float TVideoFrameExtractor::UpdateQueue(double Ms) {
  ScopedEnter Guard(*this);
  WantedTime = Ms > 0 ? std::min(Ms, Duration) : 0;
  while (!DecodedFrames.empty()) {
    RefPtr<TVideoFrame> F = std::move(DecodedFrames.front());
    DecodedFrames.pop_front();
    MoveDecodedFrame(std::move(F));
  }
  // Frames that have ended go back to the worker; frames of a position given up stay on screen
  // only until the first frame of the new position arrives.
  const bool HasCurrent = HasCurrentReadyFrame();
  for (size_t I = 0; I < ReadyFrames.size() && ReadyFrames.size() > 1;) {
    const TVideoFrame* R = ReadyFrames[I];
    const bool Stays = R->Generation == Generation ? R->Info.EndMs > WantedTime : !HasCurrent;
    if (Stays) {
      ++I;
    } else {
      FreeFrames.push_back(std::move(ReadyFrames[I]));
      ReadyFrames.erase(ReadyFrames.begin() + ptrdiff_t(I));
    }
  }
  if (EndReached || (FreeFrames.empty() && !ReadyFrames.empty() && ReadyFrames.back()->Generation == Generation))
    Filled = true;
  BlendFactor = 0;
  if (FrameBlending && ReadyFrames.size() > 1) {
    const TFrameInfo& First = ReadyFrames.front()->Info;
    BlendFactor = static_cast<float>(Source->GetBlendFactor(First.StartMs, First.EndMs, WantedTime));
  }
  const int32_t Serial = ReadyFrames.empty() ? 0 : ReadyFrames.front()->SerialNo;
  if (Serial != LastSerial || BlendFactor != LastBlend) {
    LastSerial = Serial;
    LastBlend = BlendFactor;
    ChangeCount = int32_t(uint32_t(ChangeCount) + 1u);
  }
  return BlendFactor;
}

bool TVideoFrameExtractor::ReadyFrameIsStale() const {
  return std::any_of(ReadyFrames.begin(), ReadyFrames.end(), [this](const RefPtr<TVideoFrame>& F) {
    return F->IsContentLost() || F->WantedLevel != Level;
  });
}

void TVideoFrameExtractor::Seek(double Ms) {
  ScopedEnter Guard(*this);
  bool Needed = ReadyFrames.empty() || SeekPending || ReadyFrames.back()->Generation != Generation ||
                ReadyFrameIsStale();
  if (!Needed) {
    while (!DecodedFrames.empty() && !DecodedFrames.front()->IsSeekFrame) {
      RefPtr<TVideoFrame> F = std::move(DecodedFrames.front());
      DecodedFrames.pop_front();
      MoveDecodedFrame(std::move(F));
    }
    Needed = !DecodedFrames.empty() || Ms < ReadyFrames.front()->Info.StartMs || Ms > ReadyFrames.back()->Info.EndMs;
  }
  if (Needed) {
    SeekPending = true;
    Generation = int32_t(uint32_t(Generation) + 1u);
    EndReached = false;
    // What is on screen stays there until the new position's first frame arrives.
    const size_t Keep = FrameBlending && ReadyFrames.size() > 1 && BlendFactor > 0 ? 2 : 1;
    while (ReadyFrames.size() > Keep) {
      FreeFrames.push_back(std::move(ReadyFrames.back()));
      ReadyFrames.pop_back();
    }
  } else {
    SeekPending = false;
  }
  Filled = false;
  UpdateQueue(Ms);
}

bool TVideoFrameExtractor::IsFrameReady() {
  ScopedEnter Guard(*this);
  if (!DecodedFrames.empty()) UpdateQueue(WantedTime);
  // The worker may have reached the end after the last UpdateQueue without decoding anything
  // more: what is ready then is all there will be.
  if (!(Filled || EndReached) || ReadyFrames.empty()) return false;
  const TVideoFrame* F = ReadyFrames.front();
  return F->Generation == Generation && (F->Info.EndMs >= WantedTime || EndReached);
}

bool TVideoFrameExtractor::IsSettled() {
  ScopedEnter Guard(*this);
  if (IsFrameReady()) return true;
  return (EndReached && DecodedFrames.empty()) || Terminated || State != ams_Running;
}

bool TVideoFrameExtractor::WaitFrame(int32_t TimeoutMs) {
  const int64_t Deadline = GetClockMs() + std::max(TimeoutMs, 0);
  ScopedEnter Guard(*this);
  // A frame is needed now and no display said at what level: the clip's own size, as it is.
  if (Level < 0) Level = 0;
  for (;;) {
    const bool Ready = IsFrameReady();
    // A worker that has returned (or never ran) brings nothing more.
    if (Ready || Terminated || EndReached || State != ams_Running) return Ready;
    const int64_t Left = Deadline - GetClockMs();
    if (Left <= 0) return false;
    // Woken by the worker's next entry; the clock is read again at least every 10 ms.
    WaitUpTo(uint32_t(std::min<int64_t>(Left, 10)));
  }
}

void TVideoFrameExtractor::SetFrameBlending(bool Value) {
  ScopedEnter Guard(*this);
  if (Value == FrameBlending) return;
  FrameBlending = Value;
  UpdateQueue(WantedTime);
}

void TVideoFrameExtractor::SetLevel(int32_t ALevel) {
  ScopedEnter Guard(*this);
  if (ALevel < 0 || ALevel == Level) return;
  const bool First = Level < 0;
  Level = ALevel;
  // The first level starts the worker (woken by this entry); a change is a seek to the frames of
  // the wanted time at the new level.
  if (!First) Seek(WantedTime);
}

TVideoFrame* TVideoFrameExtractor::GetReadyFrame(int32_t I) {
  ScopedEnter Guard(*this);
  return I >= 0 && size_t(I) < ReadyFrames.size() ? ReadyFrames[size_t(I)].Get() : nullptr;
}

void TVideoFrameExtractor::Reset() {
  RefPtr<TVideoFrameExtractor> Self(this);  // the factory may let go of its reference below
  {
    ScopedEnter Guard(*this);
    Terminated = true;
    for (auto* Q : {&DecodedFrames, &ReadyFrames}) {
      for (RefPtr<TVideoFrame>& F : *Q) FreeFrames.push_back(std::move(F));
      Q->clear();
    }
  }
  if (TVideoFrameFactory* F = Factory) F->ReapExtractors(false);
}

void TVideoFrameExtractor::DropAllFrames() {
  for (auto* Q : {&FreeFrames, &DecodedFrames, &ReadyFrames}) {
    std::deque<RefPtr<TVideoFrame>> Q2;
    Q2.swap(*Q);
    for (RefPtr<TVideoFrame>& F : Q2) F.Reset();
  }
}

void TVideoFrameExtractor::Dispose() {
  // The factory holds a reference until it lets the extractor go, so none is left to undo here.
  APP_ASSERT(Factory == nullptr, u"TVideoFrameExtractor disposed while registered");
  DropAllFrames();
  Source.Reset();
  inherited::Dispose();
}

RefPtr<TVideoFrameExtractor> CreateVideoFrameExtractor(TVideoFrameFactory* Factory, RefPtr<TFrameSource> Source,
                                                       double StartMs, int32_t Level) {
  if (!Source) return nullptr;
  RefPtr<TVideoFrameExtractor> E = New<TVideoFrameExtractor>(Factory, std::move(Source), StartMs, Level);
  Factory->ReapExtractors(false);
  return E;
}

}  // namespace app
