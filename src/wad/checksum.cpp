/*
 * Runs the xxHash streaming state inside the object's own bytes: reset once, fed by add, and read
 * by value, which leaves it ready for more.
 */
#include "wad/checksum.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

namespace mix {

namespace {
XXH3_state_t* state(unsigned char* raw) { return std::launder(reinterpret_cast<XXH3_state_t*>(raw)); }
const XXH3_state_t* state(const unsigned char* raw) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(raw));
}
}  // namespace

Checksum::Checksum() {
  // The header knows only raw bytes, so their size and alignment are checked here.
  static_assert(sizeof(XXH3_state_t) <= sizeof state_ && alignof(XXH3_state_t) <= 64);
  XXH3_INITSTATE(new (state_) XXH3_state_t);
  XXH3_64bits_reset(state(state_));
}

void Checksum::add(const uint8_t* p, size_t n) {
  if (n > 0) XXH3_64bits_update(state(state_), p, n);
}

uint64_t Checksum::value() const { return XXH3_64bits_digest(state(state_)); }

uint64_t checksum(const uint8_t* p, size_t n) { return XXH3_64bits(p, n); }

}  // namespace mix
