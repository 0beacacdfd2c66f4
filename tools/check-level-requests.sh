#!/usr/bin/env bash
# The level-request check (tools/test.sh runs it beside the layering check; it takes well under a
# second): product code gets a picture's pixels through the sizing function
# (imaging/PictureSizing: ShownPixels, ChoosePictureLevel), which picks the level for the size the
# picture is shown at. A call that asks a store for a level by number, or for level 0, fails the
# check: GetBitmap (of a store or an image), GetLevelWindow, StoreLevelWindow and GetMipLevel, and
# LoadLevel, DecodeLevel and DecodeLevelWindow called on another object (a store calling its own
# decoder's is its own chaining).
#
# Tests, fuzz targets, benchmarks and testsupport may ask for any level. The store machinery and
# the sizing function itself are exempt; every other exception is listed below with its reason.
#
#   tools/check-level-requests.sh [ROOT]    checks the tree at ROOT (default: this checkout)
#
# Prints each offending call as FILE:LINE: CODE and exits 1 when there is one.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$ROOT"

# Files that are the store machinery or the sizing function: every call in them is theirs.
EXEMPT_FILES=(
  imaging/kvImage.cpp       # the level cache and the ceiling every request goes through
  imaging/SysImage.cpp      # levels halved from finer ones, parts of levels, the decoders' base
  imaging/PictureSizing.cpp # the sizing function
)

# Single calls that may name a level, as FILE|a fragment of the line|why.
ALLOWED=(
  "render3d/Dev3DTexStore.cpp|Store->GetBitmap(Key.MipLevel|uploads the level its key holds, which the drawing object chose through the sizing function"
  "render3d/Dev3DTexStore.cpp|StoreLevelWindow(Store, Key.MipLevel, Key.Window)|uploads the part of the level its key holds (a page of a large atlas), the level chosen through the sizing function"
  "imagefiles/SysGfxLoader.cpp|Image->DecodeLevel(Level)|the .kvgfx store decodes the level it is asked for from its own payload"
  "imagefiles/SysGfxLoader.cpp|return Image->DecodeLevel(Level, Window)|the .kvgfx store decodes the part of the level it is asked for from its own payload"
)

find . -path ./build -prune -o -path ./.git -prune -o -path ./tools -prune -o -path ./testsupport -prune -o \
  \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort |
  grep -Ev '(^|/)(tests|fuzz|bench)/' |
  EXEMPT="${EXEMPT_FILES[*]}" ALLOWED="$(printf '%s\n' "${ALLOWED[@]}")" perl -e '
    my %exempt = map { $_ => 1 } split /\s+/, $ENV{EXEMPT};
    my @allowed = map { [split /\|/, $_, 3] } grep { length } split /\n/, $ENV{ALLOWED};
    my $names = qr/GetBitmap|GetLevelWindow|StoreLevelWindow|GetMipLevel|LoadLevel|DecodeLevel|DecodeLevelWindow/;
    my $bad = 0;
    while (my $file = <STDIN>) {
      chomp $file;
      next if $exempt{$file};
      open(my $in, "<", $file) or die "$file: $!";
      my $text = do { local $/; <$in> }; close $in;
      my @raw = split /\n/, $text, -1;
      # Comments and literals blanked, lines kept, so that a name in prose is no call.
      $text =~ s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27}{ my $m = $&; $m =~ s/[^\n]/ /g; $m }gse;
      my @lines = split /\n/, $text, -1;
      for my $i (0 .. $#lines) {
        my $l = $lines[$i];
        while ($l =~ /(->|\.|::|\b)($names)\s*\(/g) {
          my ($via, $name, $pos) = ($1, $2, $-[0]);
          # A store making its own level through its decoder: no request of another store.
          next if $via eq "" && $name =~ /^(?:LoadLevel|DecodeLevel|DecodeLevelWindow)$/;
          my $head = substr($l, 0, $pos);
          # A declaration or definition: a type (a class qualifier after it) before the name.
          if ($via eq "::" || $via eq "") {
            $head =~ s/(?:\w+\s*::\s*)*\w+\s*$// if $via eq "::";
            $head =~ s/\s+$//;
            my ($word) = $head =~ /(\w+)$/;
            my $keyword = defined $word && $word =~ /^(?:return|else|throw|case|co_return|co_await|co_yield)$/;
            next if $head =~ /[\w>*&]$/ && !$keyword;
          }
          my $code = $raw[$i]; $code =~ s/^\s+|\s+$//g;
          next if grep { $_->[0] eq $file && index($raw[$i], $_->[1]) >= 0 } @allowed;
          print "$file:", $i + 1, ": $code\n";
          $bad = 1;
        }
      }
    }
    if ($bad) {
      print STDERR "product code asks a store for a level by number: ask through imaging/PictureSizing (ShownPixels) with the size the picture is shown at, or list the call in tools/check-level-requests.sh with its reason\n";
      exit 1;
    }
  '
