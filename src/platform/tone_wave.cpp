#include "platform/tone_wave.h"

namespace pc {

int64_t SquareWave::frames_for(int ms) {
  if (ms <= 0) return 0;
  int64_t before = ms_done_ * rate_ / 1000;
  ms_done_ += ms;
  return ms_done_ * rate_ / 1000 - before;
}

void SquareWave::render(int hz, int64_t frames, std::vector<int16_t>& out) {
  if (frames <= 0) return;
  if (hz <= 0) {
    out.insert(out.end(), static_cast<size_t>(frames), int16_t{0});
    hz_ = 0;
    return;
  }
  // Above half the rate there is no wave left to draw.
  if (hz > rate_ / 2) hz = rate_ / 2;
  if (hz != hz_) {
    hz_ = hz;
    at_ = 0;
    start_ = -last_;
  }
  const int16_t high = level_, low = static_cast<int16_t>(-level_);
  out.reserve(out.size() + static_cast<size_t>(frames));
  for (int64_t i = 0; i < frames; ++i, ++at_) {
    // Which half-cycle this frame falls in, in whole numbers: no drift
    // however long the tone.
    bool second = ((at_ * 2 * hz) / rate_) % 2 != 0;
    int sign = second ? -start_ : start_;
    out.push_back(sign > 0 ? high : low);
    last_ = sign;
  }
}

std::vector<int16_t> render_tones(std::span<const Tone> tones, int rate, int16_t level) {
  SquareWave wave(rate, level);
  std::vector<int16_t> out;
  for (const Tone& t : tones) wave.render(t.hz, wave.frames_for(t.ms), out);
  return out;
}

}  // namespace pc
