// The order of a series' runs: RUN.json's end time, the headlines in the order the runs ended,
// the check for a trend over that order or a change of level, and whether two sides were
// measured in turns.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace report {

struct Report;
struct RunFolder;

// RUN.json: {"ended": "2026-12-19T03:05:46.677Z", ...}, written beside the benchmark's files by
// the run target and examples/compare/malvorine-turns when a run has ended. An empty message
// on success; the other keys are passed over.
std::string ReadRunFile(const std::string& text, RunFolder& folder);
// Seconds since 1970 of a UTC time "YYYY-MM-DDTHH:MM:SS[.fff]Z"; NaN when it is not one.
double UtcSeconds(const std::string& text);

// Below this many runs no order of the headlines is rare enough at the usual levels (five runs in
// rising order: 2 orders of 120).
inline constexpr std::size_t DriftRuns = 5;

// A figure not worked out: the drift of fewer than DriftRuns runs.
inline constexpr double Unknown = std::numeric_limits<double>::quiet_NaN();

struct DriftCheck {
  std::size_t Runs = 0;
  bool Checked = false;  // false with fewer than DriftRuns runs
  // Trend: Kendall's tau of the headlines against their order, and its two-sided p.
  double Tau = Unknown, TrendP = Unknown;
  // Step: Pettitt's statistic, the largest over k of |sum over i <= k < j of sign(h[j] - h[i])|;
  // the runs before the step, the medians before and after it, and its p.
  std::size_t StepAfter = 0;
  double Before = Unknown, After = Unknown, StepP = Unknown;
  bool Trend = false, Step = false;  // p at or below the level
};

// The p values are those of the permutation test: every order of the headlines for up to 8
// runs, otherwise DriftPermutations orders drawn from a fixed seed, so that the same series
// always gives the same p.
inline constexpr int DriftPermutations = 20000;
DriftCheck CheckDrift(const std::vector<double>& headlines_in_order, double alpha);
std::string DriftSentence(const DriftCheck& drift);

// Two sides were measured in turns when the spans of their end times overlap.
bool MeasuredInTurns(const std::vector<double>& first_ends,
                     const std::vector<double>& second_ends);

// A series of the report (Report::SeriesList, the same index) as the order of its runs: its
// complete runs in the order they ended, its partial ones apart.
struct RunOrder {
  std::vector<std::size_t> Runs;  // indices into the report's folders, in the order they ended
  std::vector<std::size_t> Left;  // partial runs of the series: not in the order
  bool Timed = false;             // every run has RUN.json's end time
  DriftCheck Drift;
};
// One for each series of the report.
std::vector<RunOrder> OrderSeries(const Report& report);
// The series' name with the folder that holds its runs; brief: the machine and that folder's
// own name ("vm: pinned").
std::string OrderName(const Report& report, const RunOrder& order, bool brief);

// A comparison's two series: whether every run of both has its end time, and whether their end
// times interleave.
struct TurnsCheck {
  std::size_t Baseline = 0, Other = 0;  // indices into the series
  bool Known = false;
  bool InTurns = false;
  bool BaselineFirst = false;  // not in turns: the baseline's runs all ended first
};
// One for each comparison.
std::vector<TurnsCheck> CheckTurns(const Report& report, const std::vector<RunOrder>& orders);

// "2026-12-19 03:05:46Z" for seconds since 1970; "-" for none.
std::string PrintUtc(double seconds);

// The lines for the text output: each series of two runs or more in run order with its drift;
// with a baseline, a warning for each side not measured in turns with it.
std::string SeriesOrderText(const Report& report);

}  // namespace report
