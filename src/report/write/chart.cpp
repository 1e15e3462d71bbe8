// The report's chart, written as SVG text: no library, no script, no external reference, so that
// any viewer (and rsvg-convert) draws it the same.
#include "report/write/chart.hpp"
#include "report/write/markup.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "report/write/tables.hpp"

namespace report {
namespace {

constexpr const char* PassColours[Passes] = {"#1b9e77", "#d95f02", "#7570b3", "#e7298a",
                                               "#66a61e"};
constexpr const char* Font = "font-family=\"DejaVu Sans, Arial, sans-serif\"";

std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

void Text(std::string& svg, double x, double y, const std::string& text, int size,
          const char* anchor = "start", const char* extra = "") {
  svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" + std::to_string(size) +
         "\" text-anchor=\"" + anchor + "\" " + extra + ">" + MarkupEscaped(text) + "</text>\n";
}

// A conservative estimate of a text's drawn width: 0.6 em a character (0.68 in bold), counted in
// characters, not bytes. The layout places every label by it, so that none meets another.
double TextWidth(const std::string& text, double size, bool bold = false) {
  double chars = 0;
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return chars * size * (bold ? 0.68 : 0.6);
}

// The text cut at its start to what `width` holds, with "..." where it was cut.
std::string Fitted(const std::string& text, double width, double size, bool bold = false) {
  if (TextWidth(text, size, bold) <= width) return text;
  std::size_t cut = 0;
  while (cut < text.size() && TextWidth("..." + text.substr(cut), size, bold) > width) ++cut;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) ++cut;
  return "..." + text.substr(cut);
}

// Words into lines that `width` holds.
std::vector<std::string> Wrapped(const std::string& text, double width, double size) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && TextWidth(longer, size) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void Line(std::string& svg, double x1, double y1, double x2, double y2, const char* colour,
          double width, const char* extra = "") {
  svg += "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
         Num(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + Num(width) + "\" " + extra +
         "/>\n";
}

void Rect(std::string& svg, double x, double y, double w, double h, const char* fill,
          const char* extra = "") {
  svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" +
         Num(h) + "\" fill=\"" + fill + "\" " + extra + "/>\n";
}

// A triangle with its tip at (x, y), pointing along (dx, dy) (one of them 0, the other 1 or -1):
// on a frame's edge, where what it marks goes on beyond the axis.
void Beyond(std::string& svg, double x, double y, int dx, int dy, const char* fill,
            const char* name) {
  const double bx = x - 8 * dx, by = y - 8 * dy;  // the middle of its base
  svg += "<path d=\"M" + Num(x) + " " + Num(y) + " L" + Num(bx + 5 * dy) + " " +
         Num(by + 5 * dx) + " L" + Num(bx - 5 * dy) + " " + Num(by - 5 * dx) + " Z\" fill=\"" +
         fill + "\"" + (*name ? std::string(" class=\"") + name + "\"" : std::string()) + "/>\n";
}

void Circle(std::string& svg, double x, double y, double r, const char* fill) {
  svg += "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" + Num(r) + "\" fill=\"" +
         fill + "\" fill-opacity=\"0.85\"/>\n";
}

// Round tick steps (1, 2 or 5 times a power of ten) over [low, high], about `count` of them.
struct Axis {
  double low, high, step;
};
Axis NiceAxis(double low, double high, int count) {
  if (!(high > low)) {
    const double pad = low != 0 ? std::fabs(low) * 0.05 : 0.5;
    low -= pad;
    high += pad;
  }
  const double raw = (high - low) / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * power) {
      step = m * power;
      break;
    }
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

std::string TickLabel(double value, double step) {
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step / 1e6 ? 0 : value);
  return text;
}

// The SVG's opening and its white ground.
void Header(std::string& svg, double width, double height) {
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" +
         Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" " + Font +
         ">\n";
  Rect(svg, 0, 0, width, height, "white", "class=\"backdrop\"");
}

// -------------------------------------------------------------------------------------------
// Against the baseline: each compared series' ratio to it with its interval, against the line at
// 1, a row each, its verdict beside it and the report's own sentence for it below. Drawn at the
// top of every chart that has a baseline, so that the picture opens with its answer.

struct Block {
  std::string Svg;
  double Height = 0;
};

// Green for faster only when no warning stands against it; a warned verdict in the warnings'
// colour.
const char* VerdictColour(const Comparison& c) {
  if (!c.Warnings.empty() && c.Result == Finding::Faster) return "#8a4b00";
  return c.Result == Finding::Faster   ? "#2a7a2a"
         : c.Result == Finding::Slower ? "#b00020"
                                       : "#5b6670";
}

std::vector<std::string> SeriesFolders(const Report& report);

Block ComparisonBlock(const Report& report, double width) {
  Block block;
  if (!report.Baseline || report.Comparisons.empty()) return block;
  std::string& svg = block.Svg;
  constexpr double Row = 24, Margin = 20;
  // A fleet against one baseline is a table's work: the first few rows here, the rest counted.
  constexpr std::size_t MostRows = 12;
  const std::vector<Comparison> shown(
      report.Comparisons.begin(),
      report.Comparisons.begin() +
          static_cast<std::ptrdiff_t>(std::min(MostRows, report.Comparisons.size())));
  constexpr int NameSize = 12, VerdictSize = 12;
  Text(svg, Margin, 24,
       Fitted("Against the baseline " + SeriesName(report, *report.Baseline), width - 2 * Margin,
              15, true),
       15, "start", "font-weight=\"bold\" fill=\"#8c2d04\" class=\"answer\"");

  // Columns: the series' names, the ratios, the verdicts.
  double verdictColumn = 0;
  for (const Comparison& c : shown)
    verdictColumn = std::max(verdictColumn, TextWidth(VerdictText(c.Result), VerdictSize, true));
  const double nameColumn = std::clamp(width * 0.28, 140.0, 300.0);
  const double x0 = Margin + nameColumn + 12, x1 = width - Margin - verdictColumn - 16;

  // The axis holds 1 and every ratio; an interval goes on beyond it by at most the ratios' span
  // (a series of two runs has a wide one), cut at the frame with a triangle where it goes on.
  double low = 1, high = 1;
  for (const Comparison& c : shown)
    if (std::isfinite(c.Interval.Ratio))
      low = std::min(low, c.Interval.Ratio), high = std::max(high, c.Interval.Ratio);
  const double span = std::max(high - low, 0.1);
  for (const Comparison& c : shown)
    if (std::isfinite(c.Interval.Low) && std::isfinite(c.Interval.High))
      low = std::min(low, std::max(c.Interval.Low, low - span)),
      high = std::max(high, std::min(c.Interval.High, high + span));
  const double margin = (high - low) * 0.06;
  const Axis xa = NiceAxis(std::max(0.0, low - margin), high + margin, 6);
  auto X = [&](double ratio) { return x0 + (ratio - xa.low) / (xa.high - xa.low) * (x1 - x0); };

  const double top = 40, bottom = top + Row * static_cast<double>(shown.size()) + 4;
  for (double v = xa.low; v <= xa.high + xa.step / 2; v += xa.step) {
    Line(svg, X(v), top, X(v), bottom, "#e5e5e5", 1);
    Text(svg, X(v), bottom + 17, TickLabel(v, xa.step), 12, "middle", "class=\"ratio-tick\"");
  }
  Line(svg, X(1), top, X(1), bottom, "#8c2d04", 1.5,
       "stroke-dasharray=\"6 3\" class=\"reference\"");
  double y = top + 2;
  const std::vector<std::string> where = SeriesFolders(report);
  for (const Comparison& c : shown) {
    const double mid = y + Row / 2;
    // Named as the rows of the chart below name it: the machine and its series' folder.
    const std::string name =
        report.Folders[report.SeriesList[c.Other].Folders[0]].Name + " (" + where[c.Other] + ")";
    Text(svg, x0 - 12, mid + 4, Fitted(name, nameColumn, NameSize),
         NameSize, "end", "class=\"ratio-row\"");
    const char* colour = VerdictColour(c);
    const bool verdict = c.Result == Finding::Faster || c.Result == Finding::Slower;
    Text(svg, x1 + 16, mid + 4, VerdictText(c.Result), VerdictSize, "start",
         (std::string("fill=\"") + colour + "\" class=\"verdict\"" +
          (verdict ? " font-weight=\"bold\"" : ""))
             .c_str());
    if (std::isfinite(c.Interval.Low) && std::isfinite(c.Interval.High)) {
      const double from = X(std::max(c.Interval.Low, xa.low)),
                   to = X(std::min(c.Interval.High, xa.high));
      Line(svg, from, mid, to, mid, colour, 2.5, "class=\"ratio-interval\"");
      if (c.Interval.Low >= xa.low) Line(svg, from, mid - 5, from, mid + 5, colour, 1.5);
      else Beyond(svg, x0, mid, -1, 0, colour, "ratio-beyond-low");
      if (c.Interval.High <= xa.high) Line(svg, to, mid - 5, to, mid + 5, colour, 1.5);
      else Beyond(svg, x1, mid, 1, 0, colour, "ratio-beyond-high");
    }
    if (std::isfinite(c.Interval.Ratio))
      svg += "<circle cx=\"" + Num(X(c.Interval.Ratio)) + "\" cy=\"" + Num(mid) +
             "\" r=\"4.5\" fill=\"" + colour + "\" class=\"ratio\"/>\n";
    y += Row;
  }
  Rect(svg, x0, top, x1 - x0, bottom - top, "none",
       "stroke=\"#333\" stroke-width=\"1\" class=\"ratio-frame\"");
  Text(svg, (x0 + x1) / 2, bottom + 36,
       "ratio of the mean to the baseline's, its " +
           PrintNumber((1 - report.Alpha) * 100, 6, 'g') + "%" +
           " interval; dashed: the baseline (1); right is faster",
       12, "middle");
  // Each comparison's verdict as the text report words it, its warnings under it.
  double line = bottom + 60;
  auto say = [&](const std::string& text, double indent, const char* attributes) {
    for (const std::string& part : Wrapped(text, width - 2 * Margin - indent, 12)) {
      Text(svg, Margin + indent, line, part, 12, "start", attributes);
      line += 16;
    }
  };
  for (const Comparison& c : shown) {
    say(VerdictLine(report, c), 0, "class=\"verdict-note\"");
    for (const Warning& w : c.Warnings)
      say("warning: " + w.Text, 14, "fill=\"#8a4b00\" class=\"verdict-warning\"");
  }
  if (shown.size() < report.Comparisons.size())
    say("and " + std::to_string(report.Comparisons.size() - shown.size()) +
            " more compared with the baseline: see the report's comparison table.",
        0, "class=\"verdict-note\"");
  block.Height = line + 4;
  Line(svg, Margin, block.Height - 1, width - Margin, block.Height - 1, "#999", 0.6);
  return block;
}

// The chart's page: the answer against the baseline at the top, the chart's body below it.
std::string Assembled(const std::string& body, double width, double height, const Block& block) {
  std::string svg;
  Header(svg, width, height + block.Height);
  if (block.Height == 0) return svg + body + "</svg>\n";
  return svg + "<g class=\"comparison\">\n" + block.Svg + "</g>\n<g transform=\"translate(0 " +
         Num(block.Height) + ")\">\n" + body + "</g>\n</svg>\n";
}

// -------------------------------------------------------------------------------------------
// A few folders: a panel each.

constexpr double Width = 960, PanelHeight = 420;
constexpr double Left = 80, Right = 260, Top = 56, Bottom = 58;

// The rates of the folders drawn, and their headlines' bands: one axis for every panel, from 0,
// so that a run 37% slower looks 37% lower.
Axis RateAxis(const Report& report) {
  double high = -INFINITY;
  for (std::size_t i : report.Order) {
    for (const Run& run : report.Folders[i].Runs)
      if (!run.Rate.Infinite) high = std::max(high, ToDouble(run.Rate));
    const Summary& s = report.Summaries[i];
    if (s.Rate.Count) high = std::max(high, s.Rate.Median + s.Rate.Mad);
  }
  if (!std::isfinite(high) || high <= 0) high = 1;
  return NiceAxis(0, high * 1.06, 6);  // a margin above, so that no point sits on the frame
}

// Against the baseline: the ratio of this folder's series to the baseline's, when compared.
std::string AgainstBaseline(const Report& report, std::size_t i) {
  if (!report.Baseline) return {};
  const std::size_t series = report.SeriesOf[i];
  if (series == *report.Baseline) return "; the baseline";
  for (const Comparison& c : report.Comparisons)
    if (c.Other == series)
      return std::isfinite(c.Interval.Ratio) ? "; " + PrintNumber(c.Interval.Ratio, 3) +
                                                   " times the baseline"
             : c.Result == Finding::OtherMatrix
                 ? std::string("; not compared with the baseline: another matrix")
                 : "; " + std::string(VerdictText(c.Result)) + " with the baseline";
  return {};
}

void RunPanel(std::string& svg, const Report& report, std::size_t i, double top, const Axis& ya) {
  const RunFolder& f = report.Folders[i];
  const Summary& s = report.Summaries[i];
  const double x0 = Left, x1 = Width - Right, y0 = top + Top, y1 = top + PanelHeight - Bottom;
  const bool baseline = report.Baseline && report.SeriesOf[i] == *report.Baseline;

  bool infinite = false, pass[Passes] = {};
  for (const Run& run : f.Runs) {
    infinite = infinite || run.Rate.Infinite;
    pass[run.Pass - 1] = true;
  }
  const Axis xa{0, 2500, 250};
  const double xLow = -90, xHigh = 2590;
  auto X = [&](double loops) { return x0 + (loops - xLow) / (xHigh - xLow) * (x1 - x0); };
  auto Y = [&](double rate) { return y1 - (rate - ya.low) / (ya.high - ya.low) * (y1 - y0); };

  std::string title = f.Name + " (" + f.Path + "): " + MatrixName(f.Mtype) + " matrix, " +
                      std::to_string(f.Runs.size()) + " runs" +
                      (f.Complete ? "" : ", partial") + AgainstBaseline(report, i);
  // A long path is cut at its start, where a fleet's folders share their parents.
  Text(svg, x0 - 60, top + 24, Fitted(title, Width - (x0 - 60) - 10, 15, true), 15, "start",
       baseline ? "font-weight=\"bold\" fill=\"#8c2d04\"" : "font-weight=\"bold\"");
  if (baseline)
    Rect(svg, 2, top + 4, Width - 4, PanelHeight - 8, "none",
         "stroke=\"#8c2d04\" stroke-width=\"2\" stroke-dasharray=\"8 4\"");

  // Grid and ticks.
  for (double v = ya.low; v <= ya.high + ya.step / 2; v += ya.step) {
    Line(svg, x0, Y(v), x1, Y(v), "#e5e5e5", 1);
    Text(svg, x0 - 8, Y(v) + 4, TickLabel(v, ya.step), 12, "end");
  }
  for (double v = xa.low; v <= xa.high + 1; v += xa.step) {
    Line(svg, X(v), y1, X(v), y1 + 5, "#333", 1);
    Text(svg, X(v), y1 + 19, TickLabel(v, 1), 12, "middle");
  }
  Text(svg, (x0 + x1) / 2, y1 + 42, "loop count (fills per run)", 13, "middle");
  const double ym = (y0 + y1) / 2;
  Text(svg, 22, ym, "rate (GFLOPS), higher is faster", 13, "middle",
       ("transform=\"rotate(-90 22 " + Num(ym) + ")\"").c_str());

  // The headline's band, then the points and the medians over it.
  if (s.Rate.Count) {
    const double bandTop = Y(s.Rate.Median + s.Rate.Mad),
                 bandBottom = Y(s.Rate.Median - s.Rate.Mad);
    Rect(svg, X(HeadlineLoops) - 12, bandTop, x1 - X(HeadlineLoops) + 12,
         std::max(1.0, bandBottom - bandTop), "#4a90d9", "fill-opacity=\"0.18\"");
    Line(svg, X(HeadlineLoops) - 12, Y(s.Rate.Median), x1, Y(s.Rate.Median), "#1f5fa8", 1.5,
         "stroke-dasharray=\"6 4\"");
  }
  for (const Run& run : f.Runs) {
    const double x = X(static_cast<double>(run.LoopCount)) + (run.Pass - 3) * 4.0;
    if (run.Rate.Infinite) {
      // No rate to place: a triangle on the top edge.
      svg += "<path d=\"M" + Num(x) + " " + Num(y0 - 2) + " l-4 7 h8 z\" fill=\"" +
             PassColours[run.Pass - 1] + "\"/>\n";
      continue;
    }
    Circle(svg, x, Y(ToDouble(run.Rate)), 3.5, PassColours[run.Pass - 1]);
  }
  std::string points;
  for (const LoopCountMedian& l : s.LoopCounts)
    if (std::isfinite(l.Median))
      points += Num(X(static_cast<double>(l.LoopCount))) + "," + Num(Y(l.Median)) + " ";
  if (!points.empty())
    svg += "<polyline points=\"" + points +
           "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.6\"/>\n";
  Rect(svg, x0, y0, x1 - x0, y1 - y0, "none", "stroke=\"#333\" stroke-width=\"1\"");

  // Legend.
  double ly = y0 + 10;
  const double lx = x1 + 18;
  for (int p = 0; p < Passes; ++p) {  // the passes this run had
    if (!pass[p]) continue;
    Circle(svg, lx + 6, ly, 4, PassColours[p]);
    Text(svg, lx + 18, ly + 4, "pass " + std::to_string(p + 1), 12);
    ly += 20;
  }
  Line(svg, lx, ly, lx + 14, ly, "#222", 1.6);
  Text(svg, lx + 18, ly + 4, "median of each loop count", 12);
  ly += 20;
  Rect(svg, lx, ly - 6, 14, 12, "#4a90d9", "fill-opacity=\"0.3\"");
  Line(svg, lx, ly, lx + 14, ly, "#1f5fa8", 1.5, "stroke-dasharray=\"4 2\"");
  Text(svg, lx + 18, ly + 4, "headline: median of the", 12);
  Text(svg, lx + 18, ly + 18, "runs of " + std::to_string(HeadlineLoops) + " loops or more,", 12);
  Text(svg, lx + 18, ly + 32, "band: one MAD either side", 12);
  ly += 52;
  if (s.Rate.Count) {  // beside the plot, where it hides no point
    Text(svg, lx, ly, "headline " + PrintNumber(s.Rate.Median) + " GFLOPS", 12, "start",
         "fill=\"#1f5fa8\" font-weight=\"bold\"");
    Text(svg, lx, ly + 14, "MAD " + PrintNumber(s.Rate.Mad), 12, "start", "fill=\"#1f5fa8\"");
    ly += 34;
  }
  if (infinite) {
    Text(svg, lx, ly, "triangles on the top edge:", 12);
    Text(svg, lx, ly + 14, "rate Inf (clock did not advance)", 12);
    ly += 34;
  }
  Text(svg, lx, ly, s.Stable ? "stable" : "may be unstable", 12,
       "start", s.Stable ? "fill=\"#2a7a2a\"" : "fill=\"#b00020\" font-weight=\"bold\"");
}

std::string RunChart(const Report& report) {
  std::string svg;
  const double height = PanelHeight * static_cast<double>(report.Order.size());
  double top = 0;
  const Axis ya = RateAxis(report);
  for (std::size_t i : report.Order) {
    RunPanel(svg, report, i, top, ya);
    top += PanelHeight;
  }
  return Assembled(svg, Width, height, ComparisonBlock(report, Width));
}

// -------------------------------------------------------------------------------------------
// Series: the headline of each run against its place in the order the runs ended, a colour a
// side, each side's interval as a band of its colour.

constexpr const char* SideColours[] = {"#1f5fa8", "#d95f02", "#1b9e77", "#7570b3", "#e7298a",
                                       "#66a61e"};
constexpr std::size_t SideColourCount = sizeof SideColours / sizeof SideColours[0];

// Drawn when the runs lie on one line of time (Report::OneTimeline): each at its place there.
std::string OrderChart(const Report& report) {
  const std::vector<RunOrder>& orders = report.Orders;
  // The series of two runs or more, each drawn with its own runs.
  std::vector<std::size_t> shown;
  std::size_t count = 0;
  for (std::size_t k = 0; k < orders.size(); ++k)
    if (orders[k].Runs.size() >= 2) shown.push_back(k), count += orders[k].Runs.size();
  constexpr double height = 460, x0 = Left, x1 = Width - 300, y0 = Top, y1 = height - Bottom;

  double low = INFINITY, high = -INFINITY;
  for (std::size_t k : shown) {
    for (std::size_t i : orders[k].Runs) {
      const double h = report.Summaries[i].Rate.Median;
      if (std::isfinite(h)) low = std::min(low, h), high = std::max(high, h);
    }
  }
  // The axis spans the runs; an interval beyond them (a series of two or three runs) is cut at
  // the frame, so that it does not squeeze the points into a line.
  const double span = std::max(high - low, high * 0.05);
  for (std::size_t k : shown) {
    const Series& one = report.SeriesList[k];
    if (std::isfinite(one.Low))
      low = std::min(low, std::max(one.Low, low - span)),
      high = std::max(high, std::min(one.High, high + span));
  }
  if (!std::isfinite(low)) low = 0, high = 1;
  const double margin = std::max(high - low, high * 0.01) * 0.08;
  // Never below 0 GFLOPS, which no rate is: an interval that reaches there is cut at the frame.
  const Axis ya = NiceAxis(std::max(0.0, low - margin), high + margin, 6);
  const double xLow = 0.5, xHigh = count + 0.5;
  auto X = [&](double place) { return x0 + (place - xLow) / (xHigh - xLow) * (x1 - x0); };
  auto Y = [&](double rate) { return y1 - (rate - ya.low) / (ya.high - ya.low) * (y1 - y0); };

  std::string svg;
  Text(svg, x0, 30, Fitted("Headline of each run in the order the runs ended", Width - x0 - 10, 15,
                           true),
       15, "start", "font-weight=\"bold\"");
  for (double v = ya.low; v <= ya.high + ya.step / 2; v += ya.step) {
    Line(svg, x0, Y(v), x1, Y(v), "#e5e5e5", 1);
    Text(svg, x0 - 8, Y(v) + 4, TickLabel(v, ya.step), 12, "end", "class=\"tick\"");
  }
  // Each run labelled up to 20, then every 5th, every 10th, and past 100 runs every 20th, 50th,
  // 100th, ... so that at most ten labels share the axis and none meets the next.
  std::size_t tickStep = count <= 20 ? 1 : count <= 50 ? 5 : 10;
  for (std::size_t decade = 10, k = 0; count > 10 * tickStep;) {
    k = (k + 1) % 3;
    if (k == 0) decade *= 10;
    tickStep = decade * (k == 0 ? 1 : k == 1 ? 2 : 5);
  }
  for (std::size_t v = 1; v <= count; ++v)
    if (v == 1 || v % tickStep == 0) {
      Line(svg, X(v), y1, X(v), y1 + 5, "#333", 1);
      Text(svg, X(v), y1 + 19, std::to_string(v), 12, "middle");
    }
  Text(svg, (x0 + x1) / 2, y1 + 42, "run, in the order of the runs' ends", 13, "middle");
  const double ym = (y0 + y1) / 2;
  Text(svg, 22, ym, "headline (GFLOPS), higher is faster", 13, "middle",
       ("transform=\"rotate(-90 22 " + Num(ym) + ")\"").c_str());

  // An interval wider than the axis is drawn inside the frame, and a triangle on the frame's edge
  // says that it goes on beyond it: the axis spans the runs, so that a series of two or three
  // runs (whose t interval is many times their spread) does not squeeze its points into a line.
  bool beyond = false;
  for (std::size_t s = 0; s < shown.size(); ++s) {
    const Series& one = report.SeriesList[shown[s]];
    const char* colour = SideColours[s % SideColourCount];
    if (std::isfinite(one.Low)) {
      const double top = Y(std::min(one.High, ya.high)), bottom = Y(std::max(one.Low, ya.low));
      Rect(svg, x0, top, x1 - x0, std::max(1.0, bottom - top), colour,
           "fill-opacity=\"0.15\" class=\"band\"");
      Line(svg, x0, Y(one.Figure), x1, Y(one.Figure), colour, 1.2, "stroke-dasharray=\"6 4\"");
      const double x = x1 - 10 - 14 * static_cast<double>(s);
      if (one.High > ya.high) Beyond(svg, x, y0, 0, -1, colour, "beyond-high");
      if (one.Low < ya.low) Beyond(svg, x, y1, 0, 1, colour, "beyond-low");
      beyond = beyond || one.High > ya.high || one.Low < ya.low;
    }
  }
  for (std::size_t s = 0; s < shown.size(); ++s) {
    const RunOrder& one = orders[shown[s]];
    const char* colour = SideColours[s % SideColourCount];
    std::string points;
    for (std::size_t r = 0; r < one.Runs.size(); ++r) {
      const double h = report.Summaries[one.Runs[r]].Rate.Median;
      if (!std::isfinite(h)) continue;
      const double place = static_cast<double>(one.Places[r]);
      points += Num(X(place)) + "," + Num(Y(h)) + " ";
      Circle(svg, X(place), Y(h), 4.5, colour);
    }
    svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1\" stroke-opacity=\"0.5\"/>\n";
  }
  Rect(svg, x0, y0, x1 - x0, y1 - y0, "none", "stroke=\"#333\" stroke-width=\"1\" class=\"frame\"");

  // Legend: each side's folder, mean and interval, and what its order shows.
  double ly = y0 + 10;
  const double lx = x1 + 18;
  for (std::size_t s = 0; s < shown.size(); ++s, ly += 62) {
    const Series& one = report.SeriesList[shown[s]];
    const char* colour = SideColours[s % SideColourCount];
    const bool baseline = report.Baseline && shown[s] == *report.Baseline;
    Circle(svg, lx + 6, ly, 4.5, colour);
    // The side's name whole where it can be: "the baseline" goes first (its colour and the
    // title tell it too), then the name is cut.
    std::string label = SeriesName(report, shown[s]) + ", " +
                        std::to_string(orders[shown[s]].Runs.size()) + " runs";
    if (baseline && TextWidth(label + ", the baseline", 12, true) <= Width - lx - 26)
      label += ", the baseline";
    Text(svg, lx + 18, ly + 4, Fitted(label, Width - lx - 26, 12, baseline), 12, "start",
         baseline ? "font-weight=\"bold\" fill=\"#8c2d04\"" : "");
    Rect(svg, lx, ly + 12, 14, 12, colour, "fill-opacity=\"0.3\"");
    Text(svg, lx + 18, ly + 22,
         "mean " + PrintNumber(one.Figure) + ", " +
             PrintNumber((1 - report.Alpha) * 100, 6, 'g') + "% interval",
         12);
    Text(svg, lx + 18, ly + 36, PrintNumber(one.Low) + " to " + PrintNumber(one.High) + " GFLOPS",
         12);
    const DriftCheck& d = orders[shown[s]].Drift;
    const std::string order =
        !d.Checked ? "too few runs to tell a drift"
        : d.Step   ? std::string("steps ") + (d.After >= d.Before ? "up" : "down") + " after run " +
                       std::to_string(d.StepAfter)
        : d.Trend  ? std::string("drifts ") + (d.Tau >= 0 ? "up" : "down")
                   : "no drift or step";
    Text(svg, lx + 18, ly + 50, order, 12, "start",
         d.Step || d.Trend ? "fill=\"#b00020\" font-weight=\"bold\"" : "");
  }
  if (beyond) {
    Beyond(svg, lx + 6, ly - 6, 0, -1, "#555", "");
    Text(svg, lx + 18, ly + 4, "at the frame: the interval", 12);
    Text(svg, lx + 18, ly + 18, "goes on beyond the axis", 12);
  }
  return Assembled(svg, Width, height, ComparisonBlock(report, Width));
}

// -------------------------------------------------------------------------------------------
// A fleet: a row per machine, fastest at the top.

// A path's last name, and the folder that holds it (empty for a name alone).
std::string OwnName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where each series' runs are, for its rows' names: the own name of the folder that holds them
// (of the run itself for a series of one), its whole path where another series of the same
// machine name has a folder of that name too.
std::vector<std::string> SeriesFolders(const Report& report) {
  std::vector<std::string> where;
  std::map<std::string, int> count;
  for (const Series& series : report.SeriesList) {
    const std::string& path = report.Folders[series.Folders[0]].Path;
    const std::string parent = ParentOf(path);
    where.push_back(series.Folders.size() == 1 || parent.empty() ? OwnName(path) : OwnName(parent));
    ++count[report.Folders[series.Folders[0]].Name + '\0' + where.back()];
  }
  for (std::size_t s = 0; s < where.size(); ++s) {
    const RunFolder& first = report.Folders[report.SeriesList[s].Folders[0]];
    const std::string parent = ParentOf(first.Path);
    if (count[first.Name + '\0' + where[s]] > 1 && report.SeriesList[s].Folders.size() > 1 &&
        !parent.empty())
      where[s] = parent;
  }
  return where;
}

// A row's name: the machine's, with its folder's own name where another row has the same machine
// name; in a series the folder of its runs and the run's place in it (where: SeriesFolders). Cut
// at its start to what the left margin holds.
std::string RowName(const Report& report, std::size_t i, bool grouped, bool repeated,
                    const std::vector<std::string>& where) {
  const RunFolder& f = report.Folders[i];
  std::string name = f.Name;
  if (grouped) {
    const std::size_t s = report.SeriesOf[i];
    const std::vector<std::size_t>& runs = report.SeriesList[s].Folders;
    name += " (" + where[s] + ")";
    if (runs.size() > 1)
      name += " run " + std::to_string(std::find(runs.begin(), runs.end(), i) - runs.begin() + 1);
  } else if (repeated) {
    name += " (" + OwnName(f.Path) + ")";
  }
  constexpr std::size_t Longest = 30;
  if (name.size() <= Longest) return name;
  std::size_t cut = name.size() - (Longest - 3);
  while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) ++cut;
  return "..." + name.substr(cut);
}

// The rows a long fleet shows: every outlier, the fastest and the slowest, and the others evenly
// by rank, `most` in all.
std::vector<std::size_t> ShownRows(const Report& report, const std::vector<std::size_t>& rows,
                                   std::size_t most) {
  if (rows.size() <= most) return rows;
  std::vector<bool> keep(rows.size(), false);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (report.Fleet[rows[k]].Outlier) keep[k] = true, ++kept;
  const std::size_t others = std::max<std::size_t>(2, most > kept ? most - kept : 0);
  for (std::size_t j = 0; j < others; ++j) keep[j * (rows.size() - 1) / (others - 1)] = true;
  std::vector<std::size_t> shown;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (keep[k]) shown.push_back(rows[k]);
  return shown;
}

// A panel of the fleet chart: the rows of one matrix type, whose rates compare among themselves
// and not with the other type's, on a rate axis of their own from 0.
struct FleetPanel {
  int Type = 0;
  std::vector<std::size_t> Rows;    // folders, in the chart's order
  std::vector<std::size_t> Series;  // grouped: its series, in the chart's order
  std::size_t All = 0;              // its rows before a long fleet is cut
  Axis Rate{0, 1, 1};
};

// The panels: the folders by headline, or (grouped) series by series, fastest first, each
// series' runs in the order read; a type a panel, in the order the types first come.
std::vector<FleetPanel> FleetPanels(const Report& report, bool grouped) {
  std::vector<FleetPanel> panels;
  auto panelOf = [&](int type) -> FleetPanel& {
    for (FleetPanel& p : panels)
      if (p.Type == type) return p;
    panels.push_back({type, {}, {}, 0, {0, 1, 1}});
    return panels.back();
  };
  if (grouped)
    for (std::size_t s : report.SeriesOrder) {
      FleetPanel& p = panelOf(report.Folders[report.SeriesList[s].Folders[0]].Mtype);
      p.Series.push_back(s);
      for (std::size_t i : report.SeriesList[s].Folders) p.Rows.push_back(i);
    }
  else
    for (std::size_t i : report.Order) panelOf(report.Folders[i].Mtype).Rows.push_back(i);
  std::size_t all = 0;
  for (FleetPanel& p : panels) all += p.All = p.Rows.size();
  // A long fleet is a page of rows, not 30,000 pixels: 300 of them, each type its share, the
  // outliers always in.
  constexpr std::size_t MostRows = 300;
  for (FleetPanel& p : panels) {
    if (!grouped && all > MostRows) p.Rows = ShownRows(report, p.Rows, MostRows * p.All / all);
    double high = -INFINITY;
    for (std::size_t i : p.Rows) {
      const Spread& s = report.Summaries[i].Rate;
      if (s.Count > 0 && std::isfinite(s.Max)) high = std::max(high, s.Max);
    }
    if (!std::isfinite(high) || high <= 0) high = 1;
    p.Rate = NiceAxis(0, high * 1.04, 8);  // from 0, so that the rows' lengths compare
  }
  return panels;
}

// How many runs each series has: "1 series of 3 runs", "2 series: 3 and 2 runs", "4 series of 3
// runs each", "9 series of 2 to 5 runs (31 in all)"; the series in the chart's order.
std::string SeriesCounts(const Report& report, const std::vector<std::size_t>& series) {
  std::vector<std::size_t> runs;
  std::size_t all = 0;
  for (std::size_t s : series) runs.push_back(report.SeriesList[s].Folders.size()), all += runs.back();
  if (runs.empty()) return "no series";
  const auto [fewest, most] = std::minmax_element(runs.begin(), runs.end());
  const std::string count = std::to_string(runs.size()) + " series";
  auto of = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " run" : " runs"); };
  if (runs.size() == 1) return count + " of " + of(runs[0]);
  if (*fewest == *most) return count + " of " + of(runs[0]) + " each";
  if (runs.size() <= 4) {
    std::string list;
    for (std::size_t k = 0; k < runs.size(); ++k)
      list += (k == 0 ? "" : k + 1 == runs.size() ? " and " : ", ") + std::to_string(runs[k]);
    return count + ": " + list + " runs";
  }
  return count + " of " + std::to_string(*fewest) + " to " + std::to_string(*most) + " runs (" +
         std::to_string(all) + " in all)";
}

std::string PanelTitle(const Report& report, const FleetPanel& p, bool grouped) {
  std::string title = p.Type == 1 || p.Type == 2 ? MatrixName(p.Type) + " matrix"
                                                 : MatrixName(p.Type);
  if (grouped) return title + ": " + SeriesCounts(report, p.Series);
  title += ": " + std::to_string(p.All) + (p.All == 1 ? " machine" : " machines");
  if (p.Rows.size() < p.All)
    title += ", " + std::to_string(p.Rows.size()) +
             " rows shown: every outlier, and the others evenly by rank";
  return title;
}

constexpr const char* BaselineFrame =
    "stroke=\"#8c2d04\" stroke-width=\"2\" stroke-dasharray=\"8 4\" class=\"baseline\"";

// The fleet chart's legend, its items laid out in lines that the chart's width holds.
enum class Key { Box, Whiskers, Headline, Outlier, Dot, SeriesBand, Baseline, Beyond };
struct Legend {
  std::string Svg;
  double Left = 0, Right = 0, X = 0, Y = 0;
};
void AddKey(Legend& legend, Key key, const std::string& text, bool bold = false,
            const char* extra = "") {
  const double width = 28 + TextWidth(text, 12, bold);
  if (legend.X > legend.Left && legend.X + width > legend.Right)
    legend.X = legend.Left, legend.Y += 20;
  std::string& svg = legend.Svg;
  const double x = legend.X, y = legend.Y;  // y: the text's baseline
  switch (key) {
    case Key::Box: Rect(svg, x, y - 9, 22, 10, "#9ecae1", "stroke=\"#3182bd\""); break;
    case Key::Whiskers: Line(svg, x, y - 4, x + 22, y - 4, "#555", 1); break;
    case Key::Headline: Line(svg, x + 11, y - 10, x + 11, y + 2, "#08306b", 2.5); break;
    case Key::Outlier: Rect(svg, x, y - 9, 22, 10, "#fcbba1", "stroke=\"#b00020\""); break;
    case Key::Dot: Circle(svg, x + 11, y - 4, 2.5, "#555"); break;
    case Key::SeriesBand:
      Rect(svg, x, y - 9, 22, 10, "#fd8d3c", "fill-opacity=\"0.3\"");
      Line(svg, x + 11, y - 11, x + 11, y + 3, "#d94801", 2);
      break;
    case Key::Baseline:
      Rect(svg, x, y - 9, 22, 10, "none",
           "stroke=\"#8c2d04\" stroke-width=\"2\" stroke-dasharray=\"5 3\"");
      break;
    case Key::Beyond: Beyond(svg, x + 16, y - 4, 1, 0, "#d94801", ""); break;
  }
  Text(svg, x + 28, y, text, 12, "start", extra);
  legend.X += width + 18;
}

std::string FleetChart(const Report& report, bool grouped) {
  const std::vector<FleetPanel> panels = FleetPanels(report, grouped);
  const std::vector<std::string> where = SeriesFolders(report);
  std::size_t n = 0, all = 0;
  std::map<std::string, int> nameCount;
  bool beyond = false;  // a series' interval goes on beyond its panel's axis
  bool intervals = false;
  for (const FleetPanel& p : panels) {
    n += p.Rows.size();
    all += p.All;
    for (std::size_t i : p.Rows) ++nameCount[report.Folders[i].Name];
    for (std::size_t s : p.Series) {
      const Series& series = report.SeriesList[s];
      const bool interval = series.Headlines.size() >= 2 && std::isfinite(series.Low);
      intervals = intervals || interval;
      beyond = beyond || (interval && (series.Low < p.Rate.low || series.High > p.Rate.high));
    }
  }
  // Rows shrink with the fleet down to three pixels; names are written while they fit, in a
  // size that one row holds.
  const double row = std::clamp(4000.0 / static_cast<double>(n), 3.0, 18.0);
  // A point a run in a fleet of PointFolders folders at most, whose boxes keep their rates.
  const bool names = row >= 9, dots = all <= PointFolders, topTicks = n > 30;
  const int nameSize = static_cast<int>(std::min(11.0, std::floor(row / 1.15)));
  // The series' means and intervals in a column of their own, right of the rows.
  const double labelSize = 10, labelColumn = grouped && intervals ? 250 : 0;
  const double left = names ? 190 : 60, right = 40 + labelColumn, width = 960 + labelColumn;
  const double x0 = left, x1 = width - right;

  std::string svg;
  int outliers = 0;
  for (const FleetEntry& e : report.Fleet) outliers += e.Outlier;
  const std::string split = panels.size() > 1 ? "; a panel a matrix type" : "";
  const std::string title =
      grouped ? SeriesCounts(report, report.SeriesOrder) +
                    ", fastest at the top; a row per run (one process each)" + split
              : "Fleet of " + std::to_string(all) + " machines by headline, fastest at the top; " +
                    std::to_string(outliers) + " outlier" + (outliers == 1 ? "" : "s") + split;
  Text(svg, 20, 24, Fitted(title, width - 30, 15, true), 15, "start", "font-weight=\"bold\"");
  // Legend.
  Legend legend{{}, x0, width - 10, x0, 47};
  AddKey(legend, Key::Box,
         "middle half of the runs of " + std::to_string(HeadlineLoops) + " loops or more");
  AddKey(legend, Key::Whiskers, "min to max");
  AddKey(legend, Key::Headline, "headline (median)");
  AddKey(legend, Key::Outlier, "outlier: |robust z| > " + PrintNumber(OutlierZ, 1));
  if (dots) AddKey(legend, Key::Dot, "one run");
  if (grouped)
    AddKey(legend, Key::SeriesBand,
           "series: the mean of its runs' headlines and its " +
               PrintNumber((1 - report.Alpha) * 100, 6, 'g') + "% interval");
  if (report.Baseline)
    AddKey(legend, Key::Baseline, "the baseline", true,
           "fill=\"#8c2d04\" font-weight=\"bold\"");
  if (beyond) AddKey(legend, Key::Beyond, "at the frame: the interval goes on beyond the axis");
  svg += legend.Svg;
  const double header = legend.Y + 33;
  const double head = topTicks ? 58 : 46, foot = 48;  // a panel's title and top axis; its axis
  double height = header + 8;
  for (const FleetPanel& p : panels)
    height += head + row * static_cast<double>(p.Rows.size()) + foot;

  double y = header;
  for (const FleetPanel& p : panels) {
    const Axis& xa = p.Rate;
    auto X = [&](double rate) { return x0 + (rate - xa.low) / (xa.high - xa.low) * (x1 - x0); };
    const double top = y + head, bottom = top + row * static_cast<double>(p.Rows.size());
    svg += "<g class=\"panel\">\n";
    Text(svg, x0, y + 18, PanelTitle(report, p, grouped), 13, "start", "font-weight=\"bold\"");
    for (double v = xa.low; v <= xa.high + xa.step / 2; v += xa.step) {
      Line(svg, X(v), top - 6, X(v), bottom, "#e5e5e5", 1);
      Text(svg, X(v), bottom + 18, TickLabel(v, xa.step), 12, "middle", "class=\"tick\"");
      if (topTicks) Text(svg, X(v), top - 10, TickLabel(v, xa.step), 10, "middle", "fill=\"#555\"");
    }
    Text(svg, (x0 + x1) / 2, bottom + 36, "rate (GFLOPS), right is faster", 13, "middle");
    // The median of the panel's machines: one matrix type, whose rates compare.
    double median = NAN;
    for (const TypeMedian& m : report.TypeMedians)
      if (m.Mtype == p.Type) median = m.Median;
    if (!grouped && !std::isnan(median)) {
      Line(svg, X(median), top - 6, X(median), bottom, "#08306b", 1, "stroke-dasharray=\"5 4\"");
      Text(svg, X(median), top - (topTicks ? 24 : 10), "fleet median " + PrintNumber(median), 11,
           "middle", "fill=\"#08306b\"");
    }

    double at = top;
    for (std::size_t i : p.Rows) {
      const bool outlier = report.Fleet[i].Outlier;
      const bool baseline = report.Baseline && report.SeriesOf[i] == *report.Baseline;
      if (outlier) Rect(svg, 0, at, width, row, "#fde0dd", "class=\"backdrop\"");
      const RateBox& runs = report.Boxes[i];
      const double mid = at + row / 2;
      if (names)
        Text(svg, x0 - 8, mid + 0.35 * nameSize,
             Fitted(RowName(report, i, grouped, nameCount[report.Folders[i].Name] > 1, where) +
                        (outlier ? " (outlier)" : "") +
                        (report.Fleet[i].Differs.empty() ? "" : " (different machine)"),
                    x0 - 14, nameSize, outlier || baseline),
             nameSize, "end",
             outlier    ? "fill=\"#b00020\" font-weight=\"bold\" class=\"row\""
             : baseline ? "fill=\"#8c2d04\" font-weight=\"bold\" class=\"row\""
                        : "class=\"row\"");
      if (!std::isnan(runs.Min)) {
        const double box = std::max(1.0, row * 0.7);
        Line(svg, X(runs.Min), mid, X(runs.Max), mid, "#555", 1);
        Rect(svg, X(runs.Lower), mid - box / 2, std::max(1.0, X(runs.Upper) - X(runs.Lower)), box,
             outlier ? "#fcbba1" : "#9ecae1",
             outlier ? "stroke=\"#b00020\" stroke-width=\"0.8\""
                     : "stroke=\"#3182bd\" stroke-width=\"0.8\"");
        const double median = report.Summaries[i].Rate.Median;
        Line(svg, X(median), mid - box / 2, X(median), mid + box / 2, "#08306b", 2.5,
             "class=\"headline\"");
        if (dots)
          for (double r : runs.Rates) Circle(svg, X(r), mid, 1.6, "#333");
      }
      at += row;
    }
    // The series over their runs, their figures in the column right of the frame; the
    // baseline's framed, between the rows' names and the edge.
    double band = top;
    for (std::size_t s : p.Series) {
      const Series& series = report.SeriesList[s];
      const double h = row * static_cast<double>(series.Folders.size());
      const bool baseline = report.Baseline && s == *report.Baseline;
      if (series.Headlines.size() >= 2 && std::isfinite(series.Low)) {
        // An interval wider than the axis: what lies inside the frame, and a triangle on the
        // frame where it goes on. The axis stays from 0 to the runs, so that the rows' lengths
        // compare: a two-run series' interval can reach below 0 GFLOPS, which no rate is.
        const double from = X(std::max(series.Low, xa.low)), to = X(std::min(series.High, xa.high));
        Rect(svg, from, band, std::max(1.0, to - from), h, "#fd8d3c",
             "fill-opacity=\"0.3\" class=\"band\"");
        Line(svg, X(series.Figure), band, X(series.Figure), band + h, "#d94801", 2);
        if (series.Low < xa.low) Beyond(svg, x0, band + h / 2, -1, 0, "#d94801", "beyond-low");
        if (series.High > xa.high) Beyond(svg, x1, band + h / 2, 1, 0, "#d94801", "beyond-high");
        // As many lines as the series' rows hold.
        std::vector<std::string> lines = {(baseline ? "baseline: mean " : "mean ") +
                                          PrintNumber(series.Figure) + ", " +
                                          PrintNumber(series.Low) + " to " +
                                          PrintNumber(series.High)};
        const std::string against = AgainstBaseline(report, series.Folders[0]);
        if (!baseline && !against.empty()) lines.push_back(against.substr(2));
        for (std::size_t k = 0; k < lines.size() && 13.0 * (k + 1) + 3 <= h; ++k)
          Text(svg, x1 + 14, band + 13 * (k + 1), Fitted(lines[k], labelColumn - 18, labelSize),
               static_cast<int>(labelSize), "start", "fill=\"#a63603\" class=\"series-label\"");
      }
      if (band > top) Line(svg, x0 - 4, band, width - 4, band, "#999", 0.6);
      if (baseline) Rect(svg, x0 - 4, band + 1, width - x0, h - 2, "none", BaselineFrame);
      band += h;
    }
    // A single run of the baseline among single runs.
    if (!grouped)
      for (std::size_t k = 0; k < p.Rows.size(); ++k)
        if (report.Baseline && report.SeriesOf[p.Rows[k]] == *report.Baseline)
          Rect(svg, x0 - 4, top + row * static_cast<double>(k) + 1, width - x0, row - 2, "none",
               BaselineFrame);
    Rect(svg, x0, top - 6, x1 - x0, bottom - top + 6, "none",
         "stroke=\"#333\" stroke-width=\"1\" class=\"frame\"");
    svg += "</g>\n";
    y = bottom + foot;
  }
  return Assembled(svg, width, height, ComparisonBlock(report, width));
}

}  // namespace

std::string RenderChart(const Report& report) {
  bool series = false;
  for (const Series& s : report.SeriesList) series = series || s.Folders.size() > 1;
  // Series whose runs all have their end times: in the order they ended.
  if (series) return report.OneTimeline ? OrderChart(report) : FleetChart(report, true);
  return report.Folders.size() <= FewFolders ? RunChart(report) : FleetChart(report, false);
}

}  // namespace report
