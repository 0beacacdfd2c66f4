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

// Inflated entries larger than this are treated as damaged (raw deflate never expands more
// than 1032-fold, so a stored size also bounds its inflated size). Set once at start-up; tests
// lower it.
extern int64_t MaxInflatedEntrySize;
// Deflated entries that inflate to more than this are inflated as they are read (a pass that
// keeps nothing measures them when they are opened) instead of into memory, so that a picture of
// hundreds of megabytes in a small entry is decoded without its whole data in memory. 64 MB;
// tests lower it.
extern int64_t StreamedEntrySize;

// Bounds of the directory, beyond which a container is "Slide-show File Damaged". A directory
// is parsed whole when the show opens, at about 70 bytes of memory per byte of short lines, so
// it needs bounds of its own, far below the entry bound: a show of 2,000 entries has about
// 190 KB of directory text in 10,000 lines. The bounds leave room for 40,000 entries (5 lines
// each) of paths up to 150 characters, and keep the costliest directory within them (200,000
// section heads) near 100 MB and half a second to open; a directory bomb is refused as soon
// as its text passes the size bound.
inline constexpr int64_t MaxDirectorySize = int64_t(8) << 20;
inline constexpr int32_t MaxDirectoryLines = 200000;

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
// Raises when the window does not lie inside the source or the data does not inflate: deflate
// data cut short or inflating past the bound raises EStreamReadError "Slide-show File
// Damaged", corrupt data zlib's error. Stored and enciphered entries are windows with
// positions of their own, so any number of them can be read at once, from several threads,
// over one source.
RefPtr<TStream> OpenContainerEntry(TStream* Source, int64_t Position, int64_t Size, int32_t Method,
                                   bool OwnsSource, const std::string& Key);

bool ProbeContainerFile(const std::u16string& FileName, std::u16string& Version);

// The unpack of FileName for whoever opens a show: a damaged container whose constructor
// raised gives nil with "Slide-show File Damaged" in ErrorText; otherwise the unpack (which
// may be invalid, with its own ErrorText).
RefPtr<TQorUnpack> OpenQorUnpack(const std::u16string& FileName, std::u16string& ErrorText);

}  // namespace app
