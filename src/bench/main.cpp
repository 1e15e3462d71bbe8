// The program: the run-time starts, the driver runs, the units are closed and the process ends.
#include "bench/driver.hpp"
#include "runtime/messages.hpp"

int main() {
  runtime::StartRunTime();
  bench::RunDriver();
  return runtime::FinishUnits();
}
