// Log classes: TLog builds lines (prefix, optional thread id and time stamps) and hands them to
// its Output; TExclLog serialises Add; TStreamLog writes UTF-8 lines to a stream; TFileLog
// writes them to a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/DateUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "foundation/kxThreads2.h"

namespace app {

using TLogOutput = Method<void(const std::u16string& Text)>;
// The current thread's id; set by the program-wide log module at start.
using TThreadIdSource = uint32_t (*)();
extern constinit TThreadIdSource LogThreadIdSource;

class TLog : public TRefObject {
  using inherited = TRefObject;

public:
  TLogOutput Output;  // receives each finished line; the object's own WriteText by default
  std::u16string Prefix;
  bool ThreadIds = false;
  bool Times = false;

  TLog();

  virtual void WriteText(const std::u16string& Text);
  virtual void Add(const std::u16string& Text);

  void AddInt(const std::u16string& Text, int32_t Value, const std::u16string& Suffix = std::u16string());
  void AddFloat(const std::u16string& Text, double Value, const std::u16string& Suffix = std::u16string());
  void AddFloatArray(const std::u16string& Text, std::span<const double> Values,
                     const std::u16string& Suffix = std::u16string());
  void AddBool(const std::u16string& Text, bool Value, const std::u16string& Suffix = std::u16string());
  void AddIntArray(const std::u16string& Text, std::span<const int64_t> Values,
                   const std::u16string& Suffix = std::u16string());
  void AddPoint(const std::u16string& Text, const TPoint& Point, const std::u16string& Suffix = std::u16string());
  int32_t MarkTime(int32_t& Mark);
  void AddElapsed(const std::u16string& Text, int32_t Mark, const std::u16string& Suffix = std::u16string());
  void WriteHeader();
  void WriteFooter();
};

class TDumpLog : public TLog {
  using inherited = TLog;

public:
  void Add(const std::u16string&) override {}
};

class TExclLog : public TLog {
  using inherited = TLog;

public:
  RefPtr<TCriticalSection> Guard;
  TExclLog();
  void Add(const std::u16string& Text) override;

protected:
  void Dispose() override;
};

class TStreamLog : public TExclLog {
  using inherited = TExclLog;

public:
  TStream* Stream = nullptr;
  bool OwnsStream = false;

  // Writes the line in UTF-8 with CR LF, after the byte-order mark when the stream is empty.
  // A stream that refuses the line loses it: logging never raises into the caller.
  void WriteText(const std::u16string& Text) override;
  void SetStream(TStream* AStream, bool Owns);
  virtual void CloseStream();

protected:
  void Dispose() override;

private:
  RefPtr<TStream> FOwned;
};

class TFileLog : public TStreamLog {
  using inherited = TStreamLog;

public:
  // An empty FileName means the program's file name with the extension ".log". A file that
  // cannot be opened leaves the log without a stream: lines are dropped.
  TFileLog(const std::u16string& FileName, bool Append);
};

// The local date and time and the clock at program start.
const TSystemTime& LogStartTime();
int64_t LogStartClock();

void Initialize_kvLog();

}  // namespace app
