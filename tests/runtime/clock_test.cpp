// The processor clock: the conversions of both systems' readings, the combination of the two
// counts, the fallback, the process times.
#include "platform/clock_units.hpp"
#include "platform/platform.hpp"
#include "runtime/clock.hpp"
#include "runtime/fpmode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <xmmintrin.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

struct CombineCase {
  const char* name;
  std::uint64_t kernel;
  std::uint64_t user;
  double seconds;
};

constexpr std::uint64_t TwoTo32 = std::uint64_t(1) << 32;
constexpr std::uint64_t TwoTo53 = std::uint64_t(1) << 53;

const CombineCase CombineCases[] = {
    {"nothing used", 0, 0, 0.0},
    {"small counts", 156250, 312500, 0.046875},
    {"kernel high half", TwoTo32, 0, 429.4967296},
    {"user high half", 0, TwoTo32, 429.4967296},
    {"one unit", 0, 1, 1.0e-7},
    {"both low halves full", 0xFFFFFFFFu, 0xFFFFFFFFu, 858.993459},
    {"odd low halves carrying into the high half", TwoTo32 + 1, 2 * TwoTo32 - 1, 1288.4901888},
    // Beyond 2^53 units the stated order of additions shows: the odd units are added to the
    // high part first and lost to rounding, then the halves (2^53 + 2, not the nearest 2^53 + 4).
    {"beyond 2^53 units", TwoTo53, 3, 900719925.4740994},
};

TEST(CombineProcessTimes, SumsTheCountsAndDividesOnce) {
  for (const CombineCase& c : CombineCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime::CombineProcessTimes(c.kernel, c.user), c.seconds);
  }
}

// A day of processor time is 864,000,000,000 units: far above 2^32, so every field matters.
constexpr std::uint64_t UnitsPerDay = 86400 * std::uint64_t(10'000'000);

TEST(UnitsFromSecondsAndMicroseconds, CountsBothFieldsOfAResourceUsageTime) {
  const struct {
    const char* name;
    std::int64_t seconds, microseconds;
    std::uint64_t units;
  } cases[] = {
      {"nothing", 0, 0, 0},
      {"one microsecond", 0, 1, 10},
      {"the largest microseconds", 0, 999999, 9'999'990},
      {"one whole second", 1, 0, 10'000'000},
      {"a second and a half", 1, 500000, 15'000'000},
      {"both fields", 7, 123456, 71'234'560},
      {"just below 2^32 units", 429, 496729, 4'294'967'290},
      {"above 2^32 units", 430, 0, 4'300'000'000},
      {"the last microsecond of a day", 86399, 999999, UnitsPerDay - 10},
      {"a day", 86400, 0, UnitsPerDay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::UnitsFromSecondsAndMicroseconds(c.seconds, c.microseconds), c.units);
  }
}

TEST(UnitsFromHalves, JoinsTheLowAndTheHighHalfOfAFileTime) {
  const struct {
    const char* name;
    std::uint32_t low, high;
    std::uint64_t units;
  } cases[] = {
      {"nothing", 0, 0, 0},
      {"one unit", 1, 0, 1},
      {"a full low half", 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
      {"one in the high half", 0, 1, TwoTo32},
      {"both halves", 5, 3, 3 * TwoTo32 + 5},
      {"a day", 0x2A69C000u, 0xC9u, UnitsPerDay},
      {"the last unit of a day", 0x2A69BFFFu, 0xC9u, UnitsPerDay - 1},
      {"the largest count", 0xFFFFFFFFu, 0xFFFFFFFFu, ~std::uint64_t(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::UnitsFromHalves(c.low, c.high), c.units);
  }
}

// From the readings of each system to the seconds the reports print.
TEST(CombineProcessTimes, TurnsEachSystemsReadingsIntoSeconds) {
  using platform::UnitsFromHalves;
  using platform::UnitsFromSecondsAndMicroseconds;
  const struct {
    const char* name;
    std::uint64_t kernel, user;
    double seconds;
  } cases[] = {
      {"resource usage, a few seconds", UnitsFromSecondsAndMicroseconds(1, 250000),
       UnitsFromSecondsAndMicroseconds(2, 500000), 3.75},
      {"resource usage, a day in all", UnitsFromSecondsAndMicroseconds(3600, 0),
       UnitsFromSecondsAndMicroseconds(82800, 0), 86400.0},
      {"resource usage, the last microsecond of a day", UnitsFromSecondsAndMicroseconds(0, 0),
       UnitsFromSecondsAndMicroseconds(86399, 999999), 86399.999999},
      {"file times, a day in all", UnitsFromHalves(0x2A69C000u, 0xC9u), 0, 86400.0},
      {"file times, the last unit of a day", 0, UnitsFromHalves(0x2A69BFFFu, 0xC9u),
       86399.9999999},
      {"file times, a day each", UnitsFromHalves(0x2A69C000u, 0xC9u),
       UnitsFromHalves(0x2A69C000u, 0xC9u), 172800.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime::CombineProcessTimes(c.kernel, c.user), c.seconds);
  }
}

TEST(MillisecondsBetween, TruncatesTheMonotonicTimeToWholeMilliseconds) {
  constexpr std::int64_t Boot = 1'000'000'000;  // seconds on the monotonic clock at start-up
  const struct {
    const char* name;
    std::int64_t startSeconds, startNanoseconds, nowSeconds, nowNanoseconds;
    std::int32_t milliseconds;
  } cases[] = {
      {"no time", Boot, 5, Boot, 5, 0},
      {"two and a half seconds", Boot, 0, Boot + 2, 500'000'000, 2500},
      {"a nanosecond across a second", Boot, 999'999'999, Boot + 1, 0, 0},
      {"a nanosecond short of a second", Boot, 999'000'000, Boot + 1, 998'999'999, 999},
      {"a whole second across the borrow", Boot, 999'999'999, Boot + 1, 999'999'999, 1000},
      {"a day", Boot, 250, Boot + 86400, 250, 86'400'000},
      {"the largest count", Boot, 0, Boot + 2147483, 647'999'999, 2147483647},
      {"a millisecond too many", Boot, 0, Boot + 2147483, 648'000'000, -1},
      {"a reading before the start", Boot, 0, Boot - 2, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::MillisecondsBetween(c.startSeconds, c.startNanoseconds, c.nowSeconds,
                                            c.nowNanoseconds),
              c.milliseconds);
  }
}

TEST(CounterMilliseconds, ScalesTheCountsByTheFrequency) {
  constexpr std::int64_t TenMegahertz = 10'000'000;
  constexpr std::int64_t ThreeGigahertz = 3'000'000'000;
  constexpr std::int64_t Start = std::int64_t(1) << 40;  // a counter well above 2^32
  const struct {
    const char* name;
    std::int64_t atStart, now, frequency;
    std::int32_t milliseconds;
  } cases[] = {
      {"no time", Start, Start, TenMegahertz, 0},
      {"two and a half seconds", Start, Start + 25'000'000, TenMegahertz, 2500},
      {"just short of a millisecond", Start, Start + 9999, TenMegahertz, 0},
      {"one millisecond", Start, Start + 10000, TenMegahertz, 1},
      {"seconds and a remainder", 0, 3 * ThreeGigahertz + 1'500'000, ThreeGigahertz, 3000},
      {"a day at 3 GHz", Start, Start + 86400 * ThreeGigahertz, ThreeGigahertz, 86'400'000},
      {"the largest count at 3 GHz", Start, Start + 2147483647 * (ThreeGigahertz / 1000),
       ThreeGigahertz, 2147483647},
      {"a millisecond too many", Start, Start + 2147483648 * (ThreeGigahertz / 1000),
       ThreeGigahertz, -1},
      {"a reading before the start", Start, Start - 1, TenMegahertz, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::CounterMilliseconds(c.atStart, c.now, c.frequency), c.milliseconds);
  }
}

TEST(FallbackSeconds, TurnsWholeMillisecondsIntoSeconds) {
  const struct {
    std::int32_t milliseconds;
    double seconds;
  } cases[] = {{-1, -0.001}, {0, 0.0}, {2500, 2.5}, {1, 0.001}, {INT32_MAX, 2147483.647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    EXPECT_EQ(runtime::FallbackSeconds(c.milliseconds), c.seconds);
  }
}

TEST(ProcessorSeconds, LiesBetweenTheProcessTimesAroundIt) {
  std::uint64_t kernelBefore = 0, userBefore = 0, kernelAfter = 0, userAfter = 0;
  ASSERT_TRUE(platform::ProcessTimes(kernelBefore, userBefore));
  const double seconds = runtime::ProcessorSeconds();
  ASSERT_TRUE(platform::ProcessTimes(kernelAfter, userAfter));
  EXPECT_LE(runtime::CombineProcessTimes(kernelBefore, userBefore), seconds);
  EXPECT_GE(runtime::CombineProcessTimes(kernelAfter, userAfter), seconds);
}

class ProcessorSecondsMode : public ::testing::TestWithParam<runtime::FpMode> {
 protected:
  void SetUp() override {
    asm volatile("fnclex");
    savedMxcsr_ = _mm_getcsr();
  }
  void TearDown() override { _mm_setcsr(savedMxcsr_); }

 private:
  std::uint32_t savedMxcsr_ = 0;
};

// The clock's own division is inexact, so a mode that traps inexact results cannot be used here.
TEST_P(ProcessorSecondsMode, LeavesTheModeAsItFoundIt) {
  const runtime::FpMode mode = GetParam();
  runtime::SetFpMode(mode);
  const std::uint32_t mxcsrBefore = _mm_getcsr();
  runtime::ProcessorSeconds();
  const std::uint32_t mxcsrAfter = _mm_getcsr();
  const runtime::FpMode after = runtime::GetFpMode();
  runtime::SetFpMode(0);
  EXPECT_EQ(after, mode);
  EXPECT_EQ(mxcsrAfter & 0xFFC0u, mxcsrBefore & 0xFFC0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProcessorSecondsMode,
    ::testing::Values(runtime::FpMode(0), runtime::FlushDenormals,
                      runtime::TrapInvalid | runtime::TrapDivideByZero | runtime::TrapOverflow |
                          runtime::TrapUnderflow,
                      runtime::TrapDivideByZero | runtime::FlushDenormals,
                      runtime::TrapInvalid | runtime::TrapOverflow | runtime::FlushDenormals));

#if !defined(_WIN32)

std::uint64_t Units(const timeval& time) {
  return std::uint64_t(time.tv_sec) * 10000000u + std::uint64_t(time.tv_usec) * 10u;
}

// Spends processor time in the kernel (reads of /dev/zero, which the kernel fills) until the
// process has gathered at least 50 ms of it, so that a clock that leaves the system time out is
// off by at least that much. The accounting charges a tick to the mode it lands in, so a test
// that did not ask for system time could find none.
void SpendSystemTime() {
  constexpr std::uint64_t Wanted = 50 * 10'000;  // 50 ms in 100-ns units
  static char block[1 << 20];
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  rusage usage = {};
  // Bounded: a few seconds of reads at the very most, even on a loaded machine.
  for (int round = 0; round < 100'000; ++round) {
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    if (Units(usage.ru_stime) >= Wanted) break;
    for (int k = 0; k < 16; ++k) ASSERT_EQ(read(zero, block, sizeof block), ssize_t(sizeof block));
  }
  close(zero);
  ASSERT_GE(Units(usage.ru_stime), Wanted) << "no system time gathered";
}

TEST(ProcessTimes, CountsTheResourceUsageIn100NanosecondUnits) {
  SpendSystemTime();
  rusage before = {}, after = {};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
  std::uint64_t kernel = 0, user = 0;
  ASSERT_TRUE(platform::ProcessTimes(kernel, user));
  ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
  EXPECT_LE(Units(before.ru_stime), kernel);
  EXPECT_GE(Units(after.ru_stime), kernel);
  EXPECT_LE(Units(before.ru_utime), user);
  EXPECT_GE(Units(after.ru_utime), user);
}

double UsageSeconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::int64_t UserWholeSeconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec;
}

// Past the first whole second of user time, where the seconds field of the resource usage comes
// into play, and with system time spent as well: the clock agrees with the usage read around it,
// in the test's own arithmetic. The spin stays in user mode between readings, so that the user
// time, not the system time of the readings, crosses the second.
TEST(ProcessorSeconds, AgreesWithTheResourceUsagePastAWholeSecond) {
  SpendSystemTime();
  volatile std::uint64_t spin = 0;
  while (UserWholeSeconds() < 1) {
    for (int k = 0; k < 1'000'000; ++k) spin = spin + 1;
  }
  const double before = UsageSeconds();
  const double seconds = runtime::ProcessorSeconds();
  const double after = UsageSeconds();
  ASSERT_GE(UserWholeSeconds(), 1);
  EXPECT_GE(seconds, before - 1e-9);
  EXPECT_LE(seconds, after + 1e-9);
}

std::int64_t MonotonicNanoseconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TEST(MillisecondsSinceStart, CountsFromTheRecordedStart) {
  const std::int64_t outerStart = MonotonicNanoseconds();
  platform::RecordStartTime();
  const std::int32_t first = platform::MillisecondsSinceStart();
  const std::int32_t second = platform::MillisecondsSinceStart();
  const std::int64_t outerElapsed = MonotonicNanoseconds() - outerStart;
  EXPECT_GE(first, 0);
  EXPECT_LE(first, second);
  EXPECT_LE(std::int64_t(second), outerElapsed / 1000000);
}

#endif

}  // namespace
