// The seam between the run-time and the operating system.
//
// Everything the run-time asks of an operating system goes through the plain functions below.
// src/platform/posix/ and src/platform/win32/ implement them; the build compiles exactly one.
// Nothing above this header includes a system header. A failure crosses the seam as the
// platform's own error code plus a small portable class, so that the tables that turn failures
// into message numbers are written once, above the seam.
//
// Sections: failures; files and standard streams; process times and clocks; memory pages;
// console events, processor faults and stack walks; threads, standard error and process exit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------------------------

enum class FailureClass {
  None,
  NotFound,          // missing file or directory of the path
  TooManyOpenFiles,
  AccessDenied,      // access refused, write protection, a directory where a file is wanted
  NoSuchDevice,
  MalformedName,
  NameTooLong,
  SharingViolation,  // another process holds the file for writing
  InvalidHandle,
  EndOfFile,         // a read refused because the file ended
  Other,
};

struct SysStatus {
  FailureClass failure = FailureClass::None;
  std::int32_t code = 0;  // the platform's own error code; 0 when the call succeeded
  bool Ok() const { return failure == FailureClass::None; }
};

// ---------------------------------------------------------------------------------------------
// Files and standard streams
// ---------------------------------------------------------------------------------------------

// A file descriptor on POSIX, a HANDLE on Windows, carried as an integer.
using Handle = std::intptr_t;
inline constexpr Handle InvalidHandle = -1;

enum class Access { ReadWrite, Read };
enum class Sharing { Read, ReadWrite };      // what others may do while the file is open
enum class Disposition { OpenExisting, OpenAlways };
// Whether a symbolic link in the last component of the path is followed. POSIX refuses one
// with its own code (ELOOP); Windows follows its reparse points, as CreateFileA does.
enum class Links { Follow, Refuse };
enum class HandleKind { Disk, Character, Other };

// The full path name of name against the current directory (the file need not exist). Writes at
// most capacity bytes including a terminating NUL; returns the length, or 0 when the name cannot
// be resolved or the result does not fit.
std::size_t FullPathName(const char* name, char* out, std::size_t capacity);

// The longest path the platform's open accepts by rule, checked before the open (260 on
// Windows); 0 when the open itself reports a name that is too long.
std::size_t PathLimit();

// Opens or creates path. Sharing::Read keeps other writers out for as long as the handle is open.
SysStatus OpenFile(const char* path, Access access, Sharing sharing, Disposition disposition,
                   Handle& out, Links links = Links::Follow);

HandleKind ClassifyHandle(Handle handle);

// The process's standard output, or InvalidHandle when it has none.
Handle StandardOutput();
// Opens the console device by its own name, for a process whose standard output is missing.
SysStatus OpenConsoleOutput(Handle& out);
bool IsStandardHandle(Handle handle);

// Writes every byte (retrying short writes and interruptions) or fails. On a disk file a failed
// call leaves none of its bytes behind (a full disk, the file-size limit), so that a file of
// records ends at its last whole record.
SysStatus WriteAll(Handle handle, const char* bytes, std::size_t length);
// Writes every byte to handle, the process's standard output on a character device. Windows has
// two ways there: the C run-time's low-level write to descriptor 1, tried first because it is
// what a console program's own output goes through, and WriteFile on the handle, which takes
// over from the first byte the low-level write did not take, so that no byte goes out twice.
// On POSIX descriptor 1 is the handle, and this is WriteAll.
SysStatus WriteToConsoleOutput(Handle handle, const char* bytes, std::size_t length);
// Makes the current position the end of the file.
SysStatus SetEndOfFileHere(Handle handle);
// Reads at most capacity bytes; got is 0 at the end of the file.
SysStatus ReadBlock(Handle handle, char* into, std::size_t capacity, std::size_t& got);
SysStatus CloseFile(Handle handle);

// The operating system's description of code, without a line end. Returns the length written
// (at most capacity - 1, NUL-terminated), or 0 when the system has no description.
std::size_t DescribeError(std::int32_t code, char* out, std::size_t capacity);

// Start-up: makes sure that no file the program opens can take the place of a standard stream.
void SecureStandardStreams();

// ---------------------------------------------------------------------------------------------
// Process times and clocks
// ---------------------------------------------------------------------------------------------

// Kernel-mode and user-mode processor time of the whole process, each in 100-ns units.
bool ProcessTimes(std::uint64_t& kernel, std::uint64_t& user);
// Records the real-time counter's frequency and value; called once at start-up.
void RecordStartTime();
// Whole milliseconds of real time since RecordStartTime, or -1 when that cannot be told.
std::int32_t MillisecondsSinceStart();

// ---------------------------------------------------------------------------------------------
// Memory pages
// ---------------------------------------------------------------------------------------------

struct MemoryRange {
  const void* begin = nullptr;
  std::size_t bytes = 0;
};

// Start-up, before any of the ranges is first touched: keeps them on the processor's base pages
// (4 KiB on x86-64), so that the operating system never backs them with larger pages of its own
// choosing and a fill does the same work on every machine. Says nothing when the system cannot
// be asked: the program's output is the same either way.
void UseBasePagesOnly(const MemoryRange* ranges, std::size_t count);

// ---------------------------------------------------------------------------------------------
// Console events, processor faults and stack walks
// ---------------------------------------------------------------------------------------------

enum class ConsoleEvent { ControlC, ControlBreak, WindowClose, Other };
// Returns false for an event it leaves to the platform; does not return for one it takes.
using ConsoleEventHandler = bool (*)(ConsoleEvent event);
// Arranges for handler to be called, outside any signal context, on a thread of its own.
void InstallConsoleEventHandler(ConsoleEventHandler handler);

// The run-time maps each kind to its message with a table of its own.
enum class FaultKind {
  AccessViolation,
  Misalignment,
  Breakpoint,
  SingleStep,
  ArrayBounds,
  DenormalOperand,
  FloatStackCheck,
  IntegerDivideByZero,
  IntegerOverflow,
  PrivilegedInstruction,
  InPageError,
  IllegalInstruction,
  Noncontinuable,
  StackOverflow,
  InvalidDisposition,
  Other,  // any other fault: its code is shown
};

struct FaultInfo {
  FaultKind kind = FaultKind::Other;
  std::uint32_t code = 0;          // the platform's fault code (signal number, exception code)
  const void* context = nullptr;   // the saved processor state, for the stack walk
};

// Called on the faulting thread; must not return.
using FaultHandler = void (*)(const FaultInfo& fault);
void InstallFaultHandler(FaultHandler handler);

struct StackFrame {
  std::uintptr_t pc = 0;
  char image[260] = {};  // file name and extension of the module holding pc; empty for none
};

// Walks the calling thread's stack, innermost first: from the saved state context when it is not
// null, else from the caller of WalkStack, leaving out skip further frames. Calls visit once per
// frame until it returns false or the outermost frame has been visited. Returns false when the
// walker cannot be started at all.
using FrameVisitor = bool (*)(const StackFrame& frame, void* user);
bool WalkStack(const void* context, int skip, FrameVisitor visit, void* user);

// ---------------------------------------------------------------------------------------------
// Threads, standard error and process exit
// ---------------------------------------------------------------------------------------------

// Gives up the rest of the calling thread's time slice.
void YieldThread();

// One direct, unbuffered write of the operating system to standard error.
void WriteStandardError(const char* bytes, std::size_t length);
// Whether standard error is a terminal (a console on Windows), where a person watches.
bool StandardErrorIsTerminal();

// Ends the process with status at once: the standard streams are flushed, no static destructor
// runs. Safe to call while other threads are running.
[[noreturn]] void ExitProcessNow(int status);

}  // namespace platform
