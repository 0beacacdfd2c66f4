#!/usr/bin/env bash
# The fuzz dictionary check (tools/check-fuzz-dictionary.sh) against a planted tree: each way the
# code reads a word of show data is caught when the dictionary lacks the word, words it holds and
# words outside the readers are not, nor are tests and fuzz targets; entries too long for the
# fuzzer are caught; the real tree passes. With the folder of the fuzz programs
# (the native build's fuzzers/), a target fed show data also runs with its dictionary, in UTF-8
# and in UTF-16, as libFuzzer reads it.
#
#   tools/tests/fuzz-dictionary-test.sh [FUZZERS]
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CHECK="$ROOT/tools/check-fuzz-dictionary.sh"
FUZZERS=${1:-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-dictionary-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
. "$ROOT/tools/tests/expect.sh"

mkdir -p "$WORK/testsupport/fuzzing" "$WORK/show/objects" "$WORK/show/tests" "$WORK/player/fuzz" "$WORK/transitions"
cp "$ROOT/testsupport/fuzzing/ShowWords.dict" "$WORK/testsupport/fuzzing/"
cat >"$WORK/show/objects/Planted.cpp" <<'CPP'
// ReadIntegerKey(P, u"InAComment", 0) is prose, not a read.
void TPlanted::ReadParams(TQorObjectProps* P, TIniFile* Project, const std::u16string& Name) {
  Columns = std::clamp(ReadIntegerKey(P, u"PlantedColumns", 1), 1, 4096);  // planted 1
  TIniSection* S = Project->FindSection(u"PlantedSection");                 // planted 2
  Flag = IniReadBool(Project, u"Main", u"opt_planted", false);              // planted 3
  if (StartsWith(Name, u"Planted: ")) return;                               // planted 4
  Near = IniGetInteger(S->FindKey(u"AnimCol"), 0);                          // planted 5
  Known = ReadIntegerKey(P, u"AnimColumns", 1) + ReadBoolKey(P, u"TextTransform", false);
  Section = Project->FindSection(u"RotationState");
  Shadow = StartsWith(Name, u"Shadow: ");
  Log(u"NotAKey");
  Text = MainText(u"opt_lng_button_ok", u"Default text, no key");
}
CPP
cat >"$WORK/transitions/PlantedGenerator.h" <<'CPP'
inline constexpr std::u16string_view PlantedNamePrefix = u"PlantedName:";  // planted 6
CPP
cat >"$WORK/show/tests/PlantedTest.cpp" <<'CPP'
int32_t A = ReadIntegerKey(P, u"OnlyInATest", 0);
CPP
cat >"$WORK/player/fuzz/PlantedFuzz.cpp" <<'CPP'
int32_t A = ReadIntegerKey(P, u"OnlyInAFuzzTarget", 0);
CPP

out=$(bash "$CHECK" "$WORK" 2>/dev/null)
rc=$?
echo "$out"
expect "the check fails on planted reads" 1 "$rc"
i=0
for word in PlantedColumns PlantedSection opt_planted "Planted: " AnimCol "PlantedName:"; do
  i=$((i + 1))
  expect "planted read $i ($word) is caught" 1 "$(grep -c ": $word\$" <<<"$out")"
done
expect "known words, prose, texts, tests and fuzz targets pass" 6 "$(grep -c . <<<"$out")"

# The planted words added to the dictionary: the check passes.
printf '%s\n' '"PlantedColumns="' '"[PlantedSection]"' '"opt_planted="' '"Planted: "' '"AnimCol="' \
  'name="PlantedName:"' >>"$WORK/testsupport/fuzzing/ShowWords.dict"
bash "$CHECK" "$WORK" >/dev/null 2>&1
expect "the planted words once in the dictionary pass" 0 $?

# Entries libFuzzer would pass over: longer than 64 bytes, or than 32 characters made UTF-16.
printf '%s\n' "\"$(printf 'k%.0s' $(seq 64))=\"" "name=\"$(printf 'n%.0s' $(seq 33))\"" \
  >>"$WORK/testsupport/fuzzing/ShowWords.dict"
out=$(bash "$CHECK" "$WORK" 2>/dev/null)
expect "entries too long for the fuzzer are caught" 2 "$(grep -c 'an entry longer than' <<<"$out")"

bash "$CHECK" "$ROOT" >/dev/null 2>&1
expect "the product's own code passes" 0 $?

# The dictionaries as libFuzzer reads them, asked for by the targets themselves: a target of
# UTF-8 project text and one of UTF-16 action texts run one input each.
if [ -n "$FUZZERS" ]; then
  for target in ObjectTreeFuzz:ShowWords.dict ActionTextFuzz:ShowWordsUtf16.dict; do
    name=${target%%:*} dict=${target#*:}
    log=$("$FUZZERS/$name" -runs=1 2>&1)
    expect "$name runs with $dict" 1 "$(grep -c "^dictionary the target asks for: .*/dictionaries/$dict\$" <<<"$log")"
    entries=$(sed -n 's/^Dictionary: \([0-9]*\) entries$/\1/p' <<<"$log")
    expect "libFuzzer reads the entries of $dict" 1 "$([ "${entries:-0}" -gt 50 ] && echo 1 || echo 0)"
  done
fi

[ "$failures" = 0 ]
