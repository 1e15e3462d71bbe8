// The JSON format is written as text, not built as one tree of the whole fleet: its layout must
// stay what the JSON library's own dump(2) makes of the same document (sorted keys, two-space
// indent, the library's numbers and escapes), which scripts that read it may compare by bytes.
// Beside it, the document's context (what made it, when, from which arguments), the names of
// its series, each machine as MACHINE.json gives it, and the text handed on in pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/analyse/analysis.hpp"
#include "report/read/folders.hpp"
#include "report/machine_file.hpp"
#include "report/write/formats.hpp"
#include "test_files.hpp"
#include "version/version.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = REPORT_FIXTURES;

// The report of the folders given, the first `baseline` of them read as the baseline.
report::Report ReportOf(const std::vector<std::string>& baseline,
                        const std::vector<std::string>& others) {
  report::Report report;
  report::Reading reading;
  if (!baseline.empty()) {
    report::ReadArguments(baseline, reading);
    report.BaselineFolders = reading.Folders.size();
    report.BaselinePath = baseline[0];
  }
  report::ReadArguments(others, reading);
  report.Folders = std::move(reading.Folders);
  report.Refused = std::move(reading.Refused);
  report::Analyze(report);
  return report;
}

std::string JsonOf(const std::vector<std::string>& baseline,
                   const std::vector<std::string>& others, const report::Making& making = {}) {
  return report::RenderJson(ReportOf(baseline, others), making);
}

std::string Fixture(const std::string& name) { return report::PathBytes(kFixtures / name); }

// A copy of a recorded run folder at `to`, without its MACHINE.json when `described` is false.
std::string CopyRun(const fs::path& to, bool described = true,
                    const std::string& fixture = "lower-triangular") {
  fs::create_directories(to);
  fs::copy(kFixtures / fixture, to, fs::copy_options::recursive);
  if (!described) fs::remove(to / "MACHINE.json");
  return report::PathBytes(to);
}

TEST(Json, TheTextIsTheLibrarysDumpOfItself) {
  // Names a JSON writer must escape: a quote, a backslash, a control byte, a byte that is no
  // UTF-8 (shown as \xE9), and one that is UTF-8 (on Windows, which allows no quote nor control
  // byte in a name, only that one).
  std::random_device seed;
  const fs::path root = fs::temp_directory_path() / ("report_json_" + std::to_string(seed()));
#ifdef _WIN32
  const std::vector<std::string> names = {"caf\xC3\xA9"};
#else
  const std::vector<std::string> names = {"a \"quoted\" \\ name", "bell\x07", "caf\xE9",
                                          "caf\xC3\xA9"};
#endif
  std::vector<std::string> odd;
  for (const std::string& name : names) {
    const fs::path copy = root / report::PathOf(name);
    fs::create_directories(copy);
    fs::copy(kFixtures / "lower-triangular", copy, fs::copy_options::recursive);
    odd.push_back(report::PathBytes(copy));
  }
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{}, {Fixture("lower-triangular")}},
      {{}, {Fixture("lower-triangular"), Fixture("dense"), Fixture("interrupted"),
            Fixture("quiet"), Fixture("hierarchy"), Fixture("refused")}},
      {{Fixture("quiet")}, {Fixture("disturbed"), Fixture("steady"), Fixture("dense")}},
      {{}, odd},
  };
  // The context's arguments as the other names are shown: a control byte and a byte that is no
  // UTF-8 as \xHH, the rest as given.
  const report::Making making = {
      {"--format", "json", "a \"quoted\" \\ name", "bell\\x07", "caf\\xE9", "caf\xC3\xA9"},
      1797642123045};
  for (const auto& [baseline, others] : cases) {
    const std::string text = JsonOf(baseline, others, making);
    ASSERT_FALSE(text.empty());
    nlohmann::json document;
    ASSERT_NO_THROW(document = nlohmann::json::parse(text)) << text.substr(0, 400);
    EXPECT_EQ(text, document.dump(2) + "\n") << others[0];
    EXPECT_GE(document["folders"].size(), others.size() > 1 ? 2u : 1u);
    const nlohmann::json commit = std::string(version::Commit) == "unknown"
                                      ? nlohmann::json()
                                      : nlohmann::json(version::Commit);
    EXPECT_EQ(document["context"],
              nlohmann::json({{"program", "malvorine-report"},
                              {"version", version::Project},
                              {"commit", commit},
                              {"schema_version", 3},
                              {"date", "2026-12-19T01:02:03.045Z"},
                              {"arguments", making.Arguments}}));
  }
  fs::remove_all(root);
}

TEST(Json, TimesInUtcWithMilliseconds) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1, "1970-01-01T00:00:00.001Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951782399999, "2000-02-28T23:59:59.999Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {1797642123045, "2026-12-19T01:02:03.045Z"},
      {4102444800500, "2100-01-01T00:00:00.500Z"},
  };
  for (const auto& [milliseconds, text] : cases)
    EXPECT_EQ(report::PrintUtc(milliseconds), text) << milliseconds;
}

TEST(Json, MakingNowTakesTheArgumentsAsShownAndTheTime) {
  const char* const argv[] = {"malvorine-report", "--format", "json", "two\nlines", "caf\xE9",
                              "caf\xC3\xA9", "a \"quoted\" \\ name"};
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const std::int64_t before = now();
  const report::Making making = report::MakingNow(7, argv);
  const std::int64_t after = now();
  EXPECT_EQ(making.Arguments,
            (std::vector<std::string>{"--format", "json", "two\\nlines", "caf\\xE9",
                                      "caf\xC3\xA9", "a \"quoted\" \\ name"}));
  EXPECT_GE(making.Milliseconds, before);
  EXPECT_LE(making.Milliseconds, after);
  EXPECT_EQ(report::MakingNow(1, argv).Arguments, std::vector<std::string>{});
}

TEST(Json, EachSeriesIsNamedByTheFolderItWasNamedBy) {
  test_files::TempFolder root("report_series_names_");
  // A path under the root with the system's own separators, as the report names folders.
  const auto at = [&](const std::string& path) {
    return report::PathBytes(root.path() / fs::path(path).make_preferred());
  };
  // Two runs of one machine in a series' folder, and one more of it elsewhere.
  CopyRun(root / "runs" / "1");
  CopyRun(root / "runs" / "2");
  CopyRun(root / "other" / "1");
  // A fleet of series: a node's folder of its runs each (no MACHINE.json: the node's folder
  // makes the series).
  for (const char* node : {"a", "b"})
    for (const char* k : {"1", "2"}) CopyRun(root / "fleet" / node / k, false);
  // A fleet of single runs.
  CopyRun(root / "single" / "x", false);
  CopyRun(root / "single" / "y", false);
  struct Case {
    std::vector<std::string> Baseline, Others;
    std::vector<std::string> Names;  // in the order of the series
  };
  const std::vector<Case> cases = {
      {{}, {Fixture("dense")}, {Fixture("dense")}},
      {{}, {at("runs")}, {at("runs")}},
      {{}, {at("runs") + "/"}, {at("runs")}},
      {{}, {at("runs/1"), at("runs/2")}, {at("runs")}},
      {{}, {at("runs/1"), at("other/1")}, {"vm"}},
      {{}, {at("fleet")}, {at("fleet/a"), at("fleet/b")}},
      {{}, {at("single")}, {at("single/x"), at("single/y")}},
      {{at("runs") + "/"}, {at("other/1"), Fixture("dense")},
       {at("runs") + "/", at("other/1"), Fixture("dense")}},
      {{}, {at("runs"), at("other")}, {at("runs"), at("other/1")}},
  };
  for (const Case& c : cases) {
    const report::Report report = ReportOf(c.Baseline, c.Others);
    const nlohmann::json document =
        nlohmann::json::parse(report::RenderJson(report, report::Making{}));
    std::vector<std::string> names;
    for (const nlohmann::json& series : document["series"]) names.push_back(series["name"]);
    EXPECT_EQ(names, c.Names) << c.Others[0];
    for (const nlohmann::json& folder : document["folders"])
      EXPECT_EQ(folder["series_name"], c.Names.at(folder["series"].get<std::size_t>() - 1))
          << folder["folder"];
    for (const nlohmann::json& comparison : document["comparisons"])
      EXPECT_EQ(comparison["series_name"],
                c.Names.at(comparison["series"].get<std::size_t>() - 1));
  }
}

TEST(Json, EachFolderHoldsItsMachineAsMachineJsonWritesIt) {
  // Machines with and without their memory hierarchy (quiet's and disturbed's tell it), and a
  // folder without MACHINE.json.
  test_files::TempFolder root("report_json_machines_");
  const report::Report report = ReportOf(
      {}, {Fixture("quiet"), Fixture("disturbed"), Fixture("steady"), CopyRun(root.path(), false)});
  const nlohmann::json document = nlohmann::json::parse(report::RenderJson(report, {}));
  ASSERT_EQ(document["folders"].size(), report.Folders.size());
  int told = 0;
  for (const nlohmann::json& folder : document["folders"]) {
    const std::size_t i = report.Order.at(folder["rank"].get<std::size_t>() - 1);
    const report::MachineFile& machine = report.Folders[i].Machine;
    SCOPED_TRACE(report.Folders[i].Path);
    if (!machine.Present) {
      EXPECT_TRUE(folder["machine"].is_null());
      continue;
    }
    told += !folder["machine"]["caches"].is_null();
    EXPECT_EQ(folder["machine"], nlohmann::json::parse(report::WriteMachineFile(machine)));
  }
  EXPECT_EQ(told, 5);
}

TEST(Json, TheTextIsHandedOnAMegabyteAtATime) {
  // 400 folders (some 4 MB of JSON) made in memory: every piece but the last holds a megabyte or
  // more and less than one more folder; the pieces make RenderJson's text.
  report::Report report;
  for (int k = 0; k < 400; ++k) {
    report::RunFolder folder;
    folder.Path = folder.Name = "node-" + std::to_string(k);
    folder.Mtype = 1;
    folder.Dinfo = 2;
    folder.Complete = true;
    for (int i = 0; i < report::ScheduleRuns; ++i)
      folder.Runs.push_back({.LoopCount = report::ScheduledLoopCount(i),
                             .Pass = i / report::RunsPerPass + 1,
                             .Seconds = {report::ScheduledLoopCount(i) * 2, false},
                             .Rate = {400 + k, false}});
    report.Folders.push_back(folder);
  }
  report::Analyze(report);
  std::vector<std::string> pieces;
  report::WriteJson(report, {}, [&](const std::string& text) { pieces.push_back(text); });
  const std::string whole = report::RenderJson(report, {});
  ASSERT_GT(whole.size(), 3u << 20);
  ASSERT_GE(pieces.size(), 3u);
  const std::size_t folder = whole.size() / 400;
  std::string joined;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k + 1 < pieces.size()) {
      EXPECT_GE(pieces[k].size(), 1u << 20) << k;
    }
    EXPECT_LT(pieces[k].size(), (1u << 20) + 2 * folder) << k;
    joined += pieces[k];
  }
  EXPECT_EQ(joined, whole);
}

}  // namespace
