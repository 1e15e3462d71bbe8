// One self-contained HTML page to share: the text report's detail and tables, the fleet's table
// sortable by any column and filterable by matrix type, the outliers marked, each machine's
// description, and the chart inline. No network: the style, the SVG and a little script are in
// the page. Every name from a folder is escaped; the script reads the table from the page itself
// and holds no data.
#include <cmath>
#include <set>

#include "report/write/chart.hpp"
#include "report/write/formats.hpp"
#include "report/write/markup.hpp"
#include "report/write/tables.hpp"
#include "version/version.hpp"

namespace report {
namespace {

constexpr const char* kStyle = R"(
:root { --ink: #1d2329; --muted: #5b6670; --rule: #d9dee3; --head: #f2f4f6; --bad: #b00020;
        --bad-bg: #fde0dd; --good: #2a7a2a; --warn: #8a4b00; }
* { box-sizing: border-box; }
body { font: 15px/1.45 "DejaVu Sans", Arial, sans-serif; color: var(--ink); margin: 0 auto;
       max-width: 1320px; padding: 24px 28px 60px; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 19px; margin: 32px 0 8px; border-bottom: 1px solid var(--rule);
     padding-bottom: 4px; }
h3 { font-size: 16px; margin: 22px 0 6px; }
p.lead, .muted { color: var(--muted); }
dl.detail { display: grid; grid-template-columns: 8em 1fr; gap: 2px 12px; margin: 8px 0 12px; }
dl.detail dt { color: var(--muted); }
dl.detail dd { margin: 0; }
table { border-collapse: collapse; margin: 8px 0 16px; font-size: 13.5px; }
th, td { padding: 3px 7px; border-bottom: 1px solid var(--rule); text-align: left;
         vertical-align: top; }
td { overflow-wrap: anywhere; }
td.folder { white-space: normal; overflow-wrap: anywhere; min-width: 8em; }
td.machine { white-space: normal; overflow-wrap: anywhere; min-width: 9em; max-width: 22em; }
th { background: var(--head); font-weight: 600; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.fleet th { cursor: pointer; user-select: none; position: sticky; top: 0; }
table.fleet th:hover { background: #e3e7eb; }
th[aria-sort="ascending"]::after { content: " \25B2"; font-size: 10px; }
th[aria-sort="descending"]::after { content: " \25BC"; font-size: 10px; }
td .about { display: block; color: var(--muted); font-size: 11.5px; white-space: nowrap;
            overflow: hidden; text-overflow: ellipsis; }
.folder-detail { display: grid; grid-template-columns: minmax(0, 1fr) auto; gap: 0 28px;
                 align-items: start; }
@media (max-width: 900px) { .folder-detail { grid-template-columns: 1fr; } }
tr.outlier td { background: var(--bad-bg); }
tr.outlier td.note, .unstable, .verdict-slower { color: var(--bad); font-weight: 600; }
.verdict-faster { color: var(--good); font-weight: 600; }
.verdict-warned, p.answer-line.warned { color: var(--warn); font-weight: 600; }
td.warnings, ul.warnings { color: var(--warn); }
p.answer-line { font-weight: 600; margin: 6px 0 2px; }
ul.warnings { margin: 0 0 8px; }
.controls { margin: 6px 0; display: flex; gap: 18px; align-items: center; flex-wrap: wrap; }
.chart { content-visibility: auto; contain-intrinsic-size: auto 960px; }
.chart svg { max-width: 100%; height: auto; display: block; border: 1px solid var(--rule); }
.answer p { margin: 6px 0; }
ul.refused { color: var(--bad); }
footer { margin-top: 36px; color: var(--muted); font-size: 12px; }
@media print {
  @page { margin: 14mm; }
  body { max-width: none; padding: 0; font-size: 10.5pt; }
  .controls, .noprint { display: none; }
  table { font-size: 8.5pt; width: 100%; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; }
  table.fleet th { position: static; cursor: auto; }
  th[aria-sort]::after { content: ""; }
  tr.outlier td, th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  tr[hidden] { display: table-row; }
  h2 { break-after: avoid; }
  .chart { break-inside: avoid; content-visibility: visible; }
  .folder-detail { grid-template-columns: 1fr auto; }
  .chart svg { border: none; max-height: 240mm; width: auto; }
}
)";

// Sorts the fleet's table by the column clicked (again: the other way), numbers as numbers and
// "-" last; the select shows the rows of one matrix type. Reads the rows from the page.
constexpr const char* kScript = R"(
(function () {
  var table = document.getElementById("fleet");
  if (!table) return;
  var body = table.tBodies[0], heads = table.tHead.rows[0].cells;
  function key(cell, numeric) {
    var text = cell.getAttribute("data-sort") || cell.textContent;
    if (!numeric) return text.toLowerCase();
    if (text === "Inf") return Infinity;
    var value = parseFloat(text);
    return isNaN(value) ? null : value;
  }
  function sortBy(column) {
    var head = heads[column], numeric = head.classList.contains("n");
    var descending = head.getAttribute("aria-sort") === "ascending";
    var rows = Array.prototype.slice.call(body.rows).map(function (row, index) {
      return { row: row, key: key(row.cells[column], numeric), index: index };
    });
    rows.sort(function (a, b) {
      if (a.key === b.key) return a.index - b.index;
      if (a.key === null) return 1;
      if (b.key === null) return -1;
      var order = a.key < b.key ? -1 : 1;
      return descending ? -order : order;
    });
    var fragment = document.createDocumentFragment();
    rows.forEach(function (r) { fragment.appendChild(r.row); });
    body.appendChild(fragment);
    for (var i = 0; i < heads.length; ++i) heads[i].removeAttribute("aria-sort");
    head.setAttribute("aria-sort", descending ? "descending" : "ascending");
  }
  for (var i = 0; i < heads.length; ++i)
    heads[i].addEventListener("click", sortBy.bind(null, i));
  var select = document.getElementById("matrix"), shown = document.getElementById("shown");
  function filter() {
    var count = 0;
    for (var i = 0; i < body.rows.length; ++i) {
      var row = body.rows[i];
      row.hidden = select.value !== "" && row.getAttribute("data-matrix") !== select.value;
      if (!row.hidden) ++count;
    }
    shown.textContent = count + " of " + body.rows.length + " shown";
  }
  if (select) { select.addEventListener("change", filter); filter(); }
})();
)";

void Cell(std::string& out, const char* tag, const std::string& text, bool numeric,
          const std::string& extra = "") {
  out += std::string("<") + tag + (numeric ? " class=\"n\"" : "") + extra + ">" +
         MarkupEscaped(text) +
         "</" + tag + ">";
}

std::string PlainTable(const Table& table, const char* classes = "") {
  std::string out = std::string("<table class=\"") + classes + "\"><thead><tr>";
  for (std::size_t c = 0; c < table.Headers.size(); ++c)
    Cell(out, "th", table.Headers[c], table.Numeric[c]);
  out += "</tr></thead><tbody>\n";
  for (const Row& row : table.Rows) {
    out += "<tr>";
    for (std::size_t c = 0; c < row.size(); ++c) Cell(out, "td", row[c], table.Numeric[c]);
    out += "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

std::string DetailList(const Report& report, std::size_t i) {
  std::string out = "<dl class=\"detail\">";
  for (const auto& [label, text] : Detail(report, i)) {
    const bool unstable = label == "stability" && !report.Summaries[i].Stable;
    out += "<dt>" + MarkupEscaped(label) + "</dt><dd" +
           (unstable ? " class=\"unstable\"" : "") + ">" +
           MarkupEscaped(text) + "</dd>";
  }
  return out + "</dl>\n";
}

// The part of the folders' paths that all of them share, up to a separator: a fleet's folder.
std::string CommonFolder(const Report& report) {
  if (report.Folders.size() < 2) return "";
  std::string prefix = report.Folders[0].Path;
  for (const RunFolder& f : report.Folders) {
    std::size_t k = 0;
    while (k < prefix.size() && k < f.Path.size() && prefix[k] == f.Path[k]) ++k;
    prefix.resize(k);
  }
  const std::size_t separator = prefix.find_last_of("/\\");
  return separator == std::string::npos ? "" : prefix.substr(0, separator + 1);
}

// The folders' table, a row a folder in headline order, with the machine's description under its
// name and the matrix type on the row for the filter; added to the page as it is made, as a fleet
// makes it the page's bulk.
void AddFleetTable(const Report& report, std::string& out) {
  const Table table = FolderTable(report);
  std::size_t machine = std::string::npos, folder = machine, note = machine;  // none yet
  for (std::size_t c = 0; c < table.Headers.size(); ++c) {
    if (table.Headers[c] == "machine") machine = c;
    if (table.Headers[c] == "folder") folder = c;
    if (table.Headers[c] == "note") note = c;
  }
  std::set<int> types;
  for (const RunFolder& f : report.Folders) types.insert(f.Mtype);
  const std::string common = CommonFolder(report);
  out.reserve(out.size() + 1024 * (table.Rows.size() + 1));  // a row takes some 900 bytes
  if (!common.empty())
    out += "<p class=\"muted\">The folders are in " + MarkupEscaped(common) + ".</p>\n";
  out += "<div class=\"controls\">";
  if (types.size() > 1) {  // a filter where there is something to filter
    out += "<label>matrix type <select id=\"matrix\"><option value=\"\">all</option>";
    for (int type : types)
      out += "<option value=\"" + MarkupEscaped(MatrixName(type)) + "\">" +
             MarkupEscaped(MatrixName(type)) + "</option>";
    out += "</select></label><span id=\"shown\" class=\"muted\"></span>";
  }
  out += "<span class=\"muted\">Click a column's heading to sort by it.</span></div>\n";
  out += "<table id=\"fleet\" class=\"fleet\"><thead><tr>";
  for (std::size_t c = 0; c < table.Headers.size(); ++c)
    Cell(out, "th", table.Headers[c], table.Numeric[c], " scope=\"col\"");
  out += "</tr></thead><tbody>\n";
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    const std::size_t i = report.Order[r];
    const RunFolder& f = report.Folders[i];
    out += "<tr data-matrix=\"" + MarkupEscaped(MatrixName(f.Mtype)) + "\"" +
           (report.Fleet[i].Outlier ? " class=\"outlier\"" : "") + ">";
    for (std::size_t c = 0; c < table.Rows[r].size(); ++c) {
      const std::string& text = table.Rows[r][c];
      if (c == machine && f.Machine.Present) {
        // The description in a line under the name, cut to the column (on paper too, where
        // whole it would take five lines a machine); whole on hover.
        std::string line = MachineLine(f.Machine);
        if (line.rfind(f.Machine.Host + ", ", 0) == 0) line.erase(0, f.Machine.Host.size() + 2);
        const std::string about = MarkupEscaped(line);
        out += "<td class=\"machine\" data-sort=\"" + MarkupEscaped(text) + "\">" +
               MarkupEscaped(text) +
               "<span class=\"about\" title=\"" + about + "\">" + about + "</span></td>";
      } else if (c == folder) {
        out += "<td class=\"folder\" title=\"" + MarkupEscaped(text) + "\">" +
               MarkupEscaped(text.substr(common.size())) + "</td>";
      } else {
        Cell(out, "td", text, table.Numeric[c], c == note ? " class=\"note\"" : "");
      }
    }
    out += "</tr>\n";
  }
  out += "</tbody></table>\n";
}

// The comparisons' table, each verdict with its warnings beside it: a verdict is green only
// when nothing stands against it, else in the warning colour.
std::string Verdicts(const Report& report) {
  Table table = ComparisonTable(report);
  table.Headers.push_back("warnings");
  table.Numeric.push_back(false);
  for (std::size_t k = 0; k < table.Rows.size(); ++k)
    table.Rows[k].push_back(WarningsText(report.Comparisons[k]));
  std::string out = "<table><thead><tr>";
  for (std::size_t c = 0; c < table.Headers.size(); ++c)
    Cell(out, "th", table.Headers[c], table.Numeric[c]);
  out += "</tr></thead><tbody>\n";
  for (std::size_t k = 0; k < table.Rows.size(); ++k) {
    const Row& row = table.Rows[k];
    const bool warned = !report.Comparisons[k].Warnings.empty();
    out += "<tr>";
    for (std::size_t c = 0; c < row.size(); ++c) {
      const bool verdict = table.Headers[c] == "verdict";
      std::string attributes;
      if (table.Headers[c] == "warnings") attributes = " class=\"warnings\"";
      else if (verdict && (row[c] == "faster" || row[c] == "slower"))
        attributes = warned ? " class=\"verdict-warned\"" : " class=\"verdict-" + row[c] + "\"";
      Cell(out, "td", row[c], table.Numeric[c], attributes);
    }
    out += "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

std::string Sentences(const std::vector<std::string>& sentences) {
  std::string out;
  for (const std::string& sentence : sentences) out += "<p>" + MarkupEscaped(sentence) + "</p>\n";
  return out;
}

// Without a baseline, the answer in a sentence: the one run's headline, or the fastest and the
// slowest of several and the outliers.
std::string Headlines(const Report& report) {
  auto headline = [&](std::size_t i) {
    return report.Folders[i].Name + " (" + report.Folders[i].Path + ") " +
           PrintNumber(report.Summaries[i].Rate.Count ? report.Summaries[i].Rate.Median : NAN) +
           " GFLOPS";
  };
  if (report.Order.size() == 1)
    return "Headline: " + headline(report.Order[0]) + "; " +
           StabilitySentence(report.Summaries[report.Order[0]]);
  int outliers = 0;
  for (std::size_t i : report.Order) outliers += report.Fleet[i].Outlier;
  return "Fastest " + headline(report.Order.front()) + ", slowest " +
         headline(report.Order.back()) + "; " +
         std::to_string(outliers) + (outliers == 1 ? " outlier." : " outliers.");
}

std::string InlineChart(const Report& report) {
  std::string svg = RenderChart(report);
  if (svg.rfind("<?xml", 0) == 0) svg.erase(0, svg.find('\n') + 1);  // not inside HTML
  return "<div class=\"chart\">" + svg + "</div>\n";
}

// The chart; for a fleet or series of both matrix types, one a type, as their rates do not
// compare: the analysis of each type's folders alone (Report::Parts) is theirs in the whole
// fleet (scores and series are within a type).
std::string Charts(const Report& report) {
  // A panel a folder (a few folders, no series) needs no split.
  bool series = false;
  for (const Series& s : report.SeriesList) series = series || s.Folders.size() > 1;
  const bool panels = !series && report.Folders.size() <= FewFolders;
  if (panels || report.Parts.empty()) return "<h2>Chart</h2>\n" + InlineChart(report);
  std::string out = "<h2>Charts</h2>\n";
  for (const Report& part : report.Parts)
    out += "<h3>" + MarkupEscaped(MatrixName(part.Folders[0].Mtype)) + "</h3>\n" +
           InlineChart(part);
  return out;
}

}  // namespace

std::string RenderHtml(const Report& report) {
  const std::size_t n = report.Folders.size();
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // Nothing outside the page may load: no script, style, font, picture or request.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
      "<title>MALVORINE: " +
      (n == 1 ? MarkupEscaped(report.Folders[0].Name) : std::to_string(n) + " run folders") +
      "</title>\n<style>" + kStyle + "</style></head><body>\n";
  out += "<h1>MALVORINE results</h1>\n<p class=\"lead\">" + std::to_string(n) + " run folder" +
         (n == 1 ? "" : "s") + "; the headline is the median rate of the runs of " +
         std::to_string(HeadlineLoops) + " loops or more.</p>\n";
  if (!report.Refused.empty()) {
    out += "<h2>Refused</h2>\n<ul class=\"refused\">";
    for (const Refusal& refusal : report.Refused)
      out += "<li>" + MarkupEscaped(refusal.Message) + "</li>";
    out += "</ul>\n";
  }
  // The answer first: its lines with their warnings, the verdicts against the baseline, or the
  // headlines, and the chart; the long tables after them.
  out += "<section class=\"answer-lines\">\n";
  for (const AnswerLine& line : AnswerLines(report)) {
    out += std::string("<p class=\"answer-line") + (line.Warnings.empty() ? "" : " warned") +
           "\">" + MarkupEscaped(line.Text) + "</p>\n";
    if (line.Warnings.empty()) continue;
    out += "<ul class=\"warnings\">";
    for (const std::string& warning : line.Warnings)
      out += "<li>" + MarkupEscaped(warning) + "</li>";
    out += "</ul>\n";
  }
  out += "</section>\n";
  if (report.Baseline) {
    const Series& b = report.SeriesList[*report.Baseline];
    out += "<section class=\"answer\"><h2>Against the baseline " +
           MarkupEscaped(SeriesName(report, *report.Baseline)) + "</h2>\n<p>" +
           std::to_string(b.Folders.size()) + (b.Folders.size() == 1 ? " run, " : " runs, ") +
           PrintNumber(b.Headlines.empty() ? NAN : b.Figure) + " GFLOPS: " +
           MarkupEscaped(ComparisonLegend(report)) + ".</p>\n" + Verdicts(report) +
           Sentences(ComparisonNotes(report)) + "</section>\n";
  } else if (!report.Order.empty()) {
    out += "<section class=\"answer\">" + Sentences({Headlines(report)}) + "</section>\n";
  }
  out += Charts(report);
  if (ShowDetail(report))
    for (std::size_t i : report.Order) {
      out += "<h2>" + MarkupEscaped(report.Folders[i].Path) + " (" +
             MarkupEscaped(report.Folders[i].Name) +
             ")</h2>\n<div class=\"folder-detail\">" + DetailList(report, i) +
             PlainTable(LoopCountTable(report.Summaries[i])) + "</div>\n";
    }
  if (n > 1 || !ShowDetail(report)) {
    out += "<h2>Runs by headline</h2>\n<p class=\"muted\">" + std::to_string(n) + " folders";
    if (n >= 3)
      out += "; OUTLIER: more than " + PrintNumber(OutlierZ, 1) +
             " robust z-scores from the median of its matrix type (rows marked)";
    out += ".</p>\n";
    AddFleetTable(report, out);
  }
  if (ShowSeries(report)) {
    out += "<h2>Series</h2>\n<p class=\"muted\">" + MarkupEscaped(SeriesLegend(report)) +
           ".</p>\n" + PlainTable(SeriesTable(report)) + Sentences(SeriesNotes(report));
  }
  out += std::string("<footer>Made by malvorine-report ") + version::Project + ".</footer>\n";
  out += std::string("<script>") + kScript + "</script>\n</body></html>\n";
  return out;
}

}  // namespace report
