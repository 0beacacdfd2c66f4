/*
 * Builds and drives the filter of a transition that is itself a slide. CreateSlideEffectFilter
 * makes a second producer over the show's host, reads the effect slide with it and stores both in
 * the filter. SetProgress then moves the slide's time, and AttachSlideTargets lends the rendered
 * slides to its pictures until DetachSlideTargets takes them back. Where no effect slide can be
 * had, an alpha filter stands in.
 */
#include "show/objects/QorSlideEffect.h"

#include <cmath>
#include <typeinfo>

#include "foundation/kvIni.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"
#include "show/objects/kvQorImage.h"
#include "transitions/Dev3DEffects2.h"
#include "transitions/kvDrawFilter.h"

namespace app {

namespace {

// NaN gives 0, and the clamp keeps the conversion to int32_t defined. Halves go to the even
// neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t RoundEven(double V) {
  if (!(V == V)) return 0;
  return static_cast<int32_t>(std::fmax(-2147483647.0, std::fmin(std::nearbyint(V), 2147483647.0)));
}

TQorSlide* AsSlide(TDrawItem* Item) {
  auto* S = dynamic_cast<TQorSlide*>(Item);
  APP_ASSERT(S != nullptr, u"TRealSlideFilter: not a slide");
  return S;
}

void CopyOwnBackground(TQorSlide* E, const TSlideBackground& B) {
  E->SetBackgroundFile(B.FileName);
  E->SetBackgroundSize(B.SizePercent);
  E->SetBackgroundColor1(B.Color1);
  E->SetBackgroundColor2(B.Color2);
  E->SetBackgroundStyle(B.Style);
}

}  // namespace

TRealSlideFilter::TRealSlideFilter(TIniSection* Node) {
  if (!Node) return;
  SlideMode = IniGetBool(Node->FindKey(u"TransparentBg"), false) ? 1 : 0;
  CustomEffBg = IniGetInteger(Node->FindKey(u"CustomEffBg"), 0);
}

void TRealSlideFilter::Dispose() {
  // The effect slide is let go before the producer that created it.
  EffectItem.Reset();
  EffectProducer.Reset();
  inherited::Dispose();
}

TQorSlide* TRealSlideFilter::EffectSlide() const { return AsSlide(EffectItem.Get()); }

void TRealSlideFilter::SetProgress(float P) {
  TQorSlide* E = EffectSlide();
  // With StartTime 2000 and EndTime 5000, P = 0.5 sets the slide to 3500.
  E->SetTimeAndUpdate(E->StartTime + P * (E->EndTime - E->StartTime), true, true);
  Progress = P;
}

void TRealSlideFilter::PrepareSlide(T3DDrawer* Drawer) { EffectSlide()->PrepareDraw(Drawer); }

void TRealSlideFilter::CopyBackground(TDrawItem* SlideA, TDrawItem* SlideB) {
  TQorSlide* A = AsSlide(SlideA);
  TQorSlide* B = AsSlide(SlideB);
  TQorSlide* E = EffectSlide();
  switch (CustomEffBg) {
    case 1:
      CopyOwnBackground(E, A->Background);
      E->SetUnderObjects(A, nullptr);
      break;
    case 2:
      CopyOwnBackground(E, B->Background);
      E->SetUnderObjects(B, nullptr);
      break;
    // The fade uses the Progress stored by SetProgress, so that call has to come first in a frame
    // or the incoming background lags a step behind.
    case 3: {
      CopyOwnBackground(E, A->Background);
      const TSlideBackground& In = B->Background;
      E->SetSecondBackground(Progress, In.Style, In.Color1, In.Color2, In.FileName, In.SizePercent);
      E->SetUnderObjects(A, B);
      break;
    }
    default: break;
  }
}

namespace {

// Every plain image object of the tree that has a picture (buttons and texts are images too, but
// never show a rendered slide).
template <class F>
void ForEachPicture(TQorObject* O, F Fn) {
  if (auto* I = dynamic_cast<TQorImage*>(O); I && typeid(*O) == typeid(TQorImage) && I->Image) Fn(I);
  for (TQorObject* C : O->Children) ForEachPicture(C, Fn);
}

}  // namespace

void TRealSlideFilter::AttachSlideTargets(TTransitionEffecter* Effecter) {
  ForEachPicture(EffectSlide(), [Effecter](TQorImage* I) {
    // Value 1 takes slide target 0 and value 2 takes target 1; with other values the picture keeps
    // its own content.
    if (I->ReplaceWithEffectBuffer == 1 || I->ReplaceWithEffectBuffer == 2)
      I->Image->GetTagList()->Add(Effecter->GetSlideTarget(I->ReplaceWithEffectBuffer - 1));
  });
}

void TRealSlideFilter::DetachSlideTargets() {
  ForEachPicture(EffectSlide(), [](TQorImage* I) {
    TList* Tags = I->Image->TagList;
    if (!Tags) return;
    for (int32_t K = 0; K < Tags->Count; ++K)
      if (auto* T = dynamic_cast<TCustomTexture*>(Tags->Get(K))) {
        // The function returns right after the removal, so the list is not walked on with shifted
        // indexes.
        Tags->Remove(T);
        return;
      }
  });
}

RefPtr<TDrawFilter> CreateSlideEffectFilter(TDrawItem* Context, TIniSection* Node) {
  TQorSlide* Slide = AsSlide(Context);
  APP_ASSERT(Slide->Producer != nullptr, u"TRealSlideFilter: the slide has no TSlideProducer");
  TSlideProducer* Producer = Slide->Producer;
  const bool Cover = Producer->IsCoverMode();
  if (!Node) return New<TAlphaFilter>();
  RefPtr<TSlideProducer> P = New<TSlideProducer>(Producer->Source, false, TQorSlideHost::TGetEffectResource(),
                                                 TQorSlideHost::TOwnerCallback(), Producer->Host);
  P->SetScreenSize({IniGetInteger(Node->FindKey(u"opt_scr_width"), 1920), IniGetInteger(Node->FindKey(u"opt_scr_height"), 1080)});
  const float SX = Slide->GetScaleX(), SY = Slide->GetScaleY();
  // The scales are percentages: a Size.X of 1600 at scale 50 gives a view 800 wide.
  P->SetViewSize({RoundEven(double(Slide->Size.X) * SX * 0.01), RoundEven(double(Slide->Size.Y) * SY * 0.01)}, SX, SY,
                 Cover);
  RefPtr<TQorSlide> E;
  // A damaged effect slide must not take the show down with it: the slides cross-fade instead.
  try {
    E = P->CreateEffectSlide(Node);
  } catch (const std::exception& X) {
    GetGlobalLog()->Add(u"Custom transition shows as a cross-fade: " + ExceptionReportText(X));
    return New<TAlphaFilter>();
  }
  if (!E) return New<TAlphaFilter>();
  RefPtr<TRealSlideFilter> F = New<TRealSlideFilter>(Node);
  E->IsEffectSlide = true;
  // The filter takes a reference to both, so slide and producer last at least until Dispose.
  F->EffectItem = RefPtr<TDrawItem>(E);
  F->EffectProducer = std::move(P);
  return F;
}

void Initialize_QorSlideEffect() { SlideEffectFilterHook = CreateSlideEffectFilter; }

}  // namespace app
