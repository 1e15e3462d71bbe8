// The plan of an experiment from a pilot series: the levels' variances and costs, and the
// schedule of the least wall time.
#include "report/analyse/plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "report/analyse/analysis.hpp"
#include "report/analyse/statistics.hpp"

namespace report {
namespace {

// Turns a pilot series into the cheapest experiment that can detect a given change. PilotProblem
// comes first, since the estimates rely on full, finite data. MakePlan then has EstimateLevels
// split the scatter of log rates into process, pass and run variances and measure the costs, and
// sets the change, alpha and power. Weigh reads all of these as it simulates each schedule from
// Candidates, so they must be set before it is called. The designs are compared by the wall time
// of both sides together.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Standard normal draws from mt19937_64's sequence, which the standard fixes (Box and Muller):
// the same plan on every platform, where std::normal_distribution's draws are the library's own.
struct NormalDraws {
  std::mt19937_64 Engine{2027};
  double Spare = 0;
  bool Kept = false;
  // The top 53 bits plus a half, scaled by 2^-53, can never give 0, so the logarithm below stays
  // finite.
  double Uniform() { return (static_cast<double>(Engine() >> 11) + 0.5) * 0x1p-53; }
  double operator()() {
    // Two uniforms yield two independent normals; the second is kept and handed out by the next
    // call.
    if (Kept) {
      Kept = false;
      return Spare;
    }
    // The declarators are evaluated in order, so the first uniform sets the radius and the second
    // the angle. Both calls inside one expression would leave that order to the compiler, and
    // plans could differ between platforms.
    const double r = std::sqrt(-2 * std::log(Uniform())),
                 angle = 2 * std::numbers::pi * Uniform();
    Spare = r * std::sin(angle);
    Kept = true;
    return r * std::cos(angle);
  }
};

// The loop counts of a pass that make the headline, in its order.
std::vector<std::int64_t> HeadlineCounts() {
  std::vector<std::int64_t> counts;
  for (std::int64_t loops : format::PassLoopCounts())
    if (loops >= HeadlineLoops) counts.push_back(loops);
  return counts;
}

// Gives counts.size() for a loop count that is not in the list, which EstimateLevels uses to tell
// the headline counts from the others.
std::size_t IndexOf(const std::vector<std::int64_t>& counts, std::int64_t loops) {
  return static_cast<std::size_t>(std::find(counts.begin(), counts.end(), loops) -
                                  counts.begin());
}

}  // namespace

std::string PilotProblem(const std::vector<RunFolder>& folders) {
  if (folders.size() < PilotRuns)
    return "a pilot of " + std::to_string(folders.size()) +
           (folders.size() == 1 ? " run" : " runs") + "; a plan needs a series of " + std::to_string(PilotRuns) +
           " complete runs or more";
  for (const RunFolder& f : folders) {
    if (!f.Complete || ScheduleNameOf(f) != format::CompleteName)
      return f.Path + " is " +
             (f.Complete ? "a run of the schedule " + ScheduleNameOf(f) : "a partial run") +
             "; a pilot is a series of complete runs (55 runs each)";
    // A run of zero time has no finite rate, and one such logarithm would spoil the grand mean and
    // every variance derived from it.
    for (const Run& run : f.Runs)
      if (run.LoopCount >= HeadlineLoops && !std::isfinite(RateOf(run)))
        return f.Path + " has a run of " + std::to_string(run.LoopCount) +
               " loops that took no time; a pilot's runs are measured";
  }
  if (const std::size_t series = GroupSeries(folders, 0, folders.size()).size(); series > 1)
    return "runs of " + std::to_string(series) +
           " series (other machines, matrices or folders); a pilot is one series";
  return {};
}

Plan EstimateLevels(const std::vector<RunFolder>& pilot) {
  Plan plan;
  plan.Runs = pilot.size();
  const std::vector<std::int64_t> heads = HeadlineCounts();
  const std::size_t P = pilot.size(), Q = Passes, L = heads.size();
  // The log rates y[p][q][l] of the headline runs, each loop count's mean taken off as its
  // effect, and the grand mean.
  std::vector<double> y(P * Q * L, 0.0);
  // Runs of one pass lie side by side, then passes, then processes: with Q = 5 and L = 3, p = 1, q
  // = 2, l = 0 is element (5 + 2) * 3 = 21.
  auto at = [&](std::size_t p, std::size_t q, std::size_t l) -> double& {
    return y[(p * Q + q) * L + l];
  };
  // Pass counts from 1, the table from 0. Each cell must be filled by a run: an empty one would
  // stay 0 and count as a log rate of 0, which is why the pilot must be complete.
  for (std::size_t p = 0; p < P; ++p)
    for (const Run& run : pilot[p].Runs)
      if (run.LoopCount >= HeadlineLoops)
        at(p, static_cast<std::size_t>(run.Pass - 1), IndexOf(heads, run.LoopCount)) =
            std::log(RateOf(run));
  double grand = 0;
  for (double v : y) grand += v;
  grand /= static_cast<double>(y.size());
  // The exponential of a mean logarithm, so this is the geometric mean of the headline rates.
  plan.Rate = std::exp(grand);
  std::vector<double> effect(L, 0.0);
  for (std::size_t l = 0; l < L; ++l) {
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t q = 0; q < Q; ++q) effect[l] += at(p, q, l);
    effect[l] = effect[l] / static_cast<double>(P * Q) - grand;
    // Afterwards the residuals of each loop count average 0 over the pilot, so fast and slow loop
    // counts do not pass for scatter between runs.
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t q = 0; q < Q; ++q) at(p, q, l) -= grand + effect[l];
  }
  // Nested sums of squares: runs about their pass's mean, passes about their process's,
  // processes about 0 (the residuals' mean).
  std::vector<double> runSquares(L, 0.0);
  double passSquares = 0, processSquares = 0;
  for (std::size_t p = 0; p < P; ++p) {
    double process = 0;
    std::vector<double> passes(Q, 0.0);
    for (std::size_t q = 0; q < Q; ++q) {
      for (std::size_t l = 0; l < L; ++l) passes[q] += at(p, q, l) / static_cast<double>(L);
      for (std::size_t l = 0; l < L; ++l)
        runSquares[l] += (at(p, q, l) - passes[q]) * (at(p, q, l) - passes[q]);
      process += passes[q] / static_cast<double>(Q);
    }
    for (double pass : passes) passSquares += (pass - process) * (pass - process);
    processSquares += process * process;
  }
  // Mean squares and their expectations: E[MS_run] = v_run, E[MS_pass] = v_run + L v_pass,
  // E[MS_process] = v_run + L v_pass + Q L v_process. Their differences, at least 0.
  const double runFreedom = static_cast<double>((P * Q - 1) * (L - 1));
  double runs = 0;
  for (double s : runSquares) runs += s;
  const double msRun = runs / runFreedom;
  const double msPass =
      static_cast<double>(L) * passSquares / static_cast<double>(P * (Q - 1));
  const double msProcess =
      static_cast<double>(Q * L) * processSquares / static_cast<double>(P - 1);
  plan.RunVariance = msRun;
  // By chance a mean square can fall below the one beneath it; the floor at 0 keeps the square
  // roots in Weigh real. With L = 3, mean squares of 0.0005 and 0.0002 give a pass variance of
  // 0.0001.
  plan.PassVariance = std::max(0.0, (msPass - msRun) / static_cast<double>(L));
  plan.ProcessVariance = std::max(0.0, (msProcess - msPass) / static_cast<double>(Q * L));

  // Each loop count's cost, and its effect and run variance where it is in the headline (its
  // share of the runs' degrees of freedom).
  const std::vector<std::int64_t> counts = format::PassLoopCounts();
  double runSeconds = 0, wall = 0;
  std::size_t timed = 0;
  for (std::int64_t loops : counts) {
    PlanLoopCount c;
    c.LoopCount = loops;
    double seconds = 0;
    std::size_t n = 0;
    for (const RunFolder& f : pilot)
      for (const Run& run : f.Runs)
        if (run.LoopCount == loops) seconds += run.Seconds.Thousandths / 1000.0, ++n;
    c.Seconds = seconds / static_cast<double>(n);
    if (const std::size_t l = IndexOf(heads, loops); l < L) {
      c.Effect = effect[l];
      // Equal shares of the degrees of freedom make these variances average to RunVariance over
      // the headline loop counts.
      c.RunVariance = runSquares[l] / (runFreedom / static_cast<double>(L));
    }
    plan.LoopCounts.push_back(c);
  }
  // A process's start: its wall time (RUN.json) less the processor seconds of its runs.
  for (const RunFolder& f : pilot) {
    // A folder without both times says nothing of the start, so it is left out of the mean rather
    // than counted as 0.
    if (std::isnan(f.Started) || std::isnan(f.Ended)) continue;
    runSeconds = 0;
    for (const Run& run : f.Runs) runSeconds += run.Seconds.Thousandths / 1000.0;
    wall += std::max(0.0, f.Ended - f.Started - runSeconds);
    ++timed;
  }
  plan.StartMeasured = timed > 0;
  plan.StartSeconds = timed > 0 ? wall / static_cast<double>(timed) : DefaultStartSeconds;
  return plan;
}

PlanDesign Weigh(const Plan& levels, const format::Schedule& schedule) {
  PlanDesign design;
  design.Schedule = format::ScheduleName(schedule);
  // Points into levels.LoopCounts, filled up to kept with the headline counts of this schedule.
  const PlanLoopCount* of[RunsPerPass] = {};
  std::size_t kept = 0;
  design.ProcessSeconds = levels.StartSeconds;
  for (std::int64_t loops : schedule.LoopCounts)
    for (const PlanLoopCount& c : levels.LoopCounts)
      if (c.LoopCount == loops) {
        // Loop counts below the headline cost time too, though they add nothing to the simulated
        // median.
        design.ProcessSeconds += schedule.PassCount * c.Seconds;
        if (loops >= HeadlineLoops) of[kept++] = &c;
      }
  // Without a headline run there is no median to simulate; MostRuns marks the design as unable to
  // reach the change, and MakePlan passes over it.
  if (kept == 0) {
    design.Processes = MostRuns;
    design.Seconds = 2.0 * MostRuns * design.ProcessSeconds;
    return design;
  }
  // The same draws for every design: their differences are the designs', not the draws'.
  NormalDraws normal;
  const double process = std::sqrt(levels.ProcessVariance), pass = std::sqrt(levels.PassVariance);
  std::vector<double> headlines(PlanDraws), rates;
  rates.reserve(kept * static_cast<std::size_t>(schedule.PassCount));
  for (double& headline : headlines) {
    rates.clear();
    // Drawn once and shared by all runs of the process, as level is by those of a pass. More
    // passes therefore average out pass and run scatter but never the process's own, which only
    // more processes reduce.
    const double p = process * normal();
    for (int q = 0; q < schedule.PassCount; ++q) {
      const double level = p + pass * normal();
      for (std::size_t k = 0; k < kept; ++k)
        rates.push_back(levels.Rate *
                        std::exp(of[k]->Effect + level + std::sqrt(of[k]->RunVariance) * normal()));
    }
    headline = Median(rates);
  }
  design.HeadlineCv = std::sqrt(SampleVariance(headlines)) / Mean(headlines);
  design.Processes =
      ProcessesASide(design.HeadlineCv, levels.Change, 1 - levels.Alpha, levels.Power);
  // Both sides are paid for: 12 processes a side of 30 seconds each make 720 seconds.
  design.Seconds = 2.0 * design.Processes * design.ProcessSeconds;
  const double df = design.Processes - 1.0;
  // Half the interval of the ratio, relative to 1. At alpha 0.05, 8 processes a side and a CV of
  // 0.01 give about 2.365 * 0.5 * 0.01 = 0.012.
  design.HalfWidth = StudentTQuantile(1 - levels.Alpha / 2, df) *
                     std::sqrt(2.0 / design.Processes) * design.HeadlineCv;
  return design;
}

std::vector<format::Schedule> Candidates() {
  std::vector<format::Schedule> all;
  for (int passes = 1; passes < Passes; ++passes) all.push_back({passes, format::PassLoopCounts()});
  all.push_back(format::Schedule{});
  const std::vector<std::int64_t> heads = HeadlineCounts();
  const std::size_t L = heads.size();
  std::vector<std::vector<std::int64_t>> sets;
  // Rising indices a < b < c yield each set once, whatever the order of its members: 4 headline
  // counts make 4 + 6 + 4 = 14 sets.
  for (std::size_t a = 0; a < L; ++a) {
    sets.push_back({heads[a]});
    for (std::size_t b = a + 1; b < L; ++b) {
      sets.push_back({heads[a], heads[b]});
      for (std::size_t c = b + 1; c < L; ++c) sets.push_back({heads[a], heads[b], heads[c]});
    }
  }
  for (const std::vector<std::int64_t>& set : sets)
    for (int passes = 1; passes <= Passes; ++passes) all.push_back({passes, set});
  return all;
}

Plan MakePlan(const std::vector<RunFolder>& pilot, double change, double alpha) {
  Plan plan = EstimateLevels(pilot);
  plan.Change = change;
  plan.Alpha = alpha;
  plan.Power = PlannedPower;
  plan.Draws = PlanDraws;
  plan.Complete = Weigh(plan, format::Schedule{});
  // The complete schedule is the starting choice and stays it if no candidate reaches the change.
  // It is weighed again among the candidates with the same draws, so it ties with itself and
  // changes nothing.
  plan.Best = plan.Complete;
  for (const format::Schedule& schedule : Candidates()) {
    const PlanDesign design = Weigh(plan, schedule);
    ++plan.Weighed;
    // While the choice so far cannot reach the change, the first design that can replaces it
    // whatever its time; after that only a strictly shorter time does, so the earlier of two
    // equals is kept.
    if (design.Processes < MostRuns &&
        (plan.Best.Processes >= MostRuns || design.Seconds < plan.Best.Seconds))
      plan.Best = design;
  }
  return plan;
}

}  // namespace report
