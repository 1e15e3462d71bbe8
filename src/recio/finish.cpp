// The closing of every unit at the end of the process, in slot order.
#include <atomic>

#include "recio/units.hpp"
#include "runtime/file_closer.hpp"
#include "runtime/messages.hpp"
#include "runtime/trace.hpp"

namespace recio {

namespace {
std::atomic<bool> closingBegun{false};
}  // namespace

int FinishUnits() {
  runtime::DestroyTraceContext();
  UnitTable& table = Units();
  if (!table.Ready || closingBegun.exchange(true)) return 0;
  // After a console event the main thread is still running: every lock taken here stays held,
  // so that no statement it starts can reach a unit already closed (nor connect the console's
  // unit again).
  const bool keep = runtime::EndingOnConsoleEvent();
  for (Unit& unit : table.Slots) {
    // The unit of the operation whose failure is being reported stays open.
    if (HeldByCallingThread(unit.Lock)) continue;
    LockUnit(unit.Lock);
    if (unit.Connected) {
      runtime::ErrorNumber failure = CloseUnitQuietly(unit);
      if (failure != runtime::NoError) runtime::IssueMessage(failure, {unit.Number, unit.FileName});
    }
    if (!keep) UnlockUnit(unit.Lock);
  }
  return 0;
}

}  // namespace recio
