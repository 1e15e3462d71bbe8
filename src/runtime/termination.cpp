// Start-up of the run-time and the end of the process after a Severe message, a console event
// or a processor fault: the closer that start-up installed, then the exit.
#include <atomic>

#include "platform/platform.hpp"
#include "runtime/file_closer.hpp"
#include "runtime/handlers.hpp"
#include "runtime/messages.hpp"
#include "runtime/process_end.hpp"
#include "runtime/start.hpp"
#include "runtime/trace.hpp"

namespace runtime {

namespace {

std::atomic<FileCloser> installedCloser{nullptr};

// Set on the thread of a console event. The main thread is not stopped before the process
// exits, so the closer keeps every lock it has taken: any statement the main thread starts
// afterwards waits until the exit, and none can reach a file already closed.
std::atomic<bool> endingOnConsoleEvent{false};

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

struct FaultRow {
  platform::FaultKind kind;
  ErrorNumber number;
};

// The message of each fault kind; a kind not listed is reported with its code.
constexpr FaultRow faultMessages[] = {
    {platform::FaultKind::AccessViolation, AccessViolation},
    {platform::FaultKind::Misalignment, DatatypeMisalignment},
    {platform::FaultKind::Breakpoint, Breakpoint},
    {platform::FaultKind::SingleStep, SingleStep},
    {platform::FaultKind::ArrayBounds, ArrayBoundsExceeded},
    {platform::FaultKind::DenormalOperand, DenormalOperand},
    {platform::FaultKind::FloatStackCheck, FloatStackCheck},
    {platform::FaultKind::IntegerDivideByZero, IntegerDivideByZero},
    {platform::FaultKind::IntegerOverflow, IntegerOverflow},
    {platform::FaultKind::PrivilegedInstruction, PrivilegedInstruction},
    {platform::FaultKind::InPageError, InPageError},
    {platform::FaultKind::IllegalInstruction, IllegalInstruction},
    {platform::FaultKind::Noncontinuable, NoncontinuableException},
    {platform::FaultKind::StackOverflow, StackOverflow},
    {platform::FaultKind::InvalidDisposition, InvalidDisposition},
};

ErrorNumber MessageOfFault(platform::FaultKind kind) {
  for (const FaultRow& row : faultMessages) {
    if (row.kind == kind) return row.number;
  }
  return OtherException;
}

}  // namespace

void StartRunTime() {
  CreateTraceContext();
  platform::SecureStandardStreams();
  platform::RecordStartTime();
  platform::InstallConsoleEventHandler(OnConsoleEvent);
  platform::InstallFaultHandler(OnHardwareFault);
}

void InstallFileCloser(FileCloser closer) { installedCloser.store(closer); }

bool EndingOnConsoleEvent() { return endingOnConsoleEvent.load(); }

void EndProcess(int status) {
  FileCloser closer = installedCloser.load();
  if (closer != nullptr) closer();
  platform::ExitProcessNow(status);
}

bool OnConsoleEvent(platform::ConsoleEvent event) {
  for (const EventRow& row : consoleEvents) {
    if (row.event != event) continue;
    endingOnConsoleEvent.store(true);
    IssueMessage(ConsoleEventAbort, {row.name});
    EndProcess(row.status);
  }
  return false;
}

void OnHardwareFault(const platform::FaultInfo& fault) {
  SaveFaultState(fault.context);
  ErrorNumber number = MessageOfFault(fault.kind);
  if (number == OtherException) {
    std::int32_t code = static_cast<std::int32_t>(fault.code & 0xFFFF);
    IssueMessage(number, {code, code});
  } else {
    IssueMessage(number);
  }
  EndProcess(number);
}

}  // namespace runtime
