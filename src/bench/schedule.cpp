// The schedule in force, read once at start, before any file is opened: a value that names no
// schedule ends the process with nothing written but its line on standard error.
#include "bench/schedule.hpp"

#include <cstdlib>
#include <string>

#include "platform/platform.hpp"

namespace bench {

std::optional<format::Schedule> ScheduleInForce() {
  const std::string variable(format::ScheduleVariable);
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) return format::Schedule{};
  format::ScheduleReading reading = format::ReadSchedule(value);
  if (reading.Error.empty()) return reading.Value;
  const std::string line =
      variable + "=" + format::Quoted(value) + " is not a schedule: " + reading.Error + "\n";
  platform::WriteStandardError(line.data(), line.size());
  return std::nullopt;
}

}  // namespace bench
