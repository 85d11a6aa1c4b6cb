#include "wad/journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/le.h"
#include "shell/log.h"
#include "wad/checksum.h"
#include "wad/undo_format.h"
#include "wad/wad.h"

namespace mix {

namespace {

using namespace undo;

// A short read leaves kErrInvalidData behind, as a read that failed would
// leave its own number.
int read_error() { return pc::last_error() == pc::kErrNone ? pc::kErrInvalidData : pc::last_error(); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

struct Lump {
  uint32_t filepos = 0, size = 0;
  uint64_t at = 0;  // where its bytes lie in the undo file
};

// The WAD as an undo file names it, and the THINGS lumps of its map table
// (every THINGS entry is a map's; a UDMF map has none), the only lumps an
// undo file may put back: as many as an undo file can name.
struct WadShape {
  bool whole = false;  // a header and a directory inside the file
  uint64_t length = 0, device = 0, inode = 0;
  uint32_t directory_entries = 0, directory_at = 0;
  uint64_t directory = 0;
  std::vector<WadEntry> things;
};

// False only when the file cannot be read; a file too short for its
// directory has a shape that is not whole.
bool shape_of(int h, WadShape& s) {
  s = WadShape{};
  pc::FileId id;
  if (!pc::f_identity(h, id)) return false;
  s.length = id.size;
  s.device = id.device;
  s.inode = id.inode;
  uint8_t head[12];
  if (s.length < sizeof head) return true;
  if (!pc::f_read_exact(h, head, sizeof head, 0)) return false;
  s.directory_entries = le32(head + 4);
  s.directory_at = le32(head + 8);
  const uint64_t bytes = uint64_t{s.directory_entries} * kWadEntrySize;
  if (uint64_t{s.directory_at} + bytes > s.length) return true;
  // In pieces: a count the file's size allows may still be millions.
  const size_t piece = static_cast<size_t>(std::min<uint64_t>(4096 * kWadEntrySize, bytes));
  uint8_t* const buf = directory_room(piece);
  Checksum sum;
  for (uint64_t done = 0; done < bytes;) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(piece, bytes - done));
    if (!pc::f_read_exact(h, buf, k, s.directory_at + done)) return false;
    sum.add(buf, k);
    for (size_t e = 0; e < k; e += kWadEntrySize) {
      WadEntry entry;
      wad_entry_read(buf + e, entry);
      if (is_things_name(entry.name) && s.things.size() < kMaxLumps) s.things.push_back(entry);
    }
    done += k;
  }
  s.directory = sum.value();
  s.whole = true;
  return true;
}

bool overlaps(uint64_t a, uint64_t a_size, uint64_t b, uint64_t b_size) {
  return a_size > 0 && b_size > 0 && a < b + b_size && b < a + a_size;
}

// Each lump an undo file puts back is a THINGS lump of the WAD's map table,
// whole, once, inside the file and clear of its header and directory: a run
// saves no other.
bool lumps_fit(const WadShape& s, const std::vector<Lump>& lumps) {
  std::vector<bool> taken(s.things.size());
  for (size_t i = 0; i < lumps.size(); ++i) {
    const Lump& l = lumps[i];
    size_t k = 0;
    while (k < s.things.size() && (taken[k] || s.things[k].filepos != l.filepos || s.things[k].size != l.size)) ++k;
    if (k == s.things.size()) return false;
    taken[k] = true;
    if (uint64_t{l.filepos} + l.size > s.length || overlaps(l.filepos, l.size, 0, 12) ||
        overlaps(l.filepos, l.size, s.directory_at, uint64_t{s.directory_entries} * kWadEntrySize))
      return false;
    for (size_t j = 0; j < i; ++j)
      if (overlaps(l.filepos, l.size, lumps[j].filepos, lumps[j].size)) return false;
  }
  return true;
}

// Writes back, lump by lump, only the bytes that differ from the undo file:
// what a run did not change is never written again.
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
    if (!pc::f_read_exact(undo_h, was.data(), n, l.at) || !pc::f_read_exact(wad_h, now.data(), n, l.filepos)) {
      ok = false;
      continue;
    }
    size_t a = 0;
    while (a < n && was[a] == now[a]) ++a;
    if (a == n) continue;
    size_t b = n;
    while (was[b - 1] == now[b - 1]) --b;
    if (!pc::f_write_exact(wad_h, was.data() + a, b - a, l.filepos + a)) ok = false;
  }
  return ok;
}

// The checksums of an undo file: those of this layout, or FNV-1a for one of
// the layout before.
class UndoSum {
 public:
  explicit UndoSum(bool previous) : previous_(previous) {}
  void add(const uint8_t* p, size_t n) {
    if (previous_)
      fnv_ = previous_sum(fnv_, p, n);
    else
      sum_.add(p, n);
  }
  uint64_t value() const { return previous_ ? fnv_ : sum_.value(); }

 private:
  bool previous_;
  Checksum sum_;
  uint64_t fnv_ = kPreviousSumStart;
};

uint64_t undo_sum(bool previous, const uint8_t* p, size_t n) {
  return previous ? previous_sum(kPreviousSumStart, p, n) : checksum(p, n);
}

// The magic of either layout, as far as the file reaches; previous tells
// which.
bool undo_magic(const uint8_t* head, size_t have, bool& previous) {
  const size_t n = std::min(have, sizeof kMagic);
  previous = std::memcmp(head, kMagic, n) != 0;
  return !previous || std::memcmp(head, kPreviousMagic, n) == 0;
}

// The WAD's directory as the layout before summed it, for an undo file of
// that layout only: a run no longer pays for it.
bool previous_directory_sum(int h, const WadShape& s, uint64_t& sum) {
  std::vector<uint8_t> buf(4096 * kWadEntrySize);
  const uint64_t bytes = uint64_t{s.directory_entries} * kWadEntrySize;
  sum = kPreviousSumStart;
  for (uint64_t done = 0; done < bytes;) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(buf.size(), bytes - done));
    if (!pc::f_read_exact(h, buf.data(), k, s.directory_at + done)) return false;
    sum = previous_sum(sum, buf.data(), k);
    done += k;
  }
  return true;
}

enum class Verdict {
  Good,        // made for this WAD as it is: it may be replayed
  Empty,       // no undo file (one whose run finished but could not remove it)
  Incomplete,  // cut off while it was written: its run wrote nothing
  Damaged,     // whole, but it fails its checks
  OtherFile,   // made for another file than this WAD
  OtherShape,  // made for this WAD as it was before it changed
  Unreadable,  // it or the WAD cannot be read now
};

// Reads and checks an undo file against the WAD it is to be replayed into
// (open on wad_h). Its length and shape come first, so that no large file
// is read through for nothing.
Verdict read_undo(int j, int wad_h, const WadShape& wad_shape, std::vector<Lump>& lumps) {
  lumps.clear();
  long long len = pc::f_length(j);
  if (len < 0) return Verdict::Unreadable;
  if (len == 0) return Verdict::Empty;
  const uint64_t length = static_cast<uint64_t>(len);
  uint8_t head[kHeaderSize];
  const size_t have = static_cast<size_t>(std::min<uint64_t>(length, kHeaderSize));
  if (!pc::f_read_exact(j, head, have, 0)) return Verdict::Unreadable;
  bool previous = false;
  if (!undo_magic(head, have, previous)) return Verdict::Damaged;
  if (have < kHeaderSize) return Verdict::Incomplete;
  if (le64(head + kHeadSumAt) != undo_sum(previous, head, kHeadSumAt)) return Verdict::Damaged;
  const uint32_t n = le32(head + kLumpCountAt);
  if (n > kMaxLumps) return Verdict::Damaged;
  const uint64_t table_end = kHeaderSize + uint64_t{n} * kEntrySize;
  if (length < table_end) return Verdict::Incomplete;
  std::vector<uint8_t> table(size_t{n} * kEntrySize);
  if (!pc::f_read_exact(j, table.data(), table.size(), kHeaderSize)) return Verdict::Unreadable;
  if (le64(head + kTableSumAt) != undo_sum(previous, table.data(), table.size())) return Verdict::Damaged;
  uint64_t at = table_end;
  lumps.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = table.data() + size_t{i} * kEntrySize;
    lumps[i] = Lump{le32(e + kEntryFileposAt), le32(e + kEntrySizeAt), at};
    at += lumps[i].size;
  }
  if (length < at + kTrailerSize) return Verdict::Incomplete;
  if (length > at + kTrailerSize) return Verdict::Damaged;
  if (le64(head + kDeviceAt) != wad_shape.device || le64(head + kInodeAt) != wad_shape.inode)
    return Verdict::OtherFile;
  if (!wad_shape.whole || le64(head + kWadLengthAt) != wad_shape.length ||
      le32(head + kNuminFATAt) != wad_shape.directory_entries || le32(head + kLocFATAt) != wad_shape.directory_at)
    return Verdict::OtherShape;
  uint64_t directory = wad_shape.directory;
  if (previous && !previous_directory_sum(wad_h, wad_shape, directory)) return Verdict::Unreadable;
  if (le64(head + kDirectorySumAt) != directory) return Verdict::OtherShape;
  if (!lumps_fit(wad_shape, lumps)) return Verdict::Damaged;
  UndoSum sum(previous);
  std::vector<uint8_t> buf(1 << 16);
  for (uint64_t done = 0; done < at;) {
    size_t k = static_cast<size_t>(std::min<uint64_t>(buf.size(), at - done));
    if (!pc::f_read_exact(j, buf.data(), k, done)) return Verdict::Unreadable;
    sum.add(buf.data(), k);
    done += k;
  }
  uint8_t trailer[kTrailerSize];
  if (!pc::f_read_exact(j, trailer, sizeof trailer, at)) return Verdict::Unreadable;
  return le64(trailer) == sum.value() ? Verdict::Good : Verdict::Damaged;
}

// The header of an undo file names this file (device and inode) with sound
// checksums: the test for undo files under other names of the same WAD.
bool names_file(const std::string& path, const WadShape& s) {
  pc::File j = pc::File::open(path, pc::OpenMode::Read);
  if (!j) return false;
  uint8_t head[kHeaderSize];
  bool previous = false;
  return pc::f_length(j.get()) >= static_cast<long long>(kHeaderSize) &&
         pc::f_read_exact(j.get(), head, sizeof head, 0) && undo_magic(head, sizeof head, previous) &&
         le64(head + kHeadSumAt) == undo_sum(previous, head, kHeadSumAt) && le64(head + kDeviceAt) == s.device &&
         le64(head + kInodeAt) == s.inode;
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The undo files of the WAD: its own, beside the file itself, and those a
// run left under another name of the same file in that directory (a hard
// link). An empty one at its own name is no undo file and goes.
std::vector<std::string> undo_files(const std::string& wad_path, const WadShape& s) {
  std::vector<std::string> found;
  const std::string own = undo_path(wad_path);
  pc::FileId id;
  if (pc::f_identity_of(own, id)) {
    if (id.size > 0)
      found.push_back(own);
    else
      pc::f_remove(own);
  }
  const size_t slash = own.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : own.substr(0, slash + 1);
  const std::string own_name = own.substr(dir.size());
  std::vector<std::string> others;
  pc::dir_each(dir.empty() ? "." : dir, [&](const char* name, pc::EntryType type) {
    if (type == pc::EntryType::File && name != own_name && ends_with(name, ".UNDO")) others.push_back(dir + name);
    return true;
  });
  std::sort(others.begin(), others.end());
  for (const std::string& o : others)
    if (names_file(o, s)) found.push_back(o);
  return found;
}

// Moves a whole undo file that cannot be replayed out of the way, keeping
// it; returns the sentence that says where it is.
std::string keep_aside(const std::string& undo) {
  for (int k = 1; k < 100; ++k) {
    const std::string kept = undo + ".KEPT" + (k > 1 ? std::to_string(k) : "");
    if (pc::f_rename_new(undo, kept)) return "it was kept as " + quoted(kept);
    if (pc::last_error() != pc::kErrExists) break;
  }
  return "it cannot be moved aside (" + shown_error_text(pc::last_error()) + ") and stays as it is";
}

// An undo file whose run is undone goes; one that cannot be removed is
// emptied, which makes it no undo file. False when neither can be done.
bool remove_undone(const std::string& undo) {
  if (pc::f_remove(undo)) return true;
  const int err = pc::last_error();
  pc::File h = pc::File::open(undo, pc::OpenMode::ReadWrite);
  const bool ok = h && pc::f_truncate(h.get(), 0) && pc::f_sync(h.get());
  h.close();
  if (!ok) pc::set_last_error(err);
  return ok;
}

// Undoes the run of the undo file at undo onto the open WAD, which the
// caller holds locked.
Undo replay(int wad_h, const std::string& wad_path, const std::string& undo, std::string& message) {
  pc::File j = pc::File::open(undo, pc::OpenMode::Read);
  if (!j) {
    if (pc::last_error() == pc::kErrNoFile) return Undo::Nothing;
    message = "cannot read the undo file " + quoted(undo) + ": " + shown_error_text(pc::last_error());
    return Undo::Failed;
  }
  WadShape shape;
  std::vector<Lump> lumps;
  const Verdict v = shape_of(wad_h, shape) ? read_undo(j.get(), wad_h, shape, lumps) : Verdict::Unreadable;
  const int read_err = read_error();
  const std::string left = quoted(wad_path) + " was left as it is: its maps may be as a run left them half way";
  switch (v) {
    case Verdict::Good: break;
    case Verdict::Empty:
      j.close();
      pc::f_remove(undo);
      return Undo::Nothing;
    case Verdict::Incomplete:
      j.close();
      pc::f_remove(undo);
      message = "an undo file " + quoted(undo) + " that was never complete was removed; " + quoted(wad_path) +
                " was not touched by its run";
      return Undo::Discarded;
    case Verdict::Unreadable:
      j.close();
      message = "cannot read the undo file " + quoted(undo) + " or " + quoted(wad_path) + ": " +
                shown_error_text(read_err);
      return Undo::Failed;
    case Verdict::Damaged:
    case Verdict::OtherFile:
    case Verdict::OtherShape:
      j.close();
      message = "the undo file " + quoted(undo) +
                (v == Verdict::Damaged     ? " is damaged: it fails its checks"
                 : v == Verdict::OtherFile ? " was made for another file than " + quoted(wad_path) +
                                                 " (an earlier file of that name, or one it was copied from)"
                                           : " was not made for " + quoted(wad_path) + " as it is now") +
                "; " + keep_aside(undo) + ", and " + left;
      return Undo::Failed;
  }
  bool ok = put_back(wad_h, j.get(), lumps) && pc::f_sync(wad_h);
  int err = pc::last_error();
  j.close();
  if (!ok) {
    message = quoted(wad_path) + " holds a run that did not finish and cannot be put back now: " + shown_error_text(err);
    return Undo::Failed;
  }
  if (!remove_undone(undo)) {
    message = quoted(wad_path) + ": a run that did not finish has been undone, but its undo file " + quoted(undo) +
              " cannot be removed (" + shown_error_text(pc::last_error()) +
              "); remove it by hand before the next run";
    return Undo::Failed;
  }
  message = quoted(wad_path) + ": a run that did not finish has been undone; its maps are as they were before it";
  return Undo::Undone;
}

// Every undo file of the WAD open on wad_h, whose shape is known, replayed
// in turn; the first failure stops.
Undo replay_all(int wad_h, const std::string& wad_path, const WadShape& shape, std::string& message) {
  Undo result = Undo::Nothing;
  for (const std::string& undo : undo_files(wad_path, shape)) {
    std::string m;
    Undo u = replay(wad_h, wad_path, undo, m);
    if (u == Undo::Nothing) continue;
    if (!m.empty()) message += (message.empty() ? "" : "; ") + m;
    if (u == Undo::Failed) return u;
    if (result != Undo::Undone) result = u;
  }
  return result;
}

Undo replay_all(int wad_h, const std::string& wad_path, std::string& message) {
  WadShape shape;
  if (!shape_of(wad_h, shape)) {
    message = "cannot read " + quoted(wad_path) + ": " + shown_error_text(read_error());
    return Undo::Failed;
  }
  return replay_all(wad_h, wad_path, shape, message);
}

size_t g_keep_limit = kKeepSavedLumps;

// The run in progress.
struct Active {
  bool on = false;
  int handle = -1;  // the undo file, open for the undo of a failed run
  std::string path;
  std::vector<Lump> lumps;
  // The lumps' bytes as saved, from the undo file's offset kept_from on
  // (none when they are more than g_keep_limit). The map table holds no
  // two lumps that overlap, so each is what the WAD holds until the run
  // writes it: it is handed to the run once, to work on, then spent.
  std::unique_ptr<uint8_t[]> kept;
  uint64_t kept_from = 0;
  std::vector<bool> spent;
  size_t next = 0;  // where the search for the next map's lump starts
} g_run;

// Why the open WAD is no longer the file its path names, or the file whose
// map table was read, or empty. shape gets the WAD as it is now.
std::string changed_since_open(WadShape& shape) {
  pc::FileId open_id, path_id;
  if (!pc::f_identity(wad.handle, open_id))
    return "cannot read " + quoted(wad.path) + ": " + shown_error_text(pc::last_error());
  if (open_id.links == 0) return quoted(wad.path) + " was deleted after it was opened";
  if (!pc::f_identity_of(wad.path, path_id) || path_id.device != open_id.device || path_id.inode != open_id.inode)
    return quoted(wad.path) + " was replaced by another file after it was opened";
  if (open_id.size != wad.file_length) return quoted(wad.path) + " changed its size after it was opened";
  // Overwritten in place: the map table read at the start would name other
  // bytes now.
  if (!shape_of(wad.handle, shape)) return "cannot read " + quoted(wad.path) + ": " + shown_error_text(read_error());
  if (wad.table_read && (!shape.whole || shape.directory_entries != wad.directory_entries || shape.directory_at != wad.directory_at ||
                         shape.directory != wad.directory_sum))
    return quoted(wad.path) + " was rewritten by another program after it was opened";
  return "";
}

// The undo file of every lump of the map table, synced with its name.
bool write_undo(const std::string& path, const WadShape& shape, std::string& why) {
  auto fail = [&](const std::string& what, int err) {
    why = what + ": " + shown_error_text(err);
    if (g_run.handle >= 0) pc::f_close(g_run.handle);
    g_run.handle = -1;
    g_run.kept.reset();
    pc::f_remove(path);
    return false;
  };
  g_run.lumps.clear();
  // The THINGS lumps of the maps a run writes; a UDMF map has none.
  const int maps = run_map_count();
  for (int i = 0; i < maps; ++i) {
    if (wad.format[static_cast<size_t>(i)] == MapFormat::Udmf) continue;
    const WadEntry& e = wad.things_sec[static_cast<size_t>(i)];
    g_run.lumps.push_back(Lump{e.filepos, e.size, 0});
  }
  if (g_run.lumps.size() > kMaxLumps) {
    why = "an undo file names at most " + std::to_string(kMaxLumps) + " maps; " + quoted(wad.path) + " has " +
          std::to_string(g_run.lumps.size());
    g_run.lumps.clear();
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(g_run.lumps.size());
  const size_t table_size = size_t{n} * kEntrySize;
  uint64_t at = kHeaderSize + table_size;
  size_t largest = 0;
  for (Lump& l : g_run.lumps) {
    l.at = at;
    at += l.size;
    largest = std::max<size_t>(largest, l.size);
  }
  std::vector<uint8_t> head(kHeaderSize + table_size);
  uint8_t* table = head.data() + kHeaderSize;
  for (uint32_t i = 0; i < n; ++i) {
    put_le32(table + size_t{i} * kEntrySize + kEntryFileposAt, g_run.lumps[i].filepos);
    put_le32(table + size_t{i} * kEntrySize + kEntrySizeAt, g_run.lumps[i].size);
  }
  std::memcpy(head.data() + kMagicAt, kMagic, sizeof kMagic);
  put_le64(head.data() + kWadLengthAt, shape.length);
  put_le64(head.data() + kDeviceAt, shape.device);
  put_le64(head.data() + kInodeAt, shape.inode);
  put_le32(head.data() + kNuminFATAt, shape.directory_entries);
  put_le32(head.data() + kLocFATAt, shape.directory_at);
  put_le64(head.data() + kDirectorySumAt, shape.directory);
  put_le32(head.data() + kLumpCountAt, n);
  put_le64(head.data() + kTableSumAt, checksum(table, table_size));
  put_le64(head.data() + kHeadSumAt, checksum(head.data(), kHeadSumAt));
  // Made anew: whatever had the name (a link to elsewhere) is not followed.
  g_run.handle = pc::f_create_new(path);
  if (g_run.handle < 0) return fail("cannot create the undo file " + quoted(path), pc::last_error());
  Checksum sum;
  sum.add(head.data(), head.size());
  if (!pc::f_write_exact(g_run.handle, head.data(), head.size(), 0))
    return fail("cannot write the undo file " + quoted(path), pc::last_error());
  // The lumps stay for the run when they fit: each map is then read once.
  g_run.kept_from = head.size();
  const uint64_t body = at - g_run.kept_from;
  if (body > 0 && body <= g_keep_limit) {
    g_run.kept.reset(new uint8_t[body + 16]);
    std::memset(g_run.kept.get() + body, 0, 16);
  }
  std::vector<uint8_t> buf(g_run.kept ? 0 : largest);
  for (const Lump& l : g_run.lumps) {
    uint8_t* bytes = g_run.kept ? g_run.kept.get() + (l.at - g_run.kept_from) : buf.data();
    if (!pc::f_read_exact(wad.handle, bytes, l.size, l.filepos)) return fail("cannot read " + quoted(wad.path), read_error());
    sum.add(bytes, l.size);
    if (!pc::f_write_exact(g_run.handle, bytes, l.size, l.at))
      return fail("cannot write the undo file " + quoted(path), pc::last_error());
  }
  if (g_run.kept) g_run.spent.assign(g_run.lumps.size(), false);
  uint8_t trailer[kTrailerSize];
  put_le64(trailer, sum.value());
  if (!pc::f_write_exact(g_run.handle, trailer, sizeof trailer, at) || !pc::f_sync(g_run.handle) || !pc::f_sync_dir_of(path))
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
  WadShape shape;
  pc::FileId id;
  if (pc::f_identity_of(wad_path, id)) {
    shape.device = id.device;
    shape.inode = id.inode;
  }
  if (undo_files(wad_path, shape).empty()) return Undo::Nothing;
  pc::File wad_file = pc::File::open(wad_path, pc::OpenMode::ReadWrite);
  const int h = wad_file.get();
  if (!wad_file) {
    message = quoted(wad_path) + " holds a run that did not finish, and cannot be opened to undo it: " +
              shown_error_text(pc::last_error());
    return Undo::Failed;
  }
  int holder = 0;
  if (!pc::f_lock(h, pc::LockMode::Exclusive, kWorkUndo, holder)) {
    bool busy = pc::last_error() == pc::kErrLocking;
    if (!busy) message = "cannot lock " + quoted(wad_path) + ": " + shown_error_text(pc::last_error());
    return busy ? Undo::Busy : Undo::Failed;
  }
  Undo u = replay_all(h, wad_path, message);
  pc::f_unlock(h);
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
  WadShape shape;
  std::string changed = changed_since_open(shape);
  if (!changed.empty()) return refuse(changed, "WAD file changed: restart MIXLOT.");
  g_run = Active{};
  g_run.path = undo_path(wad.path);
  // A run killed since this program started, by this name or another:
  // undone before this one records the maps as they were.
  std::string message;
  if (replay_all(wad.handle, wad.path, shape, message) == Undo::Failed)
    return refuse(message, "Unfinished run not undone! No MIXLOT.");
  if (!write_undo(g_run.path, shape, why)) return refuse(why, "Undo file not written! No MIXLOT.");
  g_run.on = true;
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
  g_run = Active{};
  return true;
}

bool undo_run_in_place() {
  if (!g_run.on) return true;
  bool ok = put_back(wad.handle, g_run.handle, g_run.lumps) && pc::f_sync(wad.handle);
  if (ok && !pc::f_remove(g_run.path) && pc::f_truncate(g_run.handle, 0)) pc::f_sync(g_run.handle);
  pc::f_close(g_run.handle);
  pc::f_unlock(wad.handle);
  g_run = Active{};
  return ok;
}

std::string undo_at_fatal() {
  if (!g_run.on) return "";
  std::string path = wad.path;
  if (undo_run_in_place()) return "The run was undone: " + quoted(path) + " is as it was before it.\n";
  return quoted(path) + " could not be put back now; MIXLOT and mxl put it back when they next start.\n";
}

bool run_in_place_active() { return g_run.on; }

uint8_t* take_saved_lump(const WadEntry& entry) {
  if (!g_run.on || !g_run.kept) return nullptr;
  const size_t n = g_run.lumps.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (g_run.next + k) % n;
    const Lump& l = g_run.lumps[i];
    if (l.filepos != entry.filepos || l.size != entry.size || g_run.spent[i]) continue;
    g_run.spent[i] = true;
    g_run.next = i + 1;
    return g_run.kept.get() + (l.at - g_run.kept_from);
  }
  return nullptr;
}

void keep_saved_lumps_up_to(size_t bytes) { g_keep_limit = bytes; }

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
  WadShape shape;
  pc::FileId id;
  if (pc::f_identity(handle, id)) {
    shape.device = id.device;
    shape.inode = id.inode;
  }
  // A run that was killed between the undo and the lock.
  if (!undo_files(path, shape).empty()) {
    pc::f_unlock(handle);
    pc::set_last_error(pc::kErrLocking);
    return quoted(path) + " holds a run that did not finish; start again to have it undone";
  }
  return "";
}

}  // namespace mix
