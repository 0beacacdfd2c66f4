// The engine's one channel to the user interface: the engine posts TQorEventData records into
// the application's posted-event queue under an event id of its own, and on the user-interface
// thread TCustomQorEngine hands each to one of the three handlers the viewer installs. Time
// events carry the number of the last applied request, so those posted before a seek are
// dropped. Also the engine log.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvLog.h"
#include "player/kvQorThreads.h"
#include "winapp/kvEventList.h"

namespace app {

// Event ids (EventKind).
inline constexpr int32_t qev_FirstFrame = 1;   // the first frame after an open or a device re-initialisation
inline constexpr int32_t qev_Time = 2;         // sequence, time ms, end time ms, end flag
inline constexpr int32_t qev_Action = 12;      // action kind, parameter; the action's text
inline constexpr int32_t qev_Capture = 14;     // the captured frame
inline constexpr int32_t qev_ShowOpened = 17;  // width, height, mode

// How a show time becomes whole milliseconds: the engine's time events truncate it, the main
// window's slide navigation rounds it to the nearest (halves away from zero).
enum class TMsRounding { Truncate, Nearest };

// A show time (ms) in whole milliseconds, as events and navigation carry it, held to the 32-bit
// range.
inline int32_t WholeMs(double T, TMsRounding Rounding = TMsRounding::Truncate) {
  const double C = std::clamp(T, -2147483647.0, 2147483647.0);
  return Trunc32(Rounding == TMsRounding::Nearest ? std::round(C) : C);
}

class TQorEventData : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t EventKind = 0;
  std::vector<int32_t> EventInts;
  RefPtr<TRefObject> EventObject;  // released with the event

  // Copies the first HighIndex + 1 integers of Ints (-1: none).
  TQorEventData(int32_t Kind, std::span<const int32_t> Ints, int32_t HighIndex, RefPtr<TRefObject> Object);

protected:
  void Dispose() override;
};

class TCustomQorEngine;

using TQorStateChanged = Method<void(TCustomQorEngine* Engine)>;
using TQorTimeEvent = Method<void(TCustomQorEngine* Engine, int32_t Time, int32_t Length, bool EndFlag)>;
using TQorEngineEvent = Method<void(TCustomQorEngine* Engine, TQorEventData* Data)>;

// The base of the playback engine. Its thread is never started: the engine works on the
// user-interface thread.
class TCustomQorEngine : public TQorThread {
  using inherited = TQorThread;

public:
  TPostEventListEx* EventList = nullptr;  // the application; not owned, outlives the engine
  int32_t EventId = 0;
  int32_t Sequence = 0;  // user-interface thread only
  TQorStateChanged OnStateChanged;
  TQorTimeEvent OnTime;
  TQorEngineEvent OnEvent;

  explicit TCustomQorEngine(TPostEventListEx* AEventList);
  void AfterConstruction() override;

  // Any thread: queues the event; it runs later on the user-interface thread.
  void PostEvent(int32_t Kind, std::span<const int32_t> Ints, int32_t HighIndex,
                 RefPtr<TRefObject> Object = nullptr);
  int32_t NextSequence() { return ++Sequence; }
  // The handler of EventId on EventList, on the user-interface thread.
  void DispatchEvent(TRefObject* Sender, int32_t Id, TRefObject* Data);

protected:
  void Dispose() override;
};

// The engine's program-wide log: never connected to a sink (its lines are dropped) unless a
// developer installs one. Never null after the module's start.
TLog* GetEngineLog();

void Initialize_kvQorEngineTypes();
void Finalize_kvQorEngineTypes();

}  // namespace app
