// The program's one random generator (32-bit state, LCG 22695477 x + 1).
#pragma once
#include <cstdint>

namespace mix {

void rng_seed(uint16_t seed);
// 0..32767.
uint16_t rng_next();
// 0..n-1 as (n * r) / 32768 in 32-bit arithmetic.
uint32_t rng_below(uint32_t n);
uint32_t rng_state();
void rng_set_state(uint32_t state);

}  // namespace mix
