// The one-voice tone generator and the clock.
#pragma once
#include <cstdint>

namespace pc {

void tone_on(int hz);
void tone_off();
void delay_ms(int ms);
// Milliseconds on the layer's clock (virtual on the headless backend).
uint64_t clock_ms();
// The time of day in seconds (not the monotonic clock, which counts from
// the boot), for the start-up seed.
uint32_t clock_seconds();

}  // namespace pc
