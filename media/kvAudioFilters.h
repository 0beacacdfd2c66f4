// Chainable audio filters. Their only use so far is to mark items of the composite mixer: an
// item whose first filter has the reversal kind plays its span backwards.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"

namespace app {

// TAudioFilter::Kind of the reversal mark.
inline constexpr uint8_t AudioFilterReverse = 0;

class TAudioFilter : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TAudioFilter> Next;  // the rest of the chain, released with the filter
  uint8_t Kind = 0;
  std::u16string Name;  // empty for the reversal mark

  TAudioFilter(RefPtr<TAudioFilter> ANext, uint8_t AKind, std::u16string AName);

  // A sample value through the filter; the base filter leaves it unchanged.
  virtual double Apply(double X);

protected:
  void Dispose() override;
};

}  // namespace app
