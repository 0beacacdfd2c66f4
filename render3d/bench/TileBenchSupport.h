// What both tile benchmarks do: a 4000 x 3000 picture prepared into tiles (copied, edge-
// replicated where needed and uploaded), with the upload pacing of PausePerTile ms per tile;
// every iteration makes a new texture over the same picture from one pool, as a show replacing
// one photograph by the next reuses the tiles of the first.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DExt2.h"

namespace app::tile_bench {

inline constexpr int32_t PictureW = 4000, PictureH = 3000;

inline RefPtr<TSysBitmap> Picture() {
  RefPtr<TSysBitmap> B = CreateSysBitmap(PictureW, PictureH, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < PictureH; ++Y) {
    uint32_t* Row = B->Row32(Y);
    for (int32_t X = 0; X < PictureW; ++X) Row[X] = 0xFF000000u | uint32_t(X * 7 + Y * 3) & 0xFFFFFFu;
  }
  return B;
}

// Runs the benchmark on Screen; the pause per tile is the benchmark's argument.
inline void PrepareTiles(benchmark::State& State, T3DScreen* Screen) {
  RefPtr<TSysBitmap> Source = Picture();
  RefPtr<TTextureManager6> Manager = New<TTextureManager6>(Screen);
  Manager->PreparePause = uint32_t(State.range(0));
  int32_t Tiles = 0;
  for (auto _ : State) {
    RefPtr<TMultiTexture6> T = New<TMultiTexture6>(Manager.Get());
    T->SetSource(Source, {0, 0, PictureW, PictureH}, 1, 1, false, false);
    T->PrepareDevice();
    Tiles = T->Tiles->Count;
  }
  State.counters["tiles"] = Tiles;
}

}  // namespace app::tile_bench
