// The Prometheus text exposition format, as node_exporter's textfile collector reads it: gauges
// named malvorine_*, in base units (seconds, floating-point operations per second), one sample a
// run folder with its labels. No sample carries a timestamp (the collector refuses a file that
// has one): the time a run ended is a gauge of its own.
#include <cmath>
#include <cstdio>

#include "report/formats.hpp"
#include "version/version.hpp"

namespace report {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] (a lead byte >= 0x80), or 0.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80,
                                         high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80,
                                         high = lead == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// A label value: UTF-8 (the parsers refuse a whole file for one byte that is not), a byte outside
// a well-formed sequence written as U+FFFD; the backslash, the double quote and the line feed
// escaped.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
      ++i;
    } else if (const std::size_t length = Utf8Length(text, i)) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string Value(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

using Labels = std::vector<std::pair<const char*, std::string>>;

std::string LabelSet(const Labels& labels) {
  std::string out = "{";
  for (const auto& [name, value] : labels)
    out.append(out.size() > 1 ? "," : "").append(name).append("=\"").append(LabelValue(value))
        .append("\"");
  return out + "}";
}

std::string SamplesName(int dinfo) {
  return dinfo == 1 ? "with samples" : dinfo == 2 ? "no samples" : "samples unknown";
}

Labels FolderLabels(const RunFolder& f) {
  return {{"host", f.name},
          {"folder", f.path},
          {"matrix", MatrixName(f.mtype)},
          {"detail", SamplesName(f.dinfo)},
          {"version", version::Project}};
}

struct Family {
  const char* name;
  const char* help;
  std::string samples;
};

void Add(Family& family, const Labels& labels, double value) {
  family.samples += family.name + LabelSet(labels) + " " + Value(value) + "\n";
}

}  // namespace

std::string RenderPrometheus(const Report& report) {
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
  Family machine{"malvorine_machine_info", "The machine's description (MACHINE.json), 1.", {}};
  for (std::size_t i : report.order) {
    const RunFolder& f = report.folders[i];
    const Summary& s = report.summaries[i];
    const Labels labels = FolderLabels(f);
    if (s.rate.count) {
      Add(headline, labels, s.rate.median * 1e9);
      Add(store, labels, s.ns_per_store.median * 1e-9);
      Add(stable, labels, s.stable ? 1 : 0);
    }
    Add(runs, labels, static_cast<double>(f.runs.size()));
    Add(complete, labels, f.complete ? 1 : 0);
    if (f.machine.present) {
      const Machine& m = f.machine;
      Add(machine,
          {{"host", f.name},
           {"folder", f.path},
           {"processor", m.processor},
           {"logical_processors", m.logical_processors ? std::to_string(m.logical_processors) : ""},
           {"memory_bytes", m.memory_bytes ? std::to_string(m.memory_bytes) : ""},
           {"os", m.os},
           {"kernel", m.kernel},
           {"page_size", m.page_size ? std::to_string(m.page_size) : ""},
           {"transparent_hugepage", m.thp},
           {"governor", m.governor}},
          1);
    }
  }
  std::string out;
  for (const Family* family : {&headline, &store, &runs, &complete, &stable, &machine}) {
    if (family->samples.empty()) continue;
    out += std::string("# HELP ") + family->name + " " + family->help + "\n# TYPE " +
           family->name + " gauge\n" + family->samples;
  }
  return out;
}

}  // namespace report
