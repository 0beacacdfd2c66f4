// The form services' tie to the root control.
#include "controls/kvFormServices.h"

namespace app {

void TRootTag::Dispose() {
  // A root freed before its services takes the tag with it; the services must not free it again.
  if (Services && Services->RootTag.Get() == this) Services->RootTag.Detach();
  Services = nullptr;
  inherited::Dispose();
}

void TFormServices::SetRootControl(TFrameControl* Control) {
  if (Root && RootTag) {
    TList* Tags = Root->GetTags();
    if (Tags->Remove(RootTag.Get()) >= 0) Release(RootTag.Get());
  }
  Root = Control;
  if (!Control) {
    if (RootTag) RootTag->Services = nullptr;
    RootTag.Reset();
    return;
  }
  if (!RootTag) {
    RootTag = New<TRootTag>();
    RootTag->Services = this;
  }
  Control->GetTags()->Add(RootTag.Get());
  AddRef(RootTag.Get());
}

void TFormServices::Dispose() {
  if (Root) SetRootControl(nullptr);
  RootTag.Reset();
  inherited::Dispose();
}

TFormServices* GetFormServices(TFrameControl* Control) {
  if (!Control) return nullptr;
  const TRootTag* Tag = Control->GetRoot()->FindTag<TRootTag>();
  return Tag ? Tag->Services : nullptr;
}

}  // namespace app
