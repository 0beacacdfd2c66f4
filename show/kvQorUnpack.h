// Reader of the show container: the trailer found from the end of a program or show file, the
// compressed directory of stored entries, and entry streams by storage method.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"

namespace app {

// Texts the reader reports as its error text.
inline constexpr char16_t SQorFileNotFound[] = u"Slideshow File not Found";
inline constexpr char16_t SQorFileDamaged[] = u"Slide-show File Damaged";

// The cipher key of enciphered (method 2) entries. It must equal the authoring side's key and
// is supplied by the program's configuration, never built into the code and never logged.
// Without a key, enciphered entries cannot be opened.
void SetContainerKey(const std::string& Key);
std::string GetContainerKey();

// Inflated entries and directories larger than this are treated as damaged (raw deflate never
// expands more than 1032-fold, so a stored size also bounds its inflated size). Set once at
// start-up; tests lower it.
extern int64_t MaxInflatedEntrySize;

class TUnpackStruc : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TIniFile> Ini = New<TIniFile>();

protected:
  void Dispose() override;
};

class TQorUnpack : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TStream> FileStream;
  int64_t EndPos = 0;
  int64_t EntryShift = 0;
  RefPtr<TUnpackStruc> Directory;
  std::u16string FileName;
  std::u16string Version;
  std::u16string ErrorText;
  std::string Key;

  // A directory that cannot be inflated or read raises out of the constructor.
  explicit TQorUnpack(const std::u16string& AFileName);

  bool IsValid() const { return FileStream != nullptr; }
  bool ReadDirectory();
  bool FindEntry(const std::u16string& Name, int64_t& Position, int64_t& Size, int32_t& Method);
  RefPtr<TStream> ReopenFile();
  RefPtr<TStream> OpenEntry(int64_t Position, int64_t Size, int32_t Method);
  void Close();

protected:
  void Dispose() override;
};

// "[" to "<", "]" to ">", characters below U+0020 to "#" and two upper-case hex digits.
std::u16string EscapeSectionName(const std::u16string& Name);

// The trailer search on Stream: true when the tag was found, with EndPos and Delta (the amount
// the directory position moved since the container was written).
bool FindContainerTrailer(TStream* Stream, int64_t& EndPos, int64_t& Delta);

// The stream of one stored entry; nil without a source or, for method 2, without a key.
// Raises when the window does not lie inside the source or the data does not inflate.
RefPtr<TStream> OpenContainerEntry(TStream* Source, int64_t Position, int64_t Size, int32_t Method,
                                   bool OwnsSource, const std::string& Key);

bool ProbeContainerFile(const std::u16string& FileName, std::u16string& Version);

// The unpack of FileName for whoever opens a show: a damaged container whose constructor
// raised gives nil with "Slide-show File Damaged" in ErrorText; otherwise the unpack (which
// may be invalid, with its own ErrorText).
RefPtr<TQorUnpack> OpenQorUnpack(const std::u16string& FileName, std::u16string& ErrorText);

}  // namespace app
