// Test tool: the program log's lines kept for the life of a TLogScope (the previous log comes
// back afterwards).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kvLog.h"
#include "foundation/kxLog.h"

namespace app::testsupport {

class TLogLines : public TLog {
public:
  std::vector<std::u16string> Lines;
  void Add(const std::u16string& Text) override {
    std::lock_guard G(Lock);
    Lines.push_back(Text);
  }
  // Lines holding Part.
  int32_t Count(std::u16string_view Part) {
    std::lock_guard G(Lock);
    int32_t N = 0;
    for (const std::u16string& L : Lines) N += L.find(Part) != std::u16string::npos ? 1 : 0;
    return N;
  }

private:
  std::mutex Lock;
};

struct TLogScope {
  RefPtr<TLog> Saved{GetGlobalLog()};
  RefPtr<TLogLines> Log = New<TLogLines>();
  TLogScope() { SetGlobalLog(Log); }
  ~TLogScope() { SetGlobalLog(Saved); }
  TLogScope(const TLogScope&) = delete;
  TLogScope& operator=(const TLogScope&) = delete;
};

}  // namespace app::testsupport
