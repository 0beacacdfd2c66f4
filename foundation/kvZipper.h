// ZIP archive reader: finds the end records (with ZIP64), reads the central directory and
// extracts stored and deflated entries to files below an output folder or to streams the
// caller supplies. Archives are outside input: every size is checked before it is used,
// entry names that would leave the output folder are never written, and each entry's data
// is checked against its CRC-32.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DateUtils.h"
#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "foundation/kvStrings.h"

namespace app {

class EZipError : public Exception {
  using Exception::Exception;
};

class TZipFileEntry : public TRefObject {
  using inherited = TRefObject;

public:
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
  uint32_t CRC32 = 0;
  int64_t HdrPos = 0;
  uint16_t BitFlags = 0;
  TDateTime DateTime = 0;
  uint8_t OS = 0;
  uint32_t Attributes = 0;
  int32_t CompressionLevel = -1;  // the deflate library's default level; not used when reading

  TZipFileEntry();

  const std::string& GetArchiveFileName() const { return FArchiveFileName; }
  const std::string& GetDiskFileName() const { return FDiskFileName; }
  void SetArchiveFileName(const std::string& Value);
  void SetDiskFileName(const std::string& Value);
  bool IsDirectory() const;
  bool IsLink() const;
  virtual void Assign(const TZipFileEntry* Source);

private:
  std::string FArchiveFileName;  // "/" separators
  std::string FDiskFileName;     // "\" separators
};

class TFullZipFileEntry : public TZipFileEntry {
  using inherited = TZipFileEntry;
};

class TFullZipFileEntries : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TFullZipFileEntry>> Items;
  int32_t Count() const { return Length(Items); }
  TFullZipFileEntry* Get(int32_t I) const {
    return I >= 0 && I < Count() ? Items[static_cast<size_t>(I)].Get() : nullptr;
  }
  TFullZipFileEntry* Add();
  void Clear() { Items.clear(); }

protected:
  void Dispose() override;
};

using TZipProgressEvent = Method<void(void* Sender, int64_t Position, int64_t Total)>;

class TDeCompressor {
public:
  TStream* Input = nullptr;   // not owned
  TStream* Output = nullptr;  // not owned
  uint32_t Crc32Val = 0xFFFFFFFFu;
  int32_t BufferSize = 0;
  int32_t Percent = 0;
  TZipProgressEvent OnProgress;
  void* Sender = nullptr;

  TDeCompressor(TStream* AInput, TStream* AOutput, int32_t ABufferSize);
  virtual ~TDeCompressor() = default;
  virtual void DeCompress() = 0;
  virtual uint16_t ZipID() const = 0;
};

class TInflater : public TDeCompressor {
  using inherited = TDeCompressor;

public:
  using TDeCompressor::TDeCompressor;
  void DeCompress() override;
  uint16_t ZipID() const override { return 8; }
};

// CRC-32 (reflected polynomial 0xEDB88320, zlib's) over Count bytes, continuing from Crc; the
// register is not inverted here: start from 0xFFFFFFFF and invert the final value.
uint32_t UpdateCrc32(uint32_t Crc, const uint8_t* Data, int32_t Count);

// The standard object root's kind: a plain object, held by value or by unique_ptr.
class TUnZipper {
public:
  using TOpenInputStream = Method<RefPtr<TStream>(void* Sender)>;
  using TStreamEvent = Method<void(void* Sender, TStream* Stream)>;
  using TCreateStream = Method<RefPtr<TStream>(void* Sender, TFullZipFileEntry* Item)>;
  using TCreateFileStream = Method<RefPtr<TStream>(void* Sender, const std::string& FileName, uint32_t Mode)>;
  using TFileEvent = Method<void(void* Sender, const std::string& FileName)>;
  using TEndFileEvent = Method<void(void* Sender, double Ratio)>;

  std::string FileName;
  std::string OutputPath;
  RefPtr<TStringList> Files;
  RefPtr<TFullZipFileEntries> Entries;
  int32_t BufSize = 16384;
  int32_t Percent = 1;
  bool Unzipping = false;
  std::string FileComment;

  TOpenInputStream OnOpenInputStream;
  TStreamEvent OnCloseInputStream;
  TCreateStream OnCreateStream;
  TCreateFileStream OnCreateFileStream;
  TStreamEvent OnDoneStream;
  TFileEvent OnStartFile;
  TEndFileEvent OnEndFile;
  TZipProgressEvent OnProgress;

  TUnZipper();
  virtual ~TUnZipper();
  TUnZipper(const TUnZipper&) = delete;
  TUnZipper& operator=(const TUnZipper&) = delete;

  virtual void UnZipOneFile(TFullZipFileEntry* Item);
  virtual std::unique_ptr<TDeCompressor> CreateDecompressor(TFullZipFileEntry* Item, uint16_t Method, TStream* Input,
                                                            TStream* Output);
  virtual void UnZipAllFiles();
  void SetFileName(const std::string& Value);
  void SetOutputPath(const std::string& Value);
  void Clear();

private:
  RefPtr<TStream> FInput;
  // The current local header's values (cleared before each one is read).
  uint16_t FLocalMethod = 0;
  uint64_t FLocalCompressed = 0, FLocalUncompressed = 0;
  uint64_t FLocalZip64Compressed = 0, FLocalZip64Uncompressed = 0;

  [[noreturn]] void Corrupt() const;
  void ReadEndRecords(int64_t& EndPos, int64_t& Zip64Pos);
  void ReadCentralDirectory(int64_t EndPos, int64_t Zip64Pos);
  void ReadLocalHeader(TFullZipFileEntry* Item);
  void CloseInput();
  RefPtr<TStream> OpenOutput(TFullZipFileEntry* Item, const std::string& OutName, bool& Custom, bool& OwnFile);
  void Fill(TFullZipFileEntry* Item, TStream* Out);
  void SetOutputFileFacts(TFullZipFileEntry* Item, const std::string& OutName);
};

}  // namespace app
