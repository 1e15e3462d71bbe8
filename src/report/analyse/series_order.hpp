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
// always gives the same p.
inline constexpr int DriftPermutations = 20000;
DriftCheck CheckDrift(const std::vector<double>& headlines_in_order, double alpha);

// Two sides were measured in turns when the spans of their end times overlap.
bool MeasuredInTurns(const std::vector<double>& first_ends,
                     const std::vector<double>& second_ends);

// One for each series of the report.
std::vector<RunOrder> OrderSeries(const Report& report);

// One for each comparison.
std::vector<TurnsCheck> CheckTurns(const Report& report, const std::vector<RunOrder>& orders);

}  // namespace report
