// JSON: everything the analysis holds, the runs included.
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "report/formats.hpp"
#include "report/machine_file.hpp"
#include "report/series_order.hpp"
#include "report/tables.hpp"

namespace report {
namespace {

nlohmann::json Number(double value) {
  // JSON has neither infinity nor NaN, so a figure that is not finite becomes null here, and
  // callers need no check of their own.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json SpreadJson(const Spread& s) {
  return {{"count", s.Count}, {"median", Number(s.Median)}, {"mad", Number(s.Mad)},
          {"min", Number(s.Min)}, {"max", Number(s.Max)}};
}

nlohmann::json OrNull(const std::optional<std::int64_t>& value) {
  // Only an absent value turns into null; a told zero stays 0.
  return value ? nlohmann::json(*value) : nlohmann::json();
}

nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

// What the working set meets on the folder's machine; null where the machine does not tell.
nlohmann::json MemoryJson(const WorkingSetFit& fit, const std::string& differs) {
  return {{"working_set_bytes", WorkingSetBytes},
          {"last_level_cache_bytes", OrNull(fit.CacheBytes)},
          {"tlb_entries_4k", OrNull(fit.TlbEntries)},
          {"tlb_reach_bytes",
           fit.TlbEntries ? nlohmann::json(*fit.TlbEntries * BasePageBytes) : nlohmann::json()},
          {"measures", TextOrNull(Measures(fit))},
          {"differs_from_most", TextOrNull(differs)}};
}

nlohmann::json NumbersJson(const std::vector<double>& values) {
  // Made an array at once, because a default json value is null: an empty list must come out as
  // []. A value that is not finite leaves a null in its place, so positions still match.
  nlohmann::json list = nlohmann::json::array();
  for (double v : values) list.push_back(Number(v));
  return list;
}

const char* ReasonKey(Instability kind) {
  switch (kind) {
    case Instability::NoHeadline: return "no_headline";
    case Instability::FarOutRuns: return "far_out_runs";
    case Instability::StepBetweenPasses: return "step_between_passes";
    case Instability::SpreadBeyondSeries: return "spread_beyond_series";
  }
  // Reached only by a value outside the cases above; a new kind of instability needs its key
  // there.
  return "";
}

nlohmann::json ReasonsJson(const Summary& s) {
  nlohmann::json list = nlohmann::json::array();
  // Count, Value and Limit change meaning with the kind: Count is a number of runs for FarOutRuns
  // but a pass for StepBetweenPasses. Each kind therefore writes them under keys of its own, and
  // NoHeadline carries its key alone.
  for (const StabilityReason& r : s.Reasons) {
    nlohmann::json reason = {{"reason", ReasonKey(r.Kind)}};
    if (r.Kind == Instability::FarOutRuns) reason.update({{"runs", r.Count}, {"z", r.Limit}});
    if (r.Kind == Instability::StepBetweenPasses)
      reason.update({{"pass", r.Count}, {"step", r.Value}, {"limit", r.Limit}});
    if (r.Kind == Instability::SpreadBeyondSeries)
      reason.update({{"robust_cv", r.Value}, {"limit", r.Limit}});
    list.push_back(reason);
  }
  return list;
}

const char* FindingKey(Finding finding) {
  switch (finding) {
    case Finding::Faster: return "faster";
    case Finding::Slower: return "slower";
    case Finding::NoDifference: return "no_difference";
    case Finding::OneRun: return "one_run_a_side";
    case Finding::NoInterval: return "no_interval";
    case Finding::NoHeadline: return "no_headline";
    case Finding::OtherMatrix: return "other_matrix";
  }
  return "";
}

// A series' runs in the order they ended, and its drift check.
nlohmann::json OrderJson(const Report& report, const RunOrder& order) {
  nlohmann::json runs = nlohmann::json::array();
  // The order holds indexes of folders, good for Folders and Summaries alike, so the two lists
  // must stay parallel.
  for (std::size_t i : order.Runs)
    runs.push_back({{"folder", report.Folders[i].Path},
                    {"ended", Number(report.Folders[i].Ended)},
                    {"gflops", Number(report.Summaries[i].Rate.Median)}});
  // Without a check StepAfter is written as null, so that its number is not taken for a place in
  // the series; "checked" tells the reader which case it is.
  const DriftCheck& d = order.Drift;
  return {{"timed", order.Timed},
          {"runs", runs},
          {"drift",
           {{"checked", d.Checked},
            {"kendall_tau", Number(d.Tau)},
            {"trend_p", Number(d.TrendP)},
            {"trend", d.Trend},
            {"step_after", d.Checked ? nlohmann::json(d.StepAfter) : nlohmann::json()},
            {"before_gflops", Number(d.Before)},
            {"after_gflops", Number(d.After)},
            {"step_p", Number(d.StepP)},
            {"step", d.Step},
            {"sentence", DriftSentence(d)}}}};
}

// Put where a folder's runs belong and replaced after the dump. The control characters set it
// apart from ordinary text; dump escapes them, so it is searched for in its dumped form.
const std::string RunsStandIn = "\x01runs\x01";

// A figure kept as thousandths, as nlohmann::json writes the double nearest to it: the fewest
// digits that give it back, and ".0" after a whole number.
void AppendFixed3(std::string& out, Fixed3 figure) {
  if (figure.Infinite) {  // an infinite rate (the clock did not advance): JSON has no infinity
    out += "null";
    return;
  }
  // Whole part and remainder are written apart: 12345 gives "12" and ".345". The figure must not
  // be negative, since the digits below are made from a remainder of zero or more.
  out += std::to_string(figure.Thousandths / 1000);
  std::int64_t decimals = figure.Thousandths % 1000;
  if (decimals == 0) {
    out += ".0";
    return;
  }
  // Leading zeros have to be kept: 20050 leaves the remainder 50, digits 0, 5 and 0, and comes out
  // as "20.05".
  char digits[4] = {static_cast<char>('0' + decimals / 100),
                    static_cast<char>('0' + decimals / 10 % 10),
                    static_cast<char>('0' + decimals % 10), '\0'};
  // Whole numbers have returned already, so one of the three digits is not zero and cutting the
  // trailing zeros stops there.
  std::size_t length = 3;
  while (digits[length - 1] == '0') --length;
  out.append(1, '.').append(digits, length);
}

// The runs' array as dump(2) writes it at the depth of a folder's key: each run an object of
// its loop count, pass, seconds and rate, keys in order.
std::string RunsText(const std::vector<Run>& runs) {
  // dump(2) writes an empty array without a line break, and so must this.
  if (runs.empty()) return "[]";
  std::string out = "[";
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Run& r = runs[k];
    // nlohmann::json keeps an object's keys sorted, hence gflops, loop_count, pass, seconds. The
    // blanks are those of a folder dumped alone: four for a run's braces, six for its keys.
    // WriteJson adds the outer depth later.
    out += k ? ",\n    {\n      \"gflops\": " : "\n    {\n      \"gflops\": ";
    AppendFixed3(out, r.Rate);
    out.append(",\n      \"loop_count\": ").append(std::to_string(r.LoopCount));
    out.append(",\n      \"pass\": ").append(std::to_string(r.Pass));
    out.append(",\n      \"seconds\": ");
    AppendFixed3(out, r.Seconds);
    out += "\n    }";
  }
  return out + "\n  ]";
}

// The object of one folder, its runs included.
nlohmann::json FolderJson(const Report& report, std::size_t i, int rank) {
  // One index serves Folders, Summaries, SeriesOf and Fleet, so these must stay parallel; the rank
  // is the place in report.Order and comes from the caller.
  const RunFolder& f = report.Folders[i];
  const Summary& s = report.Summaries[i];
  nlohmann::json loops = nlohmann::json::array(), runs = nlohmann::json::array();
  for (const LoopCountMedian& l : s.LoopCounts)
    loops.push_back({{"loop_count", l.LoopCount}, {"runs", l.Runs},
                     {"median_gflops", Number(l.Median)}});
  // The runs, more than half of a fleet's JSON, are written by RunsText in a stand-in's place.
  runs = RunsStandIn;
  // "samples" has three states: Dinfo 1 is true, 2 is false and anything else null. Series are
  // counted from 1 here and in the other objects, so that a reader can match them.
  return {
      {"rank", rank},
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
      {"stability", s.Stable ? nlohmann::json() : nlohmann::json(StabilitySentence(s))},
      {"stability_reasons", ReasonsJson(s)},
      {"far_out_runs", s.FarOut},
      {"pass_gflops", NumbersJson(s.PassMedians)},
      {"series", report.SeriesOf[i] + 1},
      {"robust_z", Number(report.Fleet[i].Z)},
      {"outlier", report.Fleet[i].Outlier},
      {"memory", MemoryJson(s.Fit, report.Fleet[i].Differs)},
      {"machine", f.Machine.Present ? nlohmann::json(MachineJson(f.Machine)) : nlohmann::json()},
      {"runs", runs}};
}

// One series: its folders, its figure and interval, how many runs a side a change needs.
nlohmann::json SeriesJson(const Report& report, std::size_t k, const RunOrder& order) {
  const Series& x = report.SeriesList[k];
  nlohmann::json paths = nlohmann::json::array(), runsFor = nlohmann::json::object();
  for (std::size_t i : x.Folders) paths.push_back(report.Folders[i].Path);
  // RunsFor goes by the same index as PlannedChanges, and the printed change becomes the key. A
  // count of 0 is written as null, not as a number of runs.
  for (std::size_t p = 0; p < x.RunsFor.size(); ++p)
    runsFor[PrintNumber(PlannedChanges[p], 2)] =
        x.RunsFor[p] ? nlohmann::json(x.RunsFor[p]) : nlohmann::json();
  const FleetEntry& e = report.SeriesFleet[k];
  // The first folder gives the machine's name and the matrix for the whole series, so a series
  // must hold at least one folder.
  return {{"series", k + 1},
          {"machine_name", report.Folders[x.Folders[0]].Name},
          {"matrix", MatrixName(report.Folders[x.Folders[0]].Mtype)},
          {"folders", paths},
          {"headlines", NumbersJson(x.Headlines)},
          {"gflops", x.Headlines.empty() ? nlohmann::json() : Number(x.Figure)},
          {"low", Number(x.Low)},
          {"high", Number(x.High)},
          {"within_process", Number(x.WithinProcess)},
          {"between_processes", Number(x.BetweenProcesses)},
          {"between_share", Number(x.BetweenShare)},
          {"runs_per_process", Number(x.RunsPerProcess)},
          {"runs_a_side", runsFor},
          {"robust_z", Number(e.Z)},
          {"outlier", e.Outlier},
          {"outlier_on_one_run", e.Outlier && e.OneRun},
          {"baseline", report.Baseline && *report.Baseline == k},
          {"run_order", OrderJson(report, order)}};
}

// One comparison of a series with the baseline.
nlohmann::json ComparisonJson(const Report& report, std::size_t k, const TurnsCheck& turns) {
  const Comparison& c = report.Comparisons[k];
  const Series& b = report.SeriesList[c.Baseline];
  const Series& o = report.SeriesList[c.Other];
  // N1 above zero marks a test that was made; otherwise u, p_value and test are null, and the
  // finding has to tell why.
  const bool tested = c.Test.N1 > 0;
  nlohmann::json paths = nlohmann::json::array();
  for (std::size_t i : o.Folders) paths.push_back(report.Folders[i].Path);
  // The baseline goes by the path given for it, or else by its series' first folder. The level
  // follows from alpha: 0.05 gives 0.95. A null in_turns means not known, while false means known
  // not to be in turns.
  return {{"baseline",
           report.BaselinePath.empty() ? report.Folders[b.Folders[0]].Path : report.BaselinePath},
          {"folder", report.Folders[o.Folders[0]].Path},
          {"folders", paths},
          {"series", c.Other + 1},
          {"ratio", Number(c.Interval.Ratio)},
          {"ratio_low", Number(c.Interval.Low)},
          {"ratio_high", Number(c.Interval.High)},
          {"degrees_of_freedom", Number(c.Interval.DegreesOfFreedom)},
          {"level", 1 - report.Alpha},
          {"u", tested ? nlohmann::json(c.Test.U) : nlohmann::json()},
          {"n_baseline", b.Headlines.size()},
          {"n_folder", o.Headlines.size()},
          {"p_value", tested ? Number(c.Test.P) : nlohmann::json()},
          {"test", tested ? nlohmann::json(c.Test.Exact ? "exact" : "normal") : nlohmann::json()},
          {"verdict", VerdictText(c.Result)},
          {"finding", FindingKey(c.Result)},
          {"memory_difference", TextOrNull(c.MemoryDifference)},
          {"runs_needed", c.RunsNeeded ? nlohmann::json(c.RunsNeeded) : nlohmann::json()},
          {"in_turns", turns.Known ? nlohmann::json(turns.InTurns) : nlohmann::json()}};
}

}  // namespace

void WriteJson(const Report& report, const std::function<void(const std::string&)>& write) {
  // The lists that grow with the fleet (folders with their runs, series, comparisons) are
  // written element by element where the document holds a stand-in for each: no tree of the
  // whole fleet is ever built.
  struct List {
    // Must differ from list to list and from every other string value in the document, as it is
    // found by plain search.
    std::string StandIn;
    std::size_t Count;
    // Called once for each index, in rising order. The functions below hold references to this
    // call's locals, so they must not outlive it.
    std::function<std::string(std::size_t)> Element;  // dumped with two blanks a level
  };
  // One order for each series and one check for each comparison, read by the same index below; the
  // checks are made from the orders, so these come first.
  const std::vector<RunOrder> orders = OrderSeries(report);
  const std::vector<TurnsCheck> turns = CheckTurns(report, orders);
  const List lists[] = {
      {"\x01folders\x01", report.Order.size(),
       [&](std::size_t k) {
         const std::size_t i = report.Order[k];
         std::string text = FolderJson(report, i, static_cast<int>(k) + 1).dump(2);
         // Dumped the same way as the folder's text, quotes and escapes included, so that the
         // search matches and the replacement takes the quotes away with it.
         const std::string quoted = nlohmann::json(RunsStandIn).dump();
         return text.replace(text.find(quoted), quoted.size(), RunsText(report.Folders[i].Runs));
       }},
      {"\x01series\x01", report.SeriesList.size(),
       [&](std::size_t k) { return SeriesJson(report, k, orders[k]).dump(2); }},
      {"\x01comparisons\x01", report.Comparisons.size(),
       [&](std::size_t k) { return ComparisonJson(report, k, turns[k]).dump(2); }},
  };
  nlohmann::json folders = lists[0].StandIn, series = lists[1].StandIn,
                 comparisons = lists[2].StandIn;
  // The refusals are the one list of the report built whole in the tree; with none it stays [].
  nlohmann::json refused = nlohmann::json::array();
  for (const Refusal& r : report.Refused)
    refused.push_back({{"folder", r.Path}, {"message", r.Message}});
  nlohmann::json out = {{"headline_loops", HeadlineLoops},
                        {"alpha", report.Alpha},
                        {"outlier_z", OutlierZ},
                        {"far_out_z", FarOutZ},
                        {"far_out_runs", FarOutRuns},
                        {"step_limit", StepLimit},
                        {"series_spread_factor", SeriesSpreadFactor},
                        {"folders", folders},
                        {"series", series},
                        {"comparisons", comparisons},
                        {"refused", refused}};
  const std::string document = out.dump(2) + "\n";
  // Everything in the document before this position has been written or replaced.
  std::size_t done = 0;
  for (;;) {
    const List* next = nullptr;
    std::size_t at = std::string::npos;
    for (const List& list : lists)
      if (const std::size_t found = document.find(nlohmann::json(list.StandIn).dump(), done);
          found < at)
        at = found, next = &list;
    write(document.substr(done, at - done));
    if (next == nullptr) return;
    done = at + nlohmann::json(next->StandIn).dump().size();
    // The loop below writes the opening bracket with the first element, so an empty list needs its
    // own text, again as dump(2) has it.
    if (next->Count == 0) {
      write("[]");
      continue;
    }
    // Each element at the depth of an element of the top object's array: four blanks more on
    // every line (no JSON string holds a raw line end).
    for (std::size_t k = 0; k < next->Count; ++k) {
      const std::string element = next->Element(k);
      // The bracket or comma brings the line break and the blanks for the element's first line;
      // the loop adds them for the lines after it. A run's brace, at four blanks in the folder's
      // own text, ends at eight.
      std::string indented = k == 0 ? "[\n    " : ",\n    ";
      for (std::size_t from = 0; from < element.size();) {
        // The last line has no line end: find gives npos, min makes it the element's size, and
        // from then passes the size and ends the loop.
        const std::size_t end = std::min(element.find('\n', from), element.size());
        indented.append(element, from, end - from);
        if (end < element.size()) indented += "\n    ";
        from = end + 1;
      }
      // Handed over one element at a time, so only the current one is held as text here.
      write(indented);
    }
    write("\n  ]");
  }
}

std::string RenderJson(const Report& report) {
  std::string out;
  // Keeps the whole text in memory, which WriteJson alone does not.
  WriteJson(report, [&](const std::string& text) { out += text; });
  return out;
}

}  // namespace report
