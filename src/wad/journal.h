// A run rewrites the THINGS lumps of the WAD in place, all or nothing: the
// lumps as they were go to an undo file beside the WAD, synced, before the
// first map is written; the WAD is synced and the undo file removed when the
// last map is done. A run that fails is undone at once; one that was killed
// is undone by the next program that opens the WAD. Runs, saves and mxl
// init lock the files they write or read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "wad/wad.h"

namespace mix {

// The kinds of work a lock names, and how a refusal names them.
enum WorkKind {
  kWorkRandomize = 1,
  kWorkRestore = 2,
  kWorkSave = 3,
  kWorkInit = 4,
  kWorkCopy = 5,  // mxl --out or --pwad reading the WAD
  kWorkUndo = 6,  // undoing a run that did not finish
  kWorkCheck = 7,  // mxl check reading the things
};
// "a randomizing run" and so on; "another program" for a kind unknown.
const char* work_text(int kind);

// The undo file of a WAD: beside the file itself, symbolic links followed.
// One left by a run through another name of the same file (a hard link in
// that directory) is found as well: its header names the file.
std::string undo_path(const std::string& wad_path);

enum class Undo {
  Nothing,    // no undo file
  Undone,     // a run that did not finish was undone
  Discarded,  // an undo file that was never complete, or of another file, was removed
  Busy,       // another program is at work on the WAD; its undo file is left alone
  Failed,     // the undo file stays, or was kept aside under another name; message says why
};
// At the start of a program and before a save reads the maps: undoes a run
// that did not finish. message tells the user what happened (empty for
// Nothing and Busy).
Undo undo_unfinished_run(const std::string& wad_path, std::string& message);

// A run in place on wad.handle. begin takes the exclusive lock, undoes a run
// found unfinished, checks that the path still names the file opened, and
// writes the undo file; on refusal why is a line for mxl and status the
// run screen's status line (38 characters).
bool begin_run_in_place(int kind, std::string& why, std::string& status);
// Syncs the WAD, removes the undo file and gives the lock back. When the
// sync fails the run is undone and false returned (why set).
bool finish_run_in_place(std::string& why);
// Puts every lump back as the undo file holds it, removes the undo file and
// gives the lock back. False when that could not be done: the undo file then
// stays for the next start.
bool undo_run_in_place();
// The same for a run that a fatal error ends: the line its message gains
// (empty when no run in place is under way).
std::string undo_at_fatal();
bool run_in_place_active();

// In a run in place: the THINGS lump at entry's place as the undo file saved
// it, handed out once, so that the run need not read it again; the run may
// change those bytes where they are until it ends (16 zero bytes follow the
// last lump). Null when the run does not hold it: read it from the WAD.
uint8_t* take_saved_lump(const WadEntry& entry);
// The most a run keeps of the lumps it saved; past it (tests: at 0) every
// map is read from the WAD again.
inline constexpr size_t kKeepSavedLumps = size_t{256} << 20;
void keep_saved_lumps_up_to(size_t bytes);

// Before a save, mxl init or a copy reads the maps of an open file: undoes a
// run that did not finish, then takes a shared lock on handle for kind.
// Empty when taken; else why (the file is then unlocked). note gets what the
// user should hear (an undone run).
std::string lock_for_reading(int handle, const std::string& path, int kind, std::string& note);

}  // namespace mix
