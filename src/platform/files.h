// Files with DOS error numbers. Every failed call leaves its number in
// last_error(); the numbers are those error_text() knows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pc {

enum DosError : int {
  kErrNone = 0,
  kErrInvalidFunction = 1,
  kErrNoFile = 2,
  kErrNoPath = 3,
  kErrTooManyOpen = 4,
  kErrAccess = 5,
  kErrBadHandle = 6,
  kErrNoMemory = 8,
  kErrInvalidData = 13,
  kErrInvalidDrive = 15,
  kErrNotSameDevice = 17,
  kErrNoMoreFiles = 18,
  kErrInvalidArg = 19,
  kErrArgListTooLong = 20,
  kErrExecFormat = 21,
  kErrCrossDevice = 22,
  kErrResultTooLarge = 34,
  kErrExists = 35,
  kErrLocking = 36,
};

// The platform's error condition (errno) as a DOS error number; one table.
int dos_error_from_errno(int err);
int last_error();
void set_last_error(int dos_error);
// The system's own text for a DOS error number: that of the last failure
// when the number is its number ("No space left on device" where the DOS
// number says "Not enough core"), else of a condition that maps onto it.
std::string system_error_text(int dos_error);
// Makes the condition in errno the last failure (for failures of the C
// library's streams, which leave only errno behind).
void take_errno();

enum class OpenMode {
  Read,       // existing file, read only
  ReadWrite,  // existing file, read and write
  Create,     // create or truncate, read and write
};

// A handle is >= 0; -1 on failure. Only regular files open (anything else
// fails with kErrAccess, at once, never waiting on a FIFO).
int f_open(const std::string& path, OpenMode mode);
// Byte counts transferred, or -1 on failure. A short count is not a failure.
long f_read(int handle, void* buf, size_t n);
long f_write(int handle, const void* buf, size_t n);
// The same at a file position, in one call each; the handle's own position
// stays where it was.
long f_read_at(int handle, void* buf, size_t n, uint64_t pos);
long f_write_at(int handle, const void* buf, size_t n, uint64_t pos);
// Exactly n bytes at pos, or false: a short transfer is a failure. A read
// that meets the end of the file leaves kErrInvalidData, a write that stops
// early its own error (a full disk when the system names none). Nothing to
// move always succeeds.
bool f_read_exact(int handle, void* buf, size_t n, uint64_t pos);
bool f_write_exact(int handle, const void* buf, size_t n, uint64_t pos);
bool f_seek(int handle, uint64_t pos);
// Length in bytes, or -1.
long long f_length(int handle);
bool f_close(int handle);
bool f_exists(const std::string& path);
// Makes what was written to the file last through a power loss.
bool f_sync(int handle);
// The fuzz targets, which run thousands of runs in a scratch directory, turn
// the syncs off (f_sync and f_sync_dir_of then only answer true).
void set_syncs_off(bool off);
// The same for the names in the directory that holds path.
bool f_sync_dir_of(const std::string& path);
bool f_remove(const std::string& path);
// Cuts the file to n bytes.
bool f_truncate(int handle, uint64_t n);
// Creates a new file at path for reading and writing, after removing what
// was there: a symbolic link there is removed, never followed.
int f_create_new(const std::string& path);
// Renames from to to, never over a file that is there (kErrExists then).
bool f_rename_new(const std::string& from, const std::string& to);
// The path with every symbolic link resolved; the path itself when that
// cannot be done (a file that is gone).
std::string f_real_path(const std::string& path);

// Which file a handle or a path names, and how many names it has.
struct FileId {
  uint64_t device = 0, inode = 0, size = 0;
  uint64_t links = 0;
};
bool f_identity(int handle, FileId& id);
bool f_identity_of(const std::string& path, FileId& id);

// Locks between programs on an open file, for as long as the handle stays
// open or until f_unlock. Shared locks go together; an exclusive lock goes
// with no other. Each lock names the kind of work of its holder (1 to 15),
// so that a refused program can say who holds the file. An exclusive lock
// needs a handle open for writing. False, with last_error() kErrLocking and
// holder set to the holder's kind (0 when unknown), when another holds it.
enum class LockMode { Shared, Exclusive };
bool f_lock(int handle, LockMode mode, int kind, int& holder);
void f_unlock(int handle);
// Makes the file at path hold exactly the bytes written to a temporary file
// beside it; the old file stays whole until the rename. A path that is a
// symbolic link names its target: the target is replaced, the link stays.
int f_create_temp_beside(const std::string& path, std::string& temp_path);
bool f_commit_temp(int handle, const std::string& temp_path, const std::string& path);
void f_discard_temp(int handle, const std::string& temp_path);
// The file a path names once its symbolic links are followed (the path
// itself when it is none, or cannot be followed).
std::string f_link_target(const std::string& path);
// Removes the temporary files not yet committed (fatal paths call this).
void f_remove_pending_temps();

// Tests make chosen file operations fail. The hook sees each operation and
// its handle (-1 for a directory's sync, a rename and a removal) before it is made and
// returns 0 to let it go ahead, an errno value to fail it with, or
// kFaultShort to make a read or write transfer only half.
enum class FileOp { Read, Write, Sync, Rename, Remove, Truncate };
inline constexpr int kFaultShort = -1;
using FaultHook = int (*)(FileOp op, int handle);
void set_fault_hook(FaultHook hook);

// An open file that closes itself; moved, never copied. One made by
// temp_beside is a temporary for the file at a path: commit puts it in that
// file's place (as f_commit_temp), and one closed without a commit is
// removed (as f_discard_temp).
class File {
 public:
  File() = default;
  explicit File(int handle) : handle_(handle) {}
  static File open(const std::string& path, OpenMode mode) { return File(f_open(path, mode)); }
  static File temp_beside(const std::string& path);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  int get() const { return handle_; }
  explicit operator bool() const { return handle_ >= 0; }
  const std::string& temp_path() const { return temp_; }
  // True when the file closed cleanly or was not open.
  bool close();
  bool commit(const std::string& path);

 private:
  int handle_ = -1;
  std::string temp_;  // set while this is an uncommitted temporary
};

// The fixed names (DOOM.WAD, DEFAULT.MXL, MIXLOT.BIN) are found in the
// current directory whatever their case, an exact match first, else the
// first spelling in byte order ("Doom.Wad" before "doom.wad"); the name
// itself when nothing matches.
std::string find_name_any_case(const std::string& name);

// What a directory walk reports of one entry (links are followed).
enum class EntryType { File, Dir, Other };
// Calls take for every entry of a directory, as the system reports them,
// without gathering them first; take returns false to stop the walk. False
// with last_error() set when the directory cannot be read.
bool dir_each(const std::string& dir, const std::function<bool(const char* name, EntryType type)>& take);
// DOS-style wildcard match ("*.MXL", "?"), case-insensitive.
bool dos_match(const std::string& pattern, const std::string& name);
std::string current_dir();

}  // namespace pc
