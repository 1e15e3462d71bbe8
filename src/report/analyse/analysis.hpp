// Analyze: every figure and verdict of the report's model, worked out once from the run
// folders; the outputs only format them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/report.hpp"

namespace report {

// Rates of the runs of HeadlineLoops loops or more, in the order of the runs.
std::vector<double> HeadlineRates(const RunFolder& folder);
// One run on its own: its figures and what it shows of its own stability.
Summary Summarize(const RunFolder& folder);
// Adds the spread beyond the series to a summary: seriesCv is the median robust CV of the other
// runs of its series (NaN when it has fewer than two others).
void JudgeAgainstSeries(Summary& summary, double seriesCv);

// Runs a side that make the interval of the ratio of two such series narrower than +-change,
// at PlanLevel: the least n with t(2n - 2) sqrt(2 CV^2 / n) <= change, CV^2 =
// between^2 + within^2 / runs per process. 0 when the series cannot tell (one run), MostRuns
// when no n up to it does.
int RunsASide(const Series& series, double change);

// Groups folders into series: the same MACHINE.json as a whole (or, without one, the same node
// folder of a fleet), the same matrix and detail form. Returns the series' folder lists in the
// order of their first folder.
std::vector<std::vector<std::size_t>> GroupSeries(const std::vector<RunFolder>& folders,
                                                  std::size_t first, std::size_t last);

// Every figure the outputs show, from report.Folders and the inputs beside them (the baseline,
// Alpha, ByMatrix): summaries, series, fleet scores, the orders with their drift and places in
// time, each run's box, each matrix type's median, with a baseline the comparisons and whether
// they were in turns, with ByMatrix the parts.
void Analyze(Report& report);

}  // namespace report
