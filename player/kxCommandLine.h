// The command line: split into arguments (double quotes group blanks and are dropped) and
// grouped into options: an argument that begins with "-" names an option, and the plain
// arguments after it are its values. The process's own command line is parsed once at start;
// the player asks it for the start position, the monitor and the switches it knows.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvHashLists.h"
#include "foundation/kvStrings.h"

namespace app {

class TCommandItem : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Value;

  explicit TCommandItem(std::u16string AValue) : Value(std::move(AValue)) {}
  // The value as a decimal 32-bit integer; Default when it is not one.
  int32_t AsInteger(int32_t Default) const;
};

// An option: its key is the name in lower case without the "-"; its values in their order.
class TCommand : public TKeyItem {
  using inherited = TKeyItem;

public:
  using TKeyItem::TKeyItem;

  int32_t GetCount() const { return Count; }
  TCommandItem* Item(int32_t Index) const { return static_cast<TCommandItem*>(Get(Index)); }

protected:
  void Dispose() override;  // releases the values
};

class TCommandsStorage : public THashList {
  using inherited = THashList;

public:
  TCommandsStorage() : THashList(251) {}

  // Exact, case-sensitive lookup (the stored names are lower case); null when absent.
  TCommand* Find(const std::u16string& Name);
  TCommand* Force(const std::u16string& Name) { return static_cast<TCommand*>(ForceItem(Name)); }
  TKeyItem* CreateKeyItem(THashItem* Bucket, const std::u16string& Key) override;
};

// Appends the arguments of Text to List.
void SplitCommandLine(const std::u16string& Text, TStringList* List);
// SplitCommandLine, then every argument into Storage: the option it names, or the next value of
// the current option (the empty name before the first option).
void ParseCommandLine(const std::u16string& Text, TStringList* List, TCommandsStorage* Storage);

struct TStartPosition {
  int32_t Position = 0;  // a 0-based slide, or a show time in ms
  bool IsTime = false;
};
// "-slide n" (from 1) wins over "-time n" (n - 1 ms); anything else starts at slide 0.
TStartPosition GetStartPosition(TCommandsStorage* Storage);

// Value := the Index-th value of the option Name (lowered first); false when there is none.
bool GetOptionValue(TCommandsStorage* Storage, const std::u16string& Name, int32_t Index, std::u16string& Value);

// The process's command line, parsed by the module's start.
extern std::u16string ProgramFile;
extern std::u16string CommandLineText;
extern constinit TStringList* Arguments;       // every argument, the program's own path first
extern constinit TCommandsStorage* Options;    // the options of the process's command line

// True when the process's command line has the option, with or without values.
bool HasOption(const std::u16string& Name);
// True when one of Arguments equals Text exactly (with case): "-startup", "-nomouse", "/s".
bool HasArgument(const std::u16string& Text);

// Parses the process's command line (ProgramFile and CommandLineText from the file-system API).
void Initialize_kxCommandLine();
void Finalize_kxCommandLine();

}  // namespace app
