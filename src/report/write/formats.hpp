// The report's outputs: a readable text (the default), JSON, CSV (RFC 4180), Markdown and the
// Prometheus text format (for node_exporter's textfile collector), all of the same analysis; a
// file each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/plan.hpp"
#include "report/report.hpp"

namespace report {

// The JSON document's layout, counted up whenever a key changes its meaning or goes: 1 was the
// document without its "context".
inline constexpr int JsonSchemaVersion = 2;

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

// A series' name in the machine-readable formats: the folder it was named by, as shown. The
// baseline's argument; its run folder when it is one; the node's folder in a fleet of series;
// else the folder that holds its runs (a series' argument, without a separator at its end). Runs
// of one machine named one by one from several folders: the machine's name.
std::string SeriesFolderName(const Report& report, std::size_t series);

std::string RenderText(const Report& report);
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
inline std::string Render(const Report& report, Format format, const Making& making) {
  switch (format) {
    case Format::Json: return RenderJson(report, making);
    case Format::Csv: return RenderCsv(report);
    case Format::Markdown: return RenderMarkdown(report);
    case Format::Prometheus: return RenderPrometheus(report);
    case Format::Text: break;
  }
  return RenderText(report);
}

}  // namespace report
