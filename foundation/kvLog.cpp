// Log line building, typed additions, header and footer, stream and file logs.
#include "foundation/kvLog.h"

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"

namespace app {

// While this is null, Add leaves the thread id out even when ThreadIds is set.
constinit TThreadIdSource LogThreadIdSource = nullptr;

namespace {
constinit TSystemTime StartTime{};
// Zero point of the line time stamps and of the footer's work time, set by Initialize_kvLog.
constinit int64_t FStartClock = 0;

std::u16string StampText(const TSystemTime& T) { return FormatDate(T, u"DD.MM.YYYY") + u" " + FormatTime(T, 15); }

// Runs Fn with the thread-id and time stamps off, restoring them afterwards.
template <class F>
void Unstamped(TLog* Log, F&& Fn) {
  // The switches are restored on both the normal and the throwing path, so a failing Output cannot
  // leave the log without its stamps.
  const bool Ids = Log->ThreadIds, Tms = Log->Times;
  Log->ThreadIds = false;
  Log->Times = false;
  try {
    Fn();
  } catch (...) {
    Log->ThreadIds = Ids;
    Log->Times = Tms;
    throw;
  }
  Log->ThreadIds = Ids;
  Log->Times = Tms;
}
}  // namespace

const TSystemTime& LogStartTime() { return StartTime; }
int64_t LogStartClock() { return FStartClock; }

// The default output ends in the virtual WriteText, so a descendant only overrides that. Replacing
// Output bypasses WriteText altogether.
TLog::TLog() { Output = BindMethod<&TLog::WriteText>(this); }

void TLog::WriteText(const std::u16string&) {}

// With Prefix "> ", both stamps on, thread id 0x1234 and 1500 ms since the start, the text "Ready"
// becomes "> #1234 [1500] Ready".
void TLog::Add(const std::u16string& Text) {
  std::u16string Line = Prefix;
  if (ThreadIds && LogThreadIdSource) Line += u"#" + IntToHexStr(LogThreadIdSource(), 4) + u" ";
  // The subtraction is done in 64 bits and only the difference is narrowed, which fits for about
  // 24 days of running.
  if (Times) Line += u"[" + IntToStr(static_cast<int32_t>(GetClockMs() - FStartClock)) + u"] ";
  Line += Text;
  if (Output) Output(Line);
}

void TLog::AddInt(const std::u16string& Text, int32_t Value, const std::u16string& Suffix) {
  Add(Text + IntToStr(Value) + Suffix);
}

void TLog::AddFloat(const std::u16string& Text, double Value, const std::u16string& Suffix) {
  Add(Text + FloatToTrimmedStr(Value, 16) + Suffix);
}

void TLog::AddFloatArray(const std::u16string& Text, std::span<const double> Values, const std::u16string& Suffix) {
  std::u16string S = Text;
  for (size_t I = 0; I < Values.size(); ++I) S += (I ? u", " : u"") + FloatToTrimmedStr(Values[I], 16);
  Add(S + Suffix);
}

void TLog::AddBool(const std::u16string& Text, bool Value, const std::u16string& Suffix) {
  Add(Text + (Value ? u"True" : u"False") + Suffix);
}

void TLog::AddIntArray(const std::u16string& Text, std::span<const int64_t> Values, const std::u16string& Suffix) {
  std::u16string S = Text;
  // Only the low 32 bits of each value are shown, read as signed: 4294967295 prints as -1. An
  // empty span leaves just Text and Suffix.
  for (size_t I = 0; I < Values.size(); ++I)
    S += (I ? u", " : u"") + IntToStr(static_cast<int32_t>(static_cast<uint32_t>(Values[I])));
  Add(S + Suffix);
}

void TLog::AddPoint(const std::u16string& Text, const TPoint& Point, const std::u16string& Suffix) {
  const int64_t V[2] = {Point.X, Point.Y};
  AddIntArray(Text, V, Suffix);
}

int32_t TLog::MarkTime(int32_t& Mark) {
  Mark = static_cast<int32_t>(GetClockMs());
  return Mark;
}

// Mark has to come from MarkTime, which cuts the clock to 32 bits in the same way.
void TLog::AddElapsed(const std::u16string& Text, int32_t Mark, const std::u16string& Suffix) {
  Add(Text + IntToStr(static_cast<int32_t>(GetClockMs()) - Mark) + Suffix);
}

void TLog::WriteHeader() {
  // Prefix still precedes these lines; only the stamps are held back.
  Unstamped(this, [&] {
    Add(std::u16string());
    Add(std::u16string(64, u'='));
    Add(u"Program : " + ProgramFileName);
    Add(u"started : " + StampText(StartTime));
    Add(std::u16string(64, u'='));
  });
}

void TLog::WriteFooter() {
  Unstamped(this, [&] {
    TSystemTime T;
    GetLocalSystemTime(T);
    Add(std::u16string());
    Add(std::u16string(64, u'-'));
    Add(u"Program stoped : " + StampText(T) + u" (work time : " + IntToStr(GetClockMs() - FStartClock) + u" ms)");
    Add(std::u16string(64, u'-'));
  });
}

TExclLog::TExclLog() : Guard(New<TCriticalSection>()) {}

void TExclLog::Add(const std::u16string& Text) {
  // The lock covers both building the line and handing it to Output, so lines from several threads
  // neither mix nor get out of stamp order. WriteHeader and WriteFooter take it anew for each
  // line.
  ScopedEnter<TCriticalSection> Lock(*Guard);
  inherited::Add(Text);
}

void TExclLog::Dispose() {
  // Add dereferences Guard, so no line may be logged from here on.
  Guard.Reset();
  inherited::Dispose();
}

void TStreamLog::WriteText(const std::u16string& Text) {
  if (!Stream) return;
  try {
    // Tested per line against the real size, so a file opened for appending with content gets no
    // second mark in its middle.
    if (Stream->GetSize() == 0) Stream->WriteAnsiString("\xEF\xBB\xBF");
    Stream->WriteAnsiString(UnicodeToUtf8(Text) + "\r\n");
  } catch (const Exception&) {
    // A full disk or a vanished file must not turn every log call into an error.
  }
}

void TStreamLog::SetStream(TStream* AStream, bool Owns) {
  // Setting the same stream again must not close it first, as that could drop the last reference
  // to the stream being installed.
  if (AStream != Stream) CloseStream();
  Stream = AStream;
  OwnsStream = Owns;
  // FOwned holds the reference that keeps an owned stream alive. With Owns false the caller must
  // keep the stream alive until CloseStream or another SetStream.
  FOwned = Owns ? AStream : nullptr;
}

void TStreamLog::CloseStream() {
  Stream = nullptr;
  OwnsStream = false;
  FOwned.Reset();
}

void TStreamLog::Dispose() {
  // Done before the inherited call, which gives up the lock that Add needs.
  CloseStream();
  inherited::Dispose();
}

TFileLog::TFileLog(const std::u16string& FileName, bool Append) {
  const std::u16string Name = FileName.empty() ? ChangeFileExt(ProgramFileName, u".log") : FileName;
  try {
    RefPtr<TFileStream> F = New<TFileStream>(Name, GenericRead | GenericWrite, static_cast<uint8_t>(FileShareRead),
                                             static_cast<uint8_t>(Append ? OpenAlways : CreateAlways));
    // OpenAlways keeps the old content with the position at its start, so without this step new
    // lines would overwrite it.
    if (Append) F->SetPosition(F->GetSize());
    // Probe that the file takes data, then leave it as it was.
    const int64_t P = F->GetPosition();
    // In a 100-byte file the probe lands at offset 100 and the size is cut back to 100. A new file
    // returns to size 0, which WriteText relies on to write the byte-order mark.
    F->WriteByte(0x20);
    F->SetPosition(P);
    F->SetSize(P);
    SetStream(F.Get(), true);
  } catch (const Exception&) {
    // No file: the log drops its lines rather than collect them in memory without end.
  }
}

void Initialize_kvLog() {
  static constinit bool Done = false;
  // A second run would move the start time and so shift all later stamps.
  if (Done) return;
  Done = true;
  GetLocalSystemTime(StartTime);
  FStartClock = GetClockMs();
}

}  // namespace app
