/*
 * Keeps the installed font service in a raw pointer that owns one reference, swapped by
 * SetFontUtils and dropped at finalisation.
 */
#include "text/kvTextServices.h"

#include "foundation/Lang.h"

namespace app {

constinit TFontUtils* FontUtils = nullptr;

void TFontUtils::GetDefaultFont(TFontParams& FontParams) {
  FontParams = MakeFontParams(u"Arial", 9, 0, MakeFColor(0, 0, 0), MakeFColor(255, 255, 255), true);
}

int32_t TFontUtils::TextWidth(const TFontParams& FontParams, const std::u16string& Text, int32_t Start,
                              int32_t Count) {
  int32_t Left = 0, Right = 0;
  return MeasureText(FontParams, Text, Start, Count, Left, Right);
}

void SetFontUtils(RefPtr<TFontUtils> Service) {
  // The new service is in place before the old one is released, so FontUtils does not point at a
  // dying object meanwhile.
  TFontUtils* Old = FontUtils;
  FontUtils = Service.Detach();
  Release(Old);
}

namespace {
constinit bool TextServicesInitialized = false;
}

void Initialize_kvTextServices() {
  if (TextServicesInitialized) return;
  TextServicesInitialized = true;
  RegisterModuleFinalizer(&Finalize_kvTextServices);
}

void Finalize_kvTextServices() {
  // Cleared so that a later initialisation registers the finalizer again.
  TextServicesInitialized = false;
  SetFontUtils(nullptr);
}

}  // namespace app
