// The readable text, the report's default output: the answer first, then aligned tables and
// lines of detail, within TextColumns unless it is laid out wide.
#include "report/write/formats.hpp"
#include "report/write/tables.hpp"

#include <algorithm>
#include <cmath>

namespace report {
namespace {

// A cut of at most `width` bytes that splits no UTF-8 sequence.
std::size_t WholeCharacters(const std::string& text, std::size_t width) {
  std::size_t cut = std::min(width, text.size());
  while (cut > 1 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return cut;
}

// The text in pieces of at most `width` bytes: at a blank, else after a separator of a path,
// else where it must.
std::vector<std::string> Pieces(std::string text, std::size_t width) {
  std::vector<std::string> pieces;
  width = std::max<std::size_t>(width, 4);
  while (text.size() > width) {
    std::size_t cut = text.rfind(' ', width);
    std::size_t next = cut + 1;
    if (cut == std::string::npos || cut == 0) {
      cut = text.find_last_of("/\\", width - 1);
      cut = cut == std::string::npos || cut == 0 ? WholeCharacters(text, width) : cut + 1;
      next = cut;
    }
    pieces.push_back(text.substr(0, cut));
    text.erase(0, next);
  }
  pieces.push_back(std::move(text));
  return pieces;
}

// The table's rows held to `width` columns (0: as wide as they are): the widest column of words
// is narrowed until the table fits, its cells wrapped onto lines of their own.
std::string TableText(const Table& table, const std::string& indent, std::size_t width) {
  const std::size_t n = table.Headers.size();
  std::vector<std::size_t> widths(n);
  for (std::size_t c = 0; c < n; ++c) {
    widths[c] = table.Headers[c].size();
    for (const Row& row : table.Rows) widths[c] = std::max(widths[c], row[c].size());
  }
  auto total = [&] {
    std::size_t sum = indent.size() + 2 * (n ? n - 1 : 0);
    for (std::size_t w : widths) sum += w;
    return sum;
  };
  // Words wrap at their blanks, no narrower than their longest word; names (a folder, a
  // machine) are kept whole while they can, and then break after a separator.
  std::vector<bool> name(n);
  std::vector<std::size_t> least(n, 8);
  for (std::size_t c = 0; c < n; ++c) {
    name[c] = table.Headers[c] == "folder" || table.Headers[c] == "machine";
    if (name[c] || table.Numeric[c]) continue;
    for (const Row& row : table.Rows)
      for (std::size_t start = 0; start < row[c].size();) {
        const std::size_t end = std::min(row[c].find(' ', start), row[c].size());
        least[c] = std::max(least[c], std::min<std::size_t>(end - start, 20));
        start = end + 1;
      }
  }
  // Each step narrows the column that then wraps the fewest cells.
  auto wrapped = [&](std::size_t c, std::size_t to) {
    return std::count_if(table.Rows.begin(), table.Rows.end(),
                         [&](const Row& row) { return row[c].size() > to; });
  };
  for (bool names : {false, true})
    while (width && total() > width) {
      const std::size_t excess = total() - width;
      std::size_t best = n;
      std::ptrdiff_t fewest = 0;
      for (std::size_t c = 0; c < n; ++c) {
        if (table.Numeric[c] || name[c] != names || widths[c] <= least[c]) continue;
        const std::ptrdiff_t cost =
            wrapped(c, widths[c] - std::min(widths[c] - least[c], excess));
        if (best == n || cost < fewest) best = c, fewest = cost;
      }
      if (best == n) break;
      widths[best] -= std::min(widths[best] - least[best], excess);
    }
  std::string out;
  auto line = [&](const Row& row) {
    std::vector<std::vector<std::string>> cells(n);
    std::size_t height = 1;
    for (std::size_t c = 0; c < n; ++c) {
      cells[c] = Pieces(row[c], widths[c]);
      height = std::max(height, cells[c].size());
    }
    for (std::size_t k = 0; k < height; ++k) {
      const std::size_t start = out.size();
      out += indent;
      for (std::size_t c = 0; c < n; ++c) {
        const std::string& cell = k < cells[c].size() ? cells[c][k] : std::string();
        const std::size_t pad = widths[c] - std::min(widths[c], cell.size());
        if (c) out += "  ";
        if (table.Numeric[c])
          out.append(pad, ' ').append(cell);
        else
          out.append(cell).append(pad, ' ');
      }
      while (out.size() > start && out.back() == ' ') out.pop_back();
      out += '\n';
    }
  };
  line(table.Headers);
  for (const Row& row : table.Rows) line(row);
  return out;
}

}  // namespace

std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent,
                    const std::string& hang) {
  if (!width) return indent + text + "\n";
  std::string out;
  const std::size_t room = width > hang.size() + 20 ? width - hang.size() : 20;
  std::vector<std::string> pieces = Pieces(text, width > indent.size() + 20 ? width - indent.size()
                                                                           : 20);
  // The first piece at `indent`, the rest again at `hang`'s width.
  out += indent + pieces[0] + "\n";
  std::string rest;
  for (std::size_t k = 1; k < pieces.size(); ++k) rest += (rest.empty() ? "" : " ") + pieces[k];
  if (!rest.empty())
    for (const std::string& piece : Pieces(rest, room)) out += hang + piece + "\n";
  return out;
}

std::string TextTable(const Table& table, const std::string& indent, std::size_t width) {
  return TableText(table, indent, width);
}

std::string RenderText(const Report& report, std::size_t width) {
  std::string out;
  // The answer: what the user asked, a line each, the warnings under it.
  for (const AnswerLine& line : AnswerLines(report)) {
    out += Wrapped(line.Text, width, "", "    ");
    for (const std::string& warning : line.Warnings) out += Wrapped(warning, width, "  ", "    ");
  }
  // A narrow table leaves out what the wide one and the other formats show.
  auto fitted = [&](Table table, const std::vector<std::string>& spare) {
    return width ? DropColumns(std::move(table), spare) : table;
  };
  if (ShowDetail(report)) {
    for (std::size_t i : report.Order) {
      (out += '\n') += Wrapped(report.Folders[i].Path + " (" + report.Folders[i].Name + ")", width,
                            "", "  ");
      for (const auto& [label, text] : Detail(report, i)) {
        std::string padded = label;
        padded.resize(11, ' ');
        out += Wrapped(padded + text, width, "  ", std::string(13, ' '));
      }
      out += TextTable(LoopCountTable(report.Summaries[i]), "  ", width);
    }
  }
  if (IsFleet(report) || !ShowDetail(report)) {
    std::string title = "Runs by headline (" + std::to_string(report.Folders.size()) + " folders";
    if (report.Folders.size() >= 3)
      title += "; OUTLIER: more than " + PrintNumber(OutlierZ, 1) +
               " robust z-scores from the median of the machines like it (one matrix type, one "
               "last-level cache and TLB reach)";
    (out += '\n') += Wrapped(title + ")", width, "", "  ") +
           TextTable(fitted(FolderTable(report), {"MAD", "min", "max", "LLC", "TLB reach"}),
                     "  ", width);
    if (!ShowSeries(report))
      for (const std::string& note : SeriesNotes(report)) out += Wrapped(note, width, "  ", "    ");
  }
  if (ShowSeries(report)) {
    (out += '\n') += Wrapped("Series. " + SeriesLegend(report) + ".", width, "", "  ") +
           TextTable(fitted(SeriesTable(report), {"matrix"}), "  ", width);
    for (const std::string& note : SeriesNotes(report)) out += Wrapped(note, width, "  ", "    ");
  }
  if (report.Baseline) {
    const Series& b = report.SeriesList[*report.Baseline];
    (out += '\n') +=
           Wrapped("Against the baseline " + SeriesName(report, *report.Baseline) + ", " +
                       std::to_string(b.Folders.size()) +
                       (b.Folders.size() == 1 ? " run, " : " runs, ") +
                       PrintNumber(b.Headlines.empty() ? NAN : b.Figure) + " GFLOPS. " +
                       ComparisonLegend(report) + ".",
                   width, "", "  ") +
           TextTable(fitted(ComparisonTable(report), {"U"}), "  ", width);
    for (const std::string& note : ComparisonNotes(report))
      out += Wrapped(note, width, "  ", "    ");
  }
  return out + SeriesOrderText(report, width);
}

}  // namespace report
