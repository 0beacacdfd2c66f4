# cmake -DSOURCE=ShowWords.dict -DOUTPUT_DIR=DIR -P FuzzDictionaries.cmake
#
# Writes the fuzz dictionaries into DIR (the build's fuzzers/dictionaries, where the fuzz driver
# finds the one a target asks for: testsupport/fuzzing/FuzzTarget.h): ShowWords.dict as it is,
# and ShowWordsUtf16.dict, its entries labelled name=, action= and macro= (picture names, action
# texts, macros) as UTF-16 little-endian, for the targets whose input is UTF-16 text. libFuzzer's
# entries are "..." with \\, \" and \xNN escapes; each character becomes itself and a zero byte.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE OR NOT OUTPUT_DIR)
  message(FATAL_ERROR "FuzzDictionaries.cmake needs SOURCE and OUTPUT_DIR")
endif()
file(READ "${SOURCE}" text)
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
file(WRITE "${OUTPUT_DIR}/ShowWords.dict" "${text}")

# One list element per line: the characters that CMake's lists treat specially become escapes
# first (an entry may hold them; a comment's are of no matter).
string(REPLACE ";" "\\x3b" text "${text}")
string(REPLACE "[" "\\x5b" text "${text}")
string(REPLACE "]" "\\x5d" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(utf16 "# Made by the build from ${SOURCE}: its picture names, action texts and macros as UTF-16LE.\n")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^(name|action|macro)=\"(.*)\"[ \t\r]*$")
    continue()
  endif()
  set(label "${CMAKE_MATCH_1}")
  set(value "${CMAKE_MATCH_2}")
  if(NOT value MATCHES "^[ -~]*$")
    message(FATAL_ERROR "${SOURCE}: an entry made into UTF-16 must be printable ASCII: ${line}")
  endif()
  set(units "")
  string(LENGTH "${value}" n)
  set(i 0)
  while(i LESS n)
    string(SUBSTRING "${value}" ${i} 1 c)
    set(width 1)
    if(c STREQUAL "\\")
      math(EXPR next "${i} + 1")
      string(SUBSTRING "${value}" ${next} 1 e)
      set(width 2)
      if(e STREQUAL "x")
        set(width 4)
      endif()
      string(SUBSTRING "${value}" ${i} ${width} c)
    endif()
    string(APPEND units "${c}\\x00")
    math(EXPR i "${i} + ${width}")
  endwhile()
  string(APPEND utf16 "${label}=\"${units}\"\n")
endforeach()
file(WRITE "${OUTPUT_DIR}/ShowWordsUtf16.dict" "${utf16}")
