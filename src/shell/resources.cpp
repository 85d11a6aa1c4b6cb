/*
 * Loads the screen art from one binary file: the index first, then the images kept in memory, and
 * full-screen pictures only when shown. open_resources must run first, since alloc_images sizes
 * the buffers from the index it has checked. read_images then fills them, and viewbin needs both
 * the open handle and an allocated tbuf. Failures to open, read or match a size leave through the
 * fatal helpers, which throw and do not return.
 */
#include "shell/resources.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/le.h"
#include "shell/memory.h"
#include "shell/nav.h"

namespace mix {

ImageBuffers images;
ResourceState res;

namespace {

// Loading and reading order of the images held in memory.
constexpr int kLoadOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 18, 19, 20, 9, 10, 11};

// The entry must have a name: entry 17 holds nullptr, from which no string can be built.
std::string log_name(int entry) { return std::string("_") + kScreenImages[entry].name; }

[[noreturn]] void refuse_size(int entry, unsigned recorded) {
  const ScreenImage& s = kScreenImages[entry];
  char line[200];
  // A free image has cols and rows 0, so bytes() would give 0; its message states the upper limit
  // instead.
  if (s.kind == EntryKind::FreeImage)
    std::snprintf(line, sizeof line, "Error: Wrong size of %s in file '%s': %u bytes, at most %zu.\n",
                  log_name(entry).c_str(), shell.res_path.c_str(), recorded, kMaxAlloc);
  else
    std::snprintf(line, sizeof line, "Error: Wrong size of %s in file '%s': %u bytes, not %zu (%d x %d).\n",
                  log_name(entry).c_str(), shell.res_path.c_str(), recorded, s.bytes(), s.cols, s.rows);
  fatal_text(Before::Nothing, std::string(line) + " Program Halted!\n");
}

}  // namespace

// Decodes the fields at offsets 0, 2 and 6 one by one, because the struct in memory has padding
// that the 19-byte record lacks.
void binrec_entry_read(const uint8_t* p, BinrecEntry& e) {
  e.size = le16(p);
  e.position = le32(p + 2);
  for (size_t i = 0; i < e.spare.size(); ++i) e.spare[i] = p[6 + i];
}

void binrec_entry_write(const BinrecEntry& e, uint8_t* p) {
  put_le16(p, e.size);
  put_le32(p + 2, e.position);
  for (size_t i = 0; i < e.spare.size(); ++i) p[6 + i] = e.spare[i];
}

// Returns the address of the pointer, not the buffer, so alloc_images can set it through the same
// lookup that read_images uses to fill it. Callers dereference the result unchecked, so kLoadOrder
// may name only entries that have a case here.
uint8_t** image_slot(int entry) {
  switch (entry) {
    case 0: return &images.RANDOMBAR;
    case 1: return &images.BUTTONBAR;
    case 2: return &images.PICKLST;
    case 3: return &images.NOAFFIL;
    case 4: return &images.RESDEF;
    case 5: return &images.MXLLOAD;
    case 6: return &images.MXLCONV;
    case 7: return &images.MXLSAVE;
    case 8: return &images.MXLGET;
    case 9: return &images.sbufo;
    case 10: return &images.sbufc;
    case 11: return &images.sbufp;
    case 18: return &images.MXLEXIST;
    case 19: return &images.MXLRSUC;
    case 20: return &images.MXLRANDM;
    default: return nullptr;
  }
}

void open_resources() {
  const std::string& path = shell.res_path;
  res.handle = pc::f_open(pc::find_name_any_case(path), pc::OpenMode::Read);
  if (res.handle < 0)
    fatal_file(Before::ClearScreen, "Error: Cannot open file '" + path + "' for BINARY information.\n",
               pc::last_error(), "\r\n");

  uint8_t raw[kBinrecSize];
  // Exact reads: no image is shown from fewer bytes than it needs.
  if (!pc::f_read_exact(res.handle, raw, sizeof raw, 0))
    fatal_file(Before::Nothing, "Error: Reading _binrec info from file '" + path + "'.\n", pc::last_error());
  // Record i starts at byte i * 19; the last, entry 20, covers bytes 380 to 398 of the 399 read.
  for (int i = 0; i < kBinrecEntries; ++i) binrec_entry_read(raw + i * kBinrecEntrySize, res.binrec[i]);

  // Every image is copied into a fixed rectangle, so its recorded size must
  // be exactly that rectangle's; the pictures are always read whole. The
  // free one must still fit a block, or it would fail as if memory ran out.
  for (const ScreenImage& s : kScreenImages)
    if ((s.kind == EntryKind::Image && res.binrec[s.entry].size != s.bytes()) ||
        (s.kind == EntryKind::FreeImage && res.binrec[s.entry].size > kMaxAlloc))
      refuse_size(s.entry, res.binrec[s.entry].size);
}

void alloc_images(uint8_t** defaultlist) {
  images.bgbuf = mem_alloc(kBgbufSize, "_bgbuf");
  images.tbuf = mem_alloc(kViewBytes, "_tbuf");
  *defaultlist = mem_alloc(16, "_defaultlist");
  // Each buffer gets the recorded size, the same count read_section later reads into it.
  // RANDOMBAR, for one, is 80 * 3 * 2 = 480 bytes.
  for (int e : kLoadOrder) *image_slot(e) = mem_alloc(res.binrec[e].size, log_name(e).c_str());
}

// The caller's buffer must hold at least entry.size bytes; nothing here knows its real length.
void read_section(uint8_t* buf, const BinrecEntry& entry, const char* name) {
  if (!pc::f_read_exact(res.handle, buf, entry.size, entry.position))
    fatal_file(Before::ClearScreen,
               std::string("Error: Reading ") + name + " info from file '" + shell.res_path + "'.\n",
               pc::last_error());
}

void read_images() {
  for (int e : kLoadOrder) read_section(*image_slot(e), res.binrec[e], log_name(e).c_str());
}

void viewbin(int n) {
  // A number outside 1 to 5 is ignored, which keeps the index below within the picture entries:
  // screen 1 reads entry 12, screen 5 entry 16.
  if (n < kViewTitle || n > kViewGoodbye) return;
  if (!pc::f_read_exact(res.handle, images.tbuf, kViewBytes, res.binrec[11 + n].position))
    fatal_text(Before::Nothing, "Error Reading _buf (viewbin)...\n Program Halted!\n");
  pc::con_put_rect(1, 2, kViewCols, 1 + kViewRows, images.tbuf);
}

void close_resources() {
  if (res.handle >= 0) pc::f_close(res.handle);
  // With the handle back at -1, a second call does nothing.
  res.handle = -1;
}

void free_images(uint8_t** defaultlist) {
  struct Release {
    uint8_t** block;
    const char* name;
  };
  // The order and names the debug log has always shown; sbufc goes as
  // "_sbufx".
  const Release order[] = {
      {&images.sbufo, "_sbufo"},       {&images.sbufc, "_sbufx"},       {&images.sbufp, "_sbufp"},
      {&images.tbuf, "_tbuf"},         {defaultlist, "_defaultlist"},   {&images.RANDOMBAR, "_RANDOMBAR"},
      {&images.BUTTONBAR, "_BUTTONBAR"}, {&images.PICKLST, "_PICKLST"}, {&images.NOAFFIL, "_NOAFFIL"},
      {&images.RESDEF, "_RESDEF"},     {&images.MXLLOAD, "_MXLLOAD"},   {&images.MXLCONV, "_MXLCONV"},
      {&images.MXLSAVE, "_MXLSAVE"},   {&images.MXLEXIST, "_MXLEXIST"}, {&images.MXLGET, "_MXLGET"},
      {&images.MXLRSUC, "_MXLRSUC"},   {&images.bgbuf, "_bgbuf"},       {&images.MXLRANDM, "_MXLRANDM"},
  };
  // The table holds addresses of the pointers, so each can be set to null after its release. A
  // repeated call then finds only nulls, for which mem_free logs a line and releases nothing.
  for (const Release& r : order) {
    mem_free(*r.block, r.name);
    *r.block = nullptr;
  }
}

}  // namespace mix
