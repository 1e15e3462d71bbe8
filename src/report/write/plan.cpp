// The plan (--plan) as text and as JSON: the design of the least wall time first, with the command
// that runs it, then the complete schedule's beside it and what the pilot showed.
#include <cmath>
#include <functional>
#include <string>

#include "report/json_text.hpp"
#include "report/write/formats.hpp"

namespace report {
namespace {

// A duration as a person reads it: "40 s", "12 min", "3 h 05 min".
std::string PrintDuration(double seconds) {
  // Infinity and NaN have no whole number of seconds, so they leave before llround, whose result
  // for them is unspecified.
  if (!std::isfinite(seconds)) return "-";
  const long long whole = std::llround(seconds);
  if (whole < 120) return std::to_string(whole) + " s";
  // Adding 30 before the division rounds to the nearest minute: 150 s gives 180 / 60 = 3 min, and
  // 140 s gives 170 / 60 = 2 min.
  const long long minutes = (whole + 30) / 60;
  if (minutes < 120) return std::to_string(minutes) + " min";
  // Minutes under ten are padded with a zero: 11100 s is 185 minutes, so 3 hours and a rest of
  // "5", printed as "3 h 05 min".
  const std::string rest = std::to_string(minutes % 60);
  return std::to_string(minutes / 60) + " h " + (rest.size() < 2 ? "0" : "") + rest + " min";
}

// Shared by the text and the JSON, so both give the same command. Both call it only for a design
// with fewer than MostRuns processes; at the limit the count is no design to run.
std::string TurnsCommand(const PlanDesign& design) {
  return "examples/compare/malvorine-turns --schedule " + design.Schedule + " " +
         std::to_string(design.Processes) + " \"A\" \"B\"";
}

// "14 processes a side, about 9 min in all, the interval about +-1.2% (headline CV 1.8%)"
std::string DesignText(const PlanDesign& d) {
  // A count at the limit says only that fewer processes do not do, so the time and the interval
  // are left out and the spread alone is given.
  if (d.Processes >= MostRuns)
    return "more than " + std::to_string(MostRuns - 1) + " processes a side (headline CV " +
           PrintPercent(d.HeadlineCv) + ")";
  return std::to_string(d.Processes) + " processes a side, about " + PrintDuration(d.Seconds) +
         " in all (" + PrintDuration(d.ProcessSeconds) + " a process), the interval about +-" +
         PrintPercent(d.HalfWidth) + " (headline CV " + PrintPercent(d.HeadlineCv) + ")";
}

// The keys are written in alphabetical order, as in RenderPlanJson. At the limit of MostRuns the
// "command" key is absent, not empty, while the other keys stay, so a reader must test for it.
void WriteDesign(JsonText& json, const PlanDesign& d) {
  json.Open('{');
  if (d.Processes < MostRuns) json.Key("command").String(TurnsCommand(d));
  json.Key("half_width").Real(d.HalfWidth);
  json.Key("headline_cv").Real(d.HeadlineCv);
  json.Key("process_seconds").Real(d.ProcessSeconds);
  json.Key("processes_a_side").Whole(d.Processes);
  json.Key("schedule").String(d.Schedule);
  json.Key("seconds").Real(d.Seconds);
  json.Close('}');
}

}  // namespace

std::string RenderPlanText(const Plan& plan) {
  // Alpha is the chance of error, the text shows the confidence: 0.05 gives (1 - 0.05) * 100,
  // printed as "95%".
  const std::string level = PrintNumber((1 - plan.Alpha) * 100, 6, 'g') + "%";
  std::string out;
  const PlanDesign& best = plan.Best;
  // When even the best design is at the limit there is no command to show, so this branch names
  // the limit and the complete schedule's design, and the "run" and "best" lines are left out.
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
  // The plan holds variances; their square roots are the standard deviations, which on a log scale
  // read nearly as relative spreads: a variance of 0.0001 gives 0.01, about 1%.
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
    // Pads on the left to the column's width: "250" in 10 gets 7 spaces. The comparison comes
    // first because the subtraction is unsigned and would wrap for a text wider than its column;
    // such a text is kept whole.
    auto right = [](std::string text, std::size_t width) {
      return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    // The widths 10, 7, 10 and 6 are the lengths of the titles in the heading line above the loop,
    // two spaces apart; change them together.
    out += "  " + right(count, 10) + "  " + right(seconds, 7) + "  " + right(spread, 10) + "  " +
           right(effect, 6) + "\n";
  }
  return out;
}

std::string RenderPlanJson(const Plan& plan) {
  return JsonDocument([&](JsonText& json) {
    json.Open('{');
    json.Key("alpha").Real(plan.Alpha);
    // Key returns the writer, so the object that WriteDesign opens becomes the value of this key.
    WriteDesign(json.Key("best"), plan.Best);
    json.Key("change").Real(plan.Change);
    WriteDesign(json.Key("complete"), plan.Complete);
    json.Key("gflops").Real(plan.Rate);
    json.Key("loop_counts").Open('[');
    for (const PlanLoopCount& c : plan.LoopCounts) {
      // Elements of the array are begun with Item, where an object's members are begun with Key.
      json.Item();
      json.Open('{');
      json.Key("effect").Real(c.Effect);
      json.Key("loop_count").Whole(c.LoopCount);
      // The JSON gives the variances as they are stored; the text prints their square roots, so
      // the two outputs differ in these figures by design of the units.
      json.Key("run_variance").Real(c.RunVariance);
      json.Key("seconds").Real(c.Seconds);
      json.Close('}');
    }
    json.Close(']');
    json.Key("pass_variance").Real(plan.PassVariance);
    json.Key("pilot").String(plan.Pilot);
    json.Key("power").Real(plan.Power);
    json.Key("process_variance").Real(plan.ProcessVariance);
    json.Key("run_variance").Real(plan.RunVariance);
    json.Key("runs").Whole(plan.Runs);
    json.Key("start_measured").Bool(plan.StartMeasured);
    json.Key("start_seconds").Real(plan.StartSeconds);
    json.Key("weighed").Whole(plan.Weighed);
    json.Close('}');
  });
}

}  // namespace report
