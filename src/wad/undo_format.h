// The undo file beside a WAD a run rewrites in place: a header, the place
// and size of every lump saved, the lumps' bytes in that order, and a
// checksum of all before it. All numbers little-endian.
//
// The header names the WAD it was made for twice over: the file itself
// (device and inode, whichever of its names a program opens it by) and the
// file as the run found it (its length, its header and a checksum of its
// directory). A copy, an earlier file of the same name or a WAD rewritten
// since is not that WAD. It carries checksums of its own bytes and of the
// lump table, so that a file cut short (a run killed while writing it, which
// never wrote a map) is told from a whole file that was damaged.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mix::undo {

inline constexpr char kMagic[8] = {'M', 'X', 'L', 'U', 'N', 'D', 'O', '2'};
inline constexpr size_t kMagicAt = 0, kWadLengthAt = 8, kDeviceAt = 16, kInodeAt = 24, kNuminFATAt = 32,
                        kLocFATAt = 36, kDirectorySumAt = 40, kLumpCountAt = 48, kTableSumAt = 52, kHeadSumAt = 60,
                        kHeaderSize = 68;
static_assert(kMagicAt + sizeof kMagic == kWadLengthAt);
static_assert(kWadLengthAt + 8 == kDeviceAt && kDeviceAt + 8 == kInodeAt && kInodeAt + 8 == kNuminFATAt);
static_assert(kNuminFATAt + 4 == kLocFATAt && kLocFATAt + 4 == kDirectorySumAt);
static_assert(kDirectorySumAt + 8 == kLumpCountAt && kLumpCountAt + 4 == kTableSumAt);
// The head checksum covers every byte before it.
static_assert(kTableSumAt + 8 == kHeadSumAt && kHeadSumAt + 8 == kHeaderSize);

// One table entry: the lump's place and size in the WAD.
inline constexpr size_t kEntryFileposAt = 0, kEntrySizeAt = 4, kEntrySize = 8;
static_assert(kEntrySizeAt + 4 == kEntrySize);
inline constexpr size_t kTrailerSize = 8;  // the checksum of the whole file before it
inline constexpr uint32_t kMaxLumps = 4096;

}  // namespace mix::undo
