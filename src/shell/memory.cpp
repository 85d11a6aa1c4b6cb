#include "shell/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/input.h"
#include "shell/fatal.h"
#include "shell/log.h"

#ifdef MIXLOT_POISON_PADDING
#include <sanitizer/asan_interface.h>
#endif

namespace mix {

namespace {

uint64_t g_live = 0;

// Each block carries its padded size in front, so mem_free knows what it
// gives back without a table of blocks.
constexpr size_t kHeader = alignof(std::max_align_t) > 8 ? alignof(std::max_align_t) : 8;

[[noreturn]] void refuse(size_t n, const char* name) {
  pc::con_attr(7);
  std::string out = "Error!!\n";
  char line[200];
  std::snprintf(line, sizeof line, "Could not allocate %zu bytes for %s.\n", n, name);
  out += line;
  out += "Free up some more Conventional (BASE) memory and try again.\n";
  out += "Program HALTED !\n";
  fatal_text(Before::ClearScreen, out);
}

uint8_t* obtain(size_t n, const char* name) {
  auto* raw = static_cast<uint8_t*>(std::malloc(n + kHeader));
  if (!raw) refuse(n, name);
  std::memcpy(raw, &n, sizeof n);
  g_live += n;
  log_printf("Allocated mem : %6zu - %s\n", n, name);
  std::memset(raw + kHeader, 0, n);
#ifdef MIXLOT_POISON_PADDING
  // Fuzz builds: the 16 bytes beyond the size asked for are unreadable, so
  // that a read past a list or a lump is caught there too.
  ASAN_POISON_MEMORY_REGION(raw + kHeader + n - 16, 16);
#endif
  return raw + kHeader;
}

}  // namespace

uint8_t* mem_alloc(size_t size, const char* name) {
  // size + 16 must fit in 16 bits.
  if (size > kMaxAlloc) refuse(size + 16, name);
  return obtain(size + 16, name);
}

uint8_t* mem_alloc_big(size_t size, const char* name) {
  if (size > (size_t{1} << 30)) refuse(size + 16, name);
  return obtain(size + 16, name);
}

void mem_free(uint8_t* block, const char* name) {
  if (block) {
    uint8_t* raw = block - kHeader;
    size_t n;
    std::memcpy(&n, raw, sizeof n);
    g_live -= n;
    std::free(raw);
  }
  log_printf("     free mem : %s\n", name);
}

uint64_t mem_live_bytes() { return g_live; }

KeptBlock::~KeptBlock() { std::free(storage_); }

uint8_t* KeptBlock::take(size_t size, const char* name) {
  if (size > (size_t{1} << 30)) refuse(size + 16, name);
  size_t n = size + 16;
  if (n > capacity_) {
    std::free(storage_);
    storage_ = static_cast<uint8_t*>(std::malloc(n));
    capacity_ = storage_ ? n : 0;
    if (!storage_) refuse(n, name);
  }
#ifdef MIXLOT_POISON_PADDING
  ASAN_UNPOISON_MEMORY_REGION(storage_, capacity_);
#endif
  std::memset(storage_ + size, 0, 16);
#ifdef MIXLOT_POISON_PADDING
  // As a fresh block: nothing past the size asked for is readable.
  ASAN_POISON_MEMORY_REGION(storage_ + size, capacity_ - size);
#endif
  live_ = n;
  g_live += n;
  log_printf("Allocated mem : %6zu - %s\n", n, name);
  return storage_;
}

void KeptBlock::give(const char* name) {
  g_live -= live_;
  live_ = 0;
  log_printf("     free mem : %s\n", name);
}

}  // namespace mix
