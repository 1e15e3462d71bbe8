// The plan of an experiment (malvorine-report --plan), as the analysis works it out from a pilot
// series of complete runs and the writers show it: the variance of the runs' log rates at each
// level of the experiment (process, pass within it, run within the pass), each level's cost in
// seconds, and the design of the least wall time that tells the change apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace report {

// A loop count of the pilot's schedule: what one run of it costs, its effect on the log rate
// (against the mean of the headline loop counts) and the variance of its runs within one pass.
// The 1-loop runs have a cost alone (no headline): their effect and variance are NaN.
struct PlanLoopCount {
  std::int64_t LoopCount = 0;
  double Seconds = 0;  // the mean seconds of its runs
  double Effect = std::numeric_limits<double>::quiet_NaN();
  double RunVariance = std::numeric_limits<double>::quiet_NaN();
};

// One schedule weighed: the spread of a process's headline under it, the processes a side that
// tell the change apart, and what they take.
struct PlanDesign {
  std::string Schedule;
  double HeadlineCv = std::numeric_limits<double>::quiet_NaN();
  int Processes = 0;          // a side; MostRuns when no fewer tell it
  double ProcessSeconds = 0;  // one process: its start and its runs
  double Seconds = 0;         // the experiment: 2 x Processes processes, in turns
  // The half-width of the ratio's interval it should reach, a fraction: t(1 - alpha / 2, n - 1)
  // sqrt(2 / n) HeadlineCv.
  double HalfWidth = std::numeric_limits<double>::quiet_NaN();
};

struct Plan {
  std::string Pilot;  // the folder, as shown
  std::size_t Runs = 0;
  double Change = 0;  // a fraction
  double Alpha = 0.05;
  double Power = 0.80;
  double Rate = 0;  // GFLOPS: exp of the mean log rate of the headline runs
  // Variances of the log rates: between processes, and between the passes of one process
  // beyond what their runs explain; the runs' own in LoopCounts.
  double ProcessVariance = 0, PassVariance = 0;
  double RunVariance = 0;  // pooled over the headline loop counts
  std::vector<PlanLoopCount> LoopCounts;  // the pass's, in its order
  double StartSeconds = 0;     // a process's start: its wall time less its runs' seconds
  bool StartMeasured = false;  // from RUN.json's "started" and "ended"; else the default
  std::size_t Weighed = 0;     // the designs weighed
  int Draws = 0;               // the processes drawn for each design's headline spread
  PlanDesign Best, Complete;
};

}  // namespace report
