// Hears a stream of samples the way a listener would tell its tones apart:
// stretches of silence, and tones found by their zero crossings.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tone_test {

struct Heard {
  double hz;  // 0: silence
  double ms;
};

// Half-cycles of about the same length belong to one tone; a shorter one
// ends it (a tone cut off mid-cycle) unless more like it follow. The frequency comes from the whole
// half-cycles alone. Tones next to each other must differ by more than a
// tenth to be told apart, which all of the program's sequences do.
inline std::vector<Heard> hear(std::span<const int16_t> s, int rate) {
  struct Run {
    int sign;
    size_t len;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < s.size();) {
    int sign = (s[i] > 0) - (s[i] < 0);
    size_t j = i;
    while (j < s.size() && ((s[j] > 0) - (s[j] < 0)) == sign) ++j;
    runs.push_back({sign, j - i});
    i = j;
  }
  std::vector<Heard> out;
  const double ms_per_frame = 1000.0 / rate;
  for (size_t i = 0; i < runs.size();) {
    if (runs[i].sign == 0) {
      out.push_back({0, static_cast<double>(runs[i].len) * ms_per_frame});
      ++i;
      continue;
    }
    double full = static_cast<double>(runs[i].len);
    int full_n = 1;
    double total = full;
    for (++i; i < runs.size() && runs[i].sign != 0; ++i) {
      double half = full / full_n;
      double len = static_cast<double>(runs[i].len);
      if (std::abs(len - half) <= std::max(2.0, 0.1 * half)) {
        full += len;
        ++full_n;
        total += len;
        continue;
      }
      // Shorter: the cut-off end of this tone, unless a tone of that
      // half-cycle goes on after it.
      bool next_alike = i + 1 < runs.size() && runs[i + 1].sign != 0 &&
                        std::abs(static_cast<double>(runs[i + 1].len) - len) <= std::max(2.0, 0.1 * len);
      if (len < half && !next_alike) {
        total += len;
        ++i;
      }
      break;
    }
    out.push_back({rate / (2.0 * full / full_n), total * ms_per_frame});
  }
  return out;
}

}  // namespace tone_test
