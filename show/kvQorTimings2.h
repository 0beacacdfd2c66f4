// The shared show time that the engine writes and the slide producer and its slides read.
#pragma once

#include <atomic>

#include "foundation/SysObj.h"

namespace app {

class ITiming {
public:
  virtual double GetTime() = 0;  // ms of show time

protected:
  ~ITiming() = default;
};

// Written by the engine on the UI thread, read by the loader thread.
class TTiming : public TRefObject, public ITiming {
  using inherited = TRefObject;

public:
  std::atomic<double> Time{0};

  explicit TTiming(double ATime = 0) : Time(ATime) {}
  double GetTime() override { return Time.load(); }
  void SetTime(double Value) { Time.store(Value); }
};

}  // namespace app
