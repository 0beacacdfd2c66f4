#!/usr/bin/env bash
# The fuzz dictionary check (a ctest of the native build; it takes well under a second): every
# word that the code reading show data looks for is in the show-data fuzz dictionary
# (testsupport/fuzzing/ShowWords.dict), so that the fuzz targets fed project texts, skins and
# picture names can write the keys that open the program's routes: byte mutations alone seldom
# write "AnimColumns=" or "[RotationState]".
#
# The words are found in the code that reads show data (show/, player/, transitions/,
# textobjects/, media/; not tests, fuzz targets or benchmarks):
#  - keys and sections: a plain word ("AnimColumns", "RotationState", "opt_nav_inifile")
#    given to a call that reads a key or a section by name (ReadIntegerKey, ReadBoolKey,
#    ReadSingleKey, FindKey, FindSection, ReadString, IniReadBool, ... see READERS below);
#  - value words given to a comparison of a value or the start of a name (SameTextFolded,
#    CompareText, IsType, StartsWith, ...: "Shadow: ", "TextWithSize:", "repeat");
#  - name prefixes declared as constants ("...Prefix = u"PresetedMask:"").
# A word is in the dictionary when an entry is the word, after an optional "[", alone or followed
# by what ends it in the text: a key "K" is listed as "K=", a section as "[K]", a prefix or a
# value as it stands; the stem of a key the code composes ("flnm_BtnTexture" and a state) is
# listed bare beside the whole keys. The dictionary holds more than the check finds: value words
# of tables, composed keys, numbers that reach the routes.
#
#   tools/check-fuzz-dictionary.sh [ROOT]          checks the tree at ROOT (default: this checkout)
#   tools/check-fuzz-dictionary.sh --list [ROOT]   prints every word found, as WORD<TAB>FILE:LINE
#
# Prints each word missing from the dictionary as FILE:LINE: WORD, and each entry longer than
# libFuzzer takes (64 bytes; 32 characters for one also made UTF-16), and exits 1 when there is
# one.
set -euo pipefail
LIST=0
if [ "${1:-}" = --list ]; then LIST=1; shift; fi
ROOT=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$ROOT"
DICTIONARY=testsupport/fuzzing/ShowWords.dict
FOLDERS=(show player transitions textobjects media)

# Calls whose plain-word arguments name a key or a section.
READERS='Read\w*|ExactlyOne|NumberAt|ColorAt|Ini(?:Read|Get)\w*|Find(?:Key\w*|OrAddKey|Section|Object|ParamNode|EffectiveKey|Path)|JSONFindPath|ForceSection|ForceKey|GetSection|Key\w*|StyleKey|Int|Int64|Float|Bool|Text|MainText|ParamInfo'
# Calls whose word arguments are values or the starts of names.
COMPARERS='SameTextFolded|SameNoCase|SameText|CompareText\w*|CompareStr|IsType|StartsWith\w*|TextStartsWith|EndsWith\w*'

[ -f "$DICTIONARY" ] || { echo "no dictionary $DICTIONARY" >&2; exit 2; }

PRESENT=()
for F in "${FOLDERS[@]}"; do [ -d "$F" ] && PRESENT+=("$F"); done
find "${PRESENT[@]}" \( -name '*.h' -o -name '*.cpp' \) -print | sort |
  grep -Ev '(^|/)(tests|fuzz|bench)/' |
  LIST=$LIST DICTIONARY="$DICTIONARY" READERS="$READERS" COMPARERS="$COMPARERS" perl -e '
    use strict; use warnings;
    my $readers = qr/^(?:$ENV{READERS})$/;
    my $comparers = qr/^(?:$ENV{COMPARERS})$/;
    # The dictionary: libFuzzer entries, [name=]"value" with \\, \" and \xNN escapes.
    my $missing = 0;
    my (%seen, @entries);
    open(my $d, "<", $ENV{DICTIONARY}) or die "$ENV{DICTIONARY}: $!";
    while (my $line = <$d>) {
      next if $line =~ /^\s*(#|$)/;
      $line =~ /^\s*(?:(\w+)\s*=\s*)?"((?:\\.|[^"\\])*)"\s*$/ or die "$ENV{DICTIONARY}:$.: not an entry: $line";
      my ($label, $v) = ($1, $2);
      $v =~ s/\\x([0-9A-Fa-f]{2})|\\(.)/defined $1 ? chr(hex $1) : $2/ge;
      # libFuzzer passes over an entry longer than 64 bytes; a labelled one is made UTF-16 too.
      my $limit = defined $label ? 32 : 64;
      if (length $v > $limit) {
        print "$ENV{DICTIONARY}:$.: an entry longer than $limit bytes, which the fuzzer would pass over\n";
        $missing = 1;
      }
      $v =~ s/^\[//;
      push @entries, $v;
    }
    close $d;
    # An entry is the word, or the word and what follows it in the text ("=", "]", ": ", ...).
    my $known = sub {
      my $w = shift;
      for my $e (@entries) { return 1 if index($e, $w) == 0 && substr($e, length $w) !~ /^[\w\$]/ }
      0;
    };
    while (my $file = <STDIN>) {
      chomp $file;
      open(my $in, "<", $file) or die "$file: $!";
      my $text = do { local $/; <$in> }; close $in;
      # Comments blanked, lines kept.
      $text =~ s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27}{ my $m = $&; $m =~ /^"/ ? $m : do { $m =~ s/[^\n]/ /g; $m } }gse;
      my @found;  # [word, line]
      # Name prefixes declared as constants.
      while ($text =~ /\b\w*Prefix\w*(?:\[\])?\s*=\s*u"((?:\\.|[^"\\\n])*)"/g) {
        push @found, [$1, 1 + (substr($text, 0, $-[0]) =~ tr/\n//)];
      }
      # Literals inside calls: the innermost call that holds each.
      my (@stack, $line);
      $line = 1;
      while ($text =~ /(\n)|u"((?:\\.|[^"\\\n])*)"|"(?:\\.|[^"\\\n])*"|(\w+)?\s*(\()|(\))/g) {
        if (defined $1) { $line++; next }
        if (defined $4) { push @stack, $3 // ""; next }
        if (defined $5) { pop @stack; next }
        next unless defined $2;
        my ($word, $call) = ($2, @stack ? $stack[-1] : "");
        if ($call =~ $readers) {
          push @found, [$word, $line] if $word =~ /^[A-Za-z_\$][\w\$.]*$/ && $word =~ /[A-Za-z0-9]/;
        } elsif ($call =~ $comparers) {
          push @found, [$word, $line] if $word =~ /^[A-Za-z_][\w.\-]*(?::\s?)?$/;
        }
      }
      for my $f (@found) {
        my ($word, $at) = @$f;
        next if $word eq "";
        if ($ENV{LIST}) { print "$word\t$file:$at\n"; next }
        next if $known->($word) || $seen{$word}++;
        print "$file:$at: $word\n";
        $missing = 1;
      }
    }
    if ($missing) {
      print STDERR "the show-data fuzz dictionary lacks words the code reads, or holds entries too long: add each word to $ENV{DICTIONARY} (a key as \"WORD=\", a section as \"[WORD]\", a value or a name prefix as it stands)\n";
      exit 1;
    }
  '
