// The program's entry: start-up, the main menu loop, shut-down.
#pragma once

namespace mix {

// The whole program; returns the exit status of a normal end.
int mixlot_main(int argc, char** argv);
// Loads what the program needs before the screen is switched; every failure
// is fatal.
void startup_load();

}  // namespace mix
