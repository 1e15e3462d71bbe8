// The table of the POSIX file layer's system calls, and the one write loop that goes through it.
#include "platform/posix/system_calls.hpp"

#include <cerrno>
#include <unistd.h>

namespace platform::posix {

namespace {

// open and fcntl take their last argument as a variadic one: each call is given a plain type.
constexpr SystemCalls realCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, void* into, std::size_t count) { return ::read(fd, into, count); },
    [](int fd, const void* bytes, std::size_t count) { return ::write(fd, bytes, count); },
    [](int fd) { return ::close(fd); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
    [](int fd, struct stat* info) { return ::fstat(fd, info); },
    [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); },
};

SystemCalls calls = realCalls;

}  // namespace

const SystemCalls& Calls() { return calls; }
const SystemCalls& RealSystemCalls() { return realCalls; }
void ReplaceSystemCallsForTest(const SystemCalls& replacement) { calls = replacement; }

SysStatus WriteEvery(int fd, const char* bytes, std::size_t length, std::size_t& written) {
  written = 0;
  while (written < length) {
    ssize_t wrote = calls.Write(fd, bytes + written, length - written);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      return {code == EBADF ? FailureClass::InvalidHandle : FailureClass::Other, code};
    }
    // A write that takes nothing of a non-empty buffer would repeat for ever.
    if (wrote == 0) return {FailureClass::Other, EIO};
    written += static_cast<std::size_t>(wrote);
  }
  return {};
}

}  // namespace platform::posix
