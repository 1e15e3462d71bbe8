// The warnings beside each comparison's verdict, and the names of the sides they speak of.
#include "report/analyse/warnings.hpp"

#include <algorithm>
#include <cmath>

namespace report {
namespace {

// The folder that holds a path, as it is named there: "run" of "run/1" and of "run/1/"; empty
// for a name without one.
std::string ParentFolder(const std::string& path) {
#ifdef _WIN32
  const char* const separators = "/\\";
#else
  const char* const separators = "/";
#endif
  // Separators at the end are passed over first, so that "run/1/" is cut before "1" and not after
  // it. A path that is empty or all separators has no parent.
  const std::size_t end = path.find_last_not_of(separators);
  if (end == std::string::npos) return {};
  const std::size_t cut = path.find_last_of(separators, end);
  if (cut == std::string::npos) return {};
  // Steps back over a whole group of separators, so "run//1" gives "run". When nothing but
  // separators precedes the name, as in "/1", the first character is kept as the root.
  const std::size_t last = path.find_last_not_of(separators, cut);
  return last == std::string::npos ? path.substr(0, 1) : path.substr(0, last + 1);
}

std::string RunsOf(std::size_t runs) {
  return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

// A side's drift or step over its runs in the order they ended; empty when none was found.
std::string DriftWarning(const std::string& name, const DriftCheck& d) {
  // A step goes before a trend, so a side gets one drift warning at most, even when both were
  // found. The size is relative to the level before: 100 falling to 92 gives 0.08, and the sign is
  // told by "down".
  if (d.Step)
    return name + " steps " + (d.After >= d.Before ? "up" : "down") + " by " +
           PrintPercent(std::fabs(d.After / d.Before - 1)) + " after run " +
           std::to_string(d.StepAfter) + " of " + std::to_string(d.Runs) + " (p " +
           PrintNumber(d.StepP, 4) + "): the machine changed";
  if (d.Trend)
    return name + " drifts " + (d.Tau >= 0 ? "up" : "down") + " over its " + RunsOf(d.Runs) +
           " (Kendall's tau " + PrintNumber(d.Tau, 2) + ", p " + PrintNumber(d.TrendP, 4) +
           "): the machine changed";
  return {};
}

}  // namespace

std::string SideName(const Report& report, std::size_t s) {
  const Series& series = report.SeriesList[s];
  // Reads the first folder without a check, so a series must hold at least one.
  const RunFolder& first = report.Folders[series.Folders[0]];
  if (report.Baseline && *report.Baseline == s && !report.BaselinePath.empty())
    return report.BaselinePath;
  // True when the condition holds for each folder of this series; the names below that speak for
  // the whole series depend on it.
  const auto all = [&](const auto& holds) {
    return std::all_of(series.Folders.begin(), series.Folders.end(),
                       [&](std::size_t i) { return holds(report.Folders[i]); });
  };
  // The argument, when it named this series and no other (not a fleet).
  const std::size_t set = first.Set;
  // Set counts from 1, so Set 2 belongs to Arguments[1], and 0 skips the argument as a name.
  if (set > 0 && set <= report.Arguments.size() &&
      all([&](const RunFolder& f) { return f.Set == set; })) {
    // The argument is dropped as a name once another series has a folder from it, because two
    // series would then share one name. The baseline is left out of this search, so sharing an
    // argument with it does not cost this series the name.
    bool alone = true;
    for (std::size_t k = 0; k < report.SeriesList.size() && alone; ++k)
      if (k != s && !(report.Baseline && *report.Baseline == k))
        for (std::size_t i : report.SeriesList[k].Folders)
          alone = alone && report.Folders[i].Set != set;
    if (alone) return report.Arguments[set - 1];
  }
  // Must come before the node and parent tests, which a single folder would pass trivially and so
  // lose its own path.
  if (series.Folders.size() == 1) return first.Path;
  if (!first.Node.empty() && all([&](const RunFolder& f) { return f.Node == first.Node; }))
    return first.Node;
  const std::string parent = ParentFolder(first.Path);
  if (!parent.empty() && all([&](const RunFolder& f) { return ParentFolder(f.Path) == parent; }))
    return parent;
  // The last resort, taken from the first folder alone, so two series can end up with the same
  // name.
  return first.Name;
}

std::vector<Warning> ComparisonWarnings(const Report& report, std::size_t k) {
  const Comparison& c = report.Comparisons[k];
  const Series& a = report.SeriesList[c.Baseline];
  const Series& b = report.SeriesList[c.Other];
  std::vector<Warning> warnings;
  // Warnings keep the order of these calls, so a new one has to be added at its place in the
  // sequence.
  auto add = [&](Caution kind, std::string text) {
    warnings.push_back({kind, std::move(text)});
  };
  // Turns runs parallel to Comparisons; when it has no entry for this one, the turns are passed
  // over and the other checks still run.
  if (k < report.Turns.size()) {
    const TurnsCheck& turns = report.Turns[k];
    // A side whose order lists no runs silences both turns warnings.
    const bool ordered = !report.Orders[c.Baseline].Runs.empty() &&
                         !report.Orders[c.Other].Runs.empty();
    // Known is tested first because InTurns is only consulted once the end times are known.
    if (ordered && !turns.Known)
      add(Caution::TurnsUnknown,
          "not known to be measured in turns: not every run has RUN.json's end time");
    else if (ordered && !turns.InTurns)
      add(Caution::NotInTurns,
          "not measured in turns: every run of " + (turns.BaselineFirst ? a.Name : b.Name) +
              " ended before the first of " + (turns.BaselineFirst ? b.Name : a.Name) +
              ", so a drift of the machine counts as a difference");
  }
  for (const Series* side : {&a, &b}) {
    // The address tells which side this is, and with it which entry of Orders belongs to it.
    const std::size_t s = side == &a ? c.Baseline : c.Other;
    if (const std::string drift = DriftWarning(side->Name, report.Orders[s].Drift);
        !drift.empty())
      add(Caution::Drift, drift);
  }
  // One short side is enough for the warning, and both counts are given so that the reader sees
  // which it is.
  if (a.Folders.size() < DriftRuns || b.Folders.size() < DriftRuns)
    add(Caution::FewRuns, "too few runs to tell a drift: " + a.Name + " has " +
                              std::to_string(a.Folders.size()) + ", " + b.Name + " " +
                              std::to_string(b.Folders.size()) + " (" +
                              std::to_string(DriftRuns) + " or more a side)");
  // The first folder's machine stands for the whole side in the text.
  const std::string& hostA = report.Folders[a.Folders[0]].Name;
  const std::string& hostB = report.Folders[b.Folders[0]].Name;
  if (c.Sides == Machines::AlikeMemory || c.Sides == Machines::OtherUntold)
    add(Caution::OtherMachine,
        "other machines: " + b.Name + " ran on " + hostB + ", " + a.Name + " on " + hostA +
            (c.Sides == Machines::AlikeMemory ? ", alike in cache and TLB"
                                              : ", their caches not told"));
  if (c.Sides == Machines::OtherMemory)
    add(Caution::OtherMemory, "another memory hierarchy: " + c.MemoryDifference);
  if (a.Schedule != b.Schedule)
    add(Caution::OtherSchedule, "another schedule: " + b.Name + " ran " + b.Schedule + ", " +
                                    a.Name + " " + a.Schedule);
  return warnings;
}

// Needs Orders filled for each compared series. All names are set before the first warning is
// made, since the warnings copy Series::Name into their text; SideName itself reads no other
// series' name. A second call replaces names and warnings instead of adding to them.
void AddNamesAndWarnings(Report& report) {
  for (std::size_t s = 0; s < report.SeriesList.size(); ++s)
    report.SeriesList[s].Name = SideName(report, s);
  for (std::size_t k = 0; k < report.Comparisons.size(); ++k)
    report.Comparisons[k].Warnings = ComparisonWarnings(report, k);
}

}  // namespace report
