// Splitting and grouping of command lines; the process's own.
#include "player/kxCommandLine.h"

#include "foundation/kvStringUtils.h"
#include "foundation/kxStringUtils.h"
#include "foundation/winFileAPI.h"

namespace app {

// Cuts a command line into arguments, files each one under an option name in a hash storage, and
// answers queries from that storage. ParseCommandLine drives the work: it splits the text first,
// then walks the list while remembering the current option. The process's own results sit in the
// globals below; until Initialize_kxCommandLine has run, and again after Finalize_kxCommandLine,
// HasOption and HasArgument simply return false.
std::u16string ProgramFile;
std::u16string CommandLineText;
constinit TStringList* Arguments = nullptr;
constinit TCommandsStorage* Options = nullptr;

int32_t TCommandItem::AsInteger(int32_t Default) const { return StrToIntDef(Value, Default); }

void TCommand::Dispose() {
  Clear();
  inherited::Dispose();
}

TCommand* TCommandsStorage::Find(const std::u16string& Name) {
  TKeyItem* Item = nullptr;
  return TryGetItem(Name, Item) ? static_cast<TCommand*>(Item) : nullptr;
}

TKeyItem* TCommandsStorage::CreateKeyItem(THashItem* Bucket, const std::u16string& Key) {
  return New<TCommand>(Bucket, Key).Detach();  // the bucket's chain holds the reference
}

// A quote at the start and one at the end are dropped, every other quote is removed.
static std::u16string Unquote(std::u16string_view Raw) {
  if (!Raw.empty() && Raw.front() == u'"') Raw.remove_prefix(1);
  // Tested again because a lone quote has already been used up by the line before.
  if (!Raw.empty() && Raw.back() == u'"') Raw.remove_suffix(1);
  std::u16string R;
  R.reserve(Raw.size());
  for (char16_t C : Raw)
    if (C != u'"') R.push_back(C);
  return R;
}

void SplitCommandLine(const std::u16string& Text, TStringList* List) {
  bool Quoted = false;  // carries over between arguments: an open quote joins the rest
  size_t Start = 0;
  auto Flush = [&](size_t End) {
    // A run of blanks adds nothing, but a quoted pair with nothing inside spans two characters and
    // adds an empty argument.
    if (End > Start) List->Add(Unquote(std::u16string_view(Text).substr(Start, End - Start)));
  };
  for (size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (C == u'"') {
      Quoted = !Quoted;
    } else if (C <= 32 && !Quoted) {
      Flush(I);
      Start = I + 1;
    }
  }
  Flush(Text.size());
}

void ParseCommandLine(const std::u16string& Text, TStringList* List, TCommandsStorage* Storage) {
  SplitCommandLine(Text, List);
  std::u16string Current;  // the program's path and what precedes the first option
  // Starts at 0, so List must come in empty: arguments it already held would be grouped again.
  for (int32_t I = 0; I < List->Count(); ++I) {
    const std::u16string Arg = List->Get(I);
    // The quotes are gone by now, so a quoted "-x" is an option too, and "-5" can never be a
    // value.
    if (!Arg.empty() && Arg[0] == u'-') {
      Current = LowerCase(std::u16string_view(Arg).substr(1));
      Storage->Force(Current);
    } else {
      Storage->Force(Current)->Add(New<TCommandItem>(Arg).Detach());
    }
  }
}

static bool FirstValue(TCommandsStorage* Storage, const std::u16string& Name, TCommandItem*& Item) {
  TCommand* C = Storage ? Storage->Find(Name) : nullptr;
  Item = C ? C->Item(0) : nullptr;
  return Item != nullptr;
}

TStartPosition GetStartPosition(TCommandsStorage* Storage) {
  TCommandItem* V = nullptr;
  if (FirstValue(Storage, u"slide", V)) {
    // "-slide 3" gives position 2. "-slide 0" or "-slide abc" gives 0 and still returns, so
    // "-time" is not consulted.
    const int32_t N = V->AsInteger(0);
    return {N >= 1 ? N - 1 : 0, false};
  }
  if (FirstValue(Storage, u"time", V)) {
    const int32_t N = V->AsInteger(0);
    if (N >= 1) return {N - 1, true};
  }
  return {};
}

bool GetOptionValue(TCommandsStorage* Storage, const std::u16string& Name, int32_t Index, std::u16string& Value) {
  Value.clear();
  TCommand* C = Storage ? Storage->Find(LowerCase(Name)) : nullptr;
  TCommandItem* Item = C ? C->Item(Index) : nullptr;
  if (!Item) return false;
  Value = Item->Value;
  return true;
}

// Name is not lowered here, unlike in GetOptionValue, so pass it in lower case.
bool HasOption(const std::u16string& Name) { return Options && Options->Find(Name); }

bool HasArgument(const std::u16string& Text) {
  if (!Arguments) return false;
  for (int32_t I = 0; I < Arguments->Count(); ++I)
    if (Arguments->Get(I) == Text) return true;
  return false;
}

void Initialize_kxCommandLine() {
  Initialize_winFileAPI();
  // A second call keeps the parsed line and registers no second finalizer.
  if (Options) return;
  ProgramFile = FileAPI->GetModuleFileName(nullptr);
  CommandLineText = FileAPI->GetCommandLine();
  Arguments = New<TStringList>().Detach();
  Options = New<TCommandsStorage>().Detach();
  ParseCommandLine(CommandLineText, Arguments, Options);
  RegisterModuleFinalizer(&Finalize_kxCommandLine);
}

void Finalize_kxCommandLine() {
  // The global is null before the object goes, which also lets a later Initialize_kxCommandLine
  // parse afresh.
  Free(std::exchange(Options, nullptr));
  Free(std::exchange(Arguments, nullptr));
}

}  // namespace app
