// The report's outputs: a readable text (the default), JSON, CSV (RFC 4180), Markdown and the
// Prometheus text format (for node_exporter's textfile collector), all of the same analysis; a
// file each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/plan.hpp"
#include "report/report.hpp"

namespace report {

// The JSON document's layout, counted up whenever a key changes its meaning or goes: 1 was the
// document without its "context", 2 without each comparison's "warnings" and the series'
// one name.
inline constexpr int JsonSchemaVersion = 3;

// How the report was made, for the JSON's "context": the command line's arguments (without the
// program's name) as given, and when, in milliseconds since 1970-01-01 UTC.
struct Making {
  std::vector<std::string> Arguments;
  std::int64_t Milliseconds = 0;
};
// The arguments, each as ShownText, and the time now.
Making MakingNow(int argc, const char* const* argv);
// A time in milliseconds since 1970 as ISO 8601 in UTC: "2026-12-19T01:02:03.045Z".
std::string PrintUtc(std::int64_t milliseconds);

// A series' name in the machine-readable formats: Series::Name, the one name every output gives
// it (the argument that named it as given, its run folder, the node's folder in a fleet of
// series, the folder that holds its runs, else its machine's name).
std::string SeriesFolderName(const Report& report, std::size_t series);

// The text within this many columns, unless it is laid out wide (--wide: a width of 0).
inline constexpr std::size_t TextColumns = 100;
std::string RenderText(const Report& report, std::size_t width = TextColumns);
std::string RenderMarkdown(const Report& report);
std::string RenderCsv(const Report& report);
std::string RenderJson(const Report& report, const Making& making);
// The JSON text piece by piece, as it is made: the same bytes as RenderJson.
void WriteJson(const Report& report, const Making& making,
               const std::function<void(const std::string&)>& write);
std::string RenderPrometheus(const Report& report);
// One self-contained HTML page (--html FILE.html), the chart inline: of a fleet or series of
// two matrix types, a chart of each type (Report::Parts, analysed with ByMatrix).
std::string RenderHtml(const Report& report);

// The plan of --plan, as text and as JSON (write/plan.cpp).
std::string RenderPlanText(const Plan& plan);
std::string RenderPlanJson(const Plan& plan);

enum class Format { Text, Json, Csv, Markdown, Prometheus };
inline std::string Render(const Report& report, Format format, const Making& making,
                          std::size_t width = TextColumns) {
  switch (format) {
    case Format::Json: return RenderJson(report, making);
    case Format::Csv: return RenderCsv(report);
    case Format::Markdown: return RenderMarkdown(report);
    case Format::Prometheus: return RenderPrometheus(report);
    case Format::Text: break;
  }
  return RenderText(report, width);
}

}  // namespace report
