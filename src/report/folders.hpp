// Reading run folders: the benchmark's OUTPUT.DAT and PLOT_DATA.DAT (and INPUT.DAT, MACHINE.json
// when present), checked against the schedule and against each other. Reads only; never writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report {

inline constexpr int kPasses = 5;
inline constexpr int kLoopCountsPerPass = 11;
inline constexpr int kScheduleRuns = kPasses * kLoopCountsPerPass;
inline constexpr std::int64_t kStoresPerFill = 2001000;

// The loop count of the run at a 0-based position of the schedule: 1, 250, ..., 2500, five times.
std::int64_t ScheduledLoopCount(int position);

// A figure printed with three decimals, kept exactly as thousandths; Inf is the rate of a run
// whose processor clock did not advance.
struct Fixed3 {
  std::int64_t thousandths = 0;
  bool infinite = false;
};
double ToDouble(Fixed3 figure);
// The figure as the benchmark prints it: ".452", "2.500", "Inf".
std::string PrintFixed3(Fixed3 figure);

struct Run {
  std::int64_t loop_count = 0;
  int pass = 0;  // 1 to 5
  Fixed3 seconds;
  Fixed3 rate;  // GFLOPS
};

// What MACHINE.json says, as far as the report shows it; raw keeps the whole object's text.
struct Machine {
  bool present = false;
  std::string host, processor, os, kernel, thp, governor, raw;
  std::int64_t logical_processors = 0, memory_bytes = 0, page_size = 0;
};

struct RunFolder {
  std::string path;  // as named on the command line, or the fleet folder and the subfolder
  std::string name;  // MACHINE.json's host name, else the folder's own name
  int mtype = 0;     // 1 lower triangular, 2 dense, 0 unknown (no samples and no INPUT.DAT)
  int dinfo = 0;     // 1 with samples, 2 without, 0 unknown (no run and no INPUT.DAT)
  bool complete = false;
  std::vector<Run> runs;
  Machine machine;
};

// One refused folder: a line naming the folder, the file, the line and what is wrong.
struct Refusal {
  std::string path;
  std::string message;
};

struct Reading {
  std::vector<RunFolder> folders;
  std::vector<Refusal> refused;
};

// Reads a run folder from the texts of its files (has_input, has_machine: whether those exist).
// Returns an empty message on success. Exposed apart from the file system for the tests.
std::string ParseRunFolder(const std::string& output, const std::string& plot, bool has_input,
                           const std::string& input, bool has_machine, const std::string& machine,
                           RunFolder& folder);

// Reads every argument: a run folder, or a folder whose subfolders are run folders (a fleet, read
// in the order of the subfolders' names). Refused folders are listed with their reason.
void ReadArguments(const std::vector<std::string>& arguments, Reading& reading);

std::string MatrixName(int mtype);

}  // namespace report
