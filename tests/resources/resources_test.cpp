// Loading MIXLOT.BIN: the index, the buffers and their log lines, the images
// and the pictures, and the refusal of files that do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "shell/log.h"
#include "shell/memory.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "support/fatal_catcher.h"
#include "support/wad_builder.h"

namespace {

using mix::kScreenImages;

// A resource file: each image filled with bytes that tell its entry and
// place apart.
struct ResFile {
  // One size per entry, indexed like kScreenImages. Tests change a size here before they call
  // bytes(), which then records the new value and moves the later images accordingly. Images of
  // free size get 40 bytes.
  std::vector<uint16_t> sizes;
  ResFile() {
    for (const mix::ScreenImage& s : kScreenImages)
      sizes.push_back(static_cast<uint16_t>(s.kind == mix::EntryKind::Unused ? 0 : s.cols ? s.bytes() : 40));
  }
  // Lays the images out behind the index in entry order. Even bytes are glyphs from A to Z over
  // and over, odd bytes are the entry number as attribute: entry 3 begins A 3 B 3, and its cell 26
  // is an A again.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(mix::kBinrecSize, 0);
    for (int e = 0; e < mix::kBinrecEntries; ++e) {
      mix::BinrecEntry be;
      be.size = sizes[e];
      // The image is appended at the current end, so the position must be taken before its bytes
      // are pushed.
      be.position = static_cast<uint32_t>(out.size());
      // Pictures are always read whole, whatever their size field says.
      size_t n = kScreenImages[e].kind == mix::EntryKind::View ? mix::kViewBytes : sizes[e];
      // The address is taken anew in each round, since the pushes below may move the vector's
      // storage.
      mix::binrec_entry_write(be, out.data() + e * mix::kBinrecEntrySize);
      for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i % 2 ? e : 'A' + i / 2 % 26));
    }
    return out;
  }
};

// Each test starts from a fresh shell and console and ends with a check that the buffers it took
// were given back. Tests that stop in a fatal error are held to this as well, because the cleanup
// is in TearDown.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    mix::reset_shell_state();
    pc::con_reset();
    live_ = mix::mem_live_bytes();
  }
  // Runs even where a test has already freed or closed something itself, so these calls must bear
  // being repeated. The memory count is compared last, after everything is released.
  void TearDown() override {
    mix::free_images(&defaultlist_);
    mix::close_resources();
    mix::log_close();
    EXPECT_EQ(mix::mem_live_bytes(), live_);
  }
  void write(const std::vector<uint8_t>& bytes, const std::string& name = "MIXLOT.BIN") {
    mixtest::write_file(dir_.file(name), bytes);
  }
  // The order matters: the index gives the size of the PICKLST buffer, and the buffers must exist
  // before the images are read into them.
  void load() {
    mix::open_resources();
    mix::alloc_images(&defaultlist_);
    mix::read_images();
  }
  // Gives the text of the fatal error, or "<no fatal error>" if the load succeeds. What was opened
  // or allocated before the error stays so; a test that loads again in a loop must release it
  // first.
  std::string load_fatal() {
    return mixtest::fatal_output([&] { load(); });
  }
  std::string log_text() {
    auto t = mixtest::read_file(dir_.file("TEXT.@@@"));
    return std::string(t.begin(), t.end());
  }

  mixtest::ScratchDir dir_;
  // Passed by address, so that free_images can set it back to null.
  uint8_t* defaultlist_ = nullptr;
  // Bytes in use before the test, which TearDown expects to find again.
  uint64_t live_ = 0;
};

// Each buffer has 16 bytes more than its image: RANDOMBAR is 80 x 3 cells, 480 bytes, and is
// logged as 496. The frees follow an order of their own and name _sbufx where the allocation says
// _sbufc; the text is compared exactly, so both count. The log is read while still open, so its
// lines must have reached the file by then.
TEST_F(Resources, LoadsEveryImageWithTheLogNamesInOrder) {
  write(ResFile().bytes());
  ASSERT_TRUE(mix::log_open());
  load();
  mix::free_images(&defaultlist_);
  EXPECT_EQ(log_text(),
            "Allocated mem :   4016 - _bgbuf\n"
            "Allocated mem :   7696 - _tbuf\n"
            "Allocated mem :     32 - _defaultlist\n"
            "Allocated mem :    496 - _RANDOMBAR\n"
            "Allocated mem :    976 - _BUTTONBAR\n"
            "Allocated mem :     56 - _PICKLST\n"
            "Allocated mem :   1096 - _NOAFFIL\n"
            "Allocated mem :     94 - _RESDEF\n"
            "Allocated mem :   1396 - _MXLLOAD\n"
            "Allocated mem :    450 - _MXLCONV\n"
            "Allocated mem :   3116 - _MXLSAVE\n"
            "Allocated mem :    256 - _MXLGET\n"
            "Allocated mem :    796 - _MXLEXIST\n"
            "Allocated mem :    338 - _MXLRSUC\n"
            "Allocated mem :   3144 - _MXLRANDM\n"
            "Allocated mem :   6256 - _sbufo\n"
            "Allocated mem :   6256 - _sbufc\n"
            "Allocated mem :   6256 - _sbufp\n"
            "     free mem : _sbufo\n"
            "     free mem : _sbufx\n"
            "     free mem : _sbufp\n"
            "     free mem : _tbuf\n"
            "     free mem : _defaultlist\n"
            "     free mem : _RANDOMBAR\n"
            "     free mem : _BUTTONBAR\n"
            "     free mem : _PICKLST\n"
            "     free mem : _NOAFFIL\n"
            "     free mem : _RESDEF\n"
            "     free mem : _MXLLOAD\n"
            "     free mem : _MXLCONV\n"
            "     free mem : _MXLSAVE\n"
            "     free mem : _MXLEXIST\n"
            "     free mem : _MXLGET\n"
            "     free mem : _MXLRSUC\n"
            "     free mem : _bgbuf\n"
            "     free mem : _MXLRANDM\n");
  EXPECT_EQ(defaultlist_, nullptr);
  EXPECT_EQ(mix::images.NOAFFIL, nullptr);
}

TEST_F(Resources, EveryBufferHoldsItsOwnImage) {
  write(ResFile().bytes());
  load();
  for (const mix::ScreenImage& s : kScreenImages) {
    // Pictures and the unused entry have no buffer of their own, so they must have no slot.
    uint8_t** slot = mix::image_slot(s.entry);
    if (s.kind == mix::EntryKind::View || s.kind == mix::EntryKind::Unused) {
      EXPECT_EQ(slot, nullptr) << s.entry;
      continue;
    }
    ASSERT_NE(slot, nullptr) << s.entry;
    // Taken from the index and not from the table, because the table has no size for PICKLST.
    size_t n = mix::res.binrec[s.entry].size;
    // First and last cell, and the 16 spare bytes behind stay zero.
    EXPECT_EQ((*slot)[0], 'A') << s.name;
    EXPECT_EQ((*slot)[1], s.entry) << s.name;
    // Sizes are even, so the last byte is an attribute and holds the entry number.
    EXPECT_EQ((*slot)[n - 1], s.entry) << s.name;
    EXPECT_EQ((*slot)[n], 0) << s.name;
  }
  // No image is read into this buffer; it must still be zeroed after the load.
  EXPECT_EQ(mix::images.bgbuf[0], 0);
}

// The picture is 80 x 48 cells and begins on row 2. Clearing to 4F first shows that rows 1 and 50
// are left alone. The attributes tell which picture is on the screen: 15 for the run picture, 16
// for the good-bye picture.
TEST_F(Resources, PicturesCoverRowsTwoToFortyNineAndAreReadEachTime) {
  ResFile f;
  std::vector<uint8_t> bytes = f.bytes();
  write(bytes);
  load();
  pc::con_attr(0x4F);
  pc::con_clear();
  mix::viewbin(mix::kViewRun);
  EXPECT_EQ(pc::con_char_at(1, 2), 'A');
  EXPECT_EQ(pc::con_attr_at(1, 2), 15);
  EXPECT_EQ(pc::con_attr_at(80, 49), 15);
  EXPECT_EQ(pc::con_char_at(80, 1), ' ');
  EXPECT_EQ(pc::con_attr_at(80, 1), 0x4F);
  EXPECT_EQ(pc::con_attr_at(1, 50), 0x4F);

  // Nothing is cached: a changed file shows its new picture.
  mix::BinrecEntry good;
  // Changes only the first glyph of entry 16, the good-bye picture, so the new code at the top
  // left can come only from the rewritten file.
  mix::binrec_entry_read(bytes.data() + 16 * mix::kBinrecEntrySize, good);
  bytes[good.position] = 0x02;
  write(bytes);
  mix::close_resources();
  mix::open_resources();
  mix::viewbin(mix::kViewGoodbye);
  EXPECT_EQ(pc::con_char_at(1, 2), 0x02);
  EXPECT_EQ(pc::con_attr_at(1, 2), 16);
}

TEST_F(Resources, FoundWhateverTheCaseOfItsName) {
  write(ResFile().bytes(), "mixlot.bin");
  load();
  // Getting here means that the file was found; byte 1 is the entry number, which is 0 for
  // RANDOMBAR.
  EXPECT_EQ(mix::images.RANDOMBAR[1], 0);
}

TEST_F(Resources, PictureSizeFieldsAndTheUnusedEntryAreNotRead) {
  ResFile f;
  // A size of 1 in these entries would stop the load if it were checked. The file still holds the
  // pictures whole, since bytes() ignores their size as well.
  for (int e : {12, 13, 14, 15, 16, 17}) f.sizes[e] = 1;
  f.sizes[2] = 2;  // PICKLST takes any size
  write(f.bytes());
  load();
  mix::viewbin(mix::kViewTitle);
  // The last cell of the title picture, entry 12, is drawn although its entry records one byte.
  EXPECT_EQ(pc::con_attr_at(80, 49), 12);
}

TEST_F(Resources, MissingFileIsFatal) {
  EXPECT_EQ(load_fatal(), "Error: Cannot open file 'MIXLOT.BIN' for BINARY information.\n     : File not found\r\n");
}

TEST_F(Resources, ShortIndexIsRefused) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{398}}) {
    std::vector<uint8_t> bytes = ResFile().bytes();
    bytes.resize(n);
    write(bytes);
    EXPECT_EQ(load_fatal(), "Error: Reading _binrec info from file 'MIXLOT.BIN'.\n     : Invalid data\n") << n;
    // The fatal error leaves the resources as they were at that point, so they are closed before
    // the next round opens a new file.
    mix::close_resources();
  }
}

// The sizes follow from two bytes a cell: 80 x 3 gives 480, and 6080 is one row of 160 bytes short
// of 6240. PICKLST has only an upper limit, 65519, which with the 16 spare bytes makes 65535, the
// largest 16-bit value.
TEST_F(Resources, WrongRecordedSizeIsRefusedNamingTheImage) {
  struct Case {
    int entry;
    uint16_t size;
    const char* message;
  } cases[] = {
      {0, 479, "Error: Wrong size of _RANDOMBAR in file 'MIXLOT.BIN': 479 bytes, not 480 (80 x 3).\n"},
      {3, 0, "Error: Wrong size of _NOAFFIL in file 'MIXLOT.BIN': 0 bytes, not 1080 (36 x 15).\n"},
      {4, 80, "Error: Wrong size of _RESDEF in file 'MIXLOT.BIN': 80 bytes, not 78 (13 x 3).\n"},
      {10, 6240 - 160, "Error: Wrong size of _sbufc in file 'MIXLOT.BIN': 6080 bytes, not 6240 (80 x 39).\n"},
      {20, 65535, "Error: Wrong size of _MXLRANDM in file 'MIXLOT.BIN': 65535 bytes, not 3128 (34 x 46).\n"},
      {2, 65520, "Error: Wrong size of _PICKLST in file 'MIXLOT.BIN': 65520 bytes, at most 65519.\n"},
  };
  for (const Case& c : cases) {
    ResFile f;
    f.sizes[c.entry] = c.size;
    write(f.bytes());
    // The log is open during the load so that a buffer taken too early would leave a line in it.
    ASSERT_TRUE(mix::log_open());
    EXPECT_EQ(load_fatal(), std::string(c.message) + " Program Halted!\n") << c.entry;
    mix::close_resources();
    mix::log_close();
    // Refused before any buffer is taken.
    EXPECT_EQ(log_text(), "") << c.entry;
  }
}

// The cuts leave the last image one byte short, NOAFFIL with a single byte, and the index with
// nothing behind it. The later images are cut off too in the last two cases, yet the message must
// name the first one that fails.
TEST_F(Resources, ShortImageIsRefused) {
  std::vector<uint8_t> bytes = ResFile().bytes();
  auto entry = [&](int e) {
    mix::BinrecEntry be;
    mix::binrec_entry_read(bytes.data() + e * mix::kBinrecEntrySize, be);
    return be;
  };
  // The file holds the images in index order; MXLRANDM is the last.
  struct Case {
    uint32_t length;
    const char* image;
  } cases[] = {
      {static_cast<uint32_t>(bytes.size() - 1), "_MXLRANDM"},
      {entry(3).position + 1, "_NOAFFIL"},
      {entry(0).position, "_RANDOMBAR"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + c.length);
    write(cut);
    // Puts a mark on the screen, so that the check below can tell whether it was cleared before
    // the message.
    pc::con_attr(0x1E);
    pc::con_goto(5, 5);
    pc::con_putc('x');
    EXPECT_EQ(load_fatal(), "Error: Reading " + std::string(c.image) + " info from file 'MIXLOT.BIN'.\n     : Invalid data\n")
        << c.length;
    // The screen was cleared first.
    EXPECT_EQ(pc::con_char_at(5, 5), ' ');
    // The buffers were allocated before the read failed, so they must be freed here or the next
    // round would take them a second time.
    mix::free_images(&defaultlist_);
    mix::close_resources();
  }
}

TEST_F(Resources, ImagePlacedPastTheEndIsRefused) {
  std::vector<uint8_t> bytes = ResFile().bytes();
  mix::BinrecEntry e;
  mix::binrec_entry_read(bytes.data() + 5 * mix::kBinrecEntrySize, e);
  // MXLLOAD has 1380 bytes, so position plus size would wrap in 32 bits to 1124, a place inside
  // the file. The image must be refused all the same.
  e.position = 0xFFFFFF00u;
  mix::binrec_entry_write(e, bytes.data() + 5 * mix::kBinrecEntrySize);
  write(bytes);
  EXPECT_EQ(load_fatal(), "Error: Reading _MXLLOAD info from file 'MIXLOT.BIN'.\n     : Invalid data\n");
}

TEST_F(Resources, ShortPictureIsRefusedWhenShown) {
  std::vector<uint8_t> bytes = ResFile().bytes();
  // The good-bye picture starts so late that its last byte is missing.
  mix::BinrecEntry e;
  mix::binrec_entry_read(bytes.data() + 16 * mix::kBinrecEntrySize, e);
  // Leaves one byte less than a picture between this position and the end of the file.
  e.position = static_cast<uint32_t>(bytes.size() - mix::kViewBytes + 1);
  mix::binrec_entry_write(e, bytes.data() + 16 * mix::kBinrecEntrySize);
  write(bytes);
  // The load succeeds because pictures are read only when shown. The run picture still appears, so
  // the failure belongs to the one damaged entry.
  load();
  mix::viewbin(mix::kViewRun);
  EXPECT_EQ(mixtest::fatal_output([] { mix::viewbin(mix::kViewGoodbye); }),
            "Error Reading _buf (viewbin)...\n Program Halted!\n");
}

// The file the build makes from the art in the tree loads, and its
// pictures show.
TEST_F(Resources, TheBuiltFileLoads) {
  auto bin = mixtest::read_file(std::string(MIXLOT_BUILD_DIR) + "/MIXLOT.BIN");
  ASSERT_FALSE(bin.empty());
  write(bin);
  // With attribute 0 everywhere after the clear, any other attribute in rows 2 to 49 must come
  // from the picture.
  for (int n = mix::kViewTitle; n <= mix::kViewGoodbye; ++n) {
    pc::con_attr(0);
    pc::con_clear();
    EXPECT_EQ(mixtest::fatal_output([&] {
                // Loads in the first round only; later rounds find the buffer in place, and
                // loading again would allocate the buffers twice.
                if (!mix::images.tbuf) load();
                mix::viewbin(n);
              }),
              "<no fatal error>");
    int drawn = 0;
    for (int row = 2; row <= 49; ++row)
      for (int col = 1; col <= 80; ++col) drawn += pc::con_attr_at(col, row) != 0;
    EXPECT_GT(drawn, 0) << n;
  }
}

}  // namespace
