// Writing a configuration file: the fixed prefix, then one section per map.
#include <cstring>
#include <vector>

#include "config/configfile.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/le.h"
#include "shell/memory.h"
#include "wad/journal.h"

namespace mix {

namespace {

// Writes all n bytes unless the file refuses; the refusal leaves its error
// number behind.
long write_all(int h, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    long w = pc::f_write(h, p + done, n - done);
    if (w <= 0) {
      if (w == 0 && pc::last_error() == pc::kErrNone) pc::set_last_error(pc::kErrAccess);
      break;
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<long>(done);
}

// Releases a block when a failure returns or a fatal path unwinds (tests);
// normal paths free it themselves, in their own order.
struct Block {
  uint8_t* p;
  const char* name;
  ~Block() {
    if (p != nullptr) mem_free(p, name);
  }
  void free() {
    mem_free(p, name);
    p = nullptr;
  }
};

// Removes the temporary file when the save fails or a fatal path unwinds
// (tests); a fatal exit has the platform remove it.
struct TempGuard {
  int handle;
  std::string path;
  bool committed = false;
  ~TempGuard() {
    if (!committed) pc::f_discard_temp(handle, path);
  }
};

// The locks of a save, given back however it ends.
struct SaveLocks {
  int output = -1;  // the file being replaced, when there is one
  bool wad_shared = false;
  ~SaveLocks() {
    if (output >= 0) pc::f_close(output);
    if (wad_shared) pc::f_unlock(wad.handle);
  }
};

bool failed(SaveFailure& why, Before before, const std::string& lines, int err) {
  why = SaveFailure{before, lines, err};
  return false;
}

bool save_section(int out, const WadEntry& entry, int model, SaveFailure& why) {
  size_t size = entry.size;
  size_t records = size / kThingSize;
  Block trec{mem_alloc_big(size, "_trecbuf"), "_trecbuf"};
  bool ok = pc::f_seek(wad.handle, entry.filepos);
  long got = ok ? pc::f_read(wad.handle, trec.p, size) : -1;
  if (got != static_cast<long>(size)) {
    // A lump cut short by the end of the file is as bad as a failed read.
    if (got >= 0) pc::set_last_error(pc::kErrInvalidData);
    return failed(why, Before::ClearScreen, "     : SaveSection();\nError: Reading _trecbuf ...\n", pc::last_error());
  }
  if (model == kSaveTiny) {
    Block buf{mem_alloc_big(2 * records, "_bufbuf"), "_bufbuf"};
    for (size_t r = 0; r < records; ++r) {
      buf.p[2 * r] = trec.p[r * kThingSize + 6];
      buf.p[2 * r + 1] = trec.p[r * kThingSize + 7];
    }
    if (write_all(out, buf.p, 2 * records) != static_cast<long>(2 * records))
      return failed(why, Before::Nothing, "Error: writing to the MXL file. - bufbuf\n", pc::last_error());
    buf.free();
  } else {
    if (write_all(out, trec.p, size) != static_cast<long>(size))
      return failed(why, Before::Nothing, "Error: writing to the out file. - trecbuf\n", pc::last_error());
  }
  trec.free();
  return true;
}

}  // namespace

void SaveSection(int out, const WadEntry& entry, int model) {
  SaveFailure why;
  if (!save_section(out, entry, model, why)) fatal_lines(why.before, why.lines, why.err);
}

bool needs_extension() {
  if (wad.map_count > kMaxClassicMaps) return true;
  for (int s = kClassicSlots; s < kCustomSlots; ++s) {
    const CustomEntry& e = cfg.custom_edit[static_cast<size_t>(s)];
    if (e.on != 1 || e.weight != 1) return true;
  }
  return false;
}

bool save_config_file(const std::string& path, int model, void (*after_create)(int model), int kind, bool classic,
                      SaveFailure& why) {
  const std::string cannot = "Error: Cannot open/create file '" + path + "'.\n";
  SaveLocks locks;
  // A file the user may not write stays as it is, as it would if opened in place.
  if (pc::f_exists(path)) {
    locks.output = pc::f_open(path, pc::OpenMode::ReadWrite);
    if (locks.output < 0) return failed(why, Before::ClearScreen, cannot, pc::last_error());
    int holder = 0;
    if (!pc::f_lock(locks.output, pc::LockMode::Exclusive, kind, holder))
      return failed(why, Before::ClearScreen, cannot + "'" + path + "' is in use by " + work_text(holder) + ".\n",
                    pc::last_error());
  }
  // The maps are read as a finished run left them, never half way.
  std::string note;
  std::string busy = lock_for_reading(wad.handle, wad.path, kind, note);
  if (!busy.empty())
    return failed(why, Before::ClearScreen, "Error: Cannot read the maps of '" + wad.path + "'.\n" + busy + ".\n",
                  pc::last_error());
  locks.wad_shared = true;
  if (!note.empty()) log_line(note + "\n");
  std::string temp;
  int out = pc::f_create_temp_beside(path, temp);
  if (out < 0) return failed(why, Before::ClearScreen, cannot, pc::last_error());
  TempGuard guard{out, temp};

  if (after_create != nullptr) after_create(model);
  find_sections();
  // The classic layout unless the WAD or the options need more; forced, it
  // holds the first 30 maps and DOOM's slots.
  const bool extended = !classic && needs_extension();
  const int maps = extended || wad.map_count < kMaxClassicMaps ? wad.map_count : kMaxClassicMaps;
  std::memcpy(cfg.head.magic.data(), extended ? kExtendedMagic : kClassicMagic, 4);
  cfg.head.saved_flag = 1;
  cfg.head.model = model == kSaveHuge ? kModelHuge : kModelTiny;

  uint8_t head[kHeadSize], opts[kOptionsSize], custom[kCustomSize], table[kStsSize];
  head_write(cfg.head, head);
  options_write(cfg.options_edit, opts);
  custom_write(cfg.custom_edit, custom);
  std::memset(table, 0, sizeof table);
  for (int i = 0; i < kMaxClassicMaps; ++i) {
    WadEntry e = i < maps ? wad.things_sec[static_cast<size_t>(i)] : WadEntry{};
    wad_entry_write(e, table + kWadEntrySize * static_cast<size_t>(i));
  }
  auto write_failed = [&](const char* what) {
    return failed(why, Before::ClearScreen, std::string("Error: writing to the MXL file. - ") + what + "\n",
                  pc::last_error());
  };
  if (write_all(out, head, sizeof head) != static_cast<long>(sizeof head)) return write_failed("header");
  if (write_all(out, opts, sizeof opts) != static_cast<long>(sizeof opts)) return write_failed("options");
  if (write_all(out, custom, sizeof custom) != static_cast<long>(sizeof custom)) return write_failed("custom");
  if (write_all(out, table, sizeof table) != static_cast<long>(sizeof table)) return write_failed("things_sec");
  if (extended) {
    const size_t more = maps > kMaxClassicMaps ? static_cast<size_t>(maps - kMaxClassicMaps) : 0;
    const size_t slots = kCustomSlots - kClassicSlots;
    std::vector<uint8_t> ext(kExtHeadSize + 2 * slots + kWadEntrySize * more, 0);
    std::memcpy(ext.data(), kExtTag, 4);
    put_le16(ext.data() + 4, static_cast<uint16_t>(kExtHeadSize));
    put_le16(ext.data() + 6, static_cast<uint16_t>(maps));
    put_le16(ext.data() + 8, static_cast<uint16_t>(slots));
    for (size_t s = 0; s < slots; ++s) {
      ext[kExtHeadSize + 2 * s] = cfg.custom_edit[kClassicSlots + s].on;
      ext[kExtHeadSize + 2 * s + 1] = cfg.custom_edit[kClassicSlots + s].weight;
    }
    for (size_t i = 0; i < more; ++i)
      wad_entry_write(wad.things_sec[kMaxClassicMaps + i], ext.data() + kExtHeadSize + 2 * slots + kWadEntrySize * i);
    if (write_all(out, ext.data(), ext.size()) != static_cast<long>(ext.size())) return write_failed("extension");
  }

  for (int i = 0; i < maps; ++i)
    if (!save_section(out, wad.things_sec[static_cast<size_t>(i)], model, why)) return false;

  // The commit closes the file and removes it on failure.
  guard.committed = true;
  if (!pc::f_commit_temp(out, temp, path)) return failed(why, Before::ClearScreen, cannot, pc::last_error());
  return true;
}

void write_config_file(const std::string& path, int model, void (*after_create)(int model), int kind, bool classic) {
  SaveFailure why;
  if (!save_config_file(path, model, after_create, kind, classic, why)) fatal_lines(why.before, why.lines, why.err);
}

}  // namespace mix
