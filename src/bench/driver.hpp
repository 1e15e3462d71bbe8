// The run driver: the benchmark's main sequence from the first step to the last.
#pragma once

namespace bench {

inline constexpr int InputUnit = 3;

void RunDriver();

}  // namespace bench
