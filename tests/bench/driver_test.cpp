// The run driver linked with a workload of this test's own that makes no fills and returns the
// figures the test chose: the 55 runs, their loop counts and order, every record on the console,
// in OUTPUT.DAT and in PLOT_DATA.DAT, the end banner and the early ends, and the runs of shorter
// schedules, in a fraction of a second.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/driver.hpp"
#include "bench/records.hpp"
#include "bench/workload.hpp"
#include "editing_capture.hpp"
#include "format/schedule.hpp"
#include "recio/units.hpp"
#include "runtime/fpmode.hpp"

#ifndef O_BINARY
#define O_BINARY 0
#endif

// ---------------------------------------------------------------------------------------------
// The workload of the test: what the driver asked of it, and the figures it hands back
// ---------------------------------------------------------------------------------------------

namespace fake {

namespace fs = std::filesystem;

struct Call {
  std::int64_t mtype;
  std::int64_t loopCount;
  std::uintmax_t consoleBytes;  // what the console had received when the run started
  runtime::FpMode mode;         // the floating-point mode the run found
};

std::vector<Call> calls;
int prepared = 0;             // calls of PrepareMatrices
std::size_t callsAtPrepare = 0;
fs::path console;             // the file that standard output goes to
// The place in the complete schedule (0 to 54) of each run of a shorter one, in the order of its
// runs; empty for the complete schedule, whose places are the runs' own.
std::vector<int> places;

// The place of the run of the given index.
int Place(int index) { return places.empty() ? index : places[index]; }

// The figures of the run at a place of the complete schedule (0 to 54): each run's distinct, all
// exact in three decimals, so that a figure of one run printed for another, or a figure printed
// twice, shows. Run 21 measured no processor time.
constexpr int NoTimeRun = 20;
std::int64_t SecondsThousandths(int index) { return index == NoTimeRun ? 0 : 125 * (index + 1); }
std::int64_t RateThousandths(int index) { return 1000 * (index + 3) + 500; }
// The sample element A(1,1) after run index: 1, 2, ... so that samples of another run show.
double SampleA11(int index) { return index + 1.0; }

}  // namespace fake

namespace bench {

double A[MatrixOrder * MatrixOrder];
double C[MatrixOrder * MatrixOrder];
double B[MatrixOrder];

void PrepareMatrices() {
  ++fake::prepared;
  fake::callsAtPrepare = fake::calls.size();
}

RunFigures RunWorkload(std::int64_t mtype, std::int64_t loopCount) {
  const int index = fake::Place(int(fake::calls.size()));
  std::error_code ignored;
  fake::calls.push_back(
      {mtype, loopCount, std::filesystem::file_size(fake::console, ignored), runtime::GetFpMode()});
  A[0] = fake::SampleA11(index);
  C[0] = 2.0;
  B[0] = 3.0;
  A[MatrixOrder - 1] = 5.0;
  C[MatrixOrder - 1] = 6.0;
  RunFigures figures;
  figures.LoopCount = loopCount;
  figures.Gflop = (1.0e6 * double(loopCount)) / 1.0e9;
  figures.Seconds = double(fake::SecondsThousandths(index)) / 1000.0;
  figures.Gflops = fake::SecondsThousandths(index) == 0
                       ? std::numeric_limits<double>::infinity()
                       : double(fake::RateThousandths(index)) / 1000.0;
  return figures;
}

}  // namespace bench

// ---------------------------------------------------------------------------------------------
// The expected records, built from the schedule and the figures above
// ---------------------------------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;
using capture::Slurp;

const std::string StarRow = " " + std::string(94, '*');

// A count of thousandths as three-decimal fixed editing prints it: no zero before the period.
std::string Thousandths(std::int64_t value) {
  std::string fraction = std::to_string(value % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return (value >= 1000 ? std::to_string(value / 1000) : "") + "." + fraction;
}

// A small whole number as the samples' general editing with three digits prints it.
std::string Sample(int value) {
  return value < 10 ? std::to_string(value) + ".00" : std::to_string(value) + ".0";
}

void Add(std::string& text, const std::string& record) { text += record + "\r\n"; }
void AddSpaced(std::string& text, const std::string& record) {
  Add(text, " ");
  Add(text, record);
}

// The loop counts written out, not computed: five passes of the same eleven.
const std::int64_t PassLoopCounts[] = {1, 250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500};

std::vector<std::int64_t> Schedule() {
  std::vector<std::int64_t> schedule;
  for (int pass = 0; pass < 5; ++pass) {
    schedule.insert(schedule.end(), std::begin(PassLoopCounts), std::end(PassLoopCounts));
  }
  return schedule;
}

std::string StartBanner() {
  std::string text;
  AddSpaced(text, " MALVORINE IS RUNNING...");
  return text;
}

std::string RunHeader(std::int64_t loopCount) {
  std::string text;
  AddSpaced(text, StarRow);
  AddSpaced(text, " NUMBEER OF TEST LOOPS; " + std::to_string(loopCount));
  return text;
}

// What follows the header of run index: the samples (DINFO 1) and the three figures.
std::string RunResults(std::int64_t mtype, std::int64_t dinfo, int index, std::int64_t loopCount) {
  std::string text;
  if (dinfo == 1) {
    AddSpaced(text, mtype == 1 ? " LOWER TRIANGULAR MATRIX" : " DENSE MATRIX");
    AddSpaced(text, " A = " + Sample(index + 1) + " B = 3.00 C = 2.00");
    AddSpaced(text, " A = 5.00 B = 3.00 C = 6.00");
  }
  const std::int64_t seconds = fake::SecondsThousandths(index);
  const std::string rate = seconds == 0 ? "Inf" : Thousandths(fake::RateThousandths(index));
  AddSpaced(text, " TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): " + Thousandths(loopCount));
  AddSpaced(text, " TOTAL CPU TIME (SECONDS); " + Thousandths(seconds));
  AddSpaced(text, " FLOATING POINT OPS PER SEC (GFLOPS); " + rate);
  return text;
}

std::string PlotLine(int index, std::int64_t loopCount) {
  const std::int64_t seconds = fake::SecondsThousandths(index);
  return std::to_string(loopCount) + " " +
         (seconds == 0 ? "Inf" : Thousandths(fake::RateThousandths(index))) + "\r\n";
}

std::string EndBanner() {
  std::string text;
  AddSpaced(text, StarRow);
  AddSpaced(text, " MALVORINE HAS FINISHED RUNNING");
  return text;
}

// ---------------------------------------------------------------------------------------------
// The driver run in a fresh folder, standard output going to a file there
// ---------------------------------------------------------------------------------------------

class Driver : public ::testing::Test {
 protected:
  std::string console, output, plot;
  bool unitsOpenAfter[3] = {};  // units 3, 4 and 7 as the driver left them

  void SetUp() override {
    home = fs::current_path();
    folder = fs::temp_directory_path() /
             ("malvorine-driver-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    fs::current_path(folder);
    fake::calls.clear();
    fake::prepared = 0;
    fake::places.clear();
    fake::console = folder / "CONSOLE.TXT";
    savedMode = runtime::GetFpMode();
  }

  void TearDown() override {
    runtime::SetFpMode(savedMode);
    fs::current_path(home);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Runs the driver on this INPUT.DAT and reads back what it wrote. The units it leaves open
  // are closed afterwards, as the end of the process would close them.
  void RunDriver(const std::string& input, const format::Schedule& schedule = {}) {
    {
      std::FILE* file = std::fopen("INPUT.DAT", "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(input.data(), 1, input.size(), file);
      std::fclose(file);
    }
    std::fflush(stdout);
    const int saved = dup(1);
    const int file = open("CONSOLE.TXT", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    bench::RunDriver(schedule);
    const std::int32_t units[] = {bench::InputUnit, bench::OutputUnit, bench::PlotUnit};
    for (int k = 0; k < 3; ++k) unitsOpenAfter[k] = recio::FindUnit(units[k]) != nullptr;
    for (const std::int32_t unit : units) recio::CloseUnit(unit);
    recio::CloseUnit(recio::DefaultOutputUnit);
    dup2(saved, 1);
    close(saved);
    console = Slurp("CONSOLE.TXT");
    output = Slurp("OUTPUT.DAT");
    plot = Slurp("PLOT_DATA.DAT");
  }

 private:
  fs::path home, folder;
  runtime::FpMode savedMode = 0;
};

struct ScheduleCase {
  const char* input;
  std::int64_t mtype, dinfo;
};

TEST_F(Driver, FiftyFiveRunsInFivePassesWithTheirRecords) {
  const ScheduleCase cases[] = {
      {"1\n2\n", 1, 2},
      {"2\n1\n", 2, 1},
      {"1 lower\r\n1 samples\r\n", 1, 1},
      {"2\n2\n", 2, 2},
  };
  const std::vector<std::int64_t> schedule = Schedule();
  ASSERT_EQ(schedule.size(), 55u);
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.input);
    fake::calls.clear();
    fake::prepared = 0;
    RunDriver(c.input);

    ASSERT_EQ(fake::calls.size(), schedule.size());
    EXPECT_EQ(fake::prepared, 1);
    EXPECT_EQ(fake::callsAtPrepare, 0u) << "the pages are touched before the first run";

    std::string expected = StartBanner();
    std::string expectedPlot;
    for (int index = 0; index < int(schedule.size()); ++index) {
      SCOPED_TRACE(testing::Message() << "run " << index + 1);
      const fake::Call& call = fake::calls[index];
      EXPECT_EQ(call.loopCount, schedule[index]);
      EXPECT_EQ(call.mtype, c.mtype);
      EXPECT_EQ(call.mode, runtime::FlushDenormals);
      expected += RunHeader(schedule[index]);
      // Nothing of the run but its header before the workload, nothing of it inside.
      EXPECT_EQ(call.consoleBytes, expected.size());
      expected += RunResults(c.mtype, c.dinfo, index, schedule[index]);
      expectedPlot += PlotLine(index, schedule[index]);
    }
    expected += EndBanner();
    std::int64_t fills = 0;
    for (const fake::Call& call : fake::calls) fills += call.loopCount;
    EXPECT_EQ(fills, 68755) << "the fills of a complete schedule, as the README states them";
    EXPECT_EQ(console, expected);
    EXPECT_EQ(output, expected);
    EXPECT_EQ(plot, expectedPlot);
    for (const bool open : unitsOpenAfter) EXPECT_FALSE(open) << "a normal end closes its units";
  }
}

// A shorter schedule: its runs in their order, and for each exactly the records that the complete
// schedule writes for the same run (its figures and samples too), then the end banner.
TEST_F(Driver, AShorterScheduleWritesTheRecordsOfTheSameRunsOfTheCompleteOne) {
  // A name and its loop counts, written out; a pass begins where the loop count does not grow.
  const struct {
    const char* name;
    std::vector<std::int64_t> loopCounts;
  } cases[] = {
      {"1000", {1000}},
      {"1", {1}},
      {"2500", {2500}},
      {"pass", {PassLoopCounts, PassLoopCounts + 11}},
      {"250,1000,2500", {250, 1000, 2500}},
      {"2x250,1000,2500", {250, 1000, 2500, 250, 1000, 2500}},
      {"5x1,2500", {1, 2500, 1, 2500, 1, 2500, 1, 2500, 1, 2500}},
      {"3x1000", {1000, 1000, 1000}},
      {"4xpass", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> loopCounts = c.loopCounts;
    if (loopCounts.empty()) {  // four passes over the eleven
      for (int pass = 0; pass < 4; ++pass)
        loopCounts.insert(loopCounts.end(), std::begin(PassLoopCounts), std::end(PassLoopCounts));
    }
    const format::ScheduleReading reading = format::ReadSchedule(c.name);
    ASSERT_EQ(reading.Error, "");
    // Each run's place in the complete schedule.
    fake::places.clear();
    int pass = 0;
    for (std::size_t k = 0; k < loopCounts.size(); ++k) {
      if (k > 0 && loopCounts[k] <= loopCounts[k - 1]) ++pass;
      const auto* at = std::find(std::begin(PassLoopCounts), std::end(PassLoopCounts),
                                 loopCounts[k]);
      fake::places.push_back(pass * 11 + int(at - std::begin(PassLoopCounts)));
    }
    const ScheduleCase inputs[] = {{"1\n2\n", 1, 2}, {"2\n1\n", 2, 1}};
    for (const ScheduleCase& input : inputs) {
      SCOPED_TRACE(input.input);
      fake::calls.clear();
      fake::prepared = 0;
      RunDriver(input.input, reading.Value);
      ASSERT_EQ(fake::calls.size(), loopCounts.size());
      EXPECT_EQ(fake::prepared, 1);
      std::string expected = StartBanner();
      std::string expectedPlot;
      for (std::size_t k = 0; k < loopCounts.size(); ++k) {
        EXPECT_EQ(fake::calls[k].loopCount, loopCounts[k]) << "run " << k + 1;
        expected += RunHeader(loopCounts[k]);
        expected += RunResults(input.mtype, input.dinfo, fake::places[k], loopCounts[k]);
        expectedPlot += PlotLine(fake::places[k], loopCounts[k]);
      }
      expected += EndBanner();
      EXPECT_EQ(console, expected);
      EXPECT_EQ(output, expected);
      EXPECT_EQ(plot, expectedPlot);
      for (const bool open : unitsOpenAfter) EXPECT_FALSE(open);
    }
  }
}

// A refused parameter ends the driver after its message: no run, no fill, no end banner, no
// line of PLOT_DATA.DAT, and the units are left for the end of the process to close.
TEST_F(Driver, ARefusedParameterStopsBeforeTheFirstRun) {
  const std::string mtypeRefused = " *** PROGRAM STOPPED; INVALID ENTRY FOR MTYPE ***";
  const std::string dinfoRefused = " *** PROGRAM STOPPED; INVALID ENTRY FOR DINFO ***";
  const struct {
    const char* input;
    const std::string& message;
  } cases[] = {
      {"0\n2\n", mtypeRefused}, {"3\n1\n", mtypeRefused}, {"-1\n2\n", mtypeRefused},
      {"0\n", mtypeRefused},    {"3\nabc\n", mtypeRefused}, {"1\n0\n", dinfoRefused},
      {"2\n3\n", dinfoRefused}, {"1\n-1\n", dinfoRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    fake::calls.clear();
    fake::prepared = 0;
    RunDriver(c.input);
    std::string expected = StartBanner();
    AddSpaced(expected, c.message);
    EXPECT_EQ(console, expected);
    EXPECT_EQ(output, expected);
    EXPECT_EQ(plot, "");
    EXPECT_TRUE(fake::calls.empty());
    EXPECT_EQ(fake::prepared, 0);
    for (const bool open : unitsOpenAfter) EXPECT_TRUE(open) << "an early end closes nothing";
  }
}

}  // namespace
