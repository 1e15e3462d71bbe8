// A series' runs in the order they ended, with what that order shows, as the text prints them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "report/write/tables.hpp"

namespace report {

std::string PrintUtc(double seconds) {
  // NaN stands for a time that is not known. It has to leave here, since converting NaN to an
  // integer is undefined.
  if (std::isnan(seconds)) return "-";
  using namespace std::chrono;
  // Rounds down rather than toward zero, so times before 1970 also fall in the second they belong
  // to: -0.5 becomes -1, which is 23:59:59 of the day before.
  const sys_seconds whole{std::chrono::seconds(static_cast<long long>(std::floor(seconds)))};
  // Splitting at the start of the day leaves a rest of 0 to 86399 seconds: 90061 s is day 1 and
  // 3661 s, printed as "1970-01-02 01:01:01Z".
  const sys_days day = floor<days>(whole);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{whole - day};
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// The first case that holds gives the sentence: too few runs, then a step, then a trend. A series
// with both a step and a trend is therefore described by its step.
std::string DriftSentence(const DriftCheck& d) {
  const std::string runs = std::to_string(d.Runs);
  if (!d.Checked)
    return runs + (d.Runs == 1 ? " run" : " runs") + ": too few to tell a drift (" +
           std::to_string(DriftRuns) + " or more)";
  // The size of the step is relative to the level before it: from 40 to 38 GFLOPS is |38 / 40 - 1|
  // = 0.05, "down".
  if (d.Step)
    return std::string("the headlines step ") + (d.After >= d.Before ? "up" : "down") + " by " +
           PrintPercent(std::fabs(d.After / d.Before - 1)) + " after run " +
           std::to_string(d.StepAfter) + " of " + runs + " (" + PrintNumber(d.Before) + " to " +
           PrintNumber(d.After) + " GFLOPS, p " + PrintNumber(d.StepP, 4) +
           "): the machine changed during the series";
  if (d.Trend)
    return std::string("the headlines drift ") + (d.Tau >= 0 ? "up" : "down") + " over the " +
           runs + " runs (Kendall's tau " + PrintNumber(d.Tau, 2) + ", p " +
           PrintNumber(d.TrendP, 4) + "): the machine changed during the series";
  const std::string level = PrintNumber(d.Alpha * 100, 6, 'g') + "%";
  // A NaN here means that no step was tested for, so the sentence gives the trend alone and the
  // number of runs a step test needs; a StepFrom of 0 means that no number would do.
  if (std::isnan(d.StepP))
    return "no drift over the " + runs + " runs (trend p " + PrintNumber(d.TrendP, 4) + " at " +
           level + "; a step is looked for from " +
           (d.StepFrom ? std::to_string(d.StepFrom) + " runs at this level)"
                       : "no number of runs at this level)");
  return "no drift or step over the " + runs + " runs (trend p " + PrintNumber(d.TrendP, 4) +
         ", step p " + PrintNumber(d.StepP, 4) + ", at " + level + " together by Holm's rule)";
}

std::string OrderName(const Report& report, const RunOrder& order) {
  // An order with no finished runs is named by its first partial one, so Runs and Left must not
  // both be empty. The reference points into report.Folders, which lets the subtraction below
  // recover the folder's index.
  const RunFolder& first = report.Folders[order.Runs.empty() ? order.Left[0] : order.Runs[0]];
  const std::filesystem::path parent = std::filesystem::path(first.Path).parent_path();
  std::string name = SeriesName(report, report.SeriesOf[&first - report.Folders.data()]);
  // A parenthesis shows that the name already tells more than the machine; otherwise the parent
  // folder is added to tell series of one machine apart.
  if (name.find('(') == std::string::npos && !parent.empty())
    name += " (" + parent.string() + ")";
  return name;
}

std::string SeriesOrderText(const Report& report, std::size_t width) {
  const std::vector<RunOrder>& orders = report.Orders;
  std::string out;
  for (std::size_t k = 0; k < orders.size(); ++k) {
    const RunOrder& order = orders[k];
    // An order needs two runs to be one; a shorter one is skipped whole, its partial folders and
    // drift line included.
    if (order.Runs.size() < 2) continue;
    (out += '\n') +=
        Wrapped("Series " + OrderName(report, order) + " in run order" +
                    (order.Timed ? "" : " (not every run has RUN.json: by the folders' names)"),
                width, "", "  ");
    Table table{{"order", "folder", "ended", "GFLOPS"}, {true, false, false, true}, {}};
    for (std::size_t place = 0; place < order.Runs.size(); ++place)
      table.Rows.push_back({std::to_string(place + 1), report.Folders[order.Runs[place]].Path,
                            PrintUtc(report.Folders[order.Runs[place]].Ended),
                            PrintNumber(report.Summaries[order.Runs[place]].Rate.Median)});
    out += TextTable(table, "  ", width);
    for (std::size_t i : order.Left)
      out += Wrapped("partial  " + report.Folders[i].Path +
                         ": an interrupted run, not in the order",
                     width, "  ", "    ");
    out += Wrapped("drift  " + DriftSentence(order.Drift), width, "  ", "    ");
  }
  return out;
}

}  // namespace report
