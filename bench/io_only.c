/* The I/O a randomizing run cannot avoid, as a process of its own: open the
   WAD, read its directory, then read and write back in place each of the
   first 30 THINGS lumps. engine_run measures mxl against it. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDWR);
  unsigned char head[12];
  if (fd < 0 || pread(fd, head, 12, 0) != 12) return 1;
  uint32_t count = le32(head + 4), at = le32(head + 8);
  unsigned char* dir = malloc((size_t)count * 16 + 1);
  if (!dir || pread(fd, dir, (size_t)count * 16, at) != (ssize_t)count * 16) return 1;
  unsigned char* buf = NULL;
  size_t cap = 0;
  int maps = 0;
  for (uint32_t i = 0; i < count && maps < 30; ++i) {
    const unsigned char* e = dir + 16 * (size_t)i;
    if (strncmp((const char*)e + 8, "THINGS", 8) != 0) continue;
    ++maps;
    uint32_t pos = le32(e), size = le32(e + 4);
    if (size > cap) {
      free(buf);
      buf = malloc(size);
      cap = size;
      if (!buf) return 1;
    }
    if (pread(fd, buf, size, pos) != (ssize_t)size || pwrite(fd, buf, size, pos) != (ssize_t)size) return 1;
  }
  free(buf);
  free(dir);
  return close(fd) == 0 ? 0 : 1;
}
