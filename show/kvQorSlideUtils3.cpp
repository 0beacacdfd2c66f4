/*
 * Makes drawable slides from a show's project at the size of the current view and holds a few of
 * them around the show time. TSlideCache::Update asks the producer's FindWindow for the slide at a
 * time, drops containers outside the window and has Produce make a missing one, which reads the
 * project through CreateSlide. SetViewSize must come before production, as it computes the render
 * size that slides are scaled to, and CurrentTiming must be set. ProjectLock guards the project
 * and GeometryLock the view; where both are held, ProjectLock is taken first.
 */
#include "show/kvQorSlideUtils3.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "foundation/Clock.h"
#include "foundation/kvIni.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "imaging/kvColorProfile.h"
#include "render3d/DrawManager3D3.h"
#include "show/kvQorSlideRandom.h"
#include "show/objects/kvQorDialogs.h"

namespace app {

namespace {

// Round to the nearest integer, halves to even, within 32 bits.
int32_t RoundEven(double V) {
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  if (!(V == V)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(V), -2147483647.0, 2147483647.0));
}

// An odd extent below the viewport's is made even, so that the slide sits on whole pixels when
// it is centred.
int32_t EvenWithin(int32_t V, int32_t Extent) { return (V & 1) != 0 && V < Extent ? V + 1 : V; }

double FitFactorD(double AX, double AY, double BX, double BY) {
  if (BX == 0 || BY == 0) return 0;
  return std::min(AX / BX, AY / BY);
}

// The render size of a show of Aspect in a view of Viewport, each axis Percent of a full view.
TPoint FitShow(const TPoint& Viewport, const TFloatPoint& Percent, double Aspect, bool Cover) {
  // The show starts at the full view's height and is then scaled. A 4:3 show in a full view of
  // 1920 by 1000 starts at 1333.3 by 1000. To fit, the factor is 1 and it stays so; to cover,
  // Inner is 0.694, so it grows by 1.44 to 1920 by 1440.
  const double FullW = Viewport.X / double(Percent.X) * 100, FullH = Viewport.Y / double(Percent.Y) * 100;
  double ShowW = FullH * Aspect, ShowH = FullH;
  const double Inner = FitFactorD(ShowW, ShowH, FullW, FullH);
  const double F = Cover ? (Inner != 0 ? 1 / Inner : 1) : FitFactorD(FullW, FullH, ShowW, ShowH);
  if (std::fabs(F - 1) > 0.00001 && std::isfinite(F)) {
    ShowW *= F;
    ShowH *= F;
  }
  // Taken to a millionth of a pixel first: a half reached through the aspect ratio (562.5 for a
  // 16:9 show in a square) stays a half and rounds to even.
  auto Pixels = [](double V) { return RoundEven(std::nearbyint(V * 1e6) / 1e6); };
  return {EvenWithin(Pixels(ShowW * Percent.X / 100), Viewport.X), EvenWithin(Pixels(ShowH * Percent.Y / 100), Viewport.Y)};
}

double AspectOf(const TPoint& Size) { return Size.Y > 0 ? double(Size.X) / Size.Y : 1.333333333; }

// A share of a full view that cannot be divided by reads as the full view.
float SanePercent(float P) { return P > 0 && std::isfinite(P) ? P : 100; }

void LogProduction(int32_t Index, const std::u16string& Text) {
  GetGlobalLog()->Add(u"Slide " + IntToStr(Index) + u" shows empty: " + Text);
}

std::u16string CurrentExceptionText() {
  try {
    // Rethrows the exception being handled to learn its type, so this may be called only from
    // inside a catch block; elsewhere the bare throw ends the program.
    throw;
  } catch (const std::exception& E) {
    return ExceptionReportText(E);
  } catch (...) {
    return u"unknown exception";
  }
}

// Effect slides take pass numbers of their own, so that their shared resources never meet those
// of a playing slide.
std::atomic<int32_t> EffectSlidePass{0};

// Stands for a time before everything: the start of the slide at index -1, the end of what lies
// before it, and the place of a time that is NaN.
constexpr double FarBeforeShow = -1073741823;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDrawContainer

void TDrawContainer::SetTime(double ShowTime, bool Jump) {
  // A slide lives in the time of its own pass. With a total of 30000, a container of the second
  // pass has PassOffset 30000, so show time 32000 reaches its slide as 2000. The transition counts
  // from Start in show time instead.
  if (Slide) Slide->SetTimeAndUpdate(ShowTime - PassOffset, Jump, true);
  if (Transition) Transition->Position = ShowTime - Start;
}

void TDrawContainer::Dispose() {
  Transition = nullptr;
  Slide.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TSlideProducer

TSlideProducer::TSlideProducer(RefPtr<TQorSource> ASource, bool AWaitForFrames,
                               TQorSlideHost::TGetEffectResource GetEffectResource,
                               TQorSlideHost::TOwnerCallback OwnerCallback, RefPtr<TQorSlideHost> AHost) {
  APP_ASSERT(ASource != nullptr, u"TSlideProducer without Source");
  Source = std::move(ASource);
  WaitForFrames = AWaitForFrames;
  std::u16string PathToButtons;
  {
    std::lock_guard Guard(Source->ProjectLock);
    TIniSection* Main = Source->MainSection;
    if (Main) {
      PathToButtons = IniGetString(Main->FindKey(u"PathToButtons"));
      ScreenSize = {IniGetInteger(Main->FindKey(u"opt_scr_width"), 1920), IniGetInteger(Main->FindKey(u"opt_scr_height"), 1080)};
      FullFixedSize = IniGetInteger(Main->FindKey(u"opt_scr_fullfixedsize"), 0) != 0;
    }
  }
  if (AHost)
    Host = std::move(AHost);
  else {
    Host = New<TQorSlideHost>(Source->Accessor.Get(), false, PathToButtons, BindMethod<&TSlideProducer::VisibleSize>(this),
                              OwnerCallback, BindMethod<&TSlideProducer::FindSection>(this), GetEffectResource);
    OwnsHost = true;
    Generators = New<TSlideHostGenerators>(Host.Get());
  }
  Host->WaitForFrames = WaitForFrames;
  Host->SlideCount = Source->SlideCount;
  Host->ScreenWidth = ScreenSize.X;
  Host->ScreenHeight = ScreenSize.Y;
  Host->ClipOptionA = true;
  Host->ClipOptionB = true;
}

void TSlideProducer::Dispose() {
  // A host that outlives this producer (held by an effect's producer) makes no more pictures
  // through generators that go with it.
  if (Generators) Generators->Uninstall();
  Generators.Reset();
  Host.Reset();
  Source.Reset();
  inherited::Dispose();
}

TIniSection* TSlideProducer::FindSection(const std::u16string& Name) {
  std::lock_guard Guard(Source->ProjectLock);
  return Source->Project ? Source->Project->FindSection(Name) : nullptr;
}

void TSlideProducer::SetViewSize(const TPoint& Size, float WidthPercent, float HeightPercent, bool ACover) {
  int32_t MinorVersion = 13;
  double Ratio = std::numeric_limits<double>::quiet_NaN();
  {
    std::lock_guard Guard(Source->ProjectLock);
    if (TIniSection* Main = Source->MainSection) {
      MinorVersion = IniGetInteger(Main->FindKey(u"MinorVersion"), 13);
      Ratio = IniGetFloat(Main->FindKey(u"opt_scr_ratio"), Ratio);
    }
  }
  std::lock_guard Guard(GeometryLock);
  ViewPercent = {SanePercent(WidthPercent), SanePercent(HeightPercent)};
  // From minor version 13, also assumed when the key is missing, the aspect is that of the show's
  // screen size. Older shows use opt_scr_ratio, or the shape of the view itself when that is
  // missing, not positive or not finite.
  if (MinorVersion > 12)
    Aspect = AspectOf(ScreenSize);
  else
    Aspect = Ratio > 0 && std::isfinite(Ratio) ? Ratio : AspectOf(Size);
  Cover = ACover;
  ViewportSize = Size;
  Centre = {Size.X / 2.0f, Size.Y / 2.0f};
  UpdateRenderSize();
}

bool TSlideProducer::IsCoverMode() {
  std::lock_guard Guard(GeometryLock);
  return Cover;
}

// Changes neither Aspect nor RenderSize: the next SetViewSize carries the new size into them,
// while CalcViewPlacement uses it at once.
void TSlideProducer::SetScreenSize(const TPoint& Size) {
  std::lock_guard Guard(GeometryLock);
  ScreenSize = Size;
  Host->ScreenWidth = Size.X;
  Host->ScreenHeight = Size.Y;
}

// The caller holds GeometryLock. For a show of fixed size the view's percentages, Aspect and Cover
// play no part; only the screen size and the viewport count.
void TSlideProducer::UpdateRenderSize() {
  if (FullFixedSize) {
    if (ScreenSize.X <= 0 || ScreenSize.Y <= 0 || ViewportSize.X <= 0 || ViewportSize.Y <= 0)
      RenderSize = {0, 0};
    else
      RenderSize = WaitForFrames ? ScaleToFit(ScreenSize, ViewportSize) : ShrinkToFit(ScreenSize, ViewportSize);
    return;
  }
  RenderSize = FitShow(ViewportSize, ViewPercent, Aspect, Cover);
}

// Works for an area of any size without changing the producer's view. When covering, the rectangle
// may reach beyond the area: a full 4:3 show in 1920 by 1000 gets a top of -220 and a bottom of
// 1220. Otherwise it is cut to the area.
TRect TSlideProducer::CalcViewPlacement(const TPoint& AreaSize) {
  std::lock_guard Guard(GeometryLock);
  const TPoint S = FitShow(AreaSize, ViewPercent, AspectOf(ScreenSize), Cover);
  const int32_t Left = RoundEven(AreaSize.X / 2.0 - S.X / 2.0), Top = RoundEven(AreaSize.Y / 2.0 - S.Y / 2.0);
  if (Cover) return {Left, Top, Left + S.X, Top + S.Y};
  const TRect R{std::max(Left, 0), std::max(Top, 0), std::min(AreaSize.X, Left + S.X), std::min(AreaSize.Y, Top + S.Y)};
  return R.Right <= R.Left || R.Bottom <= R.Top ? TRect{0, 0, 0, 0} : R;
}

TPoint TSlideProducer::VisibleSize() {
  std::lock_guard Guard(GeometryLock);
  const double L = std::max(0.0, Centre.X - RenderSize.X / 2.0), T = std::max(0.0, Centre.Y - RenderSize.Y / 2.0);
  const double R = std::min(double(ViewportSize.X), Centre.X + RenderSize.X / 2.0);
  const double B = std::min(double(ViewportSize.Y), Centre.Y + RenderSize.Y / 2.0);
  if (R <= L || B <= T) return {0, 0};
  return {RoundEven(R - L), RoundEven(B - T)};
}

TPoint TSlideProducer::GetRenderSize() {
  std::lock_guard Guard(GeometryLock);
  return RenderSize;
}

// Gives both sizes under one lock, so that they belong to the same view. FullView undoes the
// percentages: 960 by 540 at 50 percent each is 1920 by 1080. Below a width of 32 it becomes 32
// wide in the same shape.
TPoint TSlideProducer::SlideRenderSize(TFloatPoint& FullView) {
  std::lock_guard Guard(GeometryLock);
  const TFloatPoint S{RenderSize.X / ViewPercent.X * 100, RenderSize.Y / ViewPercent.Y * 100};
  if (S.X >= 32)
    FullView = S;
  else
    FullView = RenderSize.X > 0 && RenderSize.Y > 0 ? TFloatPoint{32, 32.0f * RenderSize.Y / RenderSize.X}
                                                      : TFloatPoint{32, 18};
  return RenderSize;
}

// Must compute the size exactly as SlideRenderSize does, since RemakeStale compares the results
// for equality and would otherwise keep making slides again. False means the view is too small to
// judge by.
bool TSlideProducer::GetFullViewSize(TFloatPoint& Size) {
  std::lock_guard Guard(GeometryLock);
  const TFloatPoint S{RenderSize.X / ViewPercent.X * 100, RenderSize.Y / ViewPercent.Y * 100};
  if (S.X >= 32) {
    Size = S;
    return true;
  }
  Size = RenderSize.X > 0 && RenderSize.Y > 0 ? TFloatPoint{32, 32.0f * RenderSize.Y / RenderSize.X} : TFloatPoint{32, 18};
  return false;
}

// The scale is in percent of the slide's own size, so SetSize must come first: 960 pixels for a
// slide 1920 wide is 50. A size of 0 gives 100.
void TSlideProducer::ApplyScale(TQorSlide* Slide, const TPoint& Render) {
  const TFloatPoint S = Slide->Size;
  Slide->SetScale(S.X != 0 ? Render.X * 100 / S.X : 100, S.Y != 0 ? Render.Y * 100 / S.Y : 100);
}

// ---------------------------------------------------------------------------------------------
// Production

RefPtr<TDrawContainer> TSlideProducer::Produce(int32_t Index) {
  APP_ASSERT(CurrentTiming != nullptr, u"TSlideProducer.CurrentTiming not Assigned");
  RefPtr<TDrawContainer> C = New<TDrawContainer>();
  C->Index = Index;
  C->Timing = CurrentTiming;
  GetGlobalLog()->Add(u"....................................... " + IntToStr(Index));
  const int32_t Count = Source->SlideCount;
  int32_t Pass = 0, SlideIndex = Index;
  if (Index >= 0 && Count >= 1) {
    TSlideTime T;
    Source->GetSlideTime(Index, T);
    C->Start = T.Start;
    C->End = T.End;
    C->TransIn = T.InDuration;
    C->TransOut = T.OutDuration;
    if (Index >= Count) {
      // Indexes run on past the last slide when the show repeats: with 3 slides, index 7 is slide
      // 1 of pass 2, offset by twice the total time. The times above were asked for with the full
      // index.
      Pass = Index / Count;
      SlideIndex = Index % Count;
      C->PassOffset = Pass * Source->TotalTime;
    }
  } else if (Index < 0) {
    TSlideTime T;
    Source->GetSlideTime(Index, T);
    C->Start = T.Start;
    C->End = T.End;
    C->TransIn = T.InDuration;
    C->TransOut = T.OutDuration;
  }
  // The size the container stands for, even without a slide: a container that could not be
  // read is not made again at every resize check.
  SlideRenderSize(C->SlideSize);
  C->OutputProfileChanges = TakeOutputProfile();
  // Show data never ends the loader thread: what cannot be read shows as an empty slide.
  try {
    C->Slide = CreateSlide(SlideIndex, Pass);
  } catch (...) {
    LogProduction(Index, CurrentExceptionText());
    C->Slide.Reset();
  }
  if (C->Slide) {
    // CreateSlide reads the view again, and it may have changed since the size was noted above;
    // the slide's own size is the one it was made for.
    C->SlideSize = C->Slide->Size;
    C->Transition = C->Slide->Transition.Get();
  }
  return C;
}

uint32_t TSlideProducer::TakeOutputProfile() {
  // The count is read before the profile. If the profile changes between the two, the slide
  // carries an old count and RemakeStale makes it again; the other order could mark old colours as
  // current.
  const uint32_t Changes = OutputColorProfileChanges();
  Host->SetColorProfile(GetOutputColorProfile());
  return Changes;
}

RefPtr<TQorSlide> TSlideProducer::CreateSlide(int32_t Index, int32_t Pass) {
  std::lock_guard Guard(Source->ProjectLock);
  TFloatPoint Full;
  const TPoint Render = SlideRenderSize(Full);
  // The slide before the first one has no section of its own: it borrows the first slide's
  // background and ends at 0.
  if (Index < 0) {
    RefPtr<TQorSlide> S = New<TQorSlide>(Host.Get(), 0, this);
    S->SetSize(Full);
    ApplyScale(S.Get(), Render);
    S->StartTime = FarBeforeShow;
    S->EndTime = 0;
    S->PrevEffectTime = 0;
    S->NextEffectTime = Source->SlideCount > 0 ? Source->Timings[0].InDuration : 0;
    if (Source->SlideCount > 0)
      if (TIniSection* First = GetSlideSection(Source->Project.Get(), 0)) S->ReadBackground(Source->MainSection, First);
    return S;
  }
  APP_ASSERT(Source->SlideCount >= 1, u"No Slides in Presentation");
  Index %= Source->SlideCount;
  TIniSection* Section = GetSlideSection(Source->Project.Get(), Index);
  if (!Section) return nullptr;
  const TSlideTime& T = Source->Timings[static_cast<size_t>(Index)];
  RefPtr<TQorSlide> S = New<TQorSlide>(Host.Get(), Pass, this);
  S->SetSize(Full);
  S->ReadSlide(Source->MainSection, Section, Source->TimesSection, false, Index, T.InDuration, T.OutDuration, false);
  ApplyScale(S.Get(), Render);
  RefPtr<TQorFilter> F = New<TQorFilter>();
  double Duration = 0, SmoothLine = 0;
  F->Effect = Source->ChooseTransition(Index, Duration, SmoothLine);
  F->Duration = Duration;
  F->SmoothLine = static_cast<float>(SmoothLine);
  S->Transition = std::move(F);
  return S;
}

RefPtr<TQorSlide> TSlideProducer::CreateEffectSlide(TIniList* Node) {
  if (!Node) return nullptr;
  TakeOutputProfile();
  std::lock_guard Guard(Source->ProjectLock);
  TPoint Render;
  TFloatPoint Size;
  {
    std::lock_guard G(GeometryLock);
    Render = RenderSize;
    Size = {RenderSize.X / ViewPercent.X * 100, RenderSize.Y / ViewPercent.Y * 100};
  }
  RefPtr<TQorSlide> S = New<TQorSlide>(Host.Get(), EffectSlidePass.fetch_add(1) + 1, this);
  S->SetSize(Size);
  S->StartTime = 0;
  S->EndTime = IniGetInteger(Node->FindKey(u"CustomEffTime"), 2000);
  S->ReadSlide(Source->MainSection, Node, Source->TimesSection, false, -1, 0, 0, true);
  ApplyScale(S.Get(), Render);
  return S;
}

RefPtr<TQorDialog> TSlideProducer::CreateDialog(const std::u16string& Name) {
  TakeOutputProfile();
  std::lock_guard Guard(Source->ProjectLock);
  TIniFile* Project = Source->Project.Get();
  TIniSection* Main = Source->MainSection;
  TIniSection* Section = nullptr;
  if (SameTextFolded(Name, u"help")) {
    // Help dialogs are searched by number from 1 until one has help=1. The first missing number
    // ends the search with nil, so sections after a gap are not found.
    for (int32_t N = 1;; ++N) {
      TIniSection* S = Project->FindSection(u"dialog_" + IntToStr(N) + u"_");
      if (!S || IniGetInteger(S->FindKey(u"help"), 0) == 1) {
        Section = S;
        break;
      }
    }
  } else {
    std::u16string Part = Name;
    const int32_t Count = Main ? IniGetInteger(Main->FindKey(u"opt_customdialogscount"), 0) : 0;
    for (int32_t I = 1; I <= Count; ++I)
      if (TIniItem* K = Main->FindKeyIndexed(u"custom_dialog", I); K && SameTextFolded(IniGetString(K), Name)) {
        Part = IntToStr(I) + u"_";
        break;
      }
    Section = Project->FindSection(u"dialog_" + Part);
  }
  if (!Section) return nullptr;
  TPoint Render;
  TFloatPoint Size;
  {
    std::lock_guard G(GeometryLock);
    Render = RenderSize;
    Size = {RenderSize.X / ViewPercent.X * 100, RenderSize.Y / ViewPercent.Y * 100};
  }
  RefPtr<TQorDialog> D = New<TQorDialog>(Host.Get(), 0, this);
  D->DialogPause = IniGetBool(Section->FindKey(u"DialogPause"), true);
  D->SetSize(Size);
  D->StartTime = D->EndTime = D->PrevEffectTime = D->NextEffectTime = 0;
  D->DialogName = Name;
  D->ReadSlide(Main, Section, Source->TimesSection, false, -1, 0, 0, true);
  ApplyScale(D.Get(), Render);
  D->SetTimeAndUpdate(0, false, true);
  return D;
}

// ---------------------------------------------------------------------------------------------
// The window of slides

double TSlideProducer::OutEnd(int32_t Index) {
  if (Index <= -2) return FarBeforeShow;
  TSlideTime T;
  Source->GetSlideTime(Index, T);
  return std::nearbyint(T.End + T.OutDuration);
}

double TSlideProducer::StartOf(int32_t Index) {
  TSlideTime T;
  Source->GetSlideTime(Index, T);
  return std::nearbyint(T.Start);
}

// Keeps Cursor from call to call, so that steady play needs few steps; it takes no lock for it, so
// calls must not overlap. Second differs from First only while the next slide has started too. If
// slide 0 ends at 5000 with 1000 of transition and slide 1 starts at 5000, time 5500 gives 0 and
// 1.
void TSlideProducer::FindWindow(double Time, int32_t& First, int32_t& Second) {
  const double T = Time == Time ? std::nearbyint(std::clamp(Time, FarBeforeShow, 1e15)) : FarBeforeShow;
  const int32_t Count = Source->SlideCount;
  // The last index a time can lie in: without slides, or when every slide ends at 0, the walk
  // must not go on for ever.
  int32_t Limit = -1;
  if (Count >= 1) {
    const double Total = Source->TotalTime;
    // Leaves room for the walk beyond the passes already completed: time 65000 with a total of
    // 30000 and 3 slides gives (2 + 2) * 3 = 12. The bound of 1e9 keeps the result, and Cursor +
    // 1, within 32 bits.
    Limit = Total > 0 ? static_cast<int32_t>(std::min((std::floor(std::max(T, 0.0) / Total) + 2) * Count, 1e9))
                      : Count - 1;
  }
  Cursor = std::clamp(Cursor, -2, std::max(Limit, -1));
  // A seek far from the last window starts from the slide the source finds for the time.
  if (Count >= 1 && (T < OutEnd(Cursor - 1) || OutEnd(Cursor) < T)) {
    // Only a starting point; the two loops below settle the index.
    const int32_t Near = Source->FindSlideAt(T);
    if (Near >= 0) Cursor = std::min(Near, Limit);
    else Cursor = T > 0 ? Limit : -1;
  }
  while (Cursor > -2 && T < OutEnd(Cursor - 1)) --Cursor;
  while (Cursor < Limit && OutEnd(Cursor) < T) ++Cursor;
  First = Second = Cursor;
  const int32_t Next = Cursor + 1;
  if ((Next < 0 || Count >= 1) && StartOf(Next) <= T && T <= OutEnd(Next)) Second = Next;
}

// ---------------------------------------------------------------------------------------------
// TSlideCache

TSlideCache::TSlideCache(RefPtr<TSlideProducer> AProducer, int32_t AWindowSize) {
  APP_ASSERT(AProducer != nullptr);
  Producer = std::move(AProducer);
  APP_ASSERT(AWindowSize >= 1 && AWindowSize <= MaxWindow);
  WindowSize = std::clamp(AWindowSize, 1, MaxWindow);
}

void TSlideCache::Dispose() {
  Clear();
  Producer.Reset();
  inherited::Dispose();
}

void TSlideCache::Changed() {
  if (!OnChanged) return;
  // Sized by MaxWindow, so Items must never hold more; slots past Count stay nil, and the third
  // argument below is the array's last index.
  TDrawContainer* List[MaxWindow] = {};
  for (int32_t I = 0; I < Count(); ++I) List[I] = Items[static_cast<size_t>(I)].Get();
  OnChanged(this, List, MaxWindow - 1, Count());
}

void TSlideCache::Clear() {
  IndexMarker = NoIndex;
  if (Items.empty()) return;
  std::vector<RefPtr<TDrawContainer>> Old;
  // The listener hears of the empty list while the containers still live, so it can drop its
  // pointers first.
  Old.swap(Items);
  Changed();
  Old.clear();
}

// Makes at most one missing container per call, lowest index first, and returns whether the list
// changed, so repeated calls fill the window. Stale containers are looked at only when none is
// missing. With a window of 3 holding 0, 1 and 2, a move to slide 1 drops 0 and makes 3.
bool TSlideCache::Update(double ShowTime) {
  int32_t First = 0, Second = 0;
  Producer->FindWindow(ShowTime, First, Second);
  const int32_t Last = First + WindowSize - 1;
  bool Removed = false;
  // The last remaining container stays even outside the window, so a far seek does not empty the
  // list; a later call drops it once another has joined.
  for (int32_t I = Count() - 1; I >= 0 && Count() > 1; --I) {
    const int32_t X = Items[static_cast<size_t>(I)]->Index;
    if (X >= First && X <= Last) continue;
    RefPtr<TDrawContainer> Gone = std::move(Items[static_cast<size_t>(I)]);
    Items.erase(Items.begin() + I);
    Changed();
    Gone.Reset();
    Removed = true;
  }
  for (int32_t X = First; X <= Last; ++X) {
    const bool Held = std::any_of(Items.begin(), Items.end(), [X](const RefPtr<TDrawContainer>& C) { return C->Index == X; });
    if (Held) continue;
    if (Count() >= MaxWindow) return Removed;  // the one entry kept outside the window fills the last slot
    RefPtr<TDrawContainer> C = Producer->Produce(X);
    if (OnAdd) OnAdd(this, C.Get());
    auto At = std::find_if(Items.begin(), Items.end(), [X](const RefPtr<TDrawContainer>& E) { return E->Index > X; });
    Items.insert(At, std::move(C));
    Changed();
    return true;
  }
  return RemakeStale() || Removed;
}

bool TSlideCache::RemakeStale() {
  const int64_t Now = GetClockMs();
  // At least 100 ms must pass after the last remake, so a view being resized does not have slides
  // made at every step.
  if (Now - LastRemakeMs < 100) return false;
  TFloatPoint Size;
  const bool Sized = Producer->GetFullViewSize(Size);
  // Slides made for another output profile (the window went to a monitor of another one)
  // carry colours converted for it: they are made again like resized ones.
  const uint32_t Profile = OutputColorProfileChanges();
  bool Any = false;
  for (size_t I = 0; I < Items.size(); ++I) {
    const bool Resized = Sized && !(Items[I]->SlideSize.X == Size.X && Items[I]->SlideSize.Y == Size.Y);
    if (!Resized && Items[I]->OutputProfileChanges == Profile) continue;
    RefPtr<TDrawContainer> C = Producer->Produce(Items[I]->Index);
    if (OnAdd) OnAdd(this, C.Get());
    // The old container keeps its place until the new one is ready, and is released after the
    // listener has been given the new list.
    RefPtr<TDrawContainer> Old = std::move(Items[I]);
    Items[I] = std::move(C);
    Changed();
    Old.Reset();
    LastRemakeMs = GetClockMs();
    Any = true;
    // Leave the file and the device to the playing show between two re-made slides.
    SleepMs(50);
  }
  return Any;
}

}  // namespace app
