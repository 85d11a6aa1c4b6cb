// Tones through the system's audio: each tone of a sequence is rendered as
// a square wave and queued just before the wait that times it, so the
// sound follows the program's own waits and nothing ever blocks on it.
//
// SDL2 does the talking to the system (PulseAudio, PipeWire, ALSA, sndio,
// whatever the machine has); it also brings a file-writing driver that
// lets tests hear what was played.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tone_wave.h"

namespace pc {

enum class SoundKind { Off, Bell, Audio };

// What MIXLOT_SOUND (nullptr when unset) and the session ask for: "off",
// "bell" or "audio" force a choice; otherwise audio is tried, except over
// SSH, where the machine's speakers are not the user's. why says what
// decided, for the debug log.
SoundKind sound_wanted(const char* setting, bool over_ssh, std::string& why);
// Whether the program runs in an SSH session.
bool over_ssh();

class AudioTones;
// How a console sounds its tones, as MIXLOT_SOUND and the session ask:
// audio (opened into audio) where a device opens, else the bell where the
// console has one, else none. note is the debug log's line on it.
SoundKind open_tones(std::unique_ptr<AudioTones>& audio, bool has_bell, std::string& note);

class AudioTones {
 public:
  static constexpr int kRate = 48000;
  // About a tenth of full scale: a square wave is loud for its level.
  static constexpr int16_t kLevel = 3000;
  // Silence queued ahead of a sequence, so that the device never runs dry
  // between one wait and the next: more than one device buffer plus a
  // late wake-up.
  static constexpr int kLeadMs = 40;
  static constexpr int kBufferFrames = 480;  // 10 ms
  // After this long without a tone the device is closed: an idle page
  // keeps no audio thread awake. The next tone opens it again.
  static constexpr int kCloseAfterMs = 3000;

  AudioTones() = default;
  AudioTones(const AudioTones&) = delete;
  AudioTones& operator=(const AudioTones&) = delete;
  ~AudioTones() { close(); }

  // Starts SDL's audio and opens the default device; false, with SDL's
  // reason, when there is none.
  bool open(std::string& why);
  // The SDL driver in use ("pulseaudio", "alsa", "disk", ...).
  const std::string& driver() const { return driver_; }

  // A tone starts (hz 0: stops) at now on the layer's clock.
  void tone(int hz, uint64_t now);
  // The program is about to wait ms: what sounds meanwhile is queued now.
  // Returns how long to wait: inside a sequence less than ms by what the
  // waits before ran late, so that the program keeps pace with the sound.
  int before_delay(int ms, uint64_t now);
  // Called while the program polls: closes the device after a silence.
  void idle(uint64_t now);
  // Plays out what is queued (briefly), then closes the device and SDL.
  // Safe to call more than once.
  void close();

  // The device could not be opened again: the caller falls back.
  bool lost() const { return lost_; }
  bool device_open() const { return dev_ != 0; }

 private:
  bool open_device(std::string& why);
  void close_device();
  void queue(int hz, int ms);
  void catch_up(uint64_t now);
  void start_sequence(uint64_t now);

  bool sdl_ = false;
  uint32_t dev_ = 0;
  std::string driver_;
  SquareWave wave_{kRate, kLevel};
  std::vector<int16_t> buf_;
  int hz_ = 0;
  uint64_t mark_ = 0;   // the current tone or pause is queued up to here
  uint64_t ahead_ = 0;  // what is queued plays until about here
  bool waited_ = false;    // a wait has timed the current tone
  bool starting_ = false;  // it begins a sequence and is not queued yet
  bool lost_ = false;
};

}  // namespace pc
