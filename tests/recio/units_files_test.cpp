// Units on real files, in process: each case works in a fresh current folder and drives the
// statements of the units directly. Nothing here depends on the platform's own services, so
// the same cases prove the POSIX and the Windows file layers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "recio/units.hpp"
#include "units_support.hpp"

namespace {

using namespace units_support;

// Drives opening, reading, writing, closing and locking of numbered units against real files in a
// temporary current folder. Tests put bytes on disk, open a unit on them, and compare either the
// records read back or the file's final bytes. The unit table is shared by the whole process, so
// each test must leave it without listed units, which the teardown ensures. Direct reads take the
// unit's lock around TryReadRecord, while WriteRecord takes it by itself. The last two tests use a
// lock alone, without a file.
class UnitsInFolder : public ::testing::Test {
 protected:
  // The tests name their files without a folder, so the current folder decides where they land.
  // The old one is saved first for the way back.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before its CloseUnit. The table outlives the fixture, so a
    // unit still listed would carry over into the next test. folder_ is destroyed only after this
    // method, when no unit is listed and the process has left the folder.
    for (recio::Unit& unit : recio::Units().Slots) {
      if (unit.Listed) recio::CloseUnitQuietly(unit);
    }
    fs::current_path(previous_);
  }
  // Every record of unit number until the read fails; the failure's number and code.
  struct Records {
    std::vector<std::string> records;
    // Stays 0 when the unit is not listed, which a caller can tell from 24, the number for the end
    // of the file.
    runtime::ErrorNumber failure = 0;
    std::int32_t code = 0;
  };
  // Locks the unit for each read separately and copies the record, the failure and the system code
  // before letting go, since all three come from the unit's shared state.
  static Records ReadToEnd(std::int32_t number) {
    Records result;
    recio::Unit* unit = recio::FindUnit(number);
    if (unit == nullptr) return result;
    for (;;) {
      recio::LockUnit(unit->Lock);
      result.failure = recio::TryReadRecord(*unit);
      result.code = unit->SystemErrorCode;
      if (result.failure == 0) {
        // The record is the half-open range from RecordBegin to RecordEnd in the unit's buffer. It
        // is copied because the next read moves that range.
        result.records.emplace_back(unit->Buffer + unit->RecordBegin,
                                    unit->Buffer + unit->RecordEnd);
      }
      recio::UnlockUnit(unit->Lock);
      // The cap keeps a reader that never reports an end from looping forever. The result then has
      // failure 0, so a check for 24 fails.
      if (result.failure != 0 || result.records.size() > 100000) return result;
    }
  }
  TempFolder folder_;
  fs::path previous_;
};

TEST_F(UnitsInFolder, OldOutputIsCutBehindTheFirstRecordOfThisRun) {
  Put("OUTPUT.DAT", std::string(5000, 'x') + "\r\n");
  recio::OpenUnit(4, "OUTPUT.DAT", recio::OpenStatus::Unknown);
  EXPECT_EQ(Slurp("OUTPUT.DAT"), std::string(5000, 'x') + "\r\n") << "the open empties nothing";
  // The first write replaces 5002 old bytes by 7. Without the cut, the rest of the old line would
  // follow "FIRST". The file is compared while the unit is still open, so the record must have
  // reached it when WriteRecord returns.
  recio::WriteRecord(4, "FIRST", 5);
  EXPECT_EQ(Slurp("OUTPUT.DAT"), "FIRST\r\n");
  recio::WriteRecord(4, " ", 1);
  // A record of length zero is still a record and leaves its CR LF.
  recio::WriteRecord(4, "", 0);
  recio::CloseUnit(4);
  EXPECT_EQ(Slurp("OUTPUT.DAT"), "FIRST\r\n \r\n\r\n");
  EXPECT_EQ(recio::FindUnit(4), nullptr);
}

TEST_F(UnitsInFolder, BlankRecordIsBlankCarriageReturnLineFeed) {
  recio::OpenUnit(7, "PLOT_DATA.DAT", recio::OpenStatus::Unknown);
  recio::WriteRecord(7, " ", 1);
  recio::CloseUnit(7);
  EXPECT_EQ(Slurp("PLOT_DATA.DAT"), std::string("\x20\x0D\x0A", 3));
}

TEST_F(UnitsInFolder, FileThatReceivesNoRecordKeepsItsBytes) {
  const std::string old = "250 .500\r\nno terminator at the end";
  Put("PLOT_DATA.DAT", old);
  // The cut waits for the first record, so opening and closing alone must neither shorten the file
  // nor add a line end to its last line.
  recio::OpenUnit(7, "PLOT_DATA.DAT", recio::OpenStatus::Unknown);
  recio::CloseUnit(7);
  EXPECT_EQ(Slurp("PLOT_DATA.DAT"), old);

  recio::OpenUnit(4, "OUTPUT.DAT", recio::OpenStatus::Unknown);
  EXPECT_TRUE(fs::exists("OUTPUT.DAT"));
  recio::CloseUnit(4);
  EXPECT_EQ(fs::file_size("OUTPUT.DAT"), 0u) << "created empty, no terminator alone";
}

TEST_F(UnitsInFolder, UnitIsNamedByItsFullPathWithoutBlanks) {
  Put("INPUT.DAT", "1\n");
  recio::OpenUnit(3, "  INPUT.DAT  ", recio::OpenStatus::Old);
  recio::Unit* unit = recio::FindUnit(3);
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(unit->Connected);
  EXPECT_EQ(std::string(unit->FileName), (fs::current_path() / "INPUT.DAT").string());
  EXPECT_EQ(unit->Device, recio::DeviceClass::File);
  EXPECT_TRUE(unit->IsDisk);
  // The open sets this flag even for an old file, before anything is written.
  EXPECT_TRUE(unit->TruncatePending);
  EXPECT_FALSE(unit->ReadOnly);
  EXPECT_EQ(unit->Number, 3);
}

TEST_F(UnitsInFolder, LineEndsReadAlike) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> records;
  };
  // One CR directly before LF or before the end of the file belongs to the line end, and any other
  // CR is data: "x", CR, CR, LF reads as "x", CR. The literal "\x1A" "a" is split because the hex
  // escape would otherwise take the "a" as a further digit.
  const Case cases[] = {
      {"LF", "2\n1\n", {"2", "1"}},
      {"CR LF", "2\r\n1\r\n", {"2", "1"}},
      {"no line end after the last record", "2\n1", {"2", "1"}},
      {"CR LF, then no line end", "2\r\n1", {"2", "1"}},
      {"CR at the very end", "2\r\n1\r", {"2", "1"}},
      {"CR elsewhere is a byte of the record", "a\rb\r\n\rc\n", {"a\rb", "\rc"}},
      {"empty records", "\n\r\n\n", {"", "", ""}},
      {"CR CR LF keeps one CR", "x\r\r\n", {"x\r"}},
      {"0x1A inside a record is a byte", "\x1A" "a\n", {"\x1A" "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("INPUT.DAT", c.bytes);
    recio::OpenUnit(3, "INPUT.DAT", recio::OpenStatus::Old);
    Records got = ReadToEnd(3);
    EXPECT_EQ(got.records, c.records);
    EXPECT_EQ(got.failure, 24);
    // The end of the file is no error of the system, so the code stays 0 beside the 24.
    EXPECT_EQ(got.code, 0);
    // Closed in each round, so that the next Put replaces a file that no unit holds open.
    recio::CloseUnit(3);
  }
}

TEST_F(UnitsInFolder, EndOfFileMarksAndEmptyFilesGiveEndOfFileWithoutCode) {
  struct Case {
    const char* what;
    std::string bytes;
    // How many reads must succeed before the 24. For "1", LF, 0x1A, LF that is one. In "0x1A, CR
    // LF, 2, LF" it is none, and the record "2" is never reached.
    std::size_t recordsBefore;
  };
  const Case cases[] = {
      {"empty file", "", 0},
      {"single 0x1A line", "\x1A\r\n2\n", 0},
      {"single 0x1A without line end", "\x1A", 0},
      {"0x1A after a record", "1\n\x1A\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("INPUT.DAT", c.bytes);
    recio::OpenUnit(3, "INPUT.DAT", recio::OpenStatus::Old);
    recio::Unit* unit = recio::FindUnit(3);
    ASSERT_NE(unit, nullptr);
    for (std::size_t k = 0; k < c.recordsBefore; ++k) {
      recio::LockUnit(unit->Lock);
      EXPECT_EQ(recio::TryReadRecord(*unit), 0);
      recio::UnlockUnit(unit->Lock);
    }
    recio::LockUnit(unit->Lock);
    EXPECT_EQ(recio::TryReadRecord(*unit), 24);
    EXPECT_EQ(unit->SystemErrorCode, 0);
    recio::UnlockUnit(unit->Lock);
    recio::CloseUnit(3);
  }
}

TEST_F(UnitsInFolder, LongRecordsReadAndWriteWhole) {
  // Records across the block size of 131,072 bytes and beyond several doublings of the buffer.
  const std::vector<std::size_t> lengths = {131070, 131071, 131072, 131073, 300001, 1100000, 3};
  std::string bytes;
  std::vector<std::string> expected;
  for (std::size_t length : lengths) {
    expected.push_back(Pattern(length));
    bytes += expected.back() + "\r\n";
  }
  Put("INPUT.DAT", bytes);
  recio::OpenUnit(3, "INPUT.DAT", recio::OpenStatus::Old);
  Records got = ReadToEnd(3);
  // An ASSERT, because the loop below indexes got.records by the expected count.
  ASSERT_EQ(got.records.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(got.records[k].size(), expected[k].size()) << k;
    // Compared inside EXPECT_TRUE, so that a failure does not print strings of up to a million
    // bytes.
    EXPECT_TRUE(got.records[k] == expected[k]) << k;
  }
  EXPECT_EQ(got.failure, 24);
  recio::CloseUnit(3);

  // The old content is longer than the roughly 1.9 million bytes written, so a missing cut would
  // leave a tail of "z".
  Put("OUTPUT.DAT", std::string(4000000, 'z'));
  recio::OpenUnit(4, "OUTPUT.DAT", recio::OpenStatus::Unknown);
  for (const std::string& record : expected) recio::WriteRecord(4, record.data(), record.size());
  recio::CloseUnit(4);
  EXPECT_TRUE(Slurp("OUTPUT.DAT") == bytes);
}

TEST_F(UnitsInFolder, CloseOfAnUnlistedUnitDoesNothingAndReopenReplaces) {
  // Number 5 was never opened, and closing it must simply return.
  recio::CloseUnit(5);
  Put("A.DAT", "a\n");
  Put("B.DAT", "b\n");
  recio::OpenUnit(3, "A.DAT", recio::OpenStatus::Old);
  // The second open of the same number takes the place of the first. The count over all slots must
  // be 1, which also relies on earlier tests having left no unit listed.
  recio::OpenUnit(3, "B.DAT", recio::OpenStatus::Old);
  Records got = ReadToEnd(3);
  EXPECT_EQ(got.records, std::vector<std::string>{"b"});
  int listed = 0;
  for (recio::Unit& unit : recio::Units().Slots) listed += unit.Listed ? 1 : 0;
  EXPECT_EQ(listed, 1);
  recio::CloseUnit(3);
  EXPECT_EQ(recio::FindUnit(3), nullptr);
}

TEST_F(UnitsInFolder, StatementWaitsForTheUnitsLock) {
  recio::OpenUnit(4, "OUTPUT.DAT", recio::OpenStatus::Unknown);
  recio::Unit* unit = recio::FindUnit(4);
  ASSERT_NE(unit, nullptr);
  // The main thread holds the lock before the writer exists, so the writer's statement cannot get
  // in first.
  recio::LockUnit(unit->Lock);
  std::atomic<bool> started{false}, done{false};
  std::thread writer([&] {
    started = true;
    recio::WriteRecord(4, "X", 1);
    done = true;
  });
  while (!started.load()) std::this_thread::yield();
  // Gives the writer ample chance to run into the lock. A statement that did not wait would very
  // likely be done by then.
  for (int k = 0; k < 2000; ++k) std::this_thread::yield();
  // Not an ASSERT: returning here would destroy a thread not yet joined, which ends the process,
  // and would leave the unit locked.
  EXPECT_FALSE(done.load());
  EXPECT_EQ(fs::file_size("OUTPUT.DAT"), 0u) << "nothing is written while another holds the unit";
  // Must come before the join, or both threads would wait for each other.
  recio::UnlockUnit(unit->Lock);
  writer.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(Slurp("OUTPUT.DAT"), "X\r\n");
  EXPECT_FALSE(recio::HeldByCallingThread(unit->Lock));
  EXPECT_EQ(unit->Lock.Owner.load(), 0u) << "the statement released the lock";
}

TEST(UnitLock, KnowsItsOwningThread) {
  recio::UnitLock lock;
  EXPECT_FALSE(recio::HeldByCallingThread(lock));
  recio::LockUnit(lock);
  EXPECT_TRUE(recio::HeldByCallingThread(lock));
  std::uintptr_t mine = recio::CurrentThreadToken();
  std::uintptr_t other = 0;
  // Starts as true, so the check below passes only if the other thread really asked and got false.
  bool otherSeesHeld = true;
  std::thread([&] {
    other = recio::CurrentThreadToken();
    // The lock is held at this moment, but by the main thread. The question is whether the caller
    // owns it, not whether it is taken.
    otherSeesHeld = recio::HeldByCallingThread(lock);
  }).join();
  // A token must not be 0, because an Owner of 0 marks a free lock.
  EXPECT_NE(mine, 0u);
  EXPECT_NE(other, 0u);
  EXPECT_NE(mine, other);
  EXPECT_FALSE(otherSeesHeld);
  recio::UnlockUnit(lock);
  EXPECT_FALSE(recio::HeldByCallingThread(lock));
}

TEST(UnitLock, WaiterGetsTheLockWhenItIsReleased) {
  recio::UnitLock lock;
  // 0 until the waiter runs, 1 just before it asks for the lock, 2 once it has it. Staying at 1
  // while the main thread holds the lock shows the wait, and 2 after the join shows that the
  // release let it through.
  std::atomic<int> stage{0};
  recio::LockUnit(lock);
  std::thread waiter([&] {
    stage = 1;
    recio::LockUnit(lock);  // yields until the main thread lets go
    stage = 2;
    recio::UnlockUnit(lock);
  });
  while (stage.load() == 0) std::this_thread::yield();
  for (int k = 0; k < 1000; ++k) std::this_thread::yield();
  EXPECT_EQ(stage.load(), 1);
  recio::UnlockUnit(lock);
  waiter.join();
  EXPECT_EQ(stage.load(), 2);
}

}  // namespace
