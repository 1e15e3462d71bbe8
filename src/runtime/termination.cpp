// Start-up of the run-time and every way the process ends: the normal end, a Severe message, a
// console event and a processor fault.
#include <atomic>

#include "platform/platform.hpp"
#include "recio/units.hpp"
#include "runtime/messages.hpp"

namespace runtime {

namespace {

constexpr ErrorNumber ConsoleEventMessage = 200;
constexpr ErrorNumber OtherFaultMessage = 172;

std::atomic<bool> closingBegun{false};

// Set on the thread of a console event. The main thread is not stopped before the process
// exits, so FinishUnits keeps every unit lock it has taken: any statement the main thread
// starts afterwards waits at the first slot of the table until the exit, and none can reach a
// unit already closed (nor connect the console's unit again).
std::atomic<bool> keepUnitLocks{false};

struct EventRow {
  platform::ConsoleEvent event;
  const char* name;
  int status;
};

constexpr EventRow consoleEvents[] = {
    {platform::ConsoleEvent::ControlC, "control-C", 0},
    {platform::ConsoleEvent::ControlBreak, "control-BREAK", 1},
    {platform::ConsoleEvent::WindowClose, "window-CLOSE", 2},
};

// The message of each fault kind, in the order of FaultKind.
constexpr ErrorNumber faultMessages[] = {157, 158, 159, 160, 161, 162, 163, 164,
                                         165, 166, 167, 168, 169, 170, 171, 172};
static_assert(std::size(faultMessages) == static_cast<std::size_t>(platform::FaultKind::Other) + 1);

}  // namespace

void StartRunTime() {
  CreateTraceContext();
  platform::SecureStandardStreams();
  platform::RecordStartTime();
  platform::InstallConsoleEventHandler(OnConsoleEvent);
  platform::InstallFaultHandler(OnHardwareFault);
}

int FinishUnits() {
  DestroyTraceContext();
  recio::UnitTable& table = recio::Units();
  if (!table.ready || closingBegun.exchange(true)) return 0;
  const bool keep = keepUnitLocks.load();
  for (recio::Unit& unit : table.slots) {
    // The unit of the operation whose failure is being reported stays open.
    if (recio::HeldByCallingThread(unit.lock)) continue;
    recio::LockUnit(unit.lock);
    if (unit.connected) {
      ErrorNumber failure = recio::CloseUnitQuietly(unit);
      if (failure != 0) IssueMessage(failure, {unit.number, unit.fileName});
    }
    if (!keep) recio::UnlockUnit(unit.lock);
  }
  return 0;
}

void EndProcess(int status) {
  FinishUnits();
  platform::ExitProcessNow(status);
}

bool OnConsoleEvent(platform::ConsoleEvent event) {
  for (const EventRow& row : consoleEvents) {
    if (row.event != event) continue;
    keepUnitLocks.store(true);
    IssueMessage(ConsoleEventMessage, {row.name});
    EndProcess(row.status);
  }
  return false;
}

void OnHardwareFault(const platform::FaultInfo& fault) {
  SaveFaultState(fault.context);
  ErrorNumber number = faultMessages[static_cast<std::size_t>(fault.kind)];
  if (number == OtherFaultMessage) {
    std::int32_t code = static_cast<std::int32_t>(fault.code & 0xFFFF);
    IssueMessage(number, {code, code});
  } else {
    IssueMessage(number);
  }
  EndProcess(number);
}

}  // namespace runtime
