// The program's entry: start-up, the main menu loop, shut-down.
#pragma once
#include <cstdint>
#include <string>

namespace mix {

// The whole program; returns the exit status of a normal end (0), or of
// --help, --version (0) and a refused argument (2). choose_console, when
// given, sets the backend once the arguments are known to start the program.
int mixlot_main(int argc, char** argv, void (*choose_console)() = nullptr);
// Answers --help and --version and refuses any argument but "-FILEIT";
// returns the exit status, or -1 when the program is to start.
int answer_arguments(int argc, char** argv);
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
// A path of the one file tree as the file page writes it: "C:" for the
// root, "C:\dir\sub" below it. Other paths come back unchanged.
std::string drive_path(const std::string& path);
// Where the file page starts for a working directory in that form: the
// directory itself, or, when it is longer than browse_dir may be (79
// characters), the deepest directory above it that is not.
std::string browse_start(const std::string& dos_path);
// Calls the pages and carries out their actions until the user quits.
void main_menu();
// One action of a page: 1 quit (true), 2 randomizing run, 3 restoring run;
// any other value does nothing.
bool carry_out(uint8_t action);

}  // namespace mix
