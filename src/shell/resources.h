// The resource file MIXLOT.BIN: its index, the screen images held in memory
// and the full-screen pictures read on demand.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mix {

// One index record: 19 bytes, size and position little-endian; the last 13
// bytes are never read (the compiler puts the image's name there).
struct BinrecEntry {
  uint16_t size = 0;
  uint32_t position = 0;
  std::array<uint8_t, 13> spare{};
};
inline constexpr size_t kBinrecEntrySize = 19;
inline constexpr int kBinrecEntries = 21;
inline constexpr size_t kBinrecSize = kBinrecEntrySize * kBinrecEntries;  // 399
static_assert(kBinrecSize == 399);
void binrec_entry_read(const uint8_t* p, BinrecEntry& e);
void binrec_entry_write(const BinrecEntry& e, uint8_t* p);

// Full-screen pictures: rows 2 to 49, entries 11 + n for screen n.
inline constexpr int kViewCols = 80, kViewRows = 48;
inline constexpr size_t kViewBytes = kViewCols * kViewRows * 2;  // 7680
enum ViewScreen { kViewTitle = 1, kViewPage4 = 2, kViewPage5 = 3, kViewRun = 4, kViewGoodbye = 5 };

// What each index entry holds. cols 0 marks an entry whose size is free
// (PICKLST); kind tells how the program uses it.
enum class EntryKind { Image, FreeImage, View, Unused };
struct ScreenImage {
  int entry;
  const char* name;      // the art's name; log name is "_" + name
  int cols, rows;
  EntryKind kind;
  constexpr size_t bytes() const { return static_cast<size_t>(cols) * static_cast<size_t>(rows) * 2; }
};
inline constexpr std::array<ScreenImage, kBinrecEntries> kScreenImages = {{
    {0, "RANDOMBAR", 80, 3, EntryKind::Image},
    {1, "BUTTONBAR", 80, 6, EntryKind::Image},
    {2, "PICKLST", 0, 0, EntryKind::FreeImage},
    {3, "NOAFFIL", 36, 15, EntryKind::Image},
    {4, "RESDEF", 13, 3, EntryKind::Image},
    {5, "MXLLOAD", 46, 15, EntryKind::Image},
    {6, "MXLCONV", 31, 7, EntryKind::Image},
    {7, "MXLSAVE", 62, 25, EntryKind::Image},
    {8, "MXLGET", 24, 5, EntryKind::Image},
    {9, "sbufo", 80, 39, EntryKind::Image},
    {10, "sbufc", 80, 39, EntryKind::Image},
    {11, "sbufp", 80, 39, EntryKind::Image},
    {12, "TITLE", kViewCols, kViewRows, EntryKind::View},
    {13, "PAGE4", kViewCols, kViewRows, EntryKind::View},
    {14, "PAGE5", kViewCols, kViewRows, EntryKind::View},
    {15, "RUN", kViewCols, kViewRows, EntryKind::View},
    {16, "GOODBYE", kViewCols, kViewRows, EntryKind::View},
    {17, nullptr, 0, 0, EntryKind::Unused},
    {18, "MXLEXIST", 30, 13, EntryKind::Image},
    {19, "MXLRSUC", 23, 7, EntryKind::Image},
    {20, "MXLRANDM", 34, 46, EntryKind::Image},
}};

// The buffers of the images held in memory, and the two work buffers.
struct ImageBuffers {
  uint8_t* bgbuf = nullptr;  // cells under an open box, 4000 bytes
  uint8_t* tbuf = nullptr;   // the full-screen picture being shown
  uint8_t* RANDOMBAR = nullptr;
  uint8_t* BUTTONBAR = nullptr;
  uint8_t* PICKLST = nullptr;
  uint8_t* NOAFFIL = nullptr;
  uint8_t* RESDEF = nullptr;
  uint8_t* MXLLOAD = nullptr;
  uint8_t* MXLCONV = nullptr;
  uint8_t* MXLSAVE = nullptr;
  uint8_t* MXLGET = nullptr;
  uint8_t* sbufo = nullptr;
  uint8_t* sbufc = nullptr;
  uint8_t* sbufp = nullptr;
  uint8_t* MXLEXIST = nullptr;
  uint8_t* MXLRSUC = nullptr;
  uint8_t* MXLRANDM = nullptr;
};
extern ImageBuffers images;
inline constexpr size_t kBgbufSize = 4000;

struct ResourceState {
  int handle = -1;  // open from loading until shut-down
  std::array<BinrecEntry, kBinrecEntries> binrec{};
};
extern ResourceState res;

// The buffer of an index entry held in memory (entries 0-11 and 18-20), or
// nullptr for the others.
uint8_t** image_slot(int entry);

// Opens shell.res_path and reads the index; a file whose recorded sizes do
// not fit the images is refused. Fatal on every failure.
void open_resources();
// Allocates "_bgbuf", "_tbuf", the first default-list block "_defaultlist"
// (into *defaultlist, which the configuration owns) and one buffer per image.
void alloc_images(uint8_t** defaultlist);
// Reads the fifteen images held in memory.
void read_images();
// Reads one image from the resource file; fatal when it cannot be read whole.
void read_section(uint8_t* buf, const BinrecEntry& entry, const char* log_name);
// Reads full-screen picture n (1..5) into tbuf and puts it at (1,2)-(80,49).
// The pointer is left alone; callers hide it first.
void viewbin(int n);
void close_resources();
// Releases the buffers in the shut-down order, *defaultlist among them
// (whichever block it holds by then); every pointer is left null.
void free_images(uint8_t** defaultlist);

}  // namespace mix
