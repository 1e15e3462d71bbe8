// The benchmark's own start-up, driver, records and run-time, linked with a workload of the
// test's own (malvorine_held): its runs give figures the test knows, and its run of HeldLoopCount
// loops does not end until something ends the process. A console event sent during that run
// lands in it however fast or loaded the machine is, which no guess of how long real fills take
// can promise. Built with MALVORINE_HOLD_NO_RUN (malvorine_known), no run is held: a complete
// schedule of known figures in a fraction of a second.
#include <chrono>
#include <cstdint>
#include <thread>

#include "bench/workload.hpp"

namespace bench {
namespace {

#ifdef MALVORINE_HOLD_NO_RUN
constexpr std::int64_t HeldLoopCount = -1;  // no schedule has it
#else
// The third run of every pass.
constexpr std::int64_t HeldLoopCount = 500;
#endif
// Only a guard against a test that never sends its event: then the run ends and the test sees the
// records of a run that should not have been written.
constexpr auto HoldLimit = std::chrono::minutes(10);

}  // namespace

double A[MatrixOrder * MatrixOrder];
double C[MatrixOrder * MatrixOrder];
double B[MatrixOrder];

void KeepMatricesOnBasePages() {}
void PrepareMatrices() {}

// The sample elements as a fill leaves them; the figures of a run of n loops are n / 500 seconds
// and .500 GFLOPS, exact in three decimals.
RunFigures RunWorkload(std::int64_t mtype, std::int64_t loopCount) {
  if (loopCount == HeldLoopCount) {
    const auto until = std::chrono::steady_clock::now() + HoldLimit;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const double lower = mtype == 1 ? 0.0 : 4.0;
  A[0] = C[0] = lower;
  A[MatrixOrder - 1] = C[MatrixOrder - 1] = 4.0;
  B[0] = 1.0;
  RunFigures figures;
  figures.LoopCount = loopCount;
  figures.Gflop = (1.0e6 * double(loopCount)) / 1.0e9;
  figures.Seconds = double(loopCount) / 500.0;
  figures.Gflops = figures.Gflop / figures.Seconds;
  return figures;
}

}  // namespace bench
