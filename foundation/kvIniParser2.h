// The line tokenizer and parser of hierarchical INI text: every line becomes an item of the
// tree (text, key, section head, object head or "end"); nothing is ever rejected.
#pragma once

#include <cstdint>

#include "foundation/kvByteString.h"

namespace app {

class TIniList;
class TIniFile;

struct TIniParserParams {
  int32_t NameStart = 0;
  int32_t NameLength = 0;
  int32_t ValueStart = 0;
  int32_t ValueLength = 0;
  TByteString Text;
  int32_t Pos = 0;     // 0-based, the next unread byte
  int32_t EndPos = 0;  // end of the range to read
  int32_t LineStart = 0;
};

// Line kinds.
enum TIniLineKind : int32_t { ilk_Text = 0, ilk_Key = 1, ilk_Section = 2, ilk_Object = 3, ilk_End = 4 };

// Deepest nesting of object blocks the reader builds. A head further down is kept as a text line
// (and its matching "end" as well), so that hostile text cannot exhaust the stack of the reader,
// the writer or the disposal of the tree.
inline constexpr int32_t MaxIniObjectDepth = 100;

int32_t IniNextLine(TIniParserParams& State);
// Whether Text holds at most MaxLines lines as the reader splits them, and at most
// MaxBlockHeads of them section or object heads (lines that start, after blanks, with "[" or
// the word "object"). Parsing costs memory per line (about 25 bytes per byte of short lines,
// twice that for a block), so text from outside is counted, without building anything, before
// it is parsed.
bool IniLineCountWithin(const TByteString& Text, int32_t MaxLines, int32_t MaxBlockHeads = MaxCount);
// Builds items from the state's lines into List; Root receives new sections (null where
// sections are not allowed, and inside object blocks).
void IniParseText(TIniList* List, TIniParserParams& State, TIniFile* Root);
// The reading behind TIniList::Assign from a writer's text: leading text lines and a first head
// are skipped, the body is parsed into List up to the head's "end".
void IniAssignText(TIniList* List, TIniParserParams& State, TIniFile* Root);

}  // namespace app
