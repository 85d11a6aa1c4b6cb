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

// Releases a block when a failure returns or a fatal error passes; normal
// paths free it themselves, in their own order.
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

// The locks of a save, given back however it ends.
struct SaveLocks {
  pc::File output;  // the file being replaced, when there is one
  bool wad_shared = false;
  ~SaveLocks() {
    if (wad_shared) pc::f_unlock(wad.handle);
  }
};

bool failed(SaveFailure& why, Before before, const std::string& lines, int err) {
  why = SaveFailure{before, lines, err};
  return false;
}

// Writes one map's section to out at offset at, which it moves past it.
bool save_section(int out, uint64_t& at, const WadEntry& entry, int model, SaveFailure& why) {
  size_t size = entry.size;
  size_t records = size / kThingSize;
  Block lump{mem_alloc_big(size, "_trecbuf"), "_trecbuf"};
  // A lump cut short by the end of the file is as bad as a failed read.
  if (!pc::f_read_exact(wad.handle, lump.p, size, entry.filepos))
    return failed(why, Before::ClearScreen, "     : SaveSection();\nError: Reading _trecbuf ...\n", pc::last_error());
  if (model == kSaveTiny) {
    Block buf{mem_alloc_big(2 * records, "_bufbuf"), "_bufbuf"};
    for (size_t r = 0; r < records; ++r) {
      buf.p[2 * r] = lump.p[r * kThingSize + 6];
      buf.p[2 * r + 1] = lump.p[r * kThingSize + 7];
    }
    if (!pc::f_write_exact(out, buf.p, 2 * records, at))
      return failed(why, Before::Nothing, "Error: writing to the MXL file. - bufbuf\n", pc::last_error());
    buf.free();
    at += 2 * records;
  } else {
    if (!pc::f_write_exact(out, lump.p, size, at))
      return failed(why, Before::Nothing, "Error: writing to the out file. - trecbuf\n", pc::last_error());
    at += size;
  }
  lump.free();
  return true;
}

}  // namespace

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
    locks.output = pc::File::open(path, pc::OpenMode::ReadWrite);
    if (!locks.output) return failed(why, Before::ClearScreen, cannot, pc::last_error());
    int holder = 0;
    if (!pc::f_lock(locks.output.get(), pc::LockMode::Exclusive, kind, holder))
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
  pc::File out = pc::File::temp_beside(path);
  if (!out) return failed(why, Before::ClearScreen, cannot, pc::last_error());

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
  const int h = out.get();
  const struct {
    const uint8_t* p;
    size_t n;
    const char* what;
  } prefix[] = {{head, sizeof head, "header"},
                {opts, sizeof opts, "options"},
                {custom, sizeof custom, "custom"},
                {table, sizeof table, "things_sec"}};
  uint64_t at = 0;
  for (const auto& block : prefix) {
    if (!pc::f_write_exact(h, block.p, block.n, at)) return write_failed(block.what);
    at += block.n;
  }
  if (extended) {
    const size_t more = maps > kMaxClassicMaps ? static_cast<size_t>(maps - kMaxClassicMaps) : 0;
    const size_t slots = kCustomSlots - kClassicSlots;
    std::vector<uint8_t> ext(kExtHeadSize + 2 * slots + kWadEntrySize * more, 0);
    std::memcpy(ext.data(), kExtTag, 4);
    put_le16(ext.data() + 4, static_cast<uint16_t>(kExtHeadSize));
    put_le16(ext.data() + 6, static_cast<uint16_t>(maps));
    put_le16(ext.data() + 8, static_cast<uint16_t>(slots));
    const SavedChoices& c = cfg.choices;
    const unsigned held = (c.seed ? kExtSeedSet : 0u) | (c.from_original ? kExtOriginalSet : 0u) |
                          (c.from_original.value_or(false) ? kExtOriginalOn : 0u);
    put_le16(ext.data() + 10, static_cast<uint16_t>(held));
    put_le16(ext.data() + 12, cfg.choices.seed.value_or(0));
    for (size_t s = 0; s < slots; ++s) {
      ext[kExtHeadSize + 2 * s] = cfg.custom_edit[kClassicSlots + s].on;
      ext[kExtHeadSize + 2 * s + 1] = cfg.custom_edit[kClassicSlots + s].weight;
    }
    for (size_t i = 0; i < more; ++i)
      wad_entry_write(wad.things_sec[kMaxClassicMaps + i], ext.data() + kExtHeadSize + 2 * slots + kWadEntrySize * i);
    if (!pc::f_write_exact(h, ext.data(), ext.size(), at)) return write_failed("extension");
    at += ext.size();
  }

  for (int i = 0; i < maps; ++i)
    if (!save_section(h, at, wad.things_sec[static_cast<size_t>(i)], model, why)) return false;

  // The commit closes the file and removes it on failure.
  if (!out.commit(path)) return failed(why, Before::ClearScreen, cannot, pc::last_error());
  return true;
}

void write_config_file(const std::string& path, int model, void (*after_create)(int model), int kind, bool classic) {
  SaveFailure why;
  if (!save_config_file(path, model, after_create, kind, classic, why)) fatal_lines(why.before, why.lines, why.err);
}

}  // namespace mix
