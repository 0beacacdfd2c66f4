// Chainable audio filters.
#include "media/kvAudioFilters.h"

#include <utility>

namespace app {

// Keeps a chain of filters through Next, dropped on disposal; the base Apply returns its sample
// without asking the rest.
TAudioFilter::TAudioFilter(RefPtr<TAudioFilter> ANext, uint8_t AKind, std::u16string AName)
    : Next(std::move(ANext)), Kind(AKind), Name(std::move(AName)) {}

double TAudioFilter::Apply(double X) { return X; }

void TAudioFilter::Dispose() {
  Next.Reset();
  inherited::Dispose();
}

}  // namespace app
