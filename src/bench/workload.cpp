// Placeholder: replaced by the implementation of the workload.
#include "bench/workload.hpp"
#include <cstdlib>
namespace bench {
double A[MatrixOrder * MatrixOrder];
double C[MatrixOrder * MatrixOrder];
double B[MatrixOrder];
void PrepareMatrices() { std::abort(); }
void FillMatrices(std::int64_t) { std::abort(); }
RunFigures RunWorkload(std::int64_t, std::int64_t) { std::abort(); }
}
