// The arithmetic that turns the operating systems' clock readings into the clock's units: plain
// integers in, plain integers out, so that every build tests the conversions of both systems.
#pragma once

#include <cstdint>
#include <limits>

namespace platform {

inline constexpr std::uint64_t UnitsPerSecond = 10'000'000;  // 100-ns units
inline constexpr std::uint64_t UnitsPerMicrosecond = 10;

// A getrusage time, whole seconds and microseconds (both never negative), in 100-ns units.
constexpr std::uint64_t UnitsFromSecondsAndMicroseconds(std::int64_t seconds,
                                                        std::int64_t microseconds) {
  return std::uint64_t(seconds) * UnitsPerSecond + std::uint64_t(microseconds) * UnitsPerMicrosecond;
}

// A FILETIME count of 100-ns units, given as its two 32-bit halves.
constexpr std::uint64_t UnitsFromHalves(std::uint32_t low, std::uint32_t high) {
  return (std::uint64_t{high} << 32) | low;
}

// Whole milliseconds of an elapsed real time, or -1 when it is negative or does not fit a signed
// 32-bit count (about 24.8 days).
constexpr std::int32_t WholeMilliseconds(std::int64_t milliseconds) {
  if (milliseconds < 0 || milliseconds > std::numeric_limits<std::int32_t>::max()) return -1;
  return std::int32_t(milliseconds);
}

// The whole milliseconds from one monotonic reading (seconds and nanoseconds) to a later one.
constexpr std::int32_t MillisecondsBetween(std::int64_t startSeconds, std::int64_t startNanoseconds,
                                           std::int64_t nowSeconds, std::int64_t nowNanoseconds) {
  constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;
  const std::int64_t elapsed = (nowSeconds - startSeconds) * NanosecondsPerSecond +
                               (nowNanoseconds - startNanoseconds);
  return WholeMilliseconds(elapsed / 1'000'000);
}

// The whole milliseconds between two readings of a counter of frequency counts per second
// (frequency > 0). Whole seconds and the remainder apart, so that no product overflows.
constexpr std::int32_t CounterMilliseconds(std::int64_t atStart, std::int64_t now,
                                           std::int64_t frequency) {
  const std::int64_t elapsed = now - atStart;
  if (elapsed < 0) return -1;
  return WholeMilliseconds(elapsed / frequency * 1000 + elapsed % frequency * 1000 / frequency);
}

}  // namespace platform
