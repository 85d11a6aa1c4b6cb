/*
 * Steps a 32-bit linear congruential state and hands out its bits 16 to 30, so equal seeds repeat
 * the same sequence.
 */
#include "shell/random.h"

namespace mix {

namespace {
uint32_t g_state = 0;
}

void rng_seed(uint16_t seed) { g_state = seed; }

uint16_t rng_next() {
  // Unsigned overflow wraps modulo 2^32, as the generator needs. From seed 1 the state becomes
  // 22695478 and the number 346.
  g_state = g_state * 22695477u + 1u;
  return static_cast<uint16_t>((g_state >> 16) & 0x7FFF);
}

uint32_t rng_state() { return g_state; }
void rng_set_state(uint32_t state) { g_state = state; }

}  // namespace mix
