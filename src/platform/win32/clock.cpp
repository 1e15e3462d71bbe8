// Process times and the real-time counter on Windows.
#include "platform/platform.hpp"

#include <windows.h>

#include <limits>

namespace platform {
namespace {

// The counter's frequency and its value at start-up; 0 when they could not be read.
LONGLONG counterFrequency = 0;
LONGLONG counterAtStart = 0;
bool startRecorded = false;

std::uint64_t Count(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

}  // namespace

bool ProcessTimes(std::uint64_t& kernel, std::uint64_t& user) {
  FILETIME creation, exit, kernelTime, userTime;
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernelTime, &userTime)) {
    return false;
  }
  kernel = Count(kernelTime);
  user = Count(userTime);
  return true;
}

void RecordStartTime() {
  LARGE_INTEGER frequency, now;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return;
  if (!QueryPerformanceCounter(&now)) return;
  counterFrequency = frequency.QuadPart;
  counterAtStart = now.QuadPart;
  startRecorded = true;
}

std::int32_t MillisecondsSinceStart() {
  LARGE_INTEGER now;
  if (!startRecorded || !QueryPerformanceCounter(&now)) return -1;
  const LONGLONG elapsed = now.QuadPart - counterAtStart;
  if (elapsed < 0) return -1;
  // Whole seconds and the remainder apart, so that no product overflows.
  const LONGLONG milliseconds = elapsed / counterFrequency * 1000 +
                                elapsed % counterFrequency * 1000 / counterFrequency;
  if (milliseconds > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(milliseconds);
}

}  // namespace platform
