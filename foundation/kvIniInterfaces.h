// Text output of INI documents (buffered UTF-8 savers with indentation and CR LF, to a stream
// or a byte array) and the loaders that bring INI text in from a stream, a file or an escaped
// one-line value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvStream.h"

namespace app {

class TTextSaver;
class TIniFile;
struct TIniParserParams;

// Anything that can write itself as text through a saver.
class TTextWriter : public TRefObject {
  using inherited = TRefObject;

public:
  virtual void WriteTo(TTextSaver* Saver) = 0;
};

class TTextSaver : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<uint8_t> Buffer;
  int32_t Used = 0;
  int32_t Capacity = 0;

  // Makes room when Used reaches Capacity.
  virtual void FlushBuffer() = 0;
  virtual void Finish() {}
  virtual void WriteItem(TTextWriter* Writer);
  virtual void WriteBOM();
  virtual void WriteIndent(int32_t N);
  // UTF-16 units of S from the 1-based Start, clipped, each unit encoded by itself.
  virtual void WriteText(std::u16string_view S, int32_t Start, int32_t Count);
  virtual void WriteLine(std::u16string_view S);
  virtual void LineBreak();
  // Raw bytes from the 0-based Start, clipped.
  virtual void WriteBytes(const TByteString& Bytes, int32_t Start, int32_t Count);

  void WriteAscii(std::string_view S);

protected:
  void WriteRaw(const uint8_t* P, int32_t N);
  void Dispose() override;
};

class TStreamTextSaver : public TTextSaver {
  using inherited = TTextSaver;

public:
  TStream* Stream = nullptr;
  bool OwnsStream = false;
  RefPtr<TStream> FOwnedStream;  // the reference kept while OwnsStream

  TStreamTextSaver(TStream* AStream, bool AOwnsStream);
  void FlushBuffer() override;
  void Finish() override;
};

class TBytesTextSaver : public TTextSaver {
  using inherited = TTextSaver;

public:
  void FlushBuffer() override;
  // Buffer then holds exactly the text written.
  void Finish() override;
  TByteString GetBytes() const;
};

// Reads the stream from its position to its end as UTF-8 bytes. 0 failure, 1 no byte-order
// mark (converted from CodePage unless it is 65001), 2 UTF-16LE, 3 UTF-8 with mark.
int32_t ReadStreamText(TByteString& Bytes, TStream* Stream, uint32_t CodePage);
bool LoadTextBytes(TStream* Stream, bool FreeStream, TByteString& Bytes);

bool IniLoadFromStream(TIniFile* Document, TStream* Stream);
// IniLoadFromStream for text from outside whose tree must stay affordable: false, with the
// document left empty, when the stream holds more than MaxSize bytes from its position or the
// text more than MaxLines lines or MaxBlockHeads section and object heads (counted before
// anything is parsed).
bool IniLoadFromStreamBounded(TIniFile* Document, TStream* Stream, int64_t MaxSize, int32_t MaxLines,
                              int32_t MaxBlockHeads = MaxCount);
bool IniLoadFromFile(TIniFile* Document, const std::u16string& FileName);
bool IniLoadFromValueBytes(TIniFile* Document, const TByteString& Bytes);
// The plain bytes of an escaped range; empty when malformed.
TByteString DecodeValueBytes(const TByteString& Bytes, int32_t Start, int32_t Count);
std::u16string DecodeValueText(const TByteString& Bytes);

bool IniSaveToStream(TIniFile* Document, TStream* Stream, bool WriteBOM);
bool IniSaveToFile(TIniFile* Document, const std::u16string& FileName);
TByteString IniSaveToValueBytes(TIniFile* Document);
TByteString EncodeValueText(std::u16string_view Text);
// The writer's text as a reading state over all of it.
void TextToParserState(TIniParserParams& State, TTextWriter* Writer);

}  // namespace app
