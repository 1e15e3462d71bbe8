// The processor clock: the combination of the two counts, the fallback, the process times.
#include "platform/platform.hpp"
#include "runtime/clock.hpp"
#include "runtime/fpmode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <xmmintrin.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <time.h>
#endif

namespace {

// One row of the table: two counts in 100-nanosecond units and the exact double expected from
// them. The name reaches a failure message through SCOPED_TRACE.
struct CombineCase {
  const char* name;
  std::uint64_t kernel;
  std::uint64_t user;
  double seconds;
};

constexpr std::uint64_t TwoTo32 = std::uint64_t(1) << 32;
// From here on a double no longer holds every integer, so the order of additions can change the
// result.
constexpr std::uint64_t TwoTo53 = std::uint64_t(1) << 53;

// Small counts: 156250 + 312500 = 468750 units, and 468750 / 10^7 = 0.046875 s. In the carry row
// the low halves 1 and 0xFFFFFFFF add up to 2^32, giving 3 * 2^32 units in total.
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
    // Compared without a tolerance, so an extra rounding step that shifts the last bit fails.
    EXPECT_EQ(runtime::CombineProcessTimes(c.kernel, c.user), c.seconds);
  }
}

TEST(FallbackSeconds, TurnsWholeMillisecondsIntoSeconds) {
  const struct {
    std::int32_t milliseconds;
    // The literal is the double nearest to the decimal value, and -1 shows that the sign must
    // survive the conversion.
    double seconds;
  } cases[] = {{-1, -0.001}, {0, 0.0}, {2500, 2.5}, {1, 0.001}, {INT32_MAX, 2147483.647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    EXPECT_EQ(runtime::FallbackSeconds(c.milliseconds), c.seconds);
  }
}

// The readings must stay in this order: processor time does not run backwards, so the middle one
// is bounded by the outer two. Equality is allowed because the counts may not advance between
// calls.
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
    // A stale x87 exception flag would trap at a later floating-point instruction once its
    // exception is unmasked, so the flags are cleared first.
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
  // Read after SetFpMode, so the comparison is against the mode under test and not the one saved
  // in SetUp.
  const std::uint32_t mxcsrBefore = _mm_getcsr();
  runtime::ProcessorSeconds();
  const std::uint32_t mxcsrAfter = _mm_getcsr();
  const runtime::FpMode after = runtime::GetFpMode();
  // Back to mode 0 before the expectations, so that they do not run with traps enabled.
  runtime::SetFpMode(0);
  EXPECT_EQ(after, mode);
  // The mask drops the six sticky exception flags, which the inexact division may set, and keeps
  // the control bits: exception masks, rounding and denormal handling.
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

// Widened to 64 bits before multiplying. For example, 2 s and 500000 us give 20000000 + 5000000 =
// 25000000 units.
std::uint64_t Units(const timeval& time) {
  return std::uint64_t(time.tv_sec) * 10000000u + std::uint64_t(time.tv_usec) * 10u;
}

TEST(ProcessTimes, CountsTheResourceUsageIn100NanosecondUnits) {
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

std::int64_t MonotonicNanoseconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The outer interval opens before the start is recorded and closes after the second reading, so it
// encloses both. Its division truncates: 1999999 ns allow a reading of at most 1 ms, and one
// rounded up to 2 would fail.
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
