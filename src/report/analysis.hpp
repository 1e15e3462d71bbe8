// The analysis of run folders, shared by every output format and the chart. A run folder is one
// process: one sample of its machine. Within one run the analysis judges only what one process
// can show (its spread, its steps between passes, its runs far out); the runs of one machine
// (same MACHINE.json, matrix and detail form) make a series, whose figure is the mean of its
// processes' headlines with a t interval, and whose variance splits into a part between
// processes and a part between the runs of one process (the two levels of the experiment).
// Comparisons and fleets work on series.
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

// Stability of one run. A run far out: robust z 0.6745 (x - median) / MAD beyond FarOutZ, the
// MAD taken as at least one printed thousandth (the rates' resolution). The run is unstable with
// FarOutRuns such runs or more (one extreme alone is not a disturbance), with a step between the
// medians of two consecutive passes beyond StepLimit, or with a robust coefficient of variation
// (1.4826 MAD / median) above SeriesSpreadFactor times the median of the other runs of its
// series (when there are two or more of them).
inline constexpr double FarOutZ = 3.5;
inline constexpr int FarOutRuns = 3;
inline constexpr double StepLimit = 0.05;
// ... and by more than one printed thousandth (with its half for the medians of even counts).
inline constexpr double StepResolution = 0.0015;
inline constexpr double SeriesSpreadFactor = 2.0;

// Fleet outliers: modified z-score 0.6745 (x - median) / MAD of the machines' series figures
// beyond OutlierZ (with the MAD 0, the mean absolute deviation from the median times 1.253314
// stands for MAD / 0.6745); a machine with two runs or more only when its own interval also
// excludes the fleet's median.
inline constexpr double OutlierZ = 3.5;
// Up to this many folders the report shows each one in detail, and the chart draws their runs;
// beyond it, the fleet's table and chart.
inline constexpr std::size_t FewFolders = 4;
// The changes for which a series says how many runs a side tell them apart, at PlanLevel.
inline constexpr double PlannedChanges[3] = {0.01, 0.02, 0.05};
inline constexpr double PlanLevel = 0.95;
// More runs a side than any plan says.
inline constexpr int MostRuns = 10000;

struct LoopCountMedian {
  std::int64_t LoopCount = 0;
  int Runs = 0;
  double Median = 0;  // GFLOPS
};

enum class Instability { NoHeadline, FarOutRuns, StepBetweenPasses, SpreadBeyondSeries };
struct StabilityReason {
  Instability Kind = Instability::NoHeadline;
  int Count = 0;      // FarOutRuns: the runs far out; StepBetweenPasses: the later pass
  double Value = 0;   // StepBetweenPasses: the step (a fraction, signed); SpreadBeyondSeries:
                      // the run's robust CV
  double Limit = 0;   // the limit passed (for SpreadBeyondSeries, the factor times the series')
};

struct Summary {
  Spread Rate;           // GFLOPS, runs of HeadlineLoops loops or more
  Spread NsPerStore;     // seconds x 10^9 / (loops x StoresPerFill), the same runs
  double RobustCv = 0;   // 1.4826 x MAD / median of the rate
  double FirstPass = 0, LaterPasses = 0;  // medians; NaN when a side has no run
  std::vector<double> PassMedians;        // one per pass of the schedule; NaN for none
  int FarOut = 0;                         // runs far out by robust z
  std::vector<LoopCountMedian> LoopCounts;  // the loop counts present, in schedule order
  bool Stable = true;
  std::vector<StabilityReason> Reasons;  // why not; empty when stable
  WorkingSetFit Fit;  // what the working set meets on the folder's machine
};

// Rates of the runs of HeadlineLoops loops or more, in the order of the runs.
std::vector<double> HeadlineRates(const RunFolder& folder);
// One run on its own: its figures and what it shows of its own stability.
Summary Summarize(const RunFolder& folder);
// Adds the spread beyond the series to a summary: seriesCv is the median robust CV of the other
// runs of its series (NaN when it has fewer than two others).
void JudgeAgainstSeries(Summary& summary, double seriesCv);
// What usually helps against an unstable result, in a sentence.
const char* StabilityAdvice();

struct Series {
  std::vector<std::size_t> Folders;  // run folders, one process each, in the order read
  std::vector<double> Headlines;     // each process's headline (NaN-free)
  double Figure = 0;                 // mean of the headlines
  double Low = 0, High = 0;          // its interval at the report's level; NaN with one run
  // Standard deviations as fractions of the figure: of the runs within one process (pooled),
  // and of the processes' means beyond what their runs explain (NaN with one run).
  double WithinProcess = 0, BetweenProcesses = 0;
  double BetweenShare = 0;    // the part of one run's variance that lies between processes
  double RunsPerProcess = 0;  // headline runs per process, on average
  std::vector<int> RunsFor;   // runs a side for each of PlannedChanges; 0 when unknown
  WorkingSetFit Fit;          // its machine's (that of its first folder)
};

// Runs a side that make the interval of the ratio of two such series narrower than +-change,
// at PlanLevel: the least n with t(2n - 2) sqrt(2 CV^2 / n) <= change, CV^2 =
// between^2 + within^2 / runs per process. 0 when the series cannot tell (one run), MostRuns
// when no n up to it does.
int RunsASide(const Series& series, double change);

enum class Finding {
  Faster,        // the interval lies above 1
  Slower,        // below 1
  NoDifference,  // the interval holds 1
  OneRun,        // a side has one run: no interval
  NoInterval,    // the runs give no bounded interval
  NoHeadline,    // a side has no run of HeadlineLoops or more: nothing to compare
  OtherMatrix,   // the sides ran different matrices: their rates do not compare
};
struct Comparison {
  std::size_t Baseline = 0, Other = 0;  // indices into the series
  RatioInterval Interval;               // other's figure / baseline's, with its interval
  UTest Test;                           // over the process headlines; N1 0 when not done
  Finding Result = Finding::NoInterval;
  // With one run on a side: the runs a side that would tell the ratio's change apart, from the
  // baseline's variance components, else the other side's (0 when neither has them).
  int RunsNeeded = 0;
  // How the other machine's cache and TLB reach differ from the baseline's; empty when alike.
  std::string MemoryDifference;
};
// "faster" and "slower" when there is a verdict; "no difference found", "no verdict" otherwise.
const char* VerdictText(Finding finding);

struct FleetEntry {
  double Z = 0;  // NaN when fewer than 3 machines of its matrix and memory have a headline
  bool Outlier = false;
  bool OneRun = false;  // flagged on one run: to be run again before any part is changed
  // How its cache and TLB reach differ from those of most of the fleet; empty when they do not.
  std::string Differs;
};

struct Report {
  std::vector<RunFolder> Folders;
  std::vector<Refusal> Refused;
  // The first BaselineFolders folders are the baseline's (a run folder or a series), the rest
  // the others.
  std::size_t BaselineFolders = 0;
  std::string BaselinePath;
  double Alpha = 0.05;  // the intervals are at level 1 - Alpha

  std::vector<Summary> Summaries;  // one per folder
  std::vector<std::size_t> Order;  // folder indices by headline, fastest first
  std::vector<Series> SeriesList;  // the baseline's first
  std::vector<std::size_t> SeriesOf;     // per folder, its series
  std::vector<std::size_t> SeriesOrder;  // series by figure, fastest first
  std::vector<FleetEntry> SeriesFleet;   // one per series
  std::vector<FleetEntry> Fleet;         // per folder: its series' entry
  std::optional<std::size_t> Baseline;   // the baseline's series
  std::vector<Comparison> Comparisons;
};

// Groups folders into series: the same MACHINE.json as a whole (or, without one, the same node
// folder of a fleet), the same matrix and detail form. Returns the series' folder lists in the
// order of their first folder.
std::vector<std::vector<std::size_t>> GroupSeries(const std::vector<RunFolder>& folders,
                                                  std::size_t first, std::size_t last);

// Summaries, series, fleet scores, the orders and, with a baseline, the comparisons.
void Analyze(Report& report);

}  // namespace report
