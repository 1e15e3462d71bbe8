// State that only a fresh process shows: zero matrices, the start-up floating-point mode, no
// recorded start time. Nothing in this program may run a fill, set the mode or record the start
// before these tests.
#include "bench/workload.hpp"
#include "platform/platform.hpp"
#include "runtime/fpmode.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {

// Counts the elements whose bits are not those of +0.0.
template <std::size_t Size>
int NonZero(const double (&array)[Size]) {
  static const double zeros[1000] = {};
  int count = 0;
  for (std::size_t i = 0; i < Size; i += 1000) {
    count += std::memcmp(array + i, zeros, sizeof zeros) != 0;
  }
  return count;
}

static_assert(sizeof bench::A % 8000 == 0 && sizeof bench::B == 8000);

TEST(FreshProcess, MatricesAreZeroBeforeAndAfterTheirPagesAreTouched) {
  EXPECT_EQ(NonZero(bench::A), 0);
  EXPECT_EQ(NonZero(bench::C), 0);
  EXPECT_EQ(NonZero(bench::B), 0);
  bench::PrepareMatrices();
  EXPECT_EQ(NonZero(bench::A), 0);
  EXPECT_EQ(NonZero(bench::C), 0);
  EXPECT_EQ(NonZero(bench::B), 0);
}

#if !defined(_WIN32)
long MinorFaults() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Without the touch the first fill would take one fault for each of the arrays' ~3,900 pages.
TEST(FreshProcess, FirstFillAfterThePagesAreTouchedTakesNoPageFaults) {
  bench::PrepareMatrices();
  const long before = MinorFaults();
  bench::RunWorkload(2, 1);
  const long faults = MinorFaults() - before;
  EXPECT_LT(faults, 64);
  EXPECT_EQ(bench::Element(bench::A, 1000, 1000), 4.0);
}
#endif

TEST(FreshProcess, SystemModeFromTheStartUpMode) {
  const std::uint32_t mxcsrAtStart = _mm_getcsr();
  const runtime::FpMode before = runtime::SetFpMode(runtime::FlushDenormals);
  const std::uint32_t mxcsr = _mm_getcsr();
  const runtime::FpMode after = runtime::GetFpMode();
  _mm_setcsr(mxcsrAtStart);
  EXPECT_EQ(mxcsrAtStart & 0xFFC0u, 0x1F80u);
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(after, runtime::FlushDenormals);
  EXPECT_EQ(mxcsr & 0xFFC0u, runtime::DenormalsAreZeroAccepted() ? 0x9FC0u : 0x9F80u);
}

TEST(FreshProcess, NoRealTimeBeforeTheStartIsRecorded) {
  EXPECT_EQ(platform::MillisecondsSinceStart(), -1);
}

}  // namespace
