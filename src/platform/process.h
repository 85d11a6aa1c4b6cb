// The signals that end the program, all handled here, and a pause that
// tests use to stop a run between maps. One handler serves every ending
// signal (process.cpp lists its steps): an interrupt, a quit, a termination
// or a hang-up is held during a run, and otherwise gives the screen back,
// removes the temporary files and ends the program as the signal says; a
// fault gives the screen back and ends it.
#pragma once

namespace pc {

// First thing in each program: a standard descriptor (0, 1 or 2) that was
// closed is opened on /dev/null, so that no file the program opens later
// takes its number and gets its messages. Ends the program (status 1) when
// that cannot be done.
void open_standard_descriptors();

// At the start of each program: a file grown past the system's limit makes
// the write fail (and the program report it) instead of killing it, and an
// interrupt, a termination or a hang-up removes the temporary files not yet
// put in place before the program ends as the signal says. A quit (Ctrl+\)
// counts as an interrupt here and below.
void guard_process_signals();

// The screen's part in an ending: a step that gives the terminal back and is
// safe in a signal handler (nullptr for none, as for a screen that needs no
// giving back). Setting one handles the faults from then on.
void set_screen_leave(void (*leave)());

// While a run rewrites a file in place, an interrupt, a quit, a termination
// or a hang-up is held: held_end_signal() says which came (0 for none), and the
// run decides where to stop. release_end_signals() ends the hold and then,
// with deliver, delivers the signal held, which normally ends the program;
// it returns only when the signal did not.
void hold_end_signals();
int held_end_signal();
void release_end_signals(bool deliver = true);

// Waits as long as the MIXLOT_RUN_PAUSE_MS environment variable says (not
// at all when unset): the tests that end a run at chosen points use it.
void run_pause_point();

}  // namespace pc
