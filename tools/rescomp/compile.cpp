/*
 * Packs the art of the kScreenImages entries into one byte vector: an index of fixed size, then
 * the images' cells. compile_dir only gathers the texts, and compile_texts does the checking and
 * layout, so both ways in give the same errors.
 */
#include "compile.h"

#include <fstream>
#include <sstream>

#include "artfile.h"
#include "shell/le.h"
#include "shell/resources.h"

namespace rescomp {

namespace {

using mix::EntryKind;
using mix::kScreenImages;

std::string size_text(int cols, int rows) { return std::to_string(cols) + " x " + std::to_string(rows); }

}  // namespace

std::vector<uint8_t> compile_texts(const std::map<std::string, std::string>& texts, const std::string& dir) {
  // The index is zeroed first; entries marked Unused are skipped below and add no image.
  std::vector<uint8_t> out(mix::kBinrecSize, 0);
  for (const mix::ScreenImage& s : kScreenImages) {
    if (s.kind == EntryKind::Unused) continue;
    std::string where = dir + "/" + s.name + ".txt";
    auto it = texts.find(s.name);
    if (it == texts.end()) throw ArtError(where, 0, std::string("the art of ") + s.name + " is missing");
    Art art = parse_art(it->second, where);
    if (art.name != s.name) throw ArtError(where, 0, "the file holds " + art.name + ", not " + s.name);
    // A FreeImage may have any size that parse_art accepts; the others must match the table
    // exactly.
    if (s.kind != EntryKind::FreeImage && (art.cols != s.cols || art.rows != s.rows))
      throw ArtError(where, 0, s.name + std::string(" is ") + size_text(art.cols, art.rows) + ", must be " +
                                   size_text(s.cols, s.rows));
    // The program adds 16 bytes to every block and counts in 16 bits.
    if (art.cells.size() > 65519) throw ArtError(where, 0, std::string(s.name) + " is too big");

    size_t at = static_cast<size_t>(s.entry) * mix::kBinrecEntrySize;
    // Taken before the cells are appended, so it is the offset of this image's first byte from the
    // start of the file; the first image gets kBinrecSize.
    uint32_t pos = static_cast<uint32_t>(out.size());
    mix::put_le16(&out[at], static_cast<uint16_t>(art.cells.size()));
    mix::put_le32(&out[at + 2], pos);
    // The spare bytes carry the name, for anyone reading the file by hand.
    std::string name = s.name;
    // Longer names are cut at 12 bytes, and shorter ones leave the zeros from the start behind
    // them.
    for (size_t i = 0; i < name.size() && i < 12; ++i) out[at + 6 + i] = static_cast<uint8_t>(name[i]);
    out.insert(out.end(), art.cells.begin(), art.cells.end());
  }
  return out;
}

std::vector<uint8_t> compile_dir(const std::string& dir) {
  std::map<std::string, std::string> texts;
  for (const mix::ScreenImage& s : kScreenImages) {
    if (s.kind == EntryKind::Unused) continue;
    std::ifstream f(dir + "/" + s.name + ".txt", std::ios::binary);
    if (!f) continue;  // compile_texts names what is missing
    std::stringstream ss;
    ss << f.rdbuf();
    // An empty file still gets an entry, so it is reported as having no image line, not as
    // missing.
    texts[s.name] = ss.str();
  }
  return compile_texts(texts, dir);
}

}  // namespace rescomp
