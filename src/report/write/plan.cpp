// The plan (--plan) as text and as JSON: the design of the least wall time first, with the command
// that runs it, then the complete schedule's beside it and what the pilot showed.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "report/write/formats.hpp"

namespace report {
namespace {

// A duration as a person reads it: "40 s", "12 min", "3 h 05 min".
std::string PrintDuration(double seconds) {
  if (!std::isfinite(seconds)) return "-";
  const long long whole = std::llround(seconds);
  if (whole < 120) return std::to_string(whole) + " s";
  const long long minutes = (whole + 30) / 60;
  if (minutes < 120) return std::to_string(minutes) + " min";
  const std::string rest = std::to_string(minutes % 60);
  return std::to_string(minutes / 60) + " h " + (rest.size() < 2 ? "0" : "") + rest + " min";
}

std::string TurnsCommand(const PlanDesign& design) {
  return "examples/compare/malvorine-turns --schedule " + design.Schedule + " " +
         std::to_string(design.Processes) + " \"A\" \"B\"";
}

// "14 processes a side, about 9 min in all, the interval about +-1.2% (headline CV 1.8%)"
std::string DesignText(const PlanDesign& d) {
  if (d.Processes >= MostRuns)
    return "more than " + std::to_string(MostRuns - 1) + " processes a side (headline CV " +
           PrintPercent(d.HeadlineCv) + ")";
  return std::to_string(d.Processes) + " processes a side, about " + PrintDuration(d.Seconds) +
         " in all (" + PrintDuration(d.ProcessSeconds) + " a process), the interval about +-" +
         PrintPercent(d.HalfWidth) + " (headline CV " + PrintPercent(d.HeadlineCv) + ")";
}

nlohmann::json DesignJson(const PlanDesign& d) {
  nlohmann::json design = {{"schedule", d.Schedule},
                           {"headline_cv", d.HeadlineCv},
                           {"processes_a_side", d.Processes},
                           {"process_seconds", d.ProcessSeconds},
                           {"seconds", d.Seconds},
                           {"half_width", d.HalfWidth}};
  if (d.Processes < MostRuns) design["command"] = TurnsCommand(d);
  return design;
}

}  // namespace

std::string RenderPlanText(const Plan& plan) {
  const std::string level = PrintNumber((1 - plan.Alpha) * 100, 6, 'g') + "%";
  std::string out;
  const PlanDesign& best = plan.Best;
  if (best.Processes >= MostRuns) {
    out += "Plan: no schedule tells a change of " + PrintPercent(plan.Change) + " apart at " +
           level + " with fewer than " + std::to_string(MostRuns) +
           " processes a side; the complete schedule's: " + DesignText(plan.Complete) + ".\n";
  } else {
    out += "Plan: the schedule " + best.Schedule + ", " + std::to_string(best.Processes) +
           " processes a side in turns: about " + PrintDuration(best.Seconds) +
           ", against about " + PrintDuration(plan.Complete.Seconds) + " for " +
           std::to_string(plan.Complete.Processes) +
           " a side of the complete schedule, to tell a change of " + PrintPercent(plan.Change) +
           " apart at " + level + " with " + PrintNumber(plan.Power * 100, 6, 'g') + "% power.\n";
    out += "  run        " + TurnsCommand(best) +
           "  (A and B: the commands of the two settings)\n";
    out += "  best       " + best.Schedule + ": " + DesignText(best) + "\n";
  }
  out += "  complete   " + DesignText(plan.Complete) + "\n";
  out += "  pilot      " + plan.Pilot + ": " + std::to_string(plan.Runs) +
         " complete runs, " + PrintNumber(plan.Rate) + " GFLOPS\n";
  out += "  levels     standard deviations of the log rates: between processes " +
         PrintPercent(std::sqrt(plan.ProcessVariance)) + ", between the passes of a process " +
         PrintPercent(std::sqrt(plan.PassVariance)) + ", between the runs of a pass " +
         PrintPercent(std::sqrt(plan.RunVariance)) + " (between processes from " +
         std::to_string(plan.Runs - 1) + " degrees of freedom)\n";
  out += "  start      " + PrintNumber(plan.StartSeconds, 2) + " s a process" +
         (plan.StartMeasured ? ": its wall time (RUN.json) less its runs' seconds"
                             : ", a default: no RUN.json of the pilot tells when its run "
                               "started") +
         "\n";
  out += "  weighed    " + std::to_string(plan.Weighed) +
         " schedules: 1 to 4 passes and the complete one, each headline loop count alone and "
         "in sets of two and three, in 1 to 5 passes; a headline's spread from " +
         std::to_string(plan.Draws) + " processes drawn\n";
  out += "  loop count  seconds  run spread  effect\n";
  for (const PlanLoopCount& c : plan.LoopCounts) {
    std::string count = std::to_string(c.LoopCount), seconds = PrintNumber(c.Seconds),
                spread = PrintPercent(std::sqrt(c.RunVariance)), effect = PrintPercent(c.Effect);
    auto right = [](std::string text, std::size_t width) {
      return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    out += "  " + right(count, 10) + "  " + right(seconds, 7) + "  " + right(spread, 10) + "  " +
           right(effect, 6) + "\n";
  }
  return out;
}

std::string RenderPlanJson(const Plan& plan) {
  nlohmann::json counts = nlohmann::json::array();
  for (const PlanLoopCount& c : plan.LoopCounts) {
    nlohmann::json count = {{"loop_count", c.LoopCount}, {"seconds", c.Seconds}};
    count["effect"] = std::isnan(c.Effect) ? nlohmann::json() : nlohmann::json(c.Effect);
    count["run_variance"] =
        std::isnan(c.RunVariance) ? nlohmann::json() : nlohmann::json(c.RunVariance);
    counts.push_back(count);
  }
  const nlohmann::json document = {
      {"pilot", plan.Pilot},
      {"runs", plan.Runs},
      {"change", plan.Change},
      {"alpha", plan.Alpha},
      {"power", plan.Power},
      {"gflops", plan.Rate},
      {"process_variance", plan.ProcessVariance},
      {"pass_variance", plan.PassVariance},
      {"run_variance", plan.RunVariance},
      {"loop_counts", counts},
      {"start_seconds", plan.StartSeconds},
      {"start_measured", plan.StartMeasured},
      {"weighed", plan.Weighed},
      {"best", DesignJson(plan.Best)},
      {"complete", DesignJson(plan.Complete)}};
  return document.dump(2) + "\n";
}

}  // namespace report
