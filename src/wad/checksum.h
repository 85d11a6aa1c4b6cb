// The checksum of the undo file and of the directory a map table was read
// from: XXH3, 64 bits. Fed in pieces of any size, it gives what the whole
// gives at once.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mix {

class Checksum {
 public:
  Checksum();
  void add(const uint8_t* p, size_t n);
  uint64_t value() const;

 private:
  // The library's state, kept here so that a checksum needs no heap.
  alignas(64) unsigned char state_[640];
};

uint64_t checksum(const uint8_t* p, size_t n);

}  // namespace mix
