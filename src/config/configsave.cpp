// Writing a configuration file: the fixed prefix, then one section per map.
#include <cstring>

#include "config/configfile.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/log.h"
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

bool save_config_file(const std::string& path, int model, void (*after_create)(int model), int kind,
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
  std::memcpy(cfg.head.magic.data(), "Mv30", 4);
  cfg.head.saved_flag = 1;
  cfg.head.model = model == kSaveHuge ? kModelHuge : kModelTiny;
  find_sections();

  uint8_t head[kHeadSize], opts[kOptionsSize], custom[kCustomSize], table[kStsSize];
  head_write(cfg.head, head);
  options_write(cfg.options_edit, opts);
  custom_write(cfg.custom_edit, custom);
  std::memset(table, 0, sizeof table);
  for (int i = 0; i < kMaxMaps; ++i) {
    WadEntry e = i < wad.map_count ? wad.things_sec[static_cast<size_t>(i)] : WadEntry{};
    wad_entry_write(e, table + kWadEntrySize * static_cast<size_t>(i));
  }
  const struct {
    const uint8_t* p;
    size_t n;
    const char* what;
  } blocks[] = {{head, sizeof head, "header"}, {opts, sizeof opts, "options"}, {custom, sizeof custom, "custom"},
                {table, sizeof table, "things_sec"}};
  for (const auto& b : blocks)
    if (write_all(out, b.p, b.n) != static_cast<long>(b.n))
      return failed(why, Before::ClearScreen, std::string("Error: writing to the MXL file. - ") + b.what + "\n",
                    pc::last_error());

  for (int i = 0; i < wad.map_count; ++i)
    if (!save_section(out, wad.things_sec[static_cast<size_t>(i)], model, why)) return false;

  // The commit closes the file and removes it on failure.
  guard.committed = true;
  if (!pc::f_commit_temp(out, temp, path)) return failed(why, Before::ClearScreen, cannot, pc::last_error());
  return true;
}

void write_config_file(const std::string& path, int model, void (*after_create)(int model), int kind) {
  SaveFailure why;
  if (!save_config_file(path, model, after_create, kind, why)) fatal_lines(why.before, why.lines, why.err);
}

}  // namespace mix
