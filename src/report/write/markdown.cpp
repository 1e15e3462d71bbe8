// Markdown: the text's tables and detail, as Markdown tables and lists.
#include "report/write/formats.hpp"
#include "report/write/tables.hpp"

namespace report {
namespace {

// A bare pipe would end a table cell early, so it gets a backslash: "a|b" becomes "a\|b". Text
// without a pipe is returned as it came.
std::string MarkdownCell(const std::string& text) {
  if (text.find('|') == std::string::npos) return text;
  std::string cell;
  for (char c : text) {
    if (c == '|') cell += '\\';
    cell += c;
  }
  return cell;
}

std::string MarkdownTable(const Table& table) {
  std::string out = "|";
  for (const std::string& h : table.Headers) out.append(" ").append(MarkdownCell(h)).append(" |");
  out += "\n|";
  // The delimiter row has one entry for each value of Numeric, so Numeric must be as long as
  // Headers or the columns won't match; "---:" sets a column to the right.
  for (bool numeric : table.Numeric) out += numeric ? "---:|" : "---|";
  out += "\n";
  for (const Row& row : table.Rows) {
    out += "|";
    for (const std::string& cell : row) out.append(" ").append(MarkdownCell(cell)).append(" |");
    out += "\n";
  }
  return out;
}

// The comparisons' table with their warnings in a column of their own.
Table WithWarnings(const Report& report, Table table) {
  // Headers, Numeric and the rows grow together. Row k takes the warnings of comparison k, which
  // holds because ComparisonTable adds one row a comparison, in order, and skips none.
  table.Headers.push_back("warnings");
  table.Numeric.push_back(false);
  for (std::size_t k = 0; k < table.Rows.size(); ++k)
    table.Rows[k].push_back(WarningsText(report.Comparisons[k]));
  return table;
}

}  // namespace

std::string RenderMarkdown(const Report& report) {
  std::string out;
  // The answer first, its warnings under each line.
  for (const AnswerLine& line : AnswerLines(report)) {
    out += "**" + MarkdownCell(line.Text) + "**\n";
    for (const std::string& warning : line.Warnings) out += "- " + MarkdownCell(warning) + "\n";
    // The blank line closes the warnings' list; without it the next bold line would be read as
    // part of the last item.
    out += "\n";
  }
  if (ShowDetail(report)) {
    for (std::size_t i : report.Order) {
      out += "## " + MarkdownCell(report.Folders[i].Path) + " (" +
             MarkdownCell(report.Folders[i].Name) + ")\n\n";
      for (const auto& [label, text] : Detail(report, i))
        out += "- " + (label.empty() ? "" : "**" + label + "**: ") + text + "\n";
      out.append("\n").append(MarkdownTable(LoopCountTable(report.Summaries[i]))).append("\n");
    }
  }
  // A lone folder already shown in detail gets no ranking table.
  if (report.Folders.size() > 1 || !ShowDetail(report)) {
    out.append("## Runs by headline\n\n").append(MarkdownTable(FolderTable(report))).append("\n");
    // With a series table the same notes come below that table, so they are written here only when
    // there is none, and thus once.
    if (!ShowSeries(report)) {
      for (const std::string& note : SeriesNotes(report)) out += "- " + MarkdownCell(note) + "\n";
      if (!SeriesNotes(report).empty()) out += "\n";
    }
  }
  if (ShowSeries(report)) {
    out += "## Series\n\n" + SeriesLegend(report) + ".\n\n" +
           MarkdownTable(SeriesTable(report)) + "\n";
    for (const std::string& note : SeriesNotes(report)) out += "- " + MarkdownCell(note) + "\n";
    out += "\n";
  }
  if (report.Baseline) {
    out += "## Against the baseline " + MarkdownCell(SeriesName(report, *report.Baseline)) +
           "\n\n" + ComparisonLegend(report) + ".\n\n" +
           MarkdownTable(WithWarnings(report, ComparisonTable(report))) + "\n";
    for (const std::string& note : ComparisonNotes(report))
      out += "- " + MarkdownCell(note) + "\n";
  }
  return out;
}

}  // namespace report
