/*
 * Implements the shared part of a form's services: rectangle arithmetic for placement, the link
 * between a form and its root control, modal bookkeeping, and helpers that accept a null form.
 * SetRootControl puts a TRootTag in the root control's tag list, and GetFormServices climbs from a
 * control to its root and reads the form from that tag. The placement methods compute a rectangle
 * and pass it to SetBounds. AllocFormFunc must be set before AllocFormServices is called.
 * TFormComponent is a child of the root that can follow the root's size through fc_Resized.
 */
#include "controls/kvFormServices.h"

#include <utility>
#include <vector>

#include "controls/kvControlStyles.h"
#include "foundation/kxExceptions.h"
#include "winapp/kvMenuServices.h"
#include "winapp/kxScreen.h"

namespace app {

constinit TAllocFormFunc AllocFormFunc = nullptr;
constinit uint8_t ControlScheme = 1;
constinit uint8_t DrawFormsUseDirect3D = 1;

namespace {
// User-interface thread only, like every form.
constinit int32_t LivingFormServices = 0;

TRect PrimaryWorkArea() {
  TRect R;
  Screen()->GetWorkArea(R);
  return R;
}

bool RectInsideRect(const TRect& Inner, const TRect& Outer) {
  // Shared edges count as inside, so a form that exactly fills a work area passes.
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

// One axis of KeptInside: the start of a span of Size in [AreaStart, AreaEnd).
int32_t KeptStart(int32_t Start, int32_t Size, int32_t AreaStart, int32_t AreaEnd) {
  // Tested first, so the two clamps below can't conflict. An oversized span sticks out equally at
  // both ends: size 120 in 0..100 starts at -10.
  if (Size >= AreaEnd - AreaStart) return AreaStart + (AreaEnd - AreaStart - Size) / 2;
  if (Start < AreaStart) return AreaStart;
  if (Start + Size > AreaEnd) return AreaEnd - Size;
  return Start;
}
}  // namespace

int32_t FormServicesCount() { return LivingFormServices; }

// ---------------------------------------------------------------------------------------------
// Placement arithmetic

TRect CenteredIn(const TRect& Bounds, const TRect& Area) {
  const int32_t W = Bounds.Width(), H = Bounds.Height();
  const int32_t L = Area.Left + (Area.Width() - W) / 2;
  const int32_t T = Area.Top + (Area.Height() - H) / 2;
  return {L, T, L + W, T + H};
}

// The margins come off both sides, leaving 70% of the width and 80% of the height: 0, 0, 1920,
// 1080 gives 288, 108, 1632, 972.
TRect DefaultBoundsIn(const TRect& WorkArea) {
  // W * 15 is exact in a double, so a tie stays a tie and rounds to even.
  const int32_t DX = Round32(double(WorkArea.Width()) * 15.0 / 100.0);
  const int32_t DY = Round32(double(WorkArea.Height()) * 10.0 / 100.0);
  return {WorkArea.Left + DX, WorkArea.Top + DY, WorkArea.Right - DX, WorkArea.Bottom - DY};
}

TRect KeptInside(const TRect& Bounds, const TRect& Area) {
  const int32_t W = Bounds.Width(), H = Bounds.Height();
  const int32_t L = KeptStart(Bounds.Left, W, Area.Left, Area.Right);
  const int32_t T = KeptStart(Bounds.Top, H, Area.Top, Area.Bottom);
  return {L, T, L + W, T + H};
}

// ---------------------------------------------------------------------------------------------
// TRootTag

void TRootTag::Dispose() {
  if (Services && Services->RootTag.Get() == this) Services->RootTag.Detach();
  Services = nullptr;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TFormServices

TFormServices::TFormServices(uint8_t AKind) : Kind(AKind) {
  Events = New<TEvents>(this, 16);
  // Tested before the count goes up, so only services created while no others live get 1.
  CloseAction = LivingFormServices == 0 ? 1 : 0;
  ++LivingFormServices;
}

void TFormServices::Dispose() {
  // Fired first, while the root control and its tag are still linked, so listeners can still reach
  // them.
  if (Events) Events->Fire(fse_Disposing, nullptr);
  Events.Reset();
  // The root control may outlive the services: its tag no longer leads here.
  if (Root) SetRootControl(nullptr);
  RootTag.Reset();
  inherited::Dispose();
  --LivingFormServices;
}

void TFormServices::SetRootControl(TFrameControl* Control) {
  if (Root && RootTag) {
    TList* Tags = Root->GetTags();
    // Only the list's reference is released, and only if the tag was still listed; RootTag keeps
    // its own, so the same tag can move to the next root.
    if (Tags->Remove(RootTag.Get()) >= 0) Release(RootTag.Get());
  }
  Root = Control;
  if (!Control) {
    // Cut before the reference is dropped: anyone still holding the tag then finds null instead of
    // a dead form.
    if (RootTag) RootTag->Services = nullptr;
    RootTag.Reset();
    return;
  }
  if (!RootTag) {
    RootTag = New<TRootTag>();
    RootTag->Services = this;
  }
  // The tag list holds a reference of its own.
  Control->GetTags()->Add(RootTag.Get());
  AddRef(RootTag.Get());
}

void TFormServices::SetDefaultBounds() { SetBounds(DefaultBoundsIn(PrimaryWorkArea())); }

void TFormServices::MoveTo(int32_t X, int32_t Y) {
  const TRect B = GetBounds();
  SetBounds({X, Y, X + B.Width(), Y + B.Height()});
}

void TFormServices::SetSize(int32_t Width, int32_t Height) {
  const TRect B = GetBounds();
  SetBounds({B.Left, B.Top, B.Left + Width, B.Top + Height});
}

void TFormServices::SetClientSize(int32_t Width, int32_t Height) {
  if (!Root) return;
  const TRect B = GetBounds();
  // Keeps the difference between outer and root size: bounds of 816 x 639 around a root of 800 x
  // 600, asked for 1000 x 700, become 1016 x 739.
  SetSize(B.Width() + Width - Root->Width, B.Height() + Height - Root->Height);
}

void TFormServices::PlaceInRect(const TRect& Rect) {
  if (IsEmptyRect(Rect)) {
    CenterOnWorkArea();
    return;
  }
  SetBounds(CenteredIn(GetBounds(), Rect));
}

void TFormServices::CenterOnWorkArea() { PlaceInRect(PrimaryWorkArea()); }

// A form wholly inside one work area stays put. One that straddles two monitors is inside neither,
// so it moves into the area BestOverlap picks, or to the primary work area when the index is
// negative.
void TFormServices::KeepOnMonitor(bool Centre) {
  const TRect B = GetBounds();
  TScreen* S = Screen();
  std::vector<TRect> Areas(size_t(S->GetMonitorCount()));
  for (int32_t I = 0; I < S->GetMonitorCount(); ++I) S->GetMonitor(I)->GetWorkAreaRect(Areas[size_t(I)]);
  for (const TRect& A : Areas)
    if (RectInsideRect(B, A)) return;
  const int32_t Best = BestOverlap(Areas, B);
  if (Best < 0) {
    CenterOnWorkArea();
    return;
  }
  const TRect& Area = Areas[size_t(Best)];
  if (Centre) {
    PlaceInRect(Area);
    return;
  }
  const TRect Kept = KeptInside(B, Area);
  // Equal when the form is larger than the area in one direction and already centred there, so
  // repeated calls don't move it again.
  if (Kept != B) SetBounds(Kept);
}

// ---------------------------------------------------------------------------------------------
// Allocation and helpers

RefPtr<TFormServices> AllocFormServices(uint8_t Kind, bool DefaultBounds) {
  APP_ASSERT(AllocFormFunc != nullptr, u"AllocFormFunc not Assigned");
  const TStylesStore* Store = GetStylesStore(ControlScheme);
  const uint32_t Background = Store ? Store->GetShade(0) : 0xFFFFFFFFu;
  RefPtr<TFormServices> S = AllocFormFunc(Kind, Background);
  APP_ASSERT(S != nullptr, u"FormServices not Allocated");
  if (DefaultBounds) S->SetDefaultBounds();
  return S;
}

TRect GetFormBounds(TFormServices* Services) { return Services ? Services->GetBounds() : TRect{}; }

bool IsFormVisible(TFormServices* Services) { return Services && Services->GetFlag(sf_Visible); }

void ShowForm(TFormServices* Services) {
  if (Services) Services->SetFlag(sf_Visible, true);
}

bool ShowPopupMenu(TFormServices* Services, RefPtr<TMenuDesc> Menu, int32_t X, int32_t Y) {
  if (!Services || !Menu) return false;
  TMenuServices* M = Services->GetMenuServices();
  if (!M) return false;  // the owned copy goes with Menu
  M->Popup(X, Y, std::move(Menu));
  return true;
}

int32_t ShowFormModal(TFormServices* Services, TFormServices* Owner) {
  if (!Services) return 0;
  // Both references are declared before Restore and so are released after it; the counters are put
  // back while the two forms are still held.
  const RefPtr<TFormServices> Keep = HoldWhileAlive(Services);
  const RefPtr<TFormServices> KeepOwner = HoldWhileAlive(Owner);
  TFormServices* const SavedOwner = std::exchange(Services->ModalOwner, Owner);
  // A count rather than a flag, so that with nested or parallel modal forms the owner stays
  // blocked until the last one ends.
  if (Owner) ++Owner->ModalCount;
  ScopeExit Restore([&] {
    if (Owner) --Owner->ModalCount;
    Services->ModalOwner = SavedOwner;
  });
  return Services->ShowModal(Owner);
}

bool IsFormFullScreen(TFormServices* Services) { return Services && Services->GetFlag(sf_FullScreen); }

void SetFormFullScreen(TFormServices* Services, bool Value) {
  if (Services && Services->GetFlag(sf_FullScreen) != Value) Services->SetFlag(sf_FullScreen, Value);
}

bool IsFormBlocked(TFormServices* Services) {
  return Services && (Services->ModalCount > 0 || Services->HasOpenMenu());
}

TFormServices* GetFormServices(TFrameControl* Control) {
  if (!Control) return nullptr;
  const TRootTag* Tag = Control->GetRoot()->FindTag<TRootTag>();
  return Tag ? Tag->Services : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TFormComponent

TFormComponent::TFormComponent(TFrameControl* ARoot, bool AFillClient, bool ACreateContent, bool ATakeFocus)
    : TFrameControl(ARoot->CreateChildFrame()),
      Root(ARoot),
      FillClientPending(AFillClient),
      CreateContentPending(ACreateContent),
      TakeFocusPending(ATakeFocus) {
  Services = app::GetFormServices(ARoot);
}

// The constructor only stores the choices. Here the layout comes first, so content is created in a
// component that already has its size, and focus comes last.
void TFormComponent::AfterConstruction() {
  inherited::AfterConstruction();
  SetFillClient(FillClientPending);
  if (CreateContentPending) CreateContent();
  if (TakeFocusPending) Root->SetFocusedChild(this);
}

void TFormComponent::SetFillClient(bool Value) {
  if (Value == FillClient) return;
  FillClient = Value;
  if (Value) {
    Root->GetEvents()->Subscribe(fc_Resized, this);
    // Applied at once, because fc_Resized arrives only with the next change of size. Switching off
    // leaves the current bounds.
    ApplyClientLayout();
  } else {
    Root->GetEvents()->Unsubscribe(fc_Resized, this);
  }
}

void TFormComponent::ApplyClientLayout() {
  SetBoundsRect({Margins.Left, Margins.Top, Root->Width - Margins.Right, Root->Height - Margins.Bottom});
}

void TFormComponent::HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) {
  if (Tag == fc_Resized && Sender == Root && FillClient) ApplyClientLayout();
  inherited::HandleEvent(Sender, Tag, Data);
}

}  // namespace app
