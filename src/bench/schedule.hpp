// The schedule in force for this process: the complete one, or the shorter one that the
// environment setting MALVORINE_SCHEDULE names.
#pragma once

#include <optional>

#include "format/schedule.hpp"

namespace bench {

// The status of a process refused its schedule: no message number and no console event has it.
inline constexpr int RefusedSchedule = 78;

// The schedule MALVORINE_SCHEDULE names, the complete one when it is not set; for a value that
// names none, nothing but one line on standard error that says what is wrong with it.
std::optional<format::Schedule> ScheduleInForce();

}  // namespace bench
