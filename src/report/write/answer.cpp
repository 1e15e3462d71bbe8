// The answer that leads the text and the Markdown output: a verdict a comparison with its
// warnings under it, a series' figure, a run's headline, a fleet's outliers.
#include <algorithm>
#include <cmath>
#include <set>

#include "report/write/tables.hpp"

namespace report {
namespace {

// Puts the report's result into sentences. AnswerLines gives one verdict for each comparison
// first, its warnings kept apart from the text; then come the outliers if there are several
// machines, or else, without a baseline, a line for each series. VerdictLine chooses the sentence
// by c.Result and uses the helpers above it for run counts, percentages and the runs still needed.
// Comparisons, SeriesOrder, SeriesFleet and Orders go by the index of SeriesList, while a series'
// own Folders are indices into report.Folders.
std::string RunsASideText(const Series& a, const Series& b) {
  const std::size_t na = a.Folders.size(), nb = b.Folders.size();
  if (na == nb) return std::to_string(na) + (na == 1 ? " run a side" : " runs a side");
  return std::to_string(nb) + (nb == 1 ? " run of " : " runs of ") + b.Name + ", " +
         std::to_string(na) + " of " + a.Name;
}

// A change as a signed percentage: whole percents from 10%, one decimal below.
std::string SignedPercent(double change, int digits) {
  // A negative number brings its own sign, so just the plus is added, for 0 as well: 0.034 with
  // one digit gives "+3.4%".
  std::string text = change >= 0 ? "+" : "";
  text += PrintNumber(change * 100, digits);
  return text + "%";
}

// The runs a side that tell the largest planned change, from the sides that know it.
std::string PlanClause(const Series& a, const Series& b) {
  // RunsFor is read at the place of the last planned change. A side whose RunsFor is too short
  // counts as 0, so the larger known number wins and 0 is left when neither side has one.
  const std::size_t k = std::size(PlannedChanges) - 1;
  const int runs = std::max(a.RunsFor.size() > k ? a.RunsFor[k] : 0,
                            b.RunsFor.size() > k ? b.RunsFor[k] : 0);
  const std::string change = PrintNumber(PlannedChanges[k] * 100, 6, 'g') + "%";
  if (runs == 0)
    return "a series of " + std::to_string(PilotRuns) + " runs or more tells the runs needed";
  // MostRuns acts as a ceiling: a number that reaches it is worded as "more than", not as an
  // estimate.
  if (runs >= MostRuns)
    return "more than " + std::to_string(MostRuns) + " a side would tell " + change;
  return "about " + std::to_string(runs) + " a side would tell " + change;
}

std::string Level(const Report& report) {
  // An Alpha of 0.05 gives "95%"; six significant digits leave out the rounding error of 1 -
  // Alpha.
  return PrintNumber((1 - report.Alpha) * 100, 6, 'g') + "%";
}

}  // namespace

bool SeveralMachines(const Report& report) {
  std::set<std::string> machines;
  // Each series must hold at least one folder, whose Name stands for the machine of the whole
  // series.
  for (const Series& s : report.SeriesList) machines.insert(report.Folders[s.Folders[0]].Name);
  return machines.size() > 1;
}

bool IsFleet(const Report& report) {
  // Either condition is enough. AnswerLines asks SeveralMachines alone, so many folders of one
  // machine are still answered series by series.
  return report.Folders.size() > FewFolders || SeveralMachines(report);
}

std::string VerdictLine(const Report& report, const Comparison& c) {
  const Series& a = report.SeriesList[c.Baseline];
  const Series& b = report.SeriesList[c.Other];
  const RatioInterval& r = c.Interval;
  const std::string runs = RunsASideText(a, b);
  const std::string against = b.Name + " against " + a.Name + ": ";
  switch (c.Result) {
    case Finding::Faster:
      return b.Name + " is " + PrintNumber(r.Ratio, 2) + "x faster than " + a.Name + " (" +
             Level(report) + " interval " + PrintNumber(r.Low, 2) + " to " +
             PrintNumber(r.High, 2) + ", " + runs + ")";
    case Finding::Slower:
      // The ratio is the other side's to the baseline's, below 1 here, so it is inverted and the
      // bounds change places: 0.5 with 0.4 to 0.625 reads 2.00x slower, interval 1.60 to 2.50.
      return b.Name + " is " + PrintNumber(1 / r.Ratio, 2) + "x slower than " + a.Name + " (" +
             Level(report) + " interval " + PrintNumber(1 / r.High, 2) + " to " +
             PrintNumber(1 / r.Low, 2) + ", " + runs + ")";
    case Finding::NoDifference: {
      // The bound farther from 1 sets the digits for both: 0.97 to 1.04 gives -3.0% to +4.0%, but
      // 0.85 to 1.04 gives -15% to +4%.
      const int digits = std::max(std::fabs(r.Low - 1), std::fabs(r.High - 1)) >= 0.1 ? 0 : 1;
      return against + "not significant (could be " + SignedPercent(r.Low - 1, digits) +
             " to " + SignedPercent(r.High - 1, digits) + "; " + runs + "; " +
             PlanClause(a, b) + ")";
    }
    case Finding::OneRun:
      // A RunsNeeded of 0 means there is no estimate, and the advice falls back to a series of
      // PilotRuns.
      return against + "no interval (one run on a side; ratio " + PrintNumber(r.Ratio, 2) +
             (c.RunsNeeded > 0 ? "; about " + std::to_string(c.RunsNeeded) +
                                     " runs a side would tell it"
                               : "; a series of " + std::to_string(PilotRuns) +
                                     " runs or more tells the runs needed") +
             ")";
    case Finding::NoInterval:
      return against + "no interval (the runs bound none; ratio " + PrintNumber(r.Ratio, 2) +
             ", " + runs + ")";
    case Finding::Unresolved:
      // When both sides are unresolved, the baseline alone is named.
      return against + "no interval (the headlines of " + (a.Unresolved ? a.Name : b.Name) +
             " agree to within their resolution; ratio " + PrintNumber(r.Ratio, 2) + ", " +
             runs + ")";
    case Finding::NoHeadline:
      return against + "nothing to compare (" + (a.Headlines.empty() ? a.Name : b.Name) +
             " has no run of " + std::to_string(HeadlineLoops) + " loops or more)";
    case Finding::OtherMatrix:
      return against + "not compared (another matrix: " + b.Name + " fills the " +
             MatrixName(report.Folders[b.Folders[0]].Mtype) + " one, " + a.Name + " the " +
             MatrixName(report.Folders[a.Folders[0]].Mtype) + ")";
    case Finding::OtherSchedule:
      return against + "not compared (another schedule: " + b.Name + " ran " + b.Schedule +
             ", " + a.Name + " " + a.Schedule + ")";
  }
  // Reached by a Finding without a case above, since each case returns.
  return against + VerdictText(c.Result);
}

std::string WarningsText(const Comparison& c) {
  std::string text;
  for (const Warning& w : c.Warnings) text += (text.empty() ? "" : "; ") + w.Text;
  return text;
}

std::vector<AnswerLine> AnswerLines(const Report& report) {
  std::vector<AnswerLine> lines;
  for (const Comparison& c : report.Comparisons) {
    // The reference holds for this turn of the loop only: the next emplace_back may move the
    // elements.
    AnswerLine& line = lines.emplace_back();
    line.Text = VerdictLine(report, c);
    for (const Warning& w : c.Warnings) line.Warnings.push_back(w.Text);
  }
  if (SeveralMachines(report)) {
    std::size_t machines = 0;
    bool scored = false;
    for (std::size_t s : report.SeriesOrder) {
      const Series& series = report.SeriesList[s];
      const FleetEntry& e = report.SeriesFleet[s];
      // A series without headlines has nothing to score and stays out of the count in the closing
      // line.
      if (series.Headlines.empty()) continue;
      ++machines;
      // A Z that is not finite marks a series without a score. If no series has one, the closing
      // line adds that it takes 3 or more alike.
      scored = scored || std::isfinite(e.Z);
      if (!e.Outlier) continue;
      lines.push_back({"OUTLIER: " + SeriesName(report, s) + " " + PrintNumber(series.Figure) +
                           " GFLOPS, robust z " + PrintNumber(e.Z, 2) +
                           (e.OneRun ? " on one run: run it again before anything is changed"
                                     : ""),
                       {}});
    }
    const bool any = std::any_of(report.SeriesFleet.begin(), report.SeriesFleet.end(),
                                 [](const FleetEntry& e) { return e.Outlier; });
    if (!any)
      lines.push_back({"no outlier among " + std::to_string(machines) +
                           (machines == 1 ? " machine" : " machines") +
                           (scored ? "" : " (3 or more alike tell one)"),
                       {}});
    return lines;
  }
  // With a baseline the answer ends with the verdicts; the figures of single series are left out.
  if (report.Baseline) return lines;
  for (std::size_t s : report.SeriesOrder) {
    const Series& series = report.SeriesList[s];
    const std::string name = SeriesName(report, s);
    // A lone run gives no spread between runs, so its figure comes from the folder's Summary and
    // has no interval.
    if (series.Folders.size() == 1) {
      const Summary& sum = report.Summaries[series.Folders[0]];
      if (sum.Rate.Count == 0) {
        lines.push_back({name + ": no headline (no run of " + std::to_string(HeadlineLoops) +
                             " loops or more)",
                         {}});
        continue;
      }
      lines.push_back({name + " " + PrintNumber(sum.Rate.Median) + " GFLOPS (the median of " +
                           std::to_string(sum.Rate.Count) + " runs of " +
                           std::to_string(HeadlineLoops) + " loops or more; one run, no interval)",
                       {}});
      if (!sum.Stable) lines.back().Warnings.push_back(StabilitySentence(sum));
      continue;
    }
    const std::string runs = std::to_string(series.Folders.size()) + " runs";
    if (series.Headlines.empty())
      lines.push_back({name + ": no headline (" + runs + ", none of " +
                           std::to_string(HeadlineLoops) + " loops or more)",
                       {}});
    else if (series.Unresolved || std::isnan(series.Low))
      lines.push_back({name + " " + PrintNumber(series.Figure) +
                           " GFLOPS (no interval: the headlines agree to within their "
                           "resolution, " + runs + ")",
                       {}});
    else
      lines.push_back({name + " " + PrintNumber(series.Figure) + " GFLOPS (" + Level(report) +
                           " interval " + PrintNumber(series.Low) + " to " +
                           PrintNumber(series.High) + ", " + runs + ")",
                       {}});
    // Each of the three branches above adds exactly one line, so lines.back() is this series' own
    // line, here and for the drift.
    if (series.Unstable)
      lines.back().Warnings.push_back(std::to_string(series.Unstable) + " of its runs " +
                                      (series.Unstable == 1 ? "reads" : "read") + " unstable");
    // The sentence is made either way but attached only when the trend or the step reached its
    // level.
    if (const std::string drift = DriftSentence(report.Orders[s].Drift);
        report.Orders[s].Drift.Trend || report.Orders[s].Drift.Step)
      lines.back().Warnings.push_back(drift);
  }
  return lines;
}

}  // namespace report
