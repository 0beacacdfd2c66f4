// Copies files and folder trees through one reused block buffer, with progress, a question
// before overwriting, a counting-only mode, and attributes and times carried over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "foundation/kxFileUtilsEx.h"

namespace app {

class TFileCopier : public TRefObject {
  using inherited = TRefObject;

public:
  using TConfirmOverwrite = Method<bool(void* Sender, const std::u16string& Source, const std::u16string& Dest)>;
  using TCopyProgress = Method<void(void* Sender, const std::u16string& Source, const std::u16string& Dest,
                                    int64_t Position, int64_t Size, bool& Cancel)>;
  using TCopyFilter = Method<bool(void* Sender, const std::u16string& SourceFolder, TFileInfo* Item)>;

  std::vector<uint8_t> Buffer;
  int32_t BufferSize = 65536;
  bool CopyAttributes = true;
  bool CopyTimes = true;
  bool Overwrite = false;
  bool CountOnly = false;
  int32_t FilesCopied = 0;
  int64_t Total = 0;
  TConfirmOverwrite OnConfirmOverwrite;
  TCopyProgress OnProgress;
  TCopyFilter OnFilter;

  virtual bool CopyFolder(const std::u16string& SourceFolder, const std::u16string& DestFolder, TList* List);
  // 0 copied (or counted); 1 cancelled or declined; 2 source missing or a folder; 3 the
  // destination is a folder, may not be overwritten or cannot be made writable; 4 a read gave
  // no data; 5 a short write or a failed close.
  virtual int32_t CopyFile(const std::u16string& Source, const std::u16string& Dest);

protected:
  void Dispose() override;
};

int32_t CopyOneFile(const std::u16string& Source, const std::u16string& Dest, bool CopyAttributes, bool CopyTimes,
                    bool Overwrite);

}  // namespace app
