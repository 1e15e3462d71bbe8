// The run driver: floating-point mode, the three files, the two parameters, the fixed schedule
// of 55 timed runs, and the banners around them.
#include "bench/driver.hpp"

#include <cstdint>

#include "bench/progress.hpp"
#include "bench/records.hpp"
#include "bench/workload.hpp"
#include "format/run_files.hpp"
#include "recio/freeform.hpp"
#include "recio/units.hpp"
#include "runtime/fpmode.hpp"

namespace bench {
namespace {

using format::LoopCountOfRun;
using format::Passes;
using format::RunsPerPass;

bool Accepted(std::int64_t value) { return value == 1 || value == 2; }

// place: the run's 0-based place in the schedule.
void PerformRun(std::int64_t mtype, std::int64_t dinfo, std::int64_t loopCount, int place) {
  RunHeader(loopCount);
  ShowProgress(place);
  const RunFigures figures = RunWorkload(mtype, loopCount);
  HideProgress();
  if (dinfo == 1) MatrixSample(mtype);
  RunTotals(figures);
  PlotLine(figures);
}

}  // namespace

void RunDriver() {
  runtime::SetFpMode(runtime::FlushDenormals);

  recio::OpenUnit(InputUnit, "INPUT.DAT", recio::OpenStatus::Old, recio::OpenAction::Read);
  recio::OpenUnit(OutputUnit, "OUTPUT.DAT", recio::OpenStatus::Unknown);
  recio::OpenUnit(PlotUnit, "PLOT_DATA.DAT", recio::OpenStatus::Unknown);

  StartBanner();

  std::int64_t mtype = recio::UnsetParameter;
  std::int64_t dinfo = recio::UnsetParameter;
  recio::ReadFreeInteger(InputUnit, mtype);
  if (!Accepted(mtype)) {
    ParameterError(Parameter::MTYPE);
    return;  // the units stay open; the end of the process closes them
  }
  recio::ReadFreeInteger(InputUnit, dinfo);
  if (!Accepted(dinfo)) {
    ParameterError(Parameter::DINFO);
    return;
  }

  // The arrays' pages are touched here, once, so that no timed run pays for their allocation.
  PrepareMatrices();

  for (int pass = 1; pass <= Passes; ++pass) {
    for (int run = 1; run <= RunsPerPass; ++run) {
      PerformRun(mtype, dinfo, LoopCountOfRun(run), (pass - 1) * RunsPerPass + run - 1);
    }
  }

  EndBanner();

  recio::CloseUnit(InputUnit);
  recio::CloseUnit(OutputUnit);
  recio::CloseUnit(PlotUnit);
}

}  // namespace bench
