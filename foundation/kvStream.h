// The system's own stream classes: the abstract TStream with its typed little- and big-endian
// helpers, the growable TMemoryStream, TStringStream over an 8-bit string, and the two hooks
// through which any module opens a named file as a stream without depending on the file module.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kxExceptions.h"

namespace app {

class EStreamError : public TCommonException {
  using TCommonException::TCommonException;
};
class EStreamReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EStreamWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class EStreamSeekError : public EStreamError {
  using EStreamError::EStreamError;
};

// Positions and sizes are 64-bit (a size of -1 cannot be told in advance); transfer counts are
// 32-bit. Buffers are passed with their highest valid index (High) and a start offset.
class TStream : public TRefObject {
  using inherited = TRefObject;

public:
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t P) = 0;
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t N) = 0;
  virtual int64_t GetRemaining();
  // Replaces the whole content with Source's; Source's position is restored on every path.
  virtual void LoadFromStream(TStream* Source);
  virtual void Clear();
  // Copies Count bytes from Source's current position; returns the bytes written.
  virtual int64_t CopyFrom(TStream* Source, int64_t Count);
  // Up to Count bytes into Buffer[Offset ..]; returns the bytes read.
  virtual int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) = 0;
  // Count bytes from Buffer[Offset ..]; returns the bytes written.
  virtual int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) = 0;
  virtual int32_t WriteData(const void* Buffer, int32_t High, int32_t Count);
  // Count bytes from Start (clipped to the content), when the stream holds them in memory that
  // a string can share: they are read in place, without a copy, and stay alive with the string.
  // Empty when the stream holds no such memory (the default).
  virtual TByteString SharedBytes(int64_t Start, int64_t Count);

  // Read with Offset 0 into a buffer of Count bytes; no check of the count.
  int32_t ReadData(void* Buffer, int32_t Count);
  int32_t WriteData(const void* Buffer, int32_t Count) { return WriteData(Buffer, Count - 1, Count); }

  // The lock of this stream in its role as a source shared by adapters (windows, inflaters,
  // caches, ciphers), which the loader, audio and video threads read at once. Each adapter keeps
  // a position of its own and holds this lock only while it places the stream there and moves
  // one piece of data (see TPositionedSource), never across a call-back; so adapters over one
  // source never read each other's bytes. The stream owns the lock; it is not recursive.
  std::mutex& SourceLock() { return FSourceLock; }

  // Typed readers raise EStreamReadError when fewer bytes than their width arrive.
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint16_t ReadWordBE();
  int16_t ReadSmallIntBE();
  int32_t ReadLongInt();
  uint32_t ReadDWord();
  uint32_t ReadDWordBE();
  int64_t ReadInt64();
  float ReadSingle();
  // Typed and string writers raise EStreamWriteError when the stream takes fewer bytes.
  void WriteByte(uint8_t V);
  void WriteWord(uint16_t V);
  void WriteLongInt(int32_t V);
  void WriteDWord(uint32_t V);
  void WriteSingle(float V);
  void WriteAnsiString(const std::string& S);
  void WriteAnsiChars(const std::string& S, int32_t Start, int32_t Count);
  void WriteUnicodeString(const std::u16string& S);
  void WriteUnicodeChars(const std::u16string& S, int32_t Start, int32_t Count);
  // Read into the existing string from the 1-based Start without resizing it; return the
  // bytes (code units) read.
  int32_t ReadAnsiChars(std::string& S, int32_t Start, int32_t Count);
  int32_t ReadUnicodeChars(std::u16string& S, int32_t Start, int32_t Count);

  // Exactly Count bytes into Buffer (nothing to do for Count <= 0): TryReadExact answers false
  // when fewer arrive, ReadExact raises EStreamReadError (default message), as every typed
  // reader does.
  bool TryReadExact(void* Buffer, int32_t Count);
  void ReadExact(void* Buffer, int32_t Count);

private:
  void WriteExact(const void* Buffer, int32_t Count);

  std::mutex FSourceLock;
};

// The bytes a reader may still expect after the position: GetRemaining, or INT64_MAX when the
// stream cannot tell its size. For checks before an allocation; the reads still find the end.
int64_t MaxRemaining(TStream* S);

// An adapter's access to its source for one transfer: holds the source's lock and places the
// source at the adapter's own position. A source already there is not moved, since some
// sources (decompressors) cannot seek to where they stand.
class TPositionedSource {
public:
  TPositionedSource(TStream* Source, int64_t Position);
  TPositionedSource(const TPositionedSource&) = delete;
  TPositionedSource& operator=(const TPositionedSource&) = delete;

  TStream* operator->() const { return FSource; }

private:
  std::lock_guard<std::mutex> FGuard;
  TStream* FSource;
};

// A stream in a growable byte array. Data's length is the capacity, at least Size.
class TMemoryStream : public TStream {
  using inherited = TStream;

public:
  int32_t Size = 0;
  int32_t Position = 0;
  std::vector<uint8_t> Data;

  int64_t GetPosition() override;
  void SetPosition(int64_t P) override;
  int64_t GetSize() override;
  void SetSize(int64_t N) override;
  void Clear() override;
  int64_t CopyFrom(TStream* Source, int64_t Count) override;
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;

  int32_t Capacity() const { return static_cast<int32_t>(Data.size()); }

protected:
  // Makes room for NewSize bytes and raises Size to it; false when the size is not allowed or
  // memory cannot be had.
  bool Grow(int64_t NewSize);
  void Dispose() override;
};

// A stream over an 8-bit string, which serves as its data array (its length is the capacity).
class TStringStream : public TStream {
  using inherited = TStream;

public:
  int32_t Size = 0;
  int32_t Position = 0;
  std::string Data;

  explicit TStringStream(std::string S);

  // The Size bytes of content.
  std::string DataString() const { return Data.substr(0, static_cast<size_t>(Size)); }

  int64_t GetPosition() override;
  void SetPosition(int64_t P) override;
  int64_t GetSize() override;
  void SetSize(int64_t N) override;
  void Clear() override;
  int64_t CopyFrom(TStream* Source, int64_t Count) override;
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;

protected:
  bool Grow(int64_t NewSize);
  void Dispose() override;
};

namespace kvStream {
// Opens a file (or a program resource) for reading; null when it cannot be opened.
using TReadFileHook = RefPtr<TStream> (*)(const std::u16string& FileName);
// Creates or opens a file for writing; null when it cannot be opened.
using TWriteFileHook = RefPtr<TStream> (*)(const std::u16string& FileName, bool Truncate);

// Fail an assertion until the file-stream module installs its functions.
extern constinit TReadFileHook ReadFile;
extern constinit TWriteFileHook WriteFile;
}  // namespace kvStream

// The whole content of a file through kvStream::ReadFile; true when every byte was read.
bool LoadFileBytes(const std::u16string& FileName, std::vector<uint8_t>& Bytes);

}  // namespace app
