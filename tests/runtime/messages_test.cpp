// Messages, traces and the end of the process, seen from outside: each case runs the helper
// program as a child in a fresh folder and compares its standard error byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/platform.hpp"
#include "test_files.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string helperPath;

struct Outcome {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
  // Line feeds of standard error that the platform's text streams did not put behind a CR.
  int bareLineFeeds = 0;
};

std::string FileBytes(const std::filesystem::path& path) { return test_files::Slurp(path); }

// The text as the program composed it: Windows' text streams end each line with CR LF.
std::string ComposedText(const std::string& written, int* bareLineFeeds = nullptr) {
#ifdef _WIN32
  std::string text;
  int bare = 0;
  for (std::size_t k = 0; k < written.size(); ++k) {
    if (written[k] == '\r' && k + 1 < written.size() && written[k + 1] == '\n') continue;
    if (written[k] == '\n' && (k == 0 || written[k - 1] != '\r')) ++bare;
    text += written[k];
  }
  if (bareLineFeeds != nullptr) *bareLineFeeds = bare;
  return text;
#else
  if (bareLineFeeds != nullptr) *bareLineFeeds = 0;
  return written;
#endif
}

// The column of the trace that names a frame's image: at most 17 characters.
std::string ImageColumn(const std::string& path) {
  return std::filesystem::path(path).filename().string().substr(0, 17);
}

// The system's own description of an error code, as the run-time must quote it.
std::string SystemText(int code) {
#ifdef _WIN32
  char text[1024] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  return std::string(text, length);
#else
  return std::strerror(code);
#endif
}

#ifdef _WIN32
constexpr int DiskFullCode = ERROR_DISK_FULL;
constexpr int NameTooLongCode = ERROR_FILENAME_EXCED_RANGE;
#else
constexpr int DiskFullCode = ENOSPC;
constexpr int NameTooLongCode = ENAMETOOLONG;
#endif

class MessagesTest : public ::testing::Test {
 protected:

  // Runs the helper in dir. With event set, the signal is sent once the helper has printed its
  // "ready" line.
  Outcome Run(const std::vector<std::string>& args, int event = 0, bool closeInput = false) {
    Outcome outcome;
    std::string errPath = (dir / "stderr.bin").string();
    child_process::Options streams;
    streams.input = closeInput ? child_process::Input::Closed : child_process::Input::Inherited;
    streams.stderrPath = errPath;
    std::vector<std::string> command = {helperPath};
    command.insert(command.end(), args.begin(), args.end());
    child_process::Child child;
    try {
      child = child_process::Start(command, dir.string(), streams);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return outcome;
    }
#ifdef _WIN32
    (void)event;
#else
    bool sent = event == 0;
#endif
    char chunk[4096];
    while (std::size_t got = child_process::ReadSome(child.stdoutRead, chunk, sizeof chunk)) {
      outcome.out.append(chunk, got);
#ifndef _WIN32
      if (!sent && outcome.out.find("ready") != std::string::npos) {
        kill(child.pid, event);
        sent = true;
      }
#endif
    }
    child_process::Close(child.stdoutRead);
    const child_process::Ended ended = child_process::Wait(child);
    outcome.status = ended.status;
    outcome.signal = ended.signal;
    outcome.out = ComposedText(outcome.out);
    outcome.err = ComposedText(FileBytes(errPath), &outcome.bareLineFeeds);
    if (!directWrite) {
      EXPECT_EQ(outcome.bareLineFeeds, 0) << "a line of standard error without CR";
    }
    return outcome;
  }

  test_files::TempFolder folder{"messages_"};
  const std::filesystem::path dir = folder.path();
  // Set when the message goes out by the system's direct write, which converts no line end.
  bool directWrite = false;
};

struct Routine {
  std::uintptr_t start = 0;
  std::uintptr_t size = 0;
  bool Holds(std::uintptr_t pc) const { return pc >= start && pc < start + size; }
};

// The routine the helper printed after what on standard output: its address and size.
Routine PrintedRoutine(const std::string& out, const std::string& what) {
  Routine routine;
  std::size_t at = out.find(what + " ");
  if (at == std::string::npos) return routine;
  char* end = nullptr;
  routine.start = std::strtoull(out.c_str() + at + what.size() + 1, &end, 16);
  routine.size = std::strtoull(end, nullptr, 16);
  return routine;
}

const std::string TraceHeader =
    "Image              PC                Routine            Line        Source             \n";

struct Frame {
  std::string image;
  std::uintptr_t pc = 0;
};

// Columns after the program counter: routine, line and source, never resolved.
const std::string FrameTail = "  Unknown" + std::string(10 + 2 + 3, ' ') + "Unknown  Unknown";

// Parses one frame line without its end of line; false when it is not in the frame layout.
bool ParseFrame(const std::string& line, Frame& frame) {
  if (line.size() != 17 + 2 + 16 + FrameTail.size()) return false;
  if (line.compare(17, 2, "  ") != 0 || line.compare(35, std::string::npos, FrameTail) != 0) {
    return false;
  }
  std::string pc = line.substr(19, 16);
  if (pc.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
  frame.image = line.substr(0, 17);
  frame.image.erase(frame.image.find_last_not_of(' ') + 1);
  frame.pc = std::strtoull(pc.c_str(), nullptr, 16);
  return true;
}

struct Trace {
  std::vector<Frame> frames;
  std::string rest;  // what follows the last complete frame line
};

// Reads the trace that starts at text[from]: the header, then frame lines while they parse.
bool ParseTrace(const std::string& text, std::size_t from, Trace& trace) {
  if (text.compare(from, TraceHeader.size(), TraceHeader) != 0) return false;
  std::size_t at = from + TraceHeader.size();
  for (;;) {
    std::size_t end = text.find('\n', at);
    Frame frame;
    if (end == std::string::npos || !ParseFrame(text.substr(at, end - at), frame)) break;
    trace.frames.push_back(frame);
    at = end + 1;
  }
  trace.rest = text.substr(at);
  return true;
}

const std::string OverflowNote = "\nStack trace buffer overflow; further frames not shown.\n";

// ---------------------------------------------------------------------------------------------
// Message lines
// ---------------------------------------------------------------------------------------------

struct LineCase {
  std::vector<std::string> args;  // number, then i:value or s:text
  std::string line;
  int status;
};

TEST_F(MessagesTest, EveryMessageLineByteForByte) {
  const std::string file = "/data/run/INPUT.DAT";
  const LineCase cases[] = {
      {{"9", "i:3", "s:" + file}, "forrtl: severe (9): permission to access file denied, unit 3, file " + file + "\n", 9},
      {{"24", "i:3", "s:" + file}, "forrtl: severe (24): end-of-file during read, unit 3, file " + file + "\n", 24},
      {{"28", "i:4", "s:" + file}, "forrtl: severe (28): CLOSE error, unit 4, file " + file + "\n", 28},
      {{"29", "i:3", "s:" + file}, "forrtl: severe (29): file not found, unit 3, file " + file + "\n", 29},
      {{"30", "i:7", "s:" + file}, "forrtl: severe (30): open failure, unit 7, file " + file + "\n", 30},
      {{"38", "i:-1", "s:CONOUT$"}, "forrtl: severe (38): error during write, unit -1, file CONOUT$\n", 38},
      {{"39", "i:3", "s:" + file}, "forrtl: severe (39): error during read, unit 3, file " + file + "\n", 39},
      {{"41"}, "forrtl: severe (41): insufficient virtual memory\n", 41},
      {{"42", "i:3", "s:" + file}, "forrtl: severe (42): no such device, unit 3, file " + file + "\n", 42},
      {{"43", "i:3", "s:" + file}, "forrtl: severe (43): file name specification error, unit 3, file " + file + "\n", 43},
      {{"47", "i:4", "s:" + file}, "forrtl: severe (47): write to READONLY file, unit 4, file " + file + "\n", 47},
      {{"59", "i:3", "s:" + file}, "forrtl: severe (59): list-directed I/O syntax error, unit 3, file " + file + "\n", 59},
      {{"64", "i:3", "s:" + file}, "forrtl: severe (64): input conversion error, unit 3, file " + file + "\n", 64},
      {{"157"}, "forrtl: severe (157): Program Exception - access violation\n", 157},
      {{"158"}, "forrtl: severe (158): Program Exception - datatype misalignment\n", 158},
      {{"159"}, "forrtl: severe (159): Program Exception - breakpoint\n", 159},
      {{"160"}, "forrtl: severe (160): Program Exception - single step\n", 160},
      {{"161"}, "forrtl: severe (161): Program Exception - array bounds exceeded\n", 161},
      {{"162"}, "forrtl: severe (162): Program Exception - denormal floating-point operand\n", 162},
      {{"163"}, "forrtl: severe (163): Program Exception - floating stack check\n", 163},
      {{"164"}, "forrtl: severe (164): Program Exception - integer divide by zero\n", 164},
      {{"165"}, "forrtl: severe (165): Program Exception - integer overflow\n", 165},
      {{"166"}, "forrtl: severe (166): Program Exception - privileged instruction\n", 166},
      {{"167"}, "forrtl: severe (167): Program Exception - in page error\n", 167},
      {{"168"}, "forrtl: severe (168): Program Exception - illegal instruction\n", 168},
      {{"169"}, "forrtl: severe (169): Program Exception - noncontinuable exception\n", 169},
      {{"170"}, "forrtl: severe (170): Program Exception - stack overflow\n", 170},
      {{"171"}, "forrtl: severe (171): Program Exception - invalid disposition\n", 171},
      {{"172", "i:11", "i:11"}, "forrtl: severe (172): Program Exception - exception code = 0xb (11)\n", 172},
      {{"172", "i:65535", "i:65535"}, "forrtl: severe (172): Program Exception - exception code = 0xffff (65535)\n", 172},
      {{"200", "s:control-C"}, "forrtl: error (200): program aborting due to control-C event\n", 0},
      {{"200", "s:window-CLOSE"}, "forrtl: error (200): program aborting due to window-CLOSE event\n", 0},
      {{"770"}, "forrtl: warning (770): File-path is longer than Windows limit of 260\n", 0},
      // Only the low 16 bits name the message; they are also the status.
      {{"65565", "i:3", "s:" + file}, "forrtl: severe (29): file not found, unit 3, file " + file + "\n", 29},
      {{"-65507", "i:3", "s:" + file}, "forrtl: severe (29): file not found, unit 3, file " + file + "\n", 29},
      // A file name is put in as it is, with no conversion of its own.
      {{"29", "i:3", "s:/x/100%d"}, "forrtl: severe (29): file not found, unit 3, file /x/100%d\n", 29},
  };
  for (const LineCase& c : cases) {
    directWrite = c.args[0] == "170";
    std::vector<std::string> args = {"line"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.err, c.line) << c.args[0];
    EXPECT_EQ(outcome.status, c.status) << c.args[0];
    EXPECT_EQ(outcome.out, "");
  }
}

// ---------------------------------------------------------------------------------------------
// ReportIoError
// ---------------------------------------------------------------------------------------------

struct ReportCase {
  std::vector<std::string> args;  // number, unit, name, code
  std::string err;
  std::string out;
  int status;
};

TEST_F(MessagesTest, ReportIoErrorDescribesTheSystemCodeFirst) {
  const std::string file = "/data/run/OUTPUT.DAT";
  const ReportCase cases[] = {
      {{"38", "4", file, std::to_string(DiskFullCode)},
       "forrtl: " + SystemText(DiskFullCode) +
           "\nforrtl: severe (38): error during write, unit 4, file " + file + "\n",
       "", 38},
      {{"29", "3", file, "0"}, "forrtl: severe (29): file not found, unit 3, file " + file + "\n",
       "", 29},
      {{"30", "7", "", "0"}, "forrtl: severe (30): open failure, unit 7, file \"Unknown\"\n", "", 30},
      // A code without a description: the message continues on the same line.
      {{"38", "-1", "CONOUT$", "99999"},
       "forrtl: FormatMessage failed for system message number 99999."
       "forrtl: severe (38): error during write, unit -1, file CONOUT$\n",
       "", 38},
      // The warning returns, with the unit's code reset.
      {{"770", "4", file, std::to_string(NameTooLongCode)},
       "forrtl: " + SystemText(NameTooLongCode) +
           "\nforrtl: warning (770): File-path is longer than Windows limit of 260\n",
       "code 0\n", 0},
  };
  for (const ReportCase& c : cases) {
    std::vector<std::string> args = {"report"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.err, c.err) << c.args[0];
    EXPECT_EQ(outcome.out, c.out) << c.args[0];
    EXPECT_EQ(outcome.status, c.status) << c.args[0];
  }
}

// ---------------------------------------------------------------------------------------------
// Stack traces
// ---------------------------------------------------------------------------------------------

TEST_F(MessagesTest, TraceHeaderAndFramesStartAtTheCaller) {
  ASSERT_EQ(TraceHeader.size(), 88u);
  Outcome outcome = Run({"traced", "770"});
  ASSERT_EQ(outcome.status, 0);
  const std::string warning = "forrtl: warning (770): File-path is longer than Windows limit of 260\n";
  const std::string error = "forrtl: error (200): program aborting due to control-C event\n";
  // The warning carries no trace; the error that follows does.
  ASSERT_EQ(outcome.err.compare(0, warning.size(), warning), 0) << outcome.err;
  ASSERT_EQ(outcome.err.compare(warning.size(), error.size(), error), 0) << outcome.err;
  Trace trace;
  ASSERT_TRUE(ParseTrace(outcome.err, warning.size() + error.size(), trace)) << outcome.err;
  EXPECT_EQ(trace.rest, "");
  ASSERT_GE(trace.frames.size(), 3u);

  // The first frame is the routine that called IssueMessage, then its caller, main.
  Routine caller = PrintedRoutine(outcome.out, "direct");
  ASSERT_NE(caller.size, 0u) << outcome.out;
  // A return address: past the call, at most at the routine's end.
  EXPECT_TRUE(caller.Holds(trace.frames[0].pc - 1)) << std::hex << trace.frames[0].pc;
  EXPECT_EQ(trace.frames[0].image, ImageColumn(helperPath));
  EXPECT_EQ(trace.frames[1].image, trace.frames[0].image);
  // The outermost frame is the program's start-up code; on Windows, the system's, which calls it.
#ifdef _WIN32
  EXPECT_EQ(trace.frames.back().image, "ntdll.dll");
#else
  EXPECT_EQ(trace.frames.back().image, trace.frames[0].image);
#endif
  for (const Frame& frame : trace.frames) EXPECT_NE(frame.pc, 0u);
}

TEST_F(MessagesTest, SevereMessageIsTracedAndEndsWithItsNumber) {
  Outcome outcome = Run({"traced", "29", "i:3", "s:INPUT.DAT"});
  const std::string line = "forrtl: severe (29): file not found, unit 3, file INPUT.DAT\n";
  ASSERT_EQ(outcome.err.compare(0, line.size(), line), 0) << outcome.err;
  Trace trace;
  ASSERT_TRUE(ParseTrace(outcome.err, line.size(), trace)) << outcome.err;
  EXPECT_EQ(trace.rest, "");
  EXPECT_GE(trace.frames.size(), 3u);
  EXPECT_EQ(outcome.status, 29);
  // The process ended inside the first message.
  EXPECT_EQ(outcome.out.find("direct"), std::string::npos);
}

TEST_F(MessagesTest, FullBufferEndsTheTraceWithItsNote) {
  Outcome outcome = Run({"deep", "400"});
  EXPECT_EQ(outcome.status, 0);
  const std::string line = "forrtl: error (200): program aborting due to control-C event\n";
  ASSERT_EQ(outcome.err.compare(0, line.size(), line), 0);
  Trace trace;
  ASSERT_TRUE(ParseTrace(outcome.err, line.size(), trace));
  // The frame lines fill the buffer up to the room kept for the note; the last one is cut.
  EXPECT_EQ(outcome.err.size(), 16384u);
  ASSERT_GT(trace.rest.size(), OverflowNote.size());
  EXPECT_EQ(trace.rest.substr(trace.rest.size() - OverflowNote.size()), OverflowNote);
  EXPECT_GT(trace.frames.size(), 150u);
}

#ifndef _WIN32
// These two stand in front of the POSIX stack walk's own routines.
TEST_F(MessagesTest, TraceAskedForDuringAnotherIsLeftOut) {
  Outcome outcome = Run({"nested"});
  EXPECT_EQ(outcome.status, 0);
  // The inner message, issued while the outer trace is produced, goes out first and alone.
  const std::string inner = "forrtl: error (200): program aborting due to nested event\n";
  const std::string outer = "forrtl: error (200): program aborting due to outer event\n";
  ASSERT_EQ(outcome.err.compare(0, inner.size() + outer.size(), inner + outer), 0) << outcome.err;
  Trace trace;
  ASSERT_TRUE(ParseTrace(outcome.err, inner.size() + outer.size(), trace)) << outcome.err;
  EXPECT_GE(trace.frames.size(), 2u);
  EXPECT_EQ(trace.rest, "");
}

TEST_F(MessagesTest, WalkerThatCannotStartLeavesOnlyItsNote) {
  Outcome outcome = Run({"nowalk"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "forrtl: error (200): program aborting due to control-C event\n"
            "\nStack trace terminated abnormally.\n");
}
#endif

TEST_F(MessagesTest, NoTraceAfterFinishUnits) {
  Outcome outcome = Run({"finished"});
  EXPECT_EQ(outcome.err, "forrtl: error (200): program aborting due to control-C event\n");
  EXPECT_EQ(outcome.status, 0);
}

// ---------------------------------------------------------------------------------------------
// Processor faults
// ---------------------------------------------------------------------------------------------

// Every row of the fault table: each kind of fault the platform layer reports, handed to the
// run-time's handler, ends the process with its own message, a trace and its number.
TEST_F(MessagesTest, EveryFaultKindEndsWithItsOwnMessage) {
  using platform::FaultKind;
  struct KindRow {
    FaultKind kind;
    int number;
    const char* text;
  };
  const KindRow rows[] = {
      {FaultKind::AccessViolation, 157, "access violation"},
      {FaultKind::Misalignment, 158, "datatype misalignment"},
      {FaultKind::Breakpoint, 159, "breakpoint"},
      {FaultKind::SingleStep, 160, "single step"},
      {FaultKind::ArrayBounds, 161, "array bounds exceeded"},
      {FaultKind::DenormalOperand, 162, "denormal floating-point operand"},
      {FaultKind::FloatStackCheck, 163, "floating stack check"},
      {FaultKind::IntegerDivideByZero, 164, "integer divide by zero"},
      {FaultKind::IntegerOverflow, 165, "integer overflow"},
      {FaultKind::PrivilegedInstruction, 166, "privileged instruction"},
      {FaultKind::InPageError, 167, "in page error"},
      {FaultKind::IllegalInstruction, 168, "illegal instruction"},
      {FaultKind::Noncontinuable, 169, "noncontinuable exception"},
      {FaultKind::StackOverflow, 170, "stack overflow"},
      {FaultKind::InvalidDisposition, 171, "invalid disposition"},
      // Any other fault shows the low 16 bits of its code, twice.
      {FaultKind::Other, 172, "exception code = 0xbeef (48879)"},
  };
  static_assert(std::size(rows) == static_cast<std::size_t>(FaultKind::Other) + 1,
                "a row for every kind");
  for (const KindRow& row : rows) {
    SCOPED_TRACE(row.text);
    directWrite = row.number == 170;
    Outcome outcome = Run({"kind", std::to_string(static_cast<int>(row.kind)), "0x1234beef"});
    EXPECT_EQ(outcome.status, row.number);
    const std::string line = "forrtl: severe (" + std::to_string(row.number) +
                             "): Program Exception - " + row.text + "\n";
    ASSERT_EQ(outcome.err.compare(0, line.size(), line), 0) << outcome.err;
    Trace trace;
    ASSERT_TRUE(ParseTrace(outcome.err, line.size(), trace)) << outcome.err;
    EXPECT_GE(trace.frames.size(), 2u);
    EXPECT_EQ(trace.rest, "");
  }
  directWrite = false;
}

struct FaultCase {
  const char* scenario;
  int number;
  const char* text;
  bool traceAtFault;  // the first frame is the routine that faulted
};

TEST_F(MessagesTest, FaultsAreTracedFromTheFaultingInstruction) {
  const FaultCase cases[] = {
      {"fault", 157, "access violation", true},
      // The handler does not depend on the flags of the code it interrupted.
      {"checkedfault", 157, "access violation", true},
      {"breakpoint", 159, "breakpoint", true},
      {"step", 160, "single step", true},
      {"divide", 164, "integer divide by zero", true},
#ifndef _WIN32
      // Windows never enables the alignment check that the flag asks for.
      {"misaligned", 158, "datatype misalignment", true},
      // Windows extends a mapped file instead.
      {"pageerror", 167, "in page error", true},
#endif
      {"privileged", 166, "privileged instruction", true},
      {"illegal", 168, "illegal instruction", true},
      // Raised by the program: the signal's number (on Windows the exception's code) is the
      // code, and the trace starts in the system's library.
      {"raised", 172, "exception code = 0x5 (5)", false},
  };
  for (const FaultCase& c : cases) {
    Outcome outcome = Run({c.scenario});
    EXPECT_EQ(outcome.status, c.number) << c.scenario;
    const std::string line = "forrtl: severe (" + std::to_string(c.number) +
                             "): Program Exception - " + c.text + "\n";
    ASSERT_EQ(outcome.err.compare(0, line.size(), line), 0) << outcome.err;
    Trace trace;
    ASSERT_TRUE(ParseTrace(outcome.err, line.size(), trace)) << outcome.err;
    EXPECT_EQ(trace.rest, "") << c.scenario;
    ASSERT_GE(trace.frames.size(), 2u) << c.scenario;
    Routine routine = PrintedRoutine(outcome.out, "fault");
    ASSERT_NE(routine.size, 0u) << outcome.out;
    if (c.traceAtFault) {
      // A trap reports the instruction after it, which may end the routine.
      EXPECT_TRUE(routine.Holds(trace.frames[0].pc) || routine.Holds(trace.frames[0].pc - 1))
          << c.scenario << std::hex << " " << trace.frames[0].pc;
      // Next comes the caller, main.
      EXPECT_FALSE(routine.Holds(trace.frames[1].pc - 1)) << c.scenario;
    }
  }
}

TEST_F(MessagesTest, EndlessRecursionIsStackOverflow) {
  directWrite = true;
  Outcome outcome = Run({"recurse"});
  EXPECT_EQ(outcome.status, 170);
  const std::string line = "forrtl: severe (170): Program Exception - stack overflow\n";
  ASSERT_EQ(outcome.err.compare(0, line.size(), line), 0) << outcome.err.substr(0, 400);
  Trace trace;
  ASSERT_TRUE(ParseTrace(outcome.err, line.size(), trace));
  ASSERT_GE(trace.frames.size(), 1u);
  Routine routine = PrintedRoutine(outcome.out, "recurse");
  ASSERT_NE(routine.size, 0u) << outcome.out;
  EXPECT_TRUE(routine.Holds(trace.frames[0].pc)) << std::hex << trace.frames[0].pc;
  // The frames below are the recursion's own.
  ASSERT_GE(trace.frames.size(), 3u);
  EXPECT_TRUE(routine.Holds(trace.frames[2].pc - 1));
  EXPECT_EQ(trace.rest.substr(trace.rest.size() - std::min(trace.rest.size(), OverflowNote.size())),
            OverflowNote);
}

// ---------------------------------------------------------------------------------------------
// Console events, as POSIX signals (the Windows program's events are sent to it by the
// end-to-end tests)
// ---------------------------------------------------------------------------------------------

#ifndef _WIN32

struct EventCase {
  int signal;
  const char* name;
  int status;
};

// The event's thread closes the units before the exit, waiting for the statement in progress:
// the file holds whole records only. A record longer than one write (131,072 bytes) goes out in
// 16 writes, so an exit that did not wait for the unit would cut one, unless it came while the
// record was copied before its writes (about a third of the time here): each event is sent three
// times.
TEST_F(MessagesTest, ConsoleEventsEndABusyProcess) {
  const EventCase cases[] = {
      {SIGINT, "control-C", 0},
      {SIGQUIT, "control-BREAK", 1},
      {SIGHUP, "window-CLOSE", 2},
  };
  constexpr std::size_t Length = 2'000'000;  // 16 writes
  std::string record;
  while (record.size() < Length) record += "BUSY RECORD ";
  record.resize(Length);
  record += "\r\n";
  for (int round = 0; round < 3; ++round) {
    for (const EventCase& c : cases) {
      SCOPED_TRACE(c.name);
      Outcome outcome = Run({"busy", std::to_string(Length)}, c.signal);
      EXPECT_EQ(outcome.signal, 0);
      EXPECT_EQ(outcome.status, c.status);
      const std::string line =
          std::string("forrtl: error (200): program aborting due to ") + c.name + " event\n";
      ASSERT_EQ(outcome.err.compare(0, line.size(), line), 0) << outcome.err;
      Trace trace;
      ASSERT_TRUE(ParseTrace(outcome.err, line.size(), trace)) << outcome.err;
      ASSERT_GE(trace.frames.size(), 2u);
      EXPECT_EQ(trace.rest, "");
      EXPECT_EQ(trace.frames[0].image, ImageColumn(helperPath));

      const std::string records = FileBytes(dir / "OUT.DAT");
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.size() % record.size(), 0u) << records.size() << " bytes";
      std::size_t whole = 0;
      while ((whole + 1) * record.size() <= records.size() &&
             records.compare(whole * record.size(), record.size(), record) == 0) {
        ++whole;
      }
      EXPECT_EQ(whole * record.size(), records.size()) << "record " << whole << " is not whole";
      std::filesystem::remove(dir / "OUT.DAT");
    }
  }
}

TEST_F(MessagesTest, StartUpBlocksTheEventsAndIgnoresBrokenPipes) {
  // Standard input closed at start is reopened, so no file can take its number.
  Outcome outcome = Run({"startup"}, 0, true);
  EXPECT_EQ(outcome.out,
            "main blocked 111\n"
            "later blocked 111\n"
            "ignored 11\n"
            "fault on alternate stack 1\n"
            "standard streams 111\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}
#endif

// ---------------------------------------------------------------------------------------------
// Closing the units at the end
// ---------------------------------------------------------------------------------------------

TEST_F(MessagesTest, FailedCloseAtTheNormalEndGives28WithoutTrace) {
  Outcome outcome = Run({"closefail"});
  EXPECT_EQ(outcome.err, "forrtl: severe (28): CLOSE error, unit 4, file " +
                             (dir / "OUT.DAT").string() + "\n");
  EXPECT_EQ(outcome.status, 28);
}

TEST_F(MessagesTest, SevereMessageClosesTheOpenUnits) {
  Outcome outcome = Run({"severe"});
  const std::string line = "forrtl: severe (29): file not found, unit 3, file INPUT.DAT\n";
  const std::string close =
      "forrtl: severe (28): CLOSE error, unit 7, file " + (dir / "PLOT.DAT").string() + "\n";
  ASSERT_EQ(outcome.err.compare(0, line.size(), line), 0) << outcome.err;
  Trace trace;
  ASSERT_TRUE(ParseTrace(outcome.err, line.size(), trace)) << outcome.err;
  EXPECT_EQ(trace.rest, close);
  EXPECT_EQ(outcome.status, 28);
}

TEST_F(MessagesTest, UnitHeldByTheFailingThreadIsPassedOver) {
  Outcome outcome = Run({"held"});
  const std::string line = "forrtl: severe (38): error during write, unit 4, file OUT.DAT\n";
  ASSERT_EQ(outcome.err.compare(0, line.size(), line), 0) << outcome.err;
  Trace trace;
  ASSERT_TRUE(ParseTrace(outcome.err, line.size(), trace)) << outcome.err;
  EXPECT_EQ(trace.rest, "");
  EXPECT_EQ(outcome.status, 38);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s HELPER\n", argv[0]);
    return 2;
  }
  helperPath = std::filesystem::absolute(argv[1]).string();
  return RUN_ALL_TESTS();
}
