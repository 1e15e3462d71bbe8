// The Windows platform layer's processor faults, stack walks and exit, and faults reported by
// the run-time above it. Whatever ends a process runs in a death test.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "runtime/start.hpp"

namespace {
// ---------------------------------------------------------------------------------------------
// Processor faults and stack walks
// ---------------------------------------------------------------------------------------------

struct Walk {
  std::vector<platform::StackFrame> frames;
};

// Visitor for platform::WalkStack: user must point to a Walk, and returning true asks for the next
// frame, so the vector ends up holding the innermost frame first and the outermost last.
bool Collect(const platform::StackFrame& frame, void* user) {
  static_cast<Walk*>(user)->frames.push_back(frame);
  return true;
}

// With no separator in the path, find_last_of gives npos and npos + 1 wraps to 0, so the whole
// name is kept.
std::string OwnImage() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name(path, length);
  return name.substr(name.find_last_of("\\/") + 1);
}

// Reports the fault on standard error and ends with 100 plus its kind; the trace's first frame
// must be the faulting instruction, in this program.
void ReportFault(const platform::FaultInfo& fault) {
  static char text[512];
  Walk walk;
  const bool walked = platform::WalkStack(fault.context, 0, Collect, &walk);
  // fault.context is a CONTEXT, whose Rip is the program counter saved at the fault. The walk
  // starts from that state with nothing skipped, so a first frame with any other pc gives
  // "elsewhere" and fails the tests that expect "at-fault".
  const CONTEXT* state = static_cast<const CONTEXT*>(fault.context);
  const bool atFault = walked && !walk.frames.empty() && walk.frames[0].pc == state->Rip;
  const int length = std::snprintf(text, sizeof text, "kind %d code 0x%08lX first %s image %s\n",
                                   static_cast<int>(fault.kind),
                                   static_cast<unsigned long>(fault.code),
                                   atFault ? "at-fault" : "elsewhere",
                                   walk.frames.empty() ? "-" : walk.frames[0].image);
  platform::WriteStandardError(text, static_cast<std::size_t>(length));
  platform::ExitProcessNow(100 + static_cast<int>(fault.kind));
}

// Only the stack overflow's own room is left: write the code with nothing but the direct write.
void ReportStackOverflow(const platform::FaultInfo& fault) {
  // The offsets below depend on this exact layout: characters 5 and 6 take the kind, 15 to 22 the
  // eight hexadecimal digits. Changing the wording means moving them.
  char text[] = "kind 00 code 0x00000000\n";
  // Two digits are written whatever the kind, while the test's pattern uses std::to_string, so the
  // two agree only for kinds 10 to 99.
  text[5] = static_cast<char>('0' + static_cast<int>(fault.kind) / 10);
  text[6] = static_cast<char>('0' + static_cast<int>(fault.kind) % 10);
  // The highest four bits come first: for 0xC00000FD, k = 0 shifts by 28 and gives C, k = 6 shifts
  // by 4 and gives F, k = 7 shifts by 0 and gives D.
  for (int k = 0; k < 8; ++k) text[15 + k] = "0123456789ABCDEF"[(fault.code >> (28 - 4 * k)) & 0xF];
  platform::WriteStandardError(text, sizeof text - 1);
  platform::ExitProcessNow(100 + static_cast<int>(fault.kind));
}

// Must print a code just as ReportFault does, since the tests build their expected patterns from
// it.
std::string Hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

// The codes are raised by software, so even those no test can easily provoke are covered. The kind
// is checked twice, in the exit code and in the text. Two floating-point codes share K::Other with
// a code the system does not define, so only the printed code tells those three apart.
TEST(WindowsPlatformFaults, EveryExceptionCodeMapsToItsKind) {
  struct Case {
    DWORD code;
    platform::FaultKind kind;
  };
  using K = platform::FaultKind;
  const Case cases[] = {
      {EXCEPTION_ACCESS_VIOLATION, K::AccessViolation},
      {EXCEPTION_DATATYPE_MISALIGNMENT, K::Misalignment},
      {EXCEPTION_BREAKPOINT, K::Breakpoint},
      {EXCEPTION_SINGLE_STEP, K::SingleStep},
      {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, K::ArrayBounds},
      {EXCEPTION_FLT_DENORMAL_OPERAND, K::DenormalOperand},
      {EXCEPTION_FLT_STACK_CHECK, K::FloatStackCheck},
      {EXCEPTION_INT_DIVIDE_BY_ZERO, K::IntegerDivideByZero},
      {EXCEPTION_INT_OVERFLOW, K::IntegerOverflow},
      {EXCEPTION_PRIV_INSTRUCTION, K::PrivilegedInstruction},
      {EXCEPTION_IN_PAGE_ERROR, K::InPageError},
      {EXCEPTION_ILLEGAL_INSTRUCTION, K::IllegalInstruction},
      {EXCEPTION_NONCONTINUABLE_EXCEPTION, K::Noncontinuable},
      {EXCEPTION_STACK_OVERFLOW, K::StackOverflow},
      {EXCEPTION_INVALID_DISPOSITION, K::InvalidDisposition},
      {EXCEPTION_FLT_DIVIDE_BY_ZERO, K::Other},
      {EXCEPTION_FLT_INVALID_OPERATION, K::Other},
      {0xE0001234, K::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.code));
    EXPECT_EXIT(
        {
          platform::InstallFaultHandler(ReportFault);
          RaiseException(c.code, 0, 0, nullptr);
        },
        ::testing::ExitedWithCode(100 + static_cast<int>(c.kind)),
        "kind " + std::to_string(static_cast<int>(c.kind)) + " code " + Hex(c.code));
  }
}

// Volatile, so that the division is really made at run time and not folded or dropped as
// undefined.
volatile int zero = 0;
// An address in the lowest part of the address space, which Windows keeps unmapped; volatile hides
// the constant from the optimizer.
volatile std::uintptr_t unmapped = 16;

void WriteUnmapped() { *reinterpret_cast<volatile int*>(unmapped) = 1; }
volatile int one = 1;

void DivideByZero() { zero = one / zero; }
void Breakpoint() { asm volatile("int3"); }
void IllegalInstruction() { asm volatile("ud2"); }
// hlt is reserved to the kernel, so in user mode the processor refuses it.
void PrivilegedInstruction() { asm volatile("hlt"); }
// Bit 0x100 of the flags register is the trap flag. Once popfq has loaded it, the trap comes after
// the next instruction, which is what the nop is there for.
void SingleStep() { asm volatile("pushfq; orq $0x100, (%%rsp); popfq; nop" ::: "memory", "cc"); }

// Here the processor itself faults inside this program, so the pattern can also demand that the
// trace starts at the faulting instruction and in this image. Codes sent through RaiseException
// have their address in a system library, which is why the test above stops at the code.
TEST(WindowsPlatformFaults, RealFaultsReachTheHandlerWithTheirStateAndTheirKind) {
  struct Case {
    void (*fault)();
    platform::FaultKind kind;
    DWORD code;
  };
  using K = platform::FaultKind;
  const Case cases[] = {
      {WriteUnmapped, K::AccessViolation, EXCEPTION_ACCESS_VIOLATION},
      {DivideByZero, K::IntegerDivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {Breakpoint, K::Breakpoint, EXCEPTION_BREAKPOINT},
      {IllegalInstruction, K::IllegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION},
      {PrivilegedInstruction, K::PrivilegedInstruction, EXCEPTION_PRIV_INSTRUCTION},
      {SingleStep, K::SingleStep, EXCEPTION_SINGLE_STEP},
  };
  const std::string image = OwnImage();
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.code));
    EXPECT_EXIT(
        {
          platform::InstallFaultHandler(ReportFault);
          c.fault();
        },
        ::testing::ExitedWithCode(100 + static_cast<int>(c.kind)),
        "kind " + std::to_string(static_cast<int>(c.kind)) + " code " + Hex(c.code) +
            " first at-fault image " + image);
  }
}

volatile int depthLimit = INT_MAX;  // never reached: the stack ends first

// Each call takes at least 1,024 bytes, so a megabyte of stack lasts for at most 1,024 calls.
// Reading frame[0] after the inner call keeps the recursion from being turned into a loop, which
// would never use up the stack.
int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == depthLimit) return 0;
  return Recurse(depth + 1) + frame[0];
}

TEST(WindowsPlatformFaults, AStackOverflowIsReportedInTheRoomKeptForIt) {
  EXPECT_EXIT(
      {
        platform::InstallFaultHandler(ReportStackOverflow);
        std::_Exit(Recurse(0));
      },
      ::testing::ExitedWithCode(100 + static_cast<int>(platform::FaultKind::StackOverflow)),
      "kind " + std::to_string(static_cast<int>(platform::FaultKind::StackOverflow)) + " code " +
          Hex(EXCEPTION_STACK_OVERFLOW));
}

// On 64-bit Windows a C++ throw travels as a structured exception too, so the installed handler
// has to let it pass. Had it been taken for a fault, ReportFault would end the child with 100 or
// more instead of 7 or 8.
TEST(WindowsPlatformFaults, CxxExceptionsAreNoFaults) {
  // Caught: the handler never hears of it.
  EXPECT_EXIT(
      {
        platform::InstallFaultHandler(ReportFault);
        int caught = 0;
        try {
          throw std::runtime_error("caught");
        } catch (const std::exception&) {
          caught = 1;
        }
        std::_Exit(caught == 1 ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
  // Not caught on a thread of the system's, with no frame of the language's run-time above it:
  // the exception reaches the last filter, which hands it back, and terminate ends the process.
  EXPECT_EXIT(
      {
        platform::InstallFaultHandler(ReportFault);
        std::set_terminate([] { std::_Exit(8); });
        HANDLE thread = CreateThread(
            nullptr, 0, [](void*) -> DWORD { throw std::runtime_error("not caught"); }, nullptr,
            0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(8), "");
}

// Kept out of line so that it has a frame of its own: the test expects frame 0 to lie within this
// function.
__attribute__((noinline)) bool WalkHere(int skip, Walk& walk) {
  const bool walked = platform::WalkStack(nullptr, skip, Collect, &walk);
  asm volatile("");  // keeps the call above from becoming a tail call
  return walked;
}

TEST(WindowsPlatformStack, AWalkStartsAtItsCallerAndEndsAtTheThreadsFirstFrame) {
  Walk walk;
  ASSERT_TRUE(WalkHere(0, walk));
  ASSERT_GE(walk.frames.size(), 3u);
  // The first frame is WalkHere itself, in this program, at the return from WalkStack.
  const auto here = reinterpret_cast<std::uintptr_t>(&WalkHere);
  EXPECT_GT(walk.frames[0].pc, here);
  // 256 bytes is a bound on the size of WalkHere's code up to the return address; a build that
  // makes the function much longer would break it.
  EXPECT_LT(walk.frames[0].pc, here + 256);
  EXPECT_EQ(std::string(walk.frames[0].image), OwnImage());
  for (const platform::StackFrame& frame : walk.frames) EXPECT_NE(frame.pc, 0u);
  // The outermost frames are the system's thread start, in its own libraries.
  const std::string outer = walk.frames.back().image;
  EXPECT_TRUE(outer == "ntdll.dll" || outer == "kernel32.dll") << outer;

  Walk skipped;
  ASSERT_TRUE(WalkHere(2, skipped));
  ASSERT_EQ(skipped.frames.size() + 2, walk.frames.size());
  // Frame k of the second walk is frame k + 2 of the first: with 10 frames in the first walk the
  // second has 8, and k = 1 to 7 is compared with 3 to 9. The test body's own frame, number 1,
  // differs between the walks because the two calls return to different places, but skipping two
  // leaves it out.
  for (std::size_t k = 1; k < skipped.frames.size(); ++k) {
    EXPECT_EQ(skipped.frames[k].pc, walk.frames[k + 2].pc) << k;
  }
}

TEST(WindowsPlatformStack, TheVisitorEndsTheWalk) {
  int visits = 0;
  // The count is raised before the comparison: the first visit gives 1 < 2 and goes on, the second
  // 2 < 2 and stops. A walk ended by its visitor still returns true.
  ASSERT_TRUE(platform::WalkStack(
      nullptr, 0,
      [](const platform::StackFrame&, void* user) { return ++*static_cast<int*>(user) < 2; },
      &visits));
  EXPECT_EQ(visits, 2);
}

TEST(WindowsPlatformStack, AnAddressInNoModuleHasNoImage) {
  // A walk from a saved state whose program counter lies in memory of no module.
  void* code = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  ASSERT_NE(code, nullptr);
  CONTEXT state;
  RtlCaptureContext(&state);
  // Only the program counter is changed; the stack pointer stays as captured, on this thread's
  // live stack. What follows the first frame is not checked.
  state.Rip = reinterpret_cast<DWORD64>(code) + 16;
  Walk walk;
  ASSERT_TRUE(platform::WalkStack(&state, 0, Collect, &walk));
  ASSERT_FALSE(walk.frames.empty());
  EXPECT_EQ(walk.frames[0].pc, state.Rip);
  // The image is then an empty string, not null, so a handler may print it with %s.
  EXPECT_STREQ(walk.frames[0].image, "");
  VirtualFree(code, 0, MEM_RELEASE);
}

// ---------------------------------------------------------------------------------------------
// Process exit
// ---------------------------------------------------------------------------------------------

struct Destructor {
  // Should static destructors run after all, this replaces the expected exit code with 99.
  ~Destructor() { std::_Exit(99); }
};

// stderr is given a full buffer because unbuffered text would appear even if the exit flushed
// nothing. The buffer is static, as it must still exist when the stream is flushed.
TEST(WindowsPlatformExit, ExitFlushesTheStreamsAndRunsNoStaticDestructor) {
  EXPECT_EXIT(
      {
        static Destructor watch;
        static char buffer[256];
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        std::fputs("flushed at exit", stderr);
        platform::ExitProcessNow(42);
      },
      ::testing::ExitedWithCode(42), "flushed at exit");
}

// The main thread never leaves its loop, so only the other thread can end the child. It is
// detached because destroying a joinable std::thread calls terminate.
TEST(WindowsPlatformExit, AnotherThreadEndsTheProcessWhileTheMainThreadRuns) {
  EXPECT_EXIT(
      {
        static Destructor watch;
        std::thread([] { platform::ExitProcessNow(5); }).detach();
        for (;;) platform::YieldThread();
      },
      ::testing::ExitedWithCode(5), "");
}

// ---------------------------------------------------------------------------------------------
// Faults through the run-time's own report
// ---------------------------------------------------------------------------------------------

// The message, the trace header and a first frame in this program, at the faulting instruction.
std::string FaultReport(int number, const char* text) {
  // The result is a regular expression, hence the escaped parentheses, and " +" allows any column
  // width. The image column is matched on at most 17 characters and a space: a name of 25
  // characters is expected cut to its first 17, a shorter one whole.
  return "^forrtl: severe \\(" + std::to_string(number) + "\\): Program Exception - " + text +
         "\nImage +PC +Routine +Line +Source *\n" + OwnImage().substr(0, 17) + " ";
}

// No handler is installed here: StartRunTime has to see to that. The exit code is the message's
// number, not 100 plus a kind.
TEST(WindowsRunTimeFaults, AnAccessViolationIsReportedFromTheFaultingInstruction) {
  EXPECT_EXIT(
      {
        runtime::StartRunTime();
        WriteUnmapped();
      },
      ::testing::ExitedWithCode(157), FaultReport(157, "access violation"));
}

// An exception raised with flags 0 may be continued, so a handler that resumed it would let the
// block run to its end and the death test would fail. The trace is left out of the pattern because
// the exception's address is not in this program.
TEST(WindowsRunTimeFaults, AnIntegerOverflowIsReportedNotResumed) {
  EXPECT_EXIT(
      {
        runtime::StartRunTime();
        RaiseException(EXCEPTION_INT_OVERFLOW, 0, 0, nullptr);
      },
      ::testing::ExitedWithCode(165), "^forrtl: severe \\(165\\): Program Exception - integer overflow\n");
}

// Asks more than the platform test of the same fault: the trace header and first frame must also
// come out of the little stack that is left.
TEST(WindowsRunTimeFaults, AStackOverflowIsReportedWithItsTrace) {
  EXPECT_EXIT(
      {
        runtime::StartRunTime();
        std::_Exit(Recurse(0));
      },
      ::testing::ExitedWithCode(170), FaultReport(170, "stack overflow"));
}

// The message shows only the low 16 bits of the code: 0xE0012345 gives 0x2345, which is 9029 in
// decimal.
TEST(WindowsRunTimeFaults, AnUnknownExceptionGivesItsCode) {
  EXPECT_EXIT(
      {
        runtime::StartRunTime();
        RaiseException(0xE0012345, 0, 0, nullptr);
      },
      ::testing::ExitedWithCode(172),
      "^forrtl: severe \\(172\\): Program Exception - exception code = 0x2345 \\(9029\\)\n");
}

}  // namespace
