// CSV (RFC 4180): the folders' table alone, one row per folder, with its series' (by number and
// by name) and the comparison's columns.
#include <string_view>

#include "report/write/formats.hpp"
#include "report/write/tables.hpp"

namespace report {
namespace {

using Row = std::vector<std::string>;

// Quoted when it holds a separator or a quote, or begins with the quote that neutralises it.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || text[0] != '\''))
    return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A text cell (a name, a path) that a spreadsheet would take for a formula: a single quote
// before it, inside the quoted cell, which spreadsheets show as text and never run. Number
// cells are never texts, so a negative number stays one.
std::string CsvText(const std::string& text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
    return "'" + text;
  return text;
}

// Machine-readable numbers: plenty of digits, empty for none.
std::string CsvNumber(double value) {
  if (std::isnan(value)) return "";
  if (std::isinf(value)) return "Inf";
  return PrintNumber(value, 6, 'g');
}

}  // namespace

std::string RenderCsv(const Report& report) {
  Row headers = {"rank", "machine", "folder", "matrix", "samples", "runs", "complete",
                 "gflops_median", "gflops_mad", "gflops_min", "gflops_max", "robust_cv",
                 "ns_per_store_median", "ns_per_store_mad", "pass1_gflops",
                 "passes2to5_gflops", "stable", "robust_z", "outlier", "last_level_cache_bytes",
                 "tlb_reach_bytes", "measures", "differs_from_most"};
  for (int i = 0; i < RunsPerPass; ++i)
    headers.push_back("gflops_" + std::to_string(ScheduledLoopCount(i)) + "_loops");
  for (const char* h : {"series", "series_name", "series_runs", "series_gflops", "series_low",
                        "series_high", "between_processes", "within_process", "ratio", "u",
                        "p_value", "test", "verdict", "ratio_low", "ratio_high",
                        "memory_difference", "warnings", "schedule"})
    headers.push_back(h);
  std::string out;
  auto line = [&](const Row& row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) out += ',';
      out += CsvField(row[c]);
    }
    out += "\r\n";
  };
  line(headers);
  // Each series' comparison with the baseline (the last, were there several).
  std::vector<const Comparison*> comparisonOf(report.SeriesList.size(), nullptr);
  for (const Comparison& c : report.Comparisons) comparisonOf[c.Other] = &c;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < report.SeriesList.size(); ++k)
    names.push_back(CsvText(SeriesFolderName(report, k)));
  int rank = 0;
  for (std::size_t i : report.Order) {
    const RunFolder& f = report.Folders[i];
    const Summary& s = report.Summaries[i];
    Row row = {std::to_string(++rank), CsvText(f.Name), CsvText(f.Path), MatrixName(f.Mtype),
               f.Dinfo == 1 ? "yes" : f.Dinfo == 2 ? "no" : "",
               std::to_string(f.Runs.size()), f.Complete ? "yes" : "no",
               CsvNumber(s.Rate.Median), CsvNumber(s.Rate.Mad), CsvNumber(s.Rate.Min),
               CsvNumber(s.Rate.Max), CsvNumber(s.RobustCv), CsvNumber(s.NsPerStore.Median),
               CsvNumber(s.NsPerStore.Mad), CsvNumber(s.FirstPass),
               CsvNumber(s.LaterPasses), s.Stable ? "yes" : "no",
               CsvNumber(report.Fleet[i].Z), report.Fleet[i].Outlier ? "yes" : "no",
               s.Fit.CacheBytes ? std::to_string(*s.Fit.CacheBytes) : "",
               s.Fit.TlbEntries ? std::to_string(*s.Fit.TlbEntries * BasePageBytes) : "",
               Measures(s.Fit), report.Fleet[i].Differs};
    for (int k = 0; k < RunsPerPass; ++k) {
      std::string median;
      for (const LoopCountMedian& l : s.LoopCounts)
        if (l.LoopCount == ScheduledLoopCount(k)) median = CsvNumber(l.Median);
      row.push_back(median);
    }
    const std::size_t si = report.SeriesOf[i];
    const Series& series = report.SeriesList[si];
    for (const std::string& cell :
         {std::to_string(si + 1), names[si], std::to_string(series.Folders.size()),
          series.Headlines.empty() ? std::string() : CsvNumber(series.Figure),
          CsvNumber(series.Low), CsvNumber(series.High), CsvNumber(series.BetweenProcesses),
          CsvNumber(series.WithinProcess)})
      row.push_back(cell);
    const Comparison* c = comparisonOf[si];
    if (c) {
      const bool tested = c->Test.N1 > 0;
      for (const std::string& cell :
           {CsvNumber(c->Interval.Ratio), tested ? CsvNumber(c->Test.U) : std::string(),
            tested ? CsvNumber(c->Test.P) : std::string(),
            std::string(tested ? (c->Test.Exact ? "exact" : "normal") : ""),
            std::string(VerdictText(c->Result)), CsvNumber(c->Interval.Low),
            CsvNumber(c->Interval.High), c->MemoryDifference, CsvText(WarningsText(*c))})
        row.push_back(cell);
    }
    row.resize(headers.size());
    row.back() = series.Schedule;
    line(row);
  }
  return out;
}

}  // namespace report
