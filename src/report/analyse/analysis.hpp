// Analyze: every figure and verdict of the report's model, worked out once from the run
// folders; the outputs only format them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/schedule.hpp"
#include "report/report.hpp"

namespace report {

// The schedule a folder's runs ran: the one its RUN.json names, else the complete one (the reader
// took no other name), and its name.
std::string ScheduleNameOf(const RunFolder& folder);
format::Schedule ScheduleOf(const RunFolder& folder);

// Rates of the runs of HeadlineLoops loops or more, in the order of the runs (RateOf each).
std::vector<double> HeadlineRates(const RunFolder& folder);
// Whether the passes of a run differ beyond their runs' spread: the p of the analysis of
// variance of the log rates of its headline runs, in blocks of one loop count and treatments of
// one pass, over the passes and loop counts that fill such a table completely with the most runs
// (an interrupted run's last pass counts where it keeps more runs than it leaves). Under the
// rule that each loop count's runs could have come in any order among the passes, p is uniform.
// NaN without two passes of two loop counts in common.
double PassesP(const RunFolder& folder);
// One run on its own: its figures and what it shows of its own stability.
Summary Summarize(const RunFolder& folder);
// Adds the spread beyond the series to a summary: seriesCv is the median robust CV of the other
// runs of its series (NaN when it has fewer than two others).
void JudgeAgainstSeries(Summary& summary, double seriesCv);

// Runs a side with which a true change of the ratio of two such series by `change` is found
// (the interval at PlanLevel excludes 1) with probability PlannedPower: the least n with
// (t(PlanLevel two-sided, n - 1) + t(PlannedPower, n - 1)) sqrt(2 CV^2 / n) <= change, the
// usual approximation of the non-central t, CV the series' HeadlineCv, with the degrees of
// freedom of one side (the interval's, Welch's, are at least that). 0 when the series cannot
// tell (fewer than PilotRuns runs, or headlines unresolved), MostRuns when no n below it does.
int RunsASide(const Series& series, double change);
// The same least n for a headline CV, a change, the interval's level and the power: between 2
// and MostRuns - 1, else MostRuns.
int ProcessesASide(double cv, double change, double level, double power);

// A series of the given folders: its figure, interval at `level`, variance components and plan.
Series SummarizeSeries(const std::vector<RunFolder>& folders,
                       const std::vector<Summary>& summaries, std::vector<std::size_t> members,
                       double level);
// The other series against the baseline: the ratio of their figures, its interval at `level`,
// the U test, and the verdict.
Comparison CompareSeries(const std::vector<Series>& all, std::size_t baseline, std::size_t other,
                         double level);

// Groups folders into series: the same MACHINE.json as a whole (or, without one, the same node
// folder of a fleet), the same matrix and detail form, the same schedule. Returns the series' folder lists in the
// order of their first folder.
std::vector<std::vector<std::size_t>> GroupSeries(const std::vector<RunFolder>& folders,
                                                  std::size_t first, std::size_t last);

// Every figure the outputs show, from report.Folders and the inputs beside them (the baseline,
// Alpha, ByMatrix): summaries, series, fleet scores, the orders with their drift and places in
// time, each run's box, each matrix type's median, with a baseline the comparisons and whether
// they were in turns, with ByMatrix the parts.
void Analyze(Report& report);

}  // namespace report
