// malvorine-report: reads the folders of finished or interrupted runs of the benchmark and says
// what they mean. Exit status: 0, 1 when any folder was refused or passed over (named twice), or
// none could be read, 2 for a command line it cannot take (an output inside a folder it reads).
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "report/write/chart.hpp"
#include "report/analyse/analysis.hpp"
#include "report/analyse/plan.hpp"
#include "report/read/folders.hpp"
#include "report/write/formats.hpp"
#include "report/machine/machine.hpp"
#include "report/shown_text.hpp"
#include "version/version.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Standard output, written piece by piece; the first write the system refuses (a full disc, a
// closed pipe) is said with the system's reason once, at the end, and is the run's failure.
struct Output {
  bool Failed = false;
  int Error = 0;
  void Write(const std::string& text) {
    if (Failed) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Fail();
  }
  bool End() {
    errno = 0;
    if (!Failed && (std::fflush(stdout) != 0 || std::ferror(stdout))) Fail();
    if (Failed)
      std::fprintf(stderr, "malvorine-report: standard output cannot be written: %s\n",
                   Error ? std::strerror(Error) : "write error");
    return !Failed;
  }
  void Fail() {
    Failed = true;
    Error = errno;
  }
};

bool WriteOut(const std::string& text) {
  Output out;
  out.Write(text);
  return out.End();
}

namespace fs = std::filesystem;

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return a == b || fs::equivalent(report::PathOf(a), report::PathOf(b), error);
}

// Whether two output paths lead to one file: the same path made absolute and without links
// (the file need not exist yet), or one existing file under two names.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const fs::path first = fs::weakly_canonical(report::PathOf(a), error);
  if (error) return a == b;
  const fs::path second = fs::weakly_canonical(report::PathOf(b), error);
  if (error) return a == b;
  return first == second || fs::equivalent(first, second, error);
}

// The path made absolute and without links (those of the part that exists), or empty when the
// system cannot tell.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? fs::path() : resolved;
}

// Whether `inside` is `folder` or lies anywhere under it; both resolved.
bool Under(const fs::path& inside, const fs::path& folder) {
  return !inside.empty() && !folder.empty() &&
         std::mismatch(folder.begin(), folder.end(), inside.begin(), inside.end()).first ==
             folder.end();
}

// The folder read (a run folder, a series' or a fleet's folder, or a member of one, which may be
// a link to a folder elsewhere, down to a fleet's run folders) that would hold the output, or
// empty: the report never writes into a folder it reads. Each path is resolved once: a member
// that is no link lies where its folder does.
std::string FolderReadHolding(const std::string& output, const std::vector<std::string>& folders) {
  const fs::path target = Resolved(report::PathOf(output));
  if (target.empty()) return {};
  for (const std::string& folder : folders) {
    const fs::path path = report::PathOf(folder);
    const fs::path resolved = Resolved(path);
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      std::error_code entry;
      if (!it->is_directory(entry)) continue;
      const fs::path member = it->is_symlink(entry) || resolved.empty()
                                  ? Resolved(it->path())
                                  : resolved / it->path().filename();
      if (Under(target, member)) return report::PathBytes(it->path());
      // A run folder's subfolders are not read. A fleet of series: <fleet>/<host>/<k>/, each of
      // which may be a link too.
      if (std::error_code kind; fs::exists(it->path() / "OUTPUT.DAT", kind)) continue;
      std::error_code inner;
      for (fs::directory_iterator run(it->path(), inner), last; !inner && run != last;
           run.increment(inner))
        if (std::error_code kind; run->is_directory(kind) &&
                                  fs::is_symlink(run->symlink_status(kind)) &&
                                  Under(target, Resolved(run->path())))
          return report::PathBytes(run->path());
    }
    if (Under(target, resolved)) return folder;
  }
  return {};
}

#ifdef _WIN32
int OpenToWrite(const fs::path& path, int flags) {
  return _wopen(path.c_str(), flags | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}
constexpr int Create = _O_CREAT | _O_EXCL, Truncate = _O_TRUNC;
int Close(int file) { return _close(file); }
int Remove(const fs::path& path) { return _wunlink(path.c_str()); }
int ProcessNumber() { return static_cast<int>(GetCurrentProcessId()); }
#else
int OpenToWrite(const fs::path& path, int flags) {
  return ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
}
constexpr int Create = O_CREAT | O_EXCL, Truncate = O_TRUNC;
int Close(int file) { return ::close(file); }
int Remove(const fs::path& path) { return ::unlink(path.c_str()); }
int ProcessNumber() { return static_cast<int>(::getpid()); }
#endif

// Writes the whole text to an open file; false with errno when the system refuses a part.
bool WriteAll(int file, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const std::size_t part = std::min<std::size_t>(text.size() - done, 1 << 30);
#ifdef _WIN32
    const int n = _write(file, text.data() + done, static_cast<unsigned>(part));
#else
    const ssize_t n = ::write(file, text.data() + done, part);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the text and closes the file: an empty text, or the system's reason.
std::string WriteAndClose(int file, const std::string& text) {
  const bool written = WriteAll(file, text);
  const int error = errno;
  if (Close(file) != 0 && written) return std::strerror(errno);
  return written ? std::string() : std::strerror(error);
}

// Writes an output whole or not at all: the text goes to a new file in the output's folder,
// which then takes the output's name in one step, so that a refused write (a full disc) leaves
// what was there. A link is followed: the file it leads to is replaced, with its permissions.
// What is there and no regular file (a terminal, /dev/null, a pipe) is written into as it is.
// An empty text, or the system's reason.
std::string WriteWhole(const fs::path& target, const std::string& text) {
  std::error_code ignored;
  const fs::file_status status = fs::status(target, ignored);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    const int file = OpenToWrite(target, Truncate);
    return file < 0 ? std::strerror(errno) : WriteAndClose(file, text);
  }
  fs::path final = target;
  if (fs::exists(status) && fs::is_symlink(fs::symlink_status(target, ignored)))
    if (fs::path resolved = fs::canonical(target, ignored); !ignored) final = resolved;
  const fs::path folder = final.parent_path();
  fs::path temporary;
  int file = -1;
  for (int k = 0; file < 0; ++k) {
    temporary = folder / (".malvorine-report-" + std::to_string(ProcessNumber()) + "-" +
                          std::to_string(k) + ".tmp");
    file = OpenToWrite(temporary, Create);
    if (file < 0 && (errno != EEXIST || k == 99)) return std::strerror(errno);
  }
#ifndef _WIN32
  if (struct stat before; fs::exists(status) && ::stat(final.c_str(), &before) == 0)
    ::fchmod(file, before.st_mode & 07777);
#endif
  if (std::string error = WriteAndClose(file, text); !error.empty()) {
    Remove(temporary);
    return error;
  }
#ifdef _WIN32
  if (!MoveFileExW(temporary.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const std::string error = std::system_category().message(static_cast<int>(GetLastError()));
    Remove(temporary);
    return error;
  }
#else
  if (::rename(temporary.c_str(), final.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    Remove(temporary);
    return error;
  }
#endif
  return {};
}

bool WriteFile(const std::string& path, const std::string& text, const char* what) {
  const std::string error = WriteWhole(report::PathOf(path), text);
  if (!error.empty())
    std::fprintf(stderr, "malvorine-report: %s: %s could not be written: %s\n",
                 report::ShownText(path).c_str(), what, error.c_str());
  return error.empty();
}

// The level of an interval is 1 - alpha: alpha lies between 0 and 1, both excluded (at either end
// there is no interval, and NaN is no level).
const CLI::Validator OpenUnitRange(
    [](std::string& text) {
      double value = 0;
      if (CLI::detail::lexical_cast(text, value) && value > 0 && value < 1) return std::string();
      return "Value " + text + " not in range 0 to 1, both ends excluded";
    },
    "FLOAT in (0 - 1)", "RANGE");

// A change for --plan in percent, "2%" or "2": above 0 and below 100.
const CLI::Validator Percentage(
    [](std::string& text) {
      std::string number = text;
      if (!number.empty() && number.back() == '%') number.pop_back();
      double value = 0;
      if (CLI::detail::lexical_cast(number, value) && value > 0 && value < 100)
        return std::string();
      return "Value " + text + " is no change in percent above 0 and below 100 (2%)";
    },
    "PERCENT", "PERCENT");

// --plan: the plan from the pilot series in `folder`, or one line and status 2 when it is none.
int RunPlan(const std::string& folder, const std::string& change, double alpha,
            const std::string& format) {
  const std::string shown = report::ShownText(folder);
  report::Reading reading;
  report::ReadArguments({folder}, reading);
  std::string problem;
  if (!reading.Refused.empty())
    problem = std::to_string(reading.Refused.size()) + " of its folders could not be read (" +
              reading.Refused[0].Message + "); a pilot is a series of complete runs";
  else
    problem = report::PilotProblem(reading.Folders);
  if (!problem.empty()) {
    std::fprintf(stderr, "malvorine-report: %s: %s\n", shown.c_str(), problem.c_str());
    return 2;
  }
  std::string number = change;
  if (number.back() == '%') number.pop_back();
  report::Plan plan = report::MakePlan(reading.Folders, std::stod(number) / 100, alpha);
  plan.Pilot = shown;
  return WriteOut(format == "json" ? report::RenderPlanJson(plan) : report::RenderPlanText(plan))
             ? 0
             : 1;
}

int RunReport(int argc, char** argv) {
  CLI::App app{"malvorine-report: summaries, comparisons, fleets and charts of MALVORINE runs"};
  std::vector<std::string> arguments;
  std::string baseline, chart, html, format = "text", plan;
  double alpha = 0.05;
  bool machine = false, wide = false;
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
      ->check(OpenUnitRange)
      ->capture_default_str();
  app.add_option("--format", format, "text, json, csv, markdown or prometheus")
      ->check(CLI::IsMember({"text", "json", "csv", "markdown", "prometheus"}))
      ->capture_default_str();
  app.add_option("--chart", chart, "writes an SVG chart of the runs (or of the fleet) to FILE")
      ->option_text("FILE.svg");
  app.add_option("--html", html,
                 "writes one self-contained HTML page of the report and its chart to FILE")
      ->option_text("FILE.html");
  app.add_option("--plan", plan,
                 "from a pilot series of complete runs (DIR), the schedule and the processes a "
                 "side that tell a change of PERCENT apart (at level 1 - alpha, 80% power) in "
                 "the least time, and the command that runs them in turns (text or json)")
      ->check(Percentage)
      ->option_text("PERCENT");
  app.add_flag("--wide", wide,
               "lays the text out as wide as its tables (by default within 100 columns)");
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
    return WriteOut(report::DescribeMachine()) ? 0 : 1;
  }
  if (!plan.empty()) {
    if (arguments.size() != 1 || !baseline.empty() || !chart.empty() || !html.empty()) {
      std::fputs("malvorine-report: --plan reads one folder, the pilot series, and writes the "
                 "plan alone\n",
                 stderr);
      return 2;
    }
    return RunPlan(arguments[0], plan, alpha, format);
  }
  if (arguments.empty() && baseline.empty()) {
    std::fputs("malvorine-report: no folder given (--help shows the options)\n", stderr);
    return 2;
  }

  // An output named by an empty path, or both outputs by one path, would lose one of them.
  for (const char* option : {"--chart", "--html"}) {
    if (app.count(option) > 0 && (std::string_view(option) == "--chart" ? chart : html).empty()) {
      std::fprintf(stderr, "malvorine-report: %s names no file (an empty path)\n", option);
      return 2;
    }
  }
  if (!chart.empty() && !html.empty() && SameFile(chart, html)) {
    std::fprintf(stderr,
                 "malvorine-report: %s: --chart and --html name the same file; give each its "
                 "own\n",
                 report::ShownText(chart).c_str());
    return 2;
  }
  // A baseline compared with itself alone is no comparison.
  if (!baseline.empty() && !arguments.empty() &&
      std::all_of(arguments.begin(), arguments.end(),
                  [&](const std::string& argument) { return SameFolder(argument, baseline); })) {
    std::fprintf(stderr,
                 "malvorine-report: %s: the baseline is the only folder given; name the runs "
                 "to compare with it\n",
                 report::ShownText(baseline).c_str());
    return 2;
  }

  std::vector<std::string> read = arguments;
  if (!baseline.empty()) read.push_back(baseline);
  const std::pair<const std::string*, const char*> outputs[] = {{&chart, "chart"},
                                                                {&html, "page"}};
  for (const auto& [written, what] : outputs) {
    if (written->empty()) continue;
    if (const std::string folder = FolderReadHolding(*written, read); !folder.empty()) {
      std::fprintf(stderr,
                   "malvorine-report: %s: the %s would be written into %s, a folder the "
                   "report reads; nothing is written\n",
                   report::ShownText(*written).c_str(), what, report::ShownText(folder).c_str());
      return 2;
    }
  }

  report::Report report;
  report.Alpha = alpha;
  report.ByMatrix = !html.empty();  // the page draws a chart of each matrix type
  report::Reading reading;
  // The outputs that exist already, by their identity: a file read that is one of them (a hard
  // link, another path to it) is found as it is read.
  std::vector<std::pair<const std::string*, const char*>> watched;
  for (const auto& [written, what] : outputs)
    if (!written->empty())
      if (const std::optional<report::FileIdentity> identity = report::IdentityOf(*written)) {
        reading.Outputs.push_back({*identity, {}, false});
        watched.push_back({written, what});
      }
  if (!baseline.empty()) {
    report::ReadArguments({baseline}, reading);
    // The baseline is a run folder or a series: its runs must come from one machine.
    if (report::GroupSeries(reading.Folders, 0, reading.Folders.size()).size() > 1) {
      std::fprintf(stderr,
                   "malvorine-report: %s: --baseline names runs of several machines (a fleet); "
                   "give it a run folder or a series of one machine\n",
                   report::ShownText(baseline).c_str());
      return 2;
    }
    report.BaselineFolders = reading.Folders.size();
    report.BaselinePath = report::ShownText(baseline);
  }
  std::vector<std::string> others;
  for (const std::string& argument : arguments)
    if (baseline.empty() || !SameFolder(argument, baseline)) others.push_back(argument);
  report::ReadArguments(others, reading);
  for (const std::string& argument : others)
    report.Arguments.push_back(report::ShownText(argument));
  for (std::size_t k = 0; k < watched.size(); ++k)
    if (const report::WatchedOutput& output = reading.Outputs[k]; !output.Holder.empty()) {
      std::fprintf(stderr,
                   "malvorine-report: %s: the %s would be written over %s%s, a folder the "
                   "report reads; nothing is written\n",
                   report::ShownText(*watched[k].first).c_str(), watched[k].second,
                   output.Itself ? "" : "a file of ", output.Holder.c_str());
      return 2;
    }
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
  const report::Making making = report::MakingNow(argc, argv);
  Output out;
  if (chosen == report::Format::Json)  // a fleet's JSON is large: written as it is made
    report::WriteJson(report, making, [&](const std::string& text) { out.Write(text); });
  else
    out.Write(report::Render(report, chosen, making, wide ? 0 : report::TextColumns));
  const bool written = out.End();
  int status = report.Refused.empty() && written ? 0 : 1;
  if (!chart.empty() && !WriteFile(chart, report::RenderChart(report), "the chart")) status = 1;
  if (!html.empty() && !WriteFile(html, report::RenderHtml(report), "the page")) status = 1;
  return status;
}

}  // namespace

#ifdef _WIN32
// The command line as the system holds it, wide, taken as UTF-8: folder names of any script
// reach the file system whole (the narrow arguments would pass through the code page).
int wmain(int argc, wchar_t** wide) {
  // The same bytes on every system: CSV's records end with CR LF, the text's lines with LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(argument));
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return RunReport(argc, argv.data());
}
#else
int main(int argc, char** argv) { return RunReport(argc, argv); }
#endif
