// The report's outputs: a readable text (the default), JSON, CSV (RFC 4180) and Markdown, all
// of the same content.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/folders.hpp"
#include "report/statistics.hpp"

namespace report {

// Up to this many folders the report shows each one in detail, and the chart draws their runs;
// beyond it, the fleet's table and chart.
inline constexpr std::size_t kFewFolders = 4;

struct Report {
  std::vector<RunFolder> folders;
  std::vector<Refusal> refused;
  std::vector<Summary> summaries;  // one per folder
  std::vector<FleetEntry> fleet;   // one per folder
  std::vector<std::size_t> order;  // folder indices by headline, fastest first
  std::optional<std::size_t> baseline;
  std::vector<Comparison> comparisons;
  double alpha = 0.05;
};

// Summaries, fleet scores, the order and, with a baseline, the comparisons.
void Analyze(Report& report);

enum class Format { kText, kJson, kCsv, kMarkdown };
std::string Render(const Report& report, Format format);
// The Prometheus text format for node_exporter's textfile collector.
std::string RenderPrometheus(const Report& report);

// A figure with three decimals, or "-" for none.
std::string Figure3(double value);

}  // namespace report
