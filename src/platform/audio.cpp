#include "platform/audio.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

#include "platform/sdl_lib.h"

namespace pc {

namespace {

// A tone left on with no wait at all is queued when it changes, if more
// than this has gone by.
constexpr int kCatchUpMs = 10;
constexpr int kCatchUpMaxMs = 1000;
// Before the device closes, what is still queued may play this long.
constexpr int kDrainMs = 300;
// The longest pause inside a sequence (the memory alarm's is 20 ms).
constexpr int kPauseMaxMs = 100;

bool is(const char* value, const char* word) {
  for (; *value && *word; ++value, ++word)
    if (std::tolower(static_cast<unsigned char>(*value)) != *word) return false;
  return *value == 0 && *word == 0;
}

void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}
void sdl_log_quiet(void*, int, SDL_LogPriority, const char*) {}

#define MIXLOT_SDL_CALLS(X)                                                                       \
  X(SDL_GetError) X(SDL_SetHint) X(SDL_LogSetOutputFunction) X(SDL_InitSubSystem)                 \
  X(SDL_QuitSubSystem) X(SDL_Quit) X(SDL_WasInit) X(SDL_GetCurrentAudioDriver)                    \
  X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice) X(SDL_QueueAudio)        \
  X(SDL_GetQueuedAudioSize)

struct Sdl {
  void* lib = nullptr;
#define MIXLOT_SDL_SLOT(name) decltype(&::name) name = nullptr;
  MIXLOT_SDL_CALLS(MIXLOT_SDL_SLOT)
#undef MIXLOT_SDL_SLOT
};
Sdl g_sdl;

// The functions the tones use, looked up once; false, and why, when the
// library or one of them cannot be had.
bool load_sdl(std::string& why) {
  static bool tried = false;
  static std::string failed;
  if (!tried) {
    tried = true;
    g_sdl.lib = sdl_library(failed);
#define MIXLOT_SDL_LOAD(name)                                                                  \
  if (g_sdl.lib && failed.empty())                                                             \
    sdl_function(g_sdl.lib, #name, reinterpret_cast<void**>(&g_sdl.name), failed);
    MIXLOT_SDL_CALLS(MIXLOT_SDL_LOAD)
#undef MIXLOT_SDL_LOAD
  }
  if (!failed.empty()) {
    why = failed;
    return false;
  }
  return true;
}

// SDL shuts down whole only when the window does not use it too.
void quit_sdl_if_unused() {
  if (g_sdl.SDL_WasInit(SDL_INIT_EVERYTHING) == 0) g_sdl.SDL_Quit();
}

// ALSA reports to standard error from any thread, later too (an underrun,
// say); SDL brings it in, so its handler can be set without linking it here.
void silence_alsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* set = ::dlsym(g_sdl.lib, "snd_lib_error_set_handler");
  if (set) reinterpret_cast<int (*)(Handler)>(set)(alsa_quiet);
}

}  // namespace

SoundKind sound_wanted(const char* setting, bool ssh, std::string& why) {
  if (setting && *setting) {
    if (is(setting, "off")) {
      why = "MIXLOT_SOUND=off";
      return SoundKind::Off;
    }
    if (is(setting, "bell")) {
      why = "MIXLOT_SOUND=bell";
      return SoundKind::Bell;
    }
    if (is(setting, "audio")) {
      why = "MIXLOT_SOUND=audio";
      return SoundKind::Audio;
    }
    why = "MIXLOT_SOUND is not off, bell or audio";
  } else {
    why.clear();
  }
  if (ssh) {
    why += why.empty() ? "over SSH" : "; over SSH";
    return SoundKind::Bell;
  }
  return SoundKind::Audio;
}

bool over_ssh() {
  for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

void ConsoleTones::choose() {
  close();
  why_.clear();
  kind_ = sound_wanted(std::getenv("MIXLOT_SOUND"), over_ssh(), why_);
  pending_ = kind_ == SoundKind::Audio;
  if (pending_) return;
  if (kind_ == SoundKind::Bell && !has_bell_) kind_ = SoundKind::Off;
  set_note(kind_ == SoundKind::Bell ? "bell" : "off");
}

void ConsoleTones::start_audio() {
  if (!pending_) return;
  pending_ = false;
  audio_ = std::make_unique<AudioTones>();
  std::string err;
  if (audio_->start(err)) {
    set_note("audio, SDL driver " + audio_->driver());
  } else {
    audio_.reset();
    kind_ = has_bell_ ? SoundKind::Bell : SoundKind::Off;
    set_note(no_device_note(err));
  }
}

const std::string& ConsoleTones::note() {
  start_audio();
  return note_;
}

std::string ConsoleTones::no_device_note(const std::string& err) const {
  return std::string(has_bell_ ? "bell" : "off") + ", no audio device: " + err;
}

void ConsoleTones::set_note(std::string note) {
  if (!why_.empty()) note += " (" + why_ + ")";
  note_ = "Sound    : " + note + "\n";
}

bool ConsoleTones::tone(int hz, uint64_t now, const std::function<void(const std::string&)>& told) {
  if (hz > 0) start_audio();
  if (!audio_) return false;
  audio_->tone(hz, now);
  if (!audio_->lost()) {
    device_opened_ = device_opened_ || audio_->device_open();
    return true;
  }
  // The device has gone since start-up, or never opened: the fallback takes
  // over. A device that never opened is told as start-up tells no driver.
  if (!device_opened_) {
    set_note(no_device_note(audio_->device_error()));
    if (told) told(note_);
  }
  audio_->close();
  audio_.reset();
  kind_ = has_bell_ ? SoundKind::Bell : SoundKind::Off;
  return false;
}

void ConsoleTones::close() {
  if (audio_) audio_->close();
  audio_.reset();
  device_opened_ = false;
}

bool AudioTones::open(std::string& why) {
  if (dev_) return true;
  if (!start(why)) return false;
  if (open_device(why)) return true;
  close();
  return false;
}

bool AudioTones::start(std::string& why) {
  lost_ = false;
  if (!sdl_) {
    Quietly quiet;
    if (!load_sdl(why)) return false;
    g_sdl.SDL_LogSetOutputFunction(sdl_log_quiet, nullptr);
    g_sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_sdl.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "MIXLOT");
    g_sdl.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "tones");
    silence_alsa();
    if (g_sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = g_sdl.SDL_GetError();
      quit_sdl_if_unused();
      return false;
    }
    sdl_ = true;
    const char* name = g_sdl.SDL_GetCurrentAudioDriver();
    driver_ = name ? name : "";
  }
  return true;
}

bool AudioTones::open_device(std::string& why) {
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferFrames;
  want.callback = nullptr;  // queued: no code of ours runs on the audio thread
  SDL_AudioDeviceID dev = 0;
  {
    Quietly quiet;
    // No changes allowed: SDL converts to whatever the device wants.
    dev = g_sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) why = g_sdl.SDL_GetError();
  }
  if (dev == 0) {
    device_error_ = why;
    return false;
  }
  dev_ = dev;
  hz_ = 0;
  ahead_ = 0;
  starting_ = waited_ = false;
  wave_ = SquareWave(kRate, kLevel);
  g_sdl.SDL_PauseAudioDevice(dev_, 0);
  return true;
}

void AudioTones::close_device() {
  if (!dev_) return;
  Quietly quiet;
  g_sdl.SDL_CloseAudioDevice(dev_);
  dev_ = 0;
}

void AudioTones::close() {
  if (dev_) {
    // The last tone of the program is heard out, but the way out is not
    // held up by a long pause queued after it.
    int waited = 0;
    bool had = false;
    while (g_sdl.SDL_GetQueuedAudioSize(dev_) > 0 && waited < kDrainMs) {
      had = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      waited += 5;
    }
    if (had) std::this_thread::sleep_for(std::chrono::milliseconds(2 * kBufferFrames * 1000 / kRate));
    close_device();
  }
  if (sdl_) {
    Quietly quiet;
    g_sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    quit_sdl_if_unused();
    sdl_ = false;
  }
  hz_ = 0;
}

void AudioTones::queue(int hz, int ms) {
  if (!dev_ || ms <= 0) return;
  buf_.clear();
  wave_.render(hz, wave_.frames_for(ms), buf_);
  g_sdl.SDL_QueueAudio(dev_, buf_.data(), static_cast<Uint32>(buf_.size() * sizeof(int16_t)));
  ahead_ += static_cast<uint64_t>(ms);
}

// A tone lasts the waits that follow it; the time it takes to draw the
// screen before a wait is not part of it. Only a tone that no wait timed
// at all is given the time it stood.
void AudioTones::catch_up(uint64_t now) {
  if (hz_ > 0 && !waited_ && now > mark_ + kCatchUpMs) {
    if (starting_) start_sequence(now);
    starting_ = false;
    queue(hz_, static_cast<int>(std::min<uint64_t>(now - mark_, kCatchUpMaxMs)));
  }
  if (now > mark_) mark_ = now;
}

// A sequence after a silence: when the queue has (nearly) run dry, it
// starts behind a lead of silence, so that the device is never left
// without samples in the middle of it.
void AudioTones::start_sequence(uint64_t now) {
  if (ahead_ < now) ahead_ = now;
  if (ahead_ < now + kLeadMs / 2) queue(0, static_cast<int>(now + kLeadMs - ahead_));
}

void AudioTones::tone(int hz, uint64_t now) {
  if (lost_) return;
  catch_up(now);
  if (hz > 0 && !dev_) {
    std::string why;
    if (!sdl_ || !open_device(why)) {
      lost_ = true;
      hz_ = 0;
      return;
    }
  }
  if (!dev_) {
    hz_ = 0;
    return;
  }
  // The lead is queued with the first tone, not here: drawing the screen
  // before the first wait must not use it up.
  starting_ = hz > 0 && (hz_ <= 0 || starting_);
  hz_ = hz > 0 ? hz : 0;
  mark_ = now;
  waited_ = false;
}

int AudioTones::before_delay(int ms, uint64_t now) {
  if (ms <= 0 || !dev_) return ms;
  // A pause inside a sequence is queued as silence, so that the next tone
  // comes after it. A longer one ends the sequence: the queue runs dry
  // (the device plays silence) and the next tone starts afresh behind
  // its lead, whatever the waits have drifted meanwhile.
  if (hz_ > 0) {
    if (starting_) start_sequence(now);
    starting_ = false;
    queue(hz_, ms);
  } else if (ahead_ > now && ms <= kPauseMaxMs) {
    queue(0, ms);
  } else {
    mark_ = now + static_cast<uint64_t>(ms);
    waited_ = true;
    return ms;
  }
  // Inside a sequence the program keeps pace with the sound: a wait that
  // ran long (a late wake-up, drawing the screen) is made up in the next,
  // so that the waits add up to the sequence's time and the queue keeps
  // its lead.
  int wait = ms;
  if (ahead_ < now + kLeadMs + static_cast<uint64_t>(ms))
    wait = ahead_ > now + kLeadMs ? static_cast<int>(ahead_ - now - kLeadMs) : 0;
  mark_ = now + static_cast<uint64_t>(wait);
  waited_ = true;
  return wait;
}

void AudioTones::idle(uint64_t now) {
  if (dev_ && hz_ == 0 && now >= ahead_ + kCloseAfterMs && g_sdl.SDL_GetQueuedAudioSize(dev_) == 0)
    close_device();
}

}  // namespace pc
