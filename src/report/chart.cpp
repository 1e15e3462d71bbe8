// The report's chart, written as SVG text: no library, no script, no external reference, so that
// any viewer (and rsvg-convert) draws it the same.
#include "report/chart.hpp"
#include "report/markup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "report/series_order.hpp"
#include "report/tables.hpp"

namespace report {
namespace {

// Indexed by a run's Pass less one, by the points and by the legend alike. With more than five
// passes the entries after the last colour would be null pointers, so a longer schedule needs more
// colours here.
constexpr const char* PassColours[Passes] = {"#1b9e77", "#d95f02", "#7570b3", "#e7298a",
                                               "#66a61e"};
// Written once on the root element by Header; the text elements inherit it, so Text gives only a
// size.
constexpr const char* Font = "font-family=\"DejaVu Sans, Arial, sans-serif\"";

// Coordinates, sizes and stroke widths pass through here and are rounded to a tenth of a pixel: a
// width of 1.25 would not survive. The decimal point follows the C numeric locale, and SVG needs a
// full stop.
std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Only `text` is escaped. `anchor` and `extra` go into the tag as they are, so they must be
// ready-made markup and not names or paths. `y` is the baseline, not the middle, which is why
// callers add about 4 to centre a 12 pixel label on a line.
void Text(std::string& svg, double x, double y, const std::string& text, int size,
          const char* anchor = "start", const char* extra = "") {
  svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" + std::to_string(size) +
         "\" text-anchor=\"" + anchor + "\" " + extra + ">" + MarkupEscaped(text) + "</text>\n";
}

void Line(std::string& svg, double x1, double y1, double x2, double y2, const char* colour,
          double width, const char* extra = "") {
  svg += "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
         Num(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + Num(width) + "\" " + extra +
         "/>\n";
}

// SVG does not accept a negative width or height, so a caller whose size comes from a difference
// of two positions first holds it to at least one pixel; that also keeps an empty band visible.
void Rect(std::string& svg, double x, double y, double w, double h, const char* fill,
          const char* extra = "") {
  svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" +
         Num(h) + "\" fill=\"" + fill + "\" " + extra + "/>\n";
}

// Slightly transparent, so that runs lying on one another show as a darker spot.
void Circle(std::string& svg, double x, double y, double r, const char* fill) {
  svg += "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" + Num(r) + "\" fill=\"" +
         fill + "\" fill-opacity=\"0.85\"/>\n";
}

// Round tick steps (1, 2 or 5 times a power of ten) over [low, high], about `count` of them.
struct Axis {
  double low, high, step;
};
// Takes the span divided by `count` and rounds it up to the next round step, then widens both ends
// outward to multiples of that step. For 0 to 106 with 6 steps: 106 / 6 is 17.7, the power is 10,
// 1 x 10 is too small and 2 x 10 fits, so the axis is 0 to 120 by 20.
Axis NiceAxis(double low, double high, int count) {
  // Written as a negation so that a NaN end also lands here. Equal ends would give a span of 0 and
  // a logarithm of 0 below; 100 to 100 becomes 95 to 105, and 0 to 0 becomes -0.5 to 0.5.
  if (!(high > low)) {
    const double pad = low != 0 ? std::fabs(low) * 0.05 : 0.5;
    low -= pad;
    high += pad;
  }
  const double raw = (high - low) / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  // `raw` lies between one and ten times `power`, so the 10 catches what is above 5, such as 7.3,
  // which gets a step of 10.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * power) {
      step = m * power;
      break;
    }
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

std::string TickLabel(double value, double step) {
  // As many decimals as the step needs: 0.5 gives one, 0.02 gives two, 20 gives none. The small
  // addend keeps an exact power of ten such as 0.01, whose logarithm may come out a hair below -2,
  // from gaining a third decimal.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  char text[32];
  // Ticks are made by repeated addition, so the one at zero may be a tiny remainder; it is printed
  // as 0 and not as a negative zero.
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step / 1e6 ? 0 : value);
  return text;
}

// Opens the root element and leaves it open: each chart function appends the closing tag itself as
// its last step.
void Header(std::string& svg, double width, double height) {
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" +
         Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" " + Font +
         ">\n";
  // An SVG has no background of its own, so without this a dark viewer would show through. It must
  // come first, since later elements are painted over earlier ones.
  Rect(svg, 0, 0, width, height, "white");
}

// -------------------------------------------------------------------------------------------
// A few folders: a panel each.

constexpr double Width = 960, PanelHeight = 420;
constexpr double Left = 80, Right = 230, Top = 56, Bottom = 58;

// The rates of the folders drawn, and their headlines' bands: one axis for every panel, from 0,
// so that a run 37% slower looks 37% lower.
Axis RateAxis(const Report& report) {
  double high = -INFINITY;
  for (std::size_t i : report.Order) {
    // Takes in the runs below HeadlineLoops too, because the panels plot them. Infinite rates are
    // left out here and drawn as triangles on the frame instead.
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
  // Gives a suffix for the panel's title, with its own leading separator, or nothing when there is
  // no baseline or no comparison has this folder's series as its other side.
  if (!report.Baseline) return {};
  const std::size_t series = report.SeriesOf[i];
  if (series == *report.Baseline) return "; the baseline";
  for (const Comparison& c : report.Comparisons)
    if (c.Other == series)
      return std::isfinite(c.Interval.Ratio)
                 ? "; " + PrintNumber(c.Interval.Ratio, 3) + " times the baseline"
                 : "; " + std::string(VerdictText(c.Result)) + " with the baseline";
  return {};
}

// Draws one folder in a strip of PanelHeight pixels starting at `top`. The rate axis comes from
// the caller, shared by all panels; only the loop axis is set here. Elements are painted in order:
// grid, band, points, medians, frame, legend.
void RunPanel(std::string& svg, const Report& report, std::size_t i, double top, const Axis& ya) {
  const RunFolder& f = report.Folders[i];
  const Summary& s = report.Summaries[i];
  const double x0 = Left, x1 = Width - Right, y0 = top + Top, y1 = top + PanelHeight - Bottom;
  const bool baseline = report.Baseline && report.SeriesOf[i] == *report.Baseline;

  // Gathered first because the legend needs them after the points are drawn. Pass counts from 1
  // and must not exceed Passes, since it indexes this array and the colours without a check.
  bool infinite = false, pass[Passes] = {};
  for (const Run& run : f.Runs) {
    infinite = infinite || run.Rate.Infinite;
    pass[run.Pass - 1] = true;
  }
  const Axis xa{0, 2500, 250};
  // The range is wider than the ticks by 90 loops a side, about 22 of the plot's 650 pixels, so
  // that points at either end, shifted by pass, stay inside the frame.
  const double xLow = -90, xHigh = 2590;
  auto X = [&](double loops) { return x0 + (loops - xLow) / (xHigh - xLow) * (x1 - x0); };
  // SVG's y grows downward, so the rate is subtracted from the bottom edge: ya.low falls on y1 and
  // ya.high on y0.
  auto Y = [&](double rate) { return y1 - (rate - ya.low) / (ya.high - ya.low) * (y1 - y0); };

  std::string title = f.Name + " (" + f.Path + "): " + MatrixName(f.Mtype) + " matrix, " +
                      std::to_string(f.Runs.size()) + " runs" +
                      (f.Complete ? "" : ", partial") + AgainstBaseline(report, i);
  // A long path is cut at its start, where a fleet's folders share their parents.
  Text(svg, x0 - 60, top + 24, title.size() > 110 ? "..." + title.substr(title.size() - 107) : title,
       15, "start", baseline ? "font-weight=\"bold\" fill=\"#8c2d04\"" : "font-weight=\"bold\"");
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
  // Turned about its own anchor point, so it stays centred beside the axis. The temporary string
  // lives until the call returns, which is as long as Text uses the pointer.
  Text(svg, 22, ym, "rate (GFLOPS)", 13, "middle",
       ("transform=\"rotate(-90 22 " + Num(ym) + ")\"").c_str());

  // The headline's band, then the points and the medians over it.
  if (s.Rate.Count) {
    const double bandTop = Y(s.Rate.Median + s.Rate.Mad),
                 bandBottom = Y(s.Rate.Median - s.Rate.Mad);
    // The 12 pixels to the left take in the first pass's points at this loop count, shifted by 8
    // with a radius of 3.5. With a MAD of 0 the band keeps a height of one pixel.
    Rect(svg, X(HeadlineLoops) - 12, bandTop, x1 - X(HeadlineLoops) + 12,
         std::max(1.0, bandBottom - bandTop), "#4a90d9", "fill-opacity=\"0.18\"");
    Line(svg, X(HeadlineLoops) - 12, Y(s.Rate.Median), x1, Y(s.Rate.Median), "#1f5fa8", 1.5,
         "stroke-dasharray=\"6 4\"");
  }
  for (const Run& run : f.Runs) {
    // Spreads the passes of one loop count side by side: pass 1 is moved 8 pixels left, pass 3
    // stays in place and pass 5 is moved 8 right.
    const double x = X(static_cast<double>(run.LoopCount)) + (run.Pass - 3) * 4.0;
    if (run.Rate.Infinite) {
      // No rate to place: a triangle on the top edge.
      svg += "<path d=\"M" + Num(x) + " " + Num(y0 - 2) + " l-4 7 h8 z\" fill=\"" +
             PassColours[run.Pass - 1] + "\"/>\n";
      continue;
    }
    Circle(svg, x, Y(ToDouble(run.Rate)), 3.5, PassColours[run.Pass - 1]);
  }
  // The medians sit at the true loop count, without the shift by pass. A loop count whose median
  // is not finite is skipped, so the line joins its neighbours directly. The line follows the
  // order of LoopCounts and does not sort it.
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
    // Moves down only for a pass that was drawn, so the entries close up when the run lacks some.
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

// Stacks the panels from the fastest folder down, in one image whose height grows with their
// number. Needs Analyze to have filled Order, Summaries and SeriesOf.
std::string RunChart(const Report& report) {
  std::string svg;
  const double height = PanelHeight * static_cast<double>(report.Order.size());
  Header(svg, Width, height);
  double top = 0;
  const Axis ya = RateAxis(report);
  for (std::size_t i : report.Order) {
    RunPanel(svg, report, i, top, ya);
    top += PanelHeight;
  }
  svg += "</svg>\n";
  return svg;
}

// -------------------------------------------------------------------------------------------
// Series: the headline of each run against its place in the order the runs ended, a colour a
// side, each side's interval as a band of its colour.

constexpr const char* SideColours[] = {"#1f5fa8", "#d95f02", "#1b9e77", "#7570b3", "#e7298a",
                                       "#66a61e"};
constexpr std::size_t SideColourCount = sizeof SideColours / sizeof SideColours[0];

// `orders` runs parallel to report.SeriesList: one index k is used on both, so neither may be
// filtered or sorted alone. `shown` holds such indices, while `places` is indexed by position in
// `shown`.
std::string OrderChart(const Report& report, const std::vector<RunOrder>& orders) {
  // The series of two runs or more, each drawn with its own runs.
  std::vector<std::size_t> shown;
  for (std::size_t k = 0; k < orders.size(); ++k)
    if (orders[k].Runs.size() >= 2) shown.push_back(k);
  constexpr double height = 460, x0 = Left, x1 = Width - 300, y0 = Top, y1 = height - Bottom;
  // The place of each run: across every side by end time when all have one, else within its
  // own series.
  bool timed = true;
  for (std::size_t k : shown) timed = timed && orders[k].Timed;
  std::vector<std::vector<double>> places(shown.size());
  // Each entry is an end time with its position in `shown` and the run's position in that series,
  // so a place found by sorting can be written back to its run. Runs with equal end times are
  // ordered by series, then by run.
  std::vector<std::pair<double, std::pair<std::size_t, std::size_t>>> ends;
  for (std::size_t s = 0; s < shown.size(); ++s)
    for (std::size_t r = 0; r < orders[shown[s]].Runs.size(); ++r) {
      // The place within the series, kept when the end times cannot be used and overwritten below
      // when they can.
      places[s].push_back(static_cast<double>(r + 1));
      ends.push_back({report.Folders[orders[shown[s]].Runs[r]].Ended, {s, r}});
    }
  std::size_t count = 0;
  for (std::size_t k : shown) count = std::max(count, orders[k].Runs.size());
  // With ends at 10 and 30 on one side and 20 and 40 on the other, the first side gets places 1
  // and 3, the second 2 and 4, and the axis runs to 4. Sides run in turns thus appear interleaved,
  // and a drift of the machine shows across both.
  if (timed) {
    std::sort(ends.begin(), ends.end());
    for (std::size_t place = 0; place < ends.size(); ++place)
      places[ends[place].second.first][ends[place].second.second] =
          static_cast<double>(place + 1);
    count = ends.size();
  }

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
  // With headlines from 98 to 102 the span is 5.1, 5% of 102 being more than the 4 between them.
  // An interval of 80 to 120 then widens the axis only to 92.9 and 107.1 before the margin. A NaN
  // interval leaves the axis alone.
  for (std::size_t k : shown) {
    const Series& one = report.SeriesList[k];
    if (std::isfinite(one.Low))
      low = std::min(low, std::max(one.Low, low - span)),
      high = std::max(high, std::min(one.High, high + span));
  }
  if (!std::isfinite(low)) low = 0, high = 1;
  // Adds 8% of the range at each end. When all headlines are equal the range is 0, and 1% of the
  // highest stands in for it so that the axis still has a length.
  const double margin = std::max(high - low, high * 0.01) * 0.08;
  const Axis ya = NiceAxis(low - margin, high + margin, 6);
  // Half a place beyond the first and the last run, so that no point is centred on the frame.
  const double xLow = 0.5, xHigh = count + 0.5;
  auto X = [&](double place) { return x0 + (place - xLow) / (xHigh - xLow) * (x1 - x0); };
  auto Y = [&](double rate) { return y1 - (rate - ya.low) / (ya.high - ya.low) * (y1 - y0); };

  std::string svg;
  Header(svg, Width, height);
  Text(svg, x0, 30, std::string("Headline of each run in the order the runs ended") +
                        (timed ? "" : " (by folder name: not every run has RUN.json)"),
       15, "start", "font-weight=\"bold\"");
  // The extra half step allows for rounding in the repeated addition, which could otherwise leave
  // out the topmost line.
  for (double v = ya.low; v <= ya.high + ya.step / 2; v += ya.step) {
    Line(svg, x0, Y(v), x1, Y(v), "#e5e5e5", 1);
    Text(svg, x0 - 8, Y(v) + 4, TickLabel(v, ya.step), 12, "end");
  }
  // Place 1 is labelled whatever the step: 30 runs get 1, 5, 10 and so on to 30.
  const std::size_t tickStep = count <= 20 ? 1 : count <= 50 ? 5 : 10;
  for (std::size_t v = 1; v <= count; ++v)
    if (v == 1 || v % tickStep == 0) {
      Line(svg, X(v), y1, X(v), y1 + 5, "#333", 1);
      Text(svg, X(v), y1 + 19, std::to_string(v), 12, "middle");
    }
  Text(svg, (x0 + x1) / 2, y1 + 42, timed ? "run, in the order of the runs' ends" : "run", 13,
       "middle");
  const double ym = (y0 + y1) / 2;
  Text(svg, 22, ym, "headline (GFLOPS)", 13, "middle",
       ("transform=\"rotate(-90 22 " + Num(ym) + ")\"").c_str());

  // The bands of all sides come in a loop of their own before any points, so that one side's band
  // does not tint another's points. Both loops and the legend take the colour from the same
  // position in `shown`, which keeps them in agreement; the colours repeat from the seventh side.
  for (std::size_t s = 0; s < shown.size(); ++s) {
    const Series& one = report.SeriesList[shown[s]];
    const char* colour = SideColours[s % SideColourCount];
    if (std::isfinite(one.Low)) {
      // An interval wider than the axis is cut at the frame.
      const double top = Y(std::min(one.High, ya.high)), bottom = Y(std::max(one.Low, ya.low));
      Rect(svg, x0, top, x1 - x0, std::max(1.0, bottom - top), colour, "fill-opacity=\"0.15\"");
      Line(svg, x0, Y(one.Figure), x1, Y(one.Figure), colour, 1.2, "stroke-dasharray=\"6 4\"");
    }
  }
  for (std::size_t s = 0; s < shown.size(); ++s) {
    const RunOrder& one = orders[shown[s]];
    const char* colour = SideColours[s % SideColourCount];
    std::string points;
    for (std::size_t r = 0; r < one.Runs.size(); ++r) {
      const double h = report.Summaries[one.Runs[r]].Rate.Median;
      // A run without a headline gets no point, but keeps its place on the axis; the line passes
      // over the gap.
      if (!std::isfinite(h)) continue;
      points += Num(X(places[s][r])) + "," + Num(Y(h)) + " ";
      Circle(svg, X(places[s][r]), Y(h), 4.5, colour);
    }
    svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1\" stroke-opacity=\"0.5\"/>\n";
  }
  Rect(svg, x0, y0, x1 - x0, y1 - y0, "none", "stroke=\"#333\" stroke-width=\"1\"");

  // Legend: each side's folder, mean and interval, and what its order shows.
  double ly = y0 + 10;
  const double lx = x1 + 18;
  for (std::size_t s = 0; s < shown.size(); ++s, ly += 62) {
    const Series& one = report.SeriesList[shown[s]];
    const char* colour = SideColours[s % SideColourCount];
    Circle(svg, lx + 6, ly, 4.5, colour);
    Text(svg, lx + 18, ly + 4,
         OrderName(report, orders[shown[s]], true) + " (" +
             std::to_string(orders[shown[s]].Runs.size()) + " runs)",
         12);
    Rect(svg, lx, ly + 12, 14, 12, colour, "fill-opacity=\"0.3\"");
    Text(svg, lx + 18, ly + 22,
         "mean " + PrintNumber(one.Figure) + ", " +
             PrintNumber((1 - report.Alpha) * 100, 6, 'g') + "% interval",
         12);
    Text(svg, lx + 18, ly + 36, PrintNumber(one.Low) + " to " + PrintNumber(one.High) + " GFLOPS",
         12);
    const DriftCheck& d = orders[shown[s]].Drift;
    // The first finding that holds is the one told: a step is named ahead of a trend when both
    // were found, and a series that was not checked says so instead of claiming no drift.
    const std::string order =
        !d.Checked ? "too few runs to tell a drift"
        : d.Step   ? std::string("steps ") + (d.After >= d.Before ? "up" : "down") + " after run " +
                       std::to_string(d.StepAfter)
        : d.Trend  ? std::string("drifts ") + (d.Tau >= 0 ? "up" : "down")
                   : "no drift or step";
    Text(svg, lx + 18, ly + 50, order, 12, "start",
         d.Step || d.Trend ? "fill=\"#b00020\" font-weight=\"bold\"" : "");
  }
  svg += "</svg>\n";
  return svg;
}

// -------------------------------------------------------------------------------------------
// A fleet: a row per machine, fastest at the top.

double Quantile(const std::vector<double>& sorted, double q) {
  // Interpolates between the two nearest ranks. For 10, 20, 30, 40 and q 0.25 the position is
  // 0.75, which gives 17.5. The values must be sorted ascending and not empty: with none, size() -
  // 1 would wrap to a huge number.
  const double position = q * static_cast<double>(sorted.size() - 1);
  const std::size_t below = static_cast<std::size_t>(position);
  const double fraction = position - static_cast<double>(below);
  // For q 1 or a single value there is no element above to interpolate with.
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

// A row's name: the machine's, with its folder's own name where another row has the same
// machine name, its matrix where the rows ran both, and in a series the run's place in it. Cut
// at its start to what the left margin holds.
std::string RowName(const Report& report, std::size_t i, bool grouped, bool repeated,
                    bool mixedTypes) {
  const RunFolder& f = report.Folders[i];
  std::string name = f.Name;
  if (grouped) {
    const std::vector<std::size_t>& runs = report.SeriesList[report.SeriesOf[i]].Folders;
    // Counted from 1 in the series' own folder order, the same order in which the grouped chart
    // lays out its rows.
    name += " run " + std::to_string(std::find(runs.begin(), runs.end(), i) - runs.begin() + 1);
  } else if (repeated) {
    const std::size_t slash = f.Path.find_last_of("/\\");
    name += " (" + (slash == std::string::npos ? f.Path : f.Path.substr(slash + 1)) + ")";
  }
  if (mixedTypes) name += f.Mtype == 2 ? ", dense" : f.Mtype == 1 ? ", lower" : ", unknown";
  constexpr std::size_t Longest = 30;
  if (name.size() <= Longest) return name;
  // Lengths are in bytes. A name of 40 bytes is cut at 13, which keeps the last 27 after the three
  // dots; the cut then moves on past UTF-8 continuation bytes, so that it does not start inside a
  // character and make the file invalid.
  std::size_t cut = name.size() - (Longest - 3);
  while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) ++cut;
  return "..." + name.substr(cut);
}

// The rows a long fleet shows: every outlier, the fastest and the slowest, and the others evenly
// by rank, `most` in all.
std::vector<std::size_t> ShownRows(const Report& report, const std::vector<std::size_t>& rows,
                                   std::size_t most) {
  if (rows.size() <= most) return rows;
  // Marks by rank instead of a list of picks, so that the rows come out in their original order,
  // without duplicates, however they were chosen.
  std::vector<bool> keep(rows.size(), false);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (report.Fleet[rows[k]].Outlier) keep[k] = true, ++kept;
  const std::size_t others = most > kept ? most - kept : 2;
  for (std::size_t j = 0; j < others; ++j) {
    const std::size_t k = j * (rows.size() - 1) / (others - 1);
    // An evenly spaced rank may fall on a row already kept as an outlier. No other row replaces
    // it, so fewer than `most` rows can come back.
    if (!keep[k]) keep[k] = true;
  }
  std::vector<std::size_t> shown;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (keep[k]) shown.push_back(rows[k]);
  return shown;
}

// The rows: the folders by headline, or (grouped) series by series, fastest first, each
// series' runs in their order, its figure and interval drawn over its rows.
std::string FleetChart(const Report& report, bool grouped) {
  std::vector<std::size_t> rows;
  if (grouped)
    for (std::size_t s : report.SeriesOrder)
      for (std::size_t i : report.SeriesList[s].Folders) rows.push_back(i);
  else
    rows = report.Order;
  // Taken before the rows are thinned: the title gives the fleet's full size, and a smaller `n`
  // afterwards tells that the note about shown rows is needed.
  const std::size_t all = rows.size();
  // A long fleet is a page of rows, not 30,000 pixels: 300 of them, the outliers always in.
  constexpr std::size_t MostRows = 300;
  // The grouped chart is not thinned, because the series' bands drawn at the end assume that each
  // run of a series has its row.
  if (!grouped) rows = ShownRows(report, rows, MostRows);
  const std::size_t n = rows.size();
  std::map<std::string, int> nameCount;
  bool mixedTypes = false;
  for (std::size_t i : rows) {
    // Counts the rows that are drawn, so a name is told apart by its folder only when its double
    // is on the chart as well.
    ++nameCount[report.Folders[i].Name];
    mixedTypes = mixedTypes || report.Folders[i].Mtype != report.Folders[rows[0]].Mtype;
  }
  // Rows shrink with the fleet down to three pixels; names are written while they fit.
  const double row = std::clamp(4000.0 / static_cast<double>(n), 3.0, 18.0);
  // Rows are 18 pixels high up to 222 of them; from 445 rows they fall below 9 pixels, the names
  // are dropped and the left margin shrinks with them.
  const bool names = row >= 9, dots = n <= 60;
  const double width = 960, left = names ? 190 : 60, right = 40, top = 92, bottom = 56;
  const double height = top + row * static_cast<double>(n) + bottom;
  const double x0 = left, x1 = width - right;

  // The rate axis from 0, so that the rows' lengths compare.
  double high = -INFINITY;
  for (std::size_t i : rows) {
    const Spread& s = report.Summaries[i].Rate;
    if (s.Count > 0 && std::isfinite(s.Max)) high = std::max(high, s.Max);
  }
  if (!std::isfinite(high) || high <= 0) high = 1;
  const Axis xa = NiceAxis(0, high * 1.04, 8);
  auto X = [&](double rate) { return x0 + (rate - xa.low) / (xa.high - xa.low) * (x1 - x0); };

  std::string svg;
  Header(svg, width, height);
  int outliers = 0;
  // Counts over the whole fleet and not only the rows shown.
  for (const FleetEntry& e : report.Fleet) outliers += e.Outlier;
  if (grouped)
    Text(svg, x0, 24,
         std::to_string(report.SeriesList.size()) + " series of " + std::to_string(n) +
             " runs, fastest at the top; a row per run (one process each)",
         15, "start", "font-weight=\"bold\"");
  else
    Text(svg, x0, 24,
         "Fleet of " + std::to_string(all) + " machines by headline, fastest at the top; " +
             std::to_string(outliers) + " outlier" + (outliers == 1 ? "" : "s"),
         15, "start", "font-weight=\"bold\"");
  if (n < all)
    Text(svg, x0, 70,
         std::to_string(n) + " rows shown: every outlier, and the others evenly by rank", 12,
         "start", "font-weight=\"bold\"");
  // Legend.
  Rect(svg, x0, 38, 22, 10, "#9ecae1", "stroke=\"#3182bd\"");
  Text(svg, x0 + 28, 47,
       "middle half of the runs of " + std::to_string(HeadlineLoops) + " loops or more", 12);
  Line(svg, x0 + 320, 43, x0 + 342, 43, "#555", 1);
  Text(svg, x0 + 348, 47, "min to max", 12);
  Line(svg, x0 + 430, 37, x0 + 430, 49, "#08306b", 2.5);
  Text(svg, x0 + 438, 47, "headline (median)", 12);
  Rect(svg, x0 + 560, 38, 22, 10, "#fcbba1", "stroke=\"#b00020\"");
  Text(svg, x0 + 588, 47, "outlier: |robust z| > " + PrintNumber(OutlierZ, 1), 12);
  if (dots) {
    Circle(svg, x0 + 6, 66, 2.5, "#555");
    Text(svg, x0 + 14, 70, "one run", 12);
  }
  if (grouped) {
    Rect(svg, x0 + 100, 61, 22, 10, "#fd8d3c", "fill-opacity=\"0.3\"");
    Line(svg, x0 + 111, 59, x0 + 111, 73, "#d94801", 2);
    Text(svg, x0 + 128, 70,
         "series: the mean of its runs' headlines and its " +
             PrintNumber((1 - report.Alpha) * 100, 6, 'g') + "% interval",
         12);
  }

  for (double v = xa.low; v <= xa.high + xa.step / 2; v += xa.step) {
    Line(svg, X(v), top - 6, X(v), top + row * static_cast<double>(n), "#e5e5e5", 1);
    Text(svg, X(v), height - bottom + 18, TickLabel(v, xa.step), 12, "middle");
    // On a tall chart the labels at the bottom are far from the first rows, so they are repeated
    // above; the fleet median's label then moves up from 10 to 22 pixels to clear them.
    if (n > 30) Text(svg, X(v), top - 10, TickLabel(v, xa.step), 10, "middle", "fill=\"#555\"");
  }
  Text(svg, (x0 + x1) / 2, height - 14, "rate (GFLOPS)", 13, "middle");
  // The fleet's median, when its machines ran one matrix type (their rates compare).
  std::vector<double> headlines;
  bool oneType = true;
  for (std::size_t i : rows) {
    oneType = oneType && report.Folders[i].Mtype == report.Folders[rows[0]].Mtype;
    if (report.Summaries[i].Rate.Count) headlines.push_back(report.Summaries[i].Rate.Median);
  }
  if (!grouped && oneType && !headlines.empty()) {
    const double median = Median(headlines);
    Line(svg, X(median), top - 6, X(median), top + row * static_cast<double>(n), "#08306b", 1,
         "stroke-dasharray=\"5 4\"");
    Text(svg, X(median), top - (n > 30 ? 22 : 10), "fleet median " + PrintNumber(median), 11,
         "middle",
         "fill=\"#08306b\"");
  }

  double y = top;
  std::vector<double> rates;
  for (std::size_t i : rows) {
    const bool outlier = report.Fleet[i].Outlier;
    // Painted first and across the full width, under the row's name and figures.
    if (outlier) Rect(svg, 0, y, width, row, "#fde0dd");
    rates = HeadlineRates(report.Folders[i]);
    // An infinite rate has no position on the axis, and a NaN would break the ordering that the
    // sort below relies on.
    rates.erase(std::remove_if(rates.begin(), rates.end(),
                               [](double r) { return !std::isfinite(r); }),
                rates.end());
    const double mid = y + row / 2;
    if (names)
      Text(svg, x0 - 8, mid + 4,
           RowName(report, i, grouped, nameCount[report.Folders[i].Name] > 1, mixedTypes) +
               (outlier ? " (outlier)" : "") +
               (report.Fleet[i].Differs.empty() ? "" : " (different machine)"),
           11, "end", outlier ? "fill=\"#b00020\" font-weight=\"bold\"" : "");
    if (!rates.empty()) {
      std::sort(rates.begin(), rates.end());
      const double box = std::max(1.0, row * 0.7);
      Line(svg, X(rates.front()), mid, X(rates.back()), mid, "#555", 1);
      // The width is held to one pixel for runs whose quartiles coincide.
      Rect(svg, X(Quantile(rates, 0.25)), mid - box / 2,
           std::max(1.0, X(Quantile(rates, 0.75)) - X(Quantile(rates, 0.25))), box,
           outlier ? "#fcbba1" : "#9ecae1",
           outlier ? "stroke=\"#b00020\" stroke-width=\"0.8\""
                   : "stroke=\"#3182bd\" stroke-width=\"0.8\"");
      const double median = report.Summaries[i].Rate.Median;
      Line(svg, X(median), mid - box / 2, X(median), mid + box / 2, "#08306b", 2.5);
      if (dots)
        for (double r : rates) Circle(svg, X(r), mid, 1.6, "#333");
    }
    // Advances also for a row without rates, which stays blank but keeps its height; the series'
    // bands below count on equal rows.
    y += row;
  }
  // The series over their runs.
  if (grouped) {
    // Walks SeriesOrder just as the rows were built and moves down by one row per folder, so each
    // band covers its own runs. A change to the order of the rows must be made in both places.
    double band = top;
    for (std::size_t s : report.SeriesOrder) {
      const Series& series = report.SeriesList[s];
      const double h = row * static_cast<double>(series.Folders.size());
      if (series.Headlines.size() >= 2 && std::isfinite(series.Low)) {
        // An interval wider than the axis is cut at the frame.
        const double from = X(std::max(series.Low, xa.low)), to = X(std::min(series.High, xa.high));
        Rect(svg, from, band, std::max(1.0, to - from), h, "#fd8d3c", "fill-opacity=\"0.3\"");
        Line(svg, X(series.Figure), band, X(series.Figure), band + h, "#d94801", 2);
        // The white stroke is painted beneath the letters, which keeps the figures readable over
        // boxes and lines.
        Text(svg, x1 - 4, band + std::min(row, 18.0) - 5,
             "mean " + PrintNumber(series.Figure) + ", " + PrintNumber(series.Low) + " to " +
                 PrintNumber(series.High),
             10, "end",
             "fill=\"#a63603\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\"");
      }
      Line(svg, 0, band, width, band, "#999", 0.6);
      band += h;
    }
  }
  Rect(svg, x0, top - 6, x1 - x0, row * static_cast<double>(n) + 6, "none",
       "stroke=\"#333\" stroke-width=\"1\"");
  svg += "</svg>\n";
  return svg;
}

}  // namespace

// Chooses among the three charts. Any series of two runs or more leads to the order chart when end
// times are known, and otherwise to the grouped fleet chart. With single runs only, up to
// FewFolders folders get a panel each and more become a fleet of rows.
std::string RenderChart(const Report& report) {
  bool series = false;
  for (const Series& s : report.SeriesList) series = series || s.Folders.size() > 1;
  if (series) {
    // Series whose runs all have their end times: in the order they ended.
    const std::vector<RunOrder> orders = OrderSeries(report);
    bool timed = true;
    // A series of one run counts as timed whatever it has, since the order chart does not draw it.
    for (const RunOrder& order : orders) timed = timed && (order.Runs.size() < 2 || order.Timed);
    return timed ? OrderChart(report, orders) : FleetChart(report, true);
  }
  return report.Folders.size() <= FewFolders ? RunChart(report) : FleetChart(report, false);
}

}  // namespace report
