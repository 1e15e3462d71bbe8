// The Windows platform layer, called directly: files and their failures, the standard streams,
// error descriptions, the clocks and console events (its faults, stack walks and exit are in
// windows_faults_test.cpp). Each test works in a fresh folder of its own; whatever ends a
// process runs in a death test.
#include <gtest/gtest.h>

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/write_loop.hpp"
#include "runtime/start.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Access;
using platform::Disposition;
using platform::FailureClass;
using platform::Handle;
using platform::Sharing;

using test_files::Put;
using test_files::Slurp;

// A fresh folder per test, made the current directory for the length of the test.
class WindowsPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id matters for death tests: on Windows the child is a new process that runs this
    // set-up again, so it gets a folder apart from its parent's.
    folder_ = fs::temp_directory_path() /
              ("malvorine-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount64()) + "-" + info->name());
    fs::create_directories(folder_);
    // Remembered before the change, since the tear-down has to go back there.
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    // Windows does not remove a folder that is some process's current directory, so the test has
    // to leave it before the removal.
    fs::current_path(previous_);
    std::error_code ignored;
    // Read-only files would otherwise stay behind.
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // With the error code passed in, a file that cannot be removed does not make the tear-down
    // throw.
    fs::remove_all(folder_, ignored);
  }
  // The result is a full path, so it names the same file for Win32 calls, the platform layer and
  // the standard library alike.
  std::string Path(const char* name) const { return (folder_ / name).string(); }

  fs::path folder_;
  fs::path previous_;
};

// An open of path with the program's first call: read and write, others may read.
platform::SysStatus OpenForWriting(const std::string& path, Disposition disposition, Handle& out) {
  return platform::OpenFile(path.c_str(), Access::ReadWrite, Sharing::Read, disposition, out);
}

// A handle held open as another program would hold it.
HANDLE Hold(const std::string& path, DWORD access, DWORD sharing) {
  // OPEN_ALWAYS makes the file when it is missing, so callers need not prepare one. A refusal
  // comes back as INVALID_HANDLE_VALUE with the reason in GetLastError; a handle that did open is
  // the caller's to close.
  return CreateFileA(path.c_str(), access, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Whether the file system keeps writers out of a file with the read-only attribute. Wine run by
// the superuser does not: it keeps the attribute as the file's mode, which binds others only.
bool ReadOnlyAttributeHolds(const std::string& path) {
  // The probe shares reading and writing and asks for an existing file, so that the attribute is
  // what decides. It has to run after the attribute is set and while nobody else holds the file,
  // because any refusal counts as the attribute holding.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer == INVALID_HANDLE_VALUE) return true;
  CloseHandle(writer);
  return false;
}
constexpr char ReadOnlyNotKept[] = "this file system lets this user write a read-only file";

// ---------------------------------------------------------------------------------------------
// Full path names
// ---------------------------------------------------------------------------------------------

TEST_F(WindowsPlatform, FullPathNameResolvesAgainstTheCurrentDirectoryWithItsDrive) {
  char out[4096];
  const std::size_t length = platform::FullPathName("INPUT.DAT", out, sizeof out);
  char expected[4096];
  const DWORD directory = GetCurrentDirectoryA(sizeof expected, expected);
  ASSERT_GT(directory, 0u);
  std::string want(expected, directory);
  if (want.back() != '\\') want += '\\';
  want += "INPUT.DAT";
  EXPECT_EQ(std::string(out, length), want);
  // The returned length and the terminator have to agree; the length does not count the
  // terminator.
  EXPECT_EQ(std::strlen(out), length);
  // A drive letter, a colon and a backslash open every full path name here.
  ASSERT_GE(length, 3u);
  // isalpha is undefined for negative values, which a plain char may have, hence the cast.
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(out[0])));
  EXPECT_EQ(out[1], ':');
  EXPECT_EQ(out[2], '\\');
}

TEST_F(WindowsPlatform, FullPathNameOfAMissingFileAndOfAPathThatDoesNotFit) {
  char out[4096];
  // Neither the folder nor the file exists: resolving a name is work on the text and must not
  // depend on the disk.
  const std::size_t length = platform::FullPathName("NO_SUCH_DIR\\NO_SUCH.DAT", out, sizeof out);
  ASSERT_GT(length, 0u);
  // This holds because the set-up made the test's folder the current directory.
  EXPECT_EQ(std::string(out, length), Path("NO_SUCH_DIR\\NO_SUCH.DAT"));

  // Exactly the length with its terminator fits; one byte less does not.
  std::vector<char> exact(length + 1);
  EXPECT_EQ(platform::FullPathName("NO_SUCH_DIR\\NO_SUCH.DAT", exact.data(), exact.size()),
            length);
  EXPECT_EQ(platform::FullPathName("NO_SUCH_DIR\\NO_SUCH.DAT", exact.data(), length), 0u);
  // A size of 0 has no room even for the terminator, so it counts as not fitting.
  EXPECT_EQ(platform::FullPathName("INPUT.DAT", out, 0), 0u);
}

// 260 is MAX_PATH, which includes the terminator.
TEST(WindowsPlatformLimits, PathLimitIsTheWindowsRule) { EXPECT_EQ(platform::PathLimit(), 260u); }

// ---------------------------------------------------------------------------------------------
// Opening, and how each refusal is classed
// ---------------------------------------------------------------------------------------------

TEST_F(WindowsPlatform, OpenExistingNeverCreatesAndOpenAlwaysKeepsTheContent) {
  Handle handle = platform::InvalidHandle;
  platform::SysStatus status = OpenForWriting(Path("INPUT.DAT"), Disposition::OpenExisting, handle);
  EXPECT_EQ(status.failure, FailureClass::NotFound);
  EXPECT_EQ(status.code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(handle, platform::InvalidHandle);
  EXPECT_FALSE(fs::exists(Path("INPUT.DAT")));

  status = OpenForWriting(Path("NO_DIR\\INPUT.DAT"), Disposition::OpenExisting, handle);
  EXPECT_EQ(status.failure, FailureClass::NotFound);
  // A missing folder has a code of its own, ERROR_PATH_NOT_FOUND, where a missing file in an
  // existing folder gives ERROR_FILE_NOT_FOUND. Both belong to the same class, so only the code
  // tells them apart.
  EXPECT_EQ(status.code, ERROR_PATH_NOT_FOUND);

  Put(Path("OUTPUT.DAT"), "earlier content");
  ASSERT_TRUE(OpenForWriting(Path("OUTPUT.DAT"), Disposition::OpenAlways, handle).Ok());
  char block[64];
  std::size_t got = 0;
  // Reading straight after the open checks two things: the old content was not cut off, and the
  // position is at the first byte, not at the end.
  ASSERT_TRUE(platform::ReadBlock(handle, block, sizeof block, got).Ok());
  EXPECT_EQ(std::string(block, got), "earlier content");
  EXPECT_TRUE(platform::CloseFile(handle).Ok());

  ASSERT_TRUE(OpenForWriting(Path("PLOT_DATA.DAT"), Disposition::OpenAlways, handle).Ok());
  EXPECT_TRUE(platform::CloseFile(handle).Ok());
  EXPECT_TRUE(fs::exists(Path("PLOT_DATA.DAT")));
  // For a missing name OpenAlways creates the file, and it starts empty.
  EXPECT_EQ(fs::file_size(Path("PLOT_DATA.DAT")), 0u);
}

TEST_F(WindowsPlatform, ADirectoryIsRefusedAsAccessDeniedToBothCalls) {
  fs::create_directory(Path("INPUT.DAT"));
  Handle handle = platform::InvalidHandle;
  // Windows refuses to open a directory as if it were a file and calls that access denied. The
  // same answer must come for read and write access here and for read access alone below.
  platform::SysStatus first = OpenForWriting(Path("INPUT.DAT"), Disposition::OpenExisting, handle);
  EXPECT_EQ(first.failure, FailureClass::AccessDenied);
  EXPECT_EQ(first.code, ERROR_ACCESS_DENIED);
  platform::SysStatus second = platform::OpenFile(Path("INPUT.DAT").c_str(), Access::Read,
                                                  Sharing::Read, Disposition::OpenExisting, handle);
  EXPECT_EQ(second.failure, FailureClass::AccessDenied);
  EXPECT_EQ(second.code, ERROR_ACCESS_DENIED);
}

TEST_F(WindowsPlatform, AReadOnlyFileOpensForReadingOnly) {
  Put(Path("INPUT.DAT"), "2\r\n2\r\n");
  ASSERT_TRUE(SetFileAttributesA(Path("INPUT.DAT").c_str(), FILE_ATTRIBUTE_READONLY));
  // Where the attribute binds nobody, the open for writing would succeed and the expectations
  // below would say nothing about the layer.
  if (!ReadOnlyAttributeHolds(Path("INPUT.DAT"))) GTEST_SKIP() << ReadOnlyNotKept;
  Handle handle = platform::InvalidHandle;
  platform::SysStatus first = OpenForWriting(Path("INPUT.DAT"), Disposition::OpenAlways, handle);
  EXPECT_EQ(first.failure, FailureClass::AccessDenied);
  EXPECT_EQ(first.code, ERROR_ACCESS_DENIED);
  // The same file and disposition as the refused call; only the access is less. The refusal was
  // therefore about writing and not about the file as a whole.
  ASSERT_TRUE(platform::OpenFile(Path("INPUT.DAT").c_str(), Access::Read, Sharing::Read,
                                 Disposition::OpenAlways, handle)
                  .Ok());
  char block[16];
  std::size_t got = 0;
  ASSERT_TRUE(platform::ReadBlock(handle, block, sizeof block, got).Ok());
  EXPECT_EQ(std::string(block, got), "2\r\n2\r\n");
  // The handle has no write access: the write is refused, the file is unchanged.
  platform::SysStatus write = platform::WriteAll(handle, "x\r\n", 3);
  EXPECT_EQ(write.failure, FailureClass::AccessDenied);
  EXPECT_EQ(write.code, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(platform::CloseFile(handle).Ok());
  // Read back only after the handle is closed, to show that the refused write left no byte behind.
  EXPECT_EQ(Slurp(Path("INPUT.DAT")), "2\r\n2\r\n");
}

// The program's sharing: others may read its files while it has them open, not write them.
TEST_F(WindowsPlatform, AnOpenFileKeepsOtherWritersOutAndLetsReadersIn) {
  Handle mine = platform::InvalidHandle;
  ASSERT_TRUE(OpenForWriting(Path("OUTPUT.DAT"), Disposition::OpenAlways, mine).Ok());

  // This writer shares everything, so its refusal can only come from what the first open allows to
  // others, which is reading.
  HANDLE writer = Hold(Path("OUTPUT.DAT"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Sharing is checked in both directions: the first handle already has write access, so the
  // reader must itself share writing. With FILE_SHARE_READ alone it would be refused too.
  HANDLE reader = Hold(Path("OUTPUT.DAT"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  Handle second = platform::InvalidHandle;
  // The layer's own second open meets the same rule as a foreign one, even within one process.
  platform::SysStatus again = OpenForWriting(Path("OUTPUT.DAT"), Disposition::OpenAlways, second);
  EXPECT_EQ(again.failure, FailureClass::SharingViolation);
  EXPECT_EQ(again.code, ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(platform::CloseFile(mine).Ok());
}

// The program's second call after a sharing violation: read access, and others may write.
TEST_F(WindowsPlatform, AFileHeldByAWriterOpensForReadingOnlyWhenTheWriterSharesReading) {
  struct Case {
    DWORD sharing;
    bool secondCallOpens;
  };
  // The three writers differ only in what they allow to others: reading, reading and writing, or
  // nothing. Only the last one keeps out the second call, which asks to read.
  for (const Case& c : {Case{FILE_SHARE_READ, true}, Case{FILE_SHARE_READ | FILE_SHARE_WRITE, true},
                        Case{0, false}}) {
    SCOPED_TRACE(c.sharing);
    HANDLE writer = Hold(Path("OUTPUT.DAT"), GENERIC_WRITE, c.sharing);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    Handle handle = platform::InvalidHandle;
    // This open fails for all three writers. Even the one that shares reading and writing is in
    // conflict, because the call itself shares only reading while the writer already holds write
    // access.
    platform::SysStatus first = OpenForWriting(Path("OUTPUT.DAT"), Disposition::OpenAlways, handle);
    EXPECT_EQ(first.failure, FailureClass::SharingViolation);
    EXPECT_EQ(first.code, ERROR_SHARING_VIOLATION);
    // Sharing::ReadWrite accepts the writer's existing access, so only the other direction is left
    // to decide: whether the writer lets others read. With sharing 0 it does not.
    platform::SysStatus second =
        platform::OpenFile(Path("OUTPUT.DAT").c_str(), Access::Read, Sharing::ReadWrite,
                           Disposition::OpenAlways, handle);
    if (c.secondCallOpens) {
      EXPECT_TRUE(second.Ok());
      if (second.Ok()) {
        EXPECT_TRUE(platform::CloseFile(handle).Ok());
      }
    } else {
      EXPECT_EQ(second.failure, FailureClass::SharingViolation);
      EXPECT_EQ(second.code, ERROR_SHARING_VIOLATION);
    }
    // Closed in each round, or the next round's Hold would meet this writer and be refused.
    CloseHandle(writer);
  }
}

TEST_F(WindowsPlatform, MalformedNamesAreClassedSo) {
  // Windows allows none of these five characters in a file name. OpenAlways would create a valid
  // missing name, so a refusal must be due to the name itself.
  for (const char* name : {"IN<PUT.DAT", "IN|PUT.DAT", "INPUT\"DAT", "IN*PUT.DAT", "IN?PUT.DAT"}) {
    SCOPED_TRACE(name);
    Handle handle = platform::InvalidHandle;
    platform::SysStatus status = OpenForWriting(Path(name), Disposition::OpenAlways, handle);
    EXPECT_EQ(status.failure, FailureClass::MalformedName);
    EXPECT_EQ(status.code, ERROR_INVALID_NAME);
  }
}

TEST_F(WindowsPlatform, ANameLongerThanTheFileSystemTakesIsClassedSo) {
  Handle handle = platform::InvalidHandle;
  // A single component may have 255 characters on the usual Windows file systems, so 300 is too
  // many whatever the folder in front of it.
  platform::SysStatus status =
      OpenForWriting(Path(std::string(300, 'N').c_str()), Disposition::OpenAlways, handle);
  EXPECT_EQ(status.failure, FailureClass::NameTooLong);
  EXPECT_EQ(status.code, ERROR_FILENAME_EXCED_RANGE);
}

// ---------------------------------------------------------------------------------------------
// Handles, reading and writing
// ---------------------------------------------------------------------------------------------

TEST_F(WindowsPlatform, HandlesAreClassedAsDiskCharacterOrOther) {
  Handle file = platform::InvalidHandle;
  ASSERT_TRUE(OpenForWriting(Path("OUTPUT.DAT"), Disposition::OpenAlways, file).Ok());
  EXPECT_EQ(platform::ClassifyHandle(file), platform::HandleKind::Disk);
  EXPECT_TRUE(platform::CloseFile(file).Ok());

  // NUL is a character device that exists whether or not the process has a console, so this check
  // needs no terminal.
  HANDLE device = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::ClassifyHandle(reinterpret_cast<Handle>(device)),
            platform::HandleKind::Character);
  CloseHandle(device);

  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  // A pipe is neither a disk file nor a character device, which leaves Other. The layer's handle
  // is a number wide enough to carry a HANDLE, hence the casts.
  EXPECT_EQ(platform::ClassifyHandle(reinterpret_cast<Handle>(writeEnd)),
            platform::HandleKind::Other);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
}

TEST_F(WindowsPlatform, WriteSetEndOfFileAndReadRoundTrip) {
  // The old content is longer than the new, so a truncation that did not happen would show as x
  // characters after the second record.
  Put(Path("OUTPUT.DAT"), std::string(1000, 'x'));
  Handle handle = platform::InvalidHandle;
  ASSERT_TRUE(OpenForWriting(Path("OUTPUT.DAT"), Disposition::OpenAlways, handle).Ok());
  ASSERT_TRUE(platform::WriteAll(handle, " FIRST\r\n", 8).Ok());
  // The file is cut at the current position: after 8 bytes written, the other 992 go. The position
  // stays at 8, so the next 9 bytes follow directly and the file ends with 17.
  ASSERT_TRUE(platform::SetEndOfFileHere(handle).Ok());
  ASSERT_TRUE(platform::WriteAll(handle, " SECOND\r\n", 9).Ok());
  EXPECT_TRUE(platform::CloseFile(handle).Ok());
  EXPECT_EQ(Slurp(Path("OUTPUT.DAT")), " FIRST\r\n SECOND\r\n");

  // Larger than one block of the program: every byte arrives, and the end reads as 0 bytes.
  std::string big(300000, '\0');
  // The pattern repeats every 26 bytes, which does not divide the block size of 131072, so a block
  // lost, repeated or out of place changes the content that is compared.
  for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>('A' + k % 26);
  ASSERT_TRUE(OpenForWriting(Path("BIG.DAT"), Disposition::OpenAlways, handle).Ok());
  ASSERT_TRUE(platform::WriteAll(handle, big.data(), big.size()).Ok());
  EXPECT_TRUE(platform::CloseFile(handle).Ok());
  ASSERT_TRUE(OpenForWriting(Path("BIG.DAT"), Disposition::OpenExisting, handle).Ok());
  std::string back;
  std::vector<char> block(131072);
  // 300000 bytes fill two blocks of 131072 and leave 37856 for a third. A read may return less
  // than it was asked for, so the loop counts on nothing but the 0 at the end.
  for (;;) {
    std::size_t got = 0;
    ASSERT_TRUE(platform::ReadBlock(handle, block.data(), block.size(), got).Ok());
    // The end of the file is a successful read of 0 bytes, not a failure; without this test the
    // loop would not stop.
    if (got == 0) break;
    EXPECT_LE(got, block.size());
    back.append(block.data(), got);
  }
  EXPECT_TRUE(platform::CloseFile(handle).Ok());
  EXPECT_EQ(back, big);
}

TEST_F(WindowsPlatform, TransfersOnAClosedHandleAreRefusedAsAnInvalidHandle) {
  Handle handle = platform::InvalidHandle;
  ASSERT_TRUE(OpenForWriting(Path("OUTPUT.DAT"), Disposition::OpenAlways, handle).Ok());
  ASSERT_TRUE(platform::CloseFile(handle).Ok());
  std::size_t got = 0;
  char block[8];
  // The braces evaluate the four calls from left to right on the stale handle. Nothing may open a
  // handle between the close above and these calls: Windows uses handle values again, and the old
  // number could then name something else.
  for (const platform::SysStatus& status :
       {platform::WriteAll(handle, "x", 1), platform::ReadBlock(handle, block, sizeof block, got),
        platform::SetEndOfFileHere(handle), platform::CloseFile(handle)}) {
    EXPECT_EQ(status.failure, FailureClass::InvalidHandle);
    EXPECT_EQ(status.code, ERROR_INVALID_HANDLE);
  }
  // A process without standard output has a null handle there: refused the same way.
  platform::SysStatus null = platform::WriteAll(0, "x", 1);
  EXPECT_EQ(null.failure, FailureClass::InvalidHandle);
}

TEST_F(WindowsPlatform, StandardHandlesAreKnownAsSuch) {
  EXPECT_EQ(platform::StandardOutput(), reinterpret_cast<Handle>(GetStdHandle(STD_OUTPUT_HANDLE)));
  EXPECT_TRUE(platform::IsStandardHandle(platform::StandardOutput()));
  // Standard error counts as a standard handle as well, not only standard output.
  EXPECT_TRUE(platform::IsStandardHandle(reinterpret_cast<Handle>(GetStdHandle(STD_ERROR_HANDLE))));
  Handle file = platform::InvalidHandle;
  ASSERT_TRUE(OpenForWriting(Path("OUTPUT.DAT"), Disposition::OpenAlways, file).Ok());
  EXPECT_FALSE(platform::IsStandardHandle(file));
  EXPECT_TRUE(platform::CloseFile(file).Ok());
}

// The console device by its own name: a character device while the process has a console.
// (Wine's console without a terminal refuses the writes themselves, so none is made here.)
TEST_F(WindowsPlatform, TheConsoleOpensByItsNameWhileThereIsOne) {
  // Giving up the console concerns the whole process, so this runs in a child. Without a console
  // the open must fail and store InvalidHandle; with a new one it must give a character device
  // that is not a standard handle and can be closed. Status 3 means that no console could be made,
  // 1 that an expectation failed.
  EXPECT_EXIT(
      {
        FreeConsole();
        Handle console = platform::InvalidHandle;
        const bool without = !platform::OpenConsoleOutput(console).Ok() &&
                             console == platform::InvalidHandle;
        if (!AllocConsole()) std::_Exit(3);
        const bool opened = platform::OpenConsoleOutput(console).Ok();
        const bool right = opened &&
                           platform::ClassifyHandle(console) == platform::HandleKind::Character &&
                           !platform::IsStandardHandle(console) &&
                           platform::CloseFile(console).Ok();
        std::_Exit(without && right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Descriptor 1 is switched to a file: the bytes must arrive as given, CR LF not doubled.
TEST_F(WindowsPlatform, TheLowLevelWriteToDescriptorOneChangesNoByte) {
  // Standard output is flushed before the switch, so that text still waiting in its buffer does
  // not land in the file. The record has a lone LF, a lone CR and a byte 0x1A because a descriptor
  // in text mode treats such bytes specially. Descriptor 1 is closed before the file is read back.
  // Status 2 means that the switch itself failed.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        const int file = _open("STDOUT.DAT", _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0666);
        if (file < 0 || _dup2(file, 1) != 0) std::_Exit(2);
        const char record[] = " MALVORINE\r\nLF\nCR\r\x1A\r\n";
        const bool ok = platform::WriteStandardOutputLowLevel(record, sizeof record - 1).Ok();
        _close(1);
        std::_Exit(ok && Slurp("STDOUT.DAT") == std::string(record, sizeof record - 1) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowsPlatform, TheLowLevelWriteFailsWhenDescriptorOneIsClosed) {
  // The child ends with 0 when the write reports failure. A success on a closed descriptor would
  // mean that the bytes were lost unnoticed.
  EXPECT_EXIT(
      {
        _close(1);
        std::_Exit(platform::WriteStandardOutputLowLevel("x\r\n", 3).Ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowsPlatform, StandardErrorReceivesTheBytesAsGiven) {
  HANDLE file = CreateFileA(Path("STDERR.DAT").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
  // The layer has to write to the handle that is standard error at the time of the call, so the
  // replacement must take effect at once.
  SetStdHandle(STD_ERROR_HANDLE, file);
  // The mix of a lone LF and CR LF would show any translation of line ends, and the 20000
  // characters after it would show a long text being cut.
  const std::string text = "forrtl: severe (29): line\nframe\r\n" + std::string(20000, 'f');
  platform::WriteStandardError(text.data(), text.size());
  // Put back before the file is closed, or the process's standard error would for a moment name a
  // closed handle.
  SetStdHandle(STD_ERROR_HANDLE, previous);
  CloseHandle(file);
  EXPECT_EQ(Slurp(Path("STDERR.DAT")), text);
}

// ---------------------------------------------------------------------------------------------
// Error descriptions
// ---------------------------------------------------------------------------------------------

TEST(WindowsPlatformErrors, DescriptionsAreTheSystemsTextWithoutItsLineEnd) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                           ERROR_DISK_FULL, ERROR_HANDLE_EOF}) {
    SCOPED_TRACE(code);
    char system[1024];
    // Some system messages contain placeholders such as %1. No arguments are given here, so the
    // flag makes the call leave them in the text and not try to fill them in.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, system, sizeof system, nullptr);
    ASSERT_GT(length, 0u);
    while (length > 0 && (system[length - 1] == '\r' || system[length - 1] == '\n')) --length;
    char out[1024];
    const std::size_t described = platform::DescribeError(static_cast<std::int32_t>(code), out,
                                                          sizeof out);
    EXPECT_EQ(std::string(out, described), std::string(system, length));
    EXPECT_EQ(std::strlen(out), described);
    // The two checks below index described - 1, which would wrap around for a length of 0, so the
    // test has to stop here in that case.
    ASSERT_GT(described, 0u);
    EXPECT_NE(out[described - 1], '\n');
    EXPECT_NE(out[described - 1], '\r');

    // A small buffer takes the beginning of the text.
    char small[8];
    // Eight bytes take at most seven characters and the terminator; a description shorter than
    // that would come back whole.
    EXPECT_EQ(platform::DescribeError(static_cast<std::int32_t>(code), small, sizeof small),
              std::min<std::size_t>(described, sizeof small - 1));
    EXPECT_EQ(std::string(small), std::string(out).substr(0, sizeof small - 1));
  }
}

TEST(WindowsPlatformErrors, ACodeWithoutADescriptionGivesNothing) {
  // The buffer starts with text in it, so that the check on out[0] shows the layer storing an
  // empty string for an unknown code.
  char out[256] = "untouched";
  EXPECT_EQ(platform::DescribeError(0x1FFFFFFF, out, sizeof out), 0u);
  EXPECT_EQ(out[0], '\0');
  // The code is a known one here, so the 0 is due to the size alone.
  EXPECT_EQ(platform::DescribeError(ERROR_FILE_NOT_FOUND, out, 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// Process times and the real-time counter
// ---------------------------------------------------------------------------------------------

TEST(WindowsPlatformClock, ProcessTimesAreThoseOfGetProcessTimes) {
  std::uint64_t kernel = 0, user = 0;
  ASSERT_TRUE(platform::ProcessTimes(kernel, user));
  FILETIME creation, exit, kernelTime, userTime;
  // Asked after the layer was, so the time here can be equal or later but not earlier.
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernelTime, &userTime));
  // A FILETIME is a 64-bit count split in two halves. A high half of 1 and a low half of 5 make
  // 4294967296 + 5 = 4294967301.
  const std::uint64_t userNow =
      (std::uint64_t{userTime.dwHighDateTime} << 32) | userTime.dwLowDateTime;
  EXPECT_LE(user, userNow);
  // Work of the processor moves the user time on, never back.
  volatile double sink = 0;
  std::uint64_t later = user;
  // The system moves process times on in coarse steps, so one round may leave the value unchanged.
  // The loop works until the user time differs from the first reading, for 200 rounds at most.
  for (int round = 0; round < 200 && later == user; ++round) {
    for (int k = 0; k < 2000000; ++k) sink = sink + k;
    std::uint64_t k2 = 0;
    ASSERT_TRUE(platform::ProcessTimes(k2, later));
    EXPECT_GE(k2, kernel);
  }
  EXPECT_GT(later, user);
}

TEST(WindowsPlatformClock, TheRealTimeFallbackCountsFromTheRecordedStart) {
  // A fresh process: nothing recorded yet, so the time cannot be told.
  EXPECT_EXIT(std::_Exit(platform::MillisecondsSinceStart() == -1 ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  // Has to stay below the death test: the child runs this body from its start, and a start time
  // recorded earlier would no longer give -1 there.
  platform::RecordStartTime();
  const std::int32_t first = platform::MillisecondsSinceStart();
  EXPECT_GE(first, 0);
  Sleep(120);
  const std::int32_t second = platform::MillisecondsSinceStart();
  // The wait is 120 ms but only 100 are asked for, because a tick-based clock may show a span some
  // milliseconds shorter than it was.
  EXPECT_GE(second - first, 100);
}

// ---------------------------------------------------------------------------------------------
// Console events
// ---------------------------------------------------------------------------------------------

std::atomic<int> eventsSeen{0};
// A plain variable is enough because of the order: the handler writes it before it stores to the
// atomic eventsSeen, and the sender reads it only after seeing that store.
DWORD eventThread = 0;

// Runs on the thread that delivers the event. Other is turned down without being recorded, so the
// sender goes on waiting for the event it expects.
bool TakeEvent(platform::ConsoleEvent event) {
  if (event == platform::ConsoleEvent::Other) return false;
  eventThread = GetCurrentThreadId();
  // One is added so that an event whose enumerator is 0 still differs from the 0 that means
  // nothing has arrived.
  eventsSeen = 1 + static_cast<int>(event);
  return true;
}

// In a console of its own, the process sends itself the event; its handler must see it, as the
// right event, on a thread other than the one that sent it. Status 4: the system would not send.
[[noreturn]] void SendConsoleEvent(DWORD event, platform::ConsoleEvent expected) {
  FreeConsole();
  if (!AllocConsole()) std::_Exit(3);
  platform::InstallConsoleEventHandler(TakeEvent);
  if (!GenerateConsoleCtrlEvent(event, 0)) std::_Exit(4);
  // Wine hands the event over from a thread of its own, which a loaded machine may start late:
  // the bound only ends a process whose event never comes.
  for (int k = 0; k < 12000 && eventsSeen == 0; ++k) Sleep(10);
  std::_Exit(eventsSeen == 1 + static_cast<int>(expected) && eventThread != GetCurrentThreadId()
                 ? 0
                 : 1);
}

TEST(WindowsPlatformEvents, ControlCReachesTheHandlerOnAThreadOfItsOwn) {
  EXPECT_EXIT(SendConsoleEvent(CTRL_C_EVENT, platform::ConsoleEvent::ControlC),
              ::testing::ExitedWithCode(0), "");
}

// Set by the predicate below, which runs in the parent process; this is how the child's exit
// status reaches the rest of the test. It stays -1 when the predicate was not called.
int breakStatus = -1;

// Status 4 passes the death test and is then turned into a skip, so a system that cannot send the
// event does not look like a handler that missed it. Status 1 and 3 still fail.
TEST(WindowsPlatformEvents, ControlBreakReachesTheHandlerOnAThreadOfItsOwn) {
  EXPECT_EXIT(SendConsoleEvent(CTRL_BREAK_EVENT, platform::ConsoleEvent::ControlBreak),
              [](int status) {
                breakStatus = status;
                return status == 0 || status == 4;
              },
              "");
  if (breakStatus == 4) GTEST_SKIP() << "the system does not send control-BREAK to a console";
}

// ---------------------------------------------------------------------------------------------
// The console's fallback
// ---------------------------------------------------------------------------------------------

// A low-level write that takes the first lowLevelRoom bytes it is given and then fails.
std::string lowLevelTook;
// What is left of the allowance, counted down over successive calls; the test sets it anew for
// each round.
std::size_t lowLevelRoom = 0;
platform::SysStatus PartialLowLevelWrite(void*, const char* bytes, std::size_t count,
                                         std::size_t& taken) {
  // A partial write is a success with taken below count. With room for 9 of 28 bytes the first
  // call takes 9; a further call finds no room, takes 0 and fails. The caller therefore has to add
  // up taken to know where to go on.
  taken = std::min(count, lowLevelRoom);
  if (taken == 0) return {FailureClass::Other, ERROR_NO_DATA};
  lowLevelTook.append(bytes, taken);
  lowLevelRoom -= taken;
  return {};
}

// When the low-level write to descriptor 1 fails after part of a record, WriteFile on the
// handle carries on from the first byte it did not take: no byte goes out twice or not at all.
TEST_F(WindowsPlatform, TheConsoleFallbackCarriesOnFromTheFirstByteNotWritten) {
  const std::string record = " MALVORINE FALLBACK RECORD\r\n";
  // The record has 28 bytes. The splits cover a failure at once, after one byte, in the middle of
  // a word, between CR and LF at 27, and no failure at all, where the file must stay empty.
  for (const std::size_t took : {std::size_t{0}, std::size_t{1}, std::size_t{9},
                                 record.size() - 1, record.size()}) {
    SCOPED_TRACE(took);
    // OpenAlways keeps existing content, so the bytes of the round before would otherwise still be
    // in the file.
    fs::remove(Path("CONSOLE.DAT"));
    Handle file = platform::InvalidHandle;
    ASSERT_TRUE(OpenForWriting(Path("CONSOLE.DAT"), Disposition::OpenAlways, file).Ok());
    lowLevelTook.clear();
    lowLevelRoom = took;
    // Only the low-level write is replaced. WriteFile stays the real one, so what the fallback
    // writes really arrives in the file.
    platform::ReplaceWriteCallsForTest({platform::RealWriteCalls().WriteFileCall,
                                        PartialLowLevelWrite});
    const platform::SysStatus wrote =
        platform::WriteToConsoleOutput(file, record.data(), record.size());
    // Put back at once, before the expectations, so that the replacement is in force for the one
    // call under test only.
    platform::ReplaceWriteCallsForTest(platform::RealWriteCalls());
    EXPECT_TRUE(wrote.Ok());
    EXPECT_TRUE(platform::CloseFile(file).Ok());
    EXPECT_EQ(lowLevelTook, record.substr(0, took));
    // The two parts together must be the record exactly once. With 9 bytes taken by the low-level
    // write, the file has to hold the other 19.
    EXPECT_EQ(Slurp(Path("CONSOLE.DAT")), record.substr(took));
  }
}

}  // namespace
