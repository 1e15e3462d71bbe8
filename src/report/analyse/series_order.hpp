// The order of a series' runs: RUN.json's end time, the headlines in the order the runs ended,
// the check for a trend over that order or a change of level, and whether two sides were
// measured in turns.
#pragma once

#include <string>
#include <vector>

#include "report/report.hpp"

namespace report {

// The p values are those of the permutation test: every order of the headlines for up to 8
// runs, otherwise DriftPermutations orders drawn from a fixed seed, so that the same series
// always gives the same p. From DriftApproximateFrom runs on, where the permutations' p and the
// large-sample approximations agree (ApproximateDriftP), the approximations.
inline constexpr int DriftPermutations = 20000;
inline constexpr std::size_t DriftApproximateFrom = 1000;
DriftCheck CheckDrift(const std::vector<double>& headlines_in_order, double alpha);
// The large-sample p of the trend and of the step of headlines that are all numbers: Kendall's
// S against the normal, its variance n(n-1)(2n+5)/18 less each group of t ties' t(t-1)(2t+5)/18,
// with a continuity correction of 1; Pettitt's K by 2 exp(-6 K^2 / (n^3 + n^2)), at most 1.
struct DriftP {
  double Trend = 1, Step = 1;
};
DriftP ApproximateDriftP(const std::vector<double>& headlines_in_order);
// The smallest p the step can have over that many untied headlines: 2 / C(2m, m), m half of
// them, or one order of those drawn; and the least runs (from DriftRuns) at which it reaches
// half of alpha, its share of the level by Holm's rule (0 when none up to 64 does).
double SmallestStepP(std::size_t runs);
std::size_t StepRunsFor(double alpha);

// Two sides were measured in turns when the spans of their end times overlap.
bool MeasuredInTurns(const std::vector<double>& first_ends,
                     const std::vector<double>& second_ends);

// One for each series of the report.
std::vector<RunOrder> OrderSeries(const Report& report);

// One for each comparison.
std::vector<TurnsCheck> CheckTurns(const Report& report, const std::vector<RunOrder>& orders);

}  // namespace report
