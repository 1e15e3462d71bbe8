// The one write loop of the Windows build, the single calls it repeats, and the low-level write
// to descriptor 1. Internal to src/platform/win32/ and its tests.
#pragma once

#include <cstddef>

#include "platform/platform.hpp"

namespace platform {

// One call of the system's: hands at most count bytes to target, sets taken to how many it
// took, and fails rather than take none.
using WriteOnce = SysStatus (*)(void* target, const char* bytes, std::size_t count,
                                std::size_t& taken);
SysStatus WriteFileOnce(void* target, const char* bytes, std::size_t count, std::size_t& taken);
// The C run-time's low-level write to descriptor 1; target is not used.
SysStatus LowLevelWriteOnce(void* target, const char* bytes, std::size_t count,
                            std::size_t& taken);

// The single calls the Windows layer's writes go through: the system's own unless a test
// replaced them.
struct WriteCalls {
  WriteOnce WriteFileCall;
  WriteOnce LowLevelWriteCall;
};
const WriteCalls& RealWriteCalls();
// Only tests call this: every later write of the layer goes through calls (copied).
void ReplaceWriteCallsForTest(const WriteCalls& calls);

// The calls in use, for WriteEvery's callers.
const WriteCalls& CurrentWriteCalls();

// Repeats once until every byte is written, in calls of at most 2^30 bytes. written is how many
// went out, on failure too.
SysStatus WriteEvery(WriteOnce once, void* target, const char* bytes, std::size_t length,
                     std::size_t& written);

// The C run-time's low-level write of every byte to descriptor 1, switched to binary mode first.
// written is how many went out, on failure too.
SysStatus WriteStandardOutputLowLevel(const char* bytes, std::size_t length, std::size_t& written);
inline SysStatus WriteStandardOutputLowLevel(const char* bytes, std::size_t length) {
  std::size_t written = 0;
  return WriteStandardOutputLowLevel(bytes, length, written);
}

}  // namespace platform
