// Test tool: writes show containers the way the authoring side does (stored, deflated and
// enciphered entries, compressed directory, trailer with or without the self position), so
// tests of every layer that reads shows can make their own fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app::testsupport {

using TBytes = std::vector<uint8_t>;

struct TTestShowEntry {
  std::u16string Name;
  TBytes Data;
  int32_t Method = 0;  // 0 stored, 1 raw deflate, 2 enciphered with the options' key
};

struct TTestShowOptions {
  TBytes Prefix;                    // bytes before the container, e.g. a program file
  bool WithSelfPosition = true;
  bool WithProtection = true;       // the "$protection$" section
  std::u16string Version = u"9.0 test";
  std::optional<std::u16string> StrucPosText;  // written instead of the true directory position
  std::string Key;                  // key of method-2 entries
  bool WriteMethodKey = true;       // false: "_pm" is left out of every section
};

// Where things went in the bytes that BuildTestShow made.
struct TTestShowLayout {
  std::vector<int64_t> EntryPos;
  std::vector<int64_t> EntrySize;
  int64_t DirPos = 0;
  int64_t DirSize = 0;
  int64_t TrailerPos = 0;  // first byte after the directory
};

TBytes RawDeflate(const TBytes& Data);
// The keyed exclusive-or transform of enciphered entries (its own inverse).
TBytes Encipher(const TBytes& Data, const std::string& Key);
TBytes ToBytes(std::string_view S);

// The directory text in the form the reader parses (UTF-8 with byte-order mark, CR LF lines).
std::string BuildDirectoryText(const std::vector<TTestShowEntry>& Entries, const TTestShowLayout& Layout,
                               const TTestShowOptions& Options);

// Prefix, entries, compressed directory and trailer.
TBytes BuildTestShow(const std::vector<TTestShowEntry>& Entries, const TTestShowOptions& Options,
                     TTestShowLayout* Layout = nullptr);

// Every file below Folder, named by its full path, stored with Method.
std::vector<TTestShowEntry> FolderEntries(const std::u16string& Folder, int32_t Method);

// Body (prefix and entries), then DirText deflated as the directory, then the trailer; for
// directories no BuildDirectoryText can make.
TBytes AppendContainer(TBytes Body, const std::string& DirText, bool WithSelfPosition);

// Body (up to and with the directory), then the trailer naming DirPos as the directory's
// position, with the true self position or, when given, SelfPos in its place.
TBytes AppendTrailer(TBytes Body, int64_t DirPos, bool WithSelfPosition,
                     std::optional<int64_t> SelfPos = std::nullopt);

// Writes a container to FileName; with AppendTo, the content of that file is the prefix.
bool WriteTestShow(const std::u16string& FileName, const std::vector<TTestShowEntry>& Entries,
                   TTestShowOptions Options, const std::u16string& AppendTo = u"");

// Writes a new file in the place of any old one.
bool WriteBytesFile(const std::u16string& FileName, const TBytes& Data);
TBytes ReadBytesFile(const std::u16string& FileName);

}  // namespace app::testsupport
