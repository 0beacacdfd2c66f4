// Random block trees of the object model for the tests and the fuzz target: objects of every
// type with key points, modifiers and colour filters (duplicate GUIDs, ids and revisions, damaged
// and oversized numbers, expressions that fail or divide by zero), line- and byte-level
// mutations of such text, and the invariants every tree must keep after any reading.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/SysBitmap.h"
#include "show/objects/kvQorObjectProps.h"

namespace app::object_model_test {

// splitmix64: a small generator whose sequence is the same on every platform.
class TRandom {
public:
  // The seed is the whole starting state, so noting it down is enough to get the same sequence of
  // draws again.
  explicit TRandom(uint64_t Seed) : FState(Seed) {}
  uint64_t Next() {
    // The state only moves by a fixed step; the mixing below works on a copy and never feeds back.
    // Unsigned arithmetic wraps by definition, so overflow here is intended.
    uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
  }
  // Gives 0 to N - 1. For N of zero or less it returns 0 without drawing, so the state does not
  // advance.
  int32_t Below(int32_t N) { return N <= 0 ? 0 : static_cast<int32_t>(Next() % static_cast<uint64_t>(N)); }
  bool Chance(int32_t Percent) { return Below(100) < Percent; }
  template <class T, size_t N>
  const T& Pick(const T (&Items)[N]) {
    // The length comes from the array type, which is why the lists below are plain arrays: a
    // pointer would not compile.
    return Items[Below(static_cast<int32_t>(N))];
  }

private:
  // Every draw advances this one value, so adding or removing a draw in any maker changes
  // everything generated after it for a given seed.
  uint64_t FState;
};

inline const char* const Types[] = {"Frame", "Box", "Splitter", "Image", "Text", "Button", "Video",
                                    "Viewport", "MaskStencil", "MaskContent", "Audio", "Unknown", "image"};
// Ordinary values sit beside ones chosen to strain the parser: beyond float (1e39), beyond double
// (-1e999), beyond 32 bits, not a number, empty, and "7,8", which turns into two items inside a
// list.
inline const char* const Numbers[] = {"0",    "1",   "-1",          "100",         "50.5", "-500",   "1250",
                                      "1e39", "-1e999", "3.4e38",   "x",           "",     "12e3",   "0.0001",
                                      "99999999999", "-2147483648", "nan", "1.5e-7", "7,8", "200"};
inline const char* const Origins[] = {"SlideBegin", "PrevEffectEnd", "NextEffectBegin", "SlideEnd", "slideend", "Other"};
// Some entries, such as "Pos" and the empty text, are no valid targets, so blocks that make no
// modifier also occur.
inline const char* const Targets[] = {"Opacity", "Pos.X",   "Pos.Y",   "Pos.T",   "Pos.", "Scale.X",
                                      "Scale.t", "Angle",   "Center.Y", "Blur.Dir", "Color.T", "Frame.S",
                                      "Frame.X", "Frame.t", "Pos",     "Nope.X",  "",     "Opacity.t"};
// "1e308*value*value" overflows to infinity once value exceeds about 1.4. Together with the
// divisions by zero it puts the finite-value check in CheckObjectTree to work.
inline const char* const Expressions[] = {
    "value*value",     "T",
    "Pos.X+10",        "value+1",
    "value*2",         "1/(value-value)",
    "Opacity.T*100",   "smooth",
    "QSplineGraph(value, x1/100, y1/100, 1-x2/100, 1-y2/100)",
    "value*k+off",     "((((value))))",
    "nosuch",          "value/0",
    "1e308*value*value", "Frame.S*Frame.X",
    "-value",          "Scale.T + Blur.t",
    "2^3",             "(",
    "value,value"};
inline const char* const FilterNames[] = {"Levels", "Colorization",  "BrightContrast", "HSL", "Colorisation2",
                                          "Colorisation3", "Invert", "Sepia", "hsl"};
inline const char* const FilterKeys[] = {"Min",    "Med",   "Max", "bright",     "contrast",  "Amount",
                                         "Color",  "Hue",   "Saturation", "Lightness", "Disable", "Preset"};
// Well-formed colours are mixed with damaged ones: a bare "#", a word, and components outside 0 to
// 255.
inline const char* const Colours[] = {"#FF8040", "#00FF00,128", "1,2,3", "300,-5,2", "bad", "#", "16777215"};

inline std::string Key(TRandom& R, const char* Name) { return std::string(Name) + "=" + R.Pick(Numbers) + "\n"; }

// Ids come from 0 to 3 and revisions from 0 to 2. Such small ranges make matches between two
// readings frequent, so the reuse of filters and modifiers is exercised as well as their
// rebuilding.
inline std::string Binding(TRandom& R) {
  std::string S;
  if (R.Chance(70)) S += "id={" + std::to_string(R.Below(4)) + "}\n";
  if (R.Chance(60)) S += "$rev=" + std::to_string(R.Below(3)) + "\n";
  if (R.Chance(15)) S += "Disable=" + std::string(R.Chance(50) ? "1" : "0") + "\n";
  return S;
}

inline std::string Modifier(TRandom& R) {
  std::string S = "object Speed:Mod\n" + Binding(R) + "dst=" + R.Pick(Targets) + "\nfn=" + R.Pick(Expressions) + "\n";
  if (R.Chance(40)) S += Key(R, "Smooth");
  // These keys supply the names used in the expressions. The speed curve needs four of them, and
  // all four are written in only 0.4^4, about 2.6 percent of blocks; otherwise a name is left
  // undefined.
  for (const char* K : {"x1", "y1", "x2", "y2", "k", "off"})
    if (R.Chance(40)) S += Key(R, K);
  if (R.Chance(10)) S += "pcount=2\npinfo0=name:A;id:k;type:Float;range:0,10,5\npinfo1=bad\n";
  return S + "end\n";
}

inline std::string Filter(TRandom& R) {
  std::string S = std::string("object ") + R.Pick(FilterNames) + ":Filter\n" + Binding(R);
  // Up to three keys, drawn independently, so one key can appear twice in a block.
  for (int32_t I = R.Below(4); I > 0; --I) {
    const char* K = R.Pick(FilterKeys);
    S += std::string(K) == "Color" ? std::string("Color=") + R.Pick(Colours) + "\n" : Key(R, K);
  }
  return S + "end\n";
}

inline std::string KeyPoint(TRandom& R) {
  std::string S = "object K:KeyPoint\n";
  if (R.Chance(80)) S += Key(R, "Time");
  if (R.Chance(30)) S += std::string("Origin=") + R.Pick(Origins) + "\n";
  // Masks range from -20 to 279, which covers negative numbers and bits above the lowest eight.
  if (R.Chance(40)) S += "grps=" + std::to_string(R.Below(300) - 20) + "\n";
  for (const char* K : {"Opacity", "ZPos", "ScaleX", "ScaleY", "Angle", "Blur", "Zoom", "OffsX", "OffsY"})
    if (R.Chance(30)) S += Key(R, K);
  if (R.Chance(50)) S += std::string("Position=") + R.Pick(Numbers) + "," + R.Pick(Numbers) + "\n";
  if (R.Chance(20)) S += std::string("CenterPos=") + R.Pick(Numbers) + "\n";
  for (int32_t I = R.Below(4); I > 0; --I) S += R.Chance(60) ? Modifier(R) : Filter(R);
  return S + "end\n";
}

inline std::string Object(TRandom& R, int32_t Depth) {
  std::string S = std::string("object O:") + R.Pick(Types) + "\n";
  // One object in 300 has no GUID. Reading such a child stops with an assertion, so whoever reads
  // these trees must expect that exception. With six GUIDs to choose from, siblings often share
  // one.
  if (R.Below(300) != 0) S += "GUID=g" + std::to_string(R.Below(6)) + "\n";
  if (R.Chance(20)) S += "AnimEnable=1\n";
  if (R.Chance(20)) S += Key(R, "DeltaTime1");
  if (R.Chance(15)) S += "EnableAspect=1\n" + Key(R, "Aspect");
  for (int32_t I = R.Below(5); I > 0; --I) S += KeyPoint(R);
  // The depth limit ends the recursion. Starting at 0 there are at most 1 + 3 + 9 + 27 = 40
  // objects, starting at 1 at most 13.
  if (Depth < 3)
    for (int32_t I = R.Below(4); I > 0; --I) S += Object(R, Depth + 1);
  return S + "end\n";
}

inline std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> L;
  size_t P = 0;
  while (P < Text.size()) {
    const size_t E = Text.find('\n', P);
    // The line break itself is dropped. Empty lines in the middle are kept, but a final line break
    // adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    L.push_back(Text.substr(P, E == std::string::npos ? std::string::npos : E - P));
    P = E == std::string::npos ? Text.size() : E + 1;
  }
  return L;
}

inline std::string Mutate(TRandom& R, const std::string& Text) {
  std::vector<std::string> L = Lines(Text);
  // One to four edits, each working on the result of the one before. An erase can empty the list,
  // and then the loop must stop because no valid index is left.
  for (int32_t N = 1 + R.Below(4); N > 0 && !L.empty(); --N) {
    const size_t I = static_cast<size_t>(R.Below(static_cast<int32_t>(L.size())));
    const size_t J = static_cast<size_t>(R.Below(static_cast<int32_t>(L.size())));
    switch (R.Below(8)) {
      case 0: L.erase(L.begin() + static_cast<ptrdiff_t>(I)); break;
      // L[J] lies in the same vector, which is allowed: inserting a single element copes with a
      // source that moves.
      case 1: L.insert(L.begin() + static_cast<ptrdiff_t>(I), L[J]); break;
      case 2: std::swap(L[I], L[J]); break;
      // Upsets the nesting: a stray "end" closes a block early, an extra header opens one that
      // nothing closes.
      case 3: L.insert(L.begin() + static_cast<ptrdiff_t>(I), R.Chance(50) ? "end" : "object X:KeyPoint"); break;
      case 4:
        // Any byte may be written, including a line break, which splits the line once the text is
        // joined again.
        if (!L[I].empty()) L[I][static_cast<size_t>(R.Below(static_cast<int32_t>(L[I].size())))] = static_cast<char>(R.Below(256));
        break;
      // Cuts the text off after line I, leaving the blocks open at that point without their "end".
      case 5: L.resize(I + 1); break;
      case 6: L.insert(L.begin() + static_cast<ptrdiff_t>(I), KeyPoint(R)); break;
      default: L[I] += R.Pick(Numbers); break;
    }
  }
  std::string S;
  for (const std::string& Line : L) S += Line + "\n";
  return S;
}

// What the generated trees held, so that a run shows it reached every part.
struct TTreeCoverage {
  // The counters add up over all trees checked with the same object. Moved counts parameter values
  // that differ from their default, a sign that evaluation had an effect.
  int64_t Nodes = 0, KeyFrames = 0, Modifiers = 0, Filters = 0, Moved = 0;
};

// The invariants of a tree after any reading, and finite values everywhere: null when they
// hold, else what is broken.
inline const char* CheckObjectTree(TQorObjectProps* P, TTreeCoverage& Seen) {
  // Visits the node before its children and stops at the first fault, so the counts are incomplete
  // when a message is returned. The messages are literals and need no freeing.
  ++Seen.Nodes;
  for (int32_t I = 0; I < KeyFrameParamCount; ++I) {
    if (!std::isfinite(P->Values[I])) return "a value that is not a finite number";
    if (P->Values[I] != KeyFrameParams[I].Default) ++Seen.Moved;
  }
  for (int32_t I = 0; I < P->GetKeyFrameCount(); ++I) {
    TQorKeyFrame* K = P->GetKeyFrame(I);
    if (K->Owner != P || K->Index != I) return "a key frame that does not know its place";
    if (!std::isfinite(K->Time)) return "a key frame time that is not a finite number";
    // Equal times are allowed; only a step backwards is a fault.
    if (I > 0 && P->GetKeyFrame(I - 1)->Time > K->Time) return "key frames out of time order";
    ++Seen.KeyFrames;
    Seen.Modifiers += static_cast<int64_t>(K->Mods.size());
    for (TObjectFilter* F = K->Filters; F; F = F->Next) ++Seen.Filters;
  }
  for (int32_t I = 0; I < P->GetChildCount(); ++I) {
    TQorObjectProps* C = P->GetChild(I);
    if (C->Parent != P || C->IndexInParent != I) return "a child that does not know its place";
    // Asked of children only: the root passed in by the caller may lack a GUID.
    if (C->GUID.IsEmpty()) return "a child without GUID";
    if (const char* Broken = CheckObjectTree(C, Seen)) return Broken;
  }
  return nullptr;
}

// Runs the colour filters of every key frame over a small lookup table.
inline void RunObjectTreeFilters(TQorObjectProps* P, TSysBitmap* Lut) {
  // The results are thrown away, as the calls are made only to run the code. Key frames without
  // filters are not skipped, so the chain functions also get null.
  for (int32_t I = 0; I < P->GetKeyFrameCount(); ++I) {
    TObjectFilter* Chain = P->GetKeyFrame(I)->Filters;
    TObjectFilter::GetChainKind(Chain);
    GetChainRevisionText(Chain);
    TObjectFilter::ApplyChain(Chain, Lut, Lut->Width, Lut->Height);
    for (TObjectFilter* F = Chain; F; F = F->Next) F->GetName();
  }
  // The same table is handed down, so each chain starts from whatever the chains before it left
  // there.
  for (int32_t I = 0; I < P->GetChildCount(); ++I) RunObjectTreeFilters(P->GetChild(I), Lut);
}

// A slide's root frame holding two random objects.
inline std::string MakeObjectTree(TRandom& R) { return "object Root:Frame\nGUID=root\n" + Object(R, 0) + Object(R, 1) + "end\n"; }

}  // namespace app::object_model_test
