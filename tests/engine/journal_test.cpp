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
#include "wad/journal.h"

namespace engtest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kMxl = MXL_PROGRAM;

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
    mix::restore_mode = 1;
    mix::nav.restore_run = restore;
    mix::nav.seed = 77;
    fatal.clear();
    if (arm) arm();
    try {
      return mix::startmixlot();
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

  Bytes original;
};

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
      ASSERT_EQ(run(false), mix::RunOutcome::Done) << mix::run_refusal();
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
        EXPECT_TRUE(!fatal.empty() || o == mix::RunOutcome::Refused) << mix::run_refusal();
        if (fatal.find("could not be put back now") != std::string::npos) {
          // The undo failed as well: the next start puts the maps back.
          EXPECT_TRUE(undo_left());
          std::string message;
          EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Undone);
          EXPECT_NE(message.find("has been undone"), std::string::npos) << message;
          now = wad_bytes();
        }
        EXPECT_EQ(now, before) << fatal << mix::run_refusal();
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
    EXPECT_EQ(mix::run_refusal(), "'DOOM.WAD': the run was interrupted and undone; the WAD is as it was before it");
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
    EXPECT_NE(mix::run_refusal().find("'DOOM.WAD' "), std::string::npos) << mix::run_refusal();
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
    EXPECT_EQ(mix::run_refusal(), std::string("'DOOM.WAD' is in use by ") + text +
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

TEST_F(JournalTest, AnUndoFileCutShortOrOfAnotherWadIsRemovedUntouched) {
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
  for (size_t cut : {size_t{0}, size_t{10}, size_t{36}, undo.size() / 2, undo.size() - 1}) {
    SCOPED_TRACE(cut);
    mixtest::write_file(dir.file("DOOM.WAD.UNDO"), Bytes(undo.begin(), undo.begin() + static_cast<long>(cut)));
    EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Discarded);
    EXPECT_NE(message.find("never complete"), std::string::npos) << message;
    EXPECT_EQ(wad_bytes(), half);
    EXPECT_FALSE(undo_left());
  }
  // One byte changed anywhere fails the checksum.
  Bytes bad = undo;
  bad[bad.size() / 2] ^= 1;
  mixtest::write_file(dir.file("DOOM.WAD.UNDO"), bad);
  EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Discarded);
  EXPECT_EQ(wad_bytes(), half);
  // Of another WAD: one lump longer.
  mixtest::write_file(dir.file("DOOM.WAD.UNDO"), undo);
  Bytes other = half;
  other.push_back(0);
  mixtest::write_file(dir.file("DOOM.WAD"), other);
  EXPECT_EQ(mix::undo_unfinished_run("DOOM.WAD", message), mix::Undo::Discarded);
  EXPECT_NE(message.find("was not made for 'DOOM.WAD'"), std::string::npos) << message;
  EXPECT_EQ(wad_bytes(), other);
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
    const bool unfinished = undo_left();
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
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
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

TEST_F(JournalTest, TemporaryFilesGoWithTheSignal) {
  make_wad();
  mix::close_wad();
  const std::vector<std::string> files_before = [&] {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir.path())) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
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

}  // namespace
}  // namespace engtest
