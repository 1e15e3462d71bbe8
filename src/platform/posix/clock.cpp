// POSIX process times and the monotonic clock of the real-time fallback.
#include "platform/platform.hpp"

#include "platform/clock_units.hpp"

#include <cstdint>
#include <sys/resource.h>
#include <time.h>

namespace platform {

namespace {

// False until a start reading succeeds; startTime means nothing before that.
bool startRecorded = false;
timespec startTime = {};

// 2 s and 500000 µs give 20000000 + 5000000 = 25000000 units.
std::uint64_t HundredNanosecondUnits(const timeval& time) {
  return UnitsFromSecondsAndMicroseconds(time.tv_sec, time.tv_usec);
}

}  // namespace

bool ProcessTimes(std::uint64_t& kernel, std::uint64_t& user) {
  rusage usage = {};
  // RUSAGE_SELF sums all the process's threads; on failure kernel and user keep their old values.
  if (getrusage(RUSAGE_SELF, &usage) != 0) return false;
  kernel = HundredNanosecondUnits(usage.ru_stime);
  user = HundredNanosecondUnits(usage.ru_utime);
  return true;
}

void RecordStartTime() {
  startRecorded = clock_gettime(CLOCK_MONOTONIC, &startTime) == 0;
}

std::int32_t MillisecondsSinceStart() {
  timespec now = {};
  if (!startRecorded || clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
  // The nanosecond difference may be negative: 1.9 s to 3.1 s is 2 s - 0.8 s, 1200 ms.
  return MillisecondsBetween(startTime.tv_sec, startTime.tv_nsec, now.tv_sec, now.tv_nsec);
}

}  // namespace platform
