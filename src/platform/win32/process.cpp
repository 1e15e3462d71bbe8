// Console events, processor faults, stack walks, standard error and process exit on Windows.
#include "platform/platform.hpp"
#include "platform/win32/write_loop.hpp"

#include <windows.h>
#include <imagehlp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

ConsoleEventHandler consoleEventHandler = nullptr;
FaultHandler faultHandler = nullptr;

// Room that the system keeps below a stack overflow, for the dispatch of the exception.
constexpr ULONG StackOverflowRoom = 64 * 1024;
// The stack on which a stack overflow is reported.
constexpr SIZE_T OverflowReportStack = 256 * 1024;

BOOL WINAPI OnControl(DWORD type) {
  ConsoleEvent event = ConsoleEvent::Other;
  switch (type) {
    case CTRL_C_EVENT: event = ConsoleEvent::ControlC; break;
    case CTRL_BREAK_EVENT: event = ConsoleEvent::ControlBreak; break;
    case CTRL_CLOSE_EVENT: event = ConsoleEvent::WindowClose; break;
    default: break;
  }
  if (consoleEventHandler == nullptr) return FALSE;
  return consoleEventHandler(event) ? TRUE : FALSE;
}

FaultKind KindOf(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return FaultKind::AccessViolation;
    case EXCEPTION_DATATYPE_MISALIGNMENT: return FaultKind::Misalignment;
    case EXCEPTION_BREAKPOINT: return FaultKind::Breakpoint;
    case EXCEPTION_SINGLE_STEP: return FaultKind::SingleStep;
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return FaultKind::ArrayBounds;
    case EXCEPTION_FLT_DENORMAL_OPERAND: return FaultKind::DenormalOperand;
    case EXCEPTION_FLT_STACK_CHECK: return FaultKind::FloatStackCheck;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return FaultKind::IntegerDivideByZero;
    case EXCEPTION_INT_OVERFLOW: return FaultKind::IntegerOverflow;
    case EXCEPTION_PRIV_INSTRUCTION: return FaultKind::PrivilegedInstruction;
    case EXCEPTION_IN_PAGE_ERROR: return FaultKind::InPageError;
    case EXCEPTION_ILLEGAL_INSTRUCTION: return FaultKind::IllegalInstruction;
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return FaultKind::Noncontinuable;
    case EXCEPTION_STACK_OVERFLOW: return FaultKind::StackOverflow;
    case EXCEPTION_INVALID_DISPOSITION: return FaultKind::InvalidDisposition;
    default: return FaultKind::Other;
  }
}

// The exceptions by which GCC's run-time throws and unwinds C++ exceptions: 'GCC' with the
// customer bit and a variant in the top bits.
bool IsCxxException(const EXCEPTION_RECORD& record) {
  return (record.ExceptionCode & 0x20FFFFFFu) == 0x20474343u;
}

// A stack of its own for the report of a stack overflow, made ready before any fault. The
// system keeps little room below the overflow (Wine keeps about 4 KiB whatever the guarantee
// asks), and the report composes its message and walks the stack. A fiber runs on the faulting
// thread itself, so that the thread's own unit locks are still known as its own.
void* overflowFiber = nullptr;
FaultInfo overflowFault;

void WINAPI ReportOverflow(void*) { faultHandler(overflowFault); }

void ReportFault(EXCEPTION_POINTERS* pointers) {
  FaultInfo fault;
  fault.kind = KindOf(pointers->ExceptionRecord->ExceptionCode);
  fault.code = pointers->ExceptionRecord->ExceptionCode;
  fault.context = pointers->ContextRecord;
  if (fault.kind == FaultKind::StackOverflow && overflowFiber != nullptr) {
    const bool fiber = IsThreadAFiber() || ConvertThreadToFiber(nullptr) != nullptr;
    if (fiber) {
      overflowFault = fault;
      SwitchToFiber(overflowFiber);
    }
  }
  faultHandler(fault);
}

// The last filter that Windows consults: every exception that no frame of the faulting thread
// handled arrives here, and only those.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  // An uncaught C++ exception goes back to its thrower, whose run-time then ends the process
  // through std::terminate.
  if (IsCxxException(record) && (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (faultHandler == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  ReportFault(pointers);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The C run-time's frame handler resumes these four faults where they occurred, before the
// filter above could see them, so that a real one would repeat for ever. They are taken as
// they arrive instead; nothing else of the program handles them.
bool ResumedByTheCRunTime(DWORD code) {
  switch (code) {
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_INT_OVERFLOW:
      return true;
    default:
      return false;
  }
}

LONG WINAPI OnFirstChanceException(EXCEPTION_POINTERS* pointers) {
  if (faultHandler == nullptr || !ResumedByTheCRunTime(pointers->ExceptionRecord->ExceptionCode)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  ReportFault(pointers);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The file name and extension of the module that holds pc, or nothing.
void ImageOf(std::uintptr_t pc, char (&image)[sizeof StackFrame::image]) {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(reinterpret_cast<const void*>(pc), &region, sizeof region) == 0) return;
  if (region.AllocationBase == nullptr) return;
  char path[MAX_PATH];
  const DWORD length =
      GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  const std::size_t size = std::min(std::strlen(name), sizeof image - 1);
  std::memcpy(image, name, size);
  image[size] = '\0';
}

}  // namespace

void InstallConsoleEventHandler(ConsoleEventHandler handler) {
  // Windows calls the routine on a thread that it starts for each event.
  consoleEventHandler = handler;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void InstallFaultHandler(FaultHandler handler) {
  faultHandler = handler;
  ULONG room = StackOverflowRoom;
  SetThreadStackGuarantee(&room);
  SetUnhandledExceptionFilter(OnUnhandledException);
  static const bool firstChance = AddVectoredExceptionHandler(1, OnFirstChanceException) != nullptr;
  (void)firstChance;
  if (overflowFiber == nullptr) overflowFiber = CreateFiber(OverflowReportStack, ReportOverflow, nullptr);
}

// Not inlined: with no saved state, the walk starts at this function's own frame, left out.
// From a saved state nothing is left out: the first frame is the faulting instruction's.
__attribute__((noinline)) bool WalkStack(const void* context, int skip, FrameVisitor visit,
                                         void* user) {
  CONTEXT state;
  if (context != nullptr) {
    std::memcpy(&state, context, sizeof state);
    skip = 0;
  } else {
    RtlCaptureContext(&state);
    ++skip;
  }
  const std::uintptr_t start = static_cast<std::uintptr_t>(state.Rip);
  const HANDLE process = GetCurrentProcess();
  if (!SymInitialize(process, nullptr, TRUE)) return false;

  STACKFRAME64 frame = {};
  frame.AddrPC.Offset = state.Rip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = state.Rbp;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Offset = state.Rsp;
  frame.AddrStack.Mode = AddrModeFlat;
  bool started = false;
  while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &state,
                     nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
    started = true;
    if (frame.AddrPC.Offset == 0) break;
    if (skip > 0) {
      --skip;
      continue;
    }
    StackFrame out;
    out.pc = static_cast<std::uintptr_t>(frame.AddrPC.Offset);
    ImageOf(out.pc, out.image);
    if (!visit(out, user)) break;
    if (frame.AddrReturn.Offset == 0) break;
  }
  SymCleanup(process);
  if (!started && context != nullptr) {
    // The walker refused the faulting instruction itself (one in no module, say): it is
    // listed alone.
    StackFrame out;
    out.pc = start;
    ImageOf(out.pc, out.image);
    visit(out, user);
  }
  return true;
}

void YieldThread() { SwitchToThread(); }

void WriteStandardError(const char* bytes, std::size_t length) {
  std::size_t written = 0;
  WriteEvery(CurrentWriteCalls().WriteFileCall, GetStdHandle(STD_ERROR_HANDLE), bytes, length,
             written);
}

bool StandardErrorIsTerminal() {
  return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}

// _exit ends the process without the C run-time's exit handlers, static destructors among
// them, which must not run while other threads may still be working.
void ExitProcessNow(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace platform
