// POSIX console events, processor faults, the stack walk, standard error and process exit.
//
// SIGINT, SIGQUIT and SIGHUP stand for control-C, control-BREAK and the closing of the console
// window. They are blocked in every thread and taken by one thread of the run-time's own with
// sigwait, so that the handler never runs in signal context. Faults are caught with sigaction on
// an alternate signal stack, so that a stack overflow can still be reported.
#include "platform/platform.hpp"
#include "platform/posix/system_calls.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Console events
// ---------------------------------------------------------------------------------------------

namespace {

ConsoleEventHandler consoleEventHandler = nullptr;

void ConsoleEventSignals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
}

ConsoleEvent EventOfSignal(int signal) {
  switch (signal) {
    case SIGINT: return ConsoleEvent::ControlC;
    case SIGQUIT: return ConsoleEvent::ControlBreak;
    case SIGHUP: return ConsoleEvent::WindowClose;
    default: return ConsoleEvent::Other;
  }
}

void* ConsoleEventThread(void*) {
  sigset_t set;
  ConsoleEventSignals(set);
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (consoleEventHandler(EventOfSignal(signal))) continue;
    // An event left to the platform gets the signal's default action.
    std::signal(signal, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  return nullptr;
}

}  // namespace

void InstallConsoleEventHandler(ConsoleEventHandler handler) {
  // A write to a pipe without a reader or beyond the file-size limit fails with its error.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  consoleEventHandler = handler;
  sigset_t set;
  ConsoleEventSignals(set);
  sigset_t previous;
  // Threads started from here on inherit the mask, the event thread included.
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, ConsoleEventThread, nullptr) != 0) {
    // Without the thread the events keep their default action.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  pthread_attr_destroy(&attributes);
}

// ---------------------------------------------------------------------------------------------
// Processor faults
// ---------------------------------------------------------------------------------------------

namespace {

FaultHandler faultHandler = nullptr;

// The handler needs room for the message machinery and the unwinder, outside the stack that
// may have run out.
constexpr std::size_t AlternateStackSize = 256 * 1024;
alignas(64) char alternateStack[AlternateStackSize];

// The lowest address the installing thread's stack may grow to. A fault at most
// GuardReach below it (the kernel keeps a gap of 256 pages under a growing stack; a frame may
// step over part of it) or within GuardSlack above it (the limit is known to a few pages) is
// the stack running out. No other mapping is allowed that close to a growing stack, so an
// access violation through a stray pointer cannot land there.
std::uintptr_t stackLimit = 0;
constexpr std::uintptr_t GuardReach = 1024 * 1024 + 64 * 1024;
constexpr std::uintptr_t GuardSlack = 64 * 1024;

bool IsStackGuard(const void* address) {
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
  if (stackLimit == 0) return false;
  std::uintptr_t low = stackLimit > GuardReach ? stackLimit - GuardReach : 0;
  return at >= low && at < stackLimit + GuardSlack;
}

FaultInfo FaultOfSignal(int signal, const siginfo_t* info) {
  FaultInfo fault;
  fault.code = static_cast<std::uint32_t>(signal);
  switch (signal) {
    case SIGSEGV:
      fault.kind = IsStackGuard(info->si_addr) ? FaultKind::StackOverflow
                                                : FaultKind::AccessViolation;
      break;
    case SIGBUS:
      fault.kind = info->si_code == BUS_ADRALN ? FaultKind::Misalignment : FaultKind::InPageError;
      break;
    case SIGTRAP:
      // x86-64 Linux reports the breakpoint instruction int3 as SI_KERNEL.
      if (info->si_code == TRAP_BRKPT || info->si_code == SI_KERNEL) {
        fault.kind = FaultKind::Breakpoint;
      } else if (info->si_code == TRAP_TRACE) {
        fault.kind = FaultKind::SingleStep;
      }
      break;
    case SIGILL:
      fault.kind = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                       ? FaultKind::PrivilegedInstruction
                       : FaultKind::IllegalInstruction;
      break;
    case SIGFPE:
      if (info->si_code == FPE_INTDIV) {
        fault.kind = FaultKind::IntegerDivideByZero;
      } else if (info->si_code == FPE_INTOVF) {
        fault.kind = FaultKind::IntegerOverflow;
      }
      break;
    default:
      break;
  }
  return fault;
}

constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGTRAP, SIGILL, SIGFPE};

void OnFaultSignal(int signal, siginfo_t* info, void* context) {
  FaultInfo fault = FaultOfSignal(signal, info);
  fault.context = context;
  faultHandler(fault);
  // The handler does not return; should it, the fault ends the process as it would have.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void RecordStackLimit() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
    stackLimit = reinterpret_cast<std::uintptr_t>(low);
  }
  pthread_attr_destroy(&attributes);
}

}  // namespace

void InstallFaultHandler(FaultHandler handler) {
  faultHandler = handler;
  RecordStackLimit();
  stack_t alternate = {};
  alternate.ss_sp = alternateStack;
  alternate.ss_size = sizeof alternateStack;
  alternate.ss_flags = 0;
  bool onAlternateStack = sigaltstack(&alternate, nullptr) == 0;

  struct sigaction action = {};
  action.sa_sigaction = OnFaultSignal;
  action.sa_flags = SA_SIGINFO | (onAlternateStack ? SA_ONSTACK : 0);
  sigemptyset(&action.sa_mask);
  for (int signal : faultSignals) sigaction(signal, &action, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Stack walk
// ---------------------------------------------------------------------------------------------

namespace {

// The program's own executable, so that its frames are named by its file and not by the name
// it was started under.
const void* programBase = nullptr;
char programName[260] = {};

void CopyName(char* out, std::size_t capacity, const char* name) {
  std::size_t length = std::min(std::strlen(name), capacity - 1);
  std::memcpy(out, name, length);
  out[length] = '\0';
}

void RecordProgram() {
  static bool recorded = false;
  if (recorded) return;
  recorded = true;
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(&RecordProgram), &info) != 0) programBase = info.dli_fbase;
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  CopyName(programName, sizeof programName, slash != nullptr ? slash + 1 : path);
}

void NameImage(std::uintptr_t lookup, StackFrame& frame) {
  frame.image[0] = '\0';
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(lookup), &info) == 0) return;
  const char* name = info.dli_fname;
  if (info.dli_fbase == programBase && programName[0] != '\0') name = programName;
  if (name == nullptr) return;
  const char* slash = std::strrchr(name, '/');
  CopyName(frame.image, sizeof frame.image, slash != nullptr ? slash + 1 : name);
}

struct Walk {
  std::uintptr_t start = 0;  // a fault's program counter: frames before it are left out
  int skip = 0;
  bool started = false;
  bool stopped = false;
  FrameVisitor visit = nullptr;
  void* user = nullptr;
};

_Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  int beforeInstruction = 0;
  std::uintptr_t pc = _Unwind_GetIPInfo(context, &beforeInstruction);
  // Past the outermost routine the unwinder reports a frame without a program counter.
  if (pc == 0) return _URC_END_OF_STACK;
  if (!walk.started) {
    if (walk.start != 0 ? pc != walk.start : walk.skip-- > 0) return _URC_NO_REASON;
    walk.started = true;
  }
  StackFrame frame;
  frame.pc = pc;
  // A return address may lie just past the end of its routine; the call before it does not.
  NameImage(beforeInstruction != 0 ? pc : pc - 1, frame);
  if (!walk.visit(frame, walk.user)) {
    walk.stopped = true;
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

}  // namespace

__attribute__((noinline)) bool WalkStack(const void* context, int skip, FrameVisitor visit,
                                          void* user) {
  RecordProgram();
  Walk walk;
  walk.visit = visit;
  walk.user = user;
  if (context != nullptr) {
    const ucontext_t* state = static_cast<const ucontext_t*>(context);
    walk.start = static_cast<std::uintptr_t>(state->uc_mcontext.gregs[REG_RIP]);
  } else {
    walk.skip = skip + 1;  // this routine's own frame
  }
  _Unwind_Backtrace(VisitFrame, &walk);
  if (!walk.started && walk.start != 0) {
    // The unwinder could not pass the signal frame: list the faulting instruction alone.
    StackFrame frame;
    frame.pc = walk.start;
    NameImage(walk.start, frame);
    visit(frame, user);
    return true;
  }
  return walk.started;
}

// ---------------------------------------------------------------------------------------------
// Threads, standard error and process exit
// ---------------------------------------------------------------------------------------------

void YieldThread() { sched_yield(); }

void WriteStandardError(const char* bytes, std::size_t length) {
  std::size_t written = 0;
  posix::WriteEvery(STDERR_FILENO, bytes, length, written);
}

void ExitProcessNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace platform
