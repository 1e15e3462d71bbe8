// The system calls of the POSIX file layer, all through one table, so that a test can make
// them fail as real systems do and no local file system does on demand (EINTR, short writes,
// ENOSPC, EIO). Internal to src/platform/posix/ and its tests; nothing else sees this header.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/platform.hpp"

namespace platform::posix {

struct SystemCalls {
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* into, std::size_t count);
  ssize_t (*Write)(int fd, const void* bytes, std::size_t count);
  int (*Close)(int fd);
  int (*Ftruncate)(int fd, off_t length);
  off_t (*Lseek)(int fd, off_t offset, int whence);
  int (*Fstat)(int fd, struct stat* info);
  int (*LockFile)(int fd, int command, struct flock* lock);  // fcntl with a lock record
};

// The table the layer calls through: the system's own calls unless a test replaced them.
const SystemCalls& Calls();
// The system's own calls, for a test to wrap.
const SystemCalls& RealSystemCalls();
// Only tests call this: every later call of the layer goes through calls (copied).
void ReplaceSystemCallsForTest(const SystemCalls& calls);

// The one write loop of the POSIX build: hands bytes to fd until every one is written, retrying
// an interruption and a short write. written is how many bytes went out, on failure too.
SysStatus WriteEvery(int fd, const char* bytes, std::size_t length, std::size_t& written);

}  // namespace platform::posix
