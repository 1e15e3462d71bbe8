// The report's model, shared by its rooms: what was refused, and every figure and verdict that
// Analyze works out from the run folders, which each output only formats. A run folder is one
// process: one sample of its machine. Within one run the analysis judges only what one process
// can show (its spread, its steps between passes, its runs far out); the runs of one machine
// (same MACHINE.json, matrix and detail form) make a series, whose figure is the mean of its
// processes' headlines with a t interval, and whose variance splits into a part between
// processes and a part between the runs of one process (the two levels of the experiment).
// Comparisons and fleets work on series.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "report/run_folder.hpp"

namespace report {

// One line about a folder: why it was refused (naming the file, the line and what is wrong), or
// what of it was passed over while its runs were read (a strange MACHINE.json).
struct Refusal {
  std::string Path;
  std::string Message;
};

struct Spread {
  int Count = 0;
  double Median = 0, Mad = 0, Min = 0, Max = 0;
};
struct RatioInterval {
  double Ratio = 0, Low = 0, High = 0, DegreesOfFreedom = 0;
};

struct UTest {
  int N1 = 0, N2 = 0;
  double U = 0;   // U of the second sample: pairs in which it is larger, ties counting a half
  double P = 1;   // two-sided
  bool Exact = false;
};
// The headline leaves out the 1-loop runs: one fill each, below the processor clock's resolution
// on some systems.
inline constexpr std::int64_t HeadlineLoops = 250;

// Stability of one run. A run far out: robust z 0.6745 (x - median) / MAD beyond FarOutZ, the
// MAD taken as at least the rates' resolution (what a thousandth of a second changes them by).
// The run is unstable with FarOutRuns such runs or more (one extreme alone is not a
// disturbance), with a step between the medians of two consecutive passes beyond StepLimit that
// the passes' own spread does not explain, or with a robust coefficient of variation (1.4826 MAD
// / median) above SeriesSpreadFactor times the median of the other runs of its series (when
// there are two or more of them).
inline constexpr double FarOutZ = 3.5;
inline constexpr int FarOutRuns = 3;
inline constexpr double StepLimit = 0.05;
// The passes' spread explains their steps unless the analysis of variance of the runs' log
// rates, in blocks of one loop count and treatments of one pass, finds the passes different at
// this level: a run whose runs are the same at every time (each loop count's runs in any order
// among the passes) reads unstable by a step at most this often.
inline constexpr double StepLevel = 0.05;
inline constexpr double SeriesSpreadFactor = 2.0;

// Fleet outliers: modified z-score 0.6745 (x - median) / MAD of the machines' series figures
// beyond OutlierZ (with the MAD 0, the mean absolute deviation from the median times 1.253314
// stands for MAD / 0.6745); a machine with two runs or more only when its own interval also
// excludes the fleet's median.
inline constexpr double OutlierZ = 3.5;
// Up to this many folders the report shows each one in detail, and the chart draws their runs;
// beyond it, the fleet's table and chart.
inline constexpr std::size_t FewFolders = 4;
// The changes for which a series says how many runs a side tell them apart: a true change of
// that size found at PlanLevel with probability PlannedPower. Only a series of PilotRuns runs or
// more tells: with two, the spread between processes is a guess from one difference.
inline constexpr double PlannedChanges[3] = {0.01, 0.02, 0.05};
inline constexpr double PlanLevel = 0.95;
inline constexpr double PlannedPower = 0.80;
inline constexpr std::size_t PilotRuns = 3;
// More runs a side than any plan says.
inline constexpr int MostRuns = 10000;

// Every rate of the analysis is RateOf(run): from the loop count and the seconds, not the
// printed rate.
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
  // The rates' resolution: the median over the headline runs of what one thousandth of a second
  // changes each by (GFLOPS).
  double Resolution = 0;
  // The p of the passes' difference beyond their runs' spread (StepLevel); NaN when fewer than
  // two passes share two loop counts.
  double StepP = std::numeric_limits<double>::quiet_NaN();
  std::vector<LoopCountMedian> LoopCounts;  // the loop counts present, in schedule order
  bool Stable = true;
  std::vector<StabilityReason> Reasons;  // why not; empty when stable
  WorkingSetFit Fit;  // what the working set meets on the folder's machine
};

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
  // The standard deviation of the headlines as a fraction of the figure: what a comparison's
  // interval is made of, and what the runs a side are planned on (NaN with one run).
  double HeadlineCv = std::numeric_limits<double>::quiet_NaN();
  // The headlines' resolution (the largest of its runs'), and whether their standard deviation
  // is no more than it: then they show no spread between processes to build an interval on, and
  // the series has none (Low and High NaN) and plans nothing.
  double Resolution = 0;
  bool Unresolved = false;
  std::vector<int> RunsFor;   // runs a side for each of PlannedChanges; 0 when unknown
  WorkingSetFit Fit;          // its machine's (that of its first folder)
  int Unstable = 0;           // its runs that are not stable
  double NsPerStore = 0;      // the mean of its runs' median ns per store; NaN with no headline
  double LastEnd = 0;         // when its last run ended (EndOf); NaN when none tells
  std::string Schedule = "complete";  // the schedule its runs ran (RUN.json's name)
  // Its one name in every output (SideName): the argument that named it as given, else the
  // folder that holds its runs.
  std::string Name;
};

enum class Finding {
  Faster,        // the interval lies above 1
  Slower,        // below 1
  NoDifference,  // the interval holds 1
  OneRun,        // a side has one run: no interval
  NoInterval,    // the runs give no bounded interval
  NoHeadline,    // a side has no run of HeadlineLoops or more: nothing to compare
  OtherMatrix,   // the sides ran different matrices: their rates do not compare
  Unresolved,    // a side's headlines agree to within their resolution: no interval
  OtherSchedule, // the sides ran different schedules: their runs do not compare
};
// What the two sides of a comparison ran on, by their MACHINE.json.
enum class Machines {
  OtherMemory,   // their cache or TLB reach differ (Comparison::MemoryDifference)
  Same,          // one machine: every field of MACHINE.json alike
  AlikeMemory,   // other machines, alike in cache and TLB reach
  OtherUntold,   // other machines, their cache or TLB not told
  Untold,        // a side has no MACHINE.json
};
// What stands against a comparison's verdict, beside it in every output.
enum class Caution {
  NotInTurns,     // the sides were measured one after the other
  TurnsUnknown,   // not every run has its end time: whether in turns is not known
  Drift,          // a side's headlines drift or step over its runs
  FewRuns,        // a side has fewer than DriftRuns runs: its drift cannot be told
  OtherMachine,   // the sides ran on other machines, alike in memory or untold
  OtherMemory,    // their cache or TLB reach differ
  OtherSchedule,  // they ran different schedules
};
struct Warning {
  Caution Kind = Caution::NotInTurns;
  std::string Text;  // a few words naming the sides, without a full stop
};
struct Comparison {
  std::size_t Baseline = 0, Other = 0;  // indices into the series
  RatioInterval Interval;               // other's figure / baseline's, with its interval
  UTest Test;                           // over the process headlines; N1 0 when not done
  Finding Result = Finding::NoInterval;
  // With one run on a side: the runs a side that would tell the ratio's change apart, from the
  // baseline's headlines, else the other side's (0 when neither has PilotRuns of them).
  int RunsNeeded = 0;
  // How the other machine's cache and TLB reach differ from the baseline's; empty when alike.
  std::string MemoryDifference;
  Machines Sides = Machines::Untold;
  std::vector<Warning> Warnings;  // ComparisonWarnings: in the order of Caution
};
// Below this many runs no order of the headlines is rare enough at the usual levels (five runs in
// rising order: 2 orders of 120).
inline constexpr std::size_t DriftRuns = 5;

// A figure not worked out: the drift of fewer than DriftRuns runs.
inline constexpr double Unknown = std::numeric_limits<double>::quiet_NaN();

// The trend and the step share the level by Holm's rule: the smaller p against half of it, the
// other then against all of it, so that "the machine changed" is said of a steady series at most
// at the level. The step is looked for only from StepFrom runs: below, no order of fewer
// headlines is rare enough for its share (its smallest p is 2 / C(2m, m) with m half the runs:
// .333 at 5 runs, .100 at 6 and 7, .029 at 8 and 9, .008 at 10).
struct DriftCheck {
  std::size_t Runs = 0;
  bool Checked = false;  // false with fewer than DriftRuns runs
  double Alpha = 0.05;       // the level they share
  std::size_t StepFrom = 0;  // the runs from which the step is looked for at it; 0 for none
  // Trend: Kendall's tau of the headlines against their order, and its two-sided p.
  double Tau = Unknown, TrendP = Unknown;
  // Step: Pettitt's statistic, the largest over k of |sum over i <= k < j of sign(h[j] - h[i])|;
  // the runs before the step, the medians before and after it, and its p (NaN below StepFrom).
  std::size_t StepAfter = 0;
  double Before = Unknown, After = Unknown, StepP = Unknown;
  bool Trend = false, Step = false;  // found by Holm's rule at the level
};

// A series of the report (Report::SeriesList, the same index) as the order of its runs: its
// complete runs in the order they ended, its partial ones apart.
struct RunOrder {
  std::vector<std::size_t> Runs;  // indices into the report's folders, in the order they ended
  std::vector<std::size_t> Left;  // partial runs of the series: not in the order
  bool Timed = false;             // every run has RUN.json's end time
  DriftCheck Drift;
  // With Report::OneTimeline, each run's place (from 1) among the runs of every series of two
  // runs or more, by end time; empty otherwise.
  std::vector<std::size_t> Places;
};
// A comparison's two series: whether every run of both has its end time, and whether their end
// times interleave.
struct TurnsCheck {
  std::size_t Baseline = 0, Other = 0;  // indices into the series
  bool Known = false;
  bool InTurns = false;
  bool BaselineFirst = false;  // not in turns: the baseline's runs all ended first
};
struct FleetEntry {
  double Z = 0;  // NaN when fewer than 3 machines of its matrix and memory have a headline
  bool Outlier = false;
  bool OneRun = false;  // flagged on one run: to be run again before any part is changed
  // How its cache and TLB reach differ from those of most of the fleet; empty when they do not.
  std::string Differs;
};

// What usually helps against an unstable run.
enum class Remedy {
  QuietMachine,  // no other load: unless the load average was below LowLoad
  PinOneCore,    // unless the run was allowed one processor alone
  FixedGovernor  // unless the governor was "performance", or there is none
};
inline constexpr double LowLoad = 1.0;
// Up to this many folders the fleet chart draws each run of the headline as a point.
inline constexpr std::size_t PointFolders = 60;
// The spread of a run's finite headline rates, as the fleet chart draws it: their extremes and
// quartiles (linear between neighbours), NaN for no rate; in a report of PointFolders folders at
// most, the rates themselves in rising order.
struct RateBox {
  double Min = Unknown, Lower = Unknown, Upper = Unknown, Max = Unknown;
  std::vector<double> Rates;
};
// The median headline of the folders of one matrix type: rates compare within a type alone.
struct TypeMedian {
  int Mtype = 0;
  double Median = Unknown;  // NaN when no folder of the type has a headline
};

struct Report {
  std::vector<RunFolder> Folders;
  std::vector<Refusal> Refused;
  // The first BaselineFolders folders are the baseline's (a run folder or a series), the rest
  // the others.
  std::size_t BaselineFolders = 0;
  std::string BaselinePath;
  // The other arguments as shown, in the order read: RunFolder::Set - 1 indexes them.
  std::vector<std::string> Arguments;
  double Alpha = 0.05;  // the intervals are at level 1 - Alpha
  // Whether Analyze also analyses each matrix type's folders alone (Parts): the page's charts.
  bool ByMatrix = false;

  std::vector<Summary> Summaries;  // one per folder
  std::vector<std::size_t> Order;  // folder indices by headline, fastest first
  std::vector<Series> SeriesList;  // the baseline's first
  std::vector<std::size_t> SeriesOf;     // per folder, its series
  std::vector<std::size_t> SeriesOrder;  // series by figure, fastest first
  std::vector<FleetEntry> SeriesFleet;   // one per series
  std::vector<FleetEntry> Fleet;         // per folder: its series' entry
  std::optional<std::size_t> Baseline;   // the baseline's series
  std::vector<Comparison> Comparisons;
  std::vector<RunOrder> Orders;   // one per series: its runs in the order they ended
  std::vector<TurnsCheck> Turns;  // one per comparison
  // With a run that reads unstable: the remedies that some unstable run's recorded conditions
  // (RUN.json, else MACHINE.json) do not show as done; empty when they show every one.
  std::optional<std::vector<Remedy>> Advice;
  // Whether every series of two runs or more has its runs' end times: then they lie on one line
  // of time (RunOrder::Places).
  bool OneTimeline = false;
  std::vector<RateBox> Boxes;             // one per folder
  std::vector<TypeMedian> TypeMedians;    // each matrix type, in the order Order first has it
  // With ByMatrix and folders of two matrix types or more: each type's folders analysed alone,
  // without a baseline, in the order of the types' numbers.
  std::vector<Report> Parts;
};

}  // namespace report
