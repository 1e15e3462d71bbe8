// The analysis of run folders, shared by every output format and the chart: one folder's summary
// and stability verdict, the comparison with a baseline, the fleet's robust z-scores, the order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/folders.hpp"
#include "report/run_folder.hpp"
#include "report/statistics.hpp"

namespace report {

// The headline leaves out the 1-loop runs: one fill each, below the processor clock's resolution
// on some systems.
inline constexpr std::int64_t HeadlineLoops = 250;
// The verdict "unstable": an extreme run more than this fraction from the median, or a robust
// coefficient of variation (1.4826 MAD / median) above the other.
inline constexpr double ExtremeLimit = 0.10;
inline constexpr double RobustCvLimit = 0.05;
// Fleet outliers: modified z-score 0.6745 (x - median) / MAD beyond this (with the MAD 0, the
// mean absolute deviation from the median times 1.253314 stands for MAD / 0.6745).
inline constexpr double OutlierZ = 3.5;
// Up to this many folders the report shows each one in detail, and the chart draws their runs;
// beyond it, the fleet's table and chart.
inline constexpr std::size_t FewFolders = 4;

struct LoopCountMedian {
  std::int64_t LoopCount = 0;
  int Runs = 0;
  double Median = 0;  // GFLOPS
};

struct Summary {
  Spread Rate;           // GFLOPS, runs of HeadlineLoops loops or more
  Spread NsPerStore;     // seconds x 10^9 / (loops x StoresPerFill), the same runs
  double RobustCv = 0;   // 1.4826 x MAD / median of the rate
  double FirstPass = 0, LaterPasses = 0;  // medians; NaN when a side has no run
  std::vector<LoopCountMedian> LoopCounts;  // the loop counts present, in schedule order
  bool Stable = true;
  std::string Stability;  // why not, in a sentence; empty when stable
};

// Rates of the runs of HeadlineLoops loops or more, in the order of the runs.
std::vector<double> HeadlineRates(const RunFolder& folder);
Summary Summarize(const RunFolder& folder);
// What usually helps against an unstable result, in a sentence.
const char* StabilityAdvice();

struct Comparison {
  std::size_t Baseline = 0, Other = 0;  // indices into the folders
  double Ratio = 0;                     // other's headline / baseline's
  UTest Test;
  std::string Verdict;  // "faster", "slower", "no significant difference"
};
Comparison Compare(const std::vector<RunFolder>& folders, const std::vector<Summary>& summaries,
                   std::size_t baseline, std::size_t other, double alpha);

struct FleetEntry {
  double Z = 0;  // NaN when fewer than 3 machines of its matrix have a headline
  bool Outlier = false;
};
// Robust z-scores of the headlines within each matrix type (their rates are not comparable).
std::vector<FleetEntry> FleetScores(const std::vector<RunFolder>& folders,
                                    const std::vector<Summary>& summaries);

struct Report {
  std::vector<RunFolder> Folders;
  std::vector<Refusal> Refused;
  std::vector<Summary> Summaries;  // one per folder
  std::vector<FleetEntry> Fleet;   // one per folder
  std::vector<std::size_t> Order;  // folder indices by headline, fastest first
  std::optional<std::size_t> Baseline;
  std::vector<Comparison> Comparisons;
  double Alpha = 0.05;
};

// Summaries, fleet scores, the order and, with a baseline, the comparisons.
void Analyze(Report& report);

}  // namespace report
