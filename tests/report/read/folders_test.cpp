// Reading run folders: the fixtures are real runs of the benchmark (tests/report/fixtures), and
// every bad case is one of them changed by the smallest edit that shows its fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "format/run_files.hpp"
#include "report/read/folders.hpp"
#include "report/machine_file.hpp"
#include "report/read/run_reader.hpp"
#include "report/shown_text.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using report::Reading;

const fs::path kFixtures = REPORT_FIXTURES;

using test_files::Put;
using test_files::Slurp;

std::vector<std::string> Records(const std::string& text) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    records.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return records;
}

std::string Join(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& record : records) text += record + "\r\n";
  return text;
}

// The rates of PLOT_DATA.DAT as printed, read here without the reader under test.
std::vector<std::string> PlotRates(const fs::path& folder) {
  std::vector<std::string> rates;
  for (const std::string& line : Records(Slurp(folder / "PLOT_DATA.DAT")))
    rates.push_back(line.substr(line.find(' ') + 1));
  return rates;
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    root_ = fs::temp_directory_path() / ("report_folders_" + std::to_string(seed()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A copy of a fixture under the scratch folder, by the name given.
  fs::path Copy(const std::string& fixture, const std::string& as) {
    const fs::path to = root_ / as;
    fs::create_directories(to.parent_path());
    fs::copy(kFixtures / fixture, to, fs::copy_options::recursive);
    return to;
  }

  Reading Read(const std::vector<fs::path>& folders) {
    std::vector<std::string> arguments;
    for (const fs::path& folder : folders) arguments.push_back(folder.string());
    Reading reading;
    report::ReadArguments(arguments, reading);
    return reading;
  }

  fs::path root_;
};

TEST(Schedule, FivePassesOverElevenLoopCounts) {
  const std::int64_t expected[11] = {1, 250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500};
  for (int position = 0; position < report::ScheduleRuns; ++position)
    EXPECT_EQ(report::ScheduledLoopCount(position), expected[position % 11]) << position;
}

TEST(Fixed3, PrintsAsTheBenchmarkDoes) {
  EXPECT_EQ(report::PrintFixed3({452, false}), ".452");
  EXPECT_EQ(report::PrintFixed3({2500, false}), "2.500");
  EXPECT_EQ(report::PrintFixed3({7, false}), ".007");
  EXPECT_EQ(report::PrintFixed3({0, false}), ".000");
  EXPECT_EQ(report::PrintFixed3({0, true}), "Inf");
}

struct GoodCase {
  const char* Fixture;
  int Runs;
  bool Complete;
  int Mtype, Dinfo;
};

TEST(PrintNumber, AHalfAtTheLastDigitGoesAwayFromZero) {
  // Medians of two thousandths: 0.9015 is a hair below as a double, 0.7835 a hair above.
  const std::pair<double, const char*> cases[] = {
      {0.9015, "0.902"}, {0.7835, "0.784"}, {0.0005, "0.001"}, {-0.0015, "-0.002"},
      {2.5005, "2.501"}, {0.90149, "0.901"}, {0.90151, "0.902"}, {0.901, "0.901"},
      {1.0, "1.000"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(report::PrintNumber(value), text) << value;
  EXPECT_EQ(report::PrintNumber(0.25, 1), "0.3");
  EXPECT_EQ(report::PrintNumber(0.05, 6, 'g'), "0.05");
}

TEST(NameBefore, NumbersInNamesInTheirNaturalOrder) {
  // (earlier, later): each pair in order one way only.
  const std::pair<const char*, const char*> pairs[] = {
      {"2", "10"},      {"q2", "q10"},   {"q9", "q10"},   {"run-2-b", "run-10-a"},
      {"a", "b"},       {"a", "a1"},     {"a1", "ab"},    {"q01", "q2"},
      {"q01", "q1"},    {"1", "a"},      {"Z", "a"},      {"2027-01-03T05-16-36Z", "2027-01-03T05-16-36Z-2"},
      {"x9y", "x10y"},  {"\x7f", "\xe9"},
  };
  for (const auto& [earlier, later] : pairs) {
    EXPECT_TRUE(report::NameBefore(earlier, later)) << earlier << " before " << later;
    EXPECT_FALSE(report::NameBefore(later, earlier)) << later << " not before " << earlier;
  }
  EXPECT_FALSE(report::NameBefore("q10", "q10"));
}

TEST(ShownText, BytesThatAreNoTextAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},            // UTF-8 as it is
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes
      {"caf\xE9", "caf\\xE9"},                     // Latin-1, not UTF-8
      {"bell\x07", "bell\\x07"},
      {"two\nlines\r\tx", "two\\nlines\\r\\tx"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x7F", "\\x7F"},
      {"\xC0\x80", "\\xC0\\x80"},                // an overlong NUL
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},      // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xE6\x97", "\\xE6\\x97"},                // cut short
      {"C:\\runs\\node", "C:\\runs\\node"},      // a backslash stays one
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(report::ShownText(bytes), text) << text;
  // A bound cuts between characters, never inside one.
  EXPECT_EQ(report::ShownText("ab\xE6\x97\xA5", 4), "ab...");
  EXPECT_EQ(report::ShownText("ab\xE6\x97\xA5", 5), "ab\xE6\x97\xA5");
  EXPECT_EQ(report::ShownText("abc", 3), "abc");
  EXPECT_EQ(report::ShownText("abcd", 3), "abc...");
}

// The one UTF-8 decoder (ShownText's, and the Prometheus labels'): each lead byte's range for
// the byte after it at both its edges.
TEST(Utf8SequenceLength, WellFormedSequencesOnly) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"a", 1},           {"\x7F", 1},          {"\xC2\x80", 2},        {"\xDF\xBF", 2},
      {"\xC1\xBF", 0},    {"\xC2\x7F", 0},      {"\xC2\xC0", 0},        {"\x80", 0},
      {"\xE0\xA0\x80", 3}, {"\xE0\x9F\xBF", 0},  {"\xED\x9F\xBF", 3},   {"\xED\xA0\x80", 0},
      {"\xEF\xBF\xBF", 3}, {"\xE1\x80", 0},      {"\xF0\x90\x80\x80", 4}, {"\xF0\x8F\xBF\xBF", 0},
      {"\xF4\x8F\xBF\xBF", 4}, {"\xF4\x90\x80\x80", 0}, {"\xF5\x80\x80\x80", 0},
      {"\xF1\x80\x80\x7F", 0}, {"\xC3\xA9 and more", 2},
  };
  for (const auto& [bytes, length] : cases)
    EXPECT_EQ(report::Utf8SequenceLength(bytes), length) << report::ShownText(bytes);
}

TEST_F(Scratch, RealFoldersReadWithEveryRunAndRate) {
  const GoodCase cases[] = {
      {"interrupted", 20, false, 1, 2},
      {"lower-triangular", 55, true, 1, 2},
      {"dense", 55, true, 2, 1},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.Fixture);
    Reading reading = Read({kFixtures / c.Fixture});
    ASSERT_TRUE(reading.Refused.empty()) << reading.Refused[0].Message;
    ASSERT_EQ(reading.Folders.size(), 1u);
    const report::RunFolder& f = reading.Folders[0];
    EXPECT_EQ(static_cast<int>(f.Runs.size()), c.Runs);
    EXPECT_EQ(f.Complete, c.Complete);
    EXPECT_EQ(f.Mtype, c.Mtype);
    EXPECT_EQ(f.Dinfo, c.Dinfo);
    const std::vector<std::string> rates = PlotRates(kFixtures / c.Fixture);
    ASSERT_EQ(rates.size(), f.Runs.size());
    for (std::size_t i = 0; i < f.Runs.size(); ++i) {
      EXPECT_EQ(f.Runs[i].LoopCount, report::ScheduledLoopCount(static_cast<int>(i)));
      EXPECT_EQ(f.Runs[i].Pass, static_cast<int>(i) / 11 + 1);
      EXPECT_EQ(report::PrintFixed3(f.Runs[i].Rate), rates[i]) << "run " << i + 1;
    }
  }
}

TEST_F(Scratch, MachineJsonNamesTheMachine) {
  Reading reading = Read({kFixtures / "interrupted"});
  ASSERT_EQ(reading.Folders.size(), 1u);
  const report::MachineFile& m = reading.Folders[0].Machine;
  EXPECT_TRUE(m.Present);
  EXPECT_FALSE(m.Host.empty());
  EXPECT_EQ(reading.Folders[0].Name, m.Host);
  EXPECT_GT(m.LogicalProcessors, 0);
  // Without MACHINE.json the folder's own name stands for the machine.
  fs::path copy = Copy("interrupted", "node-17");
  fs::remove(copy / "MACHINE.json");
  reading = Read({copy});
  ASSERT_EQ(reading.Folders.size(), 1u);
  EXPECT_EQ(reading.Folders[0].Name, "node-17");
  EXPECT_FALSE(reading.Folders[0].Machine.Present);
}

// MACHINE.json as `malvorine-report --machine` wrote it on a 15-processor virtual machine.
const char* const kWrittenByMachine = R"json({
  "host": "vm",
  "processor": "AMD EPYC",
  "logical_processors": 15,
  "memory_bytes": 25270341632,
  "os": "Debian GNU/Linux 12 (bookworm)",
  "kernel": "Linux 7.3.0-fc-v793",
  "page_size": 4096,
  "transparent_hugepage": "madvise",
  "governor": null,
  "caches": [
    {
      "level": 1,
      "type": "data",
      "size_bytes": 32768,
      "line_bytes": 64,
      "shared_by": 1
    },
    {
      "level": 1,
      "type": "instruction",
      "size_bytes": 32768,
      "line_bytes": 64,
      "shared_by": 1
    },
    {
      "level": 2,
      "type": "unified",
      "size_bytes": 524288,
      "line_bytes": 64,
      "shared_by": 1
    },
    {
      "level": 3,
      "type": "unified",
      "size_bytes": 33554432,
      "line_bytes": 64,
      "shared_by": 15
    }
  ],
  "data_tlb_4k": [
    {
      "level": 1,
      "type": "data",
      "entries": 64
    },
    {
      "level": 2,
      "type": "data",
      "entries": 2048
    }
  ],
  "numa_nodes": [
    {
      "node": 0,
      "memory_bytes": 25270341632,
      "processors": 15
    }
  ]
}
)json";

// What --machine writes reads whole, and writes back byte for byte.
TEST(MachineFile, WhatMachineWritesReads) {
  report::MachineFile m;
  ASSERT_EQ(report::ReadMachineFile(kWrittenByMachine, m), "");
  EXPECT_TRUE(m.Present);
  EXPECT_EQ(m.Host, "vm");
  EXPECT_EQ(m.Processor, "AMD EPYC");
  EXPECT_EQ(m.LogicalProcessors, 15);
  EXPECT_EQ(m.MemoryBytes, 25270341632);
  EXPECT_EQ(m.Kernel, "Linux 7.3.0-fc-v793");
  EXPECT_EQ(m.PageSize, 4096);
  EXPECT_EQ(m.Thp, "madvise");
  EXPECT_EQ(m.Governor, "");
  ASSERT_TRUE(m.Hierarchy.Caches && m.Hierarchy.DataTlb4K && m.Hierarchy.NumaNodes);
  ASSERT_EQ(m.Hierarchy.Caches->size(), 4u);
  const report::CacheLevel& last = m.Hierarchy.Caches->back();
  EXPECT_EQ(std::make_tuple(last.Level, last.Type, *last.SizeBytes, *last.LineBytes, *last.SharedBy),
            std::make_tuple(3, std::string("unified"), std::int64_t{32} << 20, 64, 15));
  ASSERT_EQ(m.Hierarchy.DataTlb4K->size(), 2u);
  EXPECT_EQ(m.Hierarchy.DataTlb4K->back().Entries, 2048);
  ASSERT_EQ(m.Hierarchy.NumaNodes->size(), 1u);
  EXPECT_EQ(m.Hierarchy.NumaNodes->front().Processors, 15);
  EXPECT_EQ(report::WriteMachineFile(m), kWrittenByMachine);
}

// Two descriptions are of one machine exactly when every field is the same: each field changed
// alone makes another machine, and so does a text moved from one field to the next.
TEST(MachineFile, EveryFieldTellsMachinesApart) {
  report::MachineFile m;
  ASSERT_EQ(report::ReadMachineFile(kWrittenByMachine, m), "");
  using Edit = std::function<void(report::MachineFile&)>;
  const std::pair<const char*, Edit> edits[] = {
      {"host", [](auto& x) { x.Host = "vn"; }},
      {"host into processor",
       [](auto& x) {
         x.Processor.insert(0, 1, x.Host.back());
         x.Host.pop_back();
       }},
      {"processor", [](auto& x) { x.Processor = "AMD EPYC 2"; }},
      {"os", [](auto& x) { x.Os += " "; }},
      {"kernel", [](auto& x) { x.Kernel.clear(); }},
      {"huge pages", [](auto& x) { x.Thp = "always"; }},
      {"governor", [](auto& x) { x.Governor = "performance"; }},
      {"processors", [](auto& x) { x.LogicalProcessors = 16; }},
      {"memory", [](auto& x) { x.MemoryBytes -= 4096; }},
      {"page size", [](auto& x) { x.PageSize = 16384; }},
      {"cache level", [](auto& x) { x.Hierarchy.Caches->back().Level = 4; }},
      {"cache type", [](auto& x) { x.Hierarchy.Caches->back().Type = "data"; }},
      {"cache size", [](auto& x) { x.Hierarchy.Caches->back().SizeBytes = 16 << 20; }},
      {"cache size not told", [](auto& x) { x.Hierarchy.Caches->back().SizeBytes.reset(); }},
      {"cache line", [](auto& x) { x.Hierarchy.Caches->back().LineBytes = 128; }},
      {"cache shared", [](auto& x) { x.Hierarchy.Caches->back().SharedBy = 8; }},
      {"a cache fewer", [](auto& x) { x.Hierarchy.Caches->pop_back(); }},
      {"no caches", [](auto& x) { x.Hierarchy.Caches.reset(); }},
      {"TLB entries", [](auto& x) { x.Hierarchy.DataTlb4K->back().Entries = 1536; }},
      {"TLB type", [](auto& x) { x.Hierarchy.DataTlb4K->back().Type = "unified"; }},
      {"TLB level", [](auto& x) { x.Hierarchy.DataTlb4K->back().Level = 3; }},
      {"NUMA node", [](auto& x) { x.Hierarchy.NumaNodes->back().Node = 1; }},
      {"NUMA memory", [](auto& x) { x.Hierarchy.NumaNodes->back().MemoryBytes.reset(); }},
      {"NUMA processors", [](auto& x) { x.Hierarchy.NumaNodes->back().Processors = 14; }},
      {"a NUMA node more",
       [](auto& x) { x.Hierarchy.NumaNodes->push_back(x.Hierarchy.NumaNodes->back()); }},
  };
  report::MachineFile same = m;
  EXPECT_TRUE(report::SameMachine(m, same));
  same.Present = false;
  EXPECT_FALSE(report::SameMachine(m, same)) << "without a description, never";
  for (const auto& [name, edit] : edits) {
    report::MachineFile other = m;
    edit(other);
    EXPECT_FALSE(report::SameMachine(m, other)) << name;
  }
  // A list not told and a list of nothing are alike: neither tells anything.
  report::MachineFile none = m, empty = m;
  none.Hierarchy.Caches.reset();
  empty.Hierarchy.Caches.emplace();
  EXPECT_TRUE(report::SameMachine(none, empty));
}

// A description the report cannot take costs the description, with one line, and leaves the
// machine as it was; one within the bounds reads, its texts cut where they are shown.
TEST(MachineFile, StrangeDescriptionsAreRefusedWithOneLine) {
  const auto nested = [](int depth) {
    return "{\"x\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const std::pair<std::string, std::string> refused[] = {
      {nested(65), "nested more than 64 levels deep"},
      {nested(20000), "nested more than 64 levels deep"},
      // Under a key the report reads, or in a list of the hierarchy.
      {"{\"host\": " + std::string(64, '[') + std::string(64, ']') + "}",
       "nested more than 64 levels deep"},
      {"{\"caches\": [" + nested(63) + "]}", "nested more than 64 levels deep"},
      {R"({"host": "huge", "memory_bytes": 1e400})", "a number is out of range"},
      {R"({"unread": [1e400]})", "a number is out of range"},
      {std::string("{\"host\": \"a\x07" "b\0", 14), "not valid JSON at byte 12"},
      {R"({"host": "vm"} x)", "not valid JSON at byte 16"},
      {R"({"host": "vm",})", "not valid JSON at byte 15"},
      {"", "not valid JSON at byte 1"},
      // Latin-1, no JSON text: the sequence that \xE9 begins is broken by the next byte.
      {"{\"host\": \"caf\xe9\"}", "not valid JSON at byte 15"},
      {"[]", "not a JSON object"},
      {"\"vm\"", "not a JSON object"},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text.substr(0, 80));
    report::MachineFile machine;
    machine.Host = "before";
    EXPECT_EQ(report::ReadMachineFile(text, machine), "MACHINE.json: " + message);
    EXPECT_EQ(machine.Host, "before");
    EXPECT_FALSE(machine.Present);
  }
  report::MachineFile deep;
  ASSERT_EQ(report::ReadMachineFile(nested(64), deep), "");
  EXPECT_TRUE(deep.Present);

  report::MachineFile cut;
  const std::string longHost(5000, 'n'), longOs(5000, 'o');
  ASSERT_EQ(report::ReadMachineFile("{\"host\": \"" + longHost + "\", \"os\": \"" + longOs +
                                        "\", \"processor\": \"a\\u0007b\", "
                                        "\"logical_processors\": 18446744073709551615, "
                                        "\"page_size\": 4096.5, \"caches\": [{\"level\": 1, "
                                        "\"type\": \"da\\u001bta\"}]}",
                                    cut),
            "");
  EXPECT_EQ(cut.Host, std::string(64, 'n') + "...");
  EXPECT_EQ(cut.Os, std::string(128, 'o') + "...");
  EXPECT_EQ(cut.Processor, "a\\x07b");  // escaped as every outside text
  ASSERT_TRUE(cut.Hierarchy.Caches.has_value());
  EXPECT_EQ(cut.Hierarchy.Caches->front().Type, "da\\x1Bta");
  // Numbers past 64 bits or with a fraction are not told.
  EXPECT_EQ(cut.LogicalProcessors, 0);
  EXPECT_EQ(cut.PageSize, 0);

  // A key given twice keeps its last value, whatever its type; a list's elements that do not
  // read (no object, no type, a count of another type) are passed over.
  report::MachineFile twice;
  ASSERT_EQ(report::ReadMachineFile(
                R"({"host": "a", "os": "linux", "host": "b", "os": 7, "page_size": 4096,
                    "logical_processors": 4, "logical_processors": "8", "page_size": 8192,
                    "caches": [{"level": 1, "type": "data"}],
                    "caches": [{"level": 2, "level": 3, "type": "unified", "shared_by": {},
                                "size_bytes": -1, "line_bytes": 64, "line_bytes": 128},
                               5, [], {"level": 1}, {"level": [1], "type": "data"}],
                    "numa_nodes": [{"node": 0}], "numa_nodes": null,
                    "data_tlb_4k": [{"level": 1, "type": "data", "entries": 0},
                                    {"level": 2, "type": "data", "entries": 1536, "more": [[]]}]})",
                twice),
            "");
  EXPECT_EQ(twice.Host, "b");
  EXPECT_EQ(twice.Os, "");
  EXPECT_EQ(twice.LogicalProcessors, 0);
  EXPECT_EQ(twice.PageSize, 8192);
  ASSERT_TRUE(twice.Hierarchy.Caches.has_value());
  ASSERT_EQ(twice.Hierarchy.Caches->size(), 1u);
  const report::CacheLevel& cache = twice.Hierarchy.Caches->front();
  EXPECT_EQ(cache.Level, 3);
  EXPECT_EQ(cache.Type, "unified");
  EXPECT_EQ(cache.LineBytes, 128);
  EXPECT_FALSE(cache.SizeBytes.has_value());
  EXPECT_FALSE(cache.SharedBy.has_value());
  EXPECT_FALSE(twice.Hierarchy.NumaNodes.has_value());
  ASSERT_TRUE(twice.Hierarchy.DataTlb4K.has_value());
  ASSERT_EQ(twice.Hierarchy.DataTlb4K->size(), 1u);
  EXPECT_EQ(twice.Hierarchy.DataTlb4K->front().Entries, 1536);
}

TEST_F(Scratch, MatrixTypeFromSamplesOrFromInput) {
  // Without INPUT.DAT a run without samples does not say its matrix; samples do.
  fs::path plain = Copy("interrupted", "plain");
  fs::remove(plain / "INPUT.DAT");
  Reading reading = Read({plain});
  ASSERT_EQ(reading.Folders.size(), 1u);
  EXPECT_EQ(reading.Folders[0].Mtype, 0);
  EXPECT_EQ(reading.Folders[0].Dinfo, 2);
  fs::path dense = Copy("dense", "dense");
  fs::remove(dense / "INPUT.DAT");
  reading = Read({dense});
  ASSERT_EQ(reading.Folders.size(), 1u);
  EXPECT_EQ(reading.Folders[0].Mtype, 2);
  EXPECT_EQ(reading.Folders[0].Dinfo, 1);
}

TEST_F(Scratch, InterruptedBetweenTheTotalsAndThePlotLine) {
  // The run stopped after run 20's totals, before its plot line: 19 runs count.
  fs::path folder = Copy("interrupted", "between");
  std::vector<std::string> records = Records(Slurp(folder / "OUTPUT.DAT"));
  records.resize(records.size() - 4);  // the header of run 21
  Put(folder / "OUTPUT.DAT", Join(records));
  std::vector<std::string> lines = Records(Slurp(folder / "PLOT_DATA.DAT"));
  lines.pop_back();
  Put(folder / "PLOT_DATA.DAT", Join(lines));
  Reading reading = Read({folder});
  ASSERT_TRUE(reading.Refused.empty()) << reading.Refused[0].Message;
  EXPECT_EQ(reading.Folders[0].Runs.size(), 19u);
  EXPECT_FALSE(reading.Folders[0].Complete);
}

TEST_F(Scratch, AStartedRunWithoutARecordOfItsOwn) {
  // Stopped during the first run: the start banner and run 1's header only.
  fs::path folder = Copy("interrupted", "first");
  std::vector<std::string> records = Records(Slurp(folder / "OUTPUT.DAT"));
  records.resize(6);
  Put(folder / "OUTPUT.DAT", Join(records));
  Put(folder / "PLOT_DATA.DAT", "");
  Reading reading = Read({folder});
  ASSERT_TRUE(reading.Refused.empty()) << reading.Refused[0].Message;
  EXPECT_EQ(reading.Folders[0].Runs.size(), 0u);
  EXPECT_EQ(reading.Folders[0].Mtype, 1);  // from INPUT.DAT
}

// Each bad case: the edit of a copy of a recorded run (the interrupted one unless named), and
// the one line it is refused with.
struct BadCase {
  const char* Name;
  std::function<void(const fs::path&)> Edit;
  const char* Message;  // after "<folder>: "
  const char* Fixture = "interrupted";
};

void EditRecord(const fs::path& file, std::size_t line, const std::string& record) {
  std::vector<std::string> records = Records(Slurp(file));
  records.at(line - 1) = record;
  Put(file, Join(records));
}

TEST_F(Scratch, BadFoldersAreRefusedWithOneLine) {
  const BadCase cases[] = {
      {"truncated record",
       [](const fs::path& f) {
         std::string text = Slurp(f / "OUTPUT.DAT");
         Put(f / "OUTPUT.DAT", text.substr(0, text.size() - 5));
       },
       "OUTPUT.DAT line 206: truncated record \" NUMBEER OF TEST LOOPS; 2\" (no CR LF at its end)"},
      {"changed rate",
       [](const fs::path& f) { EditRecord(f / "PLOT_DATA.DAT", 5, "1000 .039"); },
       "PLOT_DATA.DAT line 5: the rate .039 of run 5 disagrees with OUTPUT.DAT line 52, which "
       "has .036"},
      {"two runs swapped",
       [](const fs::path& f) {
         std::vector<std::string> r = Records(Slurp(f / "OUTPUT.DAT"));
         // Runs 2 and 3 are records 13 to 22 and 23 to 32.
         std::swap_ranges(r.begin() + 12, r.begin() + 22, r.begin() + 22);
         Put(f / "OUTPUT.DAT", Join(r));
       },
       "OUTPUT.DAT line 16: run 2 has 500 loops; the schedule has 250 there (no RUN.json names "
       "a shorter schedule)"},
      {"empty OUTPUT.DAT", [](const fs::path& f) { Put(f / "OUTPUT.DAT", ""); },
       "OUTPUT.DAT is empty"},
      {"empty PLOT_DATA.DAT", [](const fs::path& f) { Put(f / "PLOT_DATA.DAT", ""); },
       "PLOT_DATA.DAT has 0 runs, OUTPUT.DAT 20"},
      {"missing PLOT_DATA.DAT", [](const fs::path& f) { fs::remove(f / "PLOT_DATA.DAT"); },
       "PLOT_DATA.DAT is missing"},
      {"folder in place of OUTPUT.DAT",
       [](const fs::path& f) {
         fs::remove(f / "OUTPUT.DAT");
         fs::create_directory(f / "OUTPUT.DAT");
       },
       "OUTPUT.DAT is not a file"},
      {"mangled seconds",
       [](const fs::path& f) {
         EditRecord(f / "OUTPUT.DAT", 20, " TOTAL CPU TIME (SECONDS); 13,59");
       },
       "OUTPUT.DAT line 20: expected \"TOTAL CPU TIME (SECONDS);\" and a figure, found "
       "\" TOTAL CPU TIME (SECONDS); 13,59\""},
      {"seconds that do not give the rate",
       [](const fs::path& f) {
         EditRecord(f / "OUTPUT.DAT", 20, " TOTAL CPU TIME (SECONDS); 10.000");
       },
       "OUTPUT.DAT line 22: the rate does not follow from the seconds \" TOTAL CPU TIME "
       "(SECONDS); 10.000\" of line 20"},
      {"a rate of Inf after some seconds",
       [](const fs::path& f) {
         EditRecord(f / "OUTPUT.DAT", 12, " FLOATING POINT OPS PER SEC (GFLOPS); Inf");
         EditRecord(f / "PLOT_DATA.DAT", 1, "1 Inf");
       },
       "OUTPUT.DAT line 12: the rate does not follow from the seconds \" TOTAL CPU TIME "
       "(SECONDS); .027\" of line 10"},
      {"LF alone",
       [](const fs::path& f) {
         std::string text = Slurp(f / "PLOT_DATA.DAT"), lf;
         for (char c : text)
           if (c != '\r') lf += c;
         Put(f / "PLOT_DATA.DAT", lf);
       },
       "PLOT_DATA.DAT line 1: record ends with LF alone, not CR LF"},
      {"plot line of a run OUTPUT.DAT lacks",
       [](const fs::path& f) {
         Put(f / "PLOT_DATA.DAT", Slurp(f / "PLOT_DATA.DAT") + "2250 .036\r\n");
       },
       "PLOT_DATA.DAT line 21: a run that OUTPUT.DAT does not have: \"2250 .036\""},
      {"wrong operation count",
       [](const fs::path& f) {
         EditRecord(f / "OUTPUT.DAT", 18, " TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): .500");
       },
       "OUTPUT.DAT line 18: the operation count .500 is wrong for 250 loops"},
      {"end banner early",
       [](const fs::path& f) {
         std::vector<std::string> r = Records(Slurp(f / "OUTPUT.DAT"));
         r.back() = " MALVORINE HAS FINISHED RUNNING";
         Put(f / "OUTPUT.DAT", Join(r));
       },
       "OUTPUT.DAT line 206: the end banner after 20 runs, fewer than the complete schedule's "
       "55, and no RUN.json names the schedule they ran"},
      {"samples in one run alone",
       [](const fs::path& f) {
         std::vector<std::string> r = Records(Slurp(f / "OUTPUT.DAT"));
         // Run 3's header is record 26; its operation count follows the blank record 27.
         r.insert(r.begin() + 27, {" LOWER TRIANGULAR MATRIX", " ", " A = .00 B = 1.00 C = .00",
                                   " ", " A = 4.00 B = 1.00 C = 4.00", " "});
         Put(f / "OUTPUT.DAT", Join(r));
       },
       "OUTPUT.DAT line 28: run 3 prints samples; the runs before it do not"},
      {"INPUT.DAT asks for samples the runs lack",
       [](const fs::path& f) { Put(f / "INPUT.DAT", "1\r\n1\r\n"); },
       "INPUT.DAT line 2: DINFO 1, but OUTPUT.DAT's runs print no samples"},
      // Edits of the dense run, whose runs print samples: 16 records a run, run 2's from line 19.
      {"a changed sample",
       [](const fs::path& f) { EditRecord(f / "OUTPUT.DAT", 10, " A = 4.00 B = 1.00 C = 4.01"); },
       "OUTPUT.DAT line 10: expected the first sample line, found \" A = 4.00 B = 1.00 C = 4.01\"",
       "dense"},
      {"a run without its samples",
       [](const fs::path& f) {
         std::vector<std::string> r = Records(Slurp(f / "OUTPUT.DAT"));
         r.erase(r.begin() + 23, r.begin() + 29);  // run 2's heading to the blank after S2
         Put(f / "OUTPUT.DAT", Join(r));
       },
       "OUTPUT.DAT line 24: run 2 prints no samples; the runs before it do", "dense"},
      {"another matrix in run 2",
       [](const fs::path& f) { EditRecord(f / "OUTPUT.DAT", 24, " LOWER TRIANGULAR MATRIX"); },
       "OUTPUT.DAT line 24: the matrix changes from dense to lower triangular", "dense"},
      {"a whole run of the other matrix as run 2",
       [](const fs::path& f) {
         EditRecord(f / "OUTPUT.DAT", 24, " LOWER TRIANGULAR MATRIX");
         EditRecord(f / "OUTPUT.DAT", 26, " A = .00 B = 1.00 C = .00");
       },
       "OUTPUT.DAT line 24: the matrix changes from dense to lower triangular", "dense"},
      {"INPUT.DAT of the other matrix",
       [](const fs::path& f) { Put(f / "INPUT.DAT", "1\r\n1\r\n"); },
       "INPUT.DAT line 1: MTYPE 1, but OUTPUT.DAT's samples are of the dense matrix", "dense"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path folder = Copy(c.Fixture, std::string("bad ") + c.Name);
    c.Edit(folder);
    Reading reading = Read({folder});
    ASSERT_EQ(reading.Refused.size(), 1u);
    EXPECT_TRUE(reading.Folders.empty());
    const std::string& message = reading.Refused[0].Message;
    EXPECT_EQ(message, folder.string() + ": " + c.Message);
  }
}

// A short schedule's runs read against the schedule RUN.json names: each run's pass is the
// schedule's, and the folder is complete after its last run. The same records against another
// schedule, or against none, are refused with one line that names it.
TEST_F(Scratch, AShortScheduleReadsAgainstTheNameInRunJson) {
  Reading reading = Read({kFixtures / "short-2x250" / "A" / "1"});
  ASSERT_TRUE(reading.Refused.empty()) << reading.Refused[0].Message;
  const report::RunFolder& folder = reading.Folders.at(0);
  EXPECT_EQ(folder.Conditions.Schedule, "2x250");
  EXPECT_TRUE(folder.Complete);
  ASSERT_EQ(folder.Runs.size(), 2u);
  EXPECT_EQ(folder.Runs[0].LoopCount, 250);
  EXPECT_EQ(folder.Runs[0].Pass, 1);
  EXPECT_EQ(folder.Runs[1].Pass, 2);

  const std::string ended = R"("ended": "2027-01-03T08:37:55.838Z")";
  struct Case {
    const char* Run;  // RUN.json's text, or empty for none
    const char* Message;
  } cases[] = {
      {"", "OUTPUT.DAT line 6: run 1 has 250 loops; the schedule has 1 there (no RUN.json names "
           "a shorter schedule)"},
      {R"({"ended": "2027-01-03T08:37:55.838Z"})",
       "OUTPUT.DAT line 6: run 1 has 250 loops; the schedule has 1 there (no RUN.json names a "
       "shorter schedule)"},
      {R"({"ended": "2027-01-03T08:37:55.838Z", "schedule": "complete"})",
       "OUTPUT.DAT line 6: run 1 has 250 loops; the schedule complete has 1 there"},
      {R"({"ended": "2027-01-03T08:37:55.838Z", "schedule": "250"})",
       "OUTPUT.DAT line 16: a run after the schedule's 1"},
      {R"({"ended": "2027-01-03T08:37:55.838Z", "schedule": "3x250"})",
       "OUTPUT.DAT line 26: the end banner after 2 runs; the schedule 3x250 has 3"},
      {R"({"ended": "2027-01-03T08:37:55.838Z", "schedule": "2x500"})",
       "OUTPUT.DAT line 6: run 1 has 250 loops; the schedule 2x500 has 500 there"},
      {R"({"ended": "2027-01-03T08:37:55.838Z", "schedule": "2x250x"})",
       "RUN.json: \"schedule\" is \"2x250x\", no schedule's name: \"250x\" is not a loop "
       "count of a pass (1, 250, 500, ... 2500)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Run);
    const fs::path copy = Copy("short-2x250/A/1", "short");
    if (std::string(c.Run).empty())
      fs::remove(copy / "RUN.json");
    else
      Put(copy / "RUN.json", c.Run);
    Reading refused = Read({copy});
    ASSERT_EQ(refused.Refused.size(), 1u);
    EXPECT_TRUE(refused.Folders.empty());
    EXPECT_EQ(refused.Refused[0].Message, copy.string() + ": " + c.Message);
    fs::remove_all(copy);
  }
  // The records of a complete schedule's first pass, ended there: a pass without its name.
  const fs::path pass = Copy("interrupted", "pass");
  std::vector<std::string> r = Records(Slurp(pass / "OUTPUT.DAT"));
  r.resize(112);  // the first pass: the start banner and eleven runs of ten records
  for (const std::string& record :
       {std::string(" "),
        " " + std::string(format::FirstStars) + std::string(format::SecondStars),
        std::string(" "), " " + std::string(format::EndText)})
    r.push_back(record);
  Put(pass / "OUTPUT.DAT", Join(r));
  std::vector<std::string> plot = Records(Slurp(pass / "PLOT_DATA.DAT"));
  plot.resize(11);
  Put(pass / "PLOT_DATA.DAT", Join(plot));
  Reading unnamed = Read({pass});
  ASSERT_EQ(unnamed.Refused.size(), 1u);
  EXPECT_NE(unnamed.Refused[0].Message.find(
                "the end banner after 11 runs, fewer than the complete schedule's 55, and no "
                "RUN.json names the schedule they ran"),
            std::string::npos)
      << unnamed.Refused[0].Message;
  Put(pass / "RUN.json", "{" + ended + R"(, "schedule": "pass"})");
  Reading named = Read({pass});
  ASSERT_TRUE(named.Refused.empty()) << named.Refused[0].Message;
  EXPECT_TRUE(named.Folders.at(0).Complete);
  EXPECT_EQ(named.Folders[0].Runs.size(), 11u);
  EXPECT_EQ(named.Folders[0].Runs.back().Pass, 1);
}

TEST_F(Scratch, ARefusedParameterIsNoRun) {
  Reading reading = Read({kFixtures / "refused"});
  ASSERT_EQ(reading.Refused.size(), 1u);
  EXPECT_EQ(reading.Refused[0].Message,
            (kFixtures / "refused").string() +
                ": OUTPUT.DAT line 4: the run stopped at once: INPUT.DAT's MTYPE was refused");
}

// Runs as "loops/pass/seconds/rate", each after a blank: " 1/1/.002/.652 250/1/.329/.760".
std::string RunList(const std::vector<report::Run>& runs) {
  std::string list;
  for (const report::Run& run : runs)
    list.append(1, ' ')
        .append(std::to_string(run.LoopCount))
        .append(1, '/')
        .append(std::to_string(run.Pass))
        .append(1, '/')
        .append(report::PrintFixed3(run.Seconds))
        .append(1, '/')
        .append(report::PrintFixed3(run.Rate));
  return list;
}

// A folder's matrix, its samples, whether it is complete, and its runs:
// "2 1 complete 1/1/.002/.652 250/1/.329/.760 ...".
std::string RunsOf(const report::RunFolder& folder) {
  return std::to_string(folder.Mtype) + " " + std::to_string(folder.Dinfo) +
         (folder.Complete ? " complete" : " partial") + RunList(folder.Runs);
}

// What a reading of one folder gave: its message, or its runs.
std::string ReadAs(const std::string& output, const std::string& plot) {
  report::RunFolder folder;
  const std::string error = report::ParseRunFolder(output, plot, false, {}, false, {}, folder);
  return error.empty() ? RunsOf(folder) : error;
}

// PLOT_DATA.DAT as the benchmark had written it when OUTPUT.DAT was cut: a line for each whole
// rate record.
std::string PlotWhenCut(const std::string& cut, const std::string& plot) {
  std::size_t lines = 0, end = 0;
  for (std::size_t at = cut.find("(GFLOPS); "); at != std::string::npos;
       at = cut.find("(GFLOPS); ", at + 1))
    lines += cut.find("\r\n", at) != std::string::npos;
  for (std::size_t k = 0; k < lines; ++k) end = plot.find("\r\n", end) + 2;
  return plot.substr(0, end);
}

// How many records end before `at`.
std::size_t RecordsBefore(const std::string& text, std::size_t at) {
  std::size_t records = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos && end + 2 <= at;
       end = text.find("\r\n", end + 2))
    ++records;
  return records;
}

// A recorded run cut after every byte reads as what the benchmark had written by then: at a
// record's end a partial run of the runs whose rate and plot line are written (the same runs as
// the whole file's, as far as they go), inside a record its line named as truncated. Each line end
// spoilt in turn (a LF alone, a CR doubled) is named at its line.
TEST(Reader, EveryCutAndEverySpoiltLineEndIsNamed) {
  for (const char* fixture : {"lower-triangular", "dense", "refused"}) {
    SCOPED_TRACE(fixture);
    const std::string output = Slurp(kFixtures / fixture / "OUTPUT.DAT");
    const std::string plot = Slurp(kFixtures / fixture / "PLOT_DATA.DAT");
    report::RunFolder whole;
    const std::string wholeError =
        report::ParseRunFolder(output, plot, false, {}, false, {}, whole);
    // The two whole runs are complete; the refused one is its message (below).
    ASSERT_EQ(whole.Complete, wholeError.empty()) << wholeError;
    for (std::size_t size = 0; size < output.size(); ++size) {
      const std::string cut = output.substr(0, size), cutPlot = PlotWhenCut(cut, plot);
      const std::size_t records = RecordsBefore(cut, size);
      const std::size_t recordEnd = records == 0 ? 0 : cut.rfind("\r\n") + 2;
      report::RunFolder folder;
      const std::string error = report::ParseRunFolder(cut, cutPlot, false, {}, false, {}, folder);
      if (size == 0) {
        ASSERT_EQ(error, "OUTPUT.DAT is empty");
      } else if (recordEnd != size) {
        ASSERT_EQ(error, "OUTPUT.DAT line " + std::to_string(records + 1) +
                             ": truncated record \"" +
                             report::ShownText(cut.substr(recordEnd), 40) +
                             "\" (no CR LF at its end)")
            << "cut after " << size;
      } else {
        ASSERT_EQ(error, "") << "cut after " << size;
        EXPECT_FALSE(folder.Complete);
        const std::vector<report::Run> runs(
            whole.Runs.begin(),
            whole.Runs.begin() + std::count(cutPlot.begin(), cutPlot.end(), '\n'));
        ASSERT_EQ(RunList(folder.Runs), RunList(runs)) << "cut after " << size;
      }
    }
    for (std::size_t at = output.find("\r\n"); at != std::string::npos;
         at = output.find("\r\n", at + 2)) {
      const std::string line = "OUTPUT.DAT line " + std::to_string(RecordsBefore(output, at) + 1);
      ASSERT_EQ(ReadAs(output.substr(0, at) + output.substr(at + 1), plot),
                line + ": record ends with LF alone, not CR LF");
      ASSERT_EQ(ReadAs(output.substr(0, at) + "\r" + output.substr(at), plot),
                line + ": record holds a CR inside it");
    }
  }
  // The whole run is its runs, a cut one the runs written before the cut.
  const std::string output = Slurp(kFixtures / "dense" / "OUTPUT.DAT");
  const std::string plot = Slurp(kFixtures / "dense" / "PLOT_DATA.DAT");
  EXPECT_EQ(ReadAs(output, plot).substr(0, 42), "2 1 complete 1/1/.002/.652 250/1/.329/.760");
  const std::size_t third = output.find(" NUMBEER OF TEST LOOPS; 500");
  EXPECT_EQ(ReadAs(output.substr(0, third), PlotWhenCut(output.substr(0, third), plot)),
            "2 1 partial 1/1/.002/.652 250/1/.329/.760");
  EXPECT_EQ(ReadAs(output.substr(0, output.size() - 1), plot),
            "OUTPUT.DAT line 886: truncated record \" MALVORINE HAS FINISHED RUNNING\\r\" (no CR "
            "LF at its end)");
  EXPECT_EQ(ReadAs(Slurp(kFixtures / "refused" / "OUTPUT.DAT"), ""),
            "OUTPUT.DAT line 4: the run stopped at once: INPUT.DAT's MTYPE was refused");
}

// A run's figures at the edges of what the benchmark prints, with the one line each is refused
// with (a record quoted is cut after 40 bytes).
TEST(Reader, FiguresAtTheirEdges) {
  const std::string output = Slurp(kFixtures / "dense" / "OUTPUT.DAT");
  const std::string plot = Slurp(kFixtures / "dense" / "PLOT_DATA.DAT");
  // Run 2 (250 loops): its loop count on line 22, operation count 30, seconds 32.
  const std::string loops = " NUMBEER OF TEST LOOPS; ", gflop =
      " TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): ", seconds = " TOTAL CPU TIME (SECONDS); ";
  const std::string figure = "OUTPUT.DAT line 32: expected \"TOTAL CPU TIME (SECONDS);\" and a "
                             "figure, found \"";
  const std::string count =
      "OUTPUT.DAT line 22: expected a run's loop count or the end banner, found \"";
  const std::string plotLine = "PLOT_DATA.DAT line 2: expected a loop count and a rate, found \"";
  const struct {
    std::size_t Line;
    std::string Record, Read;
    bool Plot = false;  // the line of PLOT_DATA.DAT in place of OUTPUT.DAT's record
  } cases[] = {
      {2, "250 0.760", plotLine + "250 0.760\"", true},
      {2, "250 .760 ", plotLine + "250 .760 \"", true},
      {2, "0250 .760", plotLine + "0250 .760\"", true},
      {2, "250 .761",
       "PLOT_DATA.DAT line 2: the rate .761 of run 2 disagrees with OUTPUT.DAT line 34, which has "
       ".760",
       true},
      {2, "500 .760", "PLOT_DATA.DAT line 2: run 2 has 500 loops; OUTPUT.DAT line 34 has 250",
       true},
      {32, seconds + "0.329", figure + seconds + "0.329\""},  // no leading zero
      {32, seconds + ".3290", figure + seconds + ".3290\""},
      {32, seconds + ".329 ", figure + seconds + ".329 \""},
      {32, seconds + "Inf", figure + seconds + "Inf\""},  // only a rate is Inf
      // Fifteen digits before the point are a figure, sixteen are not.
      {32, seconds + "100000000000000.329",
       "OUTPUT.DAT line 34: the rate does not follow from the seconds \"" + seconds +
           "1000000000000...\" of line 32"},
      {32, seconds + "1000000000000000.329", figure + seconds + "1000000000000...\""},
      {30, gflop + "0.250",
       "OUTPUT.DAT line 30: expected \"TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP):\" and a "
       "figure, found \"" + gflop.substr(0, 40) + "...\""},
      {22, loops + "0250", count + loops + "0250\""},
      {22, loops + "+250", count + loops + "+250\""},
      {22, loops + "-250", "OUTPUT.DAT line 22: run 2 has -250 loops; the schedule has 250 there"},
      // Eighteen digits are a count, nineteen are not.
      {22, loops + "100000000000000000",
       "OUTPUT.DAT line 22: run 2 has 100000000000000000 loops; the schedule has 250 there"},
      {22, loops + "1000000000000000000", count + loops + "1000000000000000...\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Record);
    std::vector<std::string> records = Records(c.Plot ? plot : output);
    records.at(c.Line - 1) = c.Record;
    const std::string edited = c.Plot ? output : Join(records);
    const std::string editedPlot = c.Plot ? Join(records) : plot;
    EXPECT_EQ(ReadAs(edited, editedPlot), c.Read);
  }
}

// Runs that leave the schedule, refused at their line: a whole run of the other matrix in a dense
// run's place, and a 56th run where the end banner was (its plot line too).
TEST(Reader, RunsThatLeaveTheScheduleAreRefused) {
  const struct {
    const char* Fixture;
    std::function<void(std::vector<std::string>&, std::vector<std::string>&)> Edit;
    std::string Refused;
  } cases[] = {
      {"dense",
       [](std::vector<std::string>& output, std::vector<std::string>&) {
         output.at(23) = " LOWER TRIANGULAR MATRIX";  // run 2 is records 19 to 34
         output.at(25) = " A = .00 B = 1.00 C = .00";
       },
       "OUTPUT.DAT line 24: the matrix changes from dense to lower triangular"},
      {"lower-triangular",
       [](std::vector<std::string>& output, std::vector<std::string>& plot) {
         // Run 1 from its loop count (records 6 to 12) for the end banner, record 556.
         const std::vector<std::string> first(output.begin() + 5, output.begin() + 12);
         output.pop_back();
         output.insert(output.end(), first.begin(), first.end());
         plot.push_back(plot.front());
       },
       "OUTPUT.DAT line 556: a run after the schedule's 55"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    std::vector<std::string> output = Records(Slurp(kFixtures / c.Fixture / "OUTPUT.DAT"));
    std::vector<std::string> plot = Records(Slurp(kFixtures / c.Fixture / "PLOT_DATA.DAT"));
    c.Edit(output, plot);
    EXPECT_EQ(ReadAs(Join(output), Join(plot)), c.Refused);
  }
}

TEST_F(Scratch, AFolderNamedTwiceIsReadOnce) {
  const fs::path run = Copy("interrupted", "run");
  Copy("interrupted", "fleet/node-1");
  Copy("interrupted", "fleet/node-2");
  const fs::path fleet = root_ / "fleet";
  struct Case {
    std::vector<fs::path> Arguments;
    std::vector<std::string> Read, Messages;
  };
  std::vector<Case> cases = {
      {{run, run}, {run.string()}, {run.string() + ": the same folder as " + run.string() +
                                    "; read once"}},
      {{fleet, fleet / "node-2"},
       {(fleet / "node-1").string(), (fleet / "node-2").string()},
       {(fleet / "node-2").string() + ": the same folder as " + (fleet / "node-2").string() +
        "; read once"}},
  };
#ifndef _WIN32
  // A fleet that holds a link to itself.
  const fs::path mirror = root_ / "mirror";
  fs::copy(fleet, mirror, fs::copy_options::recursive);
  fs::create_directory_symlink(".", mirror / "self");
  cases.push_back({{mirror},
                   {(mirror / "node-1").string(), (mirror / "node-2").string()},
                   {(mirror / "self").string() + ": the same folder as " + mirror.string() +
                    "; read once"}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Messages[0]);
    const Reading reading = Read(c.Arguments);
    std::vector<std::string> read, messages;
    for (const report::RunFolder& folder : reading.Folders) read.push_back(folder.Path);
    for (const report::Refusal& refusal : reading.Refused) messages.push_back(refusal.Message);
    EXPECT_EQ(read, c.Read);
    EXPECT_EQ(messages, c.Messages);
  }
}

TEST_F(Scratch, AnOutputThatIsAFileReadIsFoundByWhatItIs) {
  // A hard link to a fleet member's PLOT_DATA.DAT, and a file that no folder read holds.
  Copy("interrupted", "fleet/node-1");
  const fs::path fleet = root_ / "fleet", other = root_ / "other.svg";
  const fs::path linked = root_ / "linked.svg";
  fs::create_hard_link(fleet / "node-1" / "PLOT_DATA.DAT", linked);
  Put(other, "<svg/>");
  Reading reading;
  for (const fs::path& output : {linked, other}) {
    const std::optional<report::FileIdentity> identity = report::IdentityOf(output.string());
    ASSERT_TRUE(identity.has_value()) << output;
    reading.Outputs.push_back({*identity, {}, false});
  }
  EXPECT_FALSE(report::IdentityOf((root_ / "absent").string()).has_value());
  report::ReadArguments({fleet.string()}, reading);
  ASSERT_EQ(reading.Folders.size(), 1u);
  EXPECT_EQ(reading.Outputs[0].Holder, (fleet / "node-1").string());
  EXPECT_FALSE(reading.Outputs[0].Itself);
  EXPECT_EQ(reading.Outputs[1].Holder, "");
}

TEST_F(Scratch, ArgumentsThatAreNoFolders) {
  Put(root_ / "OUTPUT.DAT", Slurp(kFixtures / "interrupted" / "OUTPUT.DAT"));
  fs::create_directories(root_ / "empty");
  Reading reading = Read({root_ / "OUTPUT.DAT", root_ / "absent", root_ / "empty"});
  ASSERT_EQ(reading.Refused.size(), 3u);
  EXPECT_EQ(reading.Refused[0].Message, (root_ / "OUTPUT.DAT").string() + ": not a folder");
  EXPECT_EQ(reading.Refused[1].Message, (root_ / "absent").string() + ": no such folder");
  EXPECT_EQ(reading.Refused[2].Message,
            (root_ / "empty").string() +
                ": OUTPUT.DAT is missing, and there is no run folder in it");
}

TEST_F(Scratch, AFleetIsEveryRunFolderInIt) {
  // Three machines, one bad, and a batch script beside them that is no run.
  const fs::path fleet = root_ / "fleet";
  Copy("interrupted", "fleet/node-b");
  Copy("interrupted", "fleet/node-a");
  const fs::path bad = Copy("interrupted", "fleet/node-c");
  fs::remove(bad / "MACHINE.json");
  fs::remove(fleet / "node-a" / "MACHINE.json");
  fs::remove(fleet / "node-b" / "MACHINE.json");
  Put(bad / "PLOT_DATA.DAT", "");
  Put(fleet / "run.sbatch", "#!/bin/sh\n");
  Reading reading = Read({fleet, kFixtures / "interrupted"});
  ASSERT_EQ(reading.Folders.size(), 3u);
  EXPECT_EQ(reading.Folders[0].Name, "node-a");
  EXPECT_EQ(reading.Folders[1].Name, "node-b");
  EXPECT_EQ(reading.Folders[0].Path, (fleet / "node-a").string());
  EXPECT_EQ(reading.Folders[2].Path, (kFixtures / "interrupted").string());
  ASSERT_EQ(reading.Refused.size(), 1u);
  EXPECT_EQ(reading.Refused[0].Message,
            (fleet / "node-c").string() + ": PLOT_DATA.DAT has 0 runs, OUTPUT.DAT 20");
}

}  // namespace
