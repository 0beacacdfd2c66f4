// The composite mixer.
#include "media/kvCompositeAudioSource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "media/kvReverseAudioSource.h"

namespace app {

namespace {

// Fades where an item starts inside its file or is cut before the file ends, so that neither
// begins or ends with a click.
constexpr double EdgeFadeMs = 10;

constexpr int64_t UnitGain = 65536;

// Volume factor to a 16.16 gain; beyond 2^24 every sample clips anyway.
int64_t GainOf(float Volume) {
  const float G = Volume * 65536.0f;
  if (!(G == G)) return 0;
  return std::clamp<int64_t>(Round64(G), -(int64_t(1) << 40), int64_t(1) << 40);
}

void ApplyGain(int16_t* S, int32_t Count, int64_t Gain) {
  for (int32_t I = 0; I < Count; ++I)
    S[I] = static_cast<int16_t>(std::clamp<int64_t>(S[I] * Gain / UnitGain, -32768, 32767));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVolumeList

void TVolumeList::Insert(int64_t Pos, float Volume) {
  const auto It = std::upper_bound(Points.begin(), Points.end(), Pos,
                                   [](int64_t P, const TVolumePoint& V) { return P < V.Pos; });
  Points.insert(It, TVolumePoint{Pos, Volume});
}

// The last point at or before Pos, -1 when Pos lies before the first.
int32_t TVolumeList::Find(int64_t Pos) {
  const int32_t Count = GetCount();
  int32_t I = std::clamp(Hint, 0, Count - 1);
  while (I > 0 && Points[static_cast<size_t>(I)].Pos > Pos) --I;
  while (I + 1 < Count && Points[static_cast<size_t>(I) + 1].Pos <= Pos) ++I;
  Hint = I;
  return Points[static_cast<size_t>(I)].Pos > Pos ? -1 : I;
}

// Between points Index and Index + 1, in 32-bit floats.
float TVolumeList::VolumeAt(int32_t Index, int64_t Pos) const {
  const TVolumePoint& A = Points[static_cast<size_t>(Index)];
  const TVolumePoint& B = Points[static_cast<size_t>(Index) + 1];
  if (B.Pos - A.Pos <= 0 || Pos <= A.Pos) return A.Volume;
  if (Pos >= B.Pos) return B.Volume;
  return A.Volume + static_cast<float>(Pos - A.Pos) * (B.Volume - A.Volume) / static_cast<float>(B.Pos - A.Pos);
}

void TVolumeList::Apply(int16_t* Samples, int32_t Count, int64_t Pos) {
  const int32_t Points1 = GetCount();
  if (Points1 == 0 || Count <= 0) return;
  if (Points1 == 1) {
    const int64_t G = GainOf(Points[0].Volume);
    if (G != UnitGain) ApplyGain(Samples, Count, G);
    return;
  }
  // Stretches of constant gain or of one straight ramp, between the points.
  int64_t Left = int64_t(Count) * 2;  // bytes
  while (Left > 0) {
    const int32_t I = Find(Pos);
    int64_t Len;
    float V = 0, Slope = 0;
    bool Ramp = false;
    if (I < 0) {
      Len = Points[0].Pos - Pos;
      V = Points[0].Volume;
    } else if (I + 1 < Points1) {
      Len = std::min(Left, Points[static_cast<size_t>(I) + 1].Pos - Pos);
      V = VolumeAt(I, Pos);
      const float V1 = VolumeAt(I, Pos + Len);
      if (Round64((V1 - V) * 65536.0f) != 0) {
        Ramp = true;
        Slope = (V1 - V) / static_cast<float>(Len);
      }
    } else {
      Len = Left;
      V = Points[static_cast<size_t>(Points1) - 1].Volume;
    }
    // Whole samples, and always a step forward.
    Len = std::min(Left, std::max<int64_t>(2, (Len + 1) / 2 * 2));
    const int32_t N = static_cast<int32_t>(Len / 2);
    if (!Ramp) {
      const int64_t G = GainOf(V);
      if (G != UnitGain) ApplyGain(Samples, N, G);
    } else {
      // Frame by frame (two samples of 4 bytes together).
      for (int32_t S = 0; S < N; S += 2) {
        ApplyGain(Samples + S, std::min(2, N - S), GainOf(V));
        V += Slope * 4;
      }
    }
    Samples += N;
    Pos += Len;
    Left -= Len;
  }
}

// ---------------------------------------------------------------------------------------------
// TSourceItem

TSourceItem::TSourceItem(TCompositeAudioSource* AOwner, std::u16string AFileName, double ATimeLine,
                         double ABeginTime, double ADuration)
    : Owner(AOwner), FileName(std::move(AFileName)), TimeLine(ATimeLine), BeginTime(ABeginTime), Duration(ADuration) {}

void TSourceItem::SetReverse() { Filters = New<TAudioFilter>(std::move(Filters), AudioFilterReverse, u""); }

bool TSourceItem::IsReversed() const { return Filters && Filters->Kind == AudioFilterReverse; }

TVolumeList* TSourceItem::AddEnvelope(std::span<const TEnvelopePoint> Points, int32_t Count, int32_t MaxCount) {
  RefPtr<TVolumeList> L = New<TVolumeList>(this);
  const int64_t N = std::max<int64_t>(std::min<int64_t>({Count, MaxCount, static_cast<int64_t>(Points.size())}), 0);
  for (size_t I = 0; I < static_cast<size_t>(N); ++I) L->Insert(MsToBytes(Owner->Format, Points[I].Time), Points[I].Volume);
  Envelopes.push_back(L);
  return L.Get();
}

void TSourceItem::Close() {
  Source.Reset();
  Closed = true;
}

bool TSourceItem::Prepare() {
  if (Source) return true;
  if (Closed) return false;
  // The mix may start inside the item.
  const double Skip = Owner->Position > StartByte ? Owner->GetPositionMs() - TimeLine : 0;
  if (Duration - Skip <= 0) {
    Closed = true;
    return false;
  }
  return Attach(OpenSource(Skip), Skip);
}

RefPtr<TAudioSource> TSourceItem::OpenSource(double Skip) {
  if (!IsReversed()) return Owner->OpenItemFile(FileName, BeginTime + Skip);
  RefPtr<TAudioSource> S = Owner->OpenItemFile(FileName, BeginTime);
  if (!S) return nullptr;
  return New<TReverseAudioSource>(std::move(S), Duration - Skip);
}

bool TSourceItem::Attach(RefPtr<TAudioSource> S, double Skip) {
  Source = std::move(S);
  if (!Source) {
    Closed = true;
    return false;
  }
  const double Begin = BeginTime + Skip;
  const double Available = IsReversed() ? Duration : Source->Duration - BeginTime;
  double End = Available, FadeOut = 0;
  if (Available > Duration) {
    // Cut before its file ends.
    End = Duration;
    FadeOut = EdgeFadeMs;
  }
  if (End <= 0) {
    Close();
    return false;
  }
  LengthBytes = MsToBytes(Owner->Format, TimeLine + End) - StartByte;
  double FadeIn = Begin > 0 ? EdgeFadeMs : 0;
  if (FadeIn == 0 && FadeOut == 0) return true;
  const double Half = (End - Skip) * 0.5;
  FadeIn = std::min(FadeIn, Half);
  FadeOut = std::min(FadeOut, Half);
  const TEnvelopePoint Fades[4] = {{static_cast<float>(Skip), 0},
                                   {static_cast<float>(Skip + FadeIn), 1},
                                   {static_cast<float>(End - FadeOut), 1},
                                   {static_cast<float>(End), 0}};
  AddEnvelope(Fades, 4, std::numeric_limits<int32_t>::max());
  return true;
}

bool TSourceItem::Mix() {
  if (!Prepare()) return false;
  const int64_t P = Owner->Position;
  const int64_t Left = StartByte + LengthBytes - P;
  if (Left <= 0) return false;
  const int32_t Block = Owner->BlockBytes;
  // Silence before the item starts in this block; no more of it than its length after that.
  const int32_t Lead = static_cast<int32_t>(std::clamp<int64_t>(StartByte - P, 0, Block));
  const int32_t Want = static_cast<int32_t>(std::clamp<int64_t>(Left - Lead, 0, Block - Lead));
  auto* Buf = reinterpret_cast<uint8_t*>(Owner->MixBuffer.data());
  std::memset(Buf, 0, static_cast<size_t>(Lead));
  int32_t N = Want > 0 ? std::max(Source->Read(Buf + Lead, Want), 0) : 0;
  N = std::min(N, Want);
  if (N > 0)
    for (const RefPtr<TVolumeList>& E : Envelopes)
      E->Apply(Owner->MixBuffer.data() + Lead / 2, N / 2, P + Lead - StartByte);
  std::memset(Buf + Lead + N, 0, static_cast<size_t>(Block - Lead - N));
  return true;
}

void TSourceItem::Dispose() {
  Close();
  Envelopes.clear();
  Filters.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TCompositeAudioSource

namespace {

TAudioFormat MixFormat(int32_t SampleRate) {
  TAudioFormat F;
  F.SampleRate = SampleRate;
  F.SetSampleFormat({16, asf_Signed});
  F.SetLayout(StereoLayout);
  return F;
}

}  // namespace

TCompositeAudioSource::TCompositeAudioSource(double DurationMs, double StartMs, int32_t SampleRate)
    : inherited(MixFormat(SampleRate), DurationMs, StartMs) {
  BlockBytes = BlockAlign * BlockFrames;
  SampleCount = BlockBytes * 8 / Format.BitsPerSample;
  MixBuffer.assign(static_cast<size_t>(SampleCount), 0);
  Accumulator.assign(static_cast<size_t>(SampleCount), 0);
}

TSourceItem* TCompositeAudioSource::AddItem(const std::u16string& FileName, double TimeLine, double BeginTime,
                                            double Duration) {
  if (MsToBytes(Format, TimeLine + Duration) <= Position) return nullptr;
  RefPtr<TSourceItem> Item = New<TSourceItem>(this, FileName, TimeLine, BeginTime, Duration);
  Item->StartByte = MsToBytes(Format, TimeLine);
  const auto At = std::upper_bound(Items.begin(), Items.end(), Item->StartByte,
                                   [](int64_t S, const RefPtr<TSourceItem>& I) { return S < I->StartByte; });
  const int32_t Index = static_cast<int32_t>(At - Items.begin());
  Items.insert(At, Item);
  if (Index < NextIndex) {
    Item->Next = ActiveList;
    ActiveList = Item.Get();
    ++NextIndex;
  }
  return Item.Get();
}

RefPtr<TAudioSource> TCompositeAudioSource::OpenItemFile(const std::u16string& FileName, double BeginMs) {
  RefPtr<TAudioSource> S = ItemOpener ? ItemOpener(FileName, BeginMs) : CreateAudioSourceFromFile(FileName, BeginMs);
  if (!S || S->Position >= S->DurationBytes) return nullptr;
  return ConvertAudioSource(std::move(S), Format);
}

int32_t TCompositeAudioSource::GetNextBlock(const uint8_t*& Data) {
  std::lock_guard<std::mutex> Guard(MixLock);
  while (NextIndex < GetItemCount() && Items[static_cast<size_t>(NextIndex)]->StartByte < Position + BlockBytes) {
    TSourceItem* Item = Items[static_cast<size_t>(NextIndex)].Get();
    Item->Next = ActiveList;
    ActiveList = Item;
    ++NextIndex;
  }
  // The first item mixes straight into the output; from the second on, sums are kept in 32 bits
  // and clamped once.
  int32_t K = 0;
  bool Accumulating = false;
  for (TSourceItem** Link = &ActiveList; *Link;) {
    TSourceItem* Item = *Link;
    if (K == 1 && !Accumulating) {
      std::copy(MixBuffer.begin(), MixBuffer.end(), Accumulator.begin());
      Accumulating = true;
    }
    if (MixItem(Item)) {
      if (K > 0)
        for (size_t I = 0; I < MixBuffer.size(); ++I) Accumulator[I] += MixBuffer[I];
      ++K;
      Link = &Item->Next;
    } else {
      *Link = Item->Next;
      Item->Next = nullptr;
      Item->Close();
    }
  }
  if (K > 1 || (K == 1 && Accumulating)) {
    // (One item left after a later one failed half-way: its sum is in the accumulator.)
    for (size_t I = 0; I < MixBuffer.size(); ++I)
      MixBuffer[I] = static_cast<int16_t>(std::clamp(Accumulator[I], -32768, 32767));
  } else if (K == 0) {
    std::fill(MixBuffer.begin(), MixBuffer.end(), int16_t(0));
  }
  Data = reinterpret_cast<const uint8_t*>(MixBuffer.data());
  return BlockBytes;
}

bool TCompositeAudioSource::PrepareAhead(double AheadMs) {
  RefPtr<TSourceItem> Item;
  RefPtr<TAudioSource> Opened;
  {
    std::lock_guard<std::mutex> Guard(MixLock);
    const int64_t Horizon = Position + MsToBytes(Format, AheadMs);
    // Only items the mix has not reached: it has no part in them yet.
    for (size_t I = static_cast<size_t>(NextIndex); I < Items.size() && Items[I]->StartByte < Horizon; ++I) {
      TSourceItem* It = Items[I].Get();
      if (It->Closed || It->Opening || It->AheadDone) continue;
      Item = RefPtr<TSourceItem>(It);
      Opened = It->Source;
      It->Opening = !Opened;
      break;
    }
  }
  if (!Item) return false;
  if (Opened) {
    // The opened item's own work, outside the mix's lock (its source has a lock of its own).
    bool More = false;
    try {
      More = Opened->PrepareAhead(AheadMs);
    } catch (...) {
      // A damaged file: the read that reaches the item finds it so again and ends it.
      ReportCurrentException();
    }
    if (!More) {
      std::lock_guard<std::mutex> Guard(MixLock);
      Item->AheadDone = true;
    }
    return true;
  }
  try {
    Opened = Item->OpenSource(0);
  } catch (...) {
    // As in a read: a damaged file ends the item, not the mix.
    ReportCurrentException();
    Opened.Reset();
  }
  std::lock_guard<std::mutex> Guard(MixLock);
  Item->Opening = false;
  // A read that reached the item meanwhile opened it itself.
  if (!Item->Source && !Item->Closed) Item->Attach(std::move(Opened), 0);
  return true;
}

bool TCompositeAudioSource::MixItem(TSourceItem* Item) {
  try {
    return Item->Mix();
  } catch (...) {
    // A damaged file of one item ends that item, not the mix: the others play on. The failure
    // is reported (the log, and the program's report to the user).
    ReportCurrentException();
    return false;
  }
}

void TCompositeAudioSource::Dispose() {
  ActiveList = nullptr;
  Items.clear();
  inherited::Dispose();
}

}  // namespace app
