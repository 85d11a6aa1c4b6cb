// Every heap block of the program, obtained and released under a name.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mix {

inline constexpr size_t kMaxAlloc = 65519;  // size + 16 must fit in 16 bits

// A zeroed block of size + 16 bytes; refuses sizes above kMaxAlloc with a
// fatal message. Logs "Allocated mem : %6u - %s".
uint8_t* mem_alloc(size_t size, const char* name);
// The same for the few blocks that may pass 64 KiB (a default list of a big
// WAD); refuses only what the heap cannot give.
uint8_t* mem_alloc_big(size_t size, const char* name);
// Releases a block of mem_alloc / mem_alloc_big; logs "     free mem : %s".
void mem_free(uint8_t* block, const char* name);
// Bytes in live blocks; returns to its start value once all are released.
uint64_t mem_live_bytes();

// A block taken and given back once per map. Each take logs and counts as
// mem_alloc_big does and each give as mem_free does, but the storage stays
// for the next take, so a run neither asks the system for fresh pages nor
// zeroes bytes that the caller overwrites at once: the size bytes taken hold
// whatever was there and the caller writes all it reads; the 16 after them
// are zero.
class KeptBlock {
 public:
  KeptBlock() = default;
  KeptBlock(const KeptBlock&) = delete;
  KeptBlock& operator=(const KeptBlock&) = delete;
  ~KeptBlock();
  uint8_t* take(size_t size, const char* name);
  void give(const char* name);
  bool taken() const { return live_ != 0; }

 private:
  uint8_t* storage_ = nullptr;
  size_t capacity_ = 0;
  size_t live_ = 0;
};

}  // namespace mix
