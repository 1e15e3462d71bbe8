// The tables and detail lines of the text and the Markdown output.
#include "report/tables.hpp"

namespace report {
namespace {

// Lays out the figures of a finished Report as tables and as label and text pairs, which a writer
// can then align or mark up. Folders, Summaries and Fleet share one index, by which FolderTable,
// Note and Detail join them, while Order gives the sequence of the rows. Headers, Numeric and the
// cells of a row are matched by position alone, so a new column has to go in at the same place in
// all three.
std::string RunsText(const RunFolder& folder) {
  return std::to_string(folder.Runs.size()) + (folder.Complete ? "" : " partial");
}

}  // namespace

// A field that is empty or 0 is left out together with its leading comma. The host's place is
// filled either way, so the line never starts with a comma.
std::string MachineLine(const MachineFile& m) {
  std::string line = m.Host.empty() ? "(no host name)" : m.Host;
  if (!m.Processor.empty()) line += ", " + m.Processor;
  if (m.LogicalProcessors) line += ", " + std::to_string(m.LogicalProcessors) + " logical processors";
  // 1073741824 is 2^30, and dividing by a double keeps the fraction: 17179869184 bytes are 16 GiB.
  if (m.MemoryBytes) line += ", " + PrintNumber(m.MemoryBytes / 1073741824.0, 1) + " GiB";
  if (!m.Os.empty()) line += ", " + m.Os;
  if (!m.Kernel.empty()) line += ", kernel " + m.Kernel;
  if (m.PageSize) line += ", pages of " + std::to_string(m.PageSize) + " bytes";
  if (!m.Thp.empty()) line += ", transparent huge pages " + m.Thp;
  if (!m.Governor.empty()) line += ", governor " + m.Governor;
  return line;
}

namespace {

// Here i is a folder's index. Several notes can hold at once and are joined in the order of the
// tests, as in "partial, unstable"; with none the cell is empty.
std::string Note(const Report& report, std::size_t i) {
  std::vector<std::string> notes;
  if (report.Fleet[i].Outlier) notes.push_back("OUTLIER");
  if (!report.Folders[i].Complete) notes.push_back("partial");
  if (!report.Summaries[i].Stable) notes.push_back("unstable");
  // Baseline is tested before it is read because it may hold no index; index 0 is a valid
  // baseline.
  if (report.Baseline && *report.Baseline == i) notes.push_back("baseline");
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : ", ") + note;
  return text;
}

}  // namespace

Table FolderTable(const Report& report) {
  Table table{{"rank", "machine", "folder", "matrix", "runs", "GFLOPS", "MAD", "min", "max",
               "ns/store", "robust z", "note"},
              {true, false, false, false, true, true, true, true, true, true, true, false},
              {}};
  int rank = 0;
  // The rank is the place in Order, counted from 1, so equal figures still get different ranks.
  for (std::size_t i : report.Order) {
    const RunFolder& f = report.Folders[i];
    const Summary& s = report.Summaries[i];
    table.Rows.push_back({std::to_string(++rank), f.Name, f.Path, MatrixName(f.Mtype),
                          RunsText(f), PrintNumber(s.Rate.Median), PrintNumber(s.Rate.Mad),
                          PrintNumber(s.Rate.Min), PrintNumber(s.Rate.Max),
                          PrintNumber(s.NsPerStore.Median), PrintNumber(report.Fleet[i].Z, 2),
                          Note(report, i)});
  }
  return table;
}

Table ComparisonTable(const Report& report) {
  Table table{{"machine", "folder", "GFLOPS", "ratio", "U", "p", "test", "verdict"},
              {false, false, true, true, true, true, false, false},
              {}};
  for (const Comparison& c : report.Comparisons) {
    // The row describes the other side; the baseline enters it only through the ratio and the
    // test.
    const RunFolder& f = report.Folders[c.Other];
    table.Rows.push_back({f.Name, f.Path, PrintNumber(report.Summaries[c.Other].Rate.Median),
                          PrintNumber(c.Ratio, 3), PrintNumber(c.Test.U, 1), PrintPValue(c.Test.P),
                          c.Test.Exact ? "exact" : "normal", c.Verdict});
  }
  return table;
}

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
  // NaN has to be caught first: it is not below 0.0001 and would go on to the four-decimal form.
  // Small values change form because 0.00002 would read 0.0000 with four decimals.
  if (std::isnan(p)) return "-";
  return p < 0.0001 ? PrintNumber(p, 2, 'e') : PrintNumber(p, 4);
}

std::vector<std::pair<std::string, std::string>> Detail(const Report& report, std::size_t i) {
  const RunFolder& f = report.Folders[i];
  const Summary& s = report.Summaries[i];
  std::vector<std::pair<std::string, std::string>> lines;
  lines.push_back({"runs", std::to_string(f.Runs.size()) + " of " +
                               std::to_string(ScheduleRuns) +
                               (f.Complete ? ", complete" : ", partial (an interrupted run)") +
                               "; " + MatrixName(f.Mtype) + " matrix, " + SamplesName(f.Dinfo)});
  if (f.Machine.Present) lines.push_back({"machine", MachineLine(f.Machine)});
  // The lines further down need a headline, so a folder without one ends with this reason.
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
  lines.push_back({"passes", "pass 1 " + PrintNumber(s.FirstPass) + " GFLOPS, passes 2 to 5 " +
                                 PrintNumber(s.LaterPasses) + " GFLOPS"});
  lines.push_back({"stability", s.Stable ? "stable: every run within " +
                                               PrintNumber(ExtremeLimit * 100, 0) + "%" +
                                               " of the median, robust CV " +
                                               PrintPercent(s.RobustCv)
                                         : s.Stability});
  // The empty label makes the advice a continuation of the stability line above it.
  if (!s.Stable && s.Rate.Count > 0) lines.push_back({"", StabilityAdvice()});
  return lines;
}

// A report of exactly FewFolders folders still gets its details; IsFleet tests the other side of
// the same limit.
bool ShowDetail(const Report& report) { return report.Folders.size() <= FewFolders; }

}  // namespace report
