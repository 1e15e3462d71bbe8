// The tables and detail lines of the text and the Markdown output.
#include "report/write/tables.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "format/schedule.hpp"

namespace report {
namespace {

// Gives "55" for a complete folder and "12 partial" for an interrupted one, so a short count is
// not taken for a short schedule.
std::string RunsText(const RunFolder& folder) {
  return std::to_string(folder.Runs.size()) + (folder.Complete ? "" : " partial");
}

// The level and power at which the runs a side find a change.
std::string PlanText() {
  // Both constants are fractions and are printed as percentages, 0.05 as "5%".
  return "at " + PrintNumber(PlanLevel * 100, 6, 'g') + "% with " +
         PrintNumber(PlannedPower * 100, 6, 'g') + "% power";
}

}  // namespace

std::string MachineLine(const MachineFile& m) {
  std::string line = m.Host.empty() ? "(no host name)" : m.Host;
  if (!m.Processor.empty()) line += ", " + m.Processor;
  if (m.LogicalProcessors)
    line += ", " + std::to_string(m.LogicalProcessors) + " logical processors";
  // Divides by 2^30 as a floating-point number, so the fraction is kept: 17179869184 bytes print
  // as "16.0 GiB".
  if (m.MemoryBytes) line += ", " + PrintNumber(m.MemoryBytes / 1073741824.0, 1) + " GiB";
  if (!m.Os.empty()) line += ", " + m.Os;
  if (!m.Kernel.empty()) line += ", kernel " + m.Kernel;
  if (m.PageSize) line += ", pages of " + std::to_string(m.PageSize) + " bytes";
  if (!m.Thp.empty()) line += ", transparent huge pages " + m.Thp;
  if (!m.Governor.empty()) line += ", governor " + m.Governor;
  return line;
}

namespace {

// Collects the remarks on one folder in a fixed order and joins them with commas; a folder with
// nothing to remark gives an empty cell. SeriesNote does the same for a whole series.
std::string Note(const Report& report, std::size_t i) {
  std::vector<std::string> notes;
  if (report.Fleet[i].Outlier) notes.push_back("OUTLIER");
  if (!report.Fleet[i].Differs.empty())
    notes.push_back("a different machine from most: " + report.Fleet[i].Differs);
  if (!report.Folders[i].Complete) notes.push_back("partial");
  // The complete schedule is the usual case and goes unmentioned; any other is named, since its
  // figures come from a different set of runs.
  if (const std::string& schedule = report.SeriesList[report.SeriesOf[i]].Schedule;
      schedule != format::CompleteName)
    notes.push_back("schedule " + schedule);
  if (!report.Summaries[i].Stable) notes.push_back("unstable");
  // The baseline's folders are those numbered below BaselineFolders, so the index in
  // report.Folders decides, not the place in report.Order.
  if (report.Baseline && i < report.BaselineFolders) notes.push_back("baseline");
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : ", ") + note;
  return text;
}

// The table's cell for a size the machine does not tell: "-", as for a missing number.
std::string Dash(const std::string& size) { return size == "not told" ? "-" : size; }

// Beside a comparison's verdict: whether the two sides ran on machines that differ in what
// decides the figure, or on other machines at all.
std::string MemoryComparison(const Comparison& c) {
  // The switch has no default, so a compiler can warn when a value of Machines is added without
  // its text. Untold leaves the switch for the "not told" at the end.
  switch (c.Sides) {
    case Machines::OtherMemory: return "different machines: " + c.MemoryDifference;
    case Machines::Same: return "the same machine";
    case Machines::AlikeMemory: return "alike in cache and TLB";
    case Machines::OtherUntold: return "different machines, their caches not told";
    case Machines::Untold: break;
  }
  return "not told";
}

// The robust z column goes where no row has a score: fewer than 3 machines alike.
Table WithoutEmptyScores(Table table) {
  // The column is found by its title, so the title here, in DropColumns' argument and in the two
  // tables that use this function must stay the same. A table without it is returned unchanged.
  const auto column = std::find(table.Headers.begin(), table.Headers.end(), "robust z");
  if (column == table.Headers.end()) return table;
  const std::size_t c = static_cast<std::size_t>(column - table.Headers.begin());
  // A single real score keeps the column for all rows. The test relies on a missing score being
  // printed as "-".
  for (const Row& row : table.Rows)
    if (row[c] != "-") return table;
  return DropColumns(std::move(table), {"robust z"});
}

}  // namespace

// Works on its own copy and returns it. A title that the table lacks is passed over, so one list
// of titles can serve tables with different columns.
Table DropColumns(Table table, const std::vector<std::string>& headers) {
  for (const std::string& header : headers) {
    const auto column = std::find(table.Headers.begin(), table.Headers.end(), header);
    if (column == table.Headers.end()) continue;
    // The index is taken before the erase, which invalidates the iterator. Title, Numeric flag and
    // cell then go at the same index, so each row must have a cell for every title.
    const auto c = column - table.Headers.begin();
    table.Headers.erase(column);
    table.Numeric.erase(table.Numeric.begin() + c);
    for (Row& row : table.Rows) row.erase(row.begin() + c);
  }
  return table;
}

Table FolderTable(const Report& report) {
  Table table{{"rank", "machine", "folder", "matrix", "runs", "GFLOPS", "MAD", "min", "max",
               "ns/store", "LLC", "TLB reach", "robust z", "note"},
              {true, false, false, false, true, true, true, true, true, true, true, true, true,
               false},
              {}};
  // The rank is the place in report.Order, counted from 1; folders with equal rates still get
  // different ranks.
  int rank = 0;
  for (std::size_t i : report.Order) {
    const RunFolder& f = report.Folders[i];
    const Summary& s = report.Summaries[i];
    // The cells follow the order of the titles above, and nothing but that order ties them
    // together: a new column needs its title, its Numeric flag and its cell at the same place.
    // Dash turns a cache or TLB size that is "not told" into "-".
    table.Rows.push_back({std::to_string(++rank), f.Name, f.Path, MatrixName(f.Mtype),
                          RunsText(f), PrintNumber(s.Rate.Median), PrintNumber(s.Rate.Mad),
                          PrintNumber(s.Rate.Min), PrintNumber(s.Rate.Max),
                          PrintNumber(s.NsPerStore.Median), Dash(PrintCache(s.Fit)),
                          Dash(PrintTlbReach(s.Fit)), PrintNumber(report.Fleet[i].Z, 2),
                          Note(report, i)});
  }
  return WithoutEmptyScores(table);
}

// A series must hold at least one folder, as the first one gives the machine's name. The series'
// own name is added only when it says more: machine "n7" with series "n7" stays "n7", with series
// "big" it becomes "n7 (big)".
std::string SeriesName(const Report& report, std::size_t s) {
  const Series& series = report.SeriesList[s];
  const std::string& machine = report.Folders[series.Folders[0]].Name;
  if (series.Name.empty() || series.Name == machine) return machine;
  return machine + " (" + series.Name + ")";
}

std::string SeriesNote(const Report& report, std::size_t s) {
  std::vector<std::string> notes;
  const FleetEntry& e = report.SeriesFleet[s];
  // An outlier that rests on one run is marked as such, because SeriesNotes asks for another run
  // before anything is done about it.
  if (e.Outlier) notes.push_back(e.OneRun ? "OUTLIER on one run" : "OUTLIER");
  if (!e.Differs.empty()) notes.push_back("a different machine from most: " + e.Differs);
  if (report.SeriesList[s].Schedule != format::CompleteName)
    notes.push_back("schedule " + report.SeriesList[s].Schedule);
  // Here the count of unstable runs is given, where Note can say only whether its one folder is
  // unstable; zero adds nothing.
  if (const int unstable = report.SeriesList[s].Unstable)
    notes.push_back(std::to_string(unstable) + " unstable");
  // Baseline is optional and holds an index into SeriesList, so it is tested before it is read.
  if (report.Baseline && *report.Baseline == s) notes.push_back("baseline");
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : ", ") + note;
  return text;
}

// Zero stands for a number that is not known and prints as "-", not as a need for no runs.
std::string RunsCount(int runs) {
  return runs == 0 ? "-" : runs >= MostRuns ? "more than " + std::to_string(MostRuns)
                                             : std::to_string(runs);
}

Table SeriesTable(const Report& report) {
  Table table{{"machine", "matrix", "runs", "GFLOPS", "low", "high", "between", "within",
               "1%", "2%", "5%", "robust z", "note"},
              {false, false, true, true, true, true, true, true, true, true, true, true, false},
              {}};
  // Rows come in the order of SeriesOrder, and s stays the index into SeriesList, which
  // SeriesFleet shares.
  for (std::size_t s : report.SeriesOrder) {
    const Series& series = report.SeriesList[s];
    const RunFolder& first = report.Folders[series.Folders[0]];
    Row row = {SeriesName(report, s), MatrixName(first.Mtype),
               std::to_string(series.Folders.size()),
               series.Headlines.empty() ? "-" : PrintNumber(series.Figure),
               PrintNumber(series.Low), PrintNumber(series.High),
               PrintPercent(series.BetweenProcesses), PrintPercent(series.WithinProcess)};
    // Fills the columns "1%", "2%" and "5%", so RunsFor must have three entries in the order of
    // PlannedChanges; with another number the score and the note would land under the wrong
    // titles.
    for (int runs : series.RunsFor) row.push_back(RunsCount(runs));
    row.push_back(PrintNumber(report.SeriesFleet[s].Z, 2));
    row.push_back(SeriesNote(report, s));
    table.Rows.push_back(row);
  }
  return WithoutEmptyScores(table);
}

Table ComparisonTable(const Report& report) {
  Table table{{"machine", "runs", "GFLOPS", "ratio", "low", "high", "U", "p", "verdict", "memory"},
              {false, true, true, true, true, true, true, true, false, false},
              {}};
  for (const Comparison& c : report.Comparisons) {
    const Series& s = report.SeriesList[c.Other];
    // A first group of size zero means that the rank test was not run; U and p then hold no result
    // and are shown as "-".
    const bool tested = c.Test.N1 > 0;
    // Every comparison gets its row, also one without a verdict. The Markdown output pairs rows
    // and comparisons by index to add the warnings, so skipping one here would shift them.
    table.Rows.push_back({SeriesName(report, c.Other), std::to_string(s.Folders.size()),
                          s.Headlines.empty() ? "-" : PrintNumber(s.Figure),
                          PrintNumber(c.Interval.Ratio, 3), PrintNumber(c.Interval.Low, 3),
                          PrintNumber(c.Interval.High, 3),
                          tested ? PrintNumber(c.Test.U, 1) : "-",
                          tested ? PrintPValue(c.Test.P) : "-", VerdictText(c.Result),
                          MemoryComparison(c)});
  }
  return table;
}

// Explains each verdict in a sentence, one note a comparison in the order of the table. The
// branches follow c.Result, and those without a verdict say what is lacking.
std::vector<std::string> ComparisonNotes(const Report& report) {
  std::vector<std::string> notes;
  for (const Comparison& c : report.Comparisons) {
    const std::string name = SeriesName(report, c.Other);
    const std::string ratio = PrintNumber(c.Interval.Ratio, 3);
    if (c.Result == Finding::OneRun) {
      std::string note = name + ": no verdict. One run on a side cannot tell a change from the "
                         "spread between processes (ratio " + ratio + ").";
      // The advice below spells the number out in words, so a change of PilotRuns must stop the
      // build until the sentence is changed too.
      static_assert(PilotRuns == 3, "the sentence says three");
      // A positive number means that the spread was known from a series. The change to be told
      // apart is the one observed: a ratio of 0.97 gives |0.97 - 1|, a change of 3%.
      if (c.RunsNeeded > 0)
        note += " From the spread of the series' headlines, " + RunsCount(c.RunsNeeded) +
                " runs a side would tell a change of " +
                PrintPercent(std::fabs(c.Interval.Ratio - 1)) + " apart (" + PlanText() + ").";
      else
        note += " Record a series (three runs or more) to learn how many runs a side would "
                "tell it apart.";
      notes.push_back(note);
    } else if (c.Result == Finding::Unresolved) {
      // Either side can be the one without a spread. The baseline is looked at first, so it is the
      // one named when both are flat.
      const std::size_t flat = report.SeriesList[c.Baseline].Unresolved ? c.Baseline : c.Other;
      notes.push_back(name + ": no verdict: the headlines of " + SeriesName(report, flat) +
                      " agree to within their resolution, so they show no spread between "
                      "processes to build an interval of the ratio on (ratio " + ratio + ").");
    } else if (c.Result == Finding::NoHeadline) {
      // As above, one side is named: the baseline if it has no headline, else the other.
      const std::size_t without = report.SeriesList[c.Baseline].Headlines.empty() ? c.Baseline
                                                                                  : c.Other;
      notes.push_back(name + ": nothing to compare: " + SeriesName(report, without) +
                      " has no run of " + std::to_string(HeadlineLoops) +
                      " loops or more, so no headline.");
    } else if (c.Result == Finding::OtherMatrix) {
      // The first folder speaks for the matrix of its whole series.
      const RunFolder& b = report.Folders[report.SeriesList[c.Baseline].Folders[0]];
      const RunFolder& o = report.Folders[report.SeriesList[c.Other].Folders[0]];
      notes.push_back(name + ": not compared: its runs fill the " + MatrixName(o.Mtype) +
                      " matrix and the baseline's the " + MatrixName(b.Mtype) +
                      " one; their rates measure different work.");
    } else if (c.Result == Finding::OtherSchedule) {
      notes.push_back(name + ": not compared: its runs ran the schedule " +
                      report.SeriesList[c.Other].Schedule + " and the baseline's " +
                      report.SeriesList[c.Baseline].Schedule + "; run both sides alike.");
    } else if (c.Result == Finding::NoInterval) {
      notes.push_back(name + ": no verdict: the runs give no bounded interval of the ratio.");
    } else if (c.Result == Finding::NoDifference) {
      // The interval decides, not the ratio: a ratio of 1.02 with an interval from 0.98 to 1.06
      // holds 1 and counts as no difference.
      notes.push_back(name + ": no difference found: the ratio " + ratio + " has the interval " +
                      PrintNumber(c.Interval.Low, 3) + " to " + PrintNumber(c.Interval.High, 3) +
                      ", which holds 1.");
    } else {
      // Faster and Slower arrive here. A new Finding without a branch of its own would arrive here
      // as well and be said to exclude 1.
      notes.push_back(name + ": " + VerdictText(c.Result) + ": the ratio " + ratio +
                      " has the interval " + PrintNumber(c.Interval.Low, 3) + " to " +
                      PrintNumber(c.Interval.High, 3) + ", which excludes 1.");
    }
  }
  return notes;
}

// Turns the error rate into the level of confidence: an Alpha of 0.05 reads "95%". Both legends
// use it, so they name the level the report was made with.
std::string LevelText(const Report& report) {
  return PrintNumber((1 - report.Alpha) * 100, 6, 'g') + "%";
}

// Ends without a full stop, which RenderMarkdown adds after it; the same holds for
// ComparisonLegend.
std::string SeriesLegend(const Report& report) {
  return "The runs of one machine, a process each; GFLOPS: the mean of their headlines, low to "
         "high its " + LevelText(report) + " interval; between, within: the standard "
         "deviations between processes and between the runs of one process, as percentages of "
         "it; 1% 2% 5%: runs a side that tell such a change apart " + PlanText();
}

std::string ComparisonLegend(const Report& report) {
  return "The ratio of the figures, low to high its " + LevelText(report) +
         " interval (Fieller's, over the runs' headlines); faster or slower only when it "
         "excludes 1; U and p: Mann-Whitney over the headlines, two-sided";
}

std::vector<std::string> SeriesNotes(const Report& report) {
  std::vector<std::string> notes;
  for (std::size_t s : report.SeriesOrder) {
    const Series& series = report.SeriesList[s];
    const FleetEntry& e = report.SeriesFleet[s];
    // A lone run has no spread between processes to describe, so it gets a note only when it is an
    // outlier, and the loop moves on before the sentences about intervals.
    if (series.Folders.size() == 1) {
      if (e.Outlier)
        notes.push_back(SeriesName(report, s) + " is an outlier on one run: run it again (a "
                        "series, MALVORINE_REPEAT) before anyone pulls a DIMM.");
      continue;
    }
    // This case comes before the one on variance: headlines equal to within their resolution have
    // no spread to split into shares. The other sentence needs two headlines and a finite spread
    // between processes; a series with neither gets no note.
    if (series.Unresolved)
      notes.push_back(SeriesName(report, s) + ": no interval: its " +
                      std::to_string(series.Headlines.size()) +
                      " headlines agree to within their resolution (" +
                      PrintNumber(series.Resolution, 2, 'e') +
                      " GFLOPS, what a thousandth of a second changes a run's rate by), so they "
                      "show no spread between processes to build one on.");
    else if (series.Headlines.size() >= 2 && std::isfinite(series.BetweenProcesses))
      notes.push_back(SeriesName(report, s) + ": " + PrintPercent(series.BetweenShare) +
                      " of one run's variance lies between processes; " +
                      RunRunsSentence(series));
  }
  // Beside the detail of each folder when it is shown, else here.
  if (!ShowDetail(report))
    if (const std::string advice = StabilityAdvice(report); !advice.empty())
      notes.push_back(advice);
  return notes;
}

// Lists all loop counts, also those below HeadlineLoops, and marks these so that a reader does not
// look for them in the headline's median.
Table LoopCountTable(const Summary& s) {
  Table table{{"loop count", "runs", "median GFLOPS", "note"}, {true, true, true, false}, {}};
  for (const LoopCountMedian& l : s.LoopCounts)
    table.Rows.push_back({std::to_string(l.LoopCount), std::to_string(l.Runs),
                          PrintNumber(l.Median),
                          l.LoopCount < HeadlineLoops ? "one fill each: not in the headline"
                                                        : ""});
  return table;
}

std::string PrintPValue(double p) {
  // NaN is caught first, since it compares false with everything and would go on to be printed as
  // a number.
  if (std::isnan(p)) return "-";
  // With four decimals a value below 0.0001 would lose most or all of its digits, so it is written
  // with an exponent: 0.0000123 as "1.23e-05".
  return p < 0.0001 ? PrintNumber(p, 2, 'e') : PrintNumber(p, 4);
}

// Gathers the conditions that were recorded and leaves out the rest. With none recorded the result
// is empty, and Detail then drops the whole line.
std::string ConditionsLine(const RunConditions& c) {
  std::vector<std::string> parts;
  if (!std::isnan(c.LoadAverage))
    parts.push_back("load average " + PrintNumber(c.LoadAverage, 2) + " at its start");
  if (!c.Affinity.empty()) {
    // Processors in runs: "0-3, 8".
    std::vector<int> cpus = c.Affinity;
    // Sorting and removing duplicates come first, as the loop below finds neighbours only in a
    // rising list without repeats; a repeated number would break a range in two.
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    std::string list;
    // Each turn takes one range from k to end: for 0, 1, 2, 3, 8 the first stops at index 3 and
    // gives "0-3", the next starts at index 4 and gives "8". A range of one is written without a
    // dash.
    for (std::size_t k = 0; k < cpus.size();) {
      std::size_t end = k;
      while (end + 1 < cpus.size() && cpus[end + 1] == cpus[end] + 1) ++end;
      list += (list.empty() ? "" : ", ") + std::to_string(cpus[k]) +
              (end > k ? "-" + std::to_string(cpus[end]) : "");
      k = end + 1;
    }
    // The count after removing duplicates decides the wording: one processor is a pinned run, more
    // are a set the run could move within.
    parts.push_back((cpus.size() == 1 ? "pinned to processor " : "allowed processors ") + list);
  }
  // An absent value means that nothing was recorded and says nothing; a present but empty one
  // records that there was no governor. The huge pages below are read the same way.
  if (c.Governor)
    parts.push_back(c.Governor->empty() ? "no frequency governor" : "governor " + *c.Governor);
  if (c.HugePages)
    parts.push_back("transparent huge pages " + (c.HugePages->empty() ? "none" : *c.HugePages));
  if (!c.Schedule.empty()) parts.push_back("schedule " + c.Schedule);
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : ", ") + part;
  return line;
}

// Builds the labelled lines for one folder, i being its index in report.Folders. The lines that
// need a headline come last, so a folder without one can stop early.
std::vector<std::pair<std::string, std::string>> Detail(const Report& report, std::size_t i) {
  const RunFolder& f = report.Folders[i];
  const Summary& s = report.Summaries[i];
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string& schedule = report.SeriesList[report.SeriesOf[i]].Schedule;
  // The schedule's name is read back into its definition for two numbers: how many runs a whole
  // folder has and how many passes there are.
  const format::Schedule ran = format::ReadSchedule(schedule).Value;
  lines.push_back({"runs", std::to_string(f.Runs.size()) + " of " +
                               std::to_string(format::RunCount(ran)) +
                               (schedule == format::CompleteName
                                    ? ""
                                    : " (schedule " + schedule + ")") +
                               (f.Complete ? ", complete" : ", partial (an interrupted run)") +
                               "; " + MatrixName(f.Mtype) + " matrix, " + SamplesName(f.Dinfo)});
  if (f.Machine.Present) lines.push_back({"machine", MachineLine(f.Machine)});
  if (const std::string conditions = ConditionsLine(f.Conditions); !conditions.empty())
    lines.push_back({"conditions", conditions});
  // Without a run of HeadlineLoops or more there are no medians to print, so the folder ends here,
  // without the lines on stores, passes and stability.
  if (s.Rate.Count == 0) {
    lines.push_back({"headline", "none: no run of " + std::to_string(HeadlineLoops) +
                                     " loops or more"});
    return lines;
  }
  lines.push_back({"headline", PrintNumber(s.Rate.Median) + " GFLOPS, the median of " +
                                   std::to_string(s.Rate.Count) + " runs of " +
                                   std::to_string(HeadlineLoops) + " loops or more (MAD " +
                                   PrintNumber(s.Rate.Mad) + ", min " + PrintNumber(s.Rate.Min) +
                                   ", max " + PrintNumber(s.Rate.Max) + ")"});
  lines.push_back({"per store", PrintNumber(s.NsPerStore.Median) + " ns (MAD " +
                                    PrintNumber(s.NsPerStore.Mad) + ", min " +
                                    PrintNumber(s.NsPerStore.Min) + ", max " +
                                    PrintNumber(s.NsPerStore.Max) + ")"});
  lines.push_back({"measures", f.Machine.Present ? FitLine(s.Fit)
                                                : "not told: no MACHINE.json (working set " +
                                                      PrintBytes(WorkingSetBytes) + ")"});
  // With one pass there are no later ones to set beside it, so LaterPasses is not printed.
  lines.push_back({"passes", "pass 1 " + PrintNumber(s.FirstPass) + " GFLOPS" +
                                 (ran.PassCount < 2 ? ", the only pass"
                                                    : ", passes 2 to " +
                                                          std::to_string(ran.PassCount) + " " +
                                                          PrintNumber(s.LaterPasses) + " GFLOPS")});
  lines.push_back({"stability", StabilitySentence(s)});
  // The advice once, beside the first folder shown that reads unstable.
  const auto first = std::find_if(report.Order.begin(), report.Order.end(), [&](std::size_t k) {
    // Folders without a headline are passed over, although they may read unstable: their detail
    // returned further up, so if one of them were chosen the advice would appear nowhere.
    return !report.Summaries[k].Stable && report.Summaries[k].Rate.Count > 0;
  });
  // The empty label marks a line that continues the one before; RenderMarkdown prints it without a
  // bold heading.
  if (first != report.Order.end() && *first == i)
    if (const std::string advice = StabilityAdvice(report); !advice.empty())
      lines.push_back({"", advice});
  // The warning about a single process is for folders alone in their series; in a longer one the
  // spread between processes can be seen.
  if (report.SeriesList[report.SeriesOf[i]].Folders.size() == 1)
    lines.push_back({"one run", OneRunSentence()});
  return lines;
}

// Also decides where the stability advice goes: into Detail when this holds, into SeriesNotes when
// it does not.
bool ShowDetail(const Report& report) { return report.Folders.size() <= FewFolders; }

// One series of two or more runs is enough. With a baseline the table is shown even if every
// series has one run, as the comparison refers to its figures.
bool ShowSeries(const Report& report) {
  for (const Series& s : report.SeriesList)
    if (s.Folders.size() > 1) return true;
  return report.Baseline.has_value();
}

const char* OneRunSentence() {
  return "one run is one process: it shows this process's spread, its steps between passes "
         "and its runs far out, but it cannot tell a change between settings or machines from "
         "the spread between processes. For that, record a series (several runs, one after "
         "the other) and compare series.";
}

std::string RunRunsSentence(const Series& series) {
  std::string text = "runs a side that tell apart a change of";
  // Below PilotRuns headlines the spread is not known well enough to plan from, so the changes are
  // listed without numbers, joined as "x, y or z", with what it takes to learn them.
  if (series.Headlines.size() < PilotRuns) {
    for (std::size_t k = 0; k < std::size(PlannedChanges); ++k)
      text += std::string(k ? (k + 1 == std::size(PlannedChanges) ? " or " : ", ") : " ") +
              PrintPercent(PlannedChanges[k]);
    return text + ": known from a series of " + std::to_string(PilotRuns) + " runs or more.";
  }
  // RunsFor[k] belongs to PlannedChanges[k], so RunsFor must not be the longer of the two. The
  // last pair is joined with "and", those before it with commas.
  for (std::size_t k = 0; k < series.RunsFor.size(); ++k)
    text += std::string(k ? (k + 1 == series.RunsFor.size() ? " and " : ", ") : " ") +
            PrintPercent(PlannedChanges[k]) + ": " + RunsCount(series.RunsFor[k]);
  return text + " (" + PlanText() + ").";
}

namespace {

// Words the three cases of none, one and several, for the stable sentence and the unstable one
// alike.
std::string RunsFarOut(int count) {
  return count == 0 ? "no run far out"
                    : std::to_string(count) + (count == 1 ? " run far out" : " runs far out");
}

}  // namespace

// Gives the p value beside the level it is held against, so the reader can see how close the test
// was.
std::string StepLevelText(double p) {
  return "p " + PrintPValue(p) + " at the " + PrintNumber(StepLevel * 100, 6, 'g') + "% level";
}

std::string StabilitySentence(const Summary& s) {
  // A stable result names the limits it kept. With fewer than two pass medians no step could be
  // tested, and a NaN for StepP leaves out the words about the test.
  if (s.Stable)
    return "stable: " + RunsFarOut(s.FarOut) + " (robust z beyond " +
           PrintNumber(FarOutZ, 1) + "; " + std::to_string(FarOutRuns) +
           " or more make a disturbance), " +
           (s.PassMedians.size() < 2 ? std::string("one pass: no step between passes to test")
                                     : "no step between passes beyond " +
                                           PrintPercent(StepLimit)) +
           (std::isnan(s.StepP) ? ""
                                : " that the spread of their runs does not explain (" +
                                      StepLevelText(s.StepP) + ")") +
           ", robust CV " + PrintPercent(s.RobustCv);
  std::vector<std::string> parts;
  std::string steps;
  // Each reason becomes a part of one sentence, in the order of s.Reasons. The switch has no
  // default, so a compiler can point out a kind without its text.
  for (const StabilityReason& r : s.Reasons) {
    switch (r.Kind) {
      case Instability::NoHeadline:
        // Returns at once: without a headline the other reasons have nothing to refer to, and the
        // usual opening would not fit.
        return "no run of " + std::to_string(HeadlineLoops) +
               " loops or more: there is no headline.";
      case Instability::FarOutRuns:
        parts.push_back(RunsFarOut(r.Count) + " (robust z beyond " +
                        PrintNumber(r.Limit, 1) + "; " + std::to_string(FarOutRuns) +
                        " or more make a disturbance)");
        break;
      case Instability::StepBetweenPasses:
        // The steps in one part: they share their limit and their test.
        if (steps.empty()) parts.emplace_back();
        // Count is the later pass and Value its change from the pass before: Count 3 with Value
        // -0.04 reads "pass 3 is 4% below pass 2".
        steps += std::string(steps.empty() ? "" : " and ") + "pass " + std::to_string(r.Count) +
                 " is " + PrintPercent(std::fabs(r.Value)) + (r.Value > 0 ? " above" : " below") +
                 " pass " + std::to_string(r.Count - 1);
        // The last part is rewritten for each step, with the limit and test once at its end. This
        // needs the step reasons to stand next to each other in s.Reasons; a different reason
        // between them would be overwritten.
        parts.back() = steps + " (limit " + PrintPercent(r.Limit) +
                       ", and beyond the spread of the passes' runs: " + StepLevelText(s.StepP) +
                       ")";
        break;
      case Instability::SpreadBeyondSeries:
        parts.push_back("its robust coefficient of variation " + PrintPercent(r.Value) +
                        " is beyond its series' (limit " + PrintPercent(r.Limit) + ", " +
                        PrintNumber(SeriesSpreadFactor, 0) + " times the median of the others)");
        break;
    }
  }
  std::string text = "the result may be unstable: ";
  // Joins the parts as "a, b and c"; the first has nothing before it, as the opening ends in a
  // space.
  for (std::size_t k = 0; k < parts.size(); ++k)
    text += (k ? (k + 1 == parts.size() ? " and " : ", ") : "") + parts[k];
  return text + ".";
}

std::string StabilityAdvice(const Report& report) {
  // Three states: no value means no advice is due, an empty list means the known remedies are
  // already in place, and a filled list names those left to try. The callers drop an empty text.
  if (!report.Advice) return {};
  if (report.Advice->empty())
    return "The recorded conditions already show what usually helps (little other load, one "
           "processor, a fixed frequency governor or none): what is left is the machine's own.";
  std::vector<std::string> items;
  for (Remedy remedy : *report.Advice) switch (remedy) {
      case Remedy::QuietMachine: items.push_back("a machine without other load"); break;
      case Remedy::PinOneCore:
        items.push_back("pinning the benchmark to one core (taskset -c 2 malvorine)");
        break;
      case Remedy::FixedGovernor:
        items.push_back("a fixed frequency governor (cpupower frequency-set -g performance)");
        break;
    }
  // Two items are joined as "a and b", three as "a, b, and c": with three, the second still has
  // one after it and gets a comma, the third gets ", and ".
  std::string text = "What usually helps:";
  for (std::size_t k = 0; k < items.size(); ++k)
    text += (k == 0                  ? " "
             : k + 1 < items.size()  ? ", "
             : items.size() > 2      ? ", and "
                                     : " and ") +
            items[k];
  return text + ".";
}

// Short enough for a table cell; ComparisonNotes gives the reasons at length. The strings are
// literals, so the pointer stays valid.
const char* VerdictText(Finding finding) {
  switch (finding) {
    case Finding::Faster: return "faster";
    case Finding::Slower: return "slower";
    case Finding::NoDifference: return "no difference found";
    case Finding::NoHeadline: return "nothing to compare";
    case Finding::OtherMatrix: return "not compared: another matrix";
    case Finding::OtherSchedule: return "not compared: another schedule";
    // These three differ in why there is no verdict, which the notes tell, but share the words
    // after the switch. They are listed rather than left to a default, so that a new Finding is
    // noticed.
    case Finding::OneRun:
    case Finding::NoInterval:
    case Finding::Unresolved: break;
  }
  return "no verdict";
}

}  // namespace report
