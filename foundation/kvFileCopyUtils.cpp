// File and folder copier.
#include "foundation/kvFileCopyUtils.h"

#include "foundation/BaseUtils.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"

namespace app {

// Copies single files and whole folder trees through a block buffer kept between calls. CopyFile
// settles its refusals before opening the destination, then writes block by block and deletes the
// destination again if the copy ends with a nonzero code. CopyFolder handles subfolders first and
// then passes each file to CopyFile. All levels share the caller's list and add to the same
// FilesCopied and Total, which are not reset here. Counting mode makes the same walk but only adds
// up sizes.
void TFileCopier::Dispose() {
  Buffer.clear();
  Buffer.shrink_to_fit();
  inherited::Dispose();
}

int32_t TFileCopier::CopyFile(const std::u16string& Source, const std::u16string& Dest) {
  uint16_t SrcAttr = 0;
  if (!TryGetFileAttributes(Source, SrcAttr) || (SrcAttr & FileAttributeDirectory) != 0) return 2;
  RefPtr<TFileStream> In = New<TFileStream>(Source, GenericRead, static_cast<uint8_t>(FileShareRead),
                                            static_cast<uint8_t>(OpenExisting));
  const int64_t Size = In->GetSize();
  TFileParams Params;
  GetFileParams(Source, Params);

  uint16_t DestAttr = 0;
  if (TryGetFileAttributes(Dest, DestAttr)) {
    // Every refusal returns here, before anything at Dest has been touched.
    if ((DestAttr & FileAttributeDirectory) != 0) return 3;
    if (!Overwrite) {
      if (!OnConfirmOverwrite) return 3;
      if (!OnConfirmOverwrite(this, Source, Dest)) return 1;
    }
    // Windows refuses to recreate a read-only file, so its attributes are cleared first.
    if (!CountOnly && (DestAttr & FileAttributeReadOnly) != 0 && !SetFileAttributesSafe(Dest, 0)) return 3;
  }
  if (CountOnly) {
    Total += Size;
    return 0;
  }

  // From here on Dest is this call's own file: on any failure it is removed again.
  RefPtr<TFileStream> Out;
  int32_t Code = 3;
  bool Cancel = false;
  Out = New<TFileStream>(Dest, GenericWrite, static_cast<uint8_t>(FileShareRead), static_cast<uint8_t>(CreateAlways));
  try {
    Out->SetSize(Size);
    Out->SetPosition(0);
    // A BufferSize of 1000 is raised to 16384. The buffer is reallocated only when the block size
    // changes.
    const int32_t Block = Clamp(BufferSize, 16384, 16777216);
    if (Length(Buffer) != Block) Buffer.assign(static_cast<size_t>(Block), 0);
    int64_t Position = 0;
    Code = 0;
    while (Position < Size) {
      if (OnProgress) OnProgress(this, Source, Dest, Position, Size, Cancel);
      if (Cancel) break;
      // The minimum is taken in 64 bits before narrowing. With 65536-byte blocks, a file of 100000
      // bytes is read as 65536 and then 34464.
      const int32_t Want = static_cast<int32_t>(std::min<int64_t>(Block, Size - Position));
      const int32_t Got = In->Read(Buffer.data(), Block - 1, 0, Want);
      if (Got <= 0) {
        Code = 4;
        break;
      }
      if (Out->Write(Buffer.data(), Block - 1, 0, Got) != Got) {
        Code = 5;
        break;
      }
      Total += Got;
      Position += Got;
    }
    if (Code == 0) {
      if (OnProgress) OnProgress(this, Source, Dest, Size, Size, Cancel);
      if (Cancel) Code = 1;
    }
  } catch (...) {
    // The handle has to be closed before the file can be deleted. A failure to delete is swallowed
    // so that the original exception is the one rethrown.
    Out.Reset();
    try {
      DeleteFileForced(Dest);
    } catch (const Exception&) {
    }
    throw;
  }
  try {
    Out->CloseFile();
  } catch (const Exception&) {
    // A failed close counts as a write error, but an earlier code is kept.
    if (Code == 0) Code = 5;
  }
  Out.Reset();
  if (Code == 0) {
    // Times are set after the close, since writing would have changed them.
    if (CopyTimes) SetFileTimes(Dest, Params.CreationTime, Params.LastAccessTime, Params.LastWriteTime);
    if (CopyAttributes) SetFileAttributesSafe(Dest, SrcAttr);
  } else {
    DeleteFileForced(Dest);
  }
  return Code;
}

bool TFileCopier::CopyFolder(const std::u16string& SourceFolder, const std::u16string& DestFolder, TList* List) {
  const int32_t Start = List->Count;
  // This level owns the entries from Start on, and the guard frees them on every way out.
  ScopeExit Trim([&] {
    while (List->Count > Start) Free(List->ExtractAt(List->Count - 1));
  });
  try {
    ListFolder(SourceFolder, List);
  } catch (const EFileError&) {
  }
  if (!CountOnly && !ForceDirectories(DestFolder)) return false;
  bool Result = true;
  // Nested calls append beyond End and trim back to it, so both loops see the same entries.
  const int32_t End = List->Count;
  for (int32_t I = Start; I < End; ++I) {
    TFileInfo* F = static_cast<TFileInfo*>(List->Get(I));
    if (!F->Params.IsDirectory || (OnFilter && !OnFilter(this, SourceFolder, F))) continue;
    // Names are appended directly, so folder paths must end in a backslash.
    const std::u16string S = SourceFolder + F->Params.Name + u"\\";
    const std::u16string D = DestFolder + F->Params.Name + u"\\";
    if (!CopyFolder(S, D, List)) {
      Result = false;
    } else if (!CountOnly) {
      // Done after the recursion, because filling the folder changes its last write time.
      if (CopyAttributes) SetFileAttributesSafe(D, F->Params.Attributes);
      if (CopyTimes) SetFileTimes(D, F->Params.CreationTime, F->Params.LastAccessTime, F->Params.LastWriteTime);
    }
  }
  for (int32_t I = Start; I < End; ++I) {
    TFileInfo* F = static_cast<TFileInfo*>(List->Get(I));
    if (!F->IsFile || (OnFilter && !OnFilter(this, SourceFolder, F))) continue;
    // Any nonzero code, a declined overwrite included, makes the result false, but the remaining
    // files are still tried.
    if (CopyFile(SourceFolder + F->Params.Name, DestFolder + F->Params.Name) == 0)
      ++FilesCopied;
    else
      Result = false;
  }
  return Result;
}

int32_t CopyOneFile(const std::u16string& Source, const std::u16string& Dest, bool CopyAttributes, bool CopyTimes,
                    bool Overwrite) {
  // This copier has no callbacks, so without Overwrite an existing destination gives 3.
  RefPtr<TFileCopier> C = New<TFileCopier>();
  C->CopyAttributes = CopyAttributes;
  C->CopyTimes = CopyTimes;
  C->Overwrite = Overwrite;
  return C->CopyFile(Source, Dest);
}

}  // namespace app
