// The run driver: the benchmark's main sequence from the first step to the last.
#pragma once

#include "format/schedule.hpp"

namespace bench {

inline constexpr int InputUnit = 3;

// The whole sequence, with the runs of the schedule in force.
void RunDriver(const format::Schedule& schedule);

}  // namespace bench
