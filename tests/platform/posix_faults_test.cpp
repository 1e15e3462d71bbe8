// What real systems do and no local file system does on demand, fed to the POSIX file layer and
// the units through the layer's table of system calls: interrupted, short and empty writes, a
// full disk in the middle of a record, failed reads and closes, refused opens. Each row ends with
// the message the statement gave, the system code shown before it, and the file's bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/system_calls.hpp"
#include "recio/units.hpp"
#include "units_support.hpp"

namespace {

using platform::posix::SystemCalls;
using units_support::Slurp;
using units_support::Put;

// ---------------------------------------------------------------------------------------------
// The scripted system calls
// ---------------------------------------------------------------------------------------------

enum class Call { Open, Read, Write, Close, Ftruncate, LockFile };

// One step of a script: the next call of its kind fails with error, or, for a write, passes on
// at most limit bytes (0 with no error: the write takes nothing and reports 0).
struct Step {
  Call call;
  int error = 0;
  std::size_t limit = 0;
};
Step Fail(Call call, int error) { return {call, error, 0}; }
Step Short(std::size_t limit) { return {Call::Write, 0, limit}; }
Step Zero() { return {Call::Write, 0, 0}; }

std::vector<Step> script;
std::size_t nextStep = 0;
std::vector<std::size_t> writeSizes;  // the count of every write the layer asked for

// The step for this call when the script's next step is of its kind, else null: the call then
// goes to the system.
const Step* Take(Call call) {
  if (nextStep >= script.size() || script[nextStep].call != call) return nullptr;
  return &script[nextStep++];
}

const SystemCalls& Real() { return platform::posix::RealSystemCalls(); }

int FailWith(int error) {
  errno = error;
  return -1;
}

const SystemCalls scripted = {
    [](const char* path, int flags, mode_t mode) {
      if (const Step* step = Take(Call::Open)) return FailWith(step->error);
      return Real().Open(path, flags, mode);
    },
    [](int fd, void* into, std::size_t count) -> ssize_t {
      if (const Step* step = Take(Call::Read)) return FailWith(step->error);
      return Real().Read(fd, into, count);
    },
    [](int fd, const void* bytes, std::size_t count) -> ssize_t {
      writeSizes.push_back(count);
      const Step* step = Take(Call::Write);
      if (step == nullptr) return Real().Write(fd, bytes, count);
      if (step->error != 0) return FailWith(step->error);
      if (step->limit == 0) return 0;
      return Real().Write(fd, bytes, std::min(count, step->limit));
    },
    [](int fd) {
      if (const Step* step = Take(Call::Close)) {
        Real().Close(fd);  // released all the same, as a failed close releases it
        return FailWith(step->error);
      }
      return Real().Close(fd);
    },
    [](int fd, off_t length) {
      if (const Step* step = Take(Call::Ftruncate)) return FailWith(step->error);
      return Real().Ftruncate(fd, length);
    },
    [](int fd, off_t offset, int whence) { return Real().Lseek(fd, offset, whence); },
    [](int fd, struct stat* info) { return Real().Fstat(fd, info); },
    [](int fd, int command, struct flock* lock) {
      if (const Step* step = Take(Call::LockFile)) return FailWith(step->error);
      return Real().LockFile(fd, command, lock);
    },
};

class PosixFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    script.clear();
    nextStep = 0;
    writeSizes.clear();
    platform::posix::ReplaceSystemCallsForTest(scripted);
  }
  void TearDown() override { platform::posix::ReplaceSystemCallsForTest(Real()); }
  units_support::TempFolder folder;
};

// ---------------------------------------------------------------------------------------------
// The table of faults
// ---------------------------------------------------------------------------------------------

const std::string First = "FIRST RECORD OF THE RUN";
const std::string Second = "SECOND RECORD, LONGER THAN THE SHORT WRITES";
const std::string Earlier = "A RECORD OF AN EARLIER RUN\r\n";
const std::string Input = "1\r\n2\r\n";

// What the child does before the script is armed and what it does after.
enum class Act {
  WriteSecondRecord,  // unit 4 opened, First written; then Second
  WriteFirstRecord,   // unit 4 opened on Earlier; then First (with the truncation behind it)
  OpenAndWrite,       // the file holds Earlier; then unit 4 opened and First written
  ReadFirstRecord,    // unit 3 opened on Input; then its first record read
  CloseUnit,          // unit 4 opened, First written; then closed
};

struct FaultRow {
  const char* name;
  Act act;
  std::vector<Step> steps;
  int number;         // the message the statement ends with; 0 when it completes
  const char* text;   // the message's text before its unit and file
  int code;           // the system code shown before the message; 0 for none
  std::string file;   // the file's bytes afterwards
};

const std::string Records = First + "\r\n" + Second + "\r\n";

const FaultRow faultRows[] = {
    {"EINTR before the write", Act::WriteSecondRecord, {Fail(Call::Write, EINTR)}, 0, "", 0,
     Records},
    {"EINTR in the middle of the write", Act::WriteSecondRecord,
     {Short(7), Fail(Call::Write, EINTR), Fail(Call::Write, EINTR)}, 0, "", 0, Records},
    {"short writes", Act::WriteSecondRecord, {Short(1), Short(2), Short(3), Short(10)}, 0, "", 0,
     Records},
    {"a write of zero bytes", Act::WriteSecondRecord, {Zero()}, 38, "error during write", EIO,
     First + "\r\n"},
    // The part that went out is taken back: the file ends at its last whole record.
    {"ENOSPC after part of the record", Act::WriteSecondRecord,
     {Short(9), Fail(Call::Write, ENOSPC)}, 38, "error during write", ENOSPC, First + "\r\n"},
    {"EFBIG, the file-size limit, after part of the record", Act::WriteSecondRecord,
     {Short(30), Fail(Call::Write, EFBIG)}, 38, "error during write", EFBIG, First + "\r\n"},
    {"EIO on the truncation behind the first record", Act::WriteFirstRecord,
     {Fail(Call::Ftruncate, EIO)}, 38, "error during write", EIO,
     First + "\r\n" + Earlier.substr(First.size() + 2)},
    {"EROFS on open: read-only, refused at the first write", Act::OpenAndWrite,
     {Fail(Call::Open, EROFS)}, 47, "write to READONLY file", 0, Earlier},
    {"EPERM on both opens", Act::OpenAndWrite, {Fail(Call::Open, EPERM), Fail(Call::Open, EPERM)},
     9, "permission to access file denied", 0, Earlier},
    {"a sharing refusal: the second open is read-only", Act::OpenAndWrite,
     {Fail(Call::LockFile, EAGAIN)}, 47, "write to READONLY file", 0, Earlier},
    {"EIO on read", Act::ReadFirstRecord, {Fail(Call::Read, EIO)}, 39, "error during read", EIO,
     Input},
    {"EIO on close", Act::CloseUnit, {Fail(Call::Close, EIO)}, 28, "CLOSE error", EIO,
     First + "\r\n"},
};

void Write(std::int32_t unit, const std::string& record) {
  recio::WriteRecord(unit, record.data(), record.size());
}

// Runs in the child of the death test; ends it with 0 when the statement completes.
[[noreturn]] void RunRow(const FaultRow& row, const std::string& path) {
  auto arm = [&] { script = row.steps; };
  switch (row.act) {
    case Act::WriteSecondRecord:
      recio::OpenUnit(4, path.c_str(), recio::OpenStatus::Unknown);
      Write(4, First);
      arm();
      Write(4, Second);
      break;
    case Act::WriteFirstRecord:
      recio::OpenUnit(4, path.c_str(), recio::OpenStatus::Unknown);
      arm();
      Write(4, First);
      break;
    case Act::OpenAndWrite:
      arm();
      recio::OpenUnit(4, path.c_str(), recio::OpenStatus::Unknown);
      Write(4, First);
      break;
    case Act::ReadFirstRecord:
      recio::OpenUnit(3, path.c_str(), recio::OpenStatus::Old);
      arm();
      recio::ReadRecord(3);
      break;
    case Act::CloseUnit:
      recio::OpenUnit(4, path.c_str(), recio::OpenStatus::Unknown);
      Write(4, First);
      arm();
      recio::CloseUnit(4);
      break;
  }
  // Every step of the script must have been used, or the row did not test what it says.
  std::_Exit(nextStep == script.size() ? 0 : 99);
}

TEST_F(PosixFaults, EachFaultEndsWithItsMessageAndLosesOrRepeatsNoByte) {
  for (const FaultRow& row : faultRows) {
    SCOPED_TRACE(row.name);
    const std::string path = (folder.path() / "FAULT.DAT").string();
    std::filesystem::remove(path);
    if (row.act == Act::ReadFirstRecord) Put(path, Input);
    if (row.act == Act::WriteFirstRecord || row.act == Act::OpenAndWrite) Put(path, Earlier);

    std::string expected;
    if (row.number != 0) {
      if (row.code != 0) expected = std::string("forrtl: ") + std::strerror(row.code) + "\n";
      const int unit = row.act == Act::ReadFirstRecord ? 3 : 4;
      expected += "forrtl: severe (" + std::to_string(row.number) + "): " + row.text +
                  ", unit " + std::to_string(unit) + ", file " + path + "\n";
    }
    EXPECT_EXIT(RunRow(row, path), ::testing::ExitedWithCode(row.number),
                ::testing::Matcher<const std::string&>(expected));
    EXPECT_EQ(Slurp(path), row.file);
  }
}

// ---------------------------------------------------------------------------------------------
// Record lengths and the writes they take
// ---------------------------------------------------------------------------------------------

struct PieceRow {
  std::size_t length;
  std::vector<std::size_t> writes;
};

// A record of up to 131,072 bytes goes out with its CR LF in one write; a longer one in pieces
// of at most 131,072 bytes.
TEST_F(PosixFaults, ARecordUpToTheBlockGoesOutInOneWriteWithItsTerminator) {
  const PieceRow rows[] = {
      {0, {2}},
      {97, {99}},
      {131071, {131073}},
      {131072, {131074}},
      {131073, {131072, 3}},
      {300000, {131072, 131072, 37858}},
  };
  for (const PieceRow& row : rows) {
    SCOPED_TRACE(row.length);
    const std::string path = (folder.path() / "PIECES.DAT").string();
    std::filesystem::remove(path);
    const std::string record = units_support::Pattern(row.length);
    recio::OpenUnit(4, path.c_str(), recio::OpenStatus::Unknown);
    writeSizes.clear();
    Write(4, record);
    const std::vector<std::size_t> writes = writeSizes;
    recio::CloseUnit(4);
    EXPECT_EQ(writes, row.writes);
    EXPECT_EQ(Slurp(path), record + "\r\n");
  }
}

// A write interrupted after a piece of a long record carries on from the first byte not written.
TEST_F(PosixFaults, AnInterruptedPieceCarriesOnWhereItStopped) {
  const std::string path = (folder.path() / "PIECES.DAT").string();
  const std::string record = units_support::Pattern(200000);
  recio::OpenUnit(4, path.c_str(), recio::OpenStatus::Unknown);
  script = {Short(1000), Fail(Call::Write, EINTR), Short(5)};
  writeSizes.clear();
  Write(4, record);
  recio::CloseUnit(4);
  EXPECT_EQ(nextStep, script.size());
  EXPECT_EQ(writeSizes, (std::vector<std::size_t>{131072, 130072, 130072, 130067, 68930}));
  EXPECT_EQ(Slurp(path), record + "\r\n");
}

}  // namespace
