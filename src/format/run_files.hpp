// The run folder's file format, shared by the benchmark that writes it and the report that reads
// it: the fixed texts of OUTPUT.DAT's records and the schedule of runs. Header-only; depends on
// nothing but the standard library.
#pragma once

#include <cstdint>
#include <string_view>

namespace format {

// The texts of the records, without the one blank that starts every record of OUTPUT.DAT.
inline constexpr std::string_view StartText = "MALVORINE IS RUNNING...";
inline constexpr std::string_view EndText = "MALVORINE HAS FINISHED RUNNING";
inline constexpr std::string_view MtypeError = "*** PROGRAM STOPPED; INVALID ENTRY FOR MTYPE ***";
inline constexpr std::string_view DinfoError = "*** PROGRAM STOPPED; INVALID ENTRY FOR DINFO ***";
// The row of stars is written as two texts, 39 and 55 asterisks.
inline constexpr std::string_view FirstStars = "***************************************";
inline constexpr std::string_view SecondStars =
    "*******************************************************";
// The program's fixed output, spelling included: it must not be corrected.
inline constexpr std::string_view LoopsLabel = "NUMBEER OF TEST LOOPS; ";
inline constexpr std::string_view LowerHeading = "LOWER TRIANGULAR MATRIX";
inline constexpr std::string_view DenseHeading = "DENSE MATRIX";
inline constexpr std::string_view ALabel = "A = ";
inline constexpr std::string_view BLabel = "B = ";
inline constexpr std::string_view CLabel = "C = ";
inline constexpr std::string_view GflopLabel = "TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): ";
inline constexpr std::string_view SecondsLabel = "TOTAL CPU TIME (SECONDS); ";
inline constexpr std::string_view GflopsLabel = "FLOATING POINT OPS PER SEC (GFLOPS); ";

static_assert(FirstStars.size() == 39 && SecondStars.size() == 55);
static_assert(FirstStars.find_first_not_of('*') == std::string_view::npos &&
              SecondStars.find_first_not_of('*') == std::string_view::npos);
static_assert(MtypeError.size() == 48 && DinfoError.size() == 48 && LoopsLabel.size() == 23 &&
              GflopLabel.size() == 46 && SecondsLabel.size() == 26 && GflopsLabel.size() == 37);

// The work of one fill: every element of two MatrixOrder x MatrixOrder matrices and of a vector
// of MatrixOrder, all 8-byte doubles, stored once.
inline constexpr int MatrixOrder = 1000;
inline constexpr std::int64_t StoresPerFill =
    2 * std::int64_t{MatrixOrder} * MatrixOrder + MatrixOrder;
inline constexpr std::int64_t WorkingSetBytes = StoresPerFill * 8;

// The schedule: five passes over eleven loop counts, 1, 250, 500, ... 2500.
inline constexpr int Passes = 5;
inline constexpr int RunsPerPass = 11;
inline constexpr int ScheduleRuns = Passes * RunsPerPass;
inline constexpr std::int64_t FirstLoopCount = 1;
inline constexpr std::int64_t SecondLoopCount = 250;
inline constexpr std::int64_t LoopCountStep = 250;

// The loop count of run `run` (1 to RunsPerPass) of a pass.
constexpr std::int64_t LoopCountOfRun(int run) {
  return run == 1 ? FirstLoopCount : SecondLoopCount + (run - 2) * LoopCountStep;
}
// The loop count at a 0-based position of the whole schedule.
constexpr std::int64_t ScheduledLoopCount(int position) {
  return LoopCountOfRun(position % RunsPerPass + 1);
}
static_assert(ScheduledLoopCount(0) == 1 && ScheduledLoopCount(1) == 250 &&
              ScheduledLoopCount(10) == 2500 && ScheduledLoopCount(11) == 1);

}  // namespace format
