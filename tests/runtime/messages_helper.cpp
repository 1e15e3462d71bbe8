// A child process for the message tests: each scenario ends the process in one of the ways the
// run-time provides, and the test reads its standard error and exit status.
//
//   line N [i:V | s:T]...   IssueMessage without start-up (no trace), then the normal end
//   traced N [i:V | s:T]... the same after StartRunTime, from CallIssue
//   report N UNIT NAME CODE ReportIoError on a unit with that number, name and error code
//   deep DEPTH              a traced message DEPTH calls down
//   finished                a traced message after FinishUnits
//   startup                 prints the signal mask, dispositions and standard streams
//   nowalk                  a traced message whose stack walk cannot start
//   nested                  a traced message issued while another one's trace is produced
//   fault                   a store to an address that is not mapped
//   breakpoint, illegal, divide, step, pageerror, raised
//                           the other faults: int3, ud2, idiv by 0, the trap flag, a mapped
//                           page beyond the end of its file, a fault signal (on Windows, an
//                           exception of code 5) raised by the program
//   misaligned              a misaligned load with the alignment-check flag set (POSIX only:
//                           Windows does not enable the check)
//   privileged              hlt, an instruction of the kernel's alone
//   checkedfault            the store of "fault" with the alignment-check flag set
//   kind K CODE             OnHardwareFault for the fault kind numbered K, with that code
//   recurse                 endless recursion
//   busy LENGTH             writes records of LENGTH bytes to unit 4 until a console event
//                           ends the process
//   closefail               unit 4's file is closed behind its back before the normal end
//   severe                  as closefail for unit 7, with unit 4 open, then a Severe message
//   held                    unit 4's file closed behind its back and its lock held, then Severe
//
// Addresses the test compares with the trace are printed on standard output. startup, nowalk,
// nested and pageerror need POSIX's own services and exist only there.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unwind.h>
#endif

#include "platform/platform.hpp"
#include "recio/units.hpp"
#include "runtime/file_closer.hpp"
#include "runtime/handlers.hpp"
#include "runtime/messages.hpp"
#include "runtime/start.hpp"

namespace {

struct Args {
  std::vector<std::string> texts;  // kept alive for the MessageArg pointers
  std::vector<runtime::MessageArg> values;
};

Args ParseArgs(int argc, char** argv, int first) {
  Args args;
  args.texts.reserve(static_cast<std::size_t>(argc));
  for (int i = first; i < argc; ++i) {
    if (std::strncmp(argv[i], "i:", 2) == 0) {
      args.values.emplace_back(static_cast<std::int32_t>(std::strtol(argv[i] + 2, nullptr, 0)));
    } else {
      args.texts.emplace_back(argv[i] + 2);
      args.values.emplace_back(args.texts.back().c_str());
    }
  }
  return args;
}

void Issue(runtime::ErrorNumber number, const Args& args) {
  const auto& v = args.values;
  switch (v.size()) {
    case 0: runtime::IssueMessage(number); break;
    case 1: runtime::IssueMessage(number, {v[0]}); break;
    default: runtime::IssueMessage(number, {v[0], v[1]}); break;
  }
}

void PrintAddress(const char* what, const void* address) {
  std::printf("%s %" PRIxPTR "\n", what, reinterpret_cast<std::uintptr_t>(address));
  std::fflush(stdout);
}

// Prints the routine's address and its size: on Windows from the function table that the
// unwinder uses, elsewhere from the program's symbol table.
void PrintRoutine(const char* what, const void* routine) {
#ifdef _WIN32
  DWORD64 base = 0;
  const DWORD64 address = reinterpret_cast<DWORD64>(routine);
  const RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(address, &base, nullptr);
  std::size_t size = 0;
  if (entry != nullptr && base + entry->BeginAddress == address) {
    size = entry->EndAddress - entry->BeginAddress;
  }
#else
  Dl_info info = {};
  const ElfW(Sym)* symbol = nullptr;
  void* extra = nullptr;
  std::size_t size = 0;
  if (dladdr1(routine, &info, &extra, RTLD_DL_SYMENT) != 0) {
    symbol = static_cast<const ElfW(Sym)*>(extra);
    if (symbol != nullptr && info.dli_saddr == routine) size = symbol->st_size;
  }
#endif
  std::printf("%s %" PRIxPTR " %zx\n", what, reinterpret_cast<std::uintptr_t>(routine), size);
  std::fflush(stdout);
}

}  // namespace

// Routines whose frames the tests look for: exported, so that their sizes are known.
extern "C" {

__attribute__((noinline)) void CallIssue(runtime::ErrorNumber number, const Args& args) {
  Issue(number, args);
  __asm__ volatile("");
}

__attribute__((noinline)) void CallMessageDirectly() {
  runtime::IssueMessage(200, {"control-C"});
  __asm__ volatile("");
}

__attribute__((noinline)) int Descend(int depth) {
  if (depth == 0) {
    runtime::IssueMessage(200, {"control-C"});
    return 0;
  }
  int below = Descend(depth - 1);
  __asm__ volatile("" : "+r"(below));
  return below + 1;
}

}  // extern "C"

namespace {

// Read at run time, so that the compiler sees neither the address nor the endless descent.
volatile std::uintptr_t unmappedAddress = 16;
volatile bool descendForever = true;

}  // namespace

extern "C" {

__attribute__((noinline)) void FaultHere() {
  *reinterpret_cast<volatile int*>(unmappedAddress) = 1;
}

__attribute__((noinline)) void FaultWithAlignmentCheck() {
  __asm__ volatile("pushfq\n\torq $0x40000, (%%rsp)\n\tpopfq" : : : "cc", "memory");
  *reinterpret_cast<volatile int*>(unmappedAddress) = 1;
}

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
#ifdef _WIN32
  // Reads the page below the frame, as the compiler's stack probe does for a large frame, so
  // that the overflow comes while the stack pointer is still a page above it. Wine dispatches
  // the overflow on what is left of the stack, and ends the thread without a word when that is
  // less than a page beyond the exception's record.
  __asm__ volatile("cmpb $0, -4096(%%rsp)" : : : "memory", "cc");
#endif
  if (!descendForever) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

// Each of the other faults the processor reports, raised by the instruction itself so that no
// check of the compiler's gets there first.
__attribute__((noinline)) void Breakpoint() { __asm__ volatile("int3"); }
__attribute__((noinline)) void IllegalInstruction() { __asm__ volatile("ud2"); }
__attribute__((noinline)) int DivideByZero(int dividend) {
  int divisor = 0;
  __asm__ volatile("cltd\n\tidivl %1" : "+a"(dividend), "+r"(divisor) : : "rdx", "cc");
  return dividend;
}
__attribute__((noinline)) void SingleStep() {
  __asm__ volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\tnop\n\tnop" : : : "cc", "memory");
}
__attribute__((noinline)) void PrivilegedInstruction() { __asm__ volatile("hlt"); }
// Sets the alignment-check flag (EFLAGS.AC), then loads 4 bytes from an odd address.
__attribute__((noinline)) int MisalignedLoad(const char* bytes) {
  int value = 0;
  __asm__ volatile("pushfq\n\torq $0x40000, (%%rsp)\n\tpopfq\n\tmovl 1(%1), %0"
                   : "=r"(value)
                   : "r"(bytes)
                   : "cc", "memory");
  return value;
}

#ifndef _WIN32
// The stack walk names each frame's module with dladdr. This one stands in front of the
// system's, so that the "nested" scenario can issue a message from inside a trace.
volatile bool nestOnce = false;
int dladdr(const void* address, Dl_info* info) {
  using Lookup = int (*)(const void*, Dl_info*);
  static Lookup system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "dladdr"));
  if (nestOnce) {
    nestOnce = false;
    runtime::IssueMessage(200, {"nested"});
  }
  return system(address, info);
}

// The unwinder behind the stack walk, which the "nowalk" scenario keeps from starting.
volatile bool refuseWalk = false;
_Unwind_Reason_Code _Unwind_Backtrace(_Unwind_Trace_Fn visit, void* user) {
  using Walk = _Unwind_Reason_Code (*)(_Unwind_Trace_Fn, void*);
  static Walk system = reinterpret_cast<Walk>(dlsym(RTLD_NEXT, "_Unwind_Backtrace"));
  if (refuseWalk) return _URC_FATAL_PHASE1_ERROR;
  return system(visit, user);
}
#endif

}  // extern "C"

namespace {

#ifndef _WIN32
// A page of a mapped file beyond the file's end: touching it cannot be served from the file.
volatile char* PageBeyondEndOfFile() {
  int fd = open("EMPTY.BIN", O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED) std::abort();
  return static_cast<volatile char*>(page);
}

#endif

void CloseBehindItsBack(std::int32_t number) {
  recio::Unit* unit = recio::FindUnit(number);
  if (unit == nullptr) std::abort();
#ifdef _WIN32
  if (!CloseHandle(reinterpret_cast<HANDLE>(unit->Handle))) std::abort();
#else
  if (close(static_cast<int>(unit->Handle)) != 0) std::abort();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  runtime::InstallFileCloser(recio::FinishUnits);
  std::string scenario = argv[1];
  runtime::ErrorNumber number = argc > 2 ? std::atoi(argv[2]) : 0;

  if (scenario == "line") {
    Issue(number, ParseArgs(argc, argv, 3));
    return recio::FinishUnits();
  }
  if (scenario == "report" && argc == 6) {
    static recio::Unit unit;
    unit.Number = std::atoi(argv[3]);
    std::snprintf(unit.FileName, sizeof unit.FileName, "%s", argv[4]);
    unit.SystemErrorCode = std::atoi(argv[5]);
    recio::ReportIoError(number, unit);
    // Only the warning returns: its code must have been reset.
    std::printf("code %d\n", unit.SystemErrorCode);
    return recio::FinishUnits();
  }

  runtime::StartRunTime();
  if (scenario == "traced") {
    CallIssue(number, ParseArgs(argc, argv, 3));
    PrintRoutine("direct", reinterpret_cast<const void*>(&CallMessageDirectly));
    CallMessageDirectly();
  } else if (scenario == "deep") {
    Descend(number);
  } else if (scenario == "finished") {
    recio::FinishUnits();
    runtime::IssueMessage(200, {"control-C"});
#ifndef _WIN32
  } else if (scenario == "nested") {
    nestOnce = true;
    runtime::IssueMessage(200, {"outer"});
  } else if (scenario == "startup") {
    // What start-up arranged, as seen by the main thread and by a thread started later.
    auto report = [](const char* who) {
      sigset_t blocked;
      pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
      std::printf("%s blocked %d%d%d\n", who, sigismember(&blocked, SIGINT),
                  sigismember(&blocked, SIGQUIT), sigismember(&blocked, SIGHUP));
    };
    report("main");
    std::thread later([&] { report("later"); });
    later.join();
    struct sigaction pipe = {}, size = {}, segv = {};
    sigaction(SIGPIPE, nullptr, &pipe);
    sigaction(SIGXFSZ, nullptr, &size);
    sigaction(SIGSEGV, nullptr, &segv);
    std::printf("ignored %d%d\n", pipe.sa_handler == SIG_IGN, size.sa_handler == SIG_IGN);
    std::printf("fault on alternate stack %d\n", (segv.sa_flags & SA_ONSTACK) != 0);
    std::printf("standard streams %d%d%d\n", fcntl(0, F_GETFD) != -1, fcntl(1, F_GETFD) != -1,
                fcntl(2, F_GETFD) != -1);
  } else if (scenario == "nowalk") {
    refuseWalk = true;
    runtime::IssueMessage(200, {"control-C"});
  } else if (scenario == "pageerror") {
    volatile char* page = PageBeyondEndOfFile();
    PrintRoutine("fault", reinterpret_cast<const void*>(&FaultHere));
    unmappedAddress = reinterpret_cast<std::uintptr_t>(page);
    FaultHere();
#endif
  } else if (scenario == "fault") {
    PrintRoutine("fault", reinterpret_cast<const void*>(&FaultHere));
    FaultHere();
  } else if (scenario == "breakpoint") {
    PrintRoutine("fault", reinterpret_cast<const void*>(&Breakpoint));
    Breakpoint();
  } else if (scenario == "illegal") {
    PrintRoutine("fault", reinterpret_cast<const void*>(&IllegalInstruction));
    IllegalInstruction();
  } else if (scenario == "divide") {
    PrintRoutine("fault", reinterpret_cast<const void*>(&DivideByZero));
    return DivideByZero(7);
  } else if (scenario == "step") {
    PrintRoutine("fault", reinterpret_cast<const void*>(&SingleStep));
    SingleStep();
  } else if (scenario == "checkedfault") {
    PrintRoutine("fault", reinterpret_cast<const void*>(&FaultWithAlignmentCheck));
    FaultWithAlignmentCheck();
  } else if (scenario == "privileged") {
    PrintRoutine("fault", reinterpret_cast<const void*>(&PrivilegedInstruction));
    PrivilegedInstruction();
#ifndef _WIN32
  } else if (scenario == "misaligned") {
    alignas(8) static const char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PrintRoutine("fault", reinterpret_cast<const void*>(&MisalignedLoad));
    return MisalignedLoad(bytes);
#endif
  } else if (scenario == "kind" && argc == 4) {
    platform::FaultInfo fault;
    fault.kind = static_cast<platform::FaultKind>(number);
    fault.code = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0));
    runtime::OnHardwareFault(fault);
  } else if (scenario == "raised") {
    // A fault that no instruction caused is a fault of no listed kind.
    PrintRoutine("fault", reinterpret_cast<const void*>(&main));
#ifdef _WIN32
    RaiseException(5, 0, 0, nullptr);
#else
    raise(SIGTRAP);
#endif
  } else if (scenario == "recurse") {
    PrintRoutine("recurse", reinterpret_cast<const void*>(&Recurse));
    return Recurse(0);
  } else if (scenario == "busy" && argc == 3) {
    recio::OpenUnit(4, "OUT.DAT", recio::OpenStatus::Unknown);
    std::string record;
    while (record.size() < static_cast<std::size_t>(number)) record += "BUSY RECORD ";
    record.resize(static_cast<std::size_t>(number));
    recio::WriteRecord(4, record.data(), record.size());
    PrintAddress("ready", nullptr);
    for (;;) recio::WriteRecord(4, record.data(), record.size());
  } else if (scenario == "closefail") {
    recio::OpenUnit(4, "OUT.DAT", recio::OpenStatus::Unknown);
    recio::WriteRecord(4, "X", 1);
    CloseBehindItsBack(4);
  } else if (scenario == "severe") {
    recio::OpenUnit(4, "OUT.DAT", recio::OpenStatus::Unknown);
    recio::OpenUnit(7, "PLOT.DAT", recio::OpenStatus::Unknown);
    CloseBehindItsBack(7);
    runtime::IssueMessage(29, {3, "INPUT.DAT"});
  } else if (scenario == "held") {
    recio::OpenUnit(4, "OUT.DAT", recio::OpenStatus::Unknown);
    CloseBehindItsBack(4);
    recio::LockUnit(recio::FindUnit(4)->Lock);
    runtime::IssueMessage(38, {4, "OUT.DAT"});
  } else {
    return 100;
  }
  return recio::FinishUnits();
}
