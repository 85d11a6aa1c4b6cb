// Runs in place are all or nothing: failed, interrupted and killed runs
// leave the WAD as it was before or after, and the locks keep two programs
// from working on the same files at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "platform/files.h"
#include "shell/nav.h"
#include "support/child_process.h"
#include "support/fatal_catcher.h"
#include "support/undo_file.h"
#include "wad/journal.h"
#include "wad/undo_format.h"

namespace engtest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kMxl = MXL_PROGRAM;
const std::string kKillPoint = KILL_POINT_PROGRAM;

// Fails the n-th operation of one kind, or, sticky, that one and every
// later one of its kind.
struct Fault {
  static inline pc::FileOp op = pc::FileOp::Write;
  static inline int n = 0, seen = 0, how = 0;
  static inline bool sticky = false;
  static int hook(pc::FileOp o, int handle) {
    if (o != op) return 0;
    // A HUGE block cut short restores what it holds, by design; a short
    // read of the WAD or the undo file is what fails a run.
    if (how == pc::kFaultShort && o == pc::FileOp::Read && handle == mix::runstate.config_handle) return 0;
    ++seen;
    if (seen == n) return how;
    // A disk that has filled up refuses every later write.
    if (sticky && seen > n) return how == pc::kFaultShort ? ENOSPC : how;
    return 0;
  }
  static void arm(pc::FileOp o, int at, int with, bool stick = false) {
    op = o;
    n = at;
    seen = 0;
    how = with;
    sticky = stick;
    pc::set_fault_hook(hook);
  }
  static bool hit() { return seen >= n; }
  static void off() { pc::set_fault_hook(nullptr); }
};

struct FaultCase {
  const char* what;
  pc::FileOp op;
  int how;
  bool sticky;
};
const FaultCase kFaults[] = {
    {"write fails", pc::FileOp::Write, EIO, false},
    {"disk full half-way", pc::FileOp::Write, pc::kFaultShort, true},
    {"every write fails from then on", pc::FileOp::Write, ENOSPC, true},
    {"sync fails", pc::FileOp::Sync, EIO, false},
    {"read fails", pc::FileOp::Read, EIO, false},
    {"short read", pc::FileOp::Read, pc::kFaultShort, false},
};

// mxl in the background, with the pause between maps.
struct Child : mixtest::Child {
  Child(const std::string& dir, const std::string& args, int pause_ms, const std::string& tag = "")
      : mixtest::Child(dir, kMxl, args, pause_ms, tag) {}
  int status = 0;
  void wait() { status = mixtest::Child::wait(); }
};
using mixtest::wait_until;

class JournalTest : public EngineTest {
 protected:
  // Two maps and a lump behind them, in DOOM.WAD, with a HUGE DEFAULT.MXL
  // of it as it is.
  void make_wad(size_t padding = 0, size_t more_things = 0) {
    mixtest::WadBuilder b;
    b.lump("PLAYPAL", Bytes(padding, 7));
    std::vector<uint16_t> m1 = {1, 3001, 3004, 2007, 14, 13, 30, 2, 3, 4, 11, 2011, 2012};
    m1.resize(m1.size() + more_things, 2011);
    b.map("E1M1", things(m1));
    b.map("E1M2", things({1, 9, 3005, 2011, 14, 6, 2035, 58, 3001, 3002}));
    b.lump("ENDOOM", {5});
    b.write(dir.file("DOOM.WAD"));
    original = wad_bytes();
    open_again();
    mix::write_config_file("DEFAULT.MXL", mix::kSaveHuge);
  }
  void open_again() {
    mix::close_wad();
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
  }
  Bytes wad_bytes() const { return mixtest::read_file(dir.file("DOOM.WAD")); }
  bool undo_left() const { return fs::exists(dir.file("DOOM.WAD.UNDO")); }

  // One run in this process; fatal endings come back as their text. The
  // faults, if any, are armed once the run's files are loaded.
  mix::RunOutcome run(bool restore, std::string& fatal, const std::function<void()>& arm = {}) {
    mix::config_path = "DEFAULT.MXL";
    EXPECT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::set_option_defaults();
    mix::cfg.options_edit.special_bits = 0x01 | 0x02;
    mix::restore_mode = mix::RestoreMode::SavedBlock;
    mix::nav.restore_run = restore;
    mix::nav.seed = 77;
    fatal.clear();
    if (arm) arm();
    try {
      return start_run();
    } catch (const mix::FatalError& e) {
      fatal = e.message;
    }
    return mix::RunOutcome::Refused;
  }
  mix::RunOutcome run(bool restore = false) {
    std::string fatal;
    mix::RunOutcome o = run(restore, fatal);
    EXPECT_EQ(fatal, "");
    return o;
  }
  mixtest::RunResult mxl(const std::string& args) { return mixtest::run_program(dir.path(), kMxl, args); }

  // A run of mxl killed once its undo file is there and a map is written;
  // the WAD as the run left it.
  Bytes kill_half_way(const std::string& args = "randomize --seed 5", const std::string& wad_name = "DOOM.WAD") {
    const std::string undo = dir.file(wad_name + ".UNDO");
    Child c(dir.path(), args, 400);
    EXPECT_TRUE(wait_until([&] { return fs::exists(undo) && mixtest::read_file(dir.file(wad_name)) != original; }));
    c.signal(SIGKILL);
    c.wait();
    return mixtest::read_file(dir.file(wad_name));
  }
  std::vector<std::string> names_here() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string()[0] != '.') v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  Bytes original;
};

// Undo file validation: what is replayed, what is kept, what is no undo file.
class UndoFileValidation : public JournalTest {};
// The WAD's identity: hard links, a replaced WAD, a WAD rewritten under us.
class WadIdentity : public JournalTest {};

// Each failure a run can meet, at each operation of its kind in turn: the
// WAD is whole before or after, byte for byte, and a restore from the HUGE
// DEFAULT.MXL gives the original back.
TEST_F(JournalTest, FaultAtEveryStepOfARunLeavesTheWadWhole) {
  make_wad();
  // The faults reach the maps' own reads and writes, not only the undo file's.
  int failed_writes = 0, failed_reads = 0;
  for (bool restore : {false, true}) {
    // The run's own result, without faults.
    if (restore) {
      open_again();
      ASSERT_EQ(run(false), mix::RunOutcome::Done) << last_run.refusal;
      mix::close_wad();
    }
    const Bytes before = wad_bytes();
    open_again();
    ASSERT_EQ(run(restore), mix::RunOutcome::Done);
    const Bytes after = wad_bytes();
    ASSERT_NE(before, after);
    for (const FaultCase& f : kFaults) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(restore ? "restore: " : "randomize: ") + f.what + " at " + std::to_string(n));
        mixtest::write_file(dir.file("DOOM.WAD"), before);
        open_again();
        std::string fatal;
        mix::RunOutcome o = run(restore, fatal, [&] { Fault::arm(f.op, n, f.how, f.sticky); });
        bool hit = Fault::hit();
        Fault::off();
        Bytes now = wad_bytes();
        if (!hit) {
          EXPECT_EQ(o, mix::RunOutcome::Done);
          EXPECT_EQ(now, after);
          break;
        }
        // A finished run is the whole run; a short read of the
        // configuration's head leaves the bytes it holds already.
        if (fatal.empty() && o == mix::RunOutcome::Done) {
          EXPECT_EQ(now, after);
          continue;
        }
        EXPECT_TRUE(!fatal.empty() || o == mix::RunOutcome::Refused) << last_run.refusal;
        if (fatal.find("could not be put back now") != std::string::npos) {
          // The undo failed as well: the next start puts the maps back.
          EXPECT_TRUE(undo_left());
          std::string message;
          EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Undone);
          EXPECT_NE(message.find("has been undone"), std::string::npos) << message;
          now = wad_bytes();
        }
        EXPECT_EQ(now, before) << fatal << last_run.refusal;
        EXPECT_FALSE(undo_left());
        const bool map_write = fatal.find("Error: writing to the WAD file.") != std::string::npos;
        const bool map_read = fatal.find("Error Reading _trecbuf") != std::string::npos;
        failed_writes += map_write;
        failed_reads += map_read;
        if (!f.sticky && (map_write || map_read)) {
          EXPECT_NE(fatal.find("The run was undone: 'DOOM.WAD' is as it was before it."), std::string::npos)
              << fatal;
          EXPECT_EQ(now, before);
        }
        ASSERT_LT(n, 100) << "the fault is never reached";
      }
    }
    mix::close_wad();
  }
  EXPECT_GE(failed_writes, 8);
  EXPECT_GE(failed_reads, 8);
  // A restore from DEFAULT.MXL gives the original back.
  open_again();
  ASSERT_EQ(run(true), mix::RunOutcome::Done);
  EXPECT_EQ(wad_bytes(), original);
}

// In this process: a signal at each write of a run (the undo file's and
// the maps') is held until the map is done, the run undone, then delivered.
volatile sig_atomic_t g_delivered = 0;
TEST_F(JournalTest, SignalAtEveryWriteIsUndoneThenDelivered) {
  make_wad();
  struct sigaction mine {}, old {};
  mine.sa_handler = [](int sig) { g_delivered = sig; };
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &mine, &old), 0);
  static int at = 0, seen = 0;
  for (at = 1;; ++at) {
    SCOPED_TRACE("signal at write " + std::to_string(at));
    mixtest::write_file(dir.file("DOOM.WAD"), original);
    open_again();
    g_delivered = 0;
    seen = 0;
    std::string fatal;
    mix::RunOutcome o = run(false, fatal, [] {
      pc::set_fault_hook([](pc::FileOp op, int) {
        if (op == pc::FileOp::Write && ++seen == at) raise(SIGTERM);
        return 0;
      });
    });
    pc::set_fault_hook(nullptr);
    EXPECT_EQ(fatal, "");
    if (seen < at) {
      EXPECT_EQ(o, mix::RunOutcome::Done);
      EXPECT_EQ(g_delivered, 0);
      break;
    }
    EXPECT_EQ(o, mix::RunOutcome::Interrupted);
    EXPECT_EQ(g_delivered, SIGTERM) << "delivered once the run is undone";
    EXPECT_EQ(wad_bytes(), original);
    EXPECT_FALSE(undo_left());
    EXPECT_EQ(last_run.refusal, "'DOOM.WAD': the run was interrupted and undone; the WAD is as it was before it");
    ASSERT_LT(at, 100);
  }
  EXPECT_GT(at, 5) << "the undo file's writes and both maps'";
  sigaction(SIGTERM, &old, nullptr);
}

TEST_F(JournalTest, FaultAtEveryStepOfASaveLeavesTheFileWhole) {
  make_wad();
  ASSERT_EQ(run(false), mix::RunOutcome::Done);
  open_again();
  const Bytes old_file = mixtest::read_file(dir.file("DEFAULT.MXL"));
  mix::write_config_file("NEW.MXL", mix::kSaveHuge);
  const Bytes new_file = mixtest::read_file(dir.file("NEW.MXL"));
  ASSERT_NE(old_file, new_file);
  const FaultCase cases[] = {
      {"write fails", pc::FileOp::Write, EIO, false},   {"disk full", pc::FileOp::Write, pc::kFaultShort, false},
      {"sync fails", pc::FileOp::Sync, EIO, false},     {"rename fails", pc::FileOp::Rename, EXDEV, false},
      {"read fails", pc::FileOp::Read, EIO, false},     {"short read", pc::FileOp::Read, pc::kFaultShort, false},
  };
  for (const FaultCase& f : cases) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(f.what) + " at " + std::to_string(n));
      mixtest::write_file(dir.file("DEFAULT.MXL"), old_file);
      Fault::arm(f.op, n, f.how);
      std::string out = mixtest::fatal_output([] { mix::write_config_file("DEFAULT.MXL", mix::kSaveHuge); });
      bool hit = Fault::hit();
      Fault::off();
      Bytes now = mixtest::read_file(dir.file("DEFAULT.MXL"));
      EXPECT_TRUE(now == old_file || now == new_file);
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
      EXPECT_EQ(names.size(), 3u) << "a temporary file is left";
      if (!hit) {
        EXPECT_EQ(out, "<no fatal error>");
        EXPECT_EQ(now, new_file);
        break;
      }
      if (out != "<no fatal error>") {
        EXPECT_EQ(now, old_file) << out;
      }
      ASSERT_LT(n, 100);
    }
  }
}

TEST_F(JournalTest, AWadThatIsNoLongerTheFileOpenedIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
  };
  const Case cases[] = {
      {"replaced", [](const std::string& p) {
         mixtest::write_file(p + ".new", mixtest::read_file(p));
         fs::rename(p + ".new", p);
       }},
      {"deleted", [](const std::string& p) { fs::remove(p); }},
      {"cut short", [](const std::string& p) { fs::resize_file(p, 40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_wad();
    c.change(dir.file("DOOM.WAD"));
    const bool there = fs::exists(dir.file("DOOM.WAD"));
    const Bytes now = there ? wad_bytes() : Bytes{};
    EXPECT_EQ(run(), mix::RunOutcome::Refused);
    EXPECT_EQ(status_line(), "WAD file changed: restart MIXLOT.     ");
    EXPECT_NE(last_run.refusal.find("'DOOM.WAD' "), std::string::npos) << last_run.refusal;
    if (there) {
      EXPECT_EQ(wad_bytes(), now);
    }
    EXPECT_FALSE(undo_left());
    mix::close_wad();
  }
}

TEST_F(JournalTest, ALockedWadIsRefusedNamingTheHolder) {
  make_wad();
  const std::pair<int, const char*> holders[] = {
      {mix::kWorkRandomize, "a randomizing run"}, {mix::kWorkRestore, "a restoring run"},
      {mix::kWorkSave, "a save"},                 {mix::kWorkInit, "mxl init"},
      {mix::kWorkCopy, "a run with --out"},
  };
  for (const auto& [kind, text] : holders) {
    SCOPED_TRACE(text);
    int other = pc::f_open("DOOM.WAD", pc::OpenMode::ReadWrite);
    int holder = 0;
    bool exclusive = kind == mix::kWorkRandomize || kind == mix::kWorkRestore;
    ASSERT_TRUE(pc::f_lock(other, exclusive ? pc::LockMode::Exclusive : pc::LockMode::Shared, kind, holder));
    EXPECT_EQ(run(), mix::RunOutcome::Refused);
    std::string status = std::string("WAD in use by ") + text + ".";
    status.resize(38, ' ');
    EXPECT_EQ(status_line(), status);
    EXPECT_EQ(last_run.refusal, std::string("'DOOM.WAD' is in use by ") + text +
                                      " (another MIXLOT or mxl); nothing was changed");
    EXPECT_EQ(wad_bytes(), original);
    // A save reads the maps only under a shared lock: it waits for no one
    // but is refused by a run.
    std::string out = mixtest::fatal_output([] { mix::write_config_file("SAVED.MXL", mix::kSaveTiny); });
    if (exclusive) {
      EXPECT_EQ(out, std::string("Error: Cannot read the maps of 'DOOM.WAD'.\n'DOOM.WAD' is in use by ") + text +
                         " (another MIXLOT or mxl).\n     : Locking violation\n");
    } else {
      EXPECT_EQ(out, "<no fatal error>");
    }
    pc::f_close(other);
    fs::remove(dir.file("SAVED.MXL"));
  }
  // Given back, the WAD runs again.
  EXPECT_EQ(run(), mix::RunOutcome::Done);
  EXPECT_NE(wad_bytes(), original);
}

TEST_F(JournalTest, TheOutputOfASaveIsLockedForItsWriter) {
  make_wad();
  const Bytes before = mixtest::read_file(dir.file("DEFAULT.MXL"));
  int other = pc::f_open("DEFAULT.MXL", pc::OpenMode::ReadWrite);
  int holder = 0;
  ASSERT_TRUE(pc::f_lock(other, pc::LockMode::Exclusive, mix::kWorkInit, holder));
  std::string out = mixtest::fatal_output([] { mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny); });
  EXPECT_EQ(out,
            "Error: Cannot open/create file 'DEFAULT.MXL'.\n'DEFAULT.MXL' is in use by mxl init.\n     : Locking "
            "violation\n");
  EXPECT_EQ(mixtest::read_file(dir.file("DEFAULT.MXL")), before);
  pc::f_close(other);
}

TEST_F(JournalTest, AnUndoFileCutShortIsRemovedUntouched) {
  make_wad();
  mix::close_wad();
  // A real undo file: a run killed between its maps.
  {
    Child c(dir.path(), "randomize --seed 5", 400);
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir.file("DOOM.WAD.UNDO")) && wad_bytes() != original; }));
    c.signal(SIGKILL);
    c.wait();
  }
  const Bytes half = wad_bytes();
  const Bytes undo = mixtest::read_file(dir.file("DOOM.WAD.UNDO"));
  ASSERT_NE(half, original);
  std::string message;
  // Cut inside the magic, the header, the lump table, the lumps, the checksum.
  for (size_t cut : {size_t{5}, size_t{36}, size_t{72}, undo.size() / 2, undo.size() - 1}) {
    SCOPED_TRACE(cut);
    mixtest::write_file(dir.file("DOOM.WAD.UNDO"), Bytes(undo.begin(), undo.begin() + static_cast<long>(cut)));
    EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Discarded);
    EXPECT_NE(message.find("never complete"), std::string::npos) << message;
    EXPECT_EQ(wad_bytes(), half);
    EXPECT_FALSE(undo_left());
  }
  // The whole file undoes the run.
  mixtest::write_file(dir.file("DOOM.WAD"), half);
  mixtest::write_file(dir.file("DOOM.WAD.UNDO"), undo);
  EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Undone);
  EXPECT_EQ(wad_bytes(), original);
  EXPECT_FALSE(undo_left());
}

// A run killed at random points of its course: the WAD is before or after,
// or an undo file is there; the next verb that touches the WAD puts it back,
// and a restore from DEFAULT.MXL gives the original.
TEST_F(JournalTest, KilledAtRandomPointsAndResumed) {
  make_wad();
  mix::close_wad();
  ASSERT_EQ(mxl("randomize --seed 9 --out AFTER.WAD").status, 0);
  const Bytes after = mixtest::read_file(dir.file("AFTER.WAD"));
  fs::remove(dir.file("AFTER.WAD"));
  std::mt19937 rng(1234);
  int undone = 0, between = 0;
  for (int k = 0; k < 16; ++k) {
    int delay = static_cast<int>(rng() % 110);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
    mixtest::write_file(dir.file("DOOM.WAD"), original);
    {
      Child c(dir.path(), "randomize --seed 9", 30);
      // The last few are killed once the first map is written, however
      // slowly the machine starts the program.
      if (k >= 12)
        ASSERT_TRUE(wait_until([&] { return wad_bytes() != original; }));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      c.signal(SIGKILL);
      c.wait();
    }
    Bytes now = wad_bytes();
    // Killed before its first byte, it is an empty file: no undo file.
    const bool unfinished = undo_left() && fs::file_size(dir.file("DOOM.WAD.UNDO")) > 0;
    if (unfinished) {
      ++undone;
      if (now != original && now != after) ++between;
    } else {
      EXPECT_TRUE(now == original || now == after);
    }
    // Resumed: the next mxl that touches the WAD.
    mixtest::RunResult r = mxl(k % 2 ? "restore --out BACK.WAD" : "init --huge --force --out BACK.MXL");
    ASSERT_EQ(r.status, 0) << r.err;
    if (unfinished) {
      // Killed after its undo file was synced, or while it was written,
      // before any map.
      EXPECT_EQ(wad_bytes(), original);
      EXPECT_TRUE(r.err.find("a run that did not finish has been undone") != std::string::npos ||
                  r.err.find("that was never complete was removed") != std::string::npos)
          << r.err;
    }
    EXPECT_FALSE(undo_left());
    now = wad_bytes();
    EXPECT_TRUE(now == original || now == after);
    if (k % 2) {
      EXPECT_TRUE(mixtest::read_file(dir.file("BACK.WAD")) == original);
    } else {
      // What init recorded is whole: restoring from it gives the WAD back.
      ASSERT_EQ(mxl("restore --config BACK.MXL --out BACK.WAD").status, 0);
      EXPECT_EQ(mixtest::read_file(dir.file("BACK.WAD")), now);
    }
  }
  EXPECT_GT(undone, 0);
  EXPECT_GT(between, 0);
  mixtest::RunResult r = mxl("restore");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(wad_bytes(), original);
}

TEST_F(JournalTest, InterruptedRunIsUndoneAndEndsByItsSignal) {
  make_wad();
  mix::close_wad();
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Child c(dir.path(), "randomize --seed 4", 300);
    ASSERT_TRUE(wait_until([&] { return wad_bytes() != original; }));
    c.signal(sig);
    c.wait();
    EXPECT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == sig) << c.status;
    EXPECT_EQ(wad_bytes(), original);
    EXPECT_FALSE(undo_left());
    Bytes err = mixtest::read_file(dir.file(".child.err"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "'DOOM.WAD': the run was interrupted and undone; the WAD is as it was before it\n");
  }
}

// The message of an interrupted run names the WAD as every message names
// a file: its control characters shown, never sent to the terminal.
TEST_F(JournalTest, TheInterruptedMessageShowsTheNameEscaped) {
  make_wad();
  mix::close_wad();
  const std::string name = "A\x1B]2;T\x07.WAD";
  fs::copy_file(dir.file("DOOM.WAD"), dir.file(name));
  Child c(dir.path(), "randomize --seed 4 --wad \"$(printf 'A\\033]2;T\\007.WAD')\"", 300);
  ASSERT_TRUE(wait_until([&] { return mixtest::read_file(dir.file(name)) != original; }));
  c.signal(SIGINT);
  c.wait();
  EXPECT_EQ(mixtest::read_file(dir.file(name)), original);
  Bytes err = mixtest::read_file(dir.file(".child.err"));
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "'A\\x1B]2;T\\x07.WAD': the run was interrupted and undone; the WAD is as it was before it\n");
}

TEST_F(JournalTest, TemporaryFilesGoWithTheSignal) {
  make_wad();
  mix::close_wad();
  const std::vector<std::string> files_before = [&] {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir.path())) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }();
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Child c(dir.path(), "randomize --seed 4 --out OUT.WAD", 300);
    auto temp = [&] {
      for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("OUT.WAD.", 0) == 0) return true;
      return false;
    };
    ASSERT_TRUE(wait_until(temp));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.signal(sig);
    c.wait();
    EXPECT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == sig) << c.status;
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string()[0] != '.') v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    std::vector<std::string> want;
    for (const std::string& n : files_before)
      if (n[0] != '.') want.push_back(n);
    EXPECT_EQ(v, want);
    EXPECT_EQ(wad_bytes(), original);
  }
}

// A file grown past the limit of the system fails the write with a message
// instead of killing the program, and its temporary file goes.
TEST_F(JournalTest, FileSizeLimitIsAFailureNotADeath) {
  make_wad(16 * 1024, 1000);
  mix::close_wad();
  for (const char* args : {"randomize --seed 1 --out OUT.WAD", "init --huge --force --out BIG.MXL"}) {
    SCOPED_TRACE(args);
    mixtest::RunResult r = mixtest::run_program(dir.path(), "/bin/sh", std::string("-c \"ulimit -f 8; exec '") + kMxl +
                                                                           "' " + args + "\"");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      std::string n = e.path().filename().string();
      EXPECT_TRUE(n == "DOOM.WAD" || n == "DEFAULT.MXL") << n;
    }
    EXPECT_EQ(wad_bytes(), original);
  }
}

// In place means the same file: its inode, its other names and the link
// that leads to it stay; the undo file lies beside the file itself.
TEST_F(JournalTest, ARunKeepsTheInodeLinksAndSymbolicLinks) {
  make_wad();
  mix::close_wad();
  fs::create_directory(dir.file("games"));
  fs::rename(dir.file("DOOM.WAD"), dir.file("games/REAL.WAD"));
  fs::create_hard_link(dir.file("games/REAL.WAD"), dir.file("games/OTHER.WAD"));
  fs::create_symlink("games/REAL.WAD", dir.file("DOOM.WAD"));
  pc::FileId was;
  ASSERT_TRUE(pc::f_identity_of(dir.file("games/REAL.WAD"), was));
  // Killed half way, then undone and run again.
  {
    Child c(dir.path(), "randomize --seed 6", 400);
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir.file("games/REAL.WAD.UNDO")); }));
    EXPECT_FALSE(fs::exists(dir.file("DOOM.WAD.UNDO")));
    c.signal(SIGKILL);
    c.wait();
  }
  mixtest::RunResult r = mxl("randomize --seed 6");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("DOOM.WAD")));
  pc::FileId now;
  ASSERT_TRUE(pc::f_identity_of(dir.file("games/REAL.WAD"), now));
  EXPECT_EQ(now.inode, was.inode);
  EXPECT_EQ(now.links, 2u);
  EXPECT_NE(mixtest::read_file(dir.file("games/OTHER.WAD")), original);
  EXPECT_EQ(mixtest::read_file(dir.file("games/OTHER.WAD")), mixtest::read_file(dir.file("DOOM.WAD")));
  EXPECT_FALSE(fs::exists(dir.file("games/REAL.WAD.UNDO")));
}

TEST_F(JournalTest, TwoRunsAtOnceOneRunsTheOtherIsRefused) {
  make_wad();
  mix::close_wad();
  ASSERT_EQ(mxl("randomize --seed 1 --out ONE.WAD").status, 0);
  ASSERT_EQ(mxl("randomize --seed 2 --out TWO.WAD").status, 0);
  const Bytes one = mixtest::read_file(dir.file("ONE.WAD")), two = mixtest::read_file(dir.file("TWO.WAD"));
  Child a(dir.path(), "randomize --seed 1", 300, "a");
  Child b(dir.path(), "randomize --seed 2", 300, "b");
  a.wait();
  b.wait();
  ASSERT_TRUE(WIFEXITED(a.status) && WIFEXITED(b.status));
  int sa = WEXITSTATUS(a.status), sb = WEXITSTATUS(b.status);
  EXPECT_EQ(sa + sb, 1) << "one runs, the other is refused";
  Bytes refused = mixtest::read_file(dir.file(sa ? ".childa.err" : ".childb.err"));
  EXPECT_EQ(std::string(refused.begin(), refused.end()),
            "mxl randomize: 'DOOM.WAD' is in use by a randomizing run (another MIXLOT or mxl); nothing was changed\n");
  EXPECT_EQ(wad_bytes(), sa ? two : one);
  EXPECT_FALSE(undo_left());

  // mxl init and a copy during a run are refused, not given half the maps.
  mixtest::write_file(dir.file("DOOM.WAD"), original);
  Child c(dir.path(), "randomize --seed 1", 300);
  ASSERT_TRUE(wait_until([&] { return undo_left(); }));
  const Bytes config = mixtest::read_file(dir.file("DEFAULT.MXL"));
  for (const char* args : {"init --force", "randomize --seed 3 --out OUT.WAD", "restore", "check"}) {
    SCOPED_TRACE(args);
    mixtest::RunResult r = mxl(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'DOOM.WAD' is in use by a randomizing run"), std::string::npos) << r.err;
    EXPECT_EQ(mixtest::read_file(dir.file("DEFAULT.MXL")), config);
    EXPECT_FALSE(fs::exists(dir.file("OUT.WAD")));
  }
  c.wait();
  EXPECT_EQ(WEXITSTATUS(c.status), 0);
  EXPECT_EQ(wad_bytes(), one);
}

// A whole undo file that fails its checks may hold the only copy of the
// maps as they were: it is kept under another name, the WAD is left alone,
// and the refusal says where the file is.
TEST_F(UndoFileValidation, AWholeFileThatFailsItsChecksIsKeptAsideAndTheWadLeftAlone) {
  make_wad();
  mix::close_wad();
  const Bytes half = kill_half_way();
  ASSERT_NE(half, original);
  const Bytes undo = mixtest::read_file(dir.file("DOOM.WAD.UNDO"));
  struct Case {
    const char* what;
    std::function<void(Bytes& undo, Bytes& wad)> change;
    const char* why;
  };
  auto flip = [](size_t at) { return [at](Bytes& u, Bytes&) { u[at < u.size() ? at : u.size() - 3] ^= 0x10; }; };
  const Case cases[] = {
      {"a bit of the header", flip(mix::undo::kNuminFATAt), "is damaged"},
      {"a bit of the lump count", flip(mix::undo::kLumpCountAt), "is damaged"},
      {"a bit of the lump table", flip(mix::undo::kHeaderSize + 5), "is damaged"},
      {"a bit of a lump", flip(undo.size() / 2), "is damaged"},
      {"a bit of the checksum", flip(undo.size() - 3), "is damaged"},
      {"a byte more", [](Bytes& u, Bytes&) { u.push_back(0); }, "is damaged"},
      {"another magic", [](Bytes& u, Bytes&) { u[7] = '1'; }, "is damaged"},
      {"the WAD grown by a byte", [](Bytes&, Bytes& w) { w.push_back(0); }, "was not made for 'DOOM.WAD' as it is now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes u = undo, w = half;
    c.change(u, w);
    mixtest::write_file(dir.file("DOOM.WAD"), w);
    mixtest::write_file(dir.file("DOOM.WAD.UNDO"), u);
    mixtest::RunResult r = mxl("check");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("DOOM.WAD.UNDO.KEPT'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'DOOM.WAD' was left as it is"), std::string::npos) << r.err;
    EXPECT_EQ(wad_bytes(), w);
    EXPECT_FALSE(undo_left());
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD.UNDO.KEPT")), u);
    // Aside, it stands in no one's way.
    r = mxl("check");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wad_bytes(), w);
    // A second one is kept beside the first.
    mixtest::write_file(dir.file("DOOM.WAD.UNDO"), u);
    EXPECT_EQ(mxl("check").status, 1);
    EXPECT_TRUE(fs::exists(dir.file("DOOM.WAD.UNDO.KEPT2")));
    fs::remove(dir.file("DOOM.WAD.UNDO.KEPT"));
    fs::remove(dir.file("DOOM.WAD.UNDO.KEPT2"));
  }
}

// An undo file with sound checksums and the WAD's own identity still puts
// back only the THINGS lumps of the map table, each whole and once.
TEST_F(UndoFileValidation, OnlyTheThingsLumpsOfTheMapTableArePutBack) {
  make_wad(40);
  const mix::WadEntry m1 = mix::wad.things_sec[0], m2 = mix::wad.things_sec[1];
  const uint32_t dir_at = mix::wad.directory_at, dir_size = mix::wad.directory_entries * 16;
  mix::close_wad();
  auto zeros = [](uint32_t at, uint32_t n) { return mixtest::UndoLump{at, n, Bytes(n, 0)}; };
  struct Case {
    const char* what;
    std::vector<mixtest::UndoLump> lumps;
  };
  const Case cases[] = {
      {"the directory", {zeros(dir_at, dir_size)}},
      {"the header", {zeros(0, 12)}},
      {"a lump that is no THINGS lump", {zeros(12, 40)}},
      {"a THINGS lump a byte further on", {zeros(m1.filepos + 1, m1.size)}},
      {"a THINGS lump cut short", {zeros(m1.filepos, m1.size - 10)}},
      {"a THINGS lump and the directory", {zeros(m1.filepos, m1.size), zeros(dir_at, dir_size)}},
      {"one THINGS lump twice", {zeros(m2.filepos, m2.size), zeros(m2.filepos, m2.size)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mixtest::write_file(dir.file("DOOM.WAD"), original);
    mixtest::write_file(dir.file("DOOM.WAD.UNDO"), mixtest::undo_file_for(dir.file("DOOM.WAD"), c.lumps));
    mixtest::RunResult r = mxl("check");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(wad_bytes(), original);
    EXPECT_FALSE(undo_left());
    fs::remove(dir.file("DOOM.WAD.UNDO.KEPT"));
  }
  // Made the same way, a file of the map table's lumps is put back.
  Bytes changed = original;
  changed[m1.filepos + 6] ^= 1;
  changed[m2.filepos + m2.size - 1] ^= 1;
  mixtest::write_file(dir.file("DOOM.WAD"), changed);
  auto lump_of = [&](const mix::WadEntry& e) {
    return mixtest::UndoLump{e.filepos, e.size, Bytes(original.begin() + e.filepos, original.begin() + e.filepos + e.size)};
  };
  mixtest::write_file(dir.file("DOOM.WAD.UNDO"), mixtest::undo_file_for(dir.file("DOOM.WAD"), {lump_of(m2), lump_of(m1)}));
  mixtest::RunResult r = mxl("check");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("has been undone"), std::string::npos) << r.err;
  EXPECT_EQ(wad_bytes(), original);
}

// The map table of the undo reader is the program's: a Hexen-format map's
// THINGS lump and one past the 30th are put back; a UDMF map has none.
TEST_F(UndoFileValidation, TheMapTableOfAReplayReachesPastThe30thMap) {
  mixtest::WadBuilder b;
  b.hexen_map("MAP01", {mixtest::HexenThing{0, 64, 64, 0, 90, 1, 7}});
  b.udmf_map("MAP02", "namespace = \"zdoom\";\n");
  for (int m = 3; m <= 33; ++m) b.map("MAP" + std::to_string(m), things({1, 3001, 2011}));
  b.write(dir.file("DOOM.WAD"));
  original = wad_bytes();
  open_again();
  ASSERT_EQ(mix::wad.map_count, 33);
  ASSERT_EQ(mix::wad.format[1], mix::MapFormat::Udmf);
  const mix::WadEntry hexen = mix::wad.things_sec[0], last = mix::wad.things_sec[32];
  mix::close_wad();
  Bytes changed = original;
  changed[hexen.filepos + 19] ^= 1;
  changed[last.filepos + 2] ^= 1;
  mixtest::write_file(dir.file("DOOM.WAD"), changed);
  auto lump_of = [&](const mix::WadEntry& e) {
    return mixtest::UndoLump{e.filepos, e.size, Bytes(original.begin() + e.filepos, original.begin() + e.filepos + e.size)};
  };
  mixtest::write_file(dir.file("DOOM.WAD.UNDO"), mixtest::undo_file_for(dir.file("DOOM.WAD"), {lump_of(hexen), lump_of(last)}));
  mixtest::RunResult r = mxl("check");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("has been undone"), std::string::npos) << r.err;
  EXPECT_EQ(wad_bytes(), original);
  EXPECT_FALSE(undo_left());
}

// An empty undo file (a finished run that could not remove its file) is no
// undo file: nothing is said and nothing is blocked.
TEST_F(UndoFileValidation, AnEmptyUndoFileIsNoUndoFile) {
  make_wad();
  mix::close_wad();
  for (const char* args : {"check", "info DEFAULT.MXL", "init --force --out BACK.MXL", "randomize --seed 2 --out OUT.WAD",
                           "randomize --seed 2"}) {
    SCOPED_TRACE(args);
    mixtest::write_file(dir.file("DOOM.WAD.UNDO"), {});
    mixtest::RunResult r = mxl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("undo"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("did not finish"), std::string::npos) << r.err;
  }
  // One that cannot be removed blocks no reader either.
  mixtest::write_file(dir.file("DOOM.WAD.UNDO"), {});
  open_again();
  Fault::arm(pc::FileOp::Remove, 1, EACCES, true);
  std::string note, message;
  EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Nothing);
  EXPECT_EQ(message, "");
  EXPECT_EQ(mix::lock_for_reading(mix::wad.handle, "DOOM.WAD", mix::kWorkSave, note), "");
  Fault::off();
  mix::close_wad();
}

// The undo file of an undone run that cannot be removed (a read-only
// directory) is emptied; one that cannot be emptied either is named, with
// what to do, each time, and never taken for a run that did not finish.
TEST_F(UndoFileValidation, AnUndoFileThatCannotBeRemovedIsEmptiedOrNamed) {
  make_wad();
  mix::close_wad();
  const Bytes half = kill_half_way();
  const Bytes undo = mixtest::read_file(dir.file("DOOM.WAD.UNDO"));
  std::string message, note;
  Fault::arm(pc::FileOp::Remove, 1, EACCES, true);
  EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Undone);
  EXPECT_NE(message.find("has been undone"), std::string::npos) << message;
  EXPECT_EQ(wad_bytes(), original);
  EXPECT_EQ(fs::file_size(dir.file("DOOM.WAD.UNDO")), 0u);
  EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Nothing);
  EXPECT_EQ(message, "");
  Fault::off();
  // Neither removed nor emptied.
  mixtest::write_file(dir.file("DOOM.WAD"), half);
  mixtest::write_file(dir.file("DOOM.WAD.UNDO"), undo);
  pc::set_fault_hook([](pc::FileOp op, int) { return op == pc::FileOp::Remove || op == pc::FileOp::Truncate ? EACCES : 0; });
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Failed);
    EXPECT_NE(message.find("has been undone, but its undo file"), std::string::npos) << message;
    EXPECT_NE(message.find("remove it by hand"), std::string::npos) << message;
    EXPECT_EQ(message.find("did not finish and cannot be put back"), std::string::npos) << message;
    EXPECT_EQ(wad_bytes(), original);
  }
  open_again();
  EXPECT_NE(mix::lock_for_reading(mix::wad.handle, "DOOM.WAD", mix::kWorkSave, note).find("remove it by hand"),
            std::string::npos);
  Fault::off();
  mix::close_wad();
}

// A symbolic link in the undo file's place is never followed: a dangling
// one is removed, one to a file is no undo file of ours and is kept aside.
TEST_F(UndoFileValidation, ALinkInTheUndoFilesPlaceIsNotFollowed) {
  make_wad();
  mix::close_wad();
  fs::create_directory(dir.file("elsewhere"));
  fs::create_symlink("elsewhere/GONE", dir.file("DOOM.WAD.UNDO"));
  {
    Child c(dir.path(), "randomize --seed 3", 300);
    ASSERT_TRUE(wait_until([&] { return wad_bytes() != original; }));
    EXPECT_FALSE(fs::is_symlink(dir.file("DOOM.WAD.UNDO")));
    c.wait();
    EXPECT_EQ(WEXITSTATUS(c.status), 0);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("DOOM.WAD.UNDO"))));
  EXPECT_FALSE(fs::exists(dir.file("elsewhere/GONE")));

  const Bytes keep = {'k', 'e', 'e', 'p'};
  mixtest::write_file(dir.file("elsewhere/THERE"), keep);
  fs::create_symlink("elsewhere/THERE", dir.file("DOOM.WAD.UNDO"));
  const Bytes before = wad_bytes();
  mixtest::RunResult r = mxl("randomize --seed 4");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("DOOM.WAD.UNDO.KEPT'"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("DOOM.WAD.UNDO.KEPT")));
  EXPECT_EQ(mixtest::read_file(dir.file("elsewhere/THERE")), keep);
  EXPECT_EQ(wad_bytes(), before);
}

// An undo file far larger than its WAD allows is refused on its shape,
// before its bytes are read.
TEST_F(UndoFileValidation, AHugeUndoFileIsRefusedWithoutReadingIt) {
  make_wad();
  const mix::WadEntry m1 = mix::wad.things_sec[0];
  mix::close_wad();
  struct Case {
    const char* what;
    uint32_t lump_size;
    uint64_t length;
  };
  const Case cases[] = {
      // A lump table asking for 8 GiB, and a file as long.
      {"lumps larger than the WAD", 0xFFFFFFF0u, 0},
      // A sound table, and a file 9 GiB long.
      {"a file longer than its table", m1.size, uint64_t{9} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes head = mixtest::undo_file_for(dir.file("DOOM.WAD"), {mixtest::UndoLump{m1.filepos, c.lump_size, {}},
                                                               mixtest::UndoLump{m1.filepos, c.lump_size, {}}});
    mixtest::write_file(dir.file("DOOM.WAD.UNDO"), head);
    const uint64_t length =
        c.length ? c.length : mix::undo::kHeaderSize + 2 * mix::undo::kEntrySize + 2ull * c.lump_size + 8;
    fs::resize_file(dir.file("DOOM.WAD.UNDO"), length);
    static int reads = 0;
    reads = 0;
    pc::set_fault_hook([](pc::FileOp op, int) {
      reads += op == pc::FileOp::Read;
      return 0;
    });
    std::string message;
    EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Failed);
    Fault::off();
    EXPECT_LT(reads, 20);
    EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
    EXPECT_EQ(wad_bytes(), original);
    fs::remove(dir.file("DOOM.WAD.UNDO.KEPT"));
  }
}

// A run killed through one name of a hard-linked WAD is undone through any
// other name in its directory, before anything reads or rewrites the maps.
TEST_F(WadIdentity, ARunKilledThroughAHardLinkIsUndoneByTheOtherName) {
  make_wad();
  mix::close_wad();
  ASSERT_EQ(mxl("randomize --seed 3 --out AFTER.WAD").status, 0);
  const Bytes after = mixtest::read_file(dir.file("AFTER.WAD"));
  fs::create_hard_link(dir.file("DOOM.WAD"), dir.file("OTHER.WAD"));
  ASSERT_NE(kill_half_way("randomize --seed 5 --wad OTHER.WAD", "OTHER.WAD"), original);
  mixtest::RunResult r = mxl("init --huge --force --out BACK.MXL");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("has been undone"), std::string::npos) << r.err;
  EXPECT_EQ(wad_bytes(), original);
  EXPECT_FALSE(fs::exists(dir.file("OTHER.WAD.UNDO")));
  ASSERT_EQ(mxl("restore --config BACK.MXL --out BACK.WAD").status, 0);
  EXPECT_EQ(mixtest::read_file(dir.file("BACK.WAD")), original);
  // Killed again; a run by the first name undoes it first, and its own
  // finished run is never undone by the other name.
  ASSERT_NE(kill_half_way("randomize --seed 5 --wad OTHER.WAD", "OTHER.WAD"), original);
  r = mxl("randomize --seed 3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(wad_bytes(), after);
  EXPECT_FALSE(fs::exists(dir.file("OTHER.WAD.UNDO")));
  r = mxl("check --wad OTHER.WAD");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(wad_bytes(), after);
  EXPECT_EQ(names_here(), (std::vector<std::string>{"AFTER.WAD", "BACK.MXL", "BACK.WAD", "DEFAULT.MXL", "DOOM.WAD",
                                                    "OTHER.WAD"}));
}

// A fresh copy put in the WAD's place is another file: the undo file beside
// it is kept, never replayed into it.
TEST_F(WadIdentity, AStaleUndoFileBesideAFreshCopyIsKeptAside) {
  make_wad();
  mix::close_wad();
  ASSERT_EQ(mxl("randomize --seed 3 --out AFTER.WAD").status, 0);
  const Bytes after = mixtest::read_file(dir.file("AFTER.WAD"));
  kill_half_way();
  const Bytes undo = mixtest::read_file(dir.file("DOOM.WAD.UNDO"));
  // As cp to a temporary and mv over the WAD would.
  fs::copy_file(dir.file("AFTER.WAD"), dir.file("COPY.TMP"));
  fs::rename(dir.file("COPY.TMP"), dir.file("DOOM.WAD"));
  mixtest::RunResult r = mxl("check");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("was made for another file than 'DOOM.WAD'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DOOM.WAD.UNDO.KEPT'"), std::string::npos) << r.err;
  EXPECT_EQ(wad_bytes(), after);
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD.UNDO.KEPT")), undo);
  r = mxl("randomize --seed 3");
  EXPECT_EQ(r.status, 0) << r.err;
}

// The WAD overwritten in place while the program has it open (same file,
// same size, another directory) is refused at the run, under the lock.
TEST_F(WadIdentity, AWadRewrittenInPlaceWhileOpenIsRefused) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  const Case cases[] = {
      {"a lump renamed", [](Bytes& w) { w[w.size() - 1] ^= 'X'; }},
      {"the directory moved", [](Bytes& w) {
         // The last lump's byte and the directory's place change roles.
         uint32_t at = w[8] | w[9] << 8 | w[10] << 16 | static_cast<uint32_t>(w[11]) << 24;
         ++at;
         for (int i = 0; i < 4; ++i) w[8 + i] = static_cast<uint8_t>(at >> (8 * i));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_wad();
    Bytes w = original;
    c.change(w);
    {
      // In place: the same inode.
      FILE* f = std::fopen(dir.file("DOOM.WAD").c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fwrite(w.data(), 1, w.size(), f);
      std::fclose(f);
    }
    EXPECT_EQ(run(), mix::RunOutcome::Refused);
    EXPECT_EQ(status_line(), "WAD file changed: restart MIXLOT.     ");
    EXPECT_EQ(last_run.refusal, "'DOOM.WAD' was rewritten by another program after it was opened");
    EXPECT_EQ(wad_bytes(), w);
    EXPECT_FALSE(undo_left());
    mix::close_wad();
  }
}

// mxl info opens the WAD to name the maps: a killed run is undone first.
TEST_F(JournalTest, MxlInfoUndoesAKilledRun) {
  make_wad();
  mix::close_wad();
  kill_half_way();
  mixtest::RunResult r = mxl("info DEFAULT.MXL");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mxl info: warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("has been undone"), std::string::npos) << r.err;
  EXPECT_EQ(wad_bytes(), original);
  EXPECT_FALSE(undo_left());
}

// Temporaries left by a killed program go at the next run beside the same
// output; those of a program still at work, and the user's own files, stay.
TEST_F(JournalTest, StaleTemporariesBesideTheOutputAreRemoved) {
  make_wad(64 * 1024);
  mix::close_wad();
  {
    Child c(dir.path(), "randomize --seed 4 --out OUT.WAD", 400);
    auto temp = [&] {
      for (const std::string& n : names_here())
        if (n.rfind("OUT.WAD.", 0) == 0) return true;
      return false;
    };
    ASSERT_TRUE(wait_until(temp));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.signal(SIGKILL);
    c.wait();
  }
  const std::vector<std::string> left = names_here();
  ASSERT_EQ(left.size(), 3u) << "a temporary file left by SIGKILL";
  for (const char* mine : {"OUT.WAD.backup", "OUT.WAD.~mxlABCD", "OTHER.WAD.~mxlABCDEFGH"})
    mixtest::write_file(dir.file(mine), {1});
  // A program still at work on the same output keeps its temporary.
  Child busy(dir.path(), "randomize --seed 6 --out OUT.WAD", 400, "busy");
  std::string busy_temp;
  ASSERT_TRUE(wait_until([&] {
    for (const std::string& n : names_here())
      if (n.rfind("OUT.WAD.~mxl", 0) == 0 && n.size() == 20 && std::find(left.begin(), left.end(), n) == left.end())
        busy_temp = n;
    return !busy_temp.empty();
  }));
  mixtest::RunResult r = mxl("randomize --seed 4 --out OUT.WAD");
  EXPECT_EQ(r.status, 0) << r.err;
  busy.wait();
  EXPECT_EQ(WEXITSTATUS(busy.status), 0) << "the busy one's temporary was taken from it";
  EXPECT_EQ(names_here(), (std::vector<std::string>{"DEFAULT.MXL", "DOOM.WAD", "OTHER.WAD.~mxlABCDEFGH", "OUT.WAD",
                                                    "OUT.WAD.backup", "OUT.WAD.~mxlABCD"}));
}

// A standard output that cannot be written fails mxl, and says what it has
// rewritten all the same.
TEST_F(JournalTest, AFailedStandardOutputSaysWhatWasWritten) {
  make_wad();
  mix::close_wad();
  const struct {
    const char* args;
    const char* written;
  } cases[] = {
      {"randomize --seed 1", "('DOOM.WAD' was rewritten all the same)"},
      {"restore --out BACK.WAD", "('BACK.WAD' was written all the same)"},
      {"init --force --out BACK.MXL", "('BACK.MXL' was written all the same)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    mixtest::RunResult r =
        mixtest::run_program(dir.path(), "/bin/sh", std::string("-c \"exec '") + kMxl + "' " + c.args + " >/dev/full\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mxl: cannot write the standard output: No space left on device " + std::string(c.written)),
              std::string::npos)
        << r.err;
  }
  EXPECT_NE(wad_bytes(), original);
}

// A directory count as large as a sparse file allows (here 2^24 entries,
// 256 MiB): read in pieces, never held whole, with less memory than that.
TEST_F(JournalTest, AHugeDirectoryIsReadInPieces) {
  const Bytes head = {'P', 'W', 'A', 'D', 0, 0, 0, 1, 12, 0, 0, 0};
  mixtest::write_file(dir.file("DOOM.WAD"), head);
  fs::resize_file(dir.file("DOOM.WAD"), 12 + (uint64_t{1} << 28));
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIXLOT_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(MIXLOT_TEST_ASAN)
  const std::string limit;  // the sanitizers' shadow memory takes no data limit
#else
  const std::string limit = "ulimit -d 131072; ";
#endif
  for (const char* args : {"init --tiny --force --out EMPTY.MXL", "randomize --seed 1 --force --default EMPTY.MXL --pwad P.WAD",
                           "randomize --seed 1 --force --default EMPTY.MXL"}) {
    SCOPED_TRACE(args);
    mixtest::RunResult r =
        mixtest::run_program(dir.path(), "/bin/sh", "-c \"" + limit + "exec '" + kMxl + "' " + args + "\"");
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(names_here(), (std::vector<std::string>{"DOOM.WAD", "EMPTY.MXL", "P.WAD"}));
}

// The kill campaign: each kind of work killed (SIGKILL) just before each of
// its writes, syncs, renames, removals and truncations in turn. A WAD is,
// once the next program has opened it, as it was before the work or as the
// work leaves it; an output file is the old one or the new one, and the next
// run beside it leaves no temporary. Kill points past 60 in one kind of work
// are sampled unless MIXLOT_KILL_CAMPAIGN=full.
class KillCampaign : public JournalTest {
 protected:
  struct Work {
    const char* what;
    std::function<void()> setup;  // the files as they are before the work
    std::string command;          // kill_point's arguments after N and the count file
    std::vector<std::string> outputs;
    std::string recover;          // the mxl command that opens the WAD next
    std::vector<Bytes> wad_may_be;
  };
  mixtest::RunResult kill_point(long n, const std::string& command) {
    return mixtest::run_program(dir.path(), kKillPoint, std::to_string(n) + " .count " + command);
  }
  std::vector<std::optional<Bytes>> snapshot(const std::vector<std::string>& names) const {
    std::vector<std::optional<Bytes>> v;
    for (const std::string& n : names)
      v.push_back(fs::exists(dir.file(n)) ? std::optional<Bytes>(mixtest::read_file(dir.file(n))) : std::nullopt);
    return v;
  }
  // Kill points run; the total is the report's figure.
  int campaign(const Work& w) {
    SCOPED_TRACE(w.what);
    w.setup();
    const auto before = snapshot(w.outputs);
    mixtest::RunResult r = kill_point(0, w.command);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto after = snapshot(w.outputs);
    const Bytes count = mixtest::read_file(dir.file(".count"));
    const long total = std::strtol(std::string(count.begin(), count.end()).c_str(), nullptr, 10);
    EXPECT_GT(total, 0);
    const char* mode = std::getenv("MIXLOT_KILL_CAMPAIGN");
    const bool full = mode != nullptr && std::string(mode) == "full";
    std::vector<long> points;
    for (long n = 1; n <= total; ++n)
      if (full || total <= 60 || n == total || (n - 1) % ((total + 59) / 60) == 0) points.push_back(n);
    for (long n : points) {
      SCOPED_TRACE("killed before operation " + std::to_string(n) + " of " + std::to_string(total));
      w.setup();
      r = kill_point(n, w.command);
      EXPECT_TRUE(r.status != 0 && r.status != 1 && r.status != 2) << "not killed: " << r.status << r.err;
      const auto now = snapshot(w.outputs);
      for (size_t k = 0; k < now.size(); ++k)
        EXPECT_TRUE(now[k] == before[k] || now[k] == after[k]) << w.outputs[k] << " is neither old nor new";
      r = mxl(w.recover);
      EXPECT_EQ(r.status, 0) << r.err;
      const Bytes wad_now = wad_bytes();
      EXPECT_TRUE(std::find(w.wad_may_be.begin(), w.wad_may_be.end(), wad_now) != w.wad_may_be.end())
          << "the WAD is neither before nor after";
      EXPECT_FALSE(undo_left());
      // The next run beside the same output takes the temporaries left.
      if (!w.outputs.empty()) {
        EXPECT_EQ(kill_point(0, w.command).status, 0);
        for (const std::string& name : names_here()) EXPECT_EQ(name.find(".~mxl"), std::string::npos) << name;
      }
    }
    return static_cast<int>(points.size());
  }
};

TEST_F(KillCampaign, EveryWorkKilledAtEveryWriteSyncRenameAndRemovalLeavesBeforeOrAfter) {
  make_wad();
  mix::close_wad();
  ASSERT_EQ(mxl("randomize --seed 9 --out R9.WAD").status, 0);
  const Bytes r9 = mixtest::read_file(dir.file("R9.WAD"));
  fs::remove(dir.file("R9.WAD"));
  const Bytes half = kill_half_way();
  const Bytes undo = mixtest::read_file(dir.file("DOOM.WAD.UNDO"));
  mixtest::write_file(dir.file("DOOM.WAD"), original);
  fs::remove(dir.file("DOOM.WAD.UNDO"));
  const Bytes old_file = {'o', 'l', 'd'};
  auto wad_is = [&](const Bytes& b) { return [&, b] { mixtest::write_file(dir.file("DOOM.WAD"), b); }; };
  auto with_old = [&](const char* name) {
    return [&, name] {
      mixtest::write_file(dir.file("DOOM.WAD"), original);
      mixtest::write_file(dir.file(name), old_file);
    };
  };
  const Work works[] = {
      {"randomize", wad_is(original), "randomize --seed 9", {}, "check", {original, r9}},
      {"randomize through a hard link",
       [&] {
         mixtest::write_file(dir.file("DOOM.WAD"), original);
         fs::remove(dir.file("OTHER.WAD"));
         fs::create_hard_link(dir.file("DOOM.WAD"), dir.file("OTHER.WAD"));
       },
       "randomize --seed 9 --wad OTHER.WAD", {}, "check", {original, r9}},
      {"restore", wad_is(r9), "restore", {}, "check", {r9, original}},
      {"replay",
       [&] {
         mixtest::write_file(dir.file("DOOM.WAD"), half);
         mixtest::write_file(dir.file("DOOM.WAD.UNDO"), undo);
       },
       "check", {}, "check", {original}},
      {"init", with_old("BACK.MXL"), "init --huge --force --out BACK.MXL", {"BACK.MXL"}, "check", {original}},
      {"--out", with_old("OUT.WAD"), "randomize --seed 9 --out OUT.WAD", {"OUT.WAD"}, "check", {original}},
      {"--pwad", with_old("P.WAD"), "randomize --seed 9 --pwad P.WAD", {"P.WAD"}, "check", {original}},
      {"a save", with_old("SAVED.MXL"), "save DOOM.WAD DEFAULT.MXL SAVED.MXL", {"SAVED.MXL"}, "check", {original}},
  };
  int kills = 0;
  for (const Work& w : works) kills += campaign(w);
  fs::remove(dir.file("OTHER.WAD"));

  // After the WAD was replaced by a fresh copy: its stale undo file is kept
  // aside once, and the runs on the new file are whole again.
  mixtest::write_file(dir.file("DOOM.WAD.UNDO"), undo);
  mixtest::write_file(dir.file("FRESH.WAD"), original);
  fs::rename(dir.file("FRESH.WAD"), dir.file("DOOM.WAD"));
  mixtest::RunResult r = mxl("check");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("DOOM.WAD.UNDO.KEPT")));
  kills += campaign({"randomize after a replaced WAD", wad_is(original), "randomize --seed 9", {}, "check", {original, r9}});
  std::printf("kill campaign: %d kills\n", kills);
}

}  // namespace
}  // namespace engtest
