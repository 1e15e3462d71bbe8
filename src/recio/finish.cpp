// The closing of every unit at the end of the process, in slot order.
#include <atomic>
#include <chrono>

#include "recio/units.hpp"
#include "runtime/file_closer.hpp"
#include "runtime/messages.hpp"
#include "runtime/trace.hpp"

namespace recio {

namespace {
std::atomic<bool> closingBegun{false};
// How long the closing waits, for all units together, for statements still under way.
constexpr auto ClosingWait = std::chrono::seconds(1);
}  // namespace

int FinishUnits() {
  runtime::DestroyTraceContext();
  UnitTable& table = Units();
  if (!table.Ready || closingBegun.exchange(true)) return 0;
  // After a console event the main thread is still running: every lock taken here stays held,
  // so that no statement it starts can reach a unit already closed (nor connect the console's
  // unit again).
  const bool keep = runtime::EndingOnConsoleEvent();
  if (keep) StopStatements();
  // A statement of the main thread on a disk file always ends, and is waited for, so that its
  // record is whole. One on a pipe, a FIFO or a device (or an open still under way) may be
  // blocked for good, on a FIFO nobody writes or a full pipe nobody reads: it is waited for
  // until the deadline, and then its unit is left as it stands and the process still ends.
  const auto deadline = std::chrono::steady_clock::now() + ClosingWait;
  for (Unit& unit : table.Slots) {
    // The unit of the operation whose failure is being reported stays open.
    if (HeldByCallingThread(unit.Lock)) continue;
    const bool ends = unit.Lock.HolderEnds.load(std::memory_order_acquire);
    if (!LockUnitToClose(unit.Lock, ends ? std::chrono::steady_clock::time_point::max()
                                          : deadline)) {
      continue;
    }
    if (unit.Connected) {
      runtime::ErrorNumber failure = CloseUnitQuietly(unit);
      if (failure != runtime::NoError) runtime::IssueMessage(failure, {unit.Number, unit.FileName});
    }
    if (!keep) UnlockUnit(unit.Lock);
  }
  return 0;
}

}  // namespace recio
