// File backing for the framework streams: TFileStream over an operating-system file handle,
// TResourceStream holding a program resource, and the functions installed into the stream
// module's file hooks ("RES:name" opens a resource compiled into the program).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kvStream.h"
#include "foundation/winFileAPI.h"

namespace app {

class TFileStream : public TStream {
  using inherited = TStream;

public:
  void* Handle = InvalidHandleValue();  // INVALID_HANDLE_VALUE when no file is open
  uint32_t Access = 0;
  uint8_t Share = 0;
  std::u16string FileName;

  TFileStream() = default;
  // Raises EFileOpenError when the file cannot be opened.
  TFileStream(const std::u16string& FileName, uint32_t Access, uint8_t Share, uint8_t Creation);

  void Open(const std::u16string& FileName, uint32_t Access, uint8_t Share, uint8_t Creation);
  void CloseFile();
  bool IsOpen() const { return Handle != InvalidHandleValue(); }

  int64_t GetPosition() override;
  void SetPosition(int64_t P) override;
  int64_t GetSize() override;
  void SetSize(int64_t N) override;
  void Clear() override;
  int64_t CopyFrom(TStream* Source, int64_t Count) override;
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;

protected:
  void Dispose() override;
};

class TResourceStream : public TMemoryStream {
  using inherited = TMemoryStream;
};

RefPtr<TStream> OpenFileForRead(const std::u16string& Name);
RefPtr<TStream> CreateFileForWrite(const std::u16string& Name, bool Truncate);
RefPtr<TStream> OpenFileOrResource(const std::u16string& Name);
// A copy of a resource of the program's own module; null when it cannot be had. Type is the
// numeric resource type (10 = RCDATA).
RefPtr<TStream> LoadResourceStream(const std::u16string& Name, uint32_t Type);
bool SaveStreamToFile(TStream* Stream, const std::u16string& Name);
// Frees the stream held in the variable and clears it; true when one was held.
bool FreeStreamVar(RefPtr<TStream>& Stream);

void Initialize_kxFileStream();

}  // namespace app
