// malvorine-report: reads the folders of finished or interrupted runs of the benchmark and says
// what they mean. Exit status: 0, 1 when any folder was refused (or none could be read), 2 for a
// command line it cannot take.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "report/chart.hpp"
#include "report/analysis.hpp"
#include "report/folders.hpp"
#include "report/formats.hpp"
#include "report/machine.hpp"
#include "version/version.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return a == b || std::filesystem::equivalent(a, b, error);
}

bool WriteFile(const std::string& path, const std::string& text, const char* what) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out)
    std::fprintf(stderr, "malvorine-report: %s: %s could not be written\n", path.c_str(), what);
  return static_cast<bool>(out);
}

int RunReport(int argc, char** argv) {
  CLI::App app{"malvorine-report: summaries, comparisons, fleets and charts of MALVORINE runs"};
  std::vector<std::string> arguments;
  std::string baseline, chart, html, format = "text";
  double alpha = 0.05;
  bool machine = false;
  // Folders are named by paths that may start with "/" (under Wine too): never options.
  app.allow_windows_style_options(false);
  app.add_option("folders", arguments,
                 "run folders (OUTPUT.DAT, PLOT_DATA.DAT), or fleet folders of run folders")
      ->option_text("DIR ...");
  app.add_option("--baseline", baseline,
                 "run folder, or folder of one machine's run folders (a series), to compare "
                 "every other series with (the ratio and its interval)")
      ->option_text("DIR");
  app.add_option("--alpha", alpha, "the intervals are at level 1 - alpha")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  app.add_option("--format", format, "text, json, csv, markdown or prometheus")
      ->check(CLI::IsMember({"text", "json", "csv", "markdown", "prometheus"}))
      ->capture_default_str();
  app.add_option("--chart", chart, "writes an SVG chart of the runs (or of the fleet) to FILE")
      ->option_text("FILE.svg");
  app.add_option("--html", html,
                 "writes one self-contained HTML page of the report and its chart to FILE")
      ->option_text("FILE.html");
  app.add_flag("--machine", machine,
               "prints a JSON description of this machine (save it as MACHINE.json)");
  app.set_version_flag("--version", std::string("malvorine-report ") + version::Project +
                                        " (commit " + version::Commit + ")");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with status 0; a command line it cannot take with 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (machine) {
    if (!arguments.empty() || !baseline.empty()) {
      std::fputs("malvorine-report: --machine describes this machine and reads no folder\n",
                 stderr);
      return 2;
    }
    std::fputs(report::DescribeMachine().c_str(), stdout);
    return 0;
  }
  if (arguments.empty() && baseline.empty()) {
    std::fputs("malvorine-report: no folder given (--help shows the options)\n", stderr);
    return 2;
  }

  report::Report report;
  report.Alpha = alpha;
  report::Reading reading;
  if (!baseline.empty()) {
    report::ReadArguments({baseline}, reading);
    // The baseline is a run folder or a series: its runs must come from one machine.
    if (report::GroupSeries(reading.Folders, 0, reading.Folders.size()).size() > 1) {
      std::fprintf(stderr,
                   "malvorine-report: %s: --baseline names runs of several machines (a fleet); "
                   "give it a run folder or a series of one machine\n",
                   baseline.c_str());
      return 2;
    }
    report.BaselineFolders = reading.Folders.size();
    report.BaselinePath = baseline;
  }
  std::vector<std::string> others;
  for (const std::string& argument : arguments)
    if (baseline.empty() || !SameFolder(argument, baseline)) others.push_back(argument);
  report::ReadArguments(others, reading);
  report.Folders = std::move(reading.Folders);
  report.Refused = std::move(reading.Refused);
  for (const report::Refusal& refusal : report.Refused)
    std::fprintf(stderr, "malvorine-report: %s\n", refusal.Message.c_str());
  if (report.Folders.empty()) {
    std::fputs("malvorine-report: no run folder could be read\n", stderr);
    return 1;
  }

  report::Analyze(report);
  const report::Format chosen = format == "json"         ? report::Format::Json
                                : format == "csv"        ? report::Format::Csv
                                : format == "markdown"   ? report::Format::Markdown
                                : format == "prometheus" ? report::Format::Prometheus
                                                         : report::Format::Text;
  const std::string text = report::Render(report, chosen);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);

  int status = report.Refused.empty() ? 0 : 1;
  if (!chart.empty() && !WriteFile(chart, report::RenderChart(report), "the chart")) status = 1;
  if (!html.empty() && !WriteFile(html, report::RenderHtml(report), "the page")) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes on every system: CSV's records end with CR LF, the text's lines with LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  return RunReport(argc, argv);
}
