#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <strings.h>

namespace pc {

namespace {

// Per thread, as errno is: mxl check reads maps on several at once.
thread_local int g_last_error = 0;
FaultHook g_fault = nullptr;
// The system's own text of the last failure, beside its DOS number.
thread_local std::string g_last_text = std::strerror(0);

int fail_errno() {
  int err = errno;
  g_last_error = dos_error_from_errno(err);
  g_last_text = std::strerror(err);
  return -1;
}

// 0 to go ahead; else what the test hook asks for, with errno set when it
// asks for a failure.
int fault(FileOp op, int handle) {
  if (g_fault == nullptr) return 0;
  int f = g_fault(op, handle);
  if (f > 0) errno = f;
  return f;
}

}  // namespace

void set_fault_hook(FaultHook hook) { g_fault = hook; }

int dos_error_from_errno(int err) {
  struct Map {
    int posix;
    int dos;
  };
  static const Map table[] = {
      {0, kErrNone},
      {ENOENT, kErrNoFile},
      {ENOTDIR, kErrNoPath},
      {ENAMETOOLONG, kErrNoPath},
      {ELOOP, kErrNoPath},
      {EMFILE, kErrTooManyOpen},
      {ENFILE, kErrTooManyOpen},
      {EACCES, kErrAccess},
      {EPERM, kErrAccess},
      {EROFS, kErrAccess},
      {EISDIR, kErrAccess},
      {ETXTBSY, kErrAccess},
      {EBADF, kErrBadHandle},
      {ENOMEM, kErrNoMemory},
      {ENOSPC, kErrNoMemory},  // no DOS number for a full disk; closest text is "Not enough core"
      {EDQUOT, kErrNoMemory},
      {EIO, kErrInvalidData},
      {ENODEV, kErrInvalidDrive},
      {ENXIO, kErrInvalidDrive},
      {EXDEV, kErrCrossDevice},
      {EINVAL, kErrInvalidArg},
      {E2BIG, kErrArgListTooLong},
      {ENOEXEC, kErrExecFormat},
      {EFBIG, kErrResultTooLarge},
      {EOVERFLOW, kErrResultTooLarge},
      {ERANGE, kErrResultTooLarge},
      {EEXIST, kErrExists},
      {ENOTEMPTY, kErrAccess},
      {EAGAIN, kErrLocking},
      {EDEADLK, kErrLocking},
      {ENOLCK, kErrLocking},
  };
  for (const Map& m : table)
    if (m.posix == err) return m.dos;
  return kErrInvalidFunction;
}

int last_error() { return g_last_error; }
namespace {

// The system text of the first condition that maps onto a DOS number.
std::string text_of_number(int dos_error) {
  static const int kConditions[] = {ENOENT, ENOTDIR, EMFILE, EACCES, EBADF, ENOMEM, EIO,    ENODEV, EXDEV,
                                    EINVAL, E2BIG,   ENOEXEC, EFBIG, EEXIST, EAGAIN, ENOSPC};
  if (dos_error == kErrNone) return std::strerror(0);
  for (int c : kConditions)
    if (dos_error_from_errno(c) == dos_error) return std::strerror(c);
  return "Unknown error " + std::to_string(dos_error);
}

}  // namespace

void set_last_error(int dos_error) {
  g_last_error = dos_error;
  g_last_text = text_of_number(dos_error);
}

void take_errno() { fail_errno(); }

std::string system_error_text(int dos_error) {
  return dos_error == g_last_error ? g_last_text : text_of_number(dos_error);
}

int f_open(const std::string& path, OpenMode mode) {
  // Not blocking on the open itself: a FIFO would wait there for a writer.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return fail_errno();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    fail_errno();
    ::close(fd);
    return -1;
  }
  // Only regular files are data files: a FIFO, a device or a directory
  // would hang a read or never end. A file without any write bit is
  // read-only, as the DOS attribute is, even for a user whom the system
  // would let write it anyway.
  if (!S_ISREG(st.st_mode) || (mode == OpenMode::ReadWrite && (st.st_mode & 0222) == 0)) {
    ::close(fd);
    g_last_error = kErrAccess;
    g_last_text = S_ISDIR(st.st_mode)   ? std::strerror(EISDIR)
                  : !S_ISREG(st.st_mode) ? "Not a regular file"
                                         : std::strerror(EACCES);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

// The loops shared by the plain and the positioned calls; io(p, n, done)
// moves up to n bytes at offset done of the transfer.
template <class Io>
long read_all(int handle, void* buf, size_t n, Io io) {
  if (int f = fault(FileOp::Read, handle); f > 0)
    return fail_errno();
  else if (f == kFaultShort)
    n /= 2;
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (done < n) {
    ssize_t r = io(p + done, n - done, done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail_errno();
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

template <class Io>
long write_all(int handle, const void* buf, size_t n, Io io) {
  size_t done = 0;
  const auto* p = static_cast<const uint8_t*>(buf);
  // A short fault writes half, as a disk that fills up half-way through.
  const int f = fault(FileOp::Write, handle);
  if (f > 0) return fail_errno();
  const size_t want = n;
  if (f == kFaultShort) n /= 2;
  errno = 0;
  while (done < n) {
    ssize_t r = io(p + done, n - done, done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      return fail_errno();
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  if (done < want) {
    // A short write without an error number is a full disk.
    int err = errno ? errno : ENOSPC;
    g_last_error = dos_error_from_errno(err);
    g_last_text = std::strerror(err);
  }
  return static_cast<long>(done);
}

}  // namespace

long f_read(int handle, void* buf, size_t n) {
  return read_all(handle, buf, n, [handle](uint8_t* p, size_t len, size_t) { return ::read(handle, p, len); });
}

long f_write(int handle, const void* buf, size_t n) {
  return write_all(handle, buf, n,
                   [handle](const uint8_t* p, size_t len, size_t) { return ::write(handle, p, len); });
}

long f_read_at(int handle, void* buf, size_t n, uint64_t pos) {
  return read_all(handle, buf, n, [handle, pos](uint8_t* p, size_t len, size_t done) {
    return ::pread(handle, p, len, static_cast<off_t>(pos + done));
  });
}

long f_write_at(int handle, const void* buf, size_t n, uint64_t pos) {
  return write_all(handle, buf, n, [handle, pos](const uint8_t* p, size_t len, size_t done) {
    return ::pwrite(handle, p, len, static_cast<off_t>(pos + done));
  });
}

bool f_read_exact(int handle, void* buf, size_t n, uint64_t pos) {
  if (n == 0) return true;
  long got = f_read_at(handle, buf, n, pos);
  if (got < 0) return false;
  if (static_cast<size_t>(got) == n) return true;
  set_last_error(kErrInvalidData);
  return false;
}

bool f_write_exact(int handle, const void* buf, size_t n, uint64_t pos) {
  // write_all leaves the error of a short write behind.
  return n == 0 || f_write_at(handle, buf, n, pos) == static_cast<long>(n);
}

bool f_seek(int handle, uint64_t pos) {
  if (::lseek(handle, static_cast<off_t>(pos), SEEK_SET) < 0) {
    fail_errno();
    return false;
  }
  return true;
}

long long f_length(int handle) {
  struct stat st;
  if (fstat(handle, &st) != 0) return fail_errno();
  return static_cast<long long>(st.st_size);
}

bool f_close(int handle) {
  if (::close(handle) != 0) {
    fail_errno();
    return false;
  }
  return true;
}

bool f_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {
bool g_syncs_off = false;
}  // namespace

void set_syncs_off(bool off) { g_syncs_off = off; }

bool f_sync(int handle) {
  if (fault(FileOp::Sync, handle) > 0 || (!g_syncs_off && ::fsync(handle) != 0)) {
    fail_errno();
    return false;
  }
  return true;
}

bool f_sync_dir_of(const std::string& path) {
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash == 0)
    dir = "/";
  else if (slash != std::string::npos)
    dir = path.substr(0, slash);
  if (fault(FileOp::Sync, -1) > 0) {
    fail_errno();
    return false;
  }
  if (g_syncs_off) return true;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fail_errno();
    return false;
  }
  // Some file systems cannot sync a directory and say so; their names are
  // then as safe as the system makes them.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  if (!ok) fail_errno();
  ::close(fd);
  return ok;
}

bool f_remove(const std::string& path) {
  if (fault(FileOp::Remove, -1) > 0 || ::unlink(path.c_str()) != 0) {
    fail_errno();
    return false;
  }
  return true;
}

bool f_truncate(int handle, uint64_t n) {
  if (fault(FileOp::Truncate, handle) > 0 || ::ftruncate(handle, static_cast<off_t>(n)) != 0) {
    fail_errno();
    return false;
  }
  return true;
}

std::string f_real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return path;
  std::string out = r;
  std::free(r);
  return out;
}

namespace {
void to_id(const struct stat& st, FileId& id) {
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  id.links = static_cast<uint64_t>(st.st_nlink);
}
}  // namespace

bool f_identity(int handle, FileId& id) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return fail_errno() == 0;
  to_id(st, id);
  return true;
}

bool f_identity_of(const std::string& path, FileId& id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail_errno() == 0;
  to_id(st, id);
  return true;
}

namespace {

// The locks lie far past the end of any file, so they never stand in the
// way of reading or writing. One byte is the lock itself; beside it each
// holder takes a shared lock on the byte of its kind of work, which a
// refused program tests for. Open-file-description locks belong to the
// handle, so opening and closing the same file elsewhere in the program
// keeps them.
constexpr off_t kLockBase = off_t{1} << 62;
constexpr int kMaxKind = 15;

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK, kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK, kGetLock = F_GETLK;
#endif

bool lock_range(int handle, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return ::fcntl(handle, kSetLock, &fl) == 0;
}

bool range_taken(int handle, off_t start) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  return ::fcntl(handle, kGetLock, &fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace

bool f_lock(int handle, LockMode mode, int kind, int& holder) {
  holder = 0;
  if (kind < 1 || kind > kMaxKind) kind = kMaxKind;
  // The kind first, so that whoever finds the lock taken finds the kind.
  if (!lock_range(handle, F_RDLCK, kLockBase + kind, 1)) {
    // A file system without locks (some network and user-space ones): the
    // work goes on unlocked, as it did before there were locks; the undo
    // file still keeps a run whole.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == ENOSYS) return true;
    fail_errno();
    return false;
  }
  if (lock_range(handle, mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK, kLockBase, 1)) return true;
  int err = errno;
  lock_range(handle, F_UNLCK, kLockBase + kind, 1);
  if (err != EAGAIN && err != EACCES) {
    errno = err;
    fail_errno();
    return false;
  }
  for (int k = 1; k <= kMaxKind; ++k)
    if (range_taken(handle, kLockBase + k)) {
      holder = k;
      break;
    }
  set_last_error(kErrLocking);
  return false;
}

void f_unlock(int handle) { lock_range(handle, F_UNLCK, kLockBase, kMaxKind + 1); }

int f_create_new(const std::string& path) {
  if ((fault(FileOp::Remove, -1) > 0 || ::unlink(path.c_str()) != 0) && errno != ENOENT) return fail_errno();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd < 0 ? fail_errno() : fd;
}

bool f_rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // A file system that cannot refuse by itself: looked at first.
  if (errno == EINVAL || errno == ENOSYS) {
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) errno = EEXIST;
    else if (::rename(from.c_str(), to.c_str()) == 0) return true;
  }
  return fail_errno() == 0;
}

namespace {

// Temporary files not yet committed; removed if the program ends first.
constexpr int kMaxPending = 8;
char g_pending[kMaxPending][4096];

void remove_pending() {
  for (auto& p : g_pending)
    if (p[0]) {
      ::unlink(p);
      p[0] = 0;
    }
}

void forget_pending(const std::string& path) {
  for (auto& p : g_pending)
    if (p[0] && path == p) p[0] = 0;
}

}  // namespace

std::string f_link_target(const std::string& path) {
  std::string at = path;
  // As the system follows links, with its own bound on their number.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) return at;
    std::string link(buf.data(), static_cast<size_t>(n));
    size_t slash = at.find_last_of('/');
    at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
  }
  return at;
}

namespace {

// A temporary file is the target's name, this mark and eight letters. Its
// maker holds a write lock on it while it lives, so a file of this pattern
// that nobody holds was left by a program that was killed.
constexpr char kTempMark[] = ".~mxl";
constexpr size_t kTempLetters = 8;

bool is_temp_of(const std::string& name, const std::string& base) {
  const std::string head = base + kTempMark;
  if (name.size() != head.size() + kTempLetters || name.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes the temporary files of path that their makers left behind.
void remove_stale_temps(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = path.substr(dir.size());
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (is_temp_of(e->d_name, base)) names.push_back(dir + e->d_name);
  ::closedir(d);
  for (const std::string& n : names) {
    int fd = ::open(n.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held, named;
    // Taken only when its maker is gone; and still the file of that name.
    if (lock_range(fd, F_WRLCK, kLockBase, 1) && ::fstat(fd, &held) == 0 && ::lstat(n.c_str(), &named) == 0 &&
        S_ISREG(held.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
        fault(FileOp::Remove, -1) == 0)
      ::unlink(n.c_str());
    ::close(fd);
  }
}

char* register_pending(const std::string& path) {
  for (auto& p : g_pending)
    if (!p[0] && path.size() < sizeof p) {
      std::memcpy(p, path.c_str(), path.size() + 1);
      return p;
    }
  return nullptr;
}

}  // namespace

int f_create_temp_beside(const std::string& link_path, std::string& temp_path) {
  // A link stays a link: its target is the file replaced.
  const std::string path = f_link_target(link_path);
  static bool hooked = false;
  if (!hooked) {
    std::atexit(remove_pending);
    hooked = true;
  }
  remove_stale_temps(path);
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t random[kTempLetters];
    if (::getentropy(random, sizeof random) != 0) return fail_errno();
    std::string name = path + kTempMark;
    for (uint8_t r : random) name += kLetters[r % (sizeof kLetters - 1)];
    // Named before it exists, so that a signal at any moment after the
    // file is made finds it to remove.
    char* slot = register_pending(name);
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      int err = errno;
      if (slot) slot[0] = 0;
      if (err == EEXIST) continue;
      errno = err;
      return fail_errno();
    }
    // Held from now on; a remover of stale files that took it first has
    // removed it, and another name is made.
    struct stat st;
    bool held = lock_range(fd, F_WRLCK, kLockBase, 1) || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS;
    if (!held || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      if (slot) slot[0] = 0;
      continue;
    }
    temp_path = name;
    // Keep the target's permissions when it exists; else the usual ones.
    if (::stat(path.c_str(), &st) == 0)
      ::fchmod(fd, st.st_mode & 07777);
    else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
    return fd;
  }
  errno = EEXIST;
  return fail_errno();
}

bool f_commit_temp(int handle, const std::string& temp_path, const std::string& link_path) {
  const std::string path = f_link_target(link_path);
  bool ok = f_sync(handle);
  // Renamed while it is held, so that no remover of stale files takes it.
  if (ok && (fault(FileOp::Rename, -1) > 0 || ::rename(temp_path.c_str(), path.c_str()) != 0)) {
    fail_errno();
    ok = false;
  }
  if (::close(handle) != 0 && ok) {
    fail_errno();
    ok = false;
  }
  if (!ok) ::unlink(temp_path.c_str());
  forget_pending(temp_path);
  // The new name through a power loss. The file is in place whatever this
  // answers, so its answer changes nothing.
  if (ok) f_sync_dir_of(path);
  return ok;
}

void f_discard_temp(int handle, const std::string& temp_path) {
  if (handle >= 0) ::close(handle);
  ::unlink(temp_path.c_str());
  forget_pending(temp_path);
}

void f_remove_pending_temps() { remove_pending(); }

File File::temp_beside(const std::string& path) {
  File f;
  f.handle_ = f_create_temp_beside(path, f.temp_);
  if (f.handle_ < 0) f.temp_.clear();
  return f;
}

File::File(File&& other) noexcept : handle_(other.handle_), temp_(std::move(other.temp_)) {
  other.handle_ = -1;
  other.temp_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    temp_ = std::move(other.temp_);
    other.handle_ = -1;
    other.temp_.clear();
  }
  return *this;
}

bool File::close() {
  if (handle_ < 0) return true;
  const int h = handle_;
  handle_ = -1;
  if (!temp_.empty()) {
    f_discard_temp(h, temp_);
    temp_.clear();
    return true;
  }
  return f_close(h);
}

bool File::commit(const std::string& path) {
  const int h = handle_;
  handle_ = -1;
  const std::string temp = std::move(temp_);
  temp_.clear();
  return f_commit_temp(h, temp, path);
}

std::string find_name_any_case(const std::string& name) {
  if (f_exists(name)) return name;
  DIR* d = ::opendir(".");
  if (!d) return name;
  // Of several spellings (doom.wad and Doom.Wad) the first in byte order,
  // whatever order the directory lists them in, so every run and every
  // restore picks the same file.
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0 && (found.empty() || std::strcmp(e->d_name, found.c_str()) < 0))
      found = e->d_name;
  }
  ::closedir(d);
  return found.empty() ? name : found;
}

bool dir_each(const std::string& dir, const std::function<bool(const char* name, EntryType type)>& take) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    fail_errno();
    return false;
  }
  int fd = ::dirfd(d);
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    EntryType type = EntryType::Other;
    // The type the directory gives saves a stat for most entries.
    if (e->d_type == DT_DIR)
      type = EntryType::Dir;
    else if (e->d_type == DT_REG)
      type = EntryType::File;
    else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, 0) == 0)
        type = S_ISDIR(st.st_mode) ? EntryType::Dir : S_ISREG(st.st_mode) ? EntryType::File : EntryType::Other;
    }
    if (!take(e->d_name, type)) break;
    errno = 0;
  }
  bool ok = errno == 0;
  if (!ok) fail_errno();
  ::closedir(d);
  return ok;
}

bool dos_match(const std::string& pattern, const std::string& name) {
  // Iterative wildcard match with one backtrack point for '*'.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || up(pattern[p]) == up(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string current_dir() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return buf;
  fail_errno();
  return ".";
}

}  // namespace pc
