// Statistics of runs: medians and MADs, one folder's summary and stability verdict, the
// Mann-Whitney U test between two folders, and the fleet's robust z-scores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/folders.hpp"

namespace report {

// The headline leaves out the 1-loop runs: one fill each, below the processor clock's resolution
// on some systems.
inline constexpr std::int64_t kHeadlineLoops = 250;
// The verdict "unstable": an extreme run more than this fraction from the median, or a robust
// coefficient of variation (1.4826 MAD / median) above the other.
inline constexpr double kExtremeLimit = 0.10;
inline constexpr double kRobustCvLimit = 0.05;
// Fleet outliers: modified z-score 0.6745 (x - median) / MAD beyond this (with the MAD 0, the
// mean absolute deviation from the median times 1.253314 stands for MAD / 0.6745).
inline constexpr double kOutlierZ = 3.5;

// Median of values (sorted in place); NaN for none.
double Median(std::vector<double>& values);
// Median absolute deviation from the given median; NaN for none.
double Mad(const std::vector<double>& values, double median);

struct Spread {
  int count = 0;
  double median = 0, mad = 0, min = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values);

struct LoopCountMedian {
  std::int64_t loop_count = 0;
  int runs = 0;
  double median = 0;  // GFLOPS
};

struct Summary {
  Spread rate;           // GFLOPS, runs of kHeadlineLoops loops or more
  Spread ns_per_store;   // seconds x 10^9 / (loops x 2,001,000), the same runs
  double robust_cv = 0;  // 1.4826 x MAD / median of the rate
  double first_pass = 0, later_passes = 0;  // medians; NaN when a side has no run
  std::vector<LoopCountMedian> loop_counts;  // the loop counts present, in schedule order
  bool stable = true;
  std::string stability;  // why not, in a sentence; empty when stable
};

// Rates of the runs of kHeadlineLoops loops or more, in the order of the runs.
std::vector<double> HeadlineRates(const RunFolder& folder);
Summary Summarize(const RunFolder& folder);
// What usually helps against an unstable result, in a sentence.
const char* StabilityAdvice();

struct UTest {
  int n1 = 0, n2 = 0;
  double u = 0;   // U of the second sample: pairs in which it is larger, ties counting a half
  double p = 1;   // two-sided
  bool exact = false;
};
// Exact distribution when neither sample has more than kExactLimit values and there is no tie;
// otherwise the normal approximation with tie correction and continuity correction.
inline constexpr int kExactLimit = 20;
UTest MannWhitney(const std::vector<double>& first, const std::vector<double>& second);
// P(U <= u) for the exact null distribution of U with sample sizes n1, n2.
double ExactUCdf(int n1, int n2, double u);

struct Comparison {
  std::size_t baseline = 0, other = 0;  // indices into the folders
  double ratio = 0;                     // other's headline / baseline's
  UTest test;
  std::string verdict;  // "faster", "slower", "no significant difference"
};
Comparison Compare(const std::vector<RunFolder>& folders, const std::vector<Summary>& summaries,
                   std::size_t baseline, std::size_t other, double alpha);

struct FleetEntry {
  double z = 0;  // NaN when fewer than 3 machines of its matrix have a headline
  bool outlier = false;
};
// Robust z-scores of the headlines within each matrix type (their rates are not comparable).
std::vector<FleetEntry> FleetScores(const std::vector<RunFolder>& folders,
                                    const std::vector<Summary>& summaries);

}  // namespace report
