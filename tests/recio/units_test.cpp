// Units and record files, on real files in a fresh temporary folder per test. Statements that
// end the process run in units_probe, a child process; the checks read its exit status, its
// standard streams and the files it leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/platform.hpp"
#include "recio/units.hpp"
#include "units_support.hpp"

namespace {

using namespace units_support;

// The line that quotes the system's text before a report about a name too long.
#ifdef _WIN32
// The full path is measured against the Windows limit before any open: the system has no say.
const std::string NameTooLongSystemLine;
#else
// The text comes from strerror at run time instead of being spelled out, so the expectation
// follows the wording of the C library the tests run on.
const std::string NameTooLongSystemLine =
    std::string("forrtl: ") + std::strerror(ENAMETOOLONG) + "\n";
#endif

// ---------------------------------------------------------------------------------------------
// Whole statements in a child process
// ---------------------------------------------------------------------------------------------

class UnitsProbe : public ::testing::Test {
 protected:
  // Probe arguments carry the bare name, while the reports are expected to name the file with its
  // folder in front; this builds that second form for the comparisons.
  std::string In(const std::string& name) const { return (folder_ / name).string(); }
  TempFolder folder_;
};

TEST_F(UnitsProbe, MissingInputGivesFileNotFoundAndCreatesNothing) {
  // The first open ends the process, so the open of unit 4 is not reached. Its "unknown" status
  // would otherwise have been free to create OUTPUT.DAT, which the check for an empty folder would
  // notice.
  ProbeResult r = RunProbe(folder_.path(), {"open", "3", "INPUT.DAT", "old", "open", "4",
                                            "OUTPUT.DAT", "unknown"});
  // The exit status of a severe error is the number of its message, here and in the tests below.
  EXPECT_EQ(r.status, 29);
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (29): file not found, unit 3, file " +
                                      In("INPUT.DAT") + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

// A severe error ends the process, so each case gets a probe of its own, all in the one folder
// prepared here.
TEST_F(UnitsProbe, OpenFailuresByTheirNumber) {
  fs::create_directory(folder_ / "DIRECTORY.DAT");
  Put(folder_ / "PLAIN", "x");
  const std::string underMissing = (fs::path("NODIR") / "OUTPUT.DAT").string();
  const std::string underFile = (fs::path("PLAIN") / "OUTPUT.DAT").string();
#ifndef _WIN32
  // The link names itself, so following it never arrives at a file and the system gives up with
  // ELOOP.
  fs::create_symlink("LOOP.DAT", folder_ / "LOOP.DAT");
  // A socket in the file system opens as no device.
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = In("SOCKET.DAT");
  // sun_path is an array of fixed size and strcpy checks nothing. The strict comparison keeps one
  // byte for the terminating null, so a temporary folder with a very long path stops the test here
  // instead of overrunning the array.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // It is bind that creates SOCKET.DAT in the folder. The descriptor is held until the cases have
  // run.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
#endif
  struct Case {
    std::string name;
    std::string status;
    bool unprivileged;  // POSIX only
    int number;
    std::string systemText;  // the line before the message, when a code is left
  };
  const Case cases[] = {
      {"DIRECTORY.DAT", "old", false, 9, ""},
      {underMissing, "unknown", false, 29, ""},
      {underFile, "unknown", false, 29, ""},
#ifndef _WIN32
      {"DIRECTORY.DAT", "unknown", true, 9, ""},
      {"SOCKET.DAT", "old", false, 42, ""},
      {"LOOP.DAT", "unknown", false, 30, std::strerror(ELOOP)},
#endif
  };
  // The text for each number used in the cases. The lookup below uses at(), which throws for a
  // missing key, so a case with a new number needs an entry here too.
  const std::map<int, std::string> openTexts = {{9, "permission to access file denied"},
                                                {29, "file not found"},
                                                {30, "open failure"},
                                                {42, "no such device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.status);
    ProbeOptions options;
#ifndef _WIN32
    options.unprivileged = c.unprivileged;
#endif
    ProbeResult r = RunProbe(folder_.path(), {"open", "3", c.name, c.status}, options);
    EXPECT_EQ(r.status, c.number);
    std::string text = openTexts.at(c.number);
    std::string expected = "forrtl: severe (" + std::to_string(c.number) + "): " + text +
                           ", unit 3, file " + In(c.name) + "\n";
    // When a system code is left, its text stands on a line of its own before the report, so two
    // lines are compared instead of one. For LOOP.DAT that is the ELOOP text, then "severe (30)".
    if (!c.systemText.empty()) expected = "forrtl: " + c.systemText + "\n" + expected;
    EXPECT_EQ(FirstLines(r.err, c.systemText.empty() ? 1 : 2), expected);
  }
#ifndef _WIN32
  close(sock);
#endif
  // An open with status "unknown" may create a file, but not the folder that the name puts it in.
  EXPECT_FALSE(fs::exists(folder_ / "NODIR"));
}

#ifndef _WIN32
// Limits, permissions and descriptors of POSIX's own (the Windows program's read-only files are
// tested against the program itself)

TEST_F(UnitsProbe, TooManyOpenFilesGivesOpenFailureWithoutCode) {
  // Descriptors are numbered from 0, so a limit of 3 allows 0, 1 and 2, which the standard streams
  // already hold, and the open can get no descriptor. The report is expected as the very first
  // line, with no line of system text before it.
  ProbeResult r = RunProbe(folder_.path(), {"nofile", "3", "open", "4", "OUTPUT.DAT", "unknown"});
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (30): open failure, unit 4, file " +
                                      In("OUTPUT.DAT") + "\n");
}

TEST_F(UnitsProbe, ReadOnlyInputReadsAndReadOnlyOutputRefusesItsFirstWrite) {
  Put(folder_ / "INPUT.DAT", "2\r\n1\r\n");
  Put(folder_ / "OUTPUT.DAT", "OLD RESULTS\r\n");
  fs::permissions(folder_ / "INPUT.DAT", fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
  fs::permissions(folder_ / "OUTPUT.DAT", fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
  // The superuser may write to a file whatever its permission bits say, so the probe has to run
  // without privileges for the read-only modes to count.
  ProbeOptions nobody;
  nobody.unprivileged = true;
  // Opening the read-only OUTPUT.DAT succeeds; it is the write to unit 4 that is refused. That
  // write stands last because it ends the process, and the statements before it show that the
  // other units work until then.
  ProbeResult r = RunProbe(folder_.path(),
                           {"open", "3", "INPUT.DAT", "old", "open", "4", "OUTPUT.DAT", "unknown",
                            "open", "7", "PLOT_DATA.DAT", "unknown", "readall", "3", "write", "7",
                            "1 .000", "write", "-1", "BANNER", "write", "4", "BANNER"},
                           nobody);
  EXPECT_EQ(r.status, 47);
  // readall closes its list with the number that ended it, 24 for end-of-file, and the system's
  // error code, 0 because no system call failed.
  EXPECT_EQ(r.out, Lines({"2", "1", "END 24 0", "BANNER"}));
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (47): write to READONLY file, unit 4, file " +
                                      In("OUTPUT.DAT") + "\n");
  // The old content proves two things: the open did not empty the file, and the refused write left
  // nothing in it.
  EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), "OLD RESULTS\r\n");
  EXPECT_EQ(Slurp(folder_ / "PLOT_DATA.DAT"), "1 .000\r\n");
}

#endif

TEST_F(UnitsProbe, SecondProcessInTheSameFolderNeverTouchesTheFirstsFiles) {
  Put(folder_ / "INPUT.DAT", "2\n1\n");
  // The holder stops at "wait" with both units open and one record written, and goes on to write
  // END only after its standard input has ended.
  Child holder = StartProbe(folder_.path(),
                            {"open", "3", "INPUT.DAT", "old", "open", "4", "OUTPUT.DAT",
                             "unknown", "write", "4", "FIRST RUN", "wait", "write", "4", "END"},
                            {});
  std::string ready;
  char byte;
  // Waiting for READY makes sure that the holder has opened and written its files before the
  // second probe starts. The loop also stops when no further byte can be read, so a holder that
  // died early fails the assertion instead of hanging the test.
  while (ready.find("READY\r\n") == std::string::npos && ReadByte(holder, byte)) {
    ready += byte;
  }
  ASSERT_EQ(ready, "READY\r\n");

  // The second probe's open of OUTPUT.DAT gives no error although the holder has the file; the
  // unit is treated as read-only, and the failure, 47, comes with its first write.
  ProbeResult second = RunProbe(folder_.path(), {"open", "3", "INPUT.DAT", "old", "open", "4",
                                                 "OUTPUT.DAT", "unknown", "readall", "3",
                                                 "write", "4", "SECOND RUN"});
  EXPECT_EQ(second.status, 47);
  EXPECT_EQ(second.out, Lines({"2", "1", "END 24 0"})) << "the input is shared for reading";
  EXPECT_EQ(FirstLines(second.err, 1),
            "forrtl: severe (47): write to READONLY file, unit 4, file " + In("OUTPUT.DAT") +
                "\n");
  // The holder is released only now, so its second record is written after the other process has
  // come and gone. The file must then hold its two records and no trace of SECOND RUN.
  ProbeResult first = FinishProbe(holder);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), Lines({"FIRST RUN", "END"}));
}

#ifndef _WIN32
TEST_F(UnitsProbe, RefusedWritesGiveErrorDuringWriteWithTheSystemsText) {
  {
    ProbeOptions full;
    // On Linux, /dev/full can be opened like a file but refuses writes with ENOSPC, a full disk
    // without having to fill one.
    full.stdoutPath = "/dev/full";
    ProbeResult r = RunProbe(folder_.path(), {"write", "-1", "BANNER"}, full);
    EXPECT_EQ(r.status, 38);
    EXPECT_EQ(FirstLines(r.err, 2), std::string("forrtl: ") + std::strerror(ENOSPC) +
                                        "\nforrtl: severe (38): error during write, unit -1, "
                                        "file CONOUT$\n");
  }
  {
    // The limit of 10 bytes is used up exactly by the first record: 8 characters and the 2 bytes
    // of CR LF. The second record starts at the limit and is refused with EFBIG; the probe ignores
    // SIGXFSZ, which would otherwise kill it before it could report.
    ProbeResult r = RunProbe(folder_.path(), {"fsize", "10", "open", "4", "OUTPUT.DAT", "unknown",
                                              "write", "4", "12345678", "write", "4", "ABCDEFG"});
    EXPECT_EQ(r.status, 38);
    EXPECT_EQ(FirstLines(r.err, 2), std::string("forrtl: ") + std::strerror(EFBIG) +
                                        "\nforrtl: severe (38): error during write, unit 4, "
                                        "file " + In("OUTPUT.DAT") + "\n");
    EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), "12345678\r\n");
  }
}

TEST_F(UnitsProbe, RefusedReadGivesErrorDuringReadWithTheSystemsText) {
  // Offset 0 of a process's memory is never mapped: the read is refused with EIO.
  ProbeResult r = RunProbe(folder_.path(), {"open", "3", "/proc/self/mem", "old", "read", "3"});
  EXPECT_EQ(r.status, 39);
  EXPECT_EQ(FirstLines(r.err, 2), std::string("forrtl: ") + std::strerror(EIO) +
                                      "\nforrtl: severe (39): error during read, unit 3, file "
                                      "/proc/self/mem\n");
}

#endif

TEST_F(UnitsProbe, EndOfFileDuringRead) {
  // The file is not empty: it holds the byte 0x1A (Ctrl-Z, the end mark of DOS text files) and a
  // line feed. The read must report the end of the file, not deliver a record of one character.
  Put(folder_ / "INPUT.DAT", "\x1A\n");
  ProbeResult r = RunProbe(folder_.path(), {"open", "3", "INPUT.DAT", "old", "read", "3"});
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (24): end-of-file during read, unit 3, file " +
                                      In("INPUT.DAT") + "\n");
}

#ifndef _WIN32
// Standard descriptors closed or made into packet pipes
TEST_F(UnitsProbe, ClosedStandardOutputDropsTheConsoleRecordsAndFilesAreComplete) {
  // The files are opened before the console's first record: had one of them taken descriptor 1,
  // the console's records would land in it.
  Put(folder_ / "INPUT.DAT", "2\n1\n");
  ProbeOptions closed;
  // POSIX gives an open the lowest free descriptor. With 0 and 1 closed, INPUT.DAT and OUTPUT.DAT
  // would receive just these, so "secure" has to come first among the probe's arguments.
  closed.closed = {0, 1};
  ProbeResult r = RunProbe(folder_.path(),
                           {"secure", "open", "3", "INPUT.DAT", "old", "open", "4", "OUTPUT.DAT",
                            "unknown", "open", "7", "PLOT_DATA.DAT", "unknown", "write", "-1",
                            "BANNER", "write", "4", "BANNER", "readall", "3", "write", "7",
                            "1 .000", "write", "-1", "MORE", "write", "4", "MORE", "close", "3",
                            "close", "4", "close", "7", "close", "-1"},
                           closed);
  // Console records without a destination are dropped silently: they neither fail nor end the
  // process.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), Lines({"BANNER", "MORE"}));
  EXPECT_EQ(Slurp(folder_ / "PLOT_DATA.DAT"), Lines({"1 .000"}));
  EXPECT_EQ(Slurp(folder_ / "INPUT.DAT"), "2\n1\n");
}

TEST_F(UnitsProbe, ClosedStandardErrorIsNotTakenByAFile) {
  // A message written while standard error is closed must not land in OUTPUT.DAT.
  ProbeOptions closed;
  // Here 0 stays open, so 1 and 2 are the lowest free descriptors. The read of unit 5, which was
  // never opened, is there to provoke a message while standard error is closed.
  closed.closed = {1, 2};
  ProbeResult r = RunProbe(folder_.path(),
                           {"secure", "open", "4", "OUTPUT.DAT", "unknown", "write", "4", "X",
                            "read", "5"},
                           closed);
  // The message itself is lost, so the exit status is what shows that the error was raised.
  EXPECT_EQ(r.status, 39);
  EXPECT_EQ(Slurp(folder_ / "OUTPUT.DAT"), "X\r\n");
}

#endif

TEST_F(UnitsProbe, StandardOutputOnADiskFileIsCutBehindItsFirstRecord) {
  // The old content is far longer than the new: the three records with their CR LF take 7, 3 and 7
  // bytes, 17 in all. If the file were not cut, '#' characters would remain behind them.
  Put(folder_ / "CONSOLE.TXT", std::string(1000, '#'));
  ProbeOptions toFile;
  toFile.stdoutPath = In("CONSOLE.TXT");
  ProbeResult r = RunProbe(folder_.path(), {"write", "-1", "FIRST", "write", "-1", " ", "close",
                                            "-1", "write", "-1", "AGAIN"},
                           toFile);
  EXPECT_EQ(r.status, 0);
  // The console unit reconnected after its close is cut again at its new first record, which
  // lies behind the records before it.
  EXPECT_EQ(Slurp(folder_ / "CONSOLE.TXT"), Lines({"FIRST", " ", "AGAIN"}));
}

#ifndef _WIN32
TEST_F(UnitsProbe, EachRecordGoesOutWithItsTerminatorInOneWrite) {
  ProbeOptions packets;
  // A packet pipe keeps the boundaries between writes: one read returns the bytes of one write at
  // most, even when the buffer has room for more.
  packets.packetStdout = true;
  Child child = StartProbe(folder_.path(), {"write", "-1", "FIRST RECORD", "write", "-1", "",
                                            "long", "-1", "4000"},
                           packets);
  std::vector<std::string> writes;
  char packet[65536];
  ssize_t got;
  // Each element of writes is thus one write of the child. The loop ends when read returns 0, once
  // the writing end of the pipe is closed, or a negative value on an error.
  while ((got = read(child.stdoutRead, packet, sizeof packet)) > 0) {
    writes.emplace_back(packet, static_cast<std::size_t>(got));
  }
  ProbeResult r = FinishProbe(child);
  EXPECT_EQ(r.status, 0);
  // A terminator written separately would appear as an element of its own. The long record makes
  // 4002 bytes with its CR LF, below Linux's PIPE_BUF of 4096; a longer write would be split into
  // several packets even if made in one call.
  EXPECT_EQ(writes, (std::vector<std::string>{"FIRST RECORD\r\n", "\r\n", Pattern(4000) + "\r\n"}));
}

#endif

// A name too long for the open, the warning it gives, and the name the unit keeps.
const std::string LongName(300, 'N');
// The wording is expected on POSIX systems as well, although the limit it mentions is that of
// Windows.
const std::string NameTooLongWarning =
    "forrtl: warning (770): File-path is longer than Windows limit of 260\n";

std::string KeptLongName(const fs::path& folder) {
#ifdef _WIN32
  // GetFullPathNameA forms no full path longer than MAX_PATH: the unit keeps the name as given.
  (void)folder;
  return LongName;
#else
  // The name is joined to the folder although no file was opened; later reports on the unit show
  // this form.
  return (folder / LongName).string();
#endif
}

TEST_F(UnitsProbe, NameTooLongWarnsAndLaterStatementsOnTheUnitAreReported) {
  const std::string& name = LongName;
  const std::string& warning = NameTooLongWarning;
  const std::string& system = NameTooLongSystemLine;
  const std::string named = KeptLongName(folder_.path());
  // The two lengths break different limits on Linux: 300 characters exceed the usual 255 for one
  // component, 9000 also the 4096 for a whole path. The whole of standard error is compared, so
  // the close must add nothing to the warning.
  for (const std::string& tooLong : {name, std::string(9000, 'L')}) {
    ProbeResult r = RunProbe(folder_.path(), {"open", "4", tooLong, "unknown", "close", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);
  }
  {
    // The record ON, written between the failed open and the write to unit 4, shows that the
    // program runs on after the warning and stops only at a statement that needs the file.
    ProbeResult r = RunProbe(folder_.path(), {"open", "4", name, "unknown", "write", "-1", "ON",
                                              "write", "4", "LOST?"});
    EXPECT_EQ(r.status, 38);
    EXPECT_EQ(r.out, "ON\r\n");
    // The lines are the warning from the open, the system's text where the platform has one, and
    // the report: three, or two without the system's text.
    EXPECT_EQ(FirstLines(r.err, system.empty() ? 2 : 3), warning + system +
                                        "forrtl: severe (38): error during write, unit 4, file " +
                                        named + "\n");
  }
  {
    ProbeResult r = RunProbe(folder_.path(), {"open", "3", name, "old", "read", "3"});
    EXPECT_EQ(r.status, 39);
    EXPECT_EQ(FirstLines(r.err, system.empty() ? 2 : 3), warning + system +
                                        "forrtl: severe (39): error during read, unit 3, file " +
                                        named + "\n");
  }
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

// A close leaves its slot as an open finds a new one: the next open that takes the slot and
// stops with the warning leaves a unit with no file, and a statement on it is reported with the
// open's own system text, not as a failure of the file that was closed.
TEST_F(UnitsProbe, ASlotFreedByACloseIsReusedWithoutItsFile) {
  const std::string& name = LongName;
  const std::string named = KeptLongName(folder_.path());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  // Both cases open, write and close FIRST.DAT before the open that only warns. The first opens
  // the same number again; the second frees unit 7 and then opens unit 3, so that the slot changes
  // its number.
  const Case cases[] = {
      {"the same number, written",
       {"open", "4", "FIRST.DAT", "unknown", "write", "4", "X", "close", "4", "open", "4", name,
        "unknown", "write", "4", "LOST?"},
       38, "forrtl: severe (38): error during write, unit 4, file " + named + "\n"},
      {"another number, read",
       {"open", "7", "FIRST.DAT", "unknown", "write", "7", "X", "close", "7", "open", "3", name,
        "old", "read", "3"},
       39, "forrtl: severe (39): error during read, unit 3, file " + named + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeResult r = RunProbe(folder_.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(FirstLines(r.err, NameTooLongSystemLine.empty() ? 2 : 3),
              NameTooLongWarning + NameTooLongSystemLine + c.line);
    // FIRST.DAT must keep its single record: a slot that still held the closed file could let
    // LOST? through to it.
    EXPECT_EQ(Slurp(folder_ / "FIRST.DAT"), "X\r\n");
  }
}

#ifndef _WIN32
TEST_F(UnitsProbe, CurrentFolderTooDeepForTheFullPathWarns) {
  // A current folder whose full path is accepted, with no room left for "/OUTPUT.DAT".
  fs::path deep = folder_.path();
  // "/OUTPUT.DAT" has 11 characters, so wanted is 4096 - 11 + 4 = 4089. The folder alone stays
  // below 4096, but with the file name the path comes to 4100.
  const std::size_t wanted = 4096 - std::string("/OUTPUT.DAT").size() + 4;
  while (deep.string().size() + 201 <= wanted) deep /= std::string(200, 'd');
  // Each turn of the loop adds 201 characters, a separator and 200 letters, and leaves fewer than
  // 201 for the last separator and component. Splitting the path this way keeps every added
  // component below the usual limit of 255.
  deep /= std::string(wanted - deep.string().size() - 1, 'e');
  ASSERT_EQ(deep.string().size(), wanted);
  fs::create_directories(deep);
  ProbeResult r = RunProbe(deep, {"open", "4", "OUTPUT.DAT", "unknown", "write", "-1", "ON",
                                  "write", "4", "X"});
  EXPECT_EQ(r.status, 38);
  EXPECT_EQ(r.out, "ON\r\n");
  EXPECT_EQ(FirstLines(r.err, 3),
            "forrtl: warning (770): File-path is longer than Windows limit of 260\n"
            "forrtl: " + std::string(std::strerror(ENAMETOOLONG)) + "\n"
            "forrtl: severe (38): error during write, unit 4, file " + deep.string() +
                "/OUTPUT.DAT\n");
  EXPECT_TRUE(fs::is_empty(deep));
}

#endif

TEST_F(UnitsProbe, StatementsOnUnitsNeverOpenedAreReported) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstLine;
  };
  // A write or read on a unit that was never opened is a severe error, with "Unknown", quotes
  // included, in place of a file name. Closing such a unit is allowed and prints nothing.
  const Case cases[] = {
      {{"write", "5", "X"}, 38, "forrtl: severe (38): error during write, unit 5, file \"Unknown\"\n"},
      {{"read", "5"}, 39, "forrtl: severe (39): error during read, unit 5, file \"Unknown\"\n"},
      {{"close", "5"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProbeResult r = RunProbe(folder_.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(FirstLines(r.err, 1), c.firstLine);
  }
}

#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro for the address sanitizer, while Clang is asked through __has_feature. That
// question needs an #if of its own, because a preprocessor without __has_feature could not parse
// it as part of the #elif.
#define UNITS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNITS_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(UnitsProbe, InputBufferThatCannotGrowGivesInsufficientMemory) {
#if defined(UNITS_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  // Under 60 MiB of address space the buffer can double up to 32 MiB but not to 64 MiB.
  const std::string limit = std::to_string(60u << 20);
  // The record of 20 MiB does not fit in 16 MiB, so the buffer has to reach 32 MiB, which the
  // limit still allows.
  Put(folder_ / "INPUT.DAT", std::string(20u << 20, '7') + "\n");
  // "length" prints only the size of the record. "read" would copy the record into a string first,
  // and that copy would count against the same limit.
  ProbeResult fits = RunProbe(folder_.path(),
                              {"memory", limit, "open", "3", "INPUT.DAT", "old", "length", "3"});
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.out, std::to_string(20u << 20) + "\r\n");
  // At 48 MiB the record outgrows a buffer of 32 MiB, and the next doubling, 64 MiB, is by itself
  // more than the 60 MiB of address space.
  Put(folder_ / "INPUT.DAT", std::string(48u << 20, '7'));
  ProbeResult r = RunProbe(folder_.path(),
                           {"memory", limit, "open", "3", "INPUT.DAT", "old", "length", "3"});
  EXPECT_EQ(r.status, 41);
  // Unlike the errors of open, read and write, this message names neither unit nor file.
  EXPECT_EQ(FirstLines(r.err, 1), "forrtl: severe (41): insufficient virtual memory\n");
}
#endif

}  // namespace
