// Runs the workload for a matrix type and a loop count, for the data-write count under cachegrind.
#include "bench/workload.hpp"
#include "runtime/fpmode.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cachegrind_workload MTYPE LOOPCOUNT\n");
    return 2;
  }
  const long long mtype = std::atoll(argv[1]);
  const long long loopCount = std::atoll(argv[2]);
  runtime::SetFpMode(runtime::FlushDenormals);
  bench::PrepareMatrices();
  const bench::RunFigures figures = bench::RunWorkload(mtype, loopCount);
  return figures.LoopCount == loopCount ? 0 : 1;
}
