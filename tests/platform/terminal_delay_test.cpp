// A pause shows what was drawn before it: a flash is seen although no key
// is polled while it lasts.
#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/console.h"
#include "platform/input.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "support/pty_output.h"

namespace {

TEST(TerminalDelay, WhatWasDrawnBeforeAPauseIsShownDuringIt) {
  std::string out = mixtest::pty_output_of([] {
    static pc::TerminalBackend term;
    pc::use_backend(&term);
    term.begin();
    pc::con_reset();
    pc::key_waiting();  // the first screen
    pc::con_goto(5, 5);
    pc::con_puts("FLASH");
    pc::delay_ms(5);
    pc::con_goto(5, 5);
    pc::con_puts("     ");
    pc::restore_terminal();
  });
  EXPECT_NE(out.find("FLASH"), std::string::npos);
}

// The closing banner and the memory alarm come after the terminal is given
// back: their pauses must not paint the screen into it again.
TEST(TerminalDelay, APauseAfterTheRestoreDrawsNothing) {
  std::string out = mixtest::pty_output_of([] {
    static pc::TerminalBackend term;
    pc::use_backend(&term);
    term.begin();
    pc::con_reset();
    pc::key_waiting();
    pc::restore_terminal();
    pc::con_puts("LATE");
    pc::delay_ms(5);
  });
  size_t leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(out.find("LATE"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[", leave + 1), std::string::npos);
}

// The bell stands for a whole sequence: the memory alarm's six beeps ring it
// once; a sequence after a longer silence rings it again.
TEST(TerminalBell, OncePerSequence) {
  std::string out = mixtest::pty_output_of([] {
    setenv("MIXLOT_SOUND", "bell", 1);  // wherever an audio device would open
    static pc::TerminalBackend term;
    pc::use_backend(&term);
    term.begin();
    auto alarm = [] {
      for (int i = 0; i < 6; ++i) {
        pc::tone_on(700);
        pc::delay_ms(60);
        pc::tone_off();
        pc::delay_ms(20);
      }
    };
    alarm();
    pc::delay_ms(300);
    alarm();
    pc::restore_terminal();
  });
  size_t bells = 0;
  for (char c : out) bells += c == '\a';
  EXPECT_EQ(bells, 2u);
}

// The start-up seed comes from the time of day, not from the seconds since
// the boot that the terminal's own clock counts.
TEST(TerminalClock, SecondsAreTheTimeOfDay) {
  pc::TerminalBackend term;
  pc::use_backend(&term);
  // The same clock as the backend's: time() reads a coarser one that lags
  // it by a tick, so a call near the turn of a second read one ahead.
  auto now = [] {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
  };
  uint64_t before = now();
  uint32_t got = pc::clock_seconds();
  uint64_t after = now();
  pc::use_backend(nullptr);
  EXPECT_GE(got, static_cast<uint32_t>(before));
  EXPECT_LE(got, static_cast<uint32_t>(after));
}

// The shut-down's memory alarm sounds after the terminal is given back.
TEST(TerminalBell, RingsAfterTheTerminalIsGivenBack) {
  std::string out = mixtest::pty_output_of([] {
    static pc::TerminalBackend term;
    pc::use_backend(&term);
    term.begin();
    pc::con_reset();
    pc::key_waiting();
    pc::restore_terminal();
    std::fputs("Memory Problem\r\n", stdout);
    for (int i = 0; i < 6; ++i) {
      pc::tone_on(700);
      pc::delay_ms(60);
      pc::tone_off();
      pc::delay_ms(20);
    }
  });
  size_t leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  size_t text = out.find("Memory Problem", leave);
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_NE(out.find('\a', text), std::string::npos) << out;
}

}  // namespace
