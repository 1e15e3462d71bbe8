// The run driver: floating-point mode, the three files, the two parameters, the timed runs of the
// schedule in force (the complete one: five passes of eleven), and the banners around them.
#include "bench/driver.hpp"

#include <cstdint>

#include "bench/progress.hpp"
#include "bench/records.hpp"
#include "bench/workload.hpp"
#include "recio/freeform.hpp"
#include "recio/units.hpp"
#include "runtime/fpmode.hpp"

namespace bench {
namespace {

bool Accepted(std::int64_t value) { return value == 1 || value == 2; }

// place: the run's 0-based place in the schedule.
void PerformRun(std::int64_t mtype, std::int64_t dinfo, const format::Schedule& schedule,
                int place) {
  const std::int64_t loopCount = format::LoopCountAt(schedule, place);
  RunHeader(loopCount);
  ShowProgress(schedule, place);
  const RunFigures figures = RunWorkload(mtype, loopCount);
  HideProgress();
  if (dinfo == 1) MatrixSample(mtype);
  RunTotals(figures);
  PlotLine(figures);
}

}  // namespace

void RunDriver(const format::Schedule& schedule) {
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

  // Pass after pass, each in the order of a pass: the records of every run are those the
  // complete schedule writes for it.
  for (int place = 0; place < format::RunCount(schedule); ++place)
    PerformRun(mtype, dinfo, schedule, place);

  EndBanner();

  recio::CloseUnit(InputUnit);
  recio::CloseUnit(OutputUnit);
  recio::CloseUnit(PlotUnit);
}

}  // namespace bench
