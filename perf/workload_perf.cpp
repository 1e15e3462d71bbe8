// The cost of a fill beside a bare loop of the same stores, and the cost of one clock reading.
#include "bench/workload.hpp"
#include "platform/platform.hpp"
#include "runtime/clock.hpp"
#include "runtime/fpmode.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using bench::A;
using bench::B;
using bench::C;
using bench::MatrixOrder;

constexpr double StoresPerFill = 2001000.0;

void CountStores(benchmark::State& state) {
  state.counters["s_per_store"] =
      benchmark::Counter(StoresPerFill, benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}

void Fill(benchmark::State& state) {
  const std::int64_t mtype = state.range(0);
  for (auto _ : state) bench::FillMatrices(mtype);
  CountStores(state);
}

// The same stores in the same order, written out here, kept by the library's own barrier.
void BareLoop(benchmark::State& state) {
  const std::int64_t mtype = state.range(0);
  for (auto _ : state) {
    for (int j = 1; j <= MatrixOrder; ++j) {
      B[j - 1] = 1.0;
      for (int k = 1; k <= MatrixOrder; ++k) {
        const double v = (mtype == 1 && k >= j) ? 0.0 : 4.0;
        A[(j - 1) + (k - 1) * MatrixOrder] = v;
        C[(j - 1) + (k - 1) * MatrixOrder] = v;
      }
    }
    benchmark::ClobberMemory();
  }
  CountStores(state);
}

void ProcessorSeconds(benchmark::State& state) {
  runtime::SetFpMode(runtime::FlushDenormals);
  for (auto _ : state) benchmark::DoNotOptimize(runtime::ProcessorSeconds());
  runtime::SetFpMode(0);
}

// The operating system's query alone, to tell its share of a clock reading.
void ProcessTimes(benchmark::State& state) {
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::ProcessTimes(kernel, user));
    benchmark::DoNotOptimize(kernel);
    benchmark::DoNotOptimize(user);
  }
}

BENCHMARK(Fill)->ArgName("mtype")->Arg(1)->Arg(2);
BENCHMARK(BareLoop)->ArgName("mtype")->Arg(1)->Arg(2);
BENCHMARK(ProcessorSeconds);
BENCHMARK(ProcessTimes);

}  // namespace

int main(int argc, char** argv) {
  // On the same pages as the program's arrays, so that the figures compare with its runs.
  bench::KeepMatricesOnBasePages();
  bench::PrepareMatrices();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
