// INI line tokenizer and tree builder; see kvIniParser2.h.
#include "foundation/kvIniParser2.h"

#include "foundation/kvIni.h"

namespace app {

namespace {

// Every control byte and the space, but not LF and CR.
constexpr bool IsBlank(uint8_t B) { return B <= 32 && B != 10 && B != 13; }
constexpr bool IsLineEnd(uint8_t B) { return B == 10 || B == 13; }
constexpr bool IsIdentByte(uint8_t B) {
  return (B >= '0' && B <= '9') || (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || B == '_';
}

struct TLineReader {
  const uint8_t* D;
  int32_t End;
  uint8_t At(int32_t P) const { return D[P]; }
  int32_t SkipBlanks(int32_t P) const {
    while (P < End && IsBlank(D[P])) ++P;
    return P;
  }
  int32_t LineEnd(int32_t P) const {
    while (P < End && !IsLineEnd(D[P])) ++P;
    return P;
  }
  // One past the last non-blank byte of [From, To).
  int32_t TrimEnd(int32_t From, int32_t To) const {
    while (To > From && IsBlank(D[To - 1])) --To;
    return To;
  }
  bool Keyword(int32_t P, const char* Word) const {
    int32_t Q = P;
    for (const char* W = Word; *W; ++W, ++Q) {
      if (Q >= End) return false;
      uint8_t B = D[Q];
      if (B >= 'A' && B <= 'Z') B = static_cast<uint8_t>(B + 32);
      if (B != static_cast<uint8_t>(*W)) return false;
    }
    if (Q < End && IsIdentByte(D[Q])) return false;
    Q = SkipBlanks(Q);
    return !(Q < End && D[Q] == '=');
  }
};

// The value of an "end" line read where blocks are not allowed; one buffer for every such line.
const TByteString& EndWord() {
  static const TByteString Word = TByteString::FromString("end");
  return Word;
}

void SetValue(TIniParserParams& S, int32_t From, int32_t To) {
  S.ValueStart = From;
  S.ValueLength = To > From ? To - From : 0;
}

void SetName(TIniParserParams& S, int32_t From, int32_t To) {
  S.NameStart = From;
  S.NameLength = To > From ? To - From : 0;
}

// The range of the last line's text from its first non-blank byte to its last.
void LineTextRange(const TIniParserParams& S, int32_t& From, int32_t& To) {
  const TLineReader R{S.Text.Data(), std::min(S.EndPos, S.Text.Length())};
  From = R.SkipBlanks(S.LineStart);
  To = R.TrimEnd(From, R.LineEnd(From));
}

// Names and values are slices of the text: a line costs its item and nothing more.
RefPtr<TIniItem> NewTextItem(const TByteString& Text, int32_t From, int32_t To) {
  RefPtr<TIniItem> I = New<TIniItem>();
  I->Value = Text.Slice(From, To - From);
  return I;
}

void ParseLines(TIniList* List, TIniParserParams& State, TIniFile* Root, int32_t Depth) {
  TIniList* C = List;
  // Object heads below the deepest level kept as text, whose "end" lines are text as well.
  int32_t Flattened = 0;
  const int32_t EndPos = std::min(State.EndPos, State.Text.Length());
  while (State.Pos < EndPos) {
    const int32_t Kind = IniNextLine(State);
    switch (Kind) {
      case ilk_Text: {
        RefPtr<TIniItem> I = New<TIniItem>();
        I->Value = State.Text.Slice(State.ValueStart, State.ValueLength);
        C->Add(I);
        break;
      }
      case ilk_Key: {
        RefPtr<TIniItem> I = New<TIniItem>();
        I->Value = State.Text.Slice(State.ValueStart, State.ValueLength);
        I->Name = State.Text.Slice(State.NameStart, State.NameLength);
        C->Add(I);
        break;
      }
      case ilk_Section: {
        if (!Root) return;
        TIniSection* S = nullptr;
        if (State.NameLength > 0)
          S = static_cast<TIniSection*>(
              List->FindNamedBytes(State.Text, State.NameStart, State.NameLength, TIniList::fk_Section));
        if (!S) {
          RefPtr<TIniSection> N = New<TIniSection>(false);
          N->Name = State.Text.Slice(State.NameStart, State.NameLength);
          Root->Add(N);
          S = N;
        }
        C = S;
        break;
      }
      case ilk_Object: {
        if (Depth >= MaxIniObjectDepth) {
          int32_t From, To;
          LineTextRange(State, From, To);
          RefPtr<TIniItem> T = NewTextItem(State.Text, From, To);
          C->Add(T);
          ++Flattened;
          break;
        }
        RefPtr<TIniObject> O = New<TIniObject>();
        O->Value = State.Text.Slice(State.ValueStart, State.ValueLength);
        O->Name = State.Text.Slice(State.NameStart, State.NameLength);
        C->Add(O);
        ParseLines(O, State, nullptr, Depth + 1);
        O->FitToCount();
        break;
      }
      case ilk_End: {
        if (Flattened > 0) {
          int32_t From, To;
          LineTextRange(State, From, To);
          RefPtr<TIniItem> T = NewTextItem(State.Text, From, To);
          C->Add(T);
          --Flattened;
          break;
        }
        if (!Root) return;
        RefPtr<TIniItem> I = New<TIniItem>();
        I->Value = EndWord();
        C->Add(I);
        break;
      }
      default: break;
    }
  }
}

}  // namespace

int32_t IniNextLine(TIniParserParams& S) {
  const int32_t EndPos = std::max(0, std::min(S.EndPos, S.Text.Length()));
  const TLineReader R{S.Text.Data(), EndPos};
  S.LineStart = S.Pos;
  S.NameStart = S.NameLength = S.ValueStart = S.ValueLength = 0;
  const int32_t P = R.SkipBlanks(std::max(S.Pos, 0));
  int32_t Kind = ilk_Text;
  int32_t E;  // where the line break (or the end) stands
  if (P >= EndPos) {
    S.ValueStart = P;
    S.Pos = EndPos;
    return ilk_Text;
  }
  const uint8_t B = R.At(P);
  if (IsLineEnd(B)) {
    E = P;
    S.ValueStart = P;
  } else if (B == ';' || B == '=') {
    E = R.LineEnd(P);
    SetValue(S, P, R.TrimEnd(P, E));
  } else if (B == '[') {
    const int32_t Q = R.SkipBlanks(P + 1);
    int32_t X = Q;
    while (X < EndPos && R.At(X) != ']' && !IsLineEnd(R.At(X))) ++X;
    if (X < EndPos && R.At(X) == ']') {
      Kind = ilk_Section;
      SetName(S, Q, R.TrimEnd(Q, X));
      E = R.LineEnd(X);
    } else {
      E = X;
      SetValue(S, P, R.TrimEnd(P, E));
    }
  } else if (R.Keyword(P, "object")) {
    Kind = ilk_Object;
    E = R.LineEnd(P);
    const int32_t NameFrom = R.SkipBlanks(P + 6);
    int32_t Colon = -1;
    for (int32_t X = NameFrom; X < E; ++X)
      if (R.At(X) == ':') Colon = X;
    if (Colon < 0) {
      SetName(S, NameFrom, R.TrimEnd(NameFrom, E));
      S.ValueStart = E;
    } else {
      SetName(S, NameFrom, R.TrimEnd(NameFrom, Colon));
      const int32_t T = R.SkipBlanks(Colon + 1);
      SetValue(S, T, R.TrimEnd(T, E));
    }
  } else if (R.Keyword(P, "end")) {
    Kind = ilk_End;
    E = R.LineEnd(P);
  } else {
    int32_t X = P + 1;
    while (X < EndPos && R.At(X) != '=' && !IsLineEnd(R.At(X))) ++X;
    if (X < EndPos && R.At(X) == '=') {
      Kind = ilk_Key;
      SetName(S, P, R.TrimEnd(P, X));
      E = R.LineEnd(X);
      const int32_t V = R.SkipBlanks(X + 1);
      SetValue(S, V, R.TrimEnd(V, E));
    } else {
      E = X;
      SetValue(S, P, R.TrimEnd(P, E));
    }
  }
  if (E < EndPos) {
    const uint8_t L = R.At(E);
    ++E;
    if (E < EndPos && IsLineEnd(R.At(E)) && R.At(E) != L) ++E;
  }
  S.Pos = E;
  return Kind;
}

// The blocks that a parse can have added to and left: its list and, in a file, every section
// (a section can be met again further on, so they are fitted only at the end).
void FitParsed(TIniList* List, TIniFile* Root) {
  List->FitToCount();
  if (!Root) return;
  Root->FitToCount();
  if (TSectionList* L = Root->Sections) {
    L->FitToCount();
    for (int32_t I = 0; I < L->Count; ++I) L->GetSection(I)->FitToCount();
  }
}

void IniParseText(TIniList* List, TIniParserParams& State, TIniFile* Root) {
  if (!List) return;
  ParseLines(List, State, Root, 0);
  FitParsed(List, Root);
}

void IniAssignText(TIniList* List, TIniParserParams& State, TIniFile* Root) {
  if (!List) return;
  const int32_t EndPos = std::min(State.EndPos, State.Text.Length());
  while (State.Pos < EndPos) {
    switch (IniNextLine(State)) {
      case ilk_Text: continue;
      case ilk_Key: State.Pos = State.LineStart; [[fallthrough]];
      case ilk_Section:
      case ilk_Object:
        ParseLines(List, State, Root, 0);
        FitParsed(List, Root);
        return;
      default: return;
    }
  }
}

bool IniLineCountWithin(const TByteString& Text, int32_t MaxLines, int32_t MaxBlockHeads) {
  // Every line the reader takes ends at its first CR or LF, a CR LF or LF CR pair being one
  // break; the text after the last break is a line of its own.
  const TLineReader R{Text.Data(), Text.Length()};
  int32_t Lines = 0;
  int32_t Heads = 0;
  int32_t P = 0;
  while (P < R.End) {
    if (++Lines > MaxLines) return false;
    const int32_t First = R.SkipBlanks(P);
    if (First < R.End && (R.At(First) == '[' || R.Keyword(First, "object")) && ++Heads > MaxBlockHeads) return false;
    P = R.LineEnd(First);
    if (P == R.End) break;
    const uint8_t L = R.At(P++);
    if (P < R.End && IsLineEnd(R.At(P)) && R.At(P) != L) ++P;
  }
  return true;
}

}  // namespace app
