// The plan (--plan) by simulation with known truth: pilots drawn from a machine whose log rates
// spread at each level as told (process, pass of a process, run of a pass) and whose runs cost
// what their loops take at its rate. The levels estimated come back near the truth, and the
// design planned, run on the same machine, finds the planned change about as often as promised.
// Tolerances are 3.5 standard deviations of what is counted or estimated; the figures are
// printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "format/schedule.hpp"
#include "made_folders.hpp"
#include "report/analyse/analysis.hpp"
#include "report/analyse/plan.hpp"
#include "report/analyse/statistics.hpp"

namespace {

using report::RunFolder;

using made::Normal;

// A machine: its rate (GFLOPS), each headline loop count's effect on the log rate, and the
// standard deviations of the log rates between processes, between passes of one, and between
// the runs of one pass.
struct Truth {
  double Rate = 0.1;
  double Process = 0, Pass = 0, Run = 0;
  double Effect(std::int64_t loops) const {
    return loops < report::HeadlineLoops ? 0.0 : 0.02 * std::sin(static_cast<double>(loops));
  }
};

// One process of the machine running `schedule`, `factor` times as fast.
RunFolder Process(const Truth& t, const std::string& schedule, Normal& normal,
                  double factor = 1) {
  const format::Schedule s = format::ReadSchedule(schedule).Value;
  const double process = t.Process * normal();
  std::vector<double> passes;
  for (int q = 0; q < s.PassCount; ++q) passes.push_back(t.Pass * normal());
  RunFolder folder = made::OfSchedule(schedule, [&](int i, std::int64_t loops) {
    return factor * t.Rate *
           std::exp(t.Effect(loops) + process + passes[format::PassAt(s, i) - 1] +
                    t.Run * normal());
  });
  folder.Node = "machine";
  return folder;
}

// The seconds of a process's runs, as printed.
double RunSeconds(const RunFolder& folder) {
  double seconds = 0;
  for (const report::Run& run : folder.Runs) seconds += run.Seconds.Thousandths / 1000.0;
  return seconds;
}

std::vector<RunFolder> Pilot(const Truth& t, int processes, Normal& normal) {
  std::vector<RunFolder> pilot;
  for (int k = 0; k < processes; ++k) pilot.push_back(Process(t, "complete", normal));
  return pilot;
}

// How far an estimate of a standard deviation may lie from the truth: 3.5 times the relative
// standard deviation given, at least.
bool Near(double estimate, double truth, double relative) {
  return std::fabs(estimate - truth) <= 3.5 * relative * truth;
}

TEST(Plan, TheLevelsComeBackNearTheTruth) {
  // Each variance from its mean square's differences: the relative standard deviations of the
  // estimated standard deviations below are half those of the variances, sqrt(2 / df) of each
  // mean square scaled by its share.
  const Truth t{0.1, 0.03, 0.02, 0.05};
  constexpr int Processes = 100;
  Normal normal(7);
  std::vector<RunFolder> pilot = Pilot(t, Processes, normal);
  // A start of 0.3 s beside the runs' own seconds in RUN.json's times.
  for (RunFolder& f : pilot) {
    f.Started = 1.8e9;
    f.Ended = f.Started + RunSeconds(f) + 0.3;
  }
  const report::Plan plan = report::EstimateLevels(pilot);
  const double sdProcess = std::sqrt(plan.ProcessVariance), sdPass = std::sqrt(plan.PassVariance),
               sdRun = std::sqrt(plan.RunVariance);
  std::printf("process %.4f (truth %.4f), pass %.4f (%.4f), run %.4f (%.4f), start %.3f s\n",
              sdProcess, t.Process, sdPass, t.Pass, sdRun, t.Run, plan.StartSeconds);
  // Between processes: df 99, the pass and run mean squares a tenth of it.
  EXPECT_TRUE(Near(sdProcess, t.Process, 0.5 * std::sqrt(2.0 / 99) * 1.1)) << sdProcess;
  // Between passes: df 400; E[MS] 0.0065 of which 0.004 is the passes'.
  EXPECT_TRUE(Near(sdPass, t.Pass, 0.5 * std::sqrt(2.0 / 400) * 0.0065 / 0.004)) << sdPass;
  // Between runs: df 499 x 9.
  EXPECT_TRUE(Near(sdRun, t.Run, 0.5 * std::sqrt(2.0 / 4491))) << sdRun;
  ASSERT_EQ(plan.LoopCounts.size(), static_cast<std::size_t>(report::RunsPerPass));
  for (const report::PlanLoopCount& c : plan.LoopCounts) {
    SCOPED_TRACE(c.LoopCount);
    // Each loop count's cost: its loops at the machine's rate, the spread's mean exp(s^2 / 2)
    // of 500 runs aside (a percent or two).
    const double loops = static_cast<double>(c.LoopCount);
    if (c.LoopCount < report::HeadlineLoops) {
      EXPECT_TRUE(std::isnan(c.Effect) && std::isnan(c.RunVariance));
      continue;
    }
    EXPECT_NEAR(c.Seconds, loops / 1000 / t.Rate * std::exp(-t.Effect(c.LoopCount)),
                0.03 * loops / 1000 / t.Rate);
    EXPECT_NEAR(c.Effect, t.Effect(c.LoopCount), 3.5 * t.Process / std::sqrt(Processes));
    EXPECT_TRUE(Near(std::sqrt(c.RunVariance), t.Run, 0.5 * std::sqrt(2.0 / 449)));
  }
  EXPECT_TRUE(plan.StartMeasured);
  EXPECT_NEAR(plan.StartSeconds, 0.3, 1e-6);
  // Without RUN.json's times: the default, said so.
  for (RunFolder& f : pilot) f.Started = NAN;
  const report::Plan untimed = report::EstimateLevels(pilot);
  EXPECT_FALSE(untimed.StartMeasured);
  EXPECT_EQ(untimed.StartSeconds, report::DefaultStartSeconds);
}

// A pilot is one series of three complete runs or more of the complete schedule; anything else
// is refused with one line that says why.
TEST(Plan, APilotIsASeriesOfCompleteRuns) {
  const Truth t{0.1, 0.03, 0.02, 0.05};
  Normal normal(3);
  struct Case {
    const char* Name;
    std::vector<RunFolder> Folders;
    std::string Problem;
  };
  std::vector<Case> cases = {{"three complete runs", Pilot(t, 3, normal), ""},
                             {"two", Pilot(t, 2, normal), "a pilot of 2 runs; a plan needs a "
                                                          "series of 3 complete runs or more"}};
  cases.push_back({"a partial run", Pilot(t, 3, normal),
                   "p/2 is a partial run; a pilot is a series of complete runs (55 runs each)"});
  cases.back().Folders[1].Complete = false;
  cases.push_back({"a short schedule", Pilot(t, 3, normal),
                   "p/3 is a run of the schedule pass; a pilot is a series of complete runs (55 "
                   "runs each)"});
  cases.back().Folders[2] = Process(t, "pass", normal);
  cases.push_back({"two machines", Pilot(t, 4, normal),
                   "runs of 2 series (other machines, matrices or folders); a pilot is one "
                   "series"});
  cases.back().Folders[3].Node = "other";
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (std::size_t k = 0; k < c.Folders.size(); ++k)
      c.Folders[k].Path = "p/" + std::to_string(k + 1);
    EXPECT_EQ(report::PilotProblem(c.Folders), c.Problem);
  }
}

// The power at n processes a side by Student's t with df degrees of freedom.
double PowerAt(int n, double df, double cv, double change, double alpha) {
  return report::StudentTCdf(
      change / std::sqrt(2 * cv * cv / n) - report::StudentTQuantile(1 - alpha / 2, df), df);
}

TEST(Plan, ThePlannedDesignFindsTheChangeWithItsPower) {
  // Machines as measured here: processes 3.6% apart, runs 7% within one. The plan from a pilot
  // of complete runs chooses a short schedule of many processes; its experiment, drawn from the
  // same machine with the other side the change faster, is found faster at least 80% of the time
  // less the binomial tolerance (3.5 standard deviations of 600 counts, 5.7%), and at most what
  // pooling the sides' variances would give.
  struct Case {
    Truth truth;
    double change, alpha;
  } cases[] = {{{0.1, 0.036, 0.01, 0.07}, 0.05, 0.05}, {{0.1, 0.02, 0.03, 0.05}, 0.04, 0.10}};
  constexpr int Reps = 600, PilotProcesses = 200, TruthProcesses = 20000;
  Normal normal(11);
  for (const Case& c : cases) {
    const report::Plan plan = report::MakePlan(Pilot(c.truth, PilotProcesses, normal), c.change,
                                               c.alpha);
    const report::PlanDesign& best = plan.Best;
    ASSERT_LT(best.Processes, report::MostRuns);
    // Many short processes beat a few complete ones.
    EXPECT_LT(best.Seconds, plan.Complete.Seconds / 2);
    EXPECT_EQ(plan.Weighed, report::Candidates().size());
    // The design's headline spread against the truth's, drawn apart from the plan.
    std::vector<double> headlines;
    for (int k = 0; k < TruthProcesses; ++k)
      headlines.push_back(made::Headline(Process(c.truth, best.Schedule, normal)));
    const double cv = std::sqrt(report::SampleVariance(headlines)) / report::Mean(headlines);
    int found = 0;
    for (int rep = 0; rep < Reps; ++rep) {
      std::vector<report::Series> sides;
      for (double factor : {1.0, 1 + c.change}) {
        std::vector<RunFolder> folders;
        std::vector<report::Summary> summaries;
        std::vector<std::size_t> members;
        for (int k = 0; k < best.Processes; ++k) {
          folders.push_back(Process(c.truth, best.Schedule, normal, factor));
          summaries.push_back(report::Summarize(folders.back()));
          members.push_back(folders.size() - 1);
        }
        sides.push_back(report::SummarizeSeries(folders, summaries, members, 1 - c.alpha));
      }
      found += report::CompareSeries(sides, 0, 1, 1 - c.alpha).Result == report::Finding::Faster;
    }
    const double power = static_cast<double>(found) / Reps,
                 pooled = PowerAt(best.Processes, 2.0 * best.Processes - 2, cv, c.change, c.alpha);
    const double tolerance = 3.5 * std::sqrt(0.8 * 0.2 / Reps);
    std::printf("truth %.3f/%.3f/%.3f, %.0f%% at %.0f%%: %s, %d a side, %.0f s (complete: %d, "
                "%.0f s); headline CV %.4f planned, %.4f true; found %d of %d (%.3f), at most "
                "%.3f\n",
                c.truth.Process, c.truth.Pass, c.truth.Run, c.change * 100, (1 - c.alpha) * 100,
                best.Schedule.c_str(), best.Processes, best.Seconds, plan.Complete.Processes,
                plan.Complete.Seconds, best.HeadlineCv, cv, found, Reps, power, pooled);
    // The headline's CV from the pilot's levels: within 10% of the truth's (3.5 times the
    // pilot's error of 200 processes, 2.5%, and the draws' 1.3%); so near that the power
    // planned on it lies within the binomial tolerance.
    EXPECT_NEAR(best.HeadlineCv, cv, 0.10 * cv);
    EXPECT_GE(power, plan.Power - tolerance);
    EXPECT_LE(power, pooled + tolerance);
  }
}

}  // namespace
