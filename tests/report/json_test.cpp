// The JSON format is written as text, not built as one tree of the whole fleet: its layout must
// stay what the JSON library's own dump(2) makes of the same document (sorted keys, two-space
// indent, the library's numbers and escapes), which scripts that read it may compare by bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/analysis.hpp"
#include "report/folders.hpp"
#include "report/formats.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = REPORT_FIXTURES;

// The report's JSON of the folders given, the first `baseline` of them read as the baseline.
std::string JsonOf(const std::vector<std::string>& baseline,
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
  return report::RenderJson(report);
}

std::string Fixture(const std::string& name) { return report::PathBytes(kFixtures / name); }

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
  for (const auto& [baseline, others] : cases) {
    const std::string text = JsonOf(baseline, others);
    ASSERT_FALSE(text.empty());
    nlohmann::json document;
    ASSERT_NO_THROW(document = nlohmann::json::parse(text)) << text.substr(0, 400);
    EXPECT_EQ(text, document.dump(2) + "\n") << others[0];
    EXPECT_GE(document["folders"].size(), others.size() > 1 ? 2u : 1u);
  }
  fs::remove_all(root);
}

}  // namespace
