// The records of a run folder as the report holds them, the schedule they follow, and the one
// printer of the report's numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/run_files.hpp"
#include "report/hierarchy.hpp"

namespace report {

using format::Passes;
using format::RunsPerPass;
using format::ScheduledLoopCount;
using format::ScheduleRuns;

using format::StoresPerFill;

// A figure printed with three decimals, kept exactly as thousandths; Inf is the rate of a run
// whose processor clock did not advance.
struct Fixed3 {
  // One word: a run folder holds 110 of them.
  std::int64_t Thousandths : 63 = 0;
  bool Infinite : 1 = false;
};
inline double ToDouble(Fixed3 figure) {
  return figure.Infinite ? std::numeric_limits<double>::infinity() : figure.Thousandths / 1000.0;
}
// The figure as the benchmark prints it: ".452", "2.500", "Inf".
std::string PrintFixed3(Fixed3 figure);

// The report's own numbers, "-" for none (NaN) and "Inf" for an infinity; otherwise printf's
// conversion `style` ('f', 'g' or 'e') with `digits` digits: PrintNumber(0.4519) is
// "0.452", PrintNumber(0.05, 6, 'g') is "0.05".
std::string PrintNumber(double value, int digits = 3, char style = 'f');
// A fraction as a percentage with one decimal: "4.2%"; "-" for none.
std::string PrintPercent(double fraction);

struct Run {
  std::int64_t LoopCount = 0;
  int Pass = 0;  // 1 to Passes
  Fixed3 Seconds;
  Fixed3 Rate;  // GFLOPS, as printed
};

// A run's rate from its loop count and seconds, as every statistic of the report takes it: the
// benchmark counts 10^6 operations a fill, so a run's GFLOP is its loop count in thousandths (the
// record "TOTAL NUMBER OF FLOATING POINT CALCS"), and its GFLOPS that over its seconds. The
// seconds have four to five digits where the printed rate has two or three (1-3% steps on a
// machine of .030 GFLOPS). +Inf when the processor clock did not advance, as the printed rate.
inline double RateOf(const Run& run) {
  return static_cast<double>(run.LoopCount) / static_cast<double>(run.Seconds.Thousandths);
}
// What one printed thousandth of a second changes that rate by: its resolution.
inline double RateResolution(const Run& run) {
  return RateOf(run) / static_cast<double>(run.Seconds.Thousandths);
}

// The conditions RUN.json records when the run starts; each unknown when it does not.
struct RunConditions {
  // The load average before the benchmark started; NaN when unknown.
  double LoadAverage = std::numeric_limits<double>::quiet_NaN();
  // The processors the run was allowed; empty when unknown.
  std::vector<int> Affinity;
  // The frequency governor and the transparent huge pages' mode: nullopt when not recorded, ""
  // when recorded as none (a machine without frequency scaling).
  std::optional<std::string> Governor, HugePages;
  // The schedule's name ("complete" for the 55-run one); empty when not recorded.
  std::string Schedule;
};

// What MACHINE.json says, as far as the report shows it.
struct MachineFile {
  bool Present = false;
  std::string Host, Processor, Os, Kernel, Thp, Governor;
  std::int64_t LogicalProcessors = 0, MemoryBytes = 0, PageSize = 0;
  MemoryHierarchy Hierarchy;  // a file older than these keys tells none of it
};

struct RunFolder {
  std::string Path;  // as named on the command line, or the fleet folder and the subfolder
  std::string Name;  // MACHINE.json's host name, else the folder's own name
  std::string Node;  // in a fleet of series (<fleet>/<host>/<k>/), the node's folder
  // The argument it was found in, counted from 1, when that argument is a folder of run folders
  // (a series or a fleet); 0 for a run folder named itself. Runs of one machine found in two
  // such arguments are two series: two settings measured apart, not one.
  std::size_t Set = 0;
  int Mtype = 0;     // 1 lower triangular, 2 dense, 0 unknown (no samples and no INPUT.DAT)
  int Dinfo = 0;     // 1 with samples, 2 without, 0 unknown (no run and no INPUT.DAT)
  bool Complete = false;
  std::vector<Run> Runs;
  MachineFile Machine;
  std::string MachineProblem;  // why MACHINE.json was passed over; the run is read all the same
  // When the run ended, in seconds since 1970 (RUN.json); NaN without it.
  double Ended = std::numeric_limits<double>::quiet_NaN();
  // When it started (RUN.json's "started", which the turns script writes); NaN without it.
  double Started = std::numeric_limits<double>::quiet_NaN();
  RunConditions Conditions;  // RUN.json's, when it has them
  double Written = NAN;  // OUTPUT.DAT's last write: seconds since 1970-01-01 UTC; NaN if unknown
};

// When the run ended: RUN.json's time, else OUTPUT.DAT's last write; NaN if neither is known.
inline double EndOf(const RunFolder& folder) {
  return std::isnan(folder.Ended) ? folder.Written : folder.Ended;
}

// Folder names in natural order: a run of digits compares by its number ("q2" before "q10"),
// anything else by its bytes.
bool NameBefore(std::string_view a, std::string_view b);

std::string MatrixName(int mtype);
// DINFO's meaning: "with samples", "no samples" or "samples unknown".
std::string SamplesName(int dinfo);

}  // namespace report
