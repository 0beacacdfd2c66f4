// File streams and the file hooks of the stream module.
#include "foundation/kxFileStream.h"

#include <algorithm>
#include <vector>

#include "foundation/kvCaseFolding.h"
#include "foundation/kxFileUtils.h"

namespace app {

namespace {
// Runs Fn; a failure of the file layer reaches the caller as stream exception E with the same
// message, anything else as E with its default message.
template <class E, class F>
auto AsStreamError(F&& Fn) -> decltype(Fn()) {
  try {
    return Fn();
  } catch (const EStreamError&) {
    // Passed on unchanged, so a more specific stream exception keeps its type instead of being
    // rebuilt as E.
    throw;
  } catch (const Exception& X) {
    throw E(X.GetMessage());
  } catch (...) {
    throw E();
  }
}
}  // namespace

TFileStream::TFileStream(const std::u16string& AFileName, uint32_t AAccess, uint8_t AShare, uint8_t Creation) {
  Open(AFileName, AAccess, AShare, Creation);
}

// The old file is closed first and Handle is assigned only once FileOpen returns. If opening
// raises, the stream is therefore left closed with an empty FileName, not still attached to the
// previous file.
void TFileStream::Open(const std::u16string& AFileName, uint32_t AAccess, uint8_t AShare, uint8_t Creation) {
  CloseFile();
  Handle = FileOpen(AFileName, AAccess, AShare, Creation);
  FileName = AFileName;
  Access = AAccess;
  Share = AShare;
}

void TFileStream::CloseFile() {
  if (!IsOpen()) return;
  void* H = Handle;
  // Marked closed before FileClose runs, so if that call raises, a later CloseFile or Dispose does
  // not close the same handle twice.
  Handle = InvalidHandleValue();
  FileName.clear();
  FileClose(H);
}

void TFileStream::Dispose() {
  CloseFile();
  inherited::Dispose();
}

int64_t TFileStream::GetPosition() {
  // A seek of zero bytes from the current place reports the position without moving it.
  return AsStreamError<EStreamError>([&] { return FileSeek(Handle, 0, FileCurrent); });
}

void TFileStream::SetPosition(int64_t P) {
  AsStreamError<EStreamSeekError>([&] { FileSeek(Handle, P, FileBegin); });
}

int64_t TFileStream::GetSize() {
  return AsStreamError<EStreamError>([&] { return FileGetSize(Handle); });
}

void TFileStream::SetSize(int64_t N) {
  AsStreamError<EStreamError>([&] { FileSetSize(Handle, N); });
}

void TFileStream::Clear() {
  AsStreamError<EStreamError>([&] {
    // A closed stream is left alone here, while the size and position calls hand their handle to
    // the file layer unchecked.
    if (IsOpen()) FileTruncate(Handle, 0, 0);
  });
}

int32_t TFileStream::Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  // Only bytes inside the caller's buffer are handed to the system.
  if (Offset < 0 || Offset > High) return 0;
  // High is the last valid index, not a length. With High 9, Offset 6 and Count 10, only 4 bytes
  // are requested. An empty buffer has High -1, so the check above already returned 0.
  Count = std::min(Count, High + 1 - Offset);
  return AsStreamError<EStreamReadError>([&] { return FileRead(Handle, Buffer, Offset, Count); });
}

int32_t TFileStream::Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  if (Offset < 0 || Offset > High) return 0;
  Count = std::min(Count, High + 1 - Offset);
  return AsStreamError<EStreamWriteError>([&] { return FileWrite(Handle, Buffer, Offset, Count); });
}

// Copies from the current position of Source to the current position of this file, and returns the
// bytes actually copied, which is less than Count when Source ends early. A Count below 1 copies
// nothing.
int64_t TFileStream::CopyFrom(TStream* Source, int64_t Count) {
  if (!IsOpen()) return 0;
  const int64_t SrcSize = Source->GetSize();
  // N only picks the buffer size; the loop is bounded by Count and by what Read delivers. A
  // negative source size keeps this start value, one above the small-copy limit, and so gets a
  // buffer of 1048577 bytes. With 1048576 bytes or fewer to copy the buffer is 32768, with 5000000
  // it is exactly that, and 20000000 is capped at 8388608.
  int64_t N = 1048577;
  if (SrcSize >= 0) N = std::min(Count, SrcSize - Source->GetPosition());
  const int32_t BufSize = N <= 1048576 ? 32768 : static_cast<int32_t>(std::min<int64_t>(N, 8388608));
  std::vector<uint8_t> Buffer(static_cast<size_t>(BufSize));
  int64_t Total = 0;
  while (Count >= 1) {
    const int32_t Chunk = static_cast<int32_t>(std::min<int64_t>(Count, BufSize));
    const int32_t Got = Source->Read(Buffer.data(), BufSize - 1, 0, Chunk);
    if (Got <= 0) break;
    // A short write would silently drop data; it is a write failure.
    if (Write(Buffer.data(), BufSize - 1, 0, Got) != Got) throw EStreamWriteError();
    Total += Got;
    Count -= Got;
  }
  return Total;
}

bool FreeStreamVar(RefPtr<TStream>& Stream) {
  if (!Stream) return false;
  Stream.Reset();
  return true;
}

// A missing file and a failed open both give null, so the caller must test the result and cannot
// tell the two apart.
RefPtr<TStream> OpenFileForRead(const std::u16string& Name) {
  if (!FileExists(Name)) return nullptr;
  RefPtr<TStream> S;
  try {
    S = New<TFileStream>(Name, GenericRead, static_cast<uint8_t>(FileShareRead), static_cast<uint8_t>(OpenExisting));
  } catch (const Exception&) {
    FreeStreamVar(S);
  }
  return S;
}

RefPtr<TStream> CreateFileForWrite(const std::u16string& Name, bool Truncate) {
  RefPtr<TStream> S;
  try {
    // CreateAlways empties an existing file, while OpenAlways keeps its contents; both create a
    // missing one. Others may read the file while it is open for writing.
    S = New<TFileStream>(Name, GenericRead | GenericWrite, static_cast<uint8_t>(FileShareRead),
                         static_cast<uint8_t>(Truncate ? CreateAlways : OpenAlways));
  } catch (const Exception&) {
    FreeStreamVar(S);
  }
  return S;
}

RefPtr<TStream> OpenFileOrResource(const std::u16string& Name) {
  if (Length(Name) >= 4 && SameTextFolded(std::u16string_view(Name).substr(0, 4), u"RES:")) {
    std::u16string Res = Name.substr(4);
    const int32_t Dot = Pos1(u'.', Res);
    // An extension is cut off: "RES:logo.png" gives "logo.png", the dot is at 5, and "logo" is
    // looked up. A dot in first place is kept, since cutting there would leave no name.
    if (Dot > 1) Res = SubStr1(Res, 1, Dot - 1);
    return LoadResourceStream(Res, 10);
  }
  return OpenFileForRead(Name);
}

// Unlike CreateFileForWrite, a file that cannot be opened raises here; the result is never false.
bool SaveStreamToFile(TStream* Stream, const std::u16string& Name) {
  RefPtr<TFileStream> F = New<TFileStream>(Name, GenericWrite, static_cast<uint8_t>(FileShareRead),
                                           static_cast<uint8_t>(CreateAlways));
  F->LoadFromStream(Stream);
  // Drops the reference held here before returning, so the file is not kept open by this function
  // once the caller sees true.
  F.Reset();
  return true;
}

void Initialize_kxFileStream() {
  Initialize_kxFileUtils();
  // Until these assignments run, the stream module's hooks do not lead here, so this must come
  // before code that opens files or "RES:" names through them.
  kvStream::ReadFile = &OpenFileOrResource;
  kvStream::WriteFile = &CreateFileForWrite;
}

}  // namespace app
