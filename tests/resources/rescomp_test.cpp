// The resource compiler: the art format, its refusals and the file layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "artfile.h"
#include "platform/cp437.h"
#include "compile.h"
#include "shell/resources.h"
#include "support/fatal_catcher.h"
#include "support/wad_builder.h"

namespace {

using rescomp::Art;
using rescomp::ArtError;
using rescomp::parse_art;

// An art text of one glyph and one key everywhere.
std::string plain_art(const std::string& name, int cols, int rows, const std::string& glyph = "x") {
  // The result is a complete art file: plain_art("B", 2, 1) gives the image line, a key with
  // attribute 1F, the row |xx| and a fill with that key. The glyph is a string and not a char
  // because one cell may take several UTF-8 bytes, as ▒ does.
  std::string t = "image " + name + " " + std::to_string(cols) + " " + std::to_string(rows) + "\nkey . 1F\nglyphs\n";
  std::string row = "|";
  for (int c = 0; c < cols; ++c) row += glyph;
  row += "|\n";
  for (int r = 0; r < rows; ++r) t += row;
  return t + "fill .\n";
}

// Every image the index holds, each drawn in its own size.
std::map<std::string, std::string> all_plain() {
  // Images without a fixed size, 0 in the table, are drawn 5 x 2, which makes 20 bytes; the index
  // test below counts on that size. Unused entries get no text.
  std::map<std::string, std::string> texts;
  for (const mix::ScreenImage& s : mix::kScreenImages) {
    if (s.kind == mix::EntryKind::Unused) continue;
    int cols = s.cols ? s.cols : 5, rows = s.rows ? s.rows : 2;
    texts[s.name] = plain_art(s.name, cols, rows);
  }
  return texts;
}

// Turns a refusal into its message, so that a table of cases can compare plain strings. A text
// that is accepted gives "<accepted>", which equals none of the expected messages and so fails the
// case.
std::string error_of(const std::string& text) {
  try {
    parse_art(text, "T.txt");
  } catch (const ArtError& e) {
    return e.what();
  }
  return "<accepted>";
}

// Goes from code to Unicode and back, so two codes that shared one character would make one of
// them fail.
TEST(Cp437Reverse, EveryCodeButZeroComesBack) {
  // Code 0 and 0x20 both show as a blank; the art writes a blank as 0x20.
  for (int c = 1; c < 256; ++c) EXPECT_EQ(rescomp::cp437_of(pc::cp437_to_unicode(static_cast<uint8_t>(c))), c) << c;
  // A result of -1 means that the character has no code. The tab is such a case although code 0x09
  // exists, because that code stands for a drawn sign and not for the control character.
  const std::pair<char32_t, int> cases[] = {{U' ', 0x20}, {U'☺', 0x01}, {U'▼', 0x1F}, {U'⌂', 0x7F},
                                            {U'░', 0xB0}, {U'█', 0xDB}, {U'\u00A0', 0xFF}, {U'€', -1},
                                            {U'\t', -1},  {U'\u2500', 0xC4}};
  for (auto [cp, code] : cases) EXPECT_EQ(rescomp::cp437_of(cp), code) << static_cast<unsigned>(cp);
}

// Cells are stored row by row as pairs of glyph code and attribute, so 3 x 2 cells give 12 bytes.
// The second glyph row is a bar, a blank and ▒; with the colour row rr. it becomes 7C 4E 20 4E B1
// 1F.
TEST(ArtFile, GlyphsAndColoursBecomeCells) {
  Art a = parse_art(
      "# a comment\n"
      "image BOX 3 2\n"
      "key . 1F\n"
      "key r 4E\n"
      "glyphs\n"
      "|╔═☺|\n"
      "|| ▒|\n"
      "colours\n"
      "|.r.|\n"
      "|rr.|\n",
      "BOX.txt");
  EXPECT_EQ(a.name, "BOX");
  EXPECT_EQ(a.cols, 3);
  EXPECT_EQ(a.rows, 2);
  // A bar inside a row is a glyph like any other; only the ends frame it.
  const std::vector<uint8_t> want = {0xC9, 0x1F, 0xCD, 0x4E, 0x01, 0x1F, '|', 0x4E, ' ', 0x4E, 0xB1, 0x1F};
  EXPECT_EQ(a.cells, want);
}

// A carriage return left in a row would stand behind the closing bar and spoil the frame. The key
// is a hash here, which must be taken as the key and not as the start of a comment, after both key
// and fill.
TEST(ArtFile, FillColoursEveryCellAndCarriageReturnsAreDropped) {
  Art a = parse_art("image B 2 1\r\nkey # 70\r\nglyphs\r\n|ab|\r\nfill #\r\n", "B.txt");
  EXPECT_EQ(a.cells, (std::vector<uint8_t>{'a', 0x70, 'b', 0x70}));
}

// In the line of the key # the first hash is the key and the second begins the comment. Inside a
// framed row a hash is a glyph or a colour key: glyphs #. with colours .# give # in 1F and . in
// 4E.
TEST(ArtFile, CommentsFollowTheWordsOfALine) {
  Art a = parse_art(
      "image B 2 1   # a tiny one\n"
      "key # 4E   # yellow on red\n"
      "key . 1F\n"
      "glyphs   # the drawing\n"
      "|#.|\n"
      "colours\n"
      "|.#|\n",
      "B.txt");
  EXPECT_EQ(a.cells, (std::vector<uint8_t>{'#', 0x1F, '.', 0x4E}));
}

// A mistake seen on a line is reported with file and line number. A wrong number of rows shows
// only when the whole image is counted, so it carries the file name alone. Columns count cells
// from 1 without the frame: the euro sign in |a€| is at column 2.
TEST(ArtFile, MistakesAreRefusedWithTheirPlace) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"image B 3 1\nkey . 1F\nglyphs\n|ab|\nfill .\n", "T.txt:4: B row 1 is 2 cells wide, must be 3"},
      {"image B 3 1\nkey . 1F\nglyphs\n|abcd|\nfill .\n", "T.txt:4: B row 1 is 4 cells wide, must be 3"},
      {"image B 2 2\nkey . 1F\nglyphs\n|ab|\nfill .\n", "T.txt: B has 1 glyph rows, must have 2"},
      {"image B 2 1\nkey . 1F\nglyphs\n|ab|\n|cd|\nfill .\n", "T.txt: B has 2 glyph rows, must have 1"},
      {"image B 2 1\nkey . 1F\nglyphs\n|a€|\nfill .\n", "T.txt:4: column 2: U+20AC has no CP437 code"},
      {"image B 2 1\nkey . 1F\nglyphs\n|ab\nfill .\n", "T.txt:4: a row must end with '|'"},
      {"image B 2 1\nkey . 1F\nglyphs\n|ab|\ncolours\n|.x|\n", "T.txt:6: column 2: no such colour key"},
      {"image B 2 1\nkey . 1F\nglyphs\n|ab|\ncolours\n|.|\n", "T.txt:6: B colour row 1 is 1 cells wide, must be 2"},
      {"image B 2 2\nkey . 1F\nglyphs\n|ab|\n|ab|\ncolours\n|..|\n", "T.txt: B has 1 colour rows, must have 2"},
      {"image B 2 1\nkey . 1F\nglyphs\n|ab|\n", "T.txt: B has no colours"},
      {"image B 2 1\nkey . 1G\n", "T.txt:2: want: key CHARACTER ATTRIBUTE (two hex digits)"},
      {"image B 2 1\nkey . 1F\nkey . 2F\n", "T.txt:3: key '.' given twice"},
      {"image B 2 1\nglyphs\nkey . 1F\n", "T.txt:3: keys come before the glyphs"},
      {"key . 1F\nimage B 2 1\n", "T.txt:1: the file must begin with its image line"},
      {"image B 81 1\n", "T.txt:1: columns must be 1..80 and rows 1..50"},
      {"image B 0 1\n", "T.txt:1: columns must be 1..80 and rows 1..50"},
      {"image B 2\n", "T.txt:1: want: image NAME COLUMNS ROWS"},
      {"image B 2 1\nimage C 2 1\n", "T.txt:2: a second image line"},
      {"image B 2 1\nkey . 1F\nfill .\n", "T.txt:3: fill comes after the glyphs"},
      {"image B 2 1\nkey . 1F\nglyphs\n|ab|\nfill x\n", "T.txt:5: want: fill KEY"},
      {"image B 2 1\nkey . 1F\n|ab|\n", "T.txt:3: a row outside the glyphs and colours"},
      {"image B 2 1\nkey . 1F\nglyphs\n|a\xC3|\nfill .\n", "T.txt:4: not valid UTF-8"},
      {"image B 2 1\nshade\n", "T.txt:2: unknown line 'shade'"},
      {"# nothing but a comment\n", "T.txt: no image line"},
      {"image B 2 1\nkey x 1F#glued\n", "T.txt:2: want: key CHARACTER ATTRIBUTE (two hex digits)"},
  };
  // In 1F#glued the hash touches the word before it, so it begins no comment and the attribute is
  // not two hex digits. The byte C3 opens a two-byte UTF-8 character, which the bar after it
  // cannot complete.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// The images must lie directly behind the index, without gaps and in table order. The running
// position tells where the next one has to start; at the end it must equal the file size, which
// also catches surplus bytes.
TEST(Compile, IndexPointsAtEveryImageInOrder) {
  auto texts = all_plain();
  texts["NOAFFIL"] = plain_art("NOAFFIL", 36, 15, "▒");
  std::vector<uint8_t> bin = rescomp::compile_texts(texts, "res");
  uint32_t expect_pos = mix::kBinrecSize;
  for (const mix::ScreenImage& s : mix::kScreenImages) {
    mix::BinrecEntry e;
    mix::binrec_entry_read(bin.data() + s.entry * mix::kBinrecEntrySize, e);
    // An unused entry takes no room in the file, so the expected position does not move.
    if (s.kind == mix::EntryKind::Unused) {
      EXPECT_EQ(e.size, 0);
      EXPECT_EQ(e.position, 0u);
      continue;
    }
    // An image of free size has the 5 x 2 cells of all_plain, at two bytes a cell.
    size_t bytes = s.cols ? s.bytes() : 5 * 2 * 2;
    EXPECT_EQ(e.size, bytes) << s.name;
    EXPECT_EQ(e.position, expect_pos) << s.name;
    // The name is read up to the first zero byte, so the spare bytes must hold it with its
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.spare.data())), s.name);
    expect_pos += static_cast<uint32_t>(bytes);
  }
  EXPECT_EQ(bin.size(), expect_pos);
  mix::BinrecEntry noaffil;
  // Entry 3 is NOAFFIL, the one image drawn with ▒ here. Finding B1 1F at its position shows that
  // the entry leads to its own cells and not to a neighbour's.
  mix::binrec_entry_read(bin.data() + 3 * mix::kBinrecEntrySize, noaffil);
  EXPECT_EQ(bin[noaffil.position], 0xB1);
  EXPECT_EQ(bin[noaffil.position + 1], 0x1F);
}

// Each case spoils one image of a complete set. RESDEF at 3 x 13 has the same 78 bytes as at 13 x
// 3, so comparing byte counts would not be enough; the sbufc case has the right size but carries
// another image's name.
TEST(Compile, WrongSizedOrMissingImagesAreNamed) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"NOAFFIL", plain_art("NOAFFIL", 35, 15), "res/NOAFFIL.txt: NOAFFIL is 35 x 15, must be 36 x 15"},
      {"RUN", plain_art("RUN", 80, 47), "res/RUN.txt: RUN is 80 x 47, must be 80 x 48"},
      {"RESDEF", plain_art("RESDEF", 3, 13), "res/RESDEF.txt: RESDEF is 3 x 13, must be 13 x 3"},
      {"sbufc", plain_art("sbufp", 80, 39), "res/sbufc.txt: the file holds sbufp, not sbufc"},
      {"MXLGET", "", "res/MXLGET.txt: the art of MXLGET is missing"},
  };
  for (const Case& c : cases) {
    auto texts = all_plain();
    // An empty text stands for an image that is absent from the set, not for an empty art file.
    if (c.text.empty())
      texts.erase(c.name);
    else
      texts[c.name] = c.text;
    std::string got = "<accepted>";
    try {
      rescomp::compile_texts(texts, "res");
    } catch (const ArtError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.message) << c.name;
  }
}

TEST(Compile, PickListTakesAnySizeThatFitsABlock) {
  auto texts = all_plain();
  // One cell differs from the 5 x 2 of the other tests, so no size can be fixed for this image.
  texts["PICKLST"] = plain_art("PICKLST", 1, 1);
  EXPECT_NO_THROW(rescomp::compile_texts(texts, "res"));
}

// The build runs the compiler; a wrong image must stop it with the name.
TEST(Compile, ProgramFailsNamingTheImage) {
  namespace fs = std::filesystem;
  mixtest::ScratchDir dir;
  fs::create_directory(dir.file("art"));
  for (auto& [name, text] : all_plain()) {
    std::string t = name == "BUTTONBAR" ? plain_art(name, 80, 5) : text;
    mixtest::write_file(dir.file("art/" + name + ".txt"), std::vector<uint8_t>(t.begin(), t.end()));
  }
  auto bad = mixtest::run_program(dir.path(), RESCOMP_EXE, "art out.bin");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "rescomp: art/BUTTONBAR.txt: BUTTONBAR is 80 x 5, must be 80 x 6\n");
  // A failed run must leave neither the output nor its partial file, or a later build step could
  // pick up something unfinished.
  EXPECT_FALSE(fs::exists(dir.file("out.bin")));
  EXPECT_FALSE(fs::exists(dir.file("out.bin.part")));

  // Only the wrong file is replaced, so the same directory must now compile, to the same bytes
  // that the library call gives.
  std::string good = plain_art("BUTTONBAR", 80, 6);
  mixtest::write_file(dir.file("art/BUTTONBAR.txt"), std::vector<uint8_t>(good.begin(), good.end()));
  auto ok = mixtest::run_program(dir.path(), RESCOMP_EXE, "art out.bin");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(mixtest::read_file(dir.file("out.bin")), rescomp::compile_dir(dir.file("art")));
}

// The art in the tree is what the program ships: every image parses and
// has its size.
TEST(Compile, TheShippedArtCompiles) {
  // Declared outside the assertion because the comparison below needs it. That comparison is with
  // the file from the last build, so art edited since then fails here until the build has run
  // again.
  std::vector<uint8_t> bin;
  ASSERT_NO_THROW(bin = rescomp::compile_dir(RES_SOURCE_DIR));
  EXPECT_EQ(mixtest::read_file(std::string(MIXLOT_BUILD_DIR) + "/MIXLOT.BIN"), bin);
}

}  // namespace
