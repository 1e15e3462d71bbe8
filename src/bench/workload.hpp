// The measured work: fills of two 1000 x 1000 matrices and a vector across their storage order.
#pragma once

#include <cstdint>

#include "format/run_files.hpp"

namespace bench {

using format::MatrixOrder;

struct RunFigures {
  std::int64_t LoopCount = 0;
  double Gflop = 0.0;
  double Seconds = 0.0;
  double Gflops = 0.0;
};

// Column-major: element (J, K), 1-based, is A[(J-1) + (K-1)*MatrixOrder].
extern double A[MatrixOrder * MatrixOrder];
extern double C[MatrixOrder * MatrixOrder];
extern double B[MatrixOrder];

// Element (j, k), 1-based, of a column-major matrix.
inline double Element(const double* matrix, int j, int k) {
  return matrix[(j - 1) + (k - 1) * MatrixOrder];
}

// Start-up, before anything touches A, B or C: keeps them on the platform's base pages, so that
// their fill is the same work on every machine and platform.
void KeepMatricesOnBasePages();
// Touches every page of A, B and C once, storing +0.0, so that no timed run pays for them.
void PrepareMatrices();
void FillMatrices(std::int64_t mtype);
RunFigures RunWorkload(std::int64_t mtype, std::int64_t loopCount);
// The figures of a run of loopCount fills that took seconds of processor time.
RunFigures ComputeRunFigures(std::int64_t loopCount, double seconds);

}  // namespace bench
