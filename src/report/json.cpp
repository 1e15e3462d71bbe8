// JSON: everything the analysis holds, the runs included.
#include <nlohmann/json.hpp>

#include "report/formats.hpp"

namespace report {
namespace {

nlohmann::json Number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json SpreadJson(const Spread& s) {
  return {{"count", s.Count}, {"median", Number(s.Median)}, {"mad", Number(s.Mad)},
          {"min", Number(s.Min)}, {"max", Number(s.Max)}};
}

}  // namespace

std::string RenderJson(const Report& report) {
  nlohmann::json folders = nlohmann::json::array();
  int rank = 0;
  for (std::size_t i : report.Order) {
    const RunFolder& f = report.Folders[i];
    const Summary& s = report.Summaries[i];
    nlohmann::json loops = nlohmann::json::array(), runs = nlohmann::json::array();
    for (const LoopCountMedian& l : s.LoopCounts)
      loops.push_back({{"loop_count", l.LoopCount}, {"runs", l.Runs},
                       {"median_gflops", Number(l.Median)}});
    // An infinite rate (the clock did not advance) is null: JSON has no infinity.
    for (const Run& r : f.Runs)
      runs.push_back({{"loop_count", r.LoopCount}, {"pass", r.Pass},
                      {"seconds", ToDouble(r.Seconds)}, {"gflops", Number(ToDouble(r.Rate))}});
    nlohmann::json entry = {
        {"rank", ++rank},
        {"folder", f.Path},
        {"machine_name", f.Name},
        {"matrix", MatrixName(f.Mtype)},
        {"samples", f.Dinfo == 1 ? nlohmann::json(true)
                                 : f.Dinfo == 2 ? nlohmann::json(false) : nlohmann::json()},
        {"complete", f.Complete},
        {"gflops", SpreadJson(s.Rate)},
        {"ns_per_store", SpreadJson(s.NsPerStore)},
        {"robust_cv", Number(s.RobustCv)},
        {"pass1_gflops", Number(s.FirstPass)},
        {"passes2to5_gflops", Number(s.LaterPasses)},
        {"loop_counts", loops},
        {"stable", s.Stable},
        {"stability", s.Stable ? nlohmann::json() : nlohmann::json(s.Stability)},
        {"robust_z", Number(report.Fleet[i].Z)},
        {"outlier", report.Fleet[i].Outlier},
        {"machine", f.Machine.Present ? nlohmann::json::parse(f.Machine.Raw) : nlohmann::json()},
        {"runs", runs}};
    folders.push_back(std::move(entry));
  }
  nlohmann::json comparisons = nlohmann::json::array();
  for (const Comparison& c : report.Comparisons)
    comparisons.push_back({{"baseline", report.Folders[c.Baseline].Path},
                           {"folder", report.Folders[c.Other].Path},
                           {"ratio", Number(c.Ratio)},
                           {"u", c.Test.U},
                           {"n_baseline", c.Test.N1},
                           {"n_folder", c.Test.N2},
                           {"p_value", Number(c.Test.P)},
                           {"test", c.Test.Exact ? "exact" : "normal"},
                           {"verdict", c.Verdict}});
  nlohmann::json refused = nlohmann::json::array();
  for (const Refusal& r : report.Refused)
    refused.push_back({{"folder", r.Path}, {"message", r.Message}});
  nlohmann::json out = {{"headline_loops", HeadlineLoops},
                        {"alpha", report.Alpha},
                        {"outlier_z", OutlierZ},
                        {"folders", folders},
                        {"comparisons", comparisons},
                        {"refused", refused}};
  return out.dump(2) + "\n";
}

}  // namespace report
