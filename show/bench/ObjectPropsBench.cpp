// Evaluation of a slide's property tree at successive frame times: 500 objects with 10 key
// frames each (every animated group in every key frame), once plain and once with a speed curve
// on each object's position time. Reports objects evaluated per millisecond.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "show/objects/kvQorObjectProps.h"

namespace {

using namespace app;

constexpr int32_t ObjectCount = 500;
constexpr int32_t KeyFramesPerObject = 10;
constexpr int32_t SlideMs = 20000;
// One frame at 60 per second, about 16.67 ms, so a pass over the 20000 ms slide takes about 1200
// steps.
constexpr double FrameMs = 1000.0 / 60;

// Both benchmarks come through here, and the library may call each several times while settling
// its iteration count; the flag keeps the initialisers to one run.
void StartUp() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_foundation();
  Initialize_imaging();
  Initialize_kvQorObjectProps();
}

std::string Number(int32_t V) { return std::to_string(V); }

std::string SlideText(bool WithSpeedCurves) {
  std::string S = "object Slide:Frame\nGUID=slide\n";
  for (int32_t O = 0; O < ObjectCount; ++O) {
    S += "object Picture" + Number(O) + ":Image\nGUID={obj-" + Number(O) + "}\n";
    for (int32_t K = 0; K < KeyFramesPerObject; ++K) {
      // Stays within 0 to 99 and differs between neighbouring key frames, so there is a change to
      // interpolate: object 1, key 2 gives 33, hence Position=-17,17 and ScaleY=104.
      const int32_t V = (O * 7 + K * 13) % 100;
      // Key frames lie 2000 ms apart, from 0 to 18000, so the last 2000 ms of the slide follow the
      // final key.
      S += "object K:KeyPoint\nTime=" + Number(K * SlideMs / KeyFramesPerObject) + "\nOpacity=" + Number(V) +
           "\nPosition=" + Number(V - 50) + "," + Number(50 - V) + "\nZPos=" + Number(V / 10) + "\nScaleX=" +
           Number(80 + V) + "\nScaleY=" + Number(120 - V / 2) + "\nAngle=" + Number(V * 3) + "\nCenterPos=1,2\nBlur=" +
           Number(V % 5) + "\nZoom=" + Number(100 + V) + "\nOffsX=" + Number(V / 3) + "\nOffsY=" + Number(-V / 4) + "\n";
      // Written before the key point's own "end", so each curve is nested in its key frame: ten
      // per object.
      if (WithSpeedCurves)
        S += "object Speed:Mod\nid={m-" + Number(O) + "-" + Number(K) +
             "}\ndst=Pos.t\nfn=QSplineGraph(value, x1/100, y1/100, 1-x2/100, 1-y2/100)\nx1=42\ny1=0\nx2=42\ny2=0\nend\n";
      S += "end\n";
    }
    S += "end\n";
  }
  return S + "end\n";
}

RefPtr<TIniFile> ReadText(const std::string& Text) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  S->Write(Text.data(), static_cast<int32_t>(Text.size()) - 1, 0, static_cast<int32_t>(Text.size()));
  // Writing leaves the position behind the text; the loader has to start at its beginning.
  S->SetPosition(0);
  IniLoadFromStream(F, S);
  return F;
}

// Text building, parsing and loading stay outside the timed loop, which measures SetTime on the
// whole tree.
void EvaluateSlide(benchmark::State& State, bool WithSpeedCurves) {
  StartUp();
  RefPtr<TIniFile> Ini = ReadText(SlideText(WithSpeedCurves));
  RefPtr<TQorObjectProps> Root = New<TQorObjectProps>();
  Root->Load(Ini->FirstObject(), TObjectTimes{SlideMs, 0, 0});
  double Time = 0;
  for (auto _ : State) {
    Root->SetTime(Time, true);
    benchmark::DoNotOptimize(Root->GetChild(ObjectCount - 1)->Values[kp_PosX]);
    Time += FrameMs;
    // Starting over keeps long runs among the key frames.
    if (Time > SlideMs) Time = 0;
  }
  // Objects per millisecond: the rate counter is per second.
  State.counters["objects_per_ms"] =
      benchmark::Counter(static_cast<double>(State.iterations()) * ObjectCount / 1000, benchmark::Counter::kIsRate);
}

void BM_EvaluateSlide(benchmark::State& State) { EvaluateSlide(State, false); }
void BM_EvaluateSlideWithSpeedCurves(benchmark::State& State) { EvaluateSlide(State, true); }

// The reported time is for one evaluation of all 500 objects.
BENCHMARK(BM_EvaluateSlide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateSlideWithSpeedCurves)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
