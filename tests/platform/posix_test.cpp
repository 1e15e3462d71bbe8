// The POSIX file layer called directly: descriptions of codes, the classes of failed opens, the
// sharing rule and full path names. The Windows layer's own cases are in windows_test.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "units_support.hpp"

namespace {

using namespace units_support;

TEST(PosixFiles, DescribesKnownCodesOnly) {
  char text[256];
  std::size_t length = platform::DescribeError(ENOSPC, text, sizeof text);
  EXPECT_EQ(std::string(text, length), std::strerror(ENOSPC));
  // 99999 belongs to no error, so the answer must be 0 characters, not the generic text that
  // strerror makes up for unknown numbers.
  EXPECT_EQ(platform::DescribeError(99999, text, sizeof text), 0u);
  // Six bytes hold five characters and the terminator. The description is cut to fit, not refused,
  // and the next check relies on that terminator.
  EXPECT_EQ(platform::DescribeError(ENOSPC, text, 6), 5u);
  EXPECT_EQ(std::string(text), std::string(std::strerror(ENOSPC)).substr(0, 5));
}

TEST(PosixFiles, OpenClassifiesFailures) {
  TempFolder folder;
  fs::create_directory(folder / "DIR");
  Put(folder / "FILE", "x");
  // The link's target is its own name, resolved in the folder that holds it, so following it never
  // arrives anywhere and the open ends in ELOOP.
  fs::create_symlink("LOOP", folder / "LOOP");
  struct Case {
    std::string path;
    platform::Access access;
    platform::Disposition disposition;
    platform::FailureClass failure;
    int code;
  };
  using platform::Access;
  using platform::Disposition;
  using platform::FailureClass;
  // The class is coarser than the code: a missing file, a missing folder and a regular file used
  // as a folder are all NotFound, though the last gives ENOTDIR. POSIX itself lets a directory be
  // opened for reading, so the layer has to refuse that case with EISDIR. The name of 300
  // characters exceeds the usual limit of 255 for one component.
  const Case cases[] = {
      {(folder / "MISSING").string(), Access::ReadWrite, Disposition::OpenExisting,
       FailureClass::NotFound, ENOENT},
      {(folder / "NODIR/X").string(), Access::ReadWrite, Disposition::OpenAlways,
       FailureClass::NotFound, ENOENT},
      {(folder / "FILE/X").string(), Access::ReadWrite, Disposition::OpenAlways,
       FailureClass::NotFound, ENOTDIR},
      {(folder / "DIR").string(), Access::ReadWrite, Disposition::OpenExisting,
       FailureClass::AccessDenied, EISDIR},
      {(folder / "DIR").string(), Access::Read, Disposition::OpenExisting,
       FailureClass::AccessDenied, EISDIR},
      {(folder / "DIR").string(), Access::Read, Disposition::OpenAlways,
       FailureClass::AccessDenied, EISDIR},
      {(folder / std::string(300, 'N')).string(), Access::ReadWrite, Disposition::OpenAlways,
       FailureClass::NameTooLong, ENAMETOOLONG},
      {(folder / "LOOP").string(), Access::ReadWrite, Disposition::OpenAlways,
       FailureClass::Other, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starting from another value shows that a failed open stores InvalidHandle itself and does
    // not leave the caller's variable as it was.
    platform::Handle handle = 42;
    platform::SysStatus status =
        platform::OpenFile(c.path.c_str(), c.access, platform::Sharing::Read, c.disposition, handle);
    EXPECT_EQ(status.failure, c.failure);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(handle, platform::InvalidHandle);
  }
  // OpenExisting must not have created the file it failed to find.
  EXPECT_FALSE(fs::exists(folder / "MISSING"));
}

TEST(PosixFiles, SecondWriterOfTheSameFileMeetsTheSharingViolation) {
  TempFolder folder;
  std::string path = (folder / "OUTPUT.DAT").string();
  platform::Handle first, second, reader;
  ASSERT_TRUE(platform::OpenFile(path.c_str(), platform::Access::ReadWrite, platform::Sharing::Read,
                                 platform::Disposition::OpenAlways, first).Ok());
  // Open-file-description locks conflict within one process as well.
  platform::SysStatus status = platform::OpenFile(path.c_str(), platform::Access::ReadWrite,
                                                  platform::Sharing::Read,
                                                  platform::Disposition::OpenAlways, second);
  EXPECT_EQ(status.failure, platform::FailureClass::SharingViolation);
  // The reader asks for no write access and accepts a writer beside it, so it gets in while the
  // first handle is still open.
  EXPECT_TRUE(platform::OpenFile(path.c_str(), platform::Access::Read,
                                 platform::Sharing::ReadWrite, platform::Disposition::OpenAlways,
                                 reader).Ok());
  EXPECT_TRUE(platform::CloseFile(reader).Ok());
  EXPECT_TRUE(platform::CloseFile(first).Ok());
  // Closing the first handle must give up its claim on the file, or this open would meet the same
  // violation as before.
  ASSERT_TRUE(platform::OpenFile(path.c_str(), platform::Access::ReadWrite, platform::Sharing::Read,
                                 platform::Disposition::OpenAlways, second).Ok());
  EXPECT_TRUE(platform::CloseFile(second).Ok());
}

TEST(PosixFiles, FullPathNameJoinsTheCurrentFolder) {
  char out[8192];
  std::string cwd = fs::current_path().string();
  std::size_t length = platform::FullPathName("INPUT.DAT", out, sizeof out);
  EXPECT_EQ(std::string(out, length), cwd + "/INPUT.DAT");
  // The separator and the nine characters of INPUT.DAT add 10 to the folder's length, and the
  // terminator needs one byte more. A buffer of size + 10 is therefore one short, and size + 11 is
  // the smallest that fits; the returned length leaves the terminator out.
  EXPECT_EQ(platform::FullPathName("INPUT.DAT", out, cwd.size() + 10), 0u) << "does not fit";
  EXPECT_EQ(platform::FullPathName("INPUT.DAT", out, cwd.size() + 11), cwd.size() + 10);
  // An absolute name comes back as given, without the current folder in front.
  length = platform::FullPathName("/abs/name", out, sizeof out);
  EXPECT_EQ(std::string(out, length), "/abs/name");
}

}  // namespace
