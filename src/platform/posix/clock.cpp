// POSIX process times and the monotonic clock of the real-time fallback.
#include "platform/platform.hpp"

#include <cstdint>
#include <sys/resource.h>
#include <time.h>

namespace platform {

namespace {

constexpr std::int64_t NanosecondsPerSecond = 1000000000;

bool startRecorded = false;
timespec startTime = {};

std::uint64_t HundredNanosecondUnits(const timeval& time) {
  return std::uint64_t(time.tv_sec) * 10000000u + std::uint64_t(time.tv_usec) * 10u;
}

}  // namespace

bool ProcessTimes(std::uint64_t& kernel, std::uint64_t& user) {
  rusage usage = {};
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
  const std::int64_t elapsed =
      (std::int64_t(now.tv_sec) - std::int64_t(startTime.tv_sec)) * NanosecondsPerSecond +
      (std::int64_t(now.tv_nsec) - std::int64_t(startTime.tv_nsec));
  const std::int64_t milliseconds = elapsed / 1000000;
  if (milliseconds < 0 || milliseconds > INT32_MAX) return -1;
  return std::int32_t(milliseconds);
}

}  // namespace platform
