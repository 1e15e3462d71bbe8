// The report's outputs: a readable text (the default), JSON, CSV (RFC 4180), Markdown and the
// Prometheus text format (for node_exporter's textfile collector), all of the same analysis; a
// file each.
#pragma once

#include <functional>
#include <string>

#include "report/analysis.hpp"

namespace report {

std::string RenderText(const Report& report);
std::string RenderMarkdown(const Report& report);
std::string RenderCsv(const Report& report);
std::string RenderJson(const Report& report);
// The JSON text piece by piece, as it is made: the same bytes as RenderJson.
void WriteJson(const Report& report, const std::function<void(const std::string&)>& write);
std::string RenderPrometheus(const Report& report);
// One self-contained HTML page (--html FILE.html), the chart inline.
std::string RenderHtml(const Report& report);

enum class Format { Text, Json, Csv, Markdown, Prometheus };
inline std::string Render(const Report& report, Format format) {
  switch (format) {
    case Format::Json: return RenderJson(report);
    case Format::Csv: return RenderCsv(report);
    case Format::Markdown: return RenderMarkdown(report);
    case Format::Prometheus: return RenderPrometheus(report);
    case Format::Text: break;
  }
  return RenderText(report);
}

}  // namespace report
