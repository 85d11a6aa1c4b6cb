// The art sources of MIXLOT.BIN: one text file per image.
//
//   # comment
//   image NOAFFIL 36 15        name, columns, rows
//   key . 1F   # white on blue  a colour key and the attribute it stands for
//   glyphs                     one line per row: |<columns glyphs>|
//   |...|
//   colours                    one line per row: |<columns keys>|, or
//   |...|                      "fill <key>" for one attribute everywhere
//
// Text after '#' is a comment. Glyphs are UTF-8 characters that have a CP437 code (box and block
// drawing, the PC's symbols, accented letters). The bars at both ends of a
// row keep blanks at its end visible.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace rescomp {

struct ArtError : std::runtime_error {
  ArtError(const std::string& where, int line, const std::string& what)
      : std::runtime_error(where + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what) {}
};

struct Art {
  std::string name;
  int cols = 0, rows = 0;
  std::vector<uint8_t> cells;  // row by row, character then attribute
};

// The CP437 code of a Unicode character, or -1.
int cp437_of(char32_t cp);

// Parses one art file's text; where names it in messages.
Art parse_art(const std::string& text, const std::string& where);

}  // namespace rescomp
