// Programs of the system, started by their full path in the system folder with every argument
// quoted: neither a program of the same name elsewhere (the current folder, the search path)
// nor a space or a quote inside an argument changes what runs or what it is given.
#pragma once

#include <string>
#include <vector>

namespace app {

// Arg written so that the system's command-line parsing reads it back unchanged.
std::u16string QuoteCommandArgument(const std::u16string& Arg);

// The full path of Name in the system folder.
std::u16string SystemProgramPath(const std::u16string& Name);

// Starts the system's program Name with Args; the process handle (the caller closes it), or
// null when it could not be started.
void* StartSystemProgram(const std::u16string& Name, const std::vector<std::u16string>& Args);

}  // namespace app
