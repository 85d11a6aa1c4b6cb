// The program's one random generator (32-bit state, LCG 22695477 x + 1).
#pragma once
#include <cstdint>

namespace mix {

void rng_seed(uint16_t seed);
// 0..32767.
uint16_t rng_next();
// 0..n-1 as (n * r) / 32768 in 32-bit arithmetic; inline, as the run's
// draws take it.
inline uint32_t rng_below(uint32_t n) { return (n * rng_next()) / 32768u; }
uint32_t rng_state();
void rng_set_state(uint32_t state);

namespace rng_detail {
// Step j + 1 from a state s is mul[j] * s + add[j].
struct Jumps {
  uint32_t mul[64], add[64];
  constexpr Jumps() : mul(), add() {
    uint32_t m = 1, a = 0;
    for (uint32_t j = 0; j < 64; ++j) {
      m *= 22695477u;
      a = a * 22695477u + 1u;
      mul[j] = m;
      add[j] = a;
    }
  }
};
inline constexpr Jumps kJumps{};
}  // namespace rng_detail

// The generator's numbers for a long walk: the same numbers in the same order
// as rng_next, but each state of a block of 64 is computed from the block's
// start rather than from the one before, so they come without waiting on one
// another. Nothing else may draw while a block is in use; done() leaves the
// generator where rng_next would have after the numbers taken. All inline,
// so that a walk keeps its place in a register.
class RngBlock {
 public:
  RngBlock() : start_(rng_state()) { fill(); }
  // The next number, taken only when take is true (so a walk can decide
  // without a branch); the same number comes again otherwise.
  uint16_t next_if(bool take) {
    if (at_ == kBlock) {
      start_ = states_[kBlock - 1];
      fill();
    }
    uint32_t s = states_[at_];
    at_ += take ? 1u : 0u;
    return static_cast<uint16_t>((s >> 16) & 0x7FFF);
  }
  void done() { rng_set_state(at_ == 0 ? start_ : states_[at_ - 1]); }

 private:
  static constexpr uint32_t kBlock = 64;
  void fill() {
    for (uint32_t j = 0; j < kBlock; ++j) states_[j] = rng_detail::kJumps.mul[j] * start_ + rng_detail::kJumps.add[j];
    at_ = 0;
  }
  uint32_t start_;  // the state before states_[0]
  uint32_t states_[kBlock];
  uint32_t at_ = 0;
};

}  // namespace mix
