// The report's outputs. Text and Markdown lay out the same tables; CSV is the folders' table
// alone, one row per folder, with the comparison's columns; JSON holds everything, runs included.
#include "report/formats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace report {
namespace {

using Row = std::vector<std::string>;

// One layout for both renderers. Each row needs as many cells as there are headers, and `numeric`
// one flag per column, because TextTable indexes all three by the same column number without
// checking.
struct Table {
  Row headers;
  std::vector<bool> numeric;  // right-aligned in text, and in Markdown
  std::vector<Row> rows;
};

// NaN stands for "no value" throughout the report and prints as a dash. The format must consume
// exactly one double; text beyond 63 characters is cut off by snprintf.
std::string Printf(const char* format, double value) {
  if (std::isnan(value)) return "-";
  if (std::isinf(value)) return "Inf";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Any `dinfo` other than 1 or 2 counts as unknown; CSV shows that case as an empty field and JSON
// as null.
std::string Samples(const RunFolder& folder) {
  return folder.dinfo == 1 ? "with samples" : folder.dinfo == 2 ? "no samples" : "samples unknown";
}

std::string RunsText(const RunFolder& folder) {
  return std::to_string(folder.runs.size()) + (folder.complete ? "" : " partial");
}

// Every field but the host is optional: an empty string or a zero drops its part of the line,
// separator included, so a sparse machine description still reads cleanly.
std::string MachineLine(const Machine& m) {
  std::string line = m.host.empty() ? "(no host name)" : m.host;
  if (!m.processor.empty()) line += ", " + m.processor;
  if (m.logical_processors) line += ", " + std::to_string(m.logical_processors) + " logical processors";
  // The divisor is 2^30, so 17179869184 bytes print as "16.0 GiB".
  if (m.memory_bytes) line += ", " + Printf("%.1f", m.memory_bytes / 1073741824.0) + " GiB";
  if (!m.os.empty()) line += ", " + m.os;
  if (!m.kernel.empty()) line += ", kernel " + m.kernel;
  if (m.page_size) line += ", pages of " + std::to_string(m.page_size) + " bytes";
  if (!m.thp.empty()) line += ", transparent huge pages " + m.thp;
  if (!m.governor.empty()) line += ", governor " + m.governor;
  return line;
}

// `i` is the folder's index in `report.folders`, not its rank. `fleet` and `summaries` run
// parallel to `folders`, so Analyze must have filled them first. Several notes can apply at once,
// as in "OUTLIER, partial".
std::string Note(const Report& report, std::size_t i) {
  std::vector<std::string> notes;
  if (report.fleet[i].outlier) notes.push_back("OUTLIER");
  if (!report.folders[i].complete) notes.push_back("partial");
  if (!report.summaries[i].stable) notes.push_back("unstable");
  if (report.baseline && *report.baseline == i) notes.push_back("baseline");
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : ", ") + note;
  return text;
}

// Rows follow `report.order`, so the rank is simply the position in it, and folders with equal
// medians still get different ranks.
Table FolderTable(const Report& report) {
  Table table{{"rank", "machine", "folder", "matrix", "runs", "GFLOPS", "MAD", "min", "max",
               "ns/store", "robust z", "note"},
              {true, false, false, false, true, true, true, true, true, true, true, false},
              {}};
  int rank = 0;
  for (std::size_t i : report.order) {
    const RunFolder& f = report.folders[i];
    const Summary& s = report.summaries[i];
    table.rows.push_back({std::to_string(++rank), f.name, f.path, MatrixName(f.mtype),
                          RunsText(f), Figure3(s.rate.median), Figure3(s.rate.mad),
                          Figure3(s.rate.min), Figure3(s.rate.max),
                          Figure3(s.ns_per_store.median), Printf("%.2f", report.fleet[i].z),
                          Note(report, i)});
  }
  return table;
}

// Four decimals would show a small p such as 0.00002 as 0.0000, so values below 0.0001 switch to
// exponent form: 2.00e-05.
std::string PValue(double p) {
  if (std::isnan(p)) return "-";
  return p < 0.0001 ? Printf("%.2e", p) : Printf("%.4f", p);
}

// The baseline has no row of its own, since Analyze makes no comparison of it with itself. The
// rows come out in ranking order because the comparisons were built in that order.
Table ComparisonTable(const Report& report) {
  Table table{{"machine", "folder", "GFLOPS", "ratio", "U", "p", "test", "verdict"},
              {false, false, true, true, true, true, false, false},
              {}};
  for (const Comparison& c : report.comparisons) {
    const RunFolder& f = report.folders[c.other];
    table.rows.push_back({f.name, f.path, Figure3(report.summaries[c.other].rate.median),
                          Printf("%.3f", c.ratio), Printf("%.1f", c.test.u), PValue(c.test.p),
                          c.test.exact ? "exact" : "normal", c.verdict});
  }
  return table;
}

// Loop counts below `kHeadlineLoops` stay in the table but are marked, so a reader does not expect
// their medians to agree with the headline.
Table LoopCountTable(const Summary& s) {
  Table table{{"loop count", "runs", "median GFLOPS", "note"}, {true, true, true, false}, {}};
  for (const LoopCountMedian& l : s.loop_counts)
    table.rows.push_back({std::to_string(l.loop_count), std::to_string(l.runs),
                          Figure3(l.median),
                          l.loop_count < kHeadlineLoops ? "one fill each: not in the headline"
                                                        : ""});
  return table;
}

// Works in two steps: first the widest cell of each column, header included, then the lines padded
// to those widths. Widths are counted in bytes.
std::string TextTable(const Table& table, const std::string& indent) {
  std::vector<std::size_t> widths(table.headers.size());
  for (std::size_t c = 0; c < widths.size(); ++c) {
    widths[c] = table.headers[c].size();
    for (const Row& row : table.rows) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  // Joins the cells with two spaces and strips trailing blanks, which a left-aligned last column
  // such as "note" would otherwise leave behind on most rows.
  auto line = [&](const Row& row) {
    std::string text = indent;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // This unsigned subtraction cannot wrap, because `widths[c]` is the maximum over the header
      // and every row passed here.
      std::string pad(widths[c] - row[c].size(), ' ');
      text += c ? "  " : "";
      // Numeric cells get their padding in front so that the digits line up: in a column four
      // wide, "12" becomes two spaces and then 12.
      text += table.numeric[c] ? pad + row[c] : row[c] + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  };
  line(table.headers);
  for (const Row& row : table.rows) line(row);
  return out;
}

// A bare pipe would end the table cell early, so "a|b" is written as "a\|b". The headings in
// RenderMarkdown pass through here as well.
std::string MarkdownCell(const std::string& text) {
  std::string cell;
  for (char c : text) cell += c == '|' ? std::string("\\|") : std::string(1, c);
  return cell;
}

std::string MarkdownTable(const Table& table) {
  std::string out = "|";
  for (const std::string& h : table.headers) out.append(" ").append(MarkdownCell(h)).append(" |");
  out += "\n|";
  // The colon at the right end of the dashes is Markdown's mark for a right-aligned column.
  for (bool numeric : table.numeric) out += numeric ? "---:|" : "---|";
  out += "\n";
  for (const Row& row : table.rows) {
    out += "|";
    for (const std::string& cell : row) out.append(" ").append(MarkdownCell(cell)).append(" |");
    out += "\n";
  }
  return out;
}

// The detail of one folder, as label and text pairs.
std::vector<std::pair<std::string, std::string>> Detail(const Report& report, std::size_t i) {
  const RunFolder& f = report.folders[i];
  const Summary& s = report.summaries[i];
  std::vector<std::pair<std::string, std::string>> lines;
  lines.push_back({"runs", std::to_string(f.runs.size()) + " of " +
                               std::to_string(kScheduleRuns) +
                               (f.complete ? ", complete" : ", partial (an interrupted run)") +
                               "; " + MatrixName(f.mtype) + " matrix, " + Samples(f)});
  if (f.machine.present) lines.push_back({"machine", MachineLine(f.machine)});
  // Without a headline run there are no medians to report, so the per store, passes and stability
  // lines are left out rather than filled with dashes.
  if (s.rate.count == 0) {
    lines.push_back({"headline", "none: no run of " + std::to_string(kHeadlineLoops) +
                                     " loops or more"});
    return lines;
  }
  lines.push_back({"headline", Figure3(s.rate.median) + " GFLOPS, the median of " +
                                   std::to_string(s.rate.count) + " runs of " +
                                   std::to_string(kHeadlineLoops) + " loops or more (MAD " +
                                   Figure3(s.rate.mad) + ", min " + Figure3(s.rate.min) +
                                   ", max " + Figure3(s.rate.max) + ")"});
  lines.push_back({"per store", Figure3(s.ns_per_store.median) + " ns (MAD " +
                                    Figure3(s.ns_per_store.mad) + ", min " +
                                    Figure3(s.ns_per_store.min) + ", max " +
                                    Figure3(s.ns_per_store.max) + ")"});
  lines.push_back({"passes", "pass 1 " + Figure3(s.first_pass) + " GFLOPS, passes 2 to 5 " +
                                 Figure3(s.later_passes) + " GFLOPS"});
  // Both figures are fractions and are multiplied by 100 for display: a robust CV of 0.0123 prints
  // as 1.2%. An unstable folder shows the reason kept in its summary instead.
  lines.push_back({"stability", s.stable ? "stable: every run within " +
                                               Printf("%.0f%%", kExtremeLimit * 100) +
                                               " of the median, robust CV " +
                                               Printf("%.1f%%", s.robust_cv * 100)
                                         : s.stability});
  // The empty label marks a continuation of the stability line. RenderText pads it to blanks so
  // the advice lines up below, and RenderMarkdown leaves out the bold label.
  if (!s.stable && s.rate.count > 0) lines.push_back({"", StabilityAdvice()});
  return lines;
}

// Beyond `kFewFolders` the per-folder blocks are dropped, and both renderers then print the
// ranking table in their place.
bool ShowDetail(const Report& report) { return report.folders.size() <= kFewFolders; }

std::string RenderText(const Report& report) {
  std::string out;
  if (ShowDetail(report)) {
    for (std::size_t i : report.order) {
      out += report.folders[i].path + " (" + report.folders[i].name + ")\n";
      for (const auto& [label, text] : Detail(report, i)) {
        std::string padded = label;
        // Brings every label to 11 characters so the texts start in one column. A longer label
        // would be cut; the longest in use have nine, which leaves two spaces.
        padded.resize(11, ' ');
        out += "  " + padded + text + "\n";
      }
      out += TextTable(LoopCountTable(report.summaries[i]), "  ") + "\n";
    }
  }
  // A single folder needs no ranking when its detail is already printed. If the detail was
  // suppressed, the table must appear, or the folders would not be shown at all.
  if (report.folders.size() > 1 || !ShowDetail(report)) {
    out += "Runs by headline (" + std::to_string(report.folders.size()) + " folders";
    // The legend for OUTLIER is printed from three folders upwards.
    if (report.folders.size() >= 3)
      out += "; OUTLIER: more than " + Printf("%.1f", kOutlierZ) +
             " robust z-scores from the median of its matrix type";
    out += ")\n" + TextTable(FolderTable(report), "  ");
  }
  // `baseline` is optional and holds an index into `folders`, so it must be tested before it is
  // dereferenced.
  if (report.baseline) {
    const RunFolder& b = report.folders[*report.baseline];
    out += "\nAgainst the baseline " + b.path + " (" + b.name + ", " +
           Figure3(report.summaries[*report.baseline].rate.median) +
           " GFLOPS): Mann-Whitney U over the runs of " + std::to_string(kHeadlineLoops) +
           " loops or more, two-sided, level " + Printf("%g", report.alpha) + "\n" +
           TextTable(ComparisonTable(report), "  ");
  }
  return out;
}

// Prints the same sections under the same conditions as RenderText; a change to what one of them
// shows usually belongs in the other too.
std::string RenderMarkdown(const Report& report) {
  std::string out;
  if (ShowDetail(report)) {
    for (std::size_t i : report.order) {
      out += "## " + MarkdownCell(report.folders[i].path) + " (" +
             MarkdownCell(report.folders[i].name) + ")\n\n";
      for (const auto& [label, text] : Detail(report, i))
        out += "- " + (label.empty() ? "" : "**" + label + "**: ") + text + "\n";
      // The blank line before the table ends the bullet list; without it the table's first row
      // would be read as more text of the last bullet.
      out.append("\n").append(MarkdownTable(LoopCountTable(report.summaries[i]))).append("\n");
    }
  }
  if (report.folders.size() > 1 || !ShowDetail(report))
    out.append("## Runs by headline\n\n").append(MarkdownTable(FolderTable(report))).append("\n");
  if (report.baseline)
    out += "## Against the baseline " + MarkdownCell(report.folders[*report.baseline].path) +
           "\n\nMann-Whitney U, two-sided, level " + Printf("%g", report.alpha) + ".\n\n" +
           MarkdownTable(ComparisonTable(report)) + "\n";
  return out;
}

// A field holding a comma, a quote or a line break is wrapped in quotes, with inner quotes
// doubled: a "b", c becomes "a ""b"", c". Other text passes unchanged.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Machine-readable numbers: plenty of digits, empty for none.
std::string CsvNumber(double value) {
  // Has to be tested before Printf is reached, which would write a dash into a column meant for
  // numbers.
  if (std::isnan(value)) return "";
  if (std::isinf(value)) return "Inf";
  // Six significant digits, not six decimals: 1234.5678 becomes 1234.57.
  return Printf("%.6g", value);
}

// The columns are the same with or without a baseline, so files from different reports can be read
// alike. The cells of each row are matched to the headers by position alone, so any new column
// must be added at the same place in both.
std::string RenderCsv(const Report& report) {
  Row headers = {"rank", "machine", "folder", "matrix", "samples", "runs", "complete",
                 "gflops_median", "gflops_mad", "gflops_min", "gflops_max", "robust_cv",
                 "ns_per_store_median", "ns_per_store_mad", "pass1_gflops",
                 "passes2to5_gflops", "stable", "robust_z", "outlier"};
  for (int i = 0; i < kLoopCountsPerPass; ++i)
    headers.push_back("gflops_" + std::to_string(ScheduledLoopCount(i)) + "_loops");
  // The comparison columns must stay last: a row without a comparison is filled up by lengthening
  // it to the header's size, which adds blanks at the end.
  for (const char* h : {"ratio", "u", "p_value", "test", "verdict"}) headers.push_back(h);
  std::string out;
  auto line = [&](const Row& row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) out += ',';
      out += CsvField(row[c]);
    }
    out += "\r\n";
  };
  line(headers);
  int rank = 0;
  for (std::size_t i : report.order) {
    const RunFolder& f = report.folders[i];
    const Summary& s = report.summaries[i];
    Row row = {std::to_string(++rank), f.name, f.path, MatrixName(f.mtype),
               f.dinfo == 1 ? "yes" : f.dinfo == 2 ? "no" : "",
               std::to_string(f.runs.size()), f.complete ? "yes" : "no",
               CsvNumber(s.rate.median), CsvNumber(s.rate.mad), CsvNumber(s.rate.min),
               CsvNumber(s.rate.max), CsvNumber(s.robust_cv), CsvNumber(s.ns_per_store.median),
               CsvNumber(s.ns_per_store.mad), CsvNumber(s.first_pass),
               CsvNumber(s.later_passes), s.stable ? "yes" : "no",
               CsvNumber(report.fleet[i].z), report.fleet[i].outlier ? "yes" : "no"};
    // Walks the schedule rather than the folder's own loop counts, so a count that a partial
    // folder lacks leaves an empty cell and the later medians keep their columns.
    for (int k = 0; k < kLoopCountsPerPass; ++k) {
      std::string median;
      for (const LoopCountMedian& l : s.loop_counts)
        if (l.loop_count == ScheduledLoopCount(k)) median = CsvNumber(l.median);
      row.push_back(median);
    }
    // Stays null for the baseline's own row, and for every row when no baseline was chosen.
    const Comparison* c = nullptr;
    for (const Comparison& candidate : report.comparisons)
      if (candidate.other == i) c = &candidate;
    if (c)
      for (const std::string& cell :
           {CsvNumber(c->ratio), CsvNumber(c->test.u), CsvNumber(c->test.p),
            std::string(c->test.exact ? "exact" : "normal"), c->verdict})
        row.push_back(cell);
    else
      row.resize(headers.size());
    line(row);
  }
  return out;
}

// JSON can express neither NaN nor infinity, so both become null and a reader cannot tell them
// apart.
nlohmann::json Number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json SpreadJson(const Spread& s) {
  // nlohmann turns a braced list into an object when each item is a pair starting with a string;
  // otherwise it would become an array.
  return {{"count", s.count}, {"median", Number(s.median)}, {"mad", Number(s.mad)},
          {"min", Number(s.min)}, {"max", Number(s.max)}};
}

std::string RenderJson(const Report& report) {
  nlohmann::json folders = nlohmann::json::array();
  int rank = 0;
  for (std::size_t i : report.order) {
    const RunFolder& f = report.folders[i];
    const Summary& s = report.summaries[i];
    nlohmann::json loops = nlohmann::json::array(), runs = nlohmann::json::array();
    for (const LoopCountMedian& l : s.loop_counts)
      loops.push_back({{"loop_count", l.loop_count}, {"runs", l.runs},
                       {"median_gflops", Number(l.median)}});
    // An infinite rate (the clock did not advance) is null: JSON has no infinity.
    for (const Run& r : f.runs)
      runs.push_back({{"loop_count", r.loop_count}, {"pass", r.pass},
                      {"seconds", ToDouble(r.seconds)}, {"gflops", Number(ToDouble(r.rate))}});
    // The library's default object type sorts its keys, so they are not written in this order.
    // Unknown samples, the stability reason of a stable folder and an absent machine are null.
    // `machine.raw` must hold valid JSON whenever `present` is set, since `parse` throws
    // otherwise.
    nlohmann::json entry = {
        {"rank", ++rank},
        {"folder", f.path},
        {"machine_name", f.name},
        {"matrix", MatrixName(f.mtype)},
        {"samples", f.dinfo == 1 ? nlohmann::json(true)
                                 : f.dinfo == 2 ? nlohmann::json(false) : nlohmann::json()},
        {"complete", f.complete},
        {"gflops", SpreadJson(s.rate)},
        {"ns_per_store", SpreadJson(s.ns_per_store)},
        {"robust_cv", Number(s.robust_cv)},
        {"pass1_gflops", Number(s.first_pass)},
        {"passes2to5_gflops", Number(s.later_passes)},
        {"loop_counts", loops},
        {"stable", s.stable},
        {"stability", s.stable ? nlohmann::json() : nlohmann::json(s.stability)},
        {"robust_z", Number(report.fleet[i].z)},
        {"outlier", report.fleet[i].outlier},
        {"machine", f.machine.present ? nlohmann::json::parse(f.machine.raw) : nlohmann::json()},
        {"runs", runs}};
    folders.push_back(std::move(entry));
  }
  nlohmann::json comparisons = nlohmann::json::array();
  for (const Comparison& c : report.comparisons)
    comparisons.push_back({{"baseline", report.folders[c.baseline].path},
                           {"folder", report.folders[c.other].path},
                           {"ratio", Number(c.ratio)},
                           {"u", c.test.u},
                           {"n_baseline", c.test.n1},
                           {"n_folder", c.test.n2},
                           {"p_value", Number(c.test.p)},
                           {"test", c.test.exact ? "exact" : "normal"},
                           {"verdict", c.verdict}});
  // Of the four formats, JSON alone carries the refused folders.
  nlohmann::json refused = nlohmann::json::array();
  for (const Refusal& r : report.refused)
    refused.push_back({{"folder", r.path}, {"message", r.message}});
  // The thresholds travel with the results, so a reader can tell what the outlier flags and
  // verdicts were measured against. Without a baseline, `comparisons` is an empty array rather
  // than a missing key.
  nlohmann::json out = {{"headline_loops", kHeadlineLoops},
                        {"alpha", report.alpha},
                        {"outlier_z", kOutlierZ},
                        {"folders", folders},
                        {"comparisons", comparisons},
                        {"refused", refused}};
  // `dump` throws on strings that are not valid UTF-8, so paths, names and messages must be valid
  // by the time they get here.
  return out.dump(2) + "\n";
}

}  // namespace

std::string Figure3(double value) { return Printf("%.3f", value); }

// Derives everything the renderers need from the folders, the baseline and alpha, and so must run
// before Render and again after any of these change. Summaries come first because the fleet
// scores, the ranking and the comparisons all read them.
void Analyze(Report& report) {
  report.summaries.clear();
  for (const RunFolder& f : report.folders) report.summaries.push_back(Summarize(f));
  report.fleet = FleetScores(report.folders, report.summaries);
  report.order.resize(report.folders.size());
  // Sorting moves these indices and not the folders, so `baseline`, `Comparison::other` and the
  // parallel vectors stay valid.
  for (std::size_t i = 0; i < report.order.size(); ++i) report.order[i] = i;
  // Fastest first; folders without a headline last, in the order they were read.
  std::stable_sort(report.order.begin(), report.order.end(), [&](std::size_t a, std::size_t b) {
    // NaN needs its own rule: with a plain x > y it would tie with every number, and the sort
    // would have no consistent order. Medians of 2, NaN and 5 give the order 2, 0, 1.
    const double x = report.summaries[a].rate.median, y = report.summaries[b].rate.median;
    if (std::isnan(y)) return !std::isnan(x);
    return !std::isnan(x) && x > y;
  });
  // Cleared even without a baseline, so that results of an earlier call do not linger.
  report.comparisons.clear();
  if (report.baseline)
    for (std::size_t i : report.order)
      if (i != *report.baseline)
        report.comparisons.push_back(
            Compare(report.folders, report.summaries, *report.baseline, i, report.alpha));
}

// Text is also the fallback: its case leaves the switch, and any value not listed ends at the same
// return.
std::string Render(const Report& report, Format format) {
  switch (format) {
    case Format::kJson: return RenderJson(report);
    case Format::kCsv: return RenderCsv(report);
    case Format::kMarkdown: return RenderMarkdown(report);
    case Format::kText: break;
  }
  return RenderText(report);
}

}  // namespace report
