// The player's file-type families as blank-separated lists of extensions, and the two operations
// on such lists: where a file name's extension stands in a list (which is how image loaders and
// media sources decide whether a file is theirs) and a list split into words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The families, in the order the player knows them.
inline constexpr std::u16string_view AudioFileTypes = u"mp3 wma ogg wav m4a flac";
inline constexpr std::u16string_view ImageFileTypes = u"bmp png gif jpeg jpg jpe jfif kvgfx tif tiff webp";
inline constexpr std::u16string_view EffectFileTypes = u"qorf";
inline constexpr std::u16string_view ArchiveFileTypes = u"zip";
inline constexpr std::u16string_view EffectPackFileTypes = u"qoreff";
inline constexpr std::u16string_view ProgramFileTypes = u"exe";
inline constexpr std::u16string_view ShowFileTypes = u"qorav qoshow exe";
inline constexpr std::u16string_view ProjectFileTypes = u"qor";
inline constexpr std::u16string_view ScreenSaverFileTypes = u"scr";
inline constexpr std::u16string_view PackedShowFileTypes = u"qorav";
inline constexpr std::u16string_view ColorProfileFileTypes = u"icc icm";

// A word is a run of characters above 32; characters up to 32 separate words. From the
// 1-based position Start + Length (just after the previous word; Start 1 and Length 0 before the
// first), skips separators and sets Start and Length to the next word; false when none is left.
bool NextWord(std::u16string_view List, int32_t& Start, int32_t& Length);

// The 0-based position of the file name's extension (the text after the last "." that follows
// the last folder separator) among the words of List, compared without regard to case; -1 when
// the name has no extension, an empty one, or one not in the list.
int32_t IndexOfFileExt(std::u16string_view FileName, std::u16string_view List);

// Each word of List with Prefix in front, in order.
std::vector<std::u16string> SplitWords(std::u16string_view List, std::u16string_view Prefix);

}  // namespace app
