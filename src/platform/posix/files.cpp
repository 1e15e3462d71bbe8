// POSIX files and standard streams: open, classify, write, truncate, read and close by file
// descriptor, and the descriptions of error codes.
//
// The sharing rule (others may read while the file is open, not write) is kept among
// cooperating processes by an open-file-description lock on the whole file: a write lock for a
// file opened for writing, a read lock for a file opened for reading that keeps others out.
//
// Every system call on a unit's file goes through the table of system_calls.hpp. The standard
// streams' descriptors are asked about and mended directly (fcntl's F_GETFD in StandardOutput and
// SecureStandardStreams; open, dup2 and close of /dev/null in the latter): the faults the table
// injects (EINTR, short writes, ENOSPC, EIO) are not theirs, and a closed stream, their one
// failure, is made for real by the tests that start the program with one.
#include "platform/platform.hpp"
#include "platform/posix/system_calls.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::Calls;

namespace {

SysStatus Failed(FailureClass failure, int code) { return {failure, static_cast<std::int32_t>(code)}; }

FailureClass ClassifyOpenError(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR: return FailureClass::NotFound;
    case EMFILE:
    case ENFILE: return FailureClass::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return FailureClass::AccessDenied;
    case ENXIO:
    case ENODEV: return FailureClass::NoSuchDevice;
    case EINVAL:
    case EILSEQ: return FailureClass::MalformedName;
    case ENAMETOOLONG: return FailureClass::NameTooLong;
    default: return FailureClass::Other;
  }
}

FailureClass ClassifyTransferError(int code) {
  return code == EBADF ? FailureClass::InvalidHandle : FailureClass::Other;
}

// Takes the lock that keeps other writers out. A lock held by another process is the sharing
// violation; a file system without locks keeps the file open unlocked, since the rule cannot
// be kept there at all.
SysStatus LockWholeFile(int fd, Access access) {
  struct flock lock {};
  lock.l_type = access == Access::ReadWrite ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  if (Calls().LockFile(fd, F_OFD_SETLK, &lock) == 0) return {};
  int code = errno;
  if (code == EAGAIN || code == EACCES) return Failed(FailureClass::SharingViolation, code);
  return {};
}

}  // namespace

std::size_t FullPathName(const char* name, char* out, std::size_t capacity) {
  std::size_t nameLength = std::strlen(name);
  std::size_t length = 0;
  if (name[0] == '/') {
    length = nameLength;
    if (length + 1 > capacity) return 0;
    std::memcpy(out, name, length);
  } else {
    if (getcwd(out, capacity) == nullptr) return 0;
    std::size_t directory = std::strlen(out);
    bool slash = directory > 0 && out[directory - 1] == '/';
    length = directory + (slash ? 0 : 1) + nameLength;
    if (length + 1 > capacity) return 0;
    if (!slash) out[directory++] = '/';
    std::memcpy(out + directory, name, nameLength);
  }
  out[length] = '\0';
  return length;
}

// The open reports a name that is too long by itself.
std::size_t PathLimit() { return 0; }

SysStatus OpenFile(const char* path, Access access, Sharing sharing, Disposition disposition,
                   Handle& out, Links links) {
  out = InvalidHandle;
  int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (disposition == Disposition::OpenAlways) flags |= O_CREAT;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = Calls().Open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed(ClassifyOpenError(errno), errno);

  // A directory opens for reading; it is refused here as the write access refuses it.
  struct stat info {};
  if (Calls().Fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    Calls().Close(fd);
    return Failed(FailureClass::AccessDenied, EISDIR);
  }
  if (sharing == Sharing::Read) {
    SysStatus locked = LockWholeFile(fd, access);
    if (!locked.Ok()) {
      Calls().Close(fd);
      return locked;
    }
  }
  out = fd;
  return {};
}

HandleKind ClassifyHandle(Handle handle) {
  struct stat info {};
  if (Calls().Fstat(static_cast<int>(handle), &info) != 0) return HandleKind::Other;
  if (S_ISREG(info.st_mode)) return HandleKind::Disk;
  if (S_ISCHR(info.st_mode)) return HandleKind::Character;
  return HandleKind::Other;
}

Handle StandardOutput() {
  return fcntl(STDOUT_FILENO, F_GETFD) == -1 ? InvalidHandle : Handle{STDOUT_FILENO};
}

SysStatus OpenConsoleOutput(Handle& out) {
  out = InvalidHandle;
  int fd;
  do {
    fd = Calls().Open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed(ClassifyOpenError(errno), errno);
  out = fd;
  return {};
}

bool IsStandardHandle(Handle handle) { return handle >= 0 && handle <= 2; }

SysStatus WriteAll(Handle handle, const char* bytes, std::size_t length) {
  const int fd = static_cast<int>(handle);
  std::size_t written = 0;
  const SysStatus status = posix::WriteEvery(fd, bytes, length, written);
  // A disk that fills (or the file-size limit) can take part of the bytes before it refuses the
  // rest: on a disk file that part is taken back, so that the file ends at its last whole
  // record. The failure reported is the write's own.
  struct stat info {};
  if (!status.Ok() && written > 0 && Calls().Fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t here = Calls().Lseek(fd, 0, SEEK_CUR);
    if (here >= static_cast<off_t>(written)) {
      const off_t start = here - static_cast<off_t>(written);
      int result;
      do {
        result = Calls().Ftruncate(fd, start);
      } while (result != 0 && errno == EINTR);
      if (result == 0) Calls().Lseek(fd, start, SEEK_SET);
    }
  }
  return status;
}

// Descriptor 1 is the handle itself: POSIX has no second way to the console.
SysStatus WriteToConsoleOutput(Handle handle, const char* bytes, std::size_t length) {
  return WriteAll(handle, bytes, length);
}

SysStatus SetEndOfFileHere(Handle handle) {
  int fd = static_cast<int>(handle);
  off_t here = Calls().Lseek(fd, 0, SEEK_CUR);
  if (here < 0) return Failed(FailureClass::Other, errno);
  int result;
  do {
    result = Calls().Ftruncate(fd, here);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return Failed(FailureClass::Other, errno);
  return {};
}

SysStatus ReadBlock(Handle handle, char* into, std::size_t capacity, std::size_t& got) {
  got = 0;
  ssize_t result;
  do {
    result = Calls().Read(static_cast<int>(handle), into, capacity);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return Failed(ClassifyTransferError(errno), errno);
  got = static_cast<std::size_t>(result);
  return {};
}

// Never repeated: after EINTR the descriptor is already released, and a repeated close could
// release a descriptor that another thread has just been given.
SysStatus CloseFile(Handle handle) {
  if (Calls().Close(static_cast<int>(handle)) != 0 && errno != EINTR) {
    return Failed(FailureClass::Other, errno);
  }
  return {};
}

namespace {
// strerror_r comes in two shapes; both are taken here.
[[maybe_unused]] const char* DescriptionOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* DescriptionOf(const char* result, const char*) { return result; }
}  // namespace

std::size_t DescribeError(std::int32_t code, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
#if defined(__GLIBC__)
  // glibc describes every number, unknown ones as "Unknown error N"; a code without a name
  // has no description of its own.
  if (strerrorname_np(code) == nullptr) return 0;
#endif
  char buffer[1024];
  const char* text = DescriptionOf(strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr || text[0] == '\0') return 0;
  std::size_t length = std::strlen(text);
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

// A standard stream closed at start is opened on /dev/null, so that no file of the program
// takes its number. Standard output is opened for reading only: every write to it is then
// refused as made on an invalid handle, and the console's records are dropped.
void SecureStandardStreams() {
  static const int modes[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened;
    do {
      opened = open("/dev/null", modes[fd]);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) continue;
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace platform
