// Process times and the real-time counter on Windows.
#include "platform/platform.hpp"

#include "platform/clock_units.hpp"

#include <windows.h>

namespace platform {
namespace {

// The counter's frequency and its value at start-up; 0 when they could not be read.
LONGLONG counterFrequency = 0;
LONGLONG counterAtStart = 0;
bool startRecorded = false;

std::uint64_t Count(const FILETIME& time) {
  return UnitsFromHalves(time.dwLowDateTime, time.dwHighDateTime);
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
  return CounterMilliseconds(counterAtStart, now.QuadPart, counterFrequency);
}

}  // namespace platform
