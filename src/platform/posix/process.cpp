// POSIX console events, processor faults, the stack walk, standard error and process exit.
//
// SIGINT, SIGQUIT and SIGHUP stand for control-C, control-BREAK and the closing of the console
// window. They are blocked in every thread and taken by one thread of the run-time's own with
// sigwait, so that the handler never runs in signal context. Faults are caught with sigaction on
// an alternate signal stack, so that a stack overflow can still be reported, through an entry
// that first clears the alignment-check flag.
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

// Whether the instruction at pc is one that only the kernel may execute. x86-64 Linux reports
// such an instruction, like an access through an address that is not canonical, as a general
// protection fault: SIGSEGV with SI_KERNEL and no address. Only the instruction tells the two
// apart. Its bytes are read no further than the opcode and the register field: they are the
// faulting instruction's own, so they are mapped.
bool IsPrivilegedInstruction(const unsigned char* pc) {
  int length = 0;
  // Legacy prefixes (operand and address size, segments, lock and repeat), then REX.
  for (; length < 14; ++length) {
    const unsigned char byte = pc[length];
    const bool legacy = byte == 0x66 || byte == 0x67 || byte == 0x2E || byte == 0x36 ||
                        byte == 0x3E || byte == 0x26 || byte == 0x64 || byte == 0x65 ||
                        byte == 0xF0 || byte == 0xF2 || byte == 0xF3;
    if (!legacy) break;
  }
  if ((pc[length] & 0xF0) == 0x40) ++length;
  const unsigned char opcode = pc[length];
  switch (opcode) {
    case 0xF4:                          // hlt
    case 0xFA: case 0xFB:               // cli, sti
    case 0xE4: case 0xE5: case 0xE6: case 0xE7:  // in, out with a port number
    case 0xEC: case 0xED: case 0xEE: case 0xEF:  // in, out through dx
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:  // ins, outs
      return true;
    case 0x0F: break;
    default: return false;
  }
  const unsigned char second = pc[length + 1];
  switch (second) {
    case 0x06:                          // clts
    case 0x07:                          // sysret
    case 0x08: case 0x09:               // invd, wbinvd
    case 0x20: case 0x21: case 0x22: case 0x23:  // mov to and from control and debug registers
    case 0x30: case 0x32:               // wrmsr, rdmsr
    case 0x35:                          // sysexit
      return true;
    case 0x00: case 0x01: break;
    default: return false;
  }
  const unsigned char modrm = pc[length + 2];
  const int reg = (modrm >> 3) & 7;
  const bool memory = (modrm >> 6) != 3;
  if (second == 0x00) return reg == 2 || reg == 3;  // lldt, ltr
  // lgdt, lidt and invlpg name memory; lmsw either; swapgs is the register form of invlpg's.
  if (reg == 2 || reg == 3) return memory;
  if (reg == 6) return true;
  if (reg == 7) return memory || modrm == 0xF8;
  return false;
}

FaultInfo FaultOfSignal(int signal, const siginfo_t* info, const ucontext_t* context) {
  FaultInfo fault;
  fault.code = static_cast<std::uint32_t>(signal);
  switch (signal) {
    case SIGSEGV:
      if (info->si_code == SI_KERNEL &&
          IsPrivilegedInstruction(reinterpret_cast<const unsigned char*>(
              context->uc_mcontext.gregs[REG_RIP]))) {
        fault.kind = FaultKind::PrivilegedInstruction;
      } else {
        fault.kind = IsStackGuard(info->si_addr) ? FaultKind::StackOverflow
                                                  : FaultKind::AccessViolation;
      }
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

}  // namespace

// Reached from PlatformFaultSignalEntry below, with the alignment-check flag already clear.
extern "C" __attribute__((used)) void PlatformOnFaultSignal(int signal, siginfo_t* info,
                                                            void* context) {
  FaultInfo fault = FaultOfSignal(signal, info, static_cast<const ucontext_t*>(context));
  fault.context = context;
  faultHandler(fault);
  // The handler does not return; should it, the fault ends the process as it would have.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// The entry of every fault signal. The kernel starts a handler with the flags of the code it
// interrupted, the alignment-check flag (EFLAGS.AC, bit 18) among them, which a program may set.
// With it set, the handler's own misaligned accesses (the C library's string and stream routines
// make them) would fault again, and a fault signal raised inside its own handler ends the
// process at once. So the flag is cleared before anything else, then the handler proper runs on
// the same stack, as if the kernel had called it: the frame the kernel built is 8 bytes short
// of a 16-byte boundary, so the one push below is aligned. The saved state keeps the flag.
extern "C" void PlatformFaultSignalEntry(int signal, siginfo_t* info, void* context);
asm(R"(
    .pushsection .text
    .p2align 4
    .type PlatformFaultSignalEntry, @function
PlatformFaultSignalEntry:
    .cfi_startproc
    pushfq
    .cfi_adjust_cfa_offset 8
    andq $-262145, (%rsp)
    popfq
    .cfi_adjust_cfa_offset -8
    jmp PlatformOnFaultSignal
    .cfi_endproc
    .size PlatformFaultSignalEntry, .-PlatformFaultSignalEntry
    .popsection
)");

namespace {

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
  action.sa_sigaction = PlatformFaultSignalEntry;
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

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ExitProcessNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace platform
