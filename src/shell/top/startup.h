// The program's entry: start-up, the main menu loop, shut-down.
#pragma once

namespace mix {

// The whole program; returns the exit status of a normal end (0).
int mixlot_main(int argc, char** argv);
// Loads what the program needs before the screen is switched: the resource
// file, DEFAULT.MXL, the images, the drive list, the option defaults and
// DOOM.WAD. Every failure is fatal.
void startup_load();
// Releases everything in its fixed order, gives the console back and checks
// that all memory came back.
void shutdown();

// The title row and the bottom banner row.
void title_frame();
// The disclaimer box at a random place, until a key or a click.
void splash();
// Fills the first slots of the file list with the drives that answer.
void build_drive_list();
// Calls the pages and carries out their actions until the user quits.
void main_menu();

}  // namespace mix
