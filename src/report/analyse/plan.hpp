// A plan from a pilot series of complete runs: the variance of the runs' log rates at each level
// (process, pass of a process, run of a pass) and each level's cost, and of the schedules a
// process may run, the one whose experiment tells the change apart in the least wall time.
#pragma once

#include <string>
#include <vector>

#include "format/schedule.hpp"
#include "report/plan.hpp"
#include "report/report.hpp"

namespace report {

// A process's start where RUN.json does not tell it (no "started"): seconds.
inline constexpr double DefaultStartSeconds = 0.5;
// The processes drawn to learn the spread of a design's headline, from a fixed seed: the same
// plan on every platform, its CV within about 1.3% of the model's.
inline constexpr int PlanDraws = 3000;

// Why the folders are no pilot (one line, without the folder's name), or empty: a pilot is one
// series (GroupSeries) of PilotRuns complete runs or more of the complete schedule.
std::string PilotProblem(const std::vector<RunFolder>& folders);

// The levels and costs of a pilot (PilotProblem empty): the analysis of variance of the log
// rates of the headline runs, each loop count's mean taken off, in processes, passes within
// them and runs within the passes; the costs from the runs' seconds and, where RUN.json tells
// when each run started and ended, the rest of its wall time.
Plan EstimateLevels(const std::vector<RunFolder>& pilot);

// One schedule under the levels: its headline's CV, drawn (PlanDraws processes of the model,
// each loop count's effect kept, the headline the median of the runs of HeadlineLoops or more),
// the processes a side at the plan's change, level and power (ProcessesASide), and their time.
PlanDesign Weigh(const Plan& levels, const format::Schedule& schedule);

// The schedules a plan weighs: 1 to 4 passes and the complete one; each headline loop count
// alone; each set of two and of three of them; each of those in 1 to 5 passes.
std::vector<format::Schedule> Candidates();

// The whole plan: the levels, every candidate weighed, the least wall time chosen (of those
// that reach the change in fewer than MostRuns processes a side), and the complete schedule's.
Plan MakePlan(const std::vector<RunFolder>& pilot, double change, double alpha);

}  // namespace report
