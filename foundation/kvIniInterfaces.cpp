// Text savers and the INI loaders and writers; see kvIniInterfaces.h.
#include "foundation/kvIniInterfaces.h"

#include <cstring>
#include <new>

#include "foundation/kvIni.h"
#include "foundation/kvIniParser2.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxStringUtils.h"

namespace app {

namespace {
// Moves INI text between documents and streams, files or one-line escaped values. On the way out a
// document saves itself into a text saver, whose shared routines fill Buffer and call the virtual
// FlushBuffer for room: the stream saver empties the buffer into its stream, the byte saver
// enlarges it. On the way in, the source is brought to plain UTF-8 bytes, placed in a
// TIniParserParams whose range covers them, and handed to IniParseText. Output to a stream is
// complete only after Finish.
constexpr char Spaces[] =
    "                                                                                                ";
// WriteIndent takes up to 96 bytes from Spaces at a time, so this length and the literal there
// must change together.
static_assert(sizeof(Spaces) - 1 == 96);
}  // namespace

// ---------------------------------------------------------------------------------------------
// TTextSaver

void TTextSaver::Dispose() {
  // Finish is virtual and runs before the inherited disposal, so a stream saver released without
  // an explicit Finish still writes its pending bytes here, and may raise.
  Finish();
  inherited::Dispose();
}

// Copies in pieces as large as the free room: with Capacity 32768 and Used 32700, 100 bytes go as
// 68, a flush, then 32. A byte saver starts with Capacity 0, so its first write allocates through
// FlushBuffer.
void TTextSaver::WriteRaw(const uint8_t* P, int32_t N) {
  while (N > 0) {
    if (Used >= Capacity) FlushBuffer();
    APP_ASSERT(Used < Capacity && Capacity <= Length(Buffer));
    const int32_t K = std::min(N, Capacity - Used);
    std::memcpy(Buffer.data() + Used, P, static_cast<size_t>(K));
    Used += K;
    P += K;
    N -= K;
  }
}

void TTextSaver::WriteAscii(std::string_view S) {
  WriteRaw(reinterpret_cast<const uint8_t*>(S.data()), Length(S));
}

void TTextSaver::WriteItem(TTextWriter* Writer) {
  if (Writer) Writer->WriteTo(this);
}

void TTextSaver::WriteBOM() { WriteAscii("\xEF\xBB\xBF"); }

void TTextSaver::WriteIndent(int32_t N) {
  while (N > 0) {
    const int32_t K = std::min(N, 96);
    WriteRaw(reinterpret_cast<const uint8_t*>(Spaces), K);
    N -= K;
  }
}

void TTextSaver::WriteText(std::u16string_view S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  // The clipped position is 0-based, while the encoder counts units from 1.
  int32_t Pos = C.Pos + 1;
  int32_t Left = C.Count;
  while (Left > 0) {
    if (Used >= Capacity) FlushBuffer();
    int32_t N = UnicodeToUtf8Buf(S, Pos, Left, Buffer.data(), Capacity - 1, Used, Capacity);
    // No unit taken means the next one's encoded form does not fit the tail, even though Used is
    // still below Capacity. A flush makes room in either kind of saver, so the second attempt must
    // advance.
    if (N == 0) {
      FlushBuffer();
      N = UnicodeToUtf8Buf(S, Pos, Left, Buffer.data(), Capacity - 1, Used, Capacity);
      APP_ASSERT(N > 0);
    }
    APP_ASSERT(Used <= Capacity);
    Pos += N;
    Left -= N;
  }
}

void TTextSaver::WriteLine(std::u16string_view S) {
  WriteText(S, 1, Length(S));
  LineBreak();
}

void TTextSaver::LineBreak() { WriteRaw(reinterpret_cast<const uint8_t*>("\r\n"), 2); }

void TTextSaver::WriteBytes(const TByteString& Bytes, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip0(Bytes.Length(), Start, Count);
  if (C.Count > 0) WriteRaw(Bytes.Data() + C.Pos, C.Count);
}

// ---------------------------------------------------------------------------------------------
// TStreamTextSaver, TBytesTextSaver

TStreamTextSaver::TStreamTextSaver(TStream* AStream, bool AOwnsStream)
    : Stream(AStream), OwnsStream(AStream != nullptr && AOwnsStream) {
  if (OwnsStream) FOwnedStream = AStream;
  Capacity = 0x8000;
  Buffer.resize(static_cast<size_t>(Capacity));
}

void TStreamTextSaver::FlushBuffer() {
  // Used is zeroed before the write, so bytes of a failed write are not sent again when the
  // release calls Finish.
  const int32_t N = std::exchange(Used, 0);
  if (N > 0 && Stream && Stream->Write(Buffer.data(), Capacity - 1, 0, N) != N) throw EStreamWriteError();
}

// The flush must come before the owned reference is dropped. Clearing Stream makes the later call
// from Dispose write nothing.
void TStreamTextSaver::Finish() {
  if (Stream) FlushBuffer();
  Used = 0;
  Stream = nullptr;
  FOwnedStream.Reset();
}

// Grows instead of emptying, so Used stays as it is: 0, 4096, 8192 and so on. Doubling 0x40000000
// would overflow int32_t, hence the limit.
void TBytesTextSaver::FlushBuffer() {
  if (Capacity >= 0x40000000) throw std::bad_alloc();
  Capacity = Capacity == 0 ? 4096 : Capacity * 2;
  Buffer.resize(static_cast<size_t>(Capacity));
}

// Capacity 0 afterwards marks the text as finished for GetBytes. A second call would cut Buffer to
// nothing, so fetch the bytes before the saver is released.
void TBytesTextSaver::Finish() {
  Buffer.resize(static_cast<size_t>(Used));
  Used = 0;
  Capacity = 0;
}

TByteString TBytesTextSaver::GetBytes() const {
  // Once finished, the text length is Buffer's own size; before that Buffer has unused room and
  // Used gives the length.
  const int32_t N = Capacity == 0 ? Length(Buffer) : Used;
  return TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Buffer.data()), static_cast<size_t>(N)));
}

// ---------------------------------------------------------------------------------------------
// Reading

int32_t ReadStreamText(TByteString& Bytes, TStream* Stream, uint32_t CodePage) {
  Bytes = TByteString();
  if (!Stream) return 0;
  try {
    const int64_t Start = Stream->GetPosition();
    const int64_t N64 = Stream->GetSize() - Start;
    // At most 134,217,727 bytes are accepted, which also keeps the int32_t arithmetic below in
    // range.
    if (N64 < 0 || N64 > 0x7FFFFFF) return 0;
    const int32_t N = static_cast<int32_t>(N64);
    uint8_t Head[3] = {0, 0, 0};
    if (N >= 2) Stream->Read(Head, 2, 0, std::min(N, 3));
    const bool Utf8Mark = N >= 3 && Head[0] == 0xEF && Head[1] == 0xBB && Head[2] == 0xBF;
    const bool Utf16Mark = N >= 2 && Head[0] == 0xFF && Head[1] == 0xFE;
    if (Utf8Mark || (CodePage == 65001 && !Utf16Mark)) {
      // Text in memory already (an inflated entry) is read in place, not copied.
      const int32_t Skip = Utf8Mark ? 3 : 0;
      Bytes = Stream->SharedBytes(Start + Skip, N - Skip);
      // Any other length means the stream could not share the range, and the copying paths below
      // take over. On success the position is moved to the end, as a real read would leave it.
      if (Bytes.Length() == N - Skip && N > Skip) {
        Stream->SetPosition(Start + N);
        return Utf8Mark ? 3 : 1;
      }
      Bytes = TByteString();
    }
    if (Utf8Mark) {
      // The mark was already consumed by the read into Head, so the rest follows without a seek.
      std::vector<uint8_t> B(static_cast<size_t>(N - 3));
      const int32_t Got = B.empty() ? 0 : Stream->Read(B.data(), N - 4, 0, N - 3);
      if (Got != N - 3) return 0;
      Bytes = TByteString::Adopt(std::move(B));
      return 3;
    }
    if (Utf16Mark) {
      // Head may have taken a third byte, which belongs to the text.
      Stream->SetPosition(Start + 2);
      // An odd last byte is dropped: N = 7 gives 2 units, read from 4 bytes.
      const int32_t Units = (N - 2) / 2;
      std::vector<uint8_t> Raw(static_cast<size_t>(Units) * 2);
      const int32_t Got = Raw.empty() ? 0 : Stream->Read(Raw.data(), Units * 2 - 1, 0, Units * 2);
      if (Got != Units * 2) return 0;
      std::u16string S(static_cast<size_t>(Units), u'\0');
      for (int32_t I = 0; I < Units; ++I)
        S[static_cast<size_t>(I)] = static_cast<char16_t>(Raw[static_cast<size_t>(2 * I)] |
                                                           (Raw[static_cast<size_t>(2 * I + 1)] << 8));
      Bytes.SetUnicode(S);
      return 2;
    }
    // Goes back over the bytes that were read only to look for a mark.
    Stream->SetPosition(Start);
    std::vector<uint8_t> B(static_cast<size_t>(N));
    const int32_t Got = B.empty() ? 0 : Stream->Read(B.data(), N - 1, 0, N);
    if (Got != N) return 0;
    if (CodePage != 65001 && !B.empty()) {
      std::u16string S;
      CodePageToUnicode(S, B.data(), N - 1, 0, N, CodePage);
      Bytes.SetUnicode(S);
    } else if (!B.empty()) {
      Bytes = TByteString::Adopt(std::move(B));
    }
    // An empty stream ends here too, as a success with empty Bytes.
    return 1;
  } catch (...) {
    Bytes = TByteString();
    throw;
  }
}

bool LoadTextBytes(TStream* Stream, bool FreeStream, TByteString& Bytes) {
  // Runs on every exit, so the stream is released even when reading raises.
  ScopeExit Done([&] {
    if (FreeStream) Release(Stream);
  });
  if (ReadStreamText(Bytes, Stream, CP_SystemAnsi) != 0) return true;
  Bytes = TByteString();
  return false;
}

bool IniLoadFromStream(TIniFile* Document, TStream* Stream) {
  if (!Document) return false;
  // Cleared before reading, so a failed load leaves an empty document rather than the old content.
  Document->Clear();
  TByteString Bytes;
  if (!LoadTextBytes(Stream, false, Bytes)) return false;
  TIniParserParams State;
  State.Text = Bytes;
  State.EndPos = Bytes.Length();
  // Passing the document as Root as well lets section heads create sections in it.
  IniParseText(Document, State, Document);
  return true;
}

bool IniLoadFromStreamBounded(TIniFile* Document, TStream* Stream, int64_t MaxSize, int32_t MaxLines,
                              int32_t MaxBlockHeads) {
  if (!Document) return false;
  Document->Clear();
  // Measured in stream bytes before anything is read; conversion to UTF-8 may change the length
  // afterwards.
  if (!Stream || Stream->GetSize() - Stream->GetPosition() > MaxSize) return false;
  TByteString Bytes;
  if (!LoadTextBytes(Stream, false, Bytes) || !IniLineCountWithin(Bytes, MaxLines, MaxBlockHeads)) return false;
  TIniParserParams State;
  State.Text = Bytes;
  State.EndPos = Bytes.Length();
  IniParseText(Document, State, Document);
  return true;
}

bool IniLoadFromFile(TIniFile* Document, const std::u16string& FileName) {
  if (!Document) return false;
  RefPtr<TStream> S = kvStream::ReadFile(FileName);
  if (!S) {
    Document->Clear();
    return false;
  }
  return IniLoadFromStream(Document, S);
}

namespace {
// The plain bytes of an escaped range; false when malformed.
bool DecodeEscaped(const TByteString& Bytes, int32_t Start, int32_t Count, TByteString& Out) {
  Out = TByteString();
  const ClipSpan C = Clip0(Bytes.Length(), Start, Count);
  std::vector<uint8_t> R;
  // Decoding never outgrows the input: "\\" shrinks to one byte and "\n" becomes the two bytes CR
  // LF.
  R.reserve(static_cast<size_t>(C.Count));
  for (int32_t I = C.Pos; I < C.Pos + C.Count; ++I) {
    const uint8_t B = Bytes.ByteAt(I);
    if (B != '\\') {
      R.push_back(B);
      continue;
    }
    // A lone backslash at the end is malformed. Out is assigned only after the whole range
    // decodes, so it stays empty on failure.
    if (I + 1 >= C.Pos + C.Count) return false;
    const uint8_t N = Bytes.ByteAt(++I);
    if (N == '\\') {
      R.push_back('\\');
    } else if (N == 'n') {
      R.push_back(13);
      R.push_back(10);
    } else {
      return false;
    }
  }
  Out = TByteString::Adopt(std::move(R));
  return true;
}
}  // namespace

TByteString DecodeValueBytes(const TByteString& Bytes, int32_t Start, int32_t Count) {
  TByteString R;
  // The result flag is dropped here, so callers cannot tell malformed input from an empty value;
  // IniLoadFromValueBytes needs that difference and calls DecodeEscaped itself.
  DecodeEscaped(Bytes, Start, Count, R);
  return R;
}

std::u16string DecodeValueText(const TByteString& Bytes) {
  return Utf8ToUnicodeTolerant(DecodeValueBytes(Bytes, 0, MaxCount));
}

bool IniLoadFromValueBytes(TIniFile* Document, const TByteString& Bytes) {
  if (!Document) return false;
  Document->Clear();
  TIniParserParams State;
  if (!DecodeEscaped(Bytes, 0, MaxCount, State.Text)) return false;
  State.EndPos = State.Text.Length();
  IniParseText(Document, State, Document);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

bool IniSaveToStream(TIniFile* Document, TStream* Stream, bool WriteBOM) {
  if (!Stream) return false;
  RefPtr<TStreamTextSaver> Saver = New<TStreamTextSaver>(Stream, false);
  try {
    if (WriteBOM) Saver->WriteBOM();
    if (Document) Document->Save(Saver, 0);
    // Finishing inside the try lets a failed last write reach the caller from here and not from
    // the saver's release.
    Saver->Finish();
  } catch (...) {
    // The saver's release must not write (and perhaps raise) again while this one unwinds.
    Saver->Stream = nullptr;
    Saver->Used = 0;
    throw;
  }
  return true;
}

bool IniSaveToFile(TIniFile* Document, const std::u16string& FileName) {
  RefPtr<TStream> S = kvStream::WriteFile(FileName, false);
  if (!S) return false;
  S->SetPosition(0);
  IniSaveToStream(Document, S, true);
  // Cuts off what remains of a longer earlier content: 300 bytes written over 500 leave 300. It
  // must follow the save, whose Finish has moved the position to the end of the new text.
  S->SetSize(S->GetPosition());
  return true;
}

TByteString IniSaveToValueBytes(TIniFile* Document) {
  RefPtr<TValueTextSaver> Saver = New<TValueTextSaver>();
  if (Document) Document->Save(Saver, 0);
  Saver->Finish();
  return Saver->GetBytes();
}

// Puts text on one line for DecodeValueText to reverse, though each break comes back as CR LF and
// control characters other than CR and LF are left out.
TByteString EncodeValueText(std::u16string_view Text) {
  std::string Out;
  const int32_t N = Length(Text);
  for (int32_t I = 0; I < N; ++I) {
    const char16_t C = Text[static_cast<size_t>(I)];
    if (C == u'\\') {
      Out += "\\\\";
    } else if (C == 13 || C == 10) {
      if (I + 1 < N) {
        const char16_t D = Text[static_cast<size_t>(I + 1)];
        // Two different break characters form one break, two equal ones are two: CR LF CR LF gives
        // "\n\n", and so does LF LF.
        if ((D == 13 || D == 10) && D != C) ++I;
      }
      Out += "\\n";
    } else if (C >= 32) {
      Out += UnicodeToUtf8Range(Text, I + 1, 1);
    }
  }
  return TByteString::FromString(Out);
}

void TextToParserState(TIniParserParams& State, TTextWriter* Writer) {
  RefPtr<TBytesTextSaver> Saver = New<TBytesTextSaver>();
  Saver->WriteItem(Writer);
  Saver->Finish();
  // Resets the name, value and line fields left from an earlier parse. A null Writer gives an
  // empty range.
  State = TIniParserParams();
  State.Text = Saver->GetBytes();
  State.Pos = 0;
  State.EndPos = State.Text.Length();
}

}  // namespace app
