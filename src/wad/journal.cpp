#include "wad/journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/le.h"
#include "shell/log.h"
#include "wad/wad.h"

namespace mix {

namespace {

// The undo file: a header naming the WAD it belongs to (its length, its
// header and a checksum of its directory), the place and size of every
// lump, the lumps' bytes in that order, and a checksum of all before it. A
// file that is short or fails its checksum was cut off before the run wrote
// anything, since the run writes only once the undo file is synced.
constexpr char kMagic[8] = {'M', 'X', 'L', 'U', 'N', 'D', 'O', '1'};
constexpr size_t kHeader = 36;
constexpr size_t kTrailer = 8;
constexpr uint32_t kMaxLumps = 4096;

// FNV-1a, 64 bits.
struct Checksum {
  uint64_t h = 0xCBF29CE484222325ull;
  void add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  }
};

bool read_exact(int h, uint64_t at, uint8_t* buf, size_t n) {
  return n == 0 || pc::f_read_at(h, buf, n, at) == static_cast<long>(n);
}

bool write_exact(int h, const uint8_t* buf, size_t n) {
  if (n == 0) return true;
  long w = pc::f_write(h, buf, n);
  if (w != static_cast<long>(n)) {
    if (w >= 0 && pc::last_error() == pc::kErrNone) pc::set_last_error(pc::kErrNoMemory);
    return false;
  }
  return true;
}

// A short read leaves kErrInvalidData behind, as a read that failed would
// leave its own number.
int read_error() { return pc::last_error() == pc::kErrNone ? pc::kErrInvalidData : pc::last_error(); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

struct Lump {
  uint32_t filepos = 0, size = 0;
  uint64_t at = 0;  // where its bytes lie in the undo file
};

// The WAD as the undo file names it: length, header, directory.
struct WadShape {
  uint64_t length = 0;
  uint32_t numinFAT = 0, locFAT = 0;
  uint64_t directory = 0;
};

bool shape_of(int h, WadShape& s) {
  long long len = pc::f_length(h);
  if (len < 12) return false;
  s.length = static_cast<uint64_t>(len);
  uint8_t head[12];
  if (!read_exact(h, 0, head, sizeof head)) return false;
  s.numinFAT = le32(head + 4);
  s.locFAT = le32(head + 8);
  uint64_t bytes = uint64_t{s.numinFAT} * kWadEntrySize;
  if (uint64_t{s.locFAT} + bytes > s.length) return false;
  std::vector<uint8_t> dir(static_cast<size_t>(bytes));
  if (!read_exact(h, s.locFAT, dir.data(), dir.size())) return false;
  Checksum c;
  c.add(dir.data(), dir.size());
  s.directory = c.h;
  return true;
}

// Writes back, lump by lump, only the bytes that differ from the undo file,
// and only inside the file as long as it is now: what a run did not change
// is never written again.
bool put_back(int wad_h, int undo_h, const std::vector<Lump>& lumps) {
  long long len = pc::f_length(wad_h);
  if (len < 0) return false;
  const uint64_t length = static_cast<uint64_t>(len);
  std::vector<uint8_t> was, now;
  bool ok = true;
  for (const Lump& l : lumps) {
    if (l.filepos >= length) continue;
    size_t n = static_cast<size_t>(std::min<uint64_t>(l.size, length - l.filepos));
    was.resize(n);
    now.resize(n);
    if (!read_exact(undo_h, l.at, was.data(), n) || !read_exact(wad_h, l.filepos, now.data(), n)) {
      ok = false;
      continue;
    }
    size_t a = 0;
    while (a < n && was[a] == now[a]) ++a;
    if (a == n) continue;
    size_t b = n;
    while (was[b - 1] == now[b - 1]) --b;
    if (pc::f_write_at(wad_h, was.data() + a, b - a, l.filepos + a) != static_cast<long>(b - a)) ok = false;
  }
  return ok;
}

// Reads and checks an undo file: the lumps it holds and the WAD it names.
// False when it is short, malformed or fails its checksum.
bool read_undo(int j, WadShape& shape, std::vector<Lump>& lumps) {
  long long len = pc::f_length(j);
  if (len < static_cast<long long>(kHeader + kTrailer)) return false;
  const uint64_t length = static_cast<uint64_t>(len);
  uint8_t head[kHeader];
  if (!read_exact(j, 0, head, sizeof head) || std::memcmp(head, kMagic, sizeof kMagic) != 0) return false;
  shape.length = le64(head + 8);
  shape.numinFAT = le32(head + 16);
  shape.locFAT = le32(head + 20);
  shape.directory = le64(head + 24);
  uint32_t n = le32(head + 32);
  if (n > kMaxLumps) return false;
  std::vector<uint8_t> table(size_t{n} * 8);
  if (!read_exact(j, kHeader, table.data(), table.size())) return false;
  uint64_t at = kHeader + table.size();
  lumps.assign(n, Lump{});
  for (uint32_t i = 0; i < n; ++i) {
    lumps[i] = Lump{le32(table.data() + 8 * i), le32(table.data() + 8 * i + 4), at};
    at += lumps[i].size;
  }
  if (at + kTrailer != length) return false;
  Checksum c;
  std::vector<uint8_t> buf(1 << 16);
  for (uint64_t done = 0; done < at;) {
    size_t k = static_cast<size_t>(std::min<uint64_t>(buf.size(), at - done));
    if (!read_exact(j, done, buf.data(), k)) return false;
    c.add(buf.data(), k);
    done += k;
  }
  uint8_t sum[kTrailer];
  return read_exact(j, at, sum, sizeof sum) && le64(sum) == c.h;
}

// Undoes the run of the undo file at undo onto the open WAD, which the
// caller holds locked.
Undo replay(int wad_h, const std::string& wad_path, const std::string& undo, std::string& message) {
  int j = pc::f_open(undo, pc::OpenMode::Read);
  if (j < 0) {
    if (pc::last_error() == pc::kErrNoFile) return Undo::Nothing;
    message = "cannot read the undo file " + quoted(undo) + ": " + shown_error_text(pc::last_error());
    return Undo::Failed;
  }
  WadShape want, have;
  std::vector<Lump> lumps;
  if (!read_undo(j, want, lumps)) {
    pc::f_close(j);
    pc::f_remove(undo);
    message = "an undo file " + quoted(undo) + " that was never complete was removed; " + quoted(wad_path) +
              " was not touched by its run";
    return Undo::Discarded;
  }
  if (!shape_of(wad_h, have) || have.length != want.length || have.numinFAT != want.numinFAT ||
      have.locFAT != want.locFAT || have.directory != want.directory) {
    pc::f_close(j);
    pc::f_remove(undo);
    message = "the undo file " + quoted(undo) + " was not made for " + quoted(wad_path) +
              " as it is now; it was removed and the WAD left as it is";
    return Undo::Discarded;
  }
  bool ok = put_back(wad_h, j, lumps) && pc::f_sync(wad_h);
  int err = pc::last_error();
  pc::f_close(j);
  if (!ok) {
    message = quoted(wad_path) + " holds a run that did not finish and cannot be put back now: " + shown_error_text(err);
    return Undo::Failed;
  }
  pc::f_remove(undo);
  message = quoted(wad_path) + ": a run that did not finish has been undone; its maps are as they were before it";
  return Undo::Undone;
}

// The run in progress.
struct Active {
  bool on = false;
  int handle = -1;  // the undo file, open for the undo of a failed run
  std::string path;
  std::vector<Lump> lumps;
} g_run;

std::string undo_at_fatal() {
  std::string path = wad.path;
  if (undo_run_in_place()) return "The run was undone: " + quoted(path) + " is as it was before it.\n";
  return quoted(path) + " could not be put back now; MIXLOT and mxl put it back when they next start.\n";
}

// Why the open WAD is no longer the file its path names, or empty.
std::string changed_since_open() {
  pc::FileId open_id, path_id;
  if (!pc::f_identity(wad.handle, open_id))
    return "cannot read " + quoted(wad.path) + ": " + shown_error_text(pc::last_error());
  if (open_id.links == 0) return quoted(wad.path) + " was deleted after it was opened";
  if (!pc::f_identity_of(wad.path, path_id) || path_id.device != open_id.device || path_id.inode != open_id.inode)
    return quoted(wad.path) + " was replaced by another file after it was opened";
  if (open_id.size != wad.file_length) return quoted(wad.path) + " changed its size after it was opened";
  return "";
}

// The undo file of every lump of the map table, synced with its name.
bool write_undo(const std::string& path, std::string& why) {
  auto fail = [&](const std::string& what, int err) {
    why = what + ": " + shown_error_text(err);
    if (g_run.handle >= 0) pc::f_close(g_run.handle);
    g_run.handle = -1;
    pc::f_remove(path);
    return false;
  };
  WadShape shape;
  if (!shape_of(wad.handle, shape)) return fail("cannot read " + quoted(wad.path), read_error());
  g_run.lumps.clear();
  const uint32_t n = static_cast<uint32_t>(wad.map_count);
  uint64_t at = kHeader + size_t{n} * 8;
  size_t largest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const WadEntry& e = wad.things_sec[i];
    g_run.lumps.push_back(Lump{e.filepos, e.size, at});
    at += e.size;
    largest = std::max<size_t>(largest, e.size);
  }
  std::vector<uint8_t> head(kHeader + size_t{n} * 8);
  std::memcpy(head.data(), kMagic, sizeof kMagic);
  put_le64(head.data() + 8, shape.length);
  put_le32(head.data() + 16, shape.numinFAT);
  put_le32(head.data() + 20, shape.locFAT);
  put_le64(head.data() + 24, shape.directory);
  put_le32(head.data() + 32, n);
  for (uint32_t i = 0; i < n; ++i) {
    put_le32(head.data() + kHeader + 8 * i, g_run.lumps[i].filepos);
    put_le32(head.data() + kHeader + 8 * i + 4, g_run.lumps[i].size);
  }
  g_run.handle = pc::f_open(path, pc::OpenMode::Create);
  if (g_run.handle < 0) return fail("cannot create the undo file " + quoted(path), pc::last_error());
  Checksum c;
  c.add(head.data(), head.size());
  if (!write_exact(g_run.handle, head.data(), head.size()))
    return fail("cannot write the undo file " + quoted(path), pc::last_error());
  std::vector<uint8_t> buf(largest);
  for (const Lump& l : g_run.lumps) {
    if (!read_exact(wad.handle, l.filepos, buf.data(), l.size)) return fail("cannot read " + quoted(wad.path), read_error());
    c.add(buf.data(), l.size);
    if (!write_exact(g_run.handle, buf.data(), l.size))
      return fail("cannot write the undo file " + quoted(path), pc::last_error());
  }
  uint8_t sum[kTrailer];
  put_le64(sum, c.h);
  if (!write_exact(g_run.handle, sum, sizeof sum) || !pc::f_sync(g_run.handle) || !pc::f_sync_dir_of(path))
    return fail("cannot write the undo file " + quoted(path), pc::last_error());
  return true;
}

std::string in_use(const std::string& path, int holder) {
  return quoted(path) + " is in use by " + work_text(holder) + " (another MIXLOT or mxl)";
}

}  // namespace

const char* work_text(int kind) {
  switch (kind) {
    case kWorkRandomize: return "a randomizing run";
    case kWorkRestore: return "a restoring run";
    case kWorkSave: return "a save";
    case kWorkInit: return "mxl init";
    case kWorkCopy: return "a run with --out";
    case kWorkUndo: return "the undo of a run";
    case kWorkCheck: return "mxl check";
    default: return "another program";
  }
}

std::string undo_path(const std::string& wad_path) { return pc::f_real_path(wad_path) + ".UNDO"; }

Undo undo_unfinished_run(const std::string& wad_path, std::string& message) {
  message.clear();
  const std::string undo = undo_path(wad_path);
  if (!pc::f_exists(undo)) return Undo::Nothing;
  int h = pc::f_open(wad_path, pc::OpenMode::ReadWrite);
  if (h < 0) {
    message = quoted(wad_path) + " holds a run that did not finish, and cannot be opened to undo it: " +
              shown_error_text(pc::last_error());
    return Undo::Failed;
  }
  int holder = 0;
  if (!pc::f_lock(h, pc::LockMode::Exclusive, kWorkUndo, holder)) {
    bool busy = pc::last_error() == pc::kErrLocking;
    if (!busy) message = "cannot lock " + quoted(wad_path) + ": " + shown_error_text(pc::last_error());
    pc::f_close(h);
    return busy ? Undo::Busy : Undo::Failed;
  }
  Undo u = replay(h, wad_path, undo, message);
  pc::f_unlock(h);
  pc::f_close(h);
  return u;
}

bool begin_run_in_place(int kind, std::string& why, std::string& status) {
  int holder = 0;
  if (!pc::f_lock(wad.handle, pc::LockMode::Exclusive, kind, holder)) {
    if (pc::last_error() == pc::kErrLocking) {
      why = in_use(wad.path, holder) + "; nothing was changed";
      status = std::string("WAD in use by ") + work_text(holder) + ".";
    } else {
      why = "cannot lock " + quoted(wad.path) + ": " + shown_error_text(pc::last_error());
      status = "WAD cannot be locked! No MIXLOT.";
    }
    return false;
  }
  auto refuse = [&](const std::string& w, const char* s) {
    pc::f_unlock(wad.handle);
    why = w;
    status = s;
    return false;
  };
  std::string changed = changed_since_open();
  if (!changed.empty()) return refuse(changed, "WAD file changed: restart MIXLOT.");
  g_run = Active{};
  g_run.path = undo_path(wad.path);
  // A run killed since this program started: undone before this one
  // records the maps as they were.
  std::string message;
  if (pc::f_exists(g_run.path) && replay(wad.handle, wad.path, g_run.path, message) == Undo::Failed)
    return refuse(message, "Unfinished run not undone! No MIXLOT.");
  if (!write_undo(g_run.path, why)) return refuse(why, "Undo file not written! No MIXLOT.");
  g_run.on = true;
  set_fatal_cleanup(undo_at_fatal);
  return true;
}

bool finish_run_in_place(std::string& why) {
  if (!g_run.on) return true;
  if (!pc::f_sync(wad.handle)) {
    why = "cannot write " + quoted(wad.path) + ": " + shown_error_text(pc::last_error());
    return false;
  }
  // An undo file that cannot be removed is emptied: an empty one is never
  // replayed.
  if (!pc::f_remove(g_run.path) && pc::f_truncate(g_run.handle, 0)) pc::f_sync(g_run.handle);
  pc::f_close(g_run.handle);
  pc::f_unlock(wad.handle);
  set_fatal_cleanup(nullptr);
  g_run = Active{};
  return true;
}

bool undo_run_in_place() {
  if (!g_run.on) return true;
  bool ok = put_back(wad.handle, g_run.handle, g_run.lumps) && pc::f_sync(wad.handle);
  pc::f_close(g_run.handle);
  if (ok) pc::f_remove(g_run.path);
  pc::f_unlock(wad.handle);
  set_fatal_cleanup(nullptr);
  g_run = Active{};
  return ok;
}

bool run_in_place_active() { return g_run.on; }

std::string lock_for_reading(int handle, const std::string& path, int kind, std::string& note) {
  std::string message;
  Undo u = undo_unfinished_run(path, message);
  if (u == Undo::Failed) return message;
  note = message;
  int holder = 0;
  if (!pc::f_lock(handle, pc::LockMode::Shared, kind, holder)) {
    if (pc::last_error() == pc::kErrLocking) return in_use(path, holder);
    return "cannot lock " + quoted(path) + ": " + shown_error_text(pc::last_error());
  }
  // A run that was killed between the undo and the lock.
  if (pc::f_exists(undo_path(path))) {
    pc::f_unlock(handle);
    pc::set_last_error(pc::kErrLocking);
    return quoted(path) + " holds a run that did not finish; start again to have it undone";
  }
  return "";
}

}  // namespace mix
