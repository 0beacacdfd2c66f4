// Predefined XML entities; see xmlEntity.h.
#include "foundation/xmlEntity.h"

namespace app {

namespace {
// Holds the one table of predefined XML entities, keyed by the full text including "&" and ";".
// Initialize_xmlEntity builds it, fills it through AddEntity and registers Finalize_xmlEntity,
// which destroys it.
constinit TEntityStorage* EntityStorage = nullptr;
}

void AddEntity(TEntityStorage* Storage, const std::u16string& Name, const std::u16string& Value) {
  TKeyItem* Item = Storage->ForceItem(Name);
  if (Item->Count == 0) {
    Item->Add(New<TXMLEntity>(Name, Value).Detach());  // the key item's list holds it
  } else if (auto* E = dynamic_cast<TXMLEntity*>(Item->Get(0))) {
    // Reached when the name is already known: the existing object stays and only its text changes.
    E->Value = Value;
  }
}

TEntityStorage* GetEntityStorage() { return EntityStorage; }

void Initialize_xmlEntity() {
  if (EntityStorage) return;
  EntityStorage = New<TEntityStorage>(251).Detach();
  AddEntity(EntityStorage, u"&lt;", u"<");
  AddEntity(EntityStorage, u"&gt;", u">");
  AddEntity(EntityStorage, u"&amp;", u"&");
  AddEntity(EntityStorage, u"&apos;", u"'");
  AddEntity(EntityStorage, u"&quot;", u"\"");
  RegisterModuleFinalizer(&Finalize_xmlEntity);
}

void Finalize_xmlEntity() {
  // Clearing the global first makes a second call do nothing and lets Initialize_xmlEntity build a
  // new table later.
  TEntityStorage* S = std::exchange(EntityStorage, nullptr);
  if (!S) return;
  S->Clear(true);
  Free(S);
}

}  // namespace app
