// The report records: every group of records the benchmark writes.
#pragma once

#include <cstdint>

#include "bench/workload.hpp"

namespace bench {

inline constexpr std::int32_t OutputUnit = 4;
inline constexpr std::int32_t PlotUnit = 7;

enum class Parameter { MTYPE, DINFO };

void StartBanner();
void ParameterError(Parameter which);
void RunHeader(std::int64_t loopCount);
void MatrixSample(std::int64_t mtype);
void RunTotals(const RunFigures& figures);
void PlotLine(const RunFigures& figures);
void EndBanner();

}  // namespace bench
