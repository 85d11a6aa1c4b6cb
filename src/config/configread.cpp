// Reading configuration files: the default list, the options, the check.
#include <cctype>
#include <cstring>

#include "config/configfile.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/le.h"
#include "shell/memory.h"

namespace mix {

// Brings configuration files from disk into cfg, or measures them without keeping what was read.
// fill_deflist takes the head, the sts table and the default list; read_options takes the head,
// the options and the custom slots; the two checks take only the head and mark the description
// lines. The head comes first on each path, because its magic decides whether an extension follows
// and its model decides how the list is stored. sections_at, covered_maps and sts_of answer for
// the tables now in cfg, so take_extension must run before they are asked about a new file.
const char kMakeDefaultHint[] = "     : Make one from DOOM.WAD with: mxl init\n";

namespace {


// A block read over the bytes it holds, so that a short read leaves the rest
// as it was; only a failing read counts.
bool read_over(int h, uint8_t* buf, size_t n) { return pc::f_read(h, buf, n) >= 0; }

bool magic_ok(const Head& h) { return is_classic_magic(h) || is_extended_magic(h); }

// Drops the directory at the last slash of either kind and compares without regard to case, so
// "C:\games\default.mxl" matches while "MYDEFAULT.MXL" fails on its length.
bool is_default_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string want = "DEFAULT.MXL";
  if (base.size() != want.size()) return false;
  // toupper is defined only for unsigned char values and EOF, so a name with bytes over 127 needs
  // the cast.
  for (size_t i = 0; i < base.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(base[i])) != want[i]) return false;
  return true;
}

// Takes the number of the last platform error, so call it before any further pc call can replace
// that number.
[[noreturn]] void fatal_now(const std::string& line) {
  fatal_file(Before::ClearScreen, line, pc::last_error());
}

// Reads at the handle's current position, so the file must be freshly opened. The buffer starts as
// the encoded current head: a file of only 6 bytes replaces magic and model and leaves the other
// fields as they were.
void read_head(int h, const std::string& msg) {
  uint8_t buf[kHeadSize];
  head_write(cfg.head, buf);
  if (!read_over(h, buf, sizeof buf)) fatal_now(msg);
  head_read(buf, cfg.head);
}

// Frees the list block when a fatal error passes before it is handed on.
struct ListBlock {
  // Null before the allocation and again once cfg owns the block; the destructor then does
  // nothing.
  uint8_t* p = nullptr;
  ~ListBlock() {
    // The literal is split after \xFA because the f of fill_deflist is a hex digit and would
    // otherwise become part of the escape.
    if (p != nullptr) mem_free(p, "_defaultlist\xFA" "fill_deflist()");
  }
};

// The whole records of every section of a HUGE file that the file really
// holds, each section placed by the file's own sts.
uint64_t huge_list_bytes(uint64_t length) {
  // at and bytes are 64-bit because the 32-bit section sizes of a damaged table can add up past 4
  // GB.
  uint64_t at = sections_at(), bytes = 0;
  for (uint32_t i = 0; i < covered_maps(); ++i) {
    const StsEntry e = sts_of(i);
    uint64_t records = e.recsize / kThingSize;
    // Zero once a section starts at or past the end of the file, which also keeps the unsigned
    // subtraction from wrapping.
    uint64_t present = at < length ? (length - at) / kThingSize : 0;
    // Two bytes for each record that is both listed and present: a section listing 5 records with
    // room for only 3 before the end of the file adds 6.
    bytes += 2 * (records < present ? records : present);
    // Moves by the full listed size, even if that is no whole number of records, since the next
    // section starts there.
    at += e.recsize;
  }
  return bytes;
}

// Must walk the sections and cap the records exactly as huge_list_bytes does, because list was
// allocated with the size that function gave; a difference would write past its end.
void read_huge_parts(int h, uint8_t* list, uint64_t length) {
  constexpr size_t kChunk = 400;
  uint8_t recs[kChunk * kThingSize];
  uint64_t at = sections_at(), out = 0;
  for (uint32_t i = 0; i < covered_maps(); ++i) {
    const StsEntry e = sts_of(i);
    uint64_t records = e.recsize / kThingSize;
    uint64_t present = at < length ? (length - at) / kThingSize : 0;
    if (records > present) records = present;
    for (uint64_t done = 0; done < records;) {
      // A section of 1000 records is read in chunks of 400, 400 and 200, which bounds the stack
      // buffer whatever the table says.
      size_t n = static_cast<size_t>(records - done < kChunk ? records - done : kChunk);
      if (!pc::f_seek(h, at + done * kThingSize)) fatal_now("Error: Reading _defaultlist \n");
      long got = pc::f_read(h, recs, n * kThingSize);
      if (got < 0) fatal_now("Error: Reading _defaultlist \n");
      // A file that shrank under us leaves the rest of the list zero.
      size_t whole = static_cast<size_t>(got) / kThingSize;
      for (size_t r = 0; r < whole; ++r) {
        // Bytes 6 and 7 of a record are its part number, copied in file order so that the list
        // looks like the one in a TINY file.
        list[out + 2 * r] = recs[r * kThingSize + 6];
        list[out + 2 * r + 1] = recs[r * kThingSize + 7];
      }
      // Advances by the records asked for, not those received, so that later parts keep their
      // index after a short read.
      out += 2 * n;
      done += n;
    }
    at += e.recsize;
  }
}

// A seed past the field's range is taken as none: no run could use it.
SavedChoices choices_read(const uint8_t* head) {
  SavedChoices c;
  // The bits in held say which fields count: 0x06 gives from_original true, 0x02 gives false, and
  // 0x04 without 0x02 leaves it unset. A seed of 0 with bit 0x01 is a real seed, not a missing
  // one.
  const uint16_t held = le16(head + 10), seed = le16(head + 12);
  if ((held & kExtSeedSet) && seed <= kMaxSeed) c.seed = seed;
  if (held & kExtOriginalSet) c.from_original = (held & kExtOriginalOn) != 0;
  return c;
}

}  // namespace

bool read_extension(int h, Extension& ext, std::string& why) {
  // Cleared first, and maps, slots, sections_at and choices are filled only at the end. After a
  // false return custom may already be changed, so callers must not use ext.
  ext = Extension{};
  long long len = pc::f_length(h);
  uint8_t head[kExtHeadSize];
  if (len < 0 || !pc::f_seek(h, kPrefixSize) || pc::f_read(h, head, sizeof head) != static_cast<long>(sizeof head)) {
    why = "its extension is cut short";
    return false;
  }
  const uint16_t size = le16(head + 4), maps = le16(head + 6), slots = le16(head + 8);
  if (std::memcmp(head, kExtTag, 4) != 0) {
    why = "its extension does not begin with \"MXLX\"";
    return false;
  }
  // The lower bound guarantees that all the fields read above belong to the header; a longer
  // header is accepted and its extra bytes are stepped over through custom_at.
  if (size < kExtHeadSize || size > kExtHeadMax) {
    why = "its extension header gives a length of " + std::to_string(size);
    return false;
  }
  // The first 30 maps are in the classic table, so a file of 30 maps or fewer has no further
  // entries here.
  const uint32_t more = maps > cfg.sts.size() ? maps - static_cast<uint32_t>(cfg.sts.size()) : 0;
  // With a 64-byte header, 22 slots and 32 maps, custom_at is 882 + 64 = 946, table_at is 946 + 44
  // = 990, and end is 990 + 2 * 16 = 1022, where the sections begin.
  const uint64_t custom_at = kPrefixSize + size, table_at = custom_at + 2 * uint64_t{slots};
  const uint64_t end = table_at + kStsSize / 30 * uint64_t{more};
  // Tested before the table is allocated, so the counts in the header cannot ask for more memory
  // than the file has bytes.
  if (end > static_cast<uint64_t>(len)) {
    why = "its extension (" + std::to_string(maps) + " maps, " + std::to_string(slots) +
          " custom slots) runs past the end of the file";
    return false;
  }
  // Slots past the ones this program knows are skipped.
  const size_t known = slots < ext.custom.size() ? slots : ext.custom.size();
  // Room for the 22 known slots only; known is capped to match, while table_at still counts every
  // slot the file claims.
  uint8_t custom[2 * (kCustomSlots - kClassicSlots)];
  if (!pc::f_seek(h, custom_at) || pc::f_read(h, custom, 2 * known) != static_cast<long>(2 * known)) {
    why = "its custom slots cannot be read";
    return false;
  }
  // Entry i is slot 90 + i. A file holding 10 slots sets the first 10 entries and leaves the other
  // 12 on with weight 1.
  for (size_t i = 0; i < ext.custom.size(); ++i)
    ext.custom[i] = i < known ? CustomEntry{custom[2 * i], custom[2 * i + 1]} : CustomEntry{1, 1};
  std::vector<uint8_t> table(size_t{more} * 16);
  if (more > 0 && (!pc::f_seek(h, table_at) || pc::f_read(h, table.data(), table.size()) != static_cast<long>(table.size()))) {
    why = "its table of maps cannot be read";
    return false;
  }
  ext.sts_more.resize(more);
  for (uint32_t i = 0; i < more; ++i) {
    const uint8_t* e = table.data() + 16 * size_t{i};
    ext.sts_more[i].location = le32(e);
    ext.sts_more[i].recsize = le32(e + 4);
    std::memcpy(ext.sts_more[i].name.data(), e + 8, 8);
  }
  ext.maps = maps;
  ext.slots = slots;
  ext.sections_at = end;
  ext.choices = choices_read(head);
  return true;
}

// Needs cfg.head to be the head of this same file. The old extension is dropped before the test,
// so a classic file never keeps the tables of an extended one read earlier, and a failed read
// leaves cfg marked as classic.
bool take_extension(int h, std::string& why) {
  cfg.extended = false;
  cfg.ext = Extension{};
  if (!is_extended_magic(cfg.head)) return true;
  // Read into a local and moved only on success, so cfg.ext never holds a partly read extension.
  Extension ext;
  if (!read_extension(h, ext, why)) return false;
  cfg.ext = std::move(ext);
  cfg.extended = true;
  return true;
}

uint64_t huge_bytes_needed() {
  uint64_t bytes = sections_at();
  for (uint32_t i = 0; i < covered_maps(); ++i) bytes += sts_of(i).recsize;
  return bytes;
}

bool holds_prefix(const std::string& path) {
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  // The constant is made signed so that a negative length from a failed call compares as too short
  // instead of turning into a huge unsigned number.
  return f && pc::f_length(f.get()) >= static_cast<long long>(kPrefixSize);
}

// Counts the classic layout only: two sections of 100 and 50 bytes give 882 + 150 = 1032.
uint64_t huge_file_bytes(const std::array<StsEntry, 30>& sts) {
  uint64_t bytes = kPrefixSize;
  for (const StsEntry& e : sts) bytes += e.recsize;
  return bytes;
}

// Works on local tables throughout, so it can be asked about one file while cfg holds another.
bool huge_file_fits(const std::string& path) {
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  if (!f) return false;
  uint8_t head[kHeadSize] = {};
  long got = pc::f_read(f.get(), head, sizeof head);
  if (got < 0) return false;
  // A file too short to hold the model is no HUGE file.
  if (got < 6 || (head[4] & 1) == 0) return true;
  Head h;
  head_read(head, h);
  Extension ext;
  std::string why;
  if (is_extended_magic(h) && !read_extension(f.get(), ext, why)) return false;
  // Zeros stand in for entries a short read does not deliver. Such a file still fails, because the
  // sum below starts at 882 or more.
  uint8_t table[kStsSize] = {};
  if (!pc::f_seek(f.get(), kHeadSize + kOptionsSize + kCustomSize) || pc::f_read(f.get(), table, sizeof table) < 0)
    return false;
  long long len = pc::f_length(f.get());
  if (len < 0) return false;
  std::array<StsEntry, 30> sts{};
  sts_read(table, sts);
  if (!is_extended_magic(h)) return static_cast<uint64_t>(len) >= huge_file_bytes(sts);
  uint64_t bytes = ext.sections_at;
  // An extended file may cover fewer than 30 maps, so the loop stops at ext.maps; map index 30 is
  // the first entry of sts_more.
  for (uint32_t i = 0; i < ext.maps; ++i) bytes += i < sts.size() ? sts[i].recsize : ext.sts_more[i - sts.size()].recsize;
  return static_cast<uint64_t>(len) >= bytes;
}

WadMismatch wad_mismatch(uint64_t list_parts, bool check_list) {
  int stored = 0;
  // The classic table carries no count, so an entry is taken as used when any of its fields is
  // set. An extended file states its number of maps, which replaces this count.
  for (const StsEntry& e : cfg.sts)
    if (e.location != 0 || e.recsize != 0 || e.name[0] != 0) ++stored;
  if (cfg.extended) stored = cfg.ext.maps;
  // A classic file covers the first 30 maps of a WAD of more; the run does
  // those only.
  const int want_maps = !cfg.extended && wad.map_count > kMaxClassicMaps ? kMaxClassicMaps : wad.map_count;
  // A UDMF map's slot of the classic table is empty.
  int wanted = want_maps;
  // Only the classic count is reduced: a WAD of 5 maps, one of them UDMF, must match 4 used
  // entries.
  for (int i = 0; i < want_maps && !cfg.extended; ++i) wanted -= wad.format[static_cast<size_t>(i)] == MapFormat::Udmf;
  if (stored != wanted)
    return WadMismatch{WadMismatch::kMaps, 0, static_cast<uint64_t>(stored), static_cast<uint64_t>(wad.map_count)};
  uint64_t total = 0;
  for (int i = 0; i < want_maps; ++i) {
    uint32_t have = sts_of(static_cast<uint32_t>(i)).recsize;
    uint32_t want = wad.things_sec[static_cast<size_t>(i)].size;
    // With a list only whole records matter, since the list holds one part per record. Without one
    // the sections are copied as bytes, so even a partial record at the end must agree.
    if (have / kThingSize != want / kThingSize || (!check_list && have != want))
      return WadMismatch{WadMismatch::kThings, i + 1, have / kThingSize, want / kThingSize};
    total += want / kThingSize;
  }
  // Reached only when every map agrees. Maps of 10 and 20 things need a list of exactly 30 parts,
  // as the parts are matched to things by position alone.
  if (check_list && list_parts != total) return WadMismatch{WadMismatch::kList, 0, list_parts, total};
  return WadMismatch{};
}

std::string mismatch_text(const WadMismatch& m) {
  switch (m.what) {
    case WadMismatch::kNone: return "";
    case WadMismatch::kMaps: return "it holds " + std::to_string(m.file) + " maps, the WAD " + std::to_string(m.wad);
    case WadMismatch::kThings:
      return "map " + std::to_string(m.map) + " has " + std::to_string(m.file) + " things there and " +
             std::to_string(m.wad) + " in the WAD";
    case WadMismatch::kList:
      return "its list holds the parts of " + std::to_string(m.file) + " things, the WAD has " + std::to_string(m.wad);
  }
  return "";
}

// wad_mismatch and the table functions look only at cfg, so this file's tables are placed there
// for the comparison. Kept puts the old ones back on every return path, including the failures;
// the default list itself is not touched.
bool file_wad_mismatch(const std::string& path, WadMismatch& m) {
  // The file's tables are read where a restore reads them, and put back.
  struct Kept {
    Head head = cfg.head;
    std::array<StsEntry, 30> sts = cfg.sts;
    bool extended = cfg.extended;
    Extension ext = cfg.ext;
    ~Kept() {
      cfg.head = head;
      cfg.sts = sts;
      cfg.extended = extended;
      cfg.ext = std::move(ext);
    }
  } kept;
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  uint8_t head[kHeadSize], table[kStsSize];
  if (!f || !pc::f_read_exact(f.get(), head, sizeof head, 0) ||
      !pc::f_read_exact(f.get(), table, sizeof table, kHeadSize + kOptionsSize + kCustomSize))
    return false;
  head_read(head, cfg.head);
  sts_read(table, cfg.sts);
  std::string why;
  long long len = pc::f_length(f.get());
  if (len < 0 || !take_extension(f.get(), why)) return false;
  // As fill_deflist takes a TINY file's list: every whole part behind the tables.
  const uint64_t length = static_cast<uint64_t>(len);
  // Also worked out for a HUGE file, where it means nothing; check_list is false then and the
  // number is not used.
  const uint64_t parts = length > sections_at() ? (length - sections_at()) / 2 : 0;
  m = wad_mismatch(parts, !is_huge(cfg.head.model));
  return true;
}

// Replaces head and sts even when it returns 0; only the list survives a wrong magic. The new
// list's size is worked out before the old list is freed, and any failure after that point is
// fatal.
int fill_deflist(const std::string& path) {
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  if (!f) {
    // Saved before the message is built, so that nothing in between can change the error number.
    int err = pc::last_error();
    std::string msg = "Error: Cannot open file '" + path + "' for LIST information.\n";
    // The hint is added only if the file is missing; a DEFAULT.MXL that exists but cannot be
    // opened gets the plain message.
    if (err == pc::kErrNoFile && is_default_name(path))
      fatal_text(Before::ClearScreen, msg + "     : " + shown_error_text(err) + "\n" + kMakeDefaultHint);
    fatal_file(Before::ClearScreen, msg, err);
  }
  read_head(f.get(), "Error: Reading _head \n");

  uint8_t stsbuf[kStsSize];
  // Filled with the current entries so that those past a short read keep their values.
  sts_write(cfg.sts, stsbuf);
  // The file being read is named, whatever config_path holds.
  if (!pc::f_seek(f.get(), kHeadSize + kOptionsSize + kCustomSize) || !read_over(f.get(), stsbuf, kStsSize))
    fatal_now("Error: Reading _sts info from file '" + path + "'.\n");
  sts_read(stsbuf, cfg.sts);

  if (!magic_ok(cfg.head)) {
    cfg.extended = false;
    return 0;
  }
  std::string why;
  if (!take_extension(f.get(), why))
    fatal_text(Before::ClearScreen, "Error: Reading _extension info from file '" + path + "': " + why + ".\n");

  long long len = pc::f_length(f.get());
  if (len < 0) fatal_now("Error: Reading _defaultlist \n");
  uint64_t length = static_cast<uint64_t>(len);
  bool huge = is_huge(cfg.head.model);
  // A TINY list is every whole 16-bit number after the prefix; a HUGE file's
  // list is the part field of every record of its sections, the same list a
  // TINY file of the same WAD holds.
  uint64_t bytes;
  if (huge) {
    cursts = cfg.sts[0];
    bytes = huge_list_bytes(length);
  } else {
    // The mask drops an odd last byte: a classic file of 889 bytes has 7 after the prefix, giving
    // 6 bytes or three parts.
    bytes = length > sections_at() ? (length - sections_at()) & ~uint64_t{1} : 0;
  }

  if (cfg.defaultlist != nullptr) mem_free(cfg.defaultlist, "_defaultlist");
  // Cleared at once, so a fatal error during the allocation or the read leaves no pointer to freed
  // memory in cfg.
  cfg.defaultlist = nullptr;
  cfg.defaultlist_bytes = 0;
  ListBlock block;
  block.p = mem_alloc_big(static_cast<size_t>(bytes), "_defaultlist\xFA" "fill_deflist()");
  if (huge) {
    read_huge_parts(f.get(), block.p, length);
  } else if (!pc::f_seek(f.get(), sections_at()) || !read_over(f.get(), block.p, static_cast<size_t>(bytes))) {
    fatal_now("Error: Reading _defaultlist \n");
  }
  cfg.defaultlist = block.p;
  cfg.defaultlist_bytes = static_cast<uint32_t>(bytes);
  // Hands ownership to cfg; without this the destructor would free the list just stored.
  block.p = nullptr;
  f.close();
  return 1;
}

// Head, options and custom block lie back to back from the start of the file, so they are read in
// that order without a seek. read_extension moves the file position and therefore comes last. The
// sts table, the default list and cfg.extended are not updated here.
SavedChoices read_options(const std::string& path) {
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  if (!f) fatal_now("Error: Cannot Read file '" + path + "'.\n");
  read_head(f.get(), "Error: Reading _head info from file '" + path + "'.\n");

  uint8_t obuf[kOptionsSize];
  options_write(cfg.options_edit, obuf);
  if (!read_over(f.get(), obuf, sizeof obuf))
    fatal_now("Error: Reading _options_edit info from file '" + path + "'.\n");
  options_read(obuf, cfg.options_edit);

  uint8_t cbuf[kCustomSize];
  custom_write(cfg.custom_edit, cbuf);
  if (!read_over(f.get(), cbuf, sizeof cbuf))
    fatal_now("Error: Reading _custom_edit info from file '" + path + "'.\n");
  custom_read(cbuf, cfg.custom_edit);
  // DOOM II's slots: the extended file's own, or their start-up values.
  Extension ext;
  std::string why;
  if (is_extended_magic(cfg.head) && !read_extension(f.get(), ext, why))
    fatal_text(Before::ClearScreen, "Error: Reading _extension info from file '" + path + "': " + why + ".\n");
  for (size_t i = 0; i < ext.custom.size(); ++i)
    cfg.custom_edit[kClassicSlots + i] = is_extended_magic(cfg.head) ? ext.custom[i] : CustomEntry{1, 1};
  // A file that does not hold the choice leaves the one in force.
  if (ext.choices.from_original) cfg.choices.from_original = ext.choices.from_original;
  f.close();
  return ext.choices;
}

void set_description(int line, const std::string& text) {
  if (line < 0 || line > 2) return;
  auto& d = cfg.head.description[static_cast<size_t>(line)];
  // Clears what a longer earlier text would leave behind. At most 60 of the 61 bytes are then
  // written, so the last stays NUL.
  d.fill(0);
  std::memcpy(d.data(), text.data(), text.size() < 60 ? text.size() : 60);
}

namespace {

// CP437 boxes: full block, upper and lower halves, left and right halves.
const std::string& box_top() {
  // One block, 32 halves and one block make 34 characters, the width of the text lines set between
  // top and bottom; a changed text must keep that width.
  static const std::string top = "\xDB" + std::string(32, '\xDF') + "\xDB";
  return top;
}
const std::string& box_bottom() {
  static const std::string bottom = "\xDB" + std::string(32, '\xDC') + "\xDB";
  return bottom;
}

}  // namespace

void set_invalid_description() {
  set_description(0, box_top());
  set_description(1, "\xDD INVALID .MXL FILE - Delete it! \xDE");
  set_description(2, box_bottom());
}

bool head_magic_ok() { return magic_ok(cfg.head); }

// The result tells whether a head could be read, not whether the file is valid: a wrong magic or a
// damaged extension still gives true, with the box in the description lines.
bool check_file_safe(const std::string& path, int kind) {
  if (kind != kCheckConfig) {
    // Cannot end the program on a bad file, because check_file opens one only for kCheckConfig.
    check_file(path, kind);
    return true;
  }
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  uint8_t buf[kHeadSize];
  long long len = f ? pc::f_length(f.get()) : -1;
  // Read whole into a local buffer first, so a failure leaves the magic and model in cfg.head
  // alone.
  if (len < static_cast<long long>(kHeadSize) || !pc::f_read_exact(f.get(), buf, kHeadSize, 0)) {
    set_invalid_description();
    return false;
  }
  head_read(buf, cfg.head);
  Extension ext;
  std::string why;
  if (!magic_ok(cfg.head) || (is_extended_magic(cfg.head) && !read_extension(f.get(), ext, why))) set_invalid_description();
  f.close();
  return true;
}

void check_file(const std::string& path, int kind) {
  const std::string& top = box_top();
  const std::string& bottom = box_bottom();
  if (kind == kCheckConfig) {
    pc::File f = pc::File::open(path, pc::OpenMode::Read);
    if (!f) fatal_now("Error: Cannot Read file '" + path + "'.\n");
    read_head(f.get(), "Error: Reading _head info from file '" + path + "'.\n");
    Extension ext;
    std::string why;
    // Settled while the file is still open. The extension is read only to test it and is then
    // thrown away; cfg.ext stays as it was.
    const bool damaged = is_extended_magic(cfg.head) && !read_extension(f.get(), ext, why);
    f.close();
    if (!magic_ok(cfg.head) || damaged) {
      set_description(0, top);
      set_description(1, "\xDD INVALID .MXL FILE - Delete it! \xDE");
      set_description(2, bottom);
    }
  } else if (kind == kCheckWeights) {
    set_description(0, top);
    set_description(1, "\xDD  POSSIBLE Varisel weight file. \xDE");
    set_description(2, bottom);
  }
}

void reset_config() {
  // The list must be freed before cfg is overwritten, since Config has no destructor that would do
  // it and the pointer would be lost.
  if (cfg.defaultlist != nullptr) mem_free(cfg.defaultlist, "_defaultlist");
  cfg = Config{};
  config_path = "DEFAULT.MXL";
  restore_mode = RestoreMode::DefaultList;
  cursts = StsEntry{};
}

}  // namespace mix
