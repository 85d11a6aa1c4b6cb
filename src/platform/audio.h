// Tones through the system's audio: each tone of a sequence is rendered as
// a square wave and queued just before the wait that times it, so the
// sound follows the program's own waits and nothing ever blocks on it.
//
// SDL2 does the talking to the system (PulseAudio, PipeWire, ALSA, sndio,
// whatever the machine has); it also brings a file-writing driver that
// lets tests hear what was played.
#pragma once
#include <cstdint>
#include <functional>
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
  // Starts SDL's audio (its driver chosen) without the device, which the
  // first tone opens: opening it is most of the cost of starting up.
  bool start(std::string& why);
  // Why the device last failed to open.
  const std::string& device_error() const { return device_error_; }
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
  std::string device_error_;
  SquareWave wave_{kRate, kLevel};
  std::vector<int16_t> buf_;
  int hz_ = 0;
  uint64_t mark_ = 0;   // the current tone or pause is queued up to here
  uint64_t ahead_ = 0;  // what is queued plays until about here
  bool waited_ = false;    // a wait has timed the current tone
  bool starting_ = false;  // it begins a sequence and is not queued yet
  bool lost_ = false;
};

// A console's tones, as MIXLOT_SOUND and the session ask: through the audio
// device where SDL's audio starts, else the console's fallback: the bell
// where it has one, else none. Starting SDL's audio, and the sound libraries
// it brings, costs more than the rest of start-up: it waits for the first
// tone or for a question about the choice (the note), whichever comes
// first; the device itself opens at the first tone.
class ConsoleTones {
 public:
  explicit ConsoleTones(bool has_bell) : has_bell_(has_bell) {}
  // Chooses afresh.
  void choose();
  // Audio until a start of SDL fails.
  SoundKind kind() const { return kind_; }
  // The debug log's line on the choice; asking makes the choice of audio
  // final, as the first tone does.
  const std::string& note();
  // The device's tones; null while the fallback sounds them or SDL's audio
  // waits to start.
  AudioTones* audio() { return audio_.get(); }
  // Sounds hz (0 stops) on the device; false when the fallback is to sound
  // it, from now on. A device that never opened changes the note, and told
  // (when set) is given the new one.
  bool tone(int hz, uint64_t now, const std::function<void(const std::string&)>& told);
  void close();

 private:
  void start_audio();
  std::string no_device_note(const std::string& err) const;
  void set_note(std::string note);

  bool has_bell_;
  SoundKind kind_ = SoundKind::Off;
  std::unique_ptr<AudioTones> audio_;
  std::string note_;
  std::string why_;  // what decided, for the note
  bool device_opened_ = false;
  bool pending_ = false;  // SDL's audio is to be started
};

}  // namespace pc
