// Tones as they are heard. Each of the program's sequences is rendered as
// a square wave, in memory and through the terminal console's audio output
// on SDL's file-writing driver, and read back by its zero crossings: every
// tone within 2% of its frequency and 5 ms of its length, silence where the
// sequence pauses and between sequences. Where no audio device opens, or
// the user says so, the bell stays; SDL says nothing on the screen.
#include <dlfcn.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "platform/tone_wave.h"
#include "support/pty_output.h"
#include "tone_analysis.h"
#include "ui/ui.h"

namespace {

using pc::Tone;
using tone_test::Heard;

// What the layer's clock makes of a sequence: its tones and pauses in order.
class Timeline final : public pc::Backend {
 public:
  void poll(int, std::deque<uint8_t>&, pc::MouseState&) override {}
  void tone(int hz) override { hz_ = hz > 0 ? hz : 0; }
  void delay(int ms) override {
    if (ms <= 0) return;
    if (!steps.empty() && steps.back().hz == hz_)
      steps.back().ms += ms;
    else
      steps.push_back({hz_, ms});
    now_ += static_cast<uint64_t>(ms);
  }
  uint64_t now_ms() override { return now_; }
  std::vector<Tone> steps;

 private:
  int hz_ = 0;
  uint64_t now_ = 0;
};

struct Sequence {
  const char* name;
  void (*play)();
};
const Sequence kSequences[] = {{"refuse_beep", mix::refuse_beep},
                               {"buzz_beep", mix::buzz_beep},
                               {"drop_beep", mix::drop_beep},
                               {"chirp_beep", mix::chirp_beep},
                               {"memory alarm", mix::memory_alarm}};

std::vector<Tone> timeline_of(void (*play)()) {
  Timeline t;
  pc::use_backend(&t);
  play();
  pc::use_backend(nullptr);
  return t.steps;
}

// The headless console's tone recorder: the sounding tones only.
std::vector<Tone> recorded(void (*play)()) {
  pc::HeadlessBackend hb;
  pc::use_backend(&hb);
  play();
  pc::use_backend(nullptr);
  return hb.tones();
}

// A step of what should be heard; at_least: a silence of any length from ms.
struct Want {
  int hz;
  int ms;
  bool at_least = false;
};

// Every sequence with its trailing pause dropped, each behind a silence of
// at least gap_ms (the first behind any silence at all).
// A device takes its samples a buffer at a time, so a silence the queue
// ran dry for is heard in whole buffers: about, not exactly, as long as the
// program waited.
std::vector<Want> all_sequences(int gap_ms) {
  std::vector<Want> want;
  bool first = true;
  for (const Sequence& s : kSequences) {
    std::vector<Tone> t = timeline_of(s.play);
    if (!t.empty() && t.back().hz == 0) t.pop_back();
    want.push_back({0, first ? 1 : gap_ms, true});
    first = false;
    for (const Tone& tone : t) want.push_back({tone.hz, tone.ms});
  }
  want.push_back({0, 1, true});
  return want;
}

std::string show(const std::vector<Heard>& heard) {
  std::string s;
  char buf[48];
  for (const Heard& h : heard) {
    std::snprintf(buf, sizeof buf, "%s%.1f Hz %.2f ms", s.empty() ? "" : ", ", h.hz, h.ms);
    s += buf;
  }
  return s;
}

void expect_heard(const std::vector<Heard>& heard, const std::vector<Want>& want) {
  ASSERT_EQ(heard.size(), want.size()) << show(heard);
  for (size_t i = 0; i < want.size(); ++i) {
    const Want& w = want[i];
    const Heard& h = heard[i];
    SCOPED_TRACE("step " + std::to_string(i) + " of " + show(heard));
    if (w.hz == 0) {
      EXPECT_EQ(h.hz, 0) << "a tone where silence should be";
      if (w.at_least)
        EXPECT_GE(h.ms, w.ms - 5);
      else
        EXPECT_NEAR(h.ms, w.ms, 5);
    } else {
      EXPECT_NEAR(h.hz, w.hz, 0.02 * w.hz);
      EXPECT_NEAR(h.ms, w.ms, 5);
    }
  }
}

// The timeline is what the recorder heard, with the pauses the sequence
// table gives: none inside the four beeps, 20 ms after each of the alarm's.
TEST(ToneSequences, TimelinesMatchTheRecorder) {
  for (const Sequence& s : kSequences) {
    SCOPED_TRACE(s.name);
    std::vector<Tone> t = timeline_of(s.play);
    std::vector<Tone> sounding;
    int pauses = 0;
    for (const Tone& tone : t) {
      if (tone.hz > 0)
        sounding.push_back(tone);
      else
        EXPECT_EQ(tone.ms, 20) << "a pause other than the alarm's";
      pauses += tone.hz == 0;
    }
    EXPECT_EQ(sounding, recorded(s.play));
    EXPECT_EQ(pauses, std::string(s.name) == "memory alarm" ? 6 : 0);
  }
}

// The renderer alone: each sequence in memory, heard back exactly.
TEST(SquareWave, EachSequenceIsHeardAsPlayed) {
  for (int rate : {48000, 44100, 22050}) {
    for (const Sequence& s : kSequences) {
      SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(rate));
      std::vector<Tone> t = timeline_of(s.play);
      std::vector<int16_t> samples = pc::render_tones(t, rate, pc::AudioTones::kLevel);
      std::vector<Want> want;
      for (const Tone& tone : t) want.push_back({tone.hz, tone.ms});
      expect_heard(tone_test::hear(samples, rate), want);
    }
  }
}

TEST(SquareWave, PiecesMakeTheSameWaveAsTheWhole) {
  // 44.1 frames a millisecond: the fractions must add up, not be lost.
  const std::vector<Tone> whole = {{700, 30}, {400, 30}, {0, 7}, {1000, 13}};
  pc::SquareWave wave(44100, 1000);
  std::vector<int16_t> pieces;
  for (const Tone& t : whole)
    for (int i = 0; i < t.ms; ++i) wave.render(t.hz, wave.frames_for(1), pieces);
  std::vector<int16_t> once = pc::render_tones(whole, 44100, 1000);
  EXPECT_EQ(once.size(), static_cast<size_t>(44100 * 80 / 1000));
  EXPECT_EQ(pieces, once);
}

TEST(SquareWave, LevelIsQuietAndEveryToneChangeIsAnEdge) {
  std::vector<Tone> t = {{100, 90}, {80, 90}};
  std::vector<int16_t> s = pc::render_tones(t, 48000, 3000);
  for (int16_t v : s) ASSERT_TRUE(v == 3000 || v == -3000);
  // 90 ms of 100 Hz ends on a whole cycle: the 80 Hz tone must flip.
  EXPECT_NE(s[4319], s[4320]);
  EXPECT_LT(pc::AudioTones::kLevel, 32767 / 4);
}

TEST(SoundChoice, SettingAndSession) {
  struct Case {
    const char* setting;
    bool ssh;
    pc::SoundKind kind;
    const char* why;
  };
  const Case cases[] = {
      {nullptr, false, pc::SoundKind::Audio, ""},
      {"", false, pc::SoundKind::Audio, ""},
      {nullptr, true, pc::SoundKind::Bell, "over SSH"},
      {"off", false, pc::SoundKind::Off, "MIXLOT_SOUND=off"},
      {"OFF", true, pc::SoundKind::Off, "MIXLOT_SOUND=off"},
      {"bell", false, pc::SoundKind::Bell, "MIXLOT_SOUND=bell"},
      {"audio", true, pc::SoundKind::Audio, "MIXLOT_SOUND=audio"},
      {"Audio", false, pc::SoundKind::Audio, "MIXLOT_SOUND=audio"},
      {"loud", false, pc::SoundKind::Audio, "MIXLOT_SOUND is not off, bell or audio"},
      {"audiox", true, pc::SoundKind::Bell, "MIXLOT_SOUND is not off, bell or audio; over SSH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    std::string why = "stale";
    EXPECT_EQ(pc::sound_wanted(c.setting, c.ssh, why), c.kind);
    EXPECT_EQ(why, c.why);
  }
}

std::vector<int16_t> read_samples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

void clear_sound_env() {
  for (const char* v : {"MIXLOT_SOUND", "SDL_AUDIODRIVER", "AUDIODEV", "SDL_DISKAUDIOFILE",
                        "SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"})
    unsetenv(v);
}

// The whole road: the terminal console chooses audio at start, the ui's
// sequences time it with real waits, SDL's disk driver writes what the
// device would have played. The device takes its samples in real time, so
// a test process held off the processor for tens of milliseconds (a loaded
// machine) hears a pause run long: a recording that is off is made again,
// up to three times, and only the last one's faults are reported. A fault
// in the program is in every recording.
TEST(AudioOutput, EverySequenceThroughTheDeviceIsHeardAsPlayed) {
  const std::string file = testing::TempDir() + "mixlot_tones_" + std::to_string(getpid()) + ".raw";
  constexpr int kGapMs = 150;
  constexpr int kRecordings = 3;
  for (int recording = 1; recording <= kRecordings; ++recording) {
    std::remove(file.c_str());
    std::string out = mixtest::pty_output_of([&] {
      clear_sound_env();
      setenv("MIXLOT_SOUND", "audio", 1);
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
      static pc::TerminalBackend term;
      pc::use_backend(&term);
      term.begin();
      if (term.sound() != pc::SoundKind::Audio) std::exit(3);
      pc::con_reset();
      pc::key_waiting();
      for (const Sequence& s : kSequences) {
        s.play();
        pc::delay_ms(kGapMs);
      }
      pc::restore_terminal();
    });
    EXPECT_EQ(out.find('\a'), std::string::npos) << "the bell rang beside the audio";
    EXPECT_EQ(out.find("CRITICAL"), std::string::npos) << "SDL wrote on the screen";
    std::vector<int16_t> samples = read_samples(file);
    std::remove(file.c_str());
    ASSERT_FALSE(samples.empty()) << "nothing was written to " << file;
    const std::vector<Heard> heard = tone_test::hear(samples, pc::AudioTones::kRate);
    const std::vector<Want> want = all_sequences(kGapMs / 3);
    if (recording < kRecordings) {
      testing::TestPartResultArray faults;
      {
        testing::ScopedFakeTestPartResultReporter quiet(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &faults);
        expect_heard(heard, want);
      }
      if (faults.size() == 0) return;
      std::fprintf(stderr, "recording %d was off (%s); again\n", recording, faults.GetTestPartResult(0).summary());
      continue;
    }
    expect_heard(heard, want);
  }
}

// Start-up picks the sound once; the note says which, for the debug log.
TEST(AudioOutput, ChoiceAtStartAndTheBellWhereNoDeviceOpens) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    int bells;
    const char* note;
    // The device did not open at the first tone: the log is told then.
    bool told = false;
  };
  const Case cases[] = {
      {"forced bell", {{"MIXLOT_SOUND", "bell"}, {"SDL_AUDIODRIVER", "dummy"}}, 1,
       "Sound    : bell (MIXLOT_SOUND=bell)\n"},
      {"off", {{"MIXLOT_SOUND", "off"}}, 0, "Sound    : off (MIXLOT_SOUND=off)\n"},
      {"no such driver", {{"SDL_AUDIODRIVER", "nosuchdriver"}}, 1, "Sound    : bell, no audio device: "},
      // ALSA writes its complaints to standard error: not on our screen.
      {"no such card", {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "hw:97"}}, 1,
       "Sound    : bell, no audio device: ", true},
      {"audio", {{"SDL_AUDIODRIVER", "dummy"}}, 0, "Sound    : audio, SDL driver dummy\n"},
      {"over ssh", {{"SDL_AUDIODRIVER", "dummy"}, {"SSH_CONNECTION", "10.0.0.1 5 10.0.0.2 22"}}, 1,
       "Sound    : bell (over SSH)\n"},
      {"audio forced over ssh",
       {{"MIXLOT_SOUND", "audio"}, {"SDL_AUDIODRIVER", "dummy"}, {"SSH_TTY", "/dev/pts/9"}}, 0,
       "Sound    : audio, SDL driver dummy (MIXLOT_SOUND=audio)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = mixtest::pty_output_of([&] {
      clear_sound_env();
      for (auto [k, v] : c.env) setenv(k, v, 1);
      static pc::TerminalBackend term;
      pc::use_backend(&term);
      std::string told;
      term.on_sound_note([&told](const std::string& n) { told += n; });
      term.begin();
      pc::con_reset();
      pc::key_waiting();
      mix::refuse_beep();
      std::string note = term.sound_note();
      pc::restore_terminal();
      term.on_sound_note(nullptr);
      std::printf("NOTE[%s]TOLD[%s]", note.c_str(), told.c_str());
      std::fflush(stdout);
    });
    size_t leave = out.rfind("\x1b[?1049l");
    size_t enter = out.find("\x1b[?1049h");
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    size_t note = out.find("NOTE[");
    ASSERT_NE(note, std::string::npos);
    // Nothing but the console's own output before and during the screen.
    EXPECT_EQ(out.substr(0, note).find("ALSA"), std::string::npos) << out.substr(0, enter);
    EXPECT_EQ(out.substr(0, note).find("SDL"), std::string::npos) << "SDL wrote on the screen";
    EXPECT_EQ(out.find_first_not_of(" \r\n"), enter) << "written before the screen: " << out.substr(0, enter);
    size_t bells = 0;
    for (char ch : out) bells += ch == '\a';
    EXPECT_EQ(bells, static_cast<size_t>(c.bells));
    // On the pseudo-terminal a line end comes out as \r\n.
    std::string got = out.substr(note + 5);
    for (size_t at; (at = got.find("\r\n")) != std::string::npos;) got.replace(at, 2, "\n");
    EXPECT_EQ(got.rfind(c.note, 0), 0u) << got;
    size_t told = got.find("]TOLD[");
    ASSERT_NE(told, std::string::npos);
    std::string said = got.substr(told + 6);
    said = said.substr(0, said.find(']'));
    if (c.told)
      EXPECT_EQ(said, got.substr(0, told)) << "the log was not told the bell took over";
    else
      EXPECT_EQ(said, "") << "told of a change that did not happen";
  }
}

// Start-up chooses SDL's driver without the device: the first tone opens it.
TEST(AudioOutput, StartOpensTheDeviceAtTheFirstTone) {
  clear_sound_env();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::AudioTones audio;
  std::string why;
  ASSERT_TRUE(audio.start(why)) << why;
  EXPECT_EQ(audio.driver(), "dummy");
  EXPECT_FALSE(audio.device_open()) << "opened before any tone";
  audio.tone(0, 0);
  EXPECT_FALSE(audio.device_open()) << "opened for a silence";
  audio.tone(500, 10);
  EXPECT_TRUE(audio.device_open());
  EXPECT_FALSE(audio.lost());
  audio.tone(0, 20);
  audio.close();
  unsetenv("SDL_AUDIODRIVER");
}

// The device closes after a silence, so an idle page keeps no audio thread
// awake, and opens again for the next tone.
// The terminal console's first frame comes before SDL is loaded: loading it
// and the libraries it brings is most of start-up. The first tone loads it,
// and so does a question about the choice (the debug log's note). Earlier
// tests of this program have loaded SDL for good, so the console starts in
// a fresh run of it on the pseudo-terminal.
TEST(AudioOutput, SoundLibrariesLoadAtTheFirstToneOrTheNote) {
  auto sdl_loaded = [] { return ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr; };
  if (const char* how = std::getenv("MIXLOT_TEST_FRESH")) {
    const bool ask = std::strcmp(how, "note") == 0;
    const bool before = sdl_loaded();
    static pc::TerminalBackend term;
    pc::use_backend(&term);
    term.begin();
    pc::con_reset();
    pc::key_waiting();
    const bool at_frame = sdl_loaded();
    std::string note;
    if (ask)
      note = term.sound_note();
    else
      mix::refuse_beep();
    const bool after = sdl_loaded();
    if (!ask) note = term.sound_note();
    pc::restore_terminal();
    std::printf("START[%d]FRAME[%d]AFTER[%d]NOTE[%s]", before, at_frame, after, note.c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }
  for (const char* how : {"tone", "note"}) {
    SCOPED_TRACE(how);
    std::string out = mixtest::pty_output_of([how] {
      clear_sound_env();
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("MIXLOT_TEST_FRESH", how, 1);
      execl("/proc/self/exe", "platform_tests", "--gtest_filter=AudioOutput.SoundLibrariesLoadAtTheFirstToneOrTheNote",
            static_cast<char*>(nullptr));
      std::_Exit(127);
    });
    EXPECT_NE(out.find("START[0]FRAME[0]AFTER[1]NOTE[Sound    : audio, SDL driver dummy\r\n]"), std::string::npos)
        << out.substr(out.find("START[") == std::string::npos ? 0 : out.find("START["));
    EXPECT_EQ(out.find('\a'), std::string::npos) << "the bell rang beside the audio";
  }
}

TEST(AudioOutput, DeviceClosesWhenSilentAndOpensForTheNextTone) {
  clear_sound_env();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::AudioTones audio;
  std::string why;
  ASSERT_TRUE(audio.open(why)) << why;
  EXPECT_EQ(audio.driver(), "dummy");
  uint64_t t = 1000;
  audio.tone(700, t);
  audio.before_delay(30, t);
  t += 30;
  audio.tone(0, t);
  audio.idle(t + 100);
  EXPECT_TRUE(audio.device_open()) << "closed straight after a tone";
  // The dummy device plays what was queued in real time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  audio.idle(t + 1000);
  EXPECT_TRUE(audio.device_open()) << "closed after a second";
  audio.idle(t + pc::AudioTones::kCloseAfterMs + 100);
  EXPECT_FALSE(audio.device_open());
  audio.tone(400, t + 5000);
  EXPECT_TRUE(audio.device_open());
  EXPECT_FALSE(audio.lost());
  audio.tone(0, t + 5010);
  audio.close();
  EXPECT_FALSE(audio.device_open());
  unsetenv("SDL_AUDIODRIVER");
}

// A wait with nothing sounding queues nothing: the device still closes.
TEST(AudioOutput, AWaitInSilenceKeepsNoDeviceOpen) {
  clear_sound_env();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::AudioTones audio;
  std::string why;
  ASSERT_TRUE(audio.open(why)) << why;
  audio.tone(0, 0);
  audio.before_delay(60000, 0);  // a long wait with nothing sounding
  audio.idle(pc::AudioTones::kCloseAfterMs + 1);
  EXPECT_FALSE(audio.device_open()) << "a minute of silence was queued for nothing";
  audio.close();
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
