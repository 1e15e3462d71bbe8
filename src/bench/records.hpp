// The output records: every group of records the benchmark writes, and the layouts of its
// edited records.
#pragma once

#include <cstdint>

#include "bench/workload.hpp"
#include "recio/editing.hpp"

namespace bench {

inline constexpr std::int32_t OutputUnit = 4;
inline constexpr std::int32_t PlotUnit = 7;

enum class Parameter { MTYPE, DINFO };

// ---------------------------------------------------------------------------------------------
// Layouts of the edited records
// ---------------------------------------------------------------------------------------------

namespace layout {
using recio::EditItem;
inline constexpr EditItem Stars[] = {recio::Skip(1), recio::Text(), recio::Text()};
inline constexpr EditItem Count[] = {recio::Skip(1), recio::Text(), recio::Integer()};
inline constexpr EditItem Sample[] = {recio::Group(3, 3), recio::Skip(1), recio::Text(),
                                      recio::General(3)};
inline constexpr EditItem Figure[] = {recio::Skip(1), recio::Text(), recio::Fixed(3)};
inline constexpr EditItem Plot[] = {recio::Integer(), recio::Skip(1), recio::Fixed(3)};
}  // namespace layout

// Two texts: 39 and 55 asterisks.
inline constexpr recio::EditList StarsLayout = layout::Stars;
// A label and a signed 64-bit integer.
inline constexpr recio::EditList CountLayout = layout::Count;
// Three times a label and a double.
inline constexpr recio::EditList SampleLayout = layout::Sample;
// A label and a double.
inline constexpr recio::EditList FigureLayout = layout::Figure;
// A signed 64-bit integer and a double.
inline constexpr recio::EditList PlotLayout = layout::Plot;

static_assert(recio::WellFormed(StarsLayout) && recio::WellFormed(CountLayout) &&
              recio::WellFormed(SampleLayout) && recio::WellFormed(FigureLayout) &&
              recio::WellFormed(PlotLayout));

// ---------------------------------------------------------------------------------------------
// Record groups
// ---------------------------------------------------------------------------------------------

void StartBanner();
void ParameterError(Parameter which);
void RunHeader(std::int64_t loopCount);
// Reads A(1,1), B(1), C(1,1), A(1000,1) and C(1000,1) as they are.
void MatrixSample(std::int64_t mtype);
void RunTotals(const RunFigures& figures);
void PlotLine(const RunFigures& figures);
void EndBanner();

}  // namespace bench
