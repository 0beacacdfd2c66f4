// Finding the show to play: the start show from the command line, and the data file that holds
// a show named by the user (a show file or program beside the name, or a Mac bundle's file).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace app {

// The file extensions of a show, in the order the file dialog and the data-file search know.
inline constexpr const char16_t* ShowExtensions[] = {u"exe", u"qoshow", u"qorav"};

// The "opt_exefn" name of the open loose project (the program file it will become) and that
// project's path; empty while no loose project is open. Set on the thread that opens shows.
extern std::u16string LooseExeName;
extern std::u16string LooseProjectFile;

// The path has an extension that is one of ShowExtensions, in any case.
bool HasShowExtension(const std::u16string& Path);
// Every "/" made "\".
std::u16string BackslashPath(const std::u16string& Path);
// "*.a;*.b;...": the extensions 0 .. LastIndex, from the last to the first when Reversed.
std::u16string BuildDialogFilter(std::span<const char16_t* const> Extensions, int32_t LastIndex, bool Reversed);

// The file that holds the show named Path: the open loose project under its program name, else
// Path with the extension "qorav", "qoshow" or "exe" (the first that exists), else the
// "slideshow.dat" inside the bundle "<Path>.app", else Path itself.
std::u16string FindShowDataFile(const std::u16string& Path);

// The start show of the process's command line when no name is given: the "filename" option's
// value (a loose project), else the "exename" option's value, else the first plain argument when
// it has a show extension (the scan stops at the first argument that is not an option, option
// values included), else DefaultPath. A relative path is taken from ProgramFolder.
std::u16string StartShowPath(const std::u16string& DefaultPath, const std::u16string& ProgramFolder,
                             bool& LooseProject);

}  // namespace app
