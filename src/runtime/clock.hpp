// The processor clock: processor time used by the whole process, in seconds.
#pragma once

#include <cstdint>

namespace runtime {

double ProcessorSeconds();

// The combination of the kernel-mode and user-mode counts (100-ns units) into seconds.
double CombineProcessTimes(std::uint64_t kernel, std::uint64_t user);

// The seconds the clock reports when the process times cannot be had: the real time since
// start-up in whole milliseconds, -1 when that cannot be told either.
double FallbackSeconds(std::int32_t milliseconds);

}  // namespace runtime
