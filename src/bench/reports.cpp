// Placeholder: replaced by the implementation of the report records.
#include "bench/reports.hpp"
#include <cstdlib>
namespace bench {
void StartBanner() { std::abort(); }
void ParameterError(Parameter) { std::abort(); }
void RunHeader(std::int64_t) { std::abort(); }
void MatrixSample(std::int64_t) { std::abort(); }
void RunTotals(const RunFigures&) { std::abort(); }
void PlotLine(const RunFigures&) { std::abort(); }
void EndBanner() { std::abort(); }
}
