// The analysis of run folders.
#include "report/analyse/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <unordered_map>

#include "format/schedule.hpp"
#include "report/analyse/series_order.hpp"
#include "report/analyse/statistics.hpp"
#include "report/analyse/warnings.hpp"
#include "report/machine_file.hpp"

namespace report {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// `rates`: room for them, kept from call to call.
double MedianOfPasses(const RunFolder& folder, int firstPass, int lastPass,
                      std::vector<double>& rates) {
  rates.clear();
  for (const Run& run : folder.Runs)
    if (run.LoopCount >= HeadlineLoops && run.Pass >= firstPass && run.Pass <= lastPass)
      rates.push_back(RateOf(run));
  return Median(rates);
}

// The runs far out by robust z within the run; the MAD is at least the rates' resolution.
int FarOutCount(const std::vector<double>& rates, const Spread& spread, double resolution) {
  const double scale = std::max(spread.Mad, resolution) / 0.6745;
  int count = 0;
  for (double rate : rates)
    if (std::isfinite(rate) && std::fabs(rate - spread.Median) / scale > FarOutZ) ++count;
  return count;
}

// The z-scale of the machines' figures: MAD / 0.6745, but never less than floor, the spread of one
// process's own runs (figures that agree to the printed thousandth give a MAD of 0, and no two
// machines are closer than one machine is to itself). With both 0, the mean absolute deviation
// times 1.253314 (all three stand for the normal standard deviation).
double RobustScale(const std::vector<double>& values, double median, double floor) {
  const double scale = std::max(Mad(values, median) / 0.6745, floor);
  if (scale > 0) return scale;
  double sum = 0;
  for (double v : values) sum += std::fabs(v - median);
  return 1.253314 * sum / static_cast<double>(values.size());
}

}  // namespace

Series SummarizeSeries(const std::vector<RunFolder>& folders,
                       const std::vector<Summary>& summaries, std::vector<std::size_t> members,
                       double level) {
  Series series;
  series.Folders = std::move(members);
  std::vector<double> means;
  double squares = 0, freedom = 0, runs = 0;
  for (std::size_t i : series.Folders) {
    if (summaries[i].Rate.Count == 0 || !std::isfinite(summaries[i].Rate.Median)) continue;
    series.Headlines.push_back(summaries[i].Rate.Median);
    series.Resolution = std::max(series.Resolution, summaries[i].Resolution);
    std::vector<double> rates = HeadlineRates(folders[i]);
    rates.erase(std::remove_if(rates.begin(), rates.end(),
                               [](double r) { return !std::isfinite(r); }),
                rates.end());
    if (rates.size() < 2) continue;
    const double mean = Mean(rates);
    means.push_back(mean);
    for (double r : rates) squares += (r - mean) * (r - mean);
    freedom += static_cast<double>(rates.size() - 1);
    runs += static_cast<double>(rates.size());
  }
  const std::size_t n = series.Headlines.size();
  series.Figure = Mean(series.Headlines);
  series.Low = series.High = series.BetweenProcesses = series.BetweenShare = NaN;
  series.WithinProcess = NaN;
  if (freedom > 0) {
    const double within = squares / freedom;
    series.WithinProcess = std::sqrt(within) / series.Figure;
    series.RunsPerProcess = runs / static_cast<double>(means.size());
    if (means.size() >= 2) {
      const double between = std::max(0.0, SampleVariance(means) - within / series.RunsPerProcess);
      series.BetweenProcesses = std::sqrt(between) / series.Figure;
      series.BetweenShare = between + within > 0 ? between / (between + within) : 0;
    }
  }
  if (n >= 2) {
    // Headlines that agree to within their resolution (copies, or figures a thousandth of a
    // second apart) show no spread between processes: an interval on them would be a point.
    const double sd = std::sqrt(SampleVariance(series.Headlines));
    series.HeadlineCv = sd / series.Figure;
    series.Unresolved = !(sd > series.Resolution);
    if (!series.Unresolved) {
      const double half =
          StudentTQuantile(0.5 + level / 2, static_cast<double>(n - 1)) * sd /
          std::sqrt(static_cast<double>(n));
      series.Low = series.Figure - half;
      series.High = series.Figure + half;
    }
  }
  for (double change : PlannedChanges) series.RunsFor.push_back(RunsASide(series, change));
  if (!series.Folders.empty()) {
    series.Fit = summaries[series.Folders[0]].Fit;
    series.Schedule = ScheduleNameOf(folders[series.Folders[0]]);
  }
  return series;
}

Comparison CompareSeries(const std::vector<Series>& all, std::size_t baseline, std::size_t other,
                         double level) {
  Comparison comparison;
  comparison.Baseline = baseline;
  comparison.Other = other;
  const Series& x = all[baseline];
  const Series& y = all[other];
  comparison.MemoryDifference = FitDifference(y.Fit, x.Fit);
  comparison.Interval = FiellerInterval(x.Headlines, y.Headlines, level);
  if (x.Headlines.empty() || y.Headlines.empty()) {
    comparison.Result = Finding::NoHeadline;
    comparison.Interval = {NaN, NaN, NaN, NaN};
    return comparison;
  }
  if (x.Headlines.size() < 2 || y.Headlines.size() < 2) {
    comparison.Result = Finding::OneRun;
    const double change = std::fabs(comparison.Interval.Ratio - 1);
    // From the baseline's headlines, else from the other side's.
    comparison.RunsNeeded = change > 0 ? RunsASide(x, change) : 0;
    if (comparison.RunsNeeded == 0 && change > 0) comparison.RunsNeeded = RunsASide(y, change);
    return comparison;
  }
  comparison.Test = MannWhitney(x.Headlines, y.Headlines);
  const RatioInterval& i = comparison.Interval;
  if (x.Unresolved || y.Unresolved) {
    comparison.Result = Finding::Unresolved;
    comparison.Interval.Low = comparison.Interval.High = NaN;
  } else if (std::isnan(i.Low) || std::isnan(i.High)) {
    comparison.Result = Finding::NoInterval;
  } else if (i.Low > 1) {
    comparison.Result = Finding::Faster;
  } else if (i.High < 1) {
    comparison.Result = Finding::Slower;
  } else {
    comparison.Result = Finding::NoDifference;
  }
  return comparison;
}

namespace {

// Robust z-scores of the series' figures among machines alike: of one matrix type (their rates
// are not comparable) and one last-level cache and TLB reach (a node with half the others' cache
// is a different machine, not a bad one); an outlier by z only, or with two runs or more, also by
// its own interval.
std::vector<FleetEntry> FleetScores(const std::vector<RunFolder>& folders,
                                    const std::vector<Series>& all) {
  std::vector<FleetEntry> entries(all.size(), FleetEntry{NaN, false, false, {}});
  std::vector<std::pair<int, WorkingSetFit>> groups;
  for (const Series& s : all)
    if (std::find(groups.begin(), groups.end(), std::pair(folders[s.Folders[0]].Mtype, s.Fit)) ==
        groups.end())
      groups.emplace_back(folders[s.Folders[0]].Mtype, s.Fit);
  for (const auto& group : groups) {
    auto member = [&](const Series& s) {
      return std::pair(folders[s.Folders[0]].Mtype, s.Fit) == group;
    };
    std::vector<double> figures, within;
    for (const Series& s : all) {
      if (!member(s) || s.Headlines.empty()) continue;
      figures.push_back(s.Figure);
      if (std::isfinite(s.WithinProcess)) within.push_back(s.WithinProcess * s.Figure);
    }
    if (figures.size() < 3) continue;
    const double median = Median(figures);
    const double scale = RobustScale(figures, median, within.empty() ? 0.0 : Median(within));
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Series& s = all[i];
      if (!member(s) || s.Headlines.empty()) continue;
      FleetEntry& e = entries[i];
      e.Z = scale > 0 ? (s.Figure - median) / scale : 0.0;
      const bool far = std::fabs(e.Z) > OutlierZ;
      e.OneRun = s.Headlines.size() < 2;
      // Headlines that agree to within their resolution have no interval, and need none.
      e.Outlier = far && (e.OneRun || s.Unresolved || s.Low > median || s.High < median);
    }
  }
  // The memory most of the machines that tell it have, if more than half have one: the one
  // candidate a majority vote over the fleet leaves, counted (one pass, not one for each).
  std::size_t told = 0, votes = 0;
  const WorkingSetFit* most = nullptr;
  for (const Series& s : all) {
    if (!s.Fit.Told()) continue;
    ++told;
    if (votes == 0)
      most = &s.Fit, votes = 1;
    else if (s.Fit == *most)
      ++votes;
    else
      --votes;
  }
  std::size_t alike = 0;
  for (const Series& s : all) alike += most && s.Fit.Told() && s.Fit == *most;
  if (most && 2 * alike > told)
    for (std::size_t i = 0; i < all.size(); ++i)
      entries[i].Differs = FitDifference(all[i].Fit, *most);
  return entries;
}

// The remedies that the conditions of the unstable runs do not all show as done: RUN.json's,
// else MACHINE.json's governor.
std::optional<std::vector<Remedy>> AdviceFor(const std::vector<RunFolder>& folders,
                                             const std::vector<Summary>& summaries) {
  std::optional<std::vector<Remedy>> advice;
  bool loaded = false, unpinned = false, governed = false;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (summaries[i].Stable || summaries[i].Rate.Count == 0) continue;
    const RunConditions& c = folders[i].Conditions;
    advice.emplace();
    loaded = loaded || !(c.LoadAverage < LowLoad);
    unpinned = unpinned || c.Affinity.size() != 1;
    // A governor of null is none to set; without RUN.json's or MACHINE.json's, it is not known.
    const std::string governor = c.Governor ? *c.Governor : folders[i].Machine.Governor;
    const bool known = c.Governor.has_value() || folders[i].Machine.Present;
    governed = governed || (known ? !governor.empty() && governor != "performance" : true);
  }
  if (advice) {
    if (loaded) advice->push_back(Remedy::QuietMachine);
    if (unpinned) advice->push_back(Remedy::PinOneCore);
    if (governed) advice->push_back(Remedy::FixedGovernor);
  }
  return advice;
}

// The q-quantile of values in rising order, linear between neighbours.
double Quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const std::size_t below = static_cast<std::size_t>(position);
  const double fraction = position - static_cast<double>(below);
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

// `rates`: room for them, kept from call to call; `points`: whether the box keeps them.
RateBox BoxOf(const RunFolder& folder, std::vector<double>& rates, bool points) {
  RateBox box;
  rates.clear();
  for (const Run& run : folder.Runs)
    if (run.LoopCount >= HeadlineLoops && std::isfinite(RateOf(run))) rates.push_back(RateOf(run));
  if (rates.empty()) return box;
  std::sort(rates.begin(), rates.end());
  box.Min = rates.front();
  box.Lower = Quantile(rates, 0.25);
  box.Upper = Quantile(rates, 0.75);
  box.Max = rates.back();
  if (points) box.Rates = rates;
  return box;
}

// What a series' runs say together beyond its figure: how many are unstable, their mean time a
// store, when the last ended.
void AddRunsOf(Series& series, const std::vector<RunFolder>& folders,
               const std::vector<Summary>& summaries) {
  std::vector<double> stores;
  series.Unstable = 0;
  series.LastEnd = NaN;
  for (std::size_t i : series.Folders) {
    const Summary& s = summaries[i];
    if (s.Rate.Count) stores.push_back(s.NsPerStore.Median);
    series.Unstable += !s.Stable;
    const double end = EndOf(folders[i]);
    if (!std::isnan(end) && !(end <= series.LastEnd)) series.LastEnd = end;
  }
  series.NsPerStore = Mean(stores);
}

// The median headline of each matrix type's folders, the types in the order Order has them.
std::vector<TypeMedian> TypeMedians(const Report& report) {
  std::vector<TypeMedian> medians;
  std::vector<std::vector<double>> headlines;
  for (std::size_t i : report.Order) {
    const int type = report.Folders[i].Mtype;
    std::size_t k = 0;
    while (k < medians.size() && medians[k].Mtype != type) ++k;
    if (k == medians.size()) medians.push_back({type, NaN}), headlines.emplace_back();
    if (report.Summaries[i].Rate.Count) headlines[k].push_back(report.Summaries[i].Rate.Median);
  }
  for (std::size_t k = 0; k < medians.size(); ++k) medians[k].Median = Median(headlines[k]);
  return medians;
}

Machines SidesOf(const Report& report, const Comparison& c) {
  if (!c.MemoryDifference.empty()) return Machines::OtherMemory;
  const Series &other = report.SeriesList[c.Other], &baseline = report.SeriesList[c.Baseline];
  const MachineFile& x = report.Folders[other.Folders[0]].Machine;
  const MachineFile& y = report.Folders[baseline.Folders[0]].Machine;
  if (SameMachine(x, y)) return Machines::Same;
  if (other.Fit.Told() && baseline.Fit.Told() && other.Fit == baseline.Fit)
    return Machines::AlikeMemory;
  if (x.Present && y.Present) return Machines::OtherUntold;
  return Machines::Untold;
}

// The runs of every series of two runs or more on one line of time, when all have their end
// times: each run's place among them all by end time (equal ends in the order of the series and
// of their runs).
void PlaceOnOneTimeline(Report& report) {
  report.OneTimeline = true;
  std::vector<std::pair<double, std::pair<std::size_t, std::size_t>>> ends;
  for (std::size_t k = 0; k < report.Orders.size(); ++k) {
    const RunOrder& order = report.Orders[k];
    if (order.Runs.size() < 2) continue;
    report.OneTimeline = report.OneTimeline && order.Timed;
    for (std::size_t r = 0; r < order.Runs.size(); ++r)
      ends.push_back({report.Folders[order.Runs[r]].Ended, {k, r}});
  }
  if (!report.OneTimeline) return;
  std::sort(ends.begin(), ends.end());
  for (std::size_t k = 0; k < report.Orders.size(); ++k)
    if (report.Orders[k].Runs.size() >= 2)
      report.Orders[k].Places.assign(report.Orders[k].Runs.size(), 0);
  for (std::size_t place = 0; place < ends.size(); ++place)
    report.Orders[ends[place].second.first].Places[ends[place].second.second] = place + 1;
}

// Each matrix type's folders analysed alone, without a baseline: their rates compare among
// themselves, not with the other type's. The runs are lent to each part for its analysis and
// given back: beyond FewFolders a part is drawn from its analysis, never from its runs, so that
// a fleet's runs are held once.
std::vector<Report> PartsByMatrix(Report& report) {
  std::vector<int> types;
  for (const RunFolder& f : report.Folders) types.push_back(f.Mtype);
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  std::vector<Report> parts;
  if (types.size() < 2) return parts;
  for (int type : types) {
    Report& part = parts.emplace_back();
    part.Alpha = report.Alpha;
    std::vector<RunFolder*> lent;
    part.Folders.reserve(static_cast<std::size_t>(std::count_if(
        report.Folders.begin(), report.Folders.end(),
        [&](const RunFolder& f) { return f.Mtype == type; })));
    for (RunFolder& f : report.Folders) {
      if (f.Mtype != type) continue;
      std::vector<Run> runs = std::move(f.Runs);
      part.Folders.push_back(f);
      part.Folders.back().Runs = std::move(runs);
      lent.push_back(&f);
    }
    Analyze(part);
    for (std::size_t k = 0; k < lent.size(); ++k) {
      lent[k]->Runs = std::move(part.Folders[k].Runs);
      if (part.Folders.size() <= FewFolders) part.Folders[k].Runs = lent[k]->Runs;
    }
  }
  return parts;
}

}  // namespace

std::string ScheduleNameOf(const RunFolder& folder) {
  return folder.Conditions.Schedule.empty() ? std::string(format::CompleteName)
                                            : folder.Conditions.Schedule;
}

format::Schedule ScheduleOf(const RunFolder& folder) {
  return format::ReadSchedule(ScheduleNameOf(folder)).Value;
}

std::vector<double> HeadlineRates(const RunFolder& folder) {
  std::vector<double> rates;
  rates.reserve(folder.Runs.size());
  for (const Run& run : folder.Runs)
    if (run.LoopCount >= HeadlineLoops) rates.push_back(RateOf(run));
  return rates;
}

double PassesP(const RunFolder& folder) {
  // The log rates in a table of passes by loop counts; NaN where a pass has no finite rate.
  std::vector<std::int64_t> loops;
  for (const Run& run : folder.Runs)
    if (run.LoopCount >= HeadlineLoops &&
        std::find(loops.begin(), loops.end(), run.LoopCount) == loops.end())
      loops.push_back(run.LoopCount);
  std::vector<std::vector<double>> cells(Passes, std::vector<double>(loops.size(), NaN));
  std::vector<int> filled(Passes, 0);
  for (const Run& run : folder.Runs) {
    const double rate = RateOf(run);
    if (run.LoopCount < HeadlineLoops || run.Pass < 1 || run.Pass > Passes ||
        !std::isfinite(rate))
      continue;
    const std::size_t j = static_cast<std::size_t>(
        std::find(loops.begin(), loops.end(), run.LoopCount) - loops.begin());
    double& cell = cells[run.Pass - 1][j];
    if (std::isnan(cell)) cell = std::log(rate), ++filled[run.Pass - 1];
  }
  // The passes with the most runs first; of the tables their first t make with the loop counts
  // all of them have, the one of the most runs (more passes when equal).
  std::vector<int> passes(Passes);
  std::iota(passes.begin(), passes.end(), 0);
  std::stable_sort(passes.begin(), passes.end(),
                   [&](int a, int b) { return filled[a] > filled[b]; });
  std::size_t bestPasses = 0, bestSize = 0;
  std::vector<std::size_t> bestLoops, shared;
  for (std::size_t t = 2; t <= passes.size(); ++t) {
    shared.clear();
    for (std::size_t j = 0; j < loops.size(); ++j)
      if (std::all_of(passes.begin(), passes.begin() + static_cast<std::ptrdiff_t>(t),
                      [&](int p) { return !std::isnan(cells[p][j]); }))
        shared.push_back(j);
    if (shared.size() >= 2 && t * shared.size() >= bestSize)
      bestPasses = t, bestSize = t * shared.size(), bestLoops = shared;
  }
  if (bestPasses == 0) return NaN;
  std::vector<std::vector<double>> table;
  table.reserve(bestLoops.size());
  for (std::size_t j : bestLoops) {
    table.emplace_back();
    for (std::size_t t = 0; t < bestPasses; ++t) table.back().push_back(cells[passes[t]][j]);
  }
  return TreatmentsTest(table).P;
}

Summary Summarize(const RunFolder& folder) {
  Summary summary;
  std::vector<double> ns, resolutions;
  ns.reserve(folder.Runs.size());
  resolutions.reserve(folder.Runs.size());
  for (const Run& run : folder.Runs) {
    if (run.LoopCount < HeadlineLoops) continue;
    ns.push_back(run.Seconds.Thousandths * 1e6 /
                 (static_cast<double>(run.LoopCount) * StoresPerFill));
    if (std::isfinite(RateOf(run))) resolutions.push_back(RateResolution(run));
  }
  const std::vector<double> rates = HeadlineRates(folder);
  summary.Rate = SpreadOf(rates);
  summary.NsPerStore = SpreadOf(std::move(ns));
  summary.RobustCv = 1.4826 * summary.Rate.Mad / summary.Rate.Median;
  summary.Resolution = resolutions.empty() ? 0.0 : Median(resolutions);
  std::vector<double> passRates;
  passRates.reserve(folder.Runs.size());
  const format::Schedule schedule = ScheduleOf(folder);
  summary.LaterPasses = MedianOfPasses(folder, 2, schedule.PassCount, passRates);
  summary.Fit = FitOf(folder.Machine.Hierarchy);
  summary.PassMedians.reserve(schedule.PassCount);
  for (int pass = 1; pass <= schedule.PassCount; ++pass)
    summary.PassMedians.push_back(MedianOfPasses(folder, pass, pass, passRates));
  summary.FirstPass = summary.PassMedians[0];

  // The rates by loop count, the counts in order. A folder read from its files has its runs in
  // the schedule's order, each count at every pass's length; else one list sorted.
  const std::size_t perPass = schedule.LoopCounts.size();
  summary.LoopCounts.reserve(perPass);
  std::vector<double>& loopRates = passRates;
  const std::size_t runs = folder.Runs.size();
  bool scheduled = true;
  for (std::size_t i = 0; i < runs && scheduled; ++i)
    scheduled = folder.Runs[i].LoopCount == format::LoopCountAt(schedule, static_cast<int>(i));
  if (scheduled) {
    for (std::size_t k = 0; k < std::min(runs, perPass); ++k) {
      loopRates.clear();
      for (std::size_t i = k; i < runs; i += perPass)
        loopRates.push_back(RateOf(folder.Runs[i]));
      summary.LoopCounts.push_back({folder.Runs[k].LoopCount,
                                    static_cast<int>(loopRates.size()), Median(loopRates)});
    }
  } else {
    std::vector<std::pair<std::int64_t, double>> byLoops;
    byLoops.reserve(runs);
    for (const Run& run : folder.Runs) byLoops.emplace_back(run.LoopCount, RateOf(run));
    std::stable_sort(byLoops.begin(), byLoops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < byLoops.size();) {
      const std::int64_t loops = byLoops[k].first;
      loopRates.clear();
      for (; k < byLoops.size() && byLoops[k].first == loops; ++k)
        loopRates.push_back(byLoops[k].second);
      summary.LoopCounts.push_back({loops, static_cast<int>(loopRates.size()), Median(loopRates)});
    }
  }

  if (summary.Rate.Count == 0) {
    summary.Stable = false;
    summary.Reasons.push_back({Instability::NoHeadline, 0, 0, 0});
    return summary;
  }
  summary.FarOut = FarOutCount(rates, summary.Rate, summary.Resolution);
  if (summary.FarOut >= FarOutRuns)
    summary.Reasons.push_back({Instability::FarOutRuns, summary.FarOut, FarOutZ, FarOutZ});
  // A step counts when it is beyond StepLimit and the passes differ beyond their runs' spread.
  summary.StepP = PassesP(folder);
  for (int pass = 2; pass <= schedule.PassCount && summary.StepP <= StepLevel; ++pass) {
    const double before = summary.PassMedians[pass - 2], after = summary.PassMedians[pass - 1];
    const double step = (after - before) / before;
    if (std::fabs(step) > StepLimit)
      summary.Reasons.push_back({Instability::StepBetweenPasses, pass, step, StepLimit});
  }
  summary.Stable = summary.Reasons.empty();
  return summary;
}

void JudgeAgainstSeries(Summary& summary, double seriesCv) {
  if (!(seriesCv > 0) || summary.Rate.Count == 0) return;
  if (summary.RobustCv > SeriesSpreadFactor * seriesCv) {
    summary.Reasons.push_back({Instability::SpreadBeyondSeries, 0, summary.RobustCv,
                               SeriesSpreadFactor * seriesCv});
    summary.Stable = false;
  }
}

int ProcessesASide(double cv, double change, double level, double power) {
  const double cv2 = cv * cv;
  // Each side's n - 1 degrees of freedom: the comparison's interval does not pool the sides'
  // variances, and Welch's degrees of freedom, drawn from the runs, are at least that and fall
  // short of 2n - 2 (with 2n - 2, four runs a side planned for 80% find the change 77% of the
  // time).
  auto enough = [&](int n) {
    const double df = n - 1.0;
    return (StudentTQuantile(0.5 + level / 2, df) + StudentTQuantile(power, df)) *
               std::sqrt(2 * cv2 / n) <=
           change;
  };
  if (!enough(MostRuns - 1)) return MostRuns;
  // The left side shrinks as n grows: the least n by halving [2, MostRuns - 1].
  int low = 2, high = MostRuns - 1;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (enough(middle))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

int RunsASide(const Series& series, double change) {
  if (series.Headlines.size() < PilotRuns || series.Unresolved ||
      !std::isfinite(series.HeadlineCv) || !(change > 0))
    return 0;
  return ProcessesASide(series.HeadlineCv, change, PlanLevel, PlannedPower);
}

std::vector<std::vector<std::size_t>> GroupSeries(const std::vector<RunFolder>& folders,
                                                  std::size_t first, std::size_t last) {
  // One pass, each folder found by its machine's key: a fleet of 10,000 machines is 10,000
  // look-ups, not 10,000 x 10,000 comparisons.
  std::vector<std::vector<std::size_t>> groups;
  std::unordered_map<std::string, std::size_t> byKey;
  for (std::size_t i = first; i < last; ++i) {
    const RunFolder& f = folders[i];
    // Of one machine: one MACHINE.json, or without any, one node's folder; never a folder alone;
    // and of one argument, when arguments are folders of run folders.
    std::string key = f.Machine.Present ? std::string("M").append(MachineKey(f.Machine))
                      : f.Node.empty()  ? std::string()
                                        : std::string("N").append(f.Node);
    if (key.empty()) {
      groups.push_back({i});
      continue;
    }
    key.append(1, '\0').append(std::to_string(f.Mtype * 3 + f.Dinfo));
    key.append(1, '\0').append(std::to_string(f.Set));
    key.append(1, '\0').append(ScheduleNameOf(f));
    const auto [at, added] = byKey.try_emplace(std::move(key), groups.size());
    if (added)
      groups.push_back({i});
    else
      groups[at->second].push_back(i);
  }
  return groups;
}

void Analyze(Report& report) {
  const std::vector<RunFolder>& folders = report.Folders;
  const double level = 1 - report.Alpha;
  report.Summaries.clear();
  report.Summaries.reserve(folders.size());
  for (const RunFolder& f : folders) report.Summaries.push_back(Summarize(f));

  // The baseline's folders make one series; the others group by machine.
  std::vector<std::vector<std::size_t>> groups;
  if (report.BaselineFolders > 0) groups.push_back({});
  for (std::size_t i = 0; i < report.BaselineFolders; ++i) groups[0].push_back(i);
  for (auto& g : GroupSeries(folders, report.BaselineFolders, folders.size()))
    groups.push_back(std::move(g));
  report.SeriesOf.assign(folders.size(), 0);
  for (std::size_t s = 0; s < groups.size(); ++s)
    for (std::size_t i : groups[s]) report.SeriesOf[i] = s;

  // A run's spread beyond its series: against the median robust CV of the series' other runs.
  // The group's values sorted once; each run's "others" are them less one copy of its own.
  for (const auto& g : groups) {
    std::vector<double> sorted;
    for (std::size_t j : g)
      if (std::isfinite(report.Summaries[j].RobustCv))
        sorted.push_back(report.Summaries[j].RobustCv);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i : g) {
      const double own = report.Summaries[i].RobustCv;
      const bool counted = std::isfinite(own);
      const std::size_t left = sorted.size() - (counted ? 1 : 0);
      const std::size_t gap = counted ? static_cast<std::size_t>(
                                            std::lower_bound(sorted.begin(), sorted.end(), own) -
                                            sorted.begin())
                                      : sorted.size();
      auto at = [&](std::size_t k) { return sorted[k < gap ? k : k + 1]; };
      const double lower = left < 2 ? NaN : at((left - 1) / 2);
      const double median = left < 2 ? NaN : lower + (at(left / 2) - lower) / 2;  // as Median
      JudgeAgainstSeries(report.Summaries[i], median);
    }
  }

  report.SeriesList.clear();
  report.SeriesList.reserve(groups.size());
  for (auto& g : groups)
    report.SeriesList.push_back(SummarizeSeries(folders, report.Summaries, std::move(g), level));
  for (Series& series : report.SeriesList) AddRunsOf(series, folders, report.Summaries);
  report.SeriesFleet = FleetScores(folders, report.SeriesList);
  report.Fleet.clear();
  report.Fleet.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i)
    report.Fleet.push_back(report.SeriesFleet[report.SeriesOf[i]]);

  // Fastest first; those without a headline last, in the order they were read.
  auto byFigure = [](std::vector<std::size_t>& order, auto figure) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const double x = figure(a), y = figure(b);
      if (std::isnan(y)) return !std::isnan(x);
      return !std::isnan(x) && x > y;
    });
  };
  report.Order.resize(folders.size());
  for (std::size_t i = 0; i < report.Order.size(); ++i) report.Order[i] = i;
  byFigure(report.Order, [&](std::size_t i) { return report.Summaries[i].Rate.Median; });
  report.SeriesOrder.resize(report.SeriesList.size());
  for (std::size_t i = 0; i < report.SeriesOrder.size(); ++i) report.SeriesOrder[i] = i;
  byFigure(report.SeriesOrder, [&](std::size_t i) {
    return report.SeriesList[i].Headlines.empty() ? NaN : report.SeriesList[i].Figure;
  });

  report.Comparisons.clear();
  report.Baseline.reset();
  if (report.BaselineFolders > 0) {
    report.Baseline = 0;
    const int baseMatrix = folders[report.SeriesList[0].Folders[0]].Mtype;
    for (std::size_t s : report.SeriesOrder) {
      if (s == 0) continue;
      const int matrix = folders[report.SeriesList[s].Folders[0]].Mtype;
      const bool otherMatrix = baseMatrix != 0 && matrix != 0 && matrix != baseMatrix;
      if (otherMatrix || report.SeriesList[s].Schedule != report.SeriesList[0].Schedule) {
        // A dense run against a lower-triangular one differs by the work, not the machine; the
        // runs of another schedule are other runs (no later passes, other loop counts).
        Comparison c;
        c.Baseline = 0;
        c.Other = s;
        c.Interval = {NaN, NaN, NaN, NaN};
        c.Result = otherMatrix ? Finding::OtherMatrix : Finding::OtherSchedule;
        report.Comparisons.push_back(c);
        continue;
      }
      report.Comparisons.push_back(CompareSeries(report.SeriesList, 0, s, level));
    }
  }
  for (Comparison& c : report.Comparisons) c.Sides = SidesOf(report, c);
  report.Orders = OrderSeries(report);
  report.Turns = CheckTurns(report, report.Orders);
  AddNamesAndWarnings(report);
  report.Advice = AdviceFor(folders, report.Summaries);
  PlaceOnOneTimeline(report);

  // What the outputs draw: each run's box, and each matrix type's median.
  report.Boxes.clear();
  report.Boxes.reserve(folders.size());
  std::vector<double> rates;
  for (const RunFolder& f : folders)
    report.Boxes.push_back(BoxOf(f, rates, folders.size() <= PointFolders));
  report.TypeMedians = TypeMedians(report);
  report.Parts.clear();
  if (report.ByMatrix) report.Parts = PartsByMatrix(report);
}

}  // namespace report
