// JSON: everything the analysis holds, the runs included, and how the report was made, written
// by JsonText a folder at a time. The library's own writer, fed a tree a folder at a time, took
// twice the time of the whole report on a fleet of 10,000 runs (its dump alone more than this
// writer's whole text), and a tree of the whole fleet ten times its memory.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "report/json_text.hpp"
#include "report/machine_file.hpp"
#include "report/write/formats.hpp"
#include "report/shown_text.hpp"
#include "report/write/tables.hpp"
#include "version/version.hpp"

namespace report {
namespace {

// Texts that stand in the document as the "reason" of each stability reason, so changing one
// changes what a reader of the JSON has to match. The switch has no default, which lets a compiler
// that warns about unhandled enumerators point here when Instability grows; a value no case names
// ends as the empty text.
const char* ReasonKey(Instability kind) {
  switch (kind) {
    case Instability::NoHeadline: return "no_headline";
    case Instability::FarOutRuns: return "far_out_runs";
    case Instability::StepBetweenPasses: return "step_between_passes";
    case Instability::SpreadBeyondSeries: return "spread_beyond_series";
  }
  return "";
}

// Used for a comparison's "finding", the fixed word beside the prose of "verdict" and
// "verdict_line". As in ReasonKey, a value without a case gives the empty text.
const char* FindingKey(Finding finding) {
  switch (finding) {
    case Finding::Faster: return "faster";
    case Finding::Slower: return "slower";
    case Finding::NoDifference: return "no_difference";
    case Finding::OneRun: return "one_run_a_side";
    case Finding::NoInterval: return "no_interval";
    case Finding::NoHeadline: return "no_headline";
    case Finding::OtherMatrix: return "other_matrix";
    case Finding::Unresolved: return "unresolved";
    case Finding::OtherSchedule: return "other_schedule";
  }
  return "";
}

// Serves both the rate and the time per store of a folder. Here, as in the other objects of the
// document, the keys are written in ascending byte order by hand, since the text goes out as it is
// made and nothing sorts it later; a new key belongs at its sorted place.
void WriteSpread(JsonText& json, const Spread& s) {
  json.Open('{');
  json.Key("count").Whole(s.Count);
  json.Key("mad").Real(s.Mad);
  json.Key("max").Real(s.Max);
  json.Key("median").Real(s.Median);
  json.Key("min").Real(s.Min);
  json.Close('}');
}

// What the working set meets on the folder's machine; null where the machine does not tell.
void WriteMemory(JsonText& json, const WorkingSetFit& fit, const std::string& differs) {
  json.Open('{');
  json.Key("differs_from_most").TextOrNull(differs);
  json.Key("last_level_cache_bytes").Count(fit.CacheBytes);
  json.Key("measures").TextOrNull(Measures(fit));
  json.Key("tlb_entries_4k").Count(fit.TlbEntries);
  json.Key("tlb_reach_bytes");
  // The question is whether a count is there, not whether it is above zero: a recorded 0 would
  // give a reach of 0, and only a missing count gives null. With pages of 4096 bytes, 1536 entries
  // reach 6291456 bytes.
  if (fit.TlbEntries)
    json.Whole(*fit.TlbEntries * BasePageBytes);
  else
    json.Null();
  json.Key("working_set_bytes").Whole(WorkingSetBytes);
  json.Close('}');
}

// Count, Value and Limit of a reason change their meaning with its kind, and the key says which is
// meant. For a step between passes they are the pass, the step and its limit; for far-out runs
// Count is the number of runs and Limit the z; for a spread beyond the series Value is the
// robust_cv. A folder without reasons gives an empty array, not null.
void WriteReasons(JsonText& json, const Summary& s) {
  json.Open('[');
  for (const StabilityReason& r : s.Reasons) {
    json.Item();
    json.Open('{');
    // The same kinds are tested again and again, rather than in one branch a kind, so that the
    // keys come out sorted whichever of them apply.
    if (r.Kind == Instability::StepBetweenPasses || r.Kind == Instability::SpreadBeyondSeries)
      json.Key("limit").Real(r.Limit);
    // The p comes from the summary, not from the reason: it is the same StepP that WriteFolder
    // writes as "pass_test_p".
    if (r.Kind == Instability::StepBetweenPasses) json.Key("p").Real(s.StepP);
    if (r.Kind == Instability::StepBetweenPasses) json.Key("pass").Whole(r.Count);
    json.Key("reason").String(ReasonKey(r.Kind));
    if (r.Kind == Instability::SpreadBeyondSeries) json.Key("robust_cv").Real(r.Value);
    if (r.Kind == Instability::FarOutRuns) json.Key("runs").Whole(r.Count);
    if (r.Kind == Instability::StepBetweenPasses) json.Key("step").Real(r.Value);
    if (r.Kind == Instability::FarOutRuns) json.Key("z").Real(r.Limit);
    json.Close('}');
  }
  json.Close(']');
}

// RUN.json's conditions; null where not recorded, and null as a whole when none is.
void WriteConditions(JsonText& json, const RunConditions& c) {
  // A load average that was not recorded is NaN, which compares unequal even to itself, so it
  // needs isnan. All five conditions have to be missing here; one that is present brings the whole
  // object, with null for the others.
  if (std::isnan(c.LoadAverage) && c.Affinity.empty() && !c.Governor && !c.HugePages &&
      c.Schedule.empty())
    return json.Null();
  json.Open('{');
  json.Key("affinity");
  if (c.Affinity.empty()) {
    json.Null();
  } else {
    json.Open('[');
    // Item comes before each element of an array, as Key does before each member of an object. The
    // comma operator keeps both calls in the loop's body without braces.
    for (int processor : c.Affinity) json.Item(), json.Whole(processor);
    json.Close(']');
  }
  // A missing governor is turned into the empty text first, so that missing and empty both end as
  // null.
  json.Key("governor").TextOrNull(c.Governor.value_or(""));
  json.Key("huge_pages").TextOrNull(c.HugePages.value_or(""));
  json.Key("load_average").Real(c.LoadAverage);
  json.Key("schedule").TextOrNull(c.Schedule);
  json.Close('}');
}

// The object of one folder, its runs included: most of a fleet's document. names: each series'.
void WriteFolder(JsonText& json, const Report& report, std::size_t i, int rank,
                 const std::vector<std::string>& names) {
  // The index i is the folder's place in report.Folders, and Summaries, Fleet and SeriesOf are
  // read at the same index, so these lists have to stay parallel. It is not the folder's rank,
  // which comes in separately.
  const RunFolder& f = report.Folders[i];
  const Summary& s = report.Summaries[i];
  json.Open('{');
  json.Key("complete").Bool(f.Complete);
  // Key returns the writer, and an argument is evaluated before the function's body runs, so the
  // key is in the text before WriteConditions writes its value, be that an object or null.
  WriteConditions(json.Key("conditions"), f.Conditions);
  json.Key("far_out_runs").Whole(s.FarOut);
  json.Key("folder").String(f.Path);
  WriteSpread(json.Key("gflops"), s.Rate);
  json.Key("loop_counts").Open('[');
  for (const LoopCountMedian& l : s.LoopCounts) {
    json.Item();
    json.Open('{');
    json.Key("loop_count").Whole(l.LoopCount);
    json.Key("median_gflops").Real(l.Median);
    json.Key("runs").Whole(l.Runs);
    json.Close('}');
  }
  json.Close(']');
  // The object comes from a shared function that knows more than one key order; Sorted is asked
  // for to match the rest of the document.
  json.Key("machine");
  if (f.Machine.Present)
    WriteMachineObject(json, f.Machine, KeyOrder::Sorted);
  else
    json.Null();
  json.Key("machine_name").String(f.Name);
  json.Key("matrix").String(MatrixName(f.Mtype));
  WriteMemory(json.Key("memory"), s.Fit, report.Fleet[i].Differs);
  WriteSpread(json.Key("ns_per_store"), s.NsPerStore);
  json.Key("outlier").Bool(report.Fleet[i].Outlier);
  json.Key("pass1_gflops").Real(s.FirstPass);
  json.Key("pass_gflops").Reals(s.PassMedians);
  json.Key("pass_test_p").Real(s.StepP);
  json.Key("passes2to5_gflops").Real(s.LaterPasses);
  json.Key("rank").Whole(rank);
  json.Key("robust_cv").Real(s.RobustCv);
  json.Key("robust_z").Real(report.Fleet[i].Z);
  json.Key("runs").Open('[');
  for (const Run& r : f.Runs) {
    json.Item();
    json.Open('{');
    json.Key("gflops").Fixed(r.Rate);
    json.Key("loop_count").Whole(r.LoopCount);
    json.Key("pass").Whole(r.Pass);
    json.Key("seconds").Fixed(r.Seconds);
    json.Close('}');
  }
  json.Close(']');
  json.Key("samples");
  // Three states: 1 is true, 2 is false, and any other value is null, so that a folder that does
  // not tell is not taken for a false.
  if (f.Dinfo == 1 || f.Dinfo == 2)
    json.Bool(f.Dinfo == 1);
  else
    json.Null();
  // SeriesOf holds the series' index from 0, used as it is to look up the schedule and the name;
  // "series" is written from 1, so index 0 appears as 1. WriteSeries and WriteComparison number in
  // the same way.
  json.Key("schedule").String(report.SeriesList[report.SeriesOf[i]].Schedule);
  json.Key("series").Whole(report.SeriesOf[i] + 1);
  json.Key("series_name").String(names[report.SeriesOf[i]]);
  json.Key("stability");
  // The sentence is for unstable folders only. The reasons after it are written in either case, so
  // the array is there even when the sentence is null.
  if (s.Stable)
    json.Null();
  else
    json.String(StabilitySentence(s));
  WriteReasons(json.Key("stability_reasons"), s);
  json.Key("stable").Bool(s.Stable);
  json.Close('}');
}

// A series' runs in the order they ended, and its drift check.
void WriteOrder(JsonText& json, const Report& report, const RunOrder& order) {
  const DriftCheck& d = order.Drift;
  json.Open('{');
  json.Key("drift").Open('{');
  json.Key("after_gflops").Real(d.After);
  json.Key("before_gflops").Real(d.Before);
  json.Key("checked").Bool(d.Checked);
  json.Key("kendall_tau").Real(d.Tau);
  json.Key("sentence").String(DriftSentence(d));
  json.Key("step").Bool(d.Step);
  json.Key("step_after");
  // A place for the step has a meaning only if the check was made and its test gave a p; otherwise
  // StepAfter is held back, so that its number is not read as a result.
  if (d.Checked && !std::isnan(d.StepP))
    json.Whole(d.StepAfter);
  else
    json.Null();
  json.Key("step_from");
  // Here 0 stands for no value and becomes null.
  if (d.StepFrom)
    json.Whole(d.StepFrom);
  else
    json.Null();
  json.Key("step_p").Real(d.StepP);
  json.Key("trend").Bool(d.Trend);
  json.Key("trend_p").Real(d.TrendP);
  json.Close('}');
  json.Key("runs").Open('[');
  // The entries are indices into report.Folders: each "run" of this list is a whole folder, given
  // by its median rate, unlike the "runs" of WriteFolder, which are single measurements.
  for (std::size_t i : order.Runs) {
    json.Item();
    json.Open('{');
    json.Key("ended").Real(report.Folders[i].Ended);
    json.Key("folder").String(report.Folders[i].Path);
    json.Key("gflops").Real(report.Summaries[i].Rate.Median);
    json.Close('}');
  }
  json.Close(']');
  json.Key("timed").Bool(order.Timed);
  json.Close('}');
}

// One series: its folders, its figure and interval, how many runs a side a change needs.
void WriteSeries(JsonText& json, const Report& report, std::size_t k, const RunOrder& order,
                 const std::string& name) {
  const Series& x = report.SeriesList[k];
  const FleetEntry& e = report.SeriesFleet[k];
  json.Open('{');
  // The baseline may be series 0, so whether there is one is asked apart from which one it is.
  // Without a baseline this is false for each series.
  json.Key("baseline").Bool(report.Baseline && *report.Baseline == k);
  json.Key("between_processes").Real(x.BetweenProcesses);
  json.Key("between_share").Real(x.BetweenShare);
  json.Key("folders").Open('[');
  for (std::size_t i : x.Folders) json.Item(), json.String(report.Folders[i].Path);
  json.Close(']');
  json.Key("gflops");
  // Without headlines there is nothing to take a figure from, so Figure is not written, whatever
  // it holds.
  if (x.Headlines.empty())
    json.Null();
  else
    json.Real(x.Figure);
  json.Key("headline_cv").Real(x.HeadlineCv);
  json.Key("headlines").Reals(x.Headlines);
  json.Key("high").Real(x.High);
  json.Key("low").Real(x.Low);
  // The first folder speaks for the series in its machine name and matrix. This needs a series to
  // have at least one folder; an empty one would be read out of bounds.
  json.Key("machine_name").String(report.Folders[x.Folders[0]].Name);
  json.Key("matrix").String(MatrixName(report.Folders[x.Folders[0]].Mtype));
  json.Key("name").String(name);
  json.Key("outlier").Bool(e.Outlier);
  json.Key("outlier_on_one_run").Bool(e.Outlier && e.OneRun);
  json.Key("resolution").Real(x.Resolution);
  json.Key("robust_z").Real(e.Z);
  WriteOrder(json.Key("run_order"), report, order);
  // Keyed by the change, "0.01": sorted as texts, the last of equal keys kept.
  std::vector<std::pair<std::string, int>> sides;
  for (std::size_t p = 0; p < x.RunsFor.size(); ++p)
    sides.emplace_back(PrintNumber(PlannedChanges[p], 2), x.RunsFor[p]);
  // The sort has to be stable: among equal keys it keeps the order of PlannedChanges, and the loop
  // below relies on that to find the last one.
  std::stable_sort(sides.begin(), sides.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  json.Key("runs_a_side").Open('{');
  for (std::size_t p = 0; p < sides.size(); ++p) {
    // An entry is skipped when the next has the same key, since a key may stand only once in an
    // object. If changes of 0.011 and 0.012 both print as "0.01", the first is passed over and the
    // second written.
    if (p + 1 < sides.size() && sides[p + 1].first == sides[p].first) continue;
    json.Key(sides[p].first);
    // A count of 0 stands for no number of runs to give and becomes null.
    if (sides[p].second)
      json.Whole(sides[p].second);
    else
      json.Null();
  }
  json.Close('}');
  json.Key("runs_per_process").Real(x.RunsPerProcess);
  json.Key("schedule").String(x.Schedule);
  json.Key("series").Whole(k + 1);
  json.Key("unresolved").Bool(x.Unresolved);
  json.Key("within_process").Real(x.WithinProcess);
  json.Close('}');
}

// Unlike the two key functions above, a kind without a case gives "unknown" here, not the empty
// text.
const char* CautionKey(Caution kind) {
  switch (kind) {
    case Caution::NotInTurns: return "not_in_turns";
    case Caution::TurnsUnknown: return "turns_unknown";
    case Caution::Drift: return "drift";
    case Caution::FewRuns: return "few_runs";
    case Caution::OtherMachine: return "other_machine";
    case Caution::OtherMemory: return "other_memory";
    case Caution::OtherSchedule: return "other_schedule";
  }
  return "unknown";
}

// One comparison of a series with the baseline.
void WriteComparison(JsonText& json, const Report& report, std::size_t k,
                     const std::vector<std::string>& names) {
  // Comparisons and Turns are parallel lists: entry k of both is about the same pair of series.
  const Comparison& c = report.Comparisons[k];
  const TurnsCheck& turns = report.Turns[k];
  const Series& b = report.SeriesList[c.Baseline];
  const Series& o = report.SeriesList[c.Other];
  // A first sample size of 0 marks a comparison without a test. Then "p_value", "test" and "u" are
  // all null, so the fields left in Test are not taken for a result.
  const bool tested = c.Test.N1 > 0;
  json.Open('{');
  json.Key("baseline").String(names[c.Baseline]);
  json.Key("degrees_of_freedom").Real(c.Interval.DegreesOfFreedom);
  json.Key("finding").String(FindingKey(c.Result));
  json.Key("folder").String(report.Folders[o.Folders[0]].Path);
  json.Key("folders").Open('[');
  for (std::size_t i : o.Folders) json.Item(), json.String(report.Folders[i].Path);
  json.Close(']');
  json.Key("in_turns");
  // Null says that it is not known whether the runs took turns, which is not the same as false,
  // that they did not.
  turns.Known ? json.Bool(turns.InTurns) : json.Null();
  // Alpha is the share of error and the level its complement: an alpha of 0.05 is written as a
  // level of 0.95.
  json.Key("level").Real(1 - report.Alpha);
  json.Key("memory_difference").TextOrNull(c.MemoryDifference);
  json.Key("n_baseline").Whole(b.Headlines.size());
  json.Key("n_folder").Whole(o.Headlines.size());
  json.Key("p_value");
  tested ? json.Real(c.Test.P) : json.Null();
  json.Key("ratio").Real(c.Interval.Ratio);
  json.Key("ratio_high").Real(c.Interval.High);
  json.Key("ratio_low").Real(c.Interval.Low);
  json.Key("runs_needed");
  c.RunsNeeded ? json.Whole(c.RunsNeeded) : json.Null();
  json.Key("series").Whole(c.Other + 1);
  json.Key("series_name").String(names[c.Other]);
  json.Key("test");
  tested ? json.String(c.Test.Exact ? "exact" : "normal") : json.Null();
  json.Key("u");
  tested ? json.Real(c.Test.U) : json.Null();
  json.Key("verdict").String(VerdictText(c.Result));
  json.Key("verdict_line").String(VerdictLine(report, c));
  json.Key("warnings").Open('[');
  for (const Warning& w : c.Warnings) {
    json.Item();
    json.Open('{');
    json.Key("kind").String(CautionKey(w.Kind));
    json.Key("text").String(w.Text);
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
}

// The context: what made the document, when, from which command line, in which layout.
void WriteContext(JsonText& json, const Making& making) {
  json.Open('{');
  json.Key("arguments").Strings(making.Arguments);
  json.Key("commit");
  // As a string_view the text is compared by its characters; two plain C strings would be compared
  // by address. A build that does not know its commit gives null.
  std::string_view(version::Commit) != "unknown" ? json.String(version::Commit) : json.Null();
  json.Key("date").String(PrintUtc(making.Milliseconds));
  json.Key("program").String("malvorine-report");
  json.Key("schema_version").Whole(JsonSchemaVersion);
  json.Key("version").String(version::Project);
  json.Close('}');
}

// A list of the document that may grow with the fleet, an element at a time.
template <typename Element>
void WriteList(JsonText& json, std::size_t count, Element element) {
  // The callback has to write exactly one value for each index, since Item has already made room
  // for it. HandOn after each element lets finished text go on to the caller's function, so memory
  // need not grow with the length of the list. A count of 0 gives an empty array.
  json.Open('[');
  for (std::size_t k = 0; k < count; ++k) {
    json.Item();
    element(k);
    json.HandOn();
  }
  json.Close(']');
}


}  // namespace

// Starts at 1 to leave out the program's own name, and passes each argument through ShownText
// before keeping it. The time is taken here once and stored, so the same Making gives the same
// date however often it is written.
Making MakingNow(int argc, const char* const* argv) {
  Making making;
  for (int i = 1; i < argc; ++i) making.Arguments.push_back(ShownText(argv[i]));
  making.Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  return making;
}

// Splits the time since 1970 into a day and the time within that day, then prints both in UTC:
// 90061001 is one day, 1 h, 1 min, 1 s and 1 ms, and gives 1970-01-02T01:01:01.001Z.
std::string PrintUtc(std::int64_t milliseconds) {
  using namespace std::chrono;
  const sys_time<std::chrono::milliseconds> time{std::chrono::milliseconds(milliseconds)};
  // floor rounds towards the past, where a duration_cast would round towards zero. So -1 falls on
  // 1969-12-31 with 23:59:59.999 left over, and the time within the day is never negative.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::milliseconds> clock{time - day};
  // The usual text takes 24 characters and the terminator; the rest leaves room for longer years,
  // and snprintf would cut the text rather than write past the end.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return text;
}

// A series without a name of its own goes by the name of its first folder, so it needs at least
// one folder in that case.
std::string SeriesFolderName(const Report& report, std::size_t s) {
  const Series& series = report.SeriesList[s];
  return series.Name.empty() ? report.Folders[series.Folders[0]].Name : series.Name;
}

void WriteJson(const Report& report, const Making& making,
               const std::function<void(const std::string&)>& write) {
  // The names are worked out once, before anything is written, because folders, comparisons and
  // series all look them up by series index.
  std::vector<std::string> names;
  for (std::size_t k = 0; k < report.SeriesList.size(); ++k)
    names.push_back(SeriesFolderName(report, k));
  JsonText json{write};
  json.Open('{');
  json.Key("alpha").Real(report.Alpha);
  WriteList(json.Key("comparisons"), report.Comparisons.size(),
            [&](std::size_t k) { WriteComparison(json, report, k, names); });
  WriteContext(json.Key("context"), making);
  json.Key("far_out_runs").Whole(FarOutRuns);
  json.Key("far_out_z").Real(FarOutZ);
  // Order lists folder indices by rank, and the document follows it: with an Order of 2, 0, 1 the
  // folder at index 2 comes first, with rank 1.
  WriteList(json.Key("folders"), report.Order.size(), [&](std::size_t k) {
    WriteFolder(json, report, report.Order[k], static_cast<int>(k) + 1, names);
  });
  json.Key("headline_loops").Whole(HeadlineLoops);
  json.Key("outlier_z").Real(OutlierZ);
  json.Key("plan_level").Real(PlanLevel);
  json.Key("planned_power").Real(PlannedPower);
  WriteList(json.Key("refused"), report.Refused.size(), [&](std::size_t k) {
    json.Open('{');
    json.Key("folder").String(report.Refused[k].Path);
    json.Key("message").String(report.Refused[k].Message);
    json.Close('}');
  });
  // Orders is read at the series' own index, so it has to hold an entry for each series, in the
  // order of SeriesList.
  WriteList(json.Key("series"), report.SeriesList.size(), [&](std::size_t k) {
    WriteSeries(json, report, k, report.Orders[k], names[k]);
  });
  json.Key("series_spread_factor").Real(SeriesSpreadFactor);
  json.Key("stability_advice").TextOrNull(StabilityAdvice(report));
  json.Key("step_level").Real(StepLevel);
  json.Key("step_limit").Real(StepLimit);
  json.Close('}');
  // Comes last, once the outer object is closed; nothing may be written to json after it.
  json.End();
}

// Gathers the pieces into one string, appending because WriteJson may call the function many
// times. The whole document is then in memory, which WriteJson with a function of the caller's own
// avoids.
std::string RenderJson(const Report& report, const Making& making) {
  std::string out;
  WriteJson(report, making, [&](const std::string& text) { out += text; });
  return out;
}

}  // namespace report
