/* The reads mxl check cannot avoid, as a process of its own: open and
   share-lock the WAD, read its directory, and read every map's THINGS lump
   and the lumps after it that hold its lines, sectors, node tree and
   blockmap, one call each. fit_check measures mxl check against it. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int wanted(const unsigned char* name) {
  static const char* const names[] = {"VERTEXES", "LINEDEFS", "SIDEDEFS", "SECTORS",
                                      "NODES",    "SSECTORS", "SEGS",     "BLOCKMAP"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (strncmp((const char*)name, names[i], 8) == 0) return 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  struct flock lk = {.l_type = F_RDLCK, .l_whence = SEEK_SET};
  unsigned char head[12];
  if (fcntl(fd, F_SETLK, &lk) != 0 || pread(fd, head, 12, 0) != 12) return 1;
  uint32_t count = le32(head + 4), at = le32(head + 8);
  unsigned char* dir = malloc((size_t)count * 16 + 1);
  if (!dir || pread(fd, dir, (size_t)count * 16, at) != (ssize_t)count * 16) return 1;
  unsigned char* buf = NULL;
  size_t room = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = dir + 16 * (size_t)i;
    if (strncmp((const char*)e + 8, "THINGS", 8) != 0) continue;
    /* The map's lumps follow its THINGS; REJECT is one it does not read. */
    for (uint32_t j = i; j < count; ++j) {
      const unsigned char* l = dir + 16 * (size_t)j;
      if (j > i && !wanted(l + 8)) {
        if (strncmp((const char*)l + 8, "REJECT", 8) == 0) continue;
        break;
      }
      uint32_t size = le32(l + 4);
      if (size > room) {
        free(buf);
        room = size;
        buf = malloc(room);
        if (!buf) return 1;
      }
      if (pread(fd, buf, size, le32(l)) != (ssize_t)size) return 1;
    }
  }
  lk.l_type = F_UNLCK;
  fcntl(fd, F_SETLK, &lk);
  free(buf);
  free(dir);
  return close(fd) == 0 ? 0 : 1;
}
