// The readable text, the report's default output: aligned tables, lines of detail.
#include "report/write/formats.hpp"
#include "report/write/tables.hpp"

#include <algorithm>
#include <cmath>

namespace report {
namespace {

std::string TextTable(const Table& table, const std::string& indent) {
  std::vector<std::size_t> widths(table.Headers.size());
  for (std::size_t c = 0; c < widths.size(); ++c) {
    widths[c] = table.Headers[c].size();
    for (const Row& row : table.Rows) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  // Each line laid out in place, its trailing blanks taken off.
  auto line = [&](const Row& row) {
    const std::size_t start = out.size();
    out += indent;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::size_t pad = widths[c] - row[c].size();
      if (c) out += "  ";
      if (table.Numeric[c])
        out.append(pad, ' ').append(row[c]);
      else
        out.append(row[c]).append(pad, ' ');
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out += '\n';
  };
  line(table.Headers);
  for (const Row& row : table.Rows) line(row);
  return out;
}

}  // namespace

std::string RenderText(const Report& report) {
  std::string out;
  if (ShowDetail(report)) {
    for (std::size_t i : report.Order) {
      out += report.Folders[i].Path + " (" + report.Folders[i].Name + ")\n";
      for (const auto& [label, text] : Detail(report, i)) {
        std::string padded = label;
        padded.resize(11, ' ');
        out += "  " + padded + text + "\n";
      }
      out += TextTable(LoopCountTable(report.Summaries[i]), "  ") + "\n";
    }
  }
  if (report.Folders.size() > 1 || !ShowDetail(report)) {
    out += "Runs by headline (" + std::to_string(report.Folders.size()) + " folders";
    if (report.Folders.size() >= 3)
      out += "; OUTLIER: more than " + PrintNumber(OutlierZ, 1) +
             " robust z-scores from the median of the machines like it (one matrix type, one "
             "last-level cache and TLB reach)";
    out += ")\n" + TextTable(FolderTable(report), "  ");
    if (!ShowSeries(report))
      for (const std::string& note : SeriesNotes(report)) out += "  " + note + "\n";
  }
  if (ShowSeries(report)) {
    out += "\nSeries. " + SeriesLegend(report) + ".\n" + TextTable(SeriesTable(report), "  ");
    for (const std::string& note : SeriesNotes(report)) out += "  " + note + "\n";
  }
  if (report.Baseline) {
    const Series& b = report.SeriesList[*report.Baseline];
    out += "\nAgainst the baseline " + SeriesName(report, *report.Baseline) + ", " +
           std::to_string(b.Folders.size()) + (b.Folders.size() == 1 ? " run, " : " runs, ") +
           PrintNumber(b.Headlines.empty() ? NAN : b.Figure) + " GFLOPS. " +
           ComparisonLegend(report) + ".\n" + TextTable(ComparisonTable(report), "  ");
    for (const std::string& note : ComparisonNotes(report)) out += "  " + note + "\n";
  }
  return out + SeriesOrderText(report);
}

}  // namespace report
