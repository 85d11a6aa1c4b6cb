// Tone sequences as samples: the square wave a one-voice tone generator
// makes, for the audio output and for tests that read it back.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace pc {

// One tone of a sequence; hz 0 is a pause.
struct Tone {
  int hz;
  int ms;
  bool operator==(const Tone&) const = default;
};

// A square wave that goes on across calls, so that a tone rendered in
// pieces is the same as one rendered at once.
class SquareWave {
 public:
  SquareWave(int rate, int16_t level) : rate_(rate), level_(level) {}
  // The frames ms milliseconds take; the fractions are carried, so that
  // many short pieces add up to the frames of their sum.
  int64_t frames_for(int ms);
  // Appends frames samples of a tone of hz, or of silence for hz 0. A new
  // tone starts a whole half-cycle on the level opposite to the last one:
  // every change of tone falls on an edge, as on a speaker.
  void render(int hz, int64_t frames, std::vector<int16_t>& out);
  int rate() const { return rate_; }

 private:
  int rate_;
  int16_t level_;
  int hz_ = 0;       // the tone in progress, 0 after silence
  int64_t at_ = 0;   // frames of it rendered so far
  int start_ = 1;    // its first half-cycle's sign
  int last_ = -1;    // the sign of the last sample of a tone
  int64_t ms_done_ = 0;
};

// A whole sequence, rendered from silence.
std::vector<int16_t> render_tones(std::span<const Tone> tones, int rate, int16_t level);

}  // namespace pc
