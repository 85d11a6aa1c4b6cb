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

}  // namespace mix
