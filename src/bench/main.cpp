// The program: the run-time starts with the units' closing installed, the schedule in force is
// read, the driver runs, the units are closed and the process ends.
#include "bench/driver.hpp"
#include "bench/schedule.hpp"
#include "bench/workload.hpp"
#include "recio/units.hpp"
#include "runtime/file_closer.hpp"
#include "runtime/start.hpp"

int main() {
  // First of all: start-up's own variables share the arrays' neighbourhood in static storage,
  // and a huge page taken for them would hold part of an array as well.
  bench::KeepMatricesOnBasePages();
  runtime::InstallFileCloser(recio::FinishUnits);
  runtime::StartRunTime();
  const std::optional<format::Schedule> schedule = bench::ScheduleInForce();
  if (!schedule) return bench::RefusedSchedule;  // before any file is opened
  bench::RunDriver(*schedule);
  return recio::FinishUnits();
}
