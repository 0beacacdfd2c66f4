// Readers that share one source (windows, ciphers, caches, inflaters, container entries): read
// interleaved on one thread, and each on a thread of its own at the same time. Every reader must
// give its own bytes. Used by the stream tests of the foundation and of the show container.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kvStream.h"

namespace app::shared_source_test {

using TBytes = std::vector<uint8_t>;

struct TReader {
  RefPtr<TStream> Stream;
  int64_t Start = 0;  // where the reader's bytes begin, in its own positions
  TBytes Expected;
  RefPtr<TStream> Under;  // a stream that Stream reads through without owning it, or nil
};
// Opens one reader; called again for every round of a thread, so opening is exercised as well.
using TOpenReader = std::function<TReader()>;

// Uneven piece sizes, so that the readers' transfers never line up.
inline int32_t PieceSize(int32_t Step, int32_t Reader) {
  static constexpr int32_t Sizes[] = {1, 7, 300, 4093, 13, 65537, 2, 999};
  return Sizes[(Step + 3 * Reader) % 8];
}

// One reader's next piece into Got; false once it has all its bytes or its stream ends.
inline bool ReadPiece(TReader& R, TBytes& Got, int32_t Step, int32_t Index) {
  const int64_t Left = static_cast<int64_t>(R.Expected.size()) - static_cast<int64_t>(Got.size());
  if (Left <= 0) return false;
  const int32_t N = static_cast<int32_t>(std::min<int64_t>(PieceSize(Step, Index), Left));
  const size_t At = Got.size();
  Got.resize(At + static_cast<size_t>(N));
  const int32_t Done = R.Stream->ReadData(Got.data() + At, N);
  Got.resize(At + static_cast<size_t>(std::max(Done, 0)));
  return Done > 0;
}

// All readers opened, then read by turns, a piece each.
inline void ExpectInterleavedReadsKeepApart(const std::vector<TOpenReader>& Open) {
  std::vector<TReader> Readers;
  for (const TOpenReader& O : Open) Readers.push_back(O());
  std::vector<TBytes> Got(Readers.size());
  for (TReader& R : Readers) R.Stream->SetPosition(R.Start);
  for (int32_t Step = 0;; ++Step) {
    bool Any = false;
    for (size_t I = 0; I < Readers.size(); ++I)
      Any = ReadPiece(Readers[I], Got[I], Step, static_cast<int32_t>(I)) || Any;
    if (!Any) break;
  }
  for (size_t I = 0; I < Readers.size(); ++I) EXPECT_TRUE(Got[I] == Readers[I].Expected) << "reader " << I;
}

// Each reader on a thread of its own, Rounds times opened and read whole, all threads at once.
inline void ExpectConcurrentReadsKeepApart(const std::vector<TOpenReader>& Open, int32_t Rounds) {
  std::atomic<int32_t> Ready{0};
  std::vector<std::atomic<int32_t>> Wrong(Open.size());
  std::vector<std::string> Errors(Open.size());
  std::vector<std::thread> Threads;
  for (size_t I = 0; I < Open.size(); ++I) {
    Threads.emplace_back([&, I] {
      ++Ready;
      while (Ready.load() < static_cast<int32_t>(Open.size())) std::this_thread::yield();
      try {
        for (int32_t Round = 0; Round < Rounds; ++Round) {
          TReader R = Open[I]();
          R.Stream->SetPosition(R.Start);
          TBytes Got;
          for (int32_t Step = Round; ReadPiece(R, Got, Step, static_cast<int32_t>(I)); ++Step) {
          }
          if (Got != R.Expected) ++Wrong[I];
        }
      } catch (const std::exception& E) {
        Errors[I] = E.what();
      }
    });
  }
  for (std::thread& T : Threads) T.join();
  for (size_t I = 0; I < Open.size(); ++I) {
    EXPECT_EQ(Wrong[I].load(), 0) << "reader " << I << ": rounds with wrong bytes";
    EXPECT_EQ(Errors[I], "") << "reader " << I;
  }
}

}  // namespace app::shared_source_test
