// The measured work: strided fills of A, C and B, repeated between two readings of the clock.
#include "bench/workload.hpp"

#include "platform/platform.hpp"
#include "runtime/clock.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace bench {

double A[MatrixOrder * MatrixOrder];
double C[MatrixOrder * MatrixOrder];
double B[MatrixOrder];

namespace {

// x86-64's default page; a larger page is touched all the same.
constexpr std::size_t DoublesPerPage = 4096 / sizeof(double);

// Makes every store to the arrays before it observable, so that no fill is merged with the next,
// dropped because it stores what memory already holds, or hoisted out of the repetition.
inline void ArraysEscape() {
  asm volatile("" : : "r"(A), "r"(B), "r"(C) : "memory");
}

void TouchPages(double* array, std::size_t count) {
  for (std::size_t i = 0; i < count; i += DoublesPerPage) array[i] = 0.0;
  array[count - 1] = 0.0;
}

}  // namespace

void KeepMatricesOnBasePages() {
  const platform::MemoryRange arrays[] = {{A, sizeof A}, {C, sizeof C}, {B, sizeof B}};
  platform::UseBasePagesOnly(arrays, std::size(arrays));
}

void PrepareMatrices() {
  TouchPages(A, MatrixOrder * MatrixOrder);
  TouchPages(C, MatrixOrder * MatrixOrder);
  TouchPages(B, MatrixOrder);
  ArraysEscape();
}

void FillMatrices(std::int64_t mtype) {
  for (int j = 1; j <= MatrixOrder; ++j) {
    B[j - 1] = 1.0;
    for (int k = 1; k <= MatrixOrder; ++k) {
      const double v = (mtype == 1 && k >= j) ? 0.0 : 4.0;
      A[(j - 1) + (k - 1) * MatrixOrder] = v;
      C[(j - 1) + (k - 1) * MatrixOrder] = v;
    }
  }
  ArraysEscape();
}

RunFigures ComputeRunFigures(std::int64_t loopCount, double seconds) {
  RunFigures figures;
  figures.LoopCount = loopCount;
  figures.Gflop = (1.0e6 * double(loopCount)) / 1.0e9;
  figures.Seconds = seconds;
  figures.Gflops = figures.Gflop / figures.Seconds;
  return figures;
}

RunFigures RunWorkload(std::int64_t mtype, std::int64_t loopCount) {
  const double t0 = runtime::ProcessorSeconds();
  for (std::int64_t i = 0; i < loopCount; ++i) FillMatrices(mtype);
  const double t1 = runtime::ProcessorSeconds();
  return ComputeRunFigures(loopCount, t1 - t0);
}

}  // namespace bench
