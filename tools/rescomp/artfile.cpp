/*
 * Turns the text of one art file into pairs of character and attribute bytes, and throws ArtError
 * at the first fault it meets. parse_art goes line by line and moves a section state forward from
 * the keys to the glyphs and then to colours or a fill, so lines out of order are refused. Glyph
 * rows become CP437 codes at once, through decode_utf8 and cp437_of, while colour rows stay key
 * characters. The two are woven into the cells only after the row counts have been checked.
 */
#include "artfile.h"

#include <array>
#include <cstdio>
#include <sstream>

#include "platform/cp437.h"

namespace rescomp {

namespace {

// Splits UTF-8 into code points; false on a malformed sequence.
bool decode_utf8(const std::string& s, std::vector<char32_t>& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    // A continuation byte (80..BF) in the lead place fits no pattern, gets length 0 and is refused
    // below.
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Tested before the loop below, so its reads stay inside a string that ends in mid-character.
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) return false;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
      auto c = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 96 88 starts as 0x02, becomes 0x96, then 0x2588.
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return true;
}

std::string hex_cp(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// Returns -1 on failure, so lo must not be negative. The limit of four characters keeps v at 9999
// or below, so it cannot overflow.
int parse_int(const std::string& s, int lo, int hi) {
  if (s.empty() || s.size() > 4) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v < lo || v > hi ? -1 : v;
}

// Exactly two hex digits of either case, high digit first: "1F" gives 1 * 16 + 15 = 31. Results
// run 0..255, which leaves -1 free for failure.
int parse_attr(const std::string& s) {
  if (s.size() != 2) return -1;
  int v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

// Searches the reverse table, built on the first call, from code 1 upwards; the lowest matching
// code wins and 0 is never returned.
int cp437_of(char32_t cp) {
  // Code 0 shows as a blank too; a blank in the art is always 0x20.
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = pc::cp437_to_unicode(static_cast<uint8_t>(i));
    return t;
  }();
  if (cp == U' ') return 0x20;
  for (int i = 1; i < 256; ++i)
    if (table[i] == cp) return i;
  return -1;
}

Art parse_art(const std::string& text, const std::string& where) {
  enum class Section { Head, Glyphs, Colours, Done } section = Section::Head;
  Art art;
  std::map<char, uint8_t> keys;
  std::vector<std::vector<uint8_t>> glyph_rows;
  std::vector<std::string> colour_rows;
  // -1 means no fill line was seen; 0 cannot mean that, since "00" is a valid attribute.
  int fill = -1;

  std::istringstream in(text);
  std::string line;
  int n = 0;
  std::vector<char32_t> cps;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The bar must be the line's first character. Rows skip the word splitting, so blanks and '#'
    // inside them survive as art.
    bool is_row = !line.empty() && line[0] == '|';
    if (!is_row) {
      std::vector<std::string> w = words(line);
      if (w.empty() || w[0][0] == '#') continue;
      // A comment may follow a line's words; the character of a key or a
      // fill may itself be '#'.
      for (size_t i = 1; i < w.size(); ++i)
        if (w[i][0] == '#' && !(i == 1 && (w[0] == "key" || w[0] == "fill"))) {
          w.resize(i);
          break;
        }
      if (w[0] == "image") {
        // The name doubles as the mark that the image line was read; the size is therefore known
        // before any row is checked.
        if (!art.name.empty()) throw ArtError(where, n, "a second image line");
        if (w.size() != 4) throw ArtError(where, n, "want: image NAME COLUMNS ROWS");
        art.name = w[1];
        art.cols = parse_int(w[2], 1, 80);
        art.rows = parse_int(w[3], 1, 50);
        if (art.cols < 0 || art.rows < 0) throw ArtError(where, n, "columns must be 1..80 and rows 1..50");
      } else if (art.name.empty()) {
        throw ArtError(where, n, "the file must begin with its image line");
      } else if (w[0] == "key") {
        if (section != Section::Head) throw ArtError(where, n, "keys come before the glyphs");
        if (w.size() != 3 || w[1].size() != 1 || parse_attr(w[2]) < 0)
          throw ArtError(where, n, "want: key CHARACTER ATTRIBUTE (two hex digits)");
        if (!keys.emplace(w[1][0], static_cast<uint8_t>(parse_attr(w[2]))).second)
          throw ArtError(where, n, "key '" + w[1] + "' given twice");
      } else if (w[0] == "glyphs") {
        if (section != Section::Head) throw ArtError(where, n, "glyphs given twice");
        section = Section::Glyphs;
      } else if (w[0] == "colours") {
        if (section != Section::Glyphs) throw ArtError(where, n, "colours come after the glyphs");
        section = Section::Colours;
      } else if (w[0] == "fill") {
        if (section != Section::Glyphs) throw ArtError(where, n, "fill comes after the glyphs");
        if (w.size() != 2 || w[1].size() != 1 || !keys.count(w[1][0])) throw ArtError(where, n, "want: fill KEY");
        fill = keys[w[1][0]];
        section = Section::Done;
      } else {
        throw ArtError(where, n, "unknown line '" + w[0] + "'");
      }
      continue;
    }
    if (!decode_utf8(line, cps)) throw ArtError(where, n, "not valid UTF-8");
    // The length test refuses a lone "|", which would otherwise pass as both bars and give a width
    // of -1. A blank after the closing bar is refused too.
    if (cps.size() < 2 || cps.back() != U'|') throw ArtError(where, n, "a row must end with '|'");
    int width = static_cast<int>(cps.size()) - 2;
    if (section == Section::Glyphs) {
      if (width != art.cols)
        throw ArtError(where, n, art.name + " row " + std::to_string(glyph_rows.size() + 1) + " is " +
                                     std::to_string(width) + " cells wide, must be " + std::to_string(art.cols));
      std::vector<uint8_t> row;
      // cps[0] is the opening bar, so i is also the column counted from 1 that the message names.
      for (size_t i = 1; i + 1 < cps.size(); ++i) {
        int c = cp437_of(cps[i]);
        if (c < 0) throw ArtError(where, n, "column " + std::to_string(i) + ": " + hex_cp(cps[i]) + " has no CP437 code");
        row.push_back(static_cast<uint8_t>(c));
      }
      glyph_rows.push_back(std::move(row));
    } else if (section == Section::Colours) {
      if (width != art.cols)
        throw ArtError(where, n, art.name + " colour row " + std::to_string(colour_rows.size() + 1) + " is " +
                                     std::to_string(width) + " cells wide, must be " + std::to_string(art.cols));
      std::string row;
      for (size_t i = 1; i + 1 < cps.size(); ++i) {
        // The range test must come before the cast: U+012E cut to a char would be 0x2E and pass as
        // the key '.'.
        if (cps[i] > 0x7F || !keys.count(static_cast<char>(cps[i])))
          throw ArtError(where, n, "column " + std::to_string(i) + ": no such colour key");
        row += static_cast<char>(cps[i]);
      }
      colour_rows.push_back(row);
    } else {
      throw ArtError(where, n, "a row outside the glyphs and colours");
    }
  }

  if (art.name.empty()) throw ArtError(where, 0, "no image line");
  auto count_error = [&](const char* what, size_t got) {
    return ArtError(where, 0, art.name + " has " + std::to_string(got) + " " + what + " rows, must have " +
                                  std::to_string(art.rows));
  };
  if (glyph_rows.size() != static_cast<size_t>(art.rows)) throw count_error("glyph", glyph_rows.size());
  // Still in the glyphs section here means that neither "colours" nor "fill" followed them.
  if (fill < 0 && section != Section::Colours) throw ArtError(where, 0, art.name + " has no colours");
  if (fill < 0 && colour_rows.size() != static_cast<size_t>(art.rows)) throw count_error("colour", colour_rows.size());

  art.cells.reserve(static_cast<size_t>(art.cols * art.rows * 2));
  for (int r = 0; r < art.rows; ++r)
    for (int c = 0; c < art.cols; ++c) {
      art.cells.push_back(glyph_rows[r][c]);
      // The row counts and widths checked above keep both indexes in range. Each key was looked up
      // when its row was read, so keys[] adds no entry here.
      art.cells.push_back(fill >= 0 ? static_cast<uint8_t>(fill) : keys[colour_rows[r][c]]);
    }
  return art;
}

}  // namespace rescomp
