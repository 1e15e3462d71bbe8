// The Prometheus text exposition format, as node_exporter's textfile collector reads it: gauges
// named malvorine_*, in base units (seconds, floating-point operations per second), one sample a
// run folder with its labels, and malvorine_series_* for a series of more than one run. The
// report's version and commit stand in malvorine_build_info alone, so that a sample keeps its
// labels across an upgrade of the report. No sample carries a timestamp (the collector refuses a
// file that has one): the time a run ended is a gauge of its own.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "report/shown_text.hpp"
#include "report/write/formats.hpp"
#include "report/write/tables.hpp"
#include "version/version.hpp"

namespace report {
namespace {

// A label value, added to `out`: UTF-8 (the parsers refuse a whole file for one byte that is
// not), a byte outside a well-formed sequence written as U+FFFD; the backslash, the double quote
// and the line feed escaped.
void AddLabelValue(std::string& out, const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == '\\') out += "\\\\";
      else if (c == '"') out += "\\\"";
      else if (c == '\n') out += "\\n";
      else out += c;
      ++i;
    } else if (const std::size_t length = Utf8SequenceLength(std::string_view(text).substr(i))) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
}

std::string Value(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

using Labels = std::vector<std::pair<const char*, std::string>>;

void AddLabelSet(std::string& out, const Labels& labels) {
  out += '{';
  for (std::size_t k = 0; k < labels.size(); ++k) {
    if (k) out += ',';
    out.append(labels[k].first).append("=\"");
    AddLabelValue(out, labels[k].second);
    out += '"';
  }
  out += '}';
}

Labels FolderLabels(const RunFolder& f) {
  return {{"host", f.Name},
          {"folder", f.Path},
          {"matrix", MatrixName(f.Mtype)},
          {"detail", SamplesName(f.Dinfo)}};
}

struct Family {
  const char* name;
  const char* help;
  std::string samples;
};

void Add(Family& family, const Labels& labels, double value) {
  family.samples.append(family.name);
  AddLabelSet(family.samples, labels);
  family.samples.append(1, ' ').append(Value(value)).append(1, '\n');
}

}  // namespace

std::string RenderPrometheus(const Report& report) {
  Family build{"malvorine_build_info",
               "The malvorine-report that wrote these samples: its version and, when known, its "
               "commit; 1.",
               {}};
  Labels built = {{"version", version::Project}};
  if (std::string_view(version::Commit) != "unknown") built.push_back({"commit", version::Commit});
  Add(build, built, 1);
  Family headline{"malvorine_headline_flops_per_second",
                  "The headline: the median rate of the runs of 250 loops or more.", {}};
  Family store{"malvorine_store_seconds",
               "The median time of one 8-byte store in the runs of the headline.", {}};
  Family runs{"malvorine_runs", "The runs in the folder (55 when complete).", {}};
  Family complete{"malvorine_complete", "1 when the folder holds the whole schedule of runs.", {}};
  Family stable{"malvorine_stable",
                "1 when the runs of the headline are stable (no run more than 10% from the "
                "median, robust CV at most 5%).",
                {}};
  Family ended{"malvorine_end_timestamp_seconds",
               "When the run ended (OUTPUT.DAT last written), in seconds since 1970.", {}};
  Family machine{"malvorine_machine_info", "The machine's description (MACHINE.json), 1.", {}};
  Family schedule{"malvorine_schedule_info",
                  "The schedule of the folder's runs (RUN.json's name; complete for the 55 runs), "
                  "1.",
                  {}};
  Family series_headline{"malvorine_series_headline_flops_per_second",
                         "A series' figure: the mean of its runs' headlines.", {}};
  Family series_low{"malvorine_series_headline_low_flops_per_second",
                    "The low end of the series' figure's interval.", {}};
  Family series_high{"malvorine_series_headline_high_flops_per_second",
                     "The high end of the series' figure's interval.", {}};
  Family series_store{"malvorine_series_store_seconds",
                      "The mean of the series' runs' median times of one 8-byte store.", {}};
  Family series_runs{"malvorine_series_runs", "The runs (processes) in the series.", {}};
  Family series_stable{"malvorine_series_stable", "1 when every run of the series is stable.",
                       {}};
  Family series_ended{"malvorine_series_end_timestamp_seconds",
                      "When the series' last run ended, in seconds since 1970.", {}};
  Family warnings{"malvorine_comparison_warnings",
                  "The warnings beside a comparison's verdict (not in turns, a drift, too few "
                  "runs, other machines or schedules): 0 when none.",
                  {}};
  Family verdict{"malvorine_comparison_verdict_info",
                 "A comparison of a series with the baseline: its verdict and warnings; 1.", {}};
  for (const Comparison& c : report.Comparisons) {
    const Labels labels = {{"baseline", report.SeriesList[c.Baseline].Name},
                           {"series", report.SeriesList[c.Other].Name}};
    Add(warnings, labels, static_cast<double>(c.Warnings.size()));
    Labels described = labels;
    described.push_back({"verdict", VerdictText(c.Result)});
    described.push_back({"warnings", WarningsText(c)});
    Add(verdict, described, 1);
  }
  for (std::size_t i : report.Order) {
    const RunFolder& f = report.Folders[i];
    const Summary& s = report.Summaries[i];
    const Labels labels = FolderLabels(f);
    if (s.Rate.Count) {
      Add(headline, labels, s.Rate.Median * 1e9);
      Add(store, labels, s.NsPerStore.Median * 1e-9);
      Add(stable, labels, s.Stable ? 1 : 0);
    }
    Add(runs, labels, static_cast<double>(f.Runs.size()));
    Add(complete, labels, f.Complete ? 1 : 0);
    Labels named = labels;
    named.push_back({"schedule", report.SeriesList[report.SeriesOf[i]].Schedule});
    Add(schedule, named, 1);
    if (!std::isnan(EndOf(f))) Add(ended, labels, EndOf(f));
    if (f.Machine.Present) {
      const MachineFile& m = f.Machine;
      Add(machine,
          {{"host", f.Name},
           {"folder", f.Path},
           {"processor", m.Processor},
           {"logical_processors", m.LogicalProcessors ? std::to_string(m.LogicalProcessors) : ""},
           {"memory_bytes", m.MemoryBytes ? std::to_string(m.MemoryBytes) : ""},
           {"os", m.Os},
           {"kernel", m.Kernel},
           {"page_size", m.PageSize ? std::to_string(m.PageSize) : ""},
           {"transparent_hugepage", m.Thp},
           {"governor", m.Governor}},
          1);
    }
  }
  // Series of more than one run: a run alone is its folder's samples above.
  for (std::size_t k : report.SeriesOrder) {
    const Series& series = report.SeriesList[k];
    if (series.Folders.size() < 2) continue;
    const RunFolder& first = report.Folders[series.Folders[0]];
    Labels labels = FolderLabels(first);
    // The series' folder: the node's, else the one that holds its runs.
    const std::size_t separator = first.Path.find_last_of("/\\");
    labels[1].second = !first.Node.empty()                 ? first.Node
                       : separator == std::string::npos ? first.Path
                                                        : first.Path.substr(0, separator);
    if (!series.Headlines.empty()) {
      Add(series_headline, labels, series.Figure * 1e9);
      if (!std::isnan(series.Low)) Add(series_low, labels, series.Low * 1e9);
      if (!std::isnan(series.High)) Add(series_high, labels, series.High * 1e9);
    }
    if (!std::isnan(series.NsPerStore)) Add(series_store, labels, series.NsPerStore * 1e-9);
    Add(series_runs, labels, static_cast<double>(series.Folders.size()));
    Add(series_stable, labels, series.Unstable == 0 ? 1 : 0);
    if (!std::isnan(series.LastEnd)) Add(series_ended, labels, series.LastEnd);
  }
  // One text of the families, each let go once it is in: the text's room taken once, and no
  // more held than the text and the families still to come.
  Family* const families[] = {&build, &headline, &store, &runs, &complete, &stable, &ended,
                              &machine, &schedule, &series_headline, &series_low, &series_high,
                              &series_store, &series_runs, &series_stable, &series_ended,
                              &warnings, &verdict};
  std::size_t size = 0;
  for (const Family* family : families)
    size += family->samples.size() + 2 * std::strlen(family->name) + std::strlen(family->help) + 32;
  std::string out;
  out.reserve(size);
  for (Family* family : families) {
    if (family->samples.empty()) continue;
    out.append("# HELP ").append(family->name).append(" ").append(family->help)
        .append("\n# TYPE ").append(family->name).append(" gauge\n").append(family->samples);
    std::string().swap(family->samples);
  }
  return out;
}

}  // namespace report
