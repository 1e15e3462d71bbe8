// The processor clock: the process's kernel-mode and user-mode time, in seconds.
#include "runtime/clock.hpp"

#include "platform/platform.hpp"
#include "runtime/fpmode.hpp"

#include <cstdint>
#include <limits>

namespace runtime {

static_assert(std::numeric_limits<double>::is_iec559);

// Each 32-bit quantity converts to double exactly, and every sum and product below stays exact
// while the total is under 2^53 units, so the result is the true sum rounded once by the division.
double CombineProcessTimes(std::uint64_t kernel, std::uint64_t user) {
  const std::uint32_t kernelLow = std::uint32_t(kernel);
  const std::uint32_t kernelHigh = std::uint32_t(kernel >> 32);
  const std::uint32_t userLow = std::uint32_t(user);
  const std::uint32_t userHigh = std::uint32_t(user >> 32);

  const double hi = double(kernelHigh) + double(userHigh);
  const double half = double(kernelLow >> 1) + double(userLow >> 1);
  const double odd = double(kernelLow & 1u) + double(userLow & 1u);
  const double units = half * 2.0 + (hi * 4294967296.0 + odd);
  return units / 1.0e7;
}

double FallbackSeconds(std::int32_t milliseconds) {
  return double(milliseconds) / 1000.0;
}

// The query may come back with the floating-point mode changed (a system library on the way may
// set the control registers as it likes), and every later division of the run, the rate above
// all, must run under the mode the driver set: so the mode found on entry is put back.
double ProcessorSeconds() {
  const FpMode saved = GetFpMode();
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
  const double seconds = platform::ProcessTimes(kernel, user)
                             ? CombineProcessTimes(kernel, user)
                             : FallbackSeconds(platform::MillisecondsSinceStart());
  SetFpMode(saved);
  return seconds;
}

}  // namespace runtime
