// Reading configuration files: the default list, the options, the check.
#include <cctype>
#include <cstring>

#include "config/configfile.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/memory.h"

namespace mix {

const char kMakeDefaultHint[] = "     : Make one from DOOM.WAD with: mxl init\n";

namespace {

constexpr char kMagic[4] = {'M', 'v', '3', '0'};

// A block read over the bytes it holds, so that a short read leaves the rest
// as it was; only a failing read counts.
bool read_over(int h, uint8_t* buf, size_t n) { return pc::f_read(h, buf, n) >= 0; }

bool magic_ok(const Head& h) { return std::memcmp(h.magic.data(), kMagic, 4) == 0; }

bool is_default_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string want = "DEFAULT.MXL";
  if (base.size() != want.size()) return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(base[i])) != want[i]) return false;
  return true;
}

[[noreturn]] void fatal_now(const std::string& line) {
  fatal_file(Before::ClearScreen, line, pc::last_error());
}

void read_head(int h, const std::string& msg) {
  uint8_t buf[kHeadSize];
  head_write(cfg.head, buf);
  if (!read_over(h, buf, sizeof buf)) fatal_now(msg);
  head_read(buf, cfg.head);
}

// Frees the list block when a fatal error passes before it is handed on.
struct ListBlock {
  uint8_t* p = nullptr;
  ~ListBlock() {
    if (p != nullptr) mem_free(p, "_defaultlist\xFA" "fill_deflist()");
  }
};

// The whole records of every section of a HUGE file that the file really
// holds, each section placed by the file's own sts.
uint64_t huge_list_bytes(uint64_t length) {
  uint64_t at = kPrefixSize, bytes = 0;
  for (const StsEntry& e : cfg.sts) {
    uint64_t records = e.recsize / kThingSize;
    uint64_t present = at < length ? (length - at) / kThingSize : 0;
    bytes += 2 * (records < present ? records : present);
    at += e.recsize;
  }
  return bytes;
}

void read_huge_parts(int h, uint8_t* list, uint64_t length) {
  constexpr size_t kChunk = 400;
  uint8_t recs[kChunk * kThingSize];
  uint64_t at = kPrefixSize, out = 0;
  for (const StsEntry& e : cfg.sts) {
    uint64_t records = e.recsize / kThingSize;
    uint64_t present = at < length ? (length - at) / kThingSize : 0;
    if (records > present) records = present;
    for (uint64_t done = 0; done < records;) {
      size_t n = static_cast<size_t>(records - done < kChunk ? records - done : kChunk);
      if (!pc::f_seek(h, at + done * kThingSize)) fatal_now("Error: Reading _defaultlist \n");
      long got = pc::f_read(h, recs, n * kThingSize);
      if (got < 0) fatal_now("Error: Reading _defaultlist \n");
      // A file that shrank under us leaves the rest of the list zero.
      size_t whole = static_cast<size_t>(got) / kThingSize;
      for (size_t r = 0; r < whole; ++r) {
        list[out + 2 * r] = recs[r * kThingSize + 6];
        list[out + 2 * r + 1] = recs[r * kThingSize + 7];
      }
      out += 2 * n;
      done += n;
    }
    at += e.recsize;
  }
}

}  // namespace

uint64_t huge_file_bytes(const std::array<StsEntry, 30>& sts) {
  uint64_t bytes = kPrefixSize;
  for (const StsEntry& e : sts) bytes += e.recsize;
  return bytes;
}

bool huge_file_fits(const std::string& path) {
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  if (!f) return false;
  uint8_t head[kHeadSize] = {};
  long got = pc::f_read(f.get(), head, sizeof head);
  if (got < 0) return false;
  // A file too short to hold the model is no HUGE file.
  if (got < 6 || (head[4] & 1) == 0) return true;
  uint8_t table[kStsSize] = {};
  if (!pc::f_seek(f.get(), kHeadSize + kOptionsSize + kCustomSize) || pc::f_read(f.get(), table, sizeof table) < 0)
    return false;
  long long len = pc::f_length(f.get());
  if (len < 0) return false;
  std::array<StsEntry, 30> sts{};
  sts_read(table, sts);
  return static_cast<uint64_t>(len) >= huge_file_bytes(sts);
}

int fill_deflist(const std::string& path) {
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  if (!f) {
    int err = pc::last_error();
    std::string msg = "Error: Cannot open file '" + path + "' for LIST information.\n";
    if (err == pc::kErrNoFile && is_default_name(path))
      fatal_text(Before::ClearScreen, msg + "     : " + shown_error_text(err) + "\n" + kMakeDefaultHint);
    fatal_file(Before::ClearScreen, msg, err);
  }
  read_head(f.get(), "Error: Reading _head \n");

  uint8_t stsbuf[kStsSize];
  sts_write(cfg.sts, stsbuf);
  // The file being read is named, whatever config_path holds.
  if (!pc::f_seek(f.get(), kHeadSize + kOptionsSize + kCustomSize) || !read_over(f.get(), stsbuf, kStsSize))
    fatal_now("Error: Reading _sts info from file '" + path + "'.\n");
  sts_read(stsbuf, cfg.sts);

  if (!magic_ok(cfg.head)) return 0;

  long long len = pc::f_length(f.get());
  if (len < 0) fatal_now("Error: Reading _defaultlist \n");
  uint64_t length = static_cast<uint64_t>(len);
  bool huge = (cfg.head.model & 1) != 0;
  // A TINY list is every whole 16-bit number after the prefix; a HUGE file's
  // list is the part field of every record of its sections, the same list a
  // TINY file of the same WAD holds.
  uint64_t bytes;
  if (huge) {
    cursts = cfg.sts[0];
    bytes = huge_list_bytes(length);
  } else {
    bytes = length > kPrefixSize ? (length - kPrefixSize) & ~uint64_t{1} : 0;
  }

  if (cfg.defaultlist != nullptr) mem_free(cfg.defaultlist, "_defaultlist");
  cfg.defaultlist = nullptr;
  cfg.defaultlist_bytes = 0;
  ListBlock block;
  block.p = mem_alloc_big(static_cast<size_t>(bytes), "_defaultlist\xFA" "fill_deflist()");
  if (huge) {
    read_huge_parts(f.get(), block.p, length);
  } else if (!pc::f_seek(f.get(), kPrefixSize) || !read_over(f.get(), block.p, static_cast<size_t>(bytes))) {
    fatal_now("Error: Reading _defaultlist \n");
  }
  cfg.defaultlist = block.p;
  cfg.defaultlist_bytes = static_cast<uint32_t>(bytes);
  block.p = nullptr;
  f.close();
  return 1;
}

void read_options(const std::string& path) {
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
  f.close();
}

void set_description(int line, const std::string& text) {
  if (line < 0 || line > 2) return;
  auto& d = cfg.head.description[static_cast<size_t>(line)];
  d.fill(0);
  std::memcpy(d.data(), text.data(), text.size() < 60 ? text.size() : 60);
}

namespace {

// CP437 boxes: full block, upper and lower halves, left and right halves.
const std::string& box_top() {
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

bool check_file_safe(const std::string& path, int kind) {
  if (kind != kCheckConfig) {
    check_file(path, kind);
    return true;
  }
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  uint8_t buf[kHeadSize];
  long long len = f ? pc::f_length(f.get()) : -1;
  if (len < static_cast<long long>(kHeadSize) || !pc::f_read_exact(f.get(), buf, kHeadSize, 0)) {
    set_invalid_description();
    return false;
  }
  f.close();
  head_read(buf, cfg.head);
  if (!magic_ok(cfg.head)) set_invalid_description();
  return true;
}

void check_file(const std::string& path, int kind) {
  const std::string& top = box_top();
  const std::string& bottom = box_bottom();
  if (kind == kCheckConfig) {
    pc::File f = pc::File::open(path, pc::OpenMode::Read);
    if (!f) fatal_now("Error: Cannot Read file '" + path + "'.\n");
    read_head(f.get(), "Error: Reading _head info from file '" + path + "'.\n");
    f.close();
    if (!magic_ok(cfg.head)) {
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
  if (cfg.defaultlist != nullptr) mem_free(cfg.defaultlist, "_defaultlist");
  cfg = Config{};
  config_path = "DEFAULT.MXL";
  restore_mode = 2;
  cursts = StsEntry{};
}

}  // namespace mix
