// The program: the run-time starts with the units' closing installed, the driver runs, the units
// are closed and the process ends.
#include "bench/driver.hpp"
#include "recio/units.hpp"
#include "runtime/messages.hpp"

int main() {
  runtime::InstallFileCloser(recio::FinishUnits);
  runtime::StartRunTime();
  bench::RunDriver();
  return recio::FinishUnits();
}
