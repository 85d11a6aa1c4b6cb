/* The I/O a randomizing run in place cannot avoid, as a process of its own:
   read the configuration file whole when one is named (a run takes every
   thing's original Part from it), open and lock the WAD, read its
   directory, read the first 30 THINGS lumps once each and write and sync an
   undo file of them (as a run does before it writes), write each lump
   back, sync the WAD and remove the undo file. engine_run measures mxl
   against it. */
#include <fcntl.h>
#include <libgen.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int write_all(int fd, const unsigned char* p, size_t n) { return write(fd, p, n) == (ssize_t)n; }

/* The whole file in one read, as a run reads its configuration. */
static int read_whole(const char* path) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 0;
  unsigned char* all = malloc((size_t)st.st_size + 1);
  int ok = all && read(fd, all, (size_t)st.st_size) == (ssize_t)st.st_size;
  free(all);
  return close(fd) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  if (argc == 3 && !read_whole(argv[2])) return 1;
  int fd = open(argv[1], O_RDWR);
  if (fd < 0) return 1;
  struct flock lk = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  struct stat st;
  unsigned char head[12];
  if (fcntl(fd, F_SETLK, &lk) != 0 || fstat(fd, &st) != 0 || pread(fd, head, 12, 0) != 12) return 1;
  uint32_t count = le32(head + 4), at = le32(head + 8);
  unsigned char* dir = malloc((size_t)count * 16 + 1);
  if (!dir || pread(fd, dir, (size_t)count * 16, at) != (ssize_t)count * 16) return 1;
  uint32_t pos[30], size[30];
  int maps = 0;
  for (uint32_t i = 0; i < count && maps < 30; ++i) {
    const unsigned char* e = dir + 16 * (size_t)i;
    if (strncmp((const char*)e + 8, "THINGS", 8) != 0) continue;
    pos[maps] = le32(e);
    size[maps] = le32(e + 4);
    ++maps;
  }
  /* Each lump is read once, into memory, and written from there to the
     undo file and back into the WAD. */
  size_t off[30], total = 0;
  for (int m = 0; m < maps; ++m) {
    off[m] = total;
    total += size[m];
  }
  unsigned char* lumps = malloc(total + 1);
  if (!lumps) return 1;

  size_t n = strlen(argv[1]);
  char* undo = malloc(n + 8);
  char* where = malloc(n + 1);
  if (!undo || !where) return 1;
  memcpy(undo, argv[1], n);
  memcpy(undo + n, ".IOUNDO", 8);
  memcpy(where, argv[1], n + 1);
  int u = open(undo, O_RDWR | O_CREAT | O_TRUNC, 0666);
  unsigned char uhead[68 + 8 * 30] = {0};
  if (u < 0 || !write_all(u, uhead, 68 + 8 * (size_t)maps)) return 1;
  for (int m = 0; m < maps; ++m)
    if (pread(fd, lumps + off[m], size[m], pos[m]) != (ssize_t)size[m] || !write_all(u, lumps + off[m], size[m])) return 1;
  int d = open(dirname(where), O_RDONLY | O_DIRECTORY);
  if (!write_all(u, uhead, 8) || fsync(u) != 0 || d < 0 || fsync(d) != 0) return 1;
  close(d);

  for (int m = 0; m < maps; ++m)
    if (pwrite(fd, lumps + off[m], size[m], pos[m]) != (ssize_t)size[m]) return 1;
  if (fsync(fd) != 0 || unlink(undo) != 0) return 1;
  close(u);
  lk.l_type = F_UNLCK;
  fcntl(fd, F_SETLK, &lk);
  free(undo);
  free(where);
  free(lumps);
  free(dir);
  return close(fd) == 0 ? 0 : 1;
}
