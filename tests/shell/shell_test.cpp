/*
 * Exercises the low-level services the program rests on: little-endian fields, error texts, name
 * lookup, fatal messages, the debug log, padded allocation, exact file transfers, random numbers
 * and the device-error prompt. Much of what is checked lives in process-wide state: the last
 * error, the choice of error texts, the console attribute, the log, the fault hook, the generator
 * state and the active backend. Tests that change such a setting put it back before they end,
 * because later tests in the same process count on the defaults. Fatal paths throw, so they are
 * run through fatal_output, which hands back the message as text.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shell/crit.h"
#include "shell/fatal.h"
#include "shell/le.h"
#include "shell/log.h"
#include "shell/memory.h"
#include "shell/random.h"
#include "support/fatal_catcher.h"
#include "support/wad_builder.h"

namespace {

using mixtest::fatal_output;

TEST(LittleEndian, FieldsReadLowByteFirstAndWriteBackTheSameBytes) {
  // Several bytes have the top bit set, so a reader that sign-extends a byte while joining would
  // give a wrong value. The pair 0x83, 0x84 makes 0x8483, which is 33923 unsigned and 33923 -
  // 65536 = -31613 signed.
  const uint8_t bytes[8] = {0x01, 0x02, 0x83, 0x84, 0x05, 0x06, 0x07, 0xF8};
  EXPECT_EQ(mix::le16(bytes), 0x0201);
  EXPECT_EQ(mix::le16(bytes + 2), 0x8483);
  EXPECT_EQ(mix::les16(bytes + 2), -31613);
  EXPECT_EQ(mix::le32(bytes), 0x84830201u);
  EXPECT_EQ(mix::le64(bytes), 0xF807060584830201ull);

  uint8_t out[8] = {};
  mix::put_le64(out, mix::le64(bytes));
  EXPECT_EQ(0, std::memcmp(out, bytes, 8));
  // One byte more than the field, preset to 0xAA, shows whether the writer runs past its four
  // bytes.
  uint8_t out32[5] = {0, 0, 0, 0, 0xAA};
  mix::put_le32(out32, 0x84830201u);
  EXPECT_EQ(0, std::memcmp(out32, bytes, 4));
  EXPECT_EQ(out32[4], 0xAA);  // nothing past the field
  uint8_t out16[3] = {0, 0, 0xAA};
  mix::put_le16(out16, 0x8483);
  EXPECT_EQ(out16[0], 0x83);
  EXPECT_EQ(out16[1], 0x84);
  EXPECT_EQ(out16[2], 0xAA);
}

TEST(ErrorText, TableAndFallback) {
  // Numbers in the gaps between known entries, such as 23 to 32, and negative ones must give the
  // fallback with the number in signed decimal, not an empty string or a neighbour's text.
  const std::pair<int, const char*> cases[] = {
      {0, "Error 0"},
      {2, "File not found"},
      {5, "Permission denied"},
      {22, "Cross-device link"},
      {23, "<<UnKnown Part # 23>>"},
      {25, "<<UnKnown Part # 25>>"},
      {32, "<<UnKnown Part # 32>>"},
      {33, "Math argument"},
      {35, "File already exists"},
      {36, "Locking violation"},
      {37, "<<UnKnown Part # 37>>"},
      {-1, "<<UnKnown Part # -1>>"},
      {-32768, "<<UnKnown Part # -32768>>"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(mix::error_text(n), text) << n;
}

TEST(ErrorText, PlatformErrorsMapOntoDosNumbers) {
  // The mapping loses detail: EACCES, EROFS and EPERM all become 5, so a DOS number alone can't
  // tell which condition occurred.
  const std::pair<int, int> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EROFS, 5}, {EPERM, 5},
      {EBADF, 6},  {ENOMEM, 8},  {EINVAL, 19}, {EEXIST, 35}, {EXDEV, 22},
  };
  for (const auto& [posix, dos] : cases) EXPECT_EQ(pc::dos_error_from_errno(posix), dos) << posix;
}

TEST(ErrorText, AFullDiskKeepsItsDosTextInTheProgramAndItsOwnTextInTheBatchTool) {
  // On Linux this device accepts an open for writing but fails each write with ENOSPC, which gives
  // a real full-disk error without filling a disk.
  int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  const char byte = 1;
  EXPECT_EQ(pc::f_write(fd, &byte, 1), -1);
  ::close(fd);
  // The bare ::close above goes around the pc layer, so the error recorded by the failed write is
  // still the last one. A full disk shares its number with lack of memory, hence the "Not enough
  // core" text.
  EXPECT_EQ(pc::last_error(), pc::kErrNoMemory);
  EXPECT_EQ(mix::shown_error_text(pc::last_error()), "Not enough core");
  EXPECT_EQ(fatal_output([] { mix::fatal_file(mix::Before::Nothing, "Error: W.\n", pc::last_error()); }),
            "Error: W.\n     : Not enough core\n");
  // With system texts on, the number alone would be ambiguous. The message has to come from the
  // failure that was recorded, so it speaks of the device and not of memory.
  mix::use_system_error_texts(true);
  EXPECT_EQ(mix::shown_error_text(pc::last_error()), "No space left on device");
  EXPECT_EQ(fatal_output([] { mix::fatal_file(mix::Before::Nothing, "Error: W.\n", pc::last_error()); }),
            "Error: W.\n     : No space left on device\n");
  // A number that is not the last failure's: the text of a condition that
  // maps onto it.
  EXPECT_EQ(mix::shown_error_text(pc::kErrNoFile), "No such file or directory");
  // Setting a number by hand replaces the recorded failure, so the text must now follow the new
  // number and not the earlier full disk.
  pc::set_last_error(pc::kErrAccess);
  EXPECT_EQ(mix::shown_error_text(pc::last_error()), "Permission denied");
  // The switch is global. Left on, it would break later tests that expect DOS texts such as "File
  // not found" for error 2.
  mix::use_system_error_texts(false);
  EXPECT_EQ(mix::shown_error_text(pc::kErrNoFile), "File not found");
}

TEST(FixedNames, OfSeveralSpellingsTheFirstInByteOrderIsTaken) {
  // Made in both orders: the directory's own order must not decide.
  for (bool lower_first : {true, false}) {
    mixtest::ScratchDir dir;
    const char* names[] = {"doom.wad", "Doom.Wad", "dOOM.wAD"};
    // Swapping the ends creates dOOM.wAD first and doom.wad last, while the expected winner stays
    // in the middle both times.
    if (!lower_first) std::swap(names[0], names[2]);
    for (const char* n : names) mixtest::write_file(n, {1});
    // Upper-case letters sort before lower-case ones in ASCII: 'D' is 0x44 and 'd' is 0x64, so
    // Doom.Wad comes before both names starting with 'd'. Once DOOM.WAD exists it wins in turn,
    // since its second letter 'O' (0x4F) is below 'o' (0x6F).
    EXPECT_EQ(pc::find_name_any_case("DOOM.WAD"), "Doom.Wad") << lower_first;
    mixtest::write_file("DOOM.WAD", {2});
    EXPECT_EQ(pc::find_name_any_case("DOOM.WAD"), "DOOM.WAD");
    EXPECT_EQ(pc::find_name_any_case("DEFAULT.MXL"), "DEFAULT.MXL");  // none: the name itself
  }
}

TEST(Fatal, FileFormCarriesTheErrorTextLine) {
  EXPECT_EQ(fatal_output([] { mix::fatal_file(mix::Before::Nothing, "Error: Reading x.\n", 2); }),
            "Error: Reading x.\n     : File not found\n");
  // The last argument is the line end put after the added error text. It has to match the
  // message's own, or the output would mix \n with \r\n.
  EXPECT_EQ(fatal_output([] { mix::fatal_file(mix::Before::Nothing, "Error: A.\r\n", 5, "\r\n"); }),
            "Error: A.\r\n     : Permission denied\r\n");
  EXPECT_EQ(fatal_output([] { mix::fatal_text(mix::Before::Nothing, "Error Reading _x ...\n Program Halted!\n"); }),
            "Error Reading _x ...\n Program Halted!\n");
}

TEST(Fatal, TerminalTextShowsCp437AsUtf8AndEscapesControls) {
  // Valid UTF-8 passes through, and a byte that isn't part of a valid sequence is read as CP437,
  // so the cut pair E2 96 shows as two characters. With keep_line_ends set, \n and \r\n survive,
  // but a lone \r is still escaped because it would let later text overwrite the line. Literals
  // are split after some hex escapes because a following hex digit, like the 'f' of fill, would be
  // taken into the escape.
  const struct {
    const char* in;
    bool keep_line_ends;
    const char* out;
  } cases[] = {
      {"_defaultlist\xFA" "fill_deflist()\n", true, "_defaultlist\u00B7fill_deflist()\n"},
      {"\xDB\xDF\xDC", true, "\u2588\u2580\u2584"},
      {"'\xC3\xA9t\xC3\xA9 \xE2\x96\x93.MXL'", true, "'\u00E9t\u00E9 \u2593.MXL'"},  // UTF-8 names pass
      {"'A\x1B[2JB'\r\n", true, "'A\\x1B[2JB'\r\n"},
      {"a\rb\tc\x7F\n", true, "a\\x0Db\\x09c\\x7F\n"},
      {"one\ntwo\r\n", false, "one\\x0Atwo\\x0D\\x0A"},
      {"csi \xC2\x9B" "2J", true, "csi \\u009B2J"},               // C1 written in UTF-8
      {"\xC0\xAF \xED\xA0\x80", true, "\u2514\u00BB \u03C6\u00E1\u00C7"},  // no overlong, no surrogate
      {"cut \xE2\x96", true, "cut \u0393\u00FB"},
  };
  for (const auto& c : cases) EXPECT_EQ(mix::terminal_text(c.in, c.keep_line_ends), c.out) << c.in;
}

// The main's ending: the message reaches standard output as the terminal
// shows it, and the status is 1.
TEST(Fatal, TheProgramPrintsItsMessageForTheTerminal) {
  // The ending terminates the process, so it runs in a forked child whose standard output is the
  // pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    try {
      mix::fatal_text(mix::Before::Nothing, "Could not allocate 9 bytes for _x\xFA" "y().\nname '\x1B]0;t\x07'\n");
    } catch (const mix::FatalError& e) {
      // std::exit flushes the stdio buffers on the way out. _Exit below skips that and gives
      // status 2, which marks the case where nothing was thrown.
      std::exit(mix::end_with_fatal(e));
    }
    std::_Exit(2);
  }
  // The parent must drop its own write end. While any copy is open, read would block after the
  // child's exit and not report end of file.
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(out, "Could not allocate 9 bytes for _x\u00B7y().\nname '\\x1B]0;t\\x07'\n");
}

TEST(Fatal, ClearScreenFormClearsInTheCurrentAttribute) {
  pc::con_attr(0x1E);
  pc::con_goto(10, 10);
  pc::con_puts("junk");
  // The attribute changes after the junk is drawn, so the check can tell a clear in the current
  // colour (0x4F) from one that keeps the cell's old 0x1E.
  pc::con_attr(0x4F);
  fatal_output([] { mix::fatal_text(mix::Before::ClearScreen, "x"); });
  EXPECT_EQ(pc::con_char_at(10, 10), ' ');
  EXPECT_EQ(pc::con_attr_at(10, 10), 0x4F);
  pc::con_attr(7);
}

// TearDown closes the log even when an ASSERT ends a test early, and it runs before dir is
// destroyed. It also runs when the log was already closed or not opened, so log_close has to
// tolerate that.
class LogTest : public ::testing::Test {
 protected:
  mixtest::ScratchDir dir;
  void TearDown() override { mix::log_close(); }
};

TEST_F(LogTest, AllocationLinesAndZeroedBlocks) {
  ASSERT_TRUE(mix::log_open());
  // Live bytes are compared with this starting figure, not with zero, since other blocks may
  // already be held.
  uint64_t before = mix::mem_live_bytes();
  uint8_t* b = mix::mem_alloc(0, "_tiny");
  uint8_t* c = mix::mem_alloc(100, "_bgbuf");
  // Each block gets 16 bytes on top of the request, so asking for 0 gives 16 and asking for 100
  // gives 116. The padding is zeroed too, and both the log and the live count use the padded size.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], 0);
  for (int i = 0; i < 116; ++i) EXPECT_EQ(c[i], 0);
  EXPECT_EQ(mix::mem_live_bytes(), before + 16 + 116);
  mix::mem_free(c, "_bgbuf");
  mix::mem_free(b, "_tiny");
  EXPECT_EQ(mix::mem_live_bytes(), before);
  mix::log_close();
  auto bytes = mixtest::read_file("TEXT.@@@");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "Allocated mem :     16 - _tiny\n"
            "Allocated mem :    116 - _bgbuf\n"
            "     free mem : _bgbuf\n"
            "     free mem : _tiny\n");
}

TEST_F(LogTest, SizesPast16BitsAreRefused) {
  // The limit applies after padding: 65520 + 16 = 65536 no longer fits in 16 bits, and the message
  // reports that padded figure. 65519 + 16 = 65535 still fits, which makes 65534 the last valid
  // index.
  std::string out = fatal_output([] { mix::mem_alloc(65520, "_huge"); });
  EXPECT_EQ(out,
            "Error!!\nCould not allocate 65536 bytes for _huge.\n"
            "Free up some more Conventional (BASE) memory and try again.\nProgram HALTED !\n");
  // The largest size that pads within 16 bits is given.
  uint8_t* b = mix::mem_alloc(65519, "_max");
  EXPECT_EQ(b[65534], 0);
  mix::mem_free(b, "_max");
}

TEST_F(LogTest, NothingIsWrittenWhenTheLogIsOff) {
  EXPECT_FALSE(mix::fileit());
  mix::log_line("Allocated mem :     16 - _x\n");
  // Allocating and freeing must work with the log off and must not create the file as a side
  // effect.
  mix::mem_free(mix::mem_alloc(4, "_x"), "_x");
  EXPECT_FALSE(pc::f_exists("TEXT.@@@"));
}

TEST_F(LogTest, Cp437IsWrittenAsUtf8) {
  ASSERT_TRUE(mix::log_open());
  mix::log_line("\xDB\xDD" "E1M1\xDE\xDB \xC4\xFE\xFA\n");
  mix::log_close();
  auto bytes = mixtest::read_file("TEXT.@@@");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "█▌E1M1▐█ ─■·\n");
}

TEST(FileExists, FilesNotDirectories) {
  mixtest::ScratchDir dir;
  mixtest::write_file("a.mxl", {1});
  EXPECT_EQ(mix::file_exists("a.mxl"), 1);
  EXPECT_EQ(mix::file_exists("b.mxl"), 0);
  EXPECT_EQ(mix::file_exists("."), 0);
}

TEST(ExactTransfers, AShortReadFailsWithInvalidDataAndAShortWriteWithAFullDisk) {
  mixtest::ScratchDir dir;
  mixtest::write_file("f.bin", {1, 2, 3, 4, 5, 6});
  pc::File f = pc::File::open("f.bin", pc::OpenMode::ReadWrite);
  ASSERT_TRUE(f);
  uint8_t buf[4] = {};
  // The arguments after the buffer are the count and then the file offset: 4 bytes from offset 2
  // are the values 3 to 6.
  ASSERT_TRUE(pc::f_read_exact(f.get(), buf, 4, 2));
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[3], 6);
  // Clearing the error first proves that the failed call below sets it, and that it isn't left
  // over from earlier.
  pc::set_last_error(pc::kErrNone);
  EXPECT_FALSE(pc::f_read_exact(f.get(), buf, 4, 4));  // two bytes are there
  EXPECT_EQ(pc::last_error(), pc::kErrInvalidData);
  EXPECT_TRUE(pc::f_read_exact(f.get(), buf, 0, 100));  // nothing to move

  const uint8_t w[2] = {9, 9};
  ASSERT_TRUE(pc::f_write_exact(f.get(), w, 2, 1));
  EXPECT_EQ(mixtest::read_file("f.bin"), (std::vector<uint8_t>{1, 9, 9, 4, 5, 6}));
  // The hook makes writes come up short while other operations run normally. It is global, so it
  // is removed right after the one call that needs it.
  pc::set_fault_hook([](pc::FileOp op, int) { return op == pc::FileOp::Write ? pc::kFaultShort : 0; });
  pc::set_last_error(pc::kErrNone);
  EXPECT_FALSE(pc::f_write_exact(f.get(), w, 2, 0));
  pc::set_fault_hook(nullptr);
  EXPECT_EQ(pc::last_error(), pc::kErrNoMemory);
}

TEST(FileHandle, ClosesItselfOnceAndMovesWithoutClosing) {
  mixtest::ScratchDir dir;
  mixtest::write_file("f.bin", {1});
  // Kept outside the block so the bare descriptor number can still be probed after the File
  // objects are gone. F_GETFD gives -1 for a number that isn't open.
  int h = -1;
  {
    pc::File a = pc::File::open("f.bin", pc::OpenMode::Read);
    h = a.get();
    ASSERT_GE(h, 0);
    pc::File b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), h);
    EXPECT_NE(::fcntl(h, F_GETFD), -1) << "a move closes nothing";
    pc::File c;
    c = std::move(b);
    EXPECT_NE(::fcntl(h, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(h, F_GETFD), -1) << "closed with its last holder";
  EXPECT_FALSE(pc::File::open("none.bin", pc::OpenMode::Read));
}

TEST(FileHandle, ATemporaryReplacesItsFileOnCommitAndIsRemovedOtherwise) {
  mixtest::ScratchDir dir;
  mixtest::write_file("f.mxl", {1, 2});
  std::string temp;
  {
    pc::File t = pc::File::temp_beside("f.mxl");
    ASSERT_TRUE(t);
    // The name is copied out because the check after the block needs it when the File no longer
    // exists.
    temp = t.temp_path();
    EXPECT_TRUE(pc::f_exists(temp));
    const uint8_t b[1] = {7};
    ASSERT_TRUE(pc::f_write_exact(t.get(), b, 1, 0));
  }
  EXPECT_FALSE(pc::f_exists(temp)) << "dropped without a commit";
  EXPECT_EQ(mixtest::read_file("f.mxl"), (std::vector<uint8_t>{1, 2}));

  pc::File t = pc::File::temp_beside("f.mxl");
  ASSERT_TRUE(t);
  temp = t.temp_path();
  const uint8_t b[1] = {7};
  ASSERT_TRUE(pc::f_write_exact(t.get(), b, 1, 0));
  // The move has to carry the temporary's name along with the handle, or the new holder could not
  // put the file in place. After commit the holder is empty and the temporary name is gone.
  pc::File moved = std::move(t);
  ASSERT_TRUE(moved.commit("f.mxl"));
  EXPECT_FALSE(moved);
  EXPECT_FALSE(pc::f_exists(temp));
  EXPECT_EQ(mixtest::read_file("f.mxl"), (std::vector<uint8_t>{7}));
}

TEST(Random, GeneratorSequence) {
  // Values of state = state * 22695477 + 1, taking bits 16..30.
  mix::rng_seed(0);
  // Seed 0 gives state 1, whose bits 16..30 are 0. The next state is 22695478, and divided by
  // 65536 that is 346.
  const uint16_t from0[] = {0, 346, 130, 10982, 1090};
  for (uint16_t v : from0) EXPECT_EQ(mix::rng_next(), v);
  mix::rng_seed(1234);
  const uint16_t from1234[] = {1356, 29133, 21998};
  for (uint16_t v : from1234) EXPECT_EQ(mix::rng_next(), v);
  mix::rng_seed(1234);
  // Scales a 15-bit value instead of taking a remainder: 1356 * 10000 / 32768 gives 413. The
  // result stays below the limit because the value is at most 32767.
  EXPECT_EQ(mix::rng_below(10000), 1356u * 10000u / 32768u);
}

TEST(Random, BlockGivesTheSameNumbersAndLeavesTheSameState) {
  // Takes across block edges, skipped numbers, none at all.
  for (int taken : {0, 1, 63, 64, 65, 200}) {
    SCOPED_TRACE(taken);
    mix::rng_seed(4321);
    std::vector<uint16_t> want;
    for (int k = 0; k < taken; ++k) want.push_back(mix::rng_next());
    // The state after exactly the taken numbers, which the block must reproduce however many it
    // worked out ahead.
    uint32_t end = mix::rng_state();
    mix::rng_seed(4321);
    mix::RngBlock block;
    std::vector<uint16_t> got;
    for (int k = 0; static_cast<int>(got.size()) < taken; ++k) {
      // Every third call, from k = 1 on, declines its number. A declined number must stay next in
      // line, so the block still yields the plain sequence without gaps.
      uint16_t v = block.next_if(k % 3 != 1);
      if (k % 3 != 1) got.push_back(v);
    }
    // A refusal at the very end must not count as a take. With taken at 0 it is the only call, and
    // done() must then leave the seeded state as it was.
    block.next_if(false);
    block.done();
    EXPECT_EQ(got, want);
    EXPECT_EQ(mix::rng_state(), end);
  }
}

// Keys for the device-error prompt, fed straight to the key queue.
class KeyScript final : public pc::Backend {
 public:
  std::deque<uint8_t> script;
  void poll(int, std::deque<uint8_t>& keys, pc::MouseState&) override {
    // A prompt that keeps asking after its keys run out would otherwise loop forever; the
    // exception turns that into a failed test.
    if (script.empty()) throw std::runtime_error("script exhausted");
    keys.push_back(script.front());
    script.pop_front();
  }
  void delay(int) override {}
  uint64_t now_ms() override { return 0; }
};

TEST(DeviceError, AskAriSwallowsOtherKeys) {
  KeyScript keys;
  pc::use_backend(&keys);
  const std::pair<const char*, int> cases[] = {
      {"xa", mix::kAbort}, {"A", mix::kAbort}, {"\x1Br", mix::kRetry}, {"R", mix::kRetry},
      {"zzi", mix::kIgnore}, {"I", mix::kIgnore},
  };
  for (const auto& [typed, answer] : cases) {
    // Each string ends with the key that answers, so an empty script afterwards shows that the
    // earlier keys were read and dropped, not taken as an answer.
    keys.script.assign(typed, typed + std::char_traits<char>::length(typed));
    EXPECT_EQ(mix::ask_ari(""), answer) << typed;
    EXPECT_TRUE(keys.script.empty()) << typed;
  }
  pc::use_backend(nullptr);
}

TEST(DeviceError, PromptsOfDiskAndOtherDevices) {
  KeyScript keys;
  pc::use_backend(&keys);
  pc::con_attr(7);
  pc::con_clear();
  keys.script = {'q', 'r'};
  mix::CritResult r = mix::crit_handler(true, 2, 2);
  EXPECT_EQ(r.answer, mix::kRetry);
  EXPECT_FALSE(r.fail_op);
  // Reads the console back cell by cell, with columns counted from 1 and the column passed before
  // the row.
  auto row_text = [](int row, int len) {
    std::string s;
    for (int c = 1; c <= len; ++c) s += static_cast<char>(pc::con_char_at(c, row));
    return s;
  };
  // Drives count from 0, so drive 2 is shown as C. The screen was cleared first, which puts the
  // message on row 1 and the prompt on row 2.
  EXPECT_EQ(row_text(1, 33), "Error: drive not ready on drive C");
  EXPECT_EQ(row_text(2, 25), "A)bort, R)etry, I)gnore: ");

  keys.script = {'i'};
  r = mix::crit_handler(false, 0, 12);
  // Ignoring lets the program go on but reports the operation as failed, whereas the retry above
  // left fail_op unset.
  EXPECT_TRUE(r.fail_op);
  EXPECT_STREQ(mix::device_error_text(15), "invalid disk change");
  EXPECT_STREQ(mix::device_error_text(0), "write protect");
  pc::use_backend(nullptr);
}

}  // namespace
