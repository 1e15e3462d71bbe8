// The message catalogue, and the composition of a message with its stack trace.
#include "runtime/messages.hpp"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>


// The trace leaves out the frames of the message routines by their return addresses, so they
// must stay routines of their own.
#if defined(__clang__)
#define MESSAGE_ROUTINE __attribute__((noinline))
#else
#define MESSAGE_ROUTINE __attribute__((noinline, noclone))
#endif

namespace runtime {

// ---------------------------------------------------------------------------------------------
// Catalogue
// ---------------------------------------------------------------------------------------------

namespace {

constexpr Severity S = Severity::Severe;

constexpr MessageEntry catalog[] = {
    {PermissionDenied, S, "permission to access file denied, unit %d, file %s"},
    {EndOfFileDuringRead, S, "end-of-file during read, unit %d, file %s"},
    {CloseFailure, S, "CLOSE error, unit %d, file %s"},
    {FileNotFound, S, "file not found, unit %d, file %s"},
    {OpenFailure, S, "open failure, unit %d, file %s"},
    {WriteFailure, S, "error during write, unit %d, file %s"},
    {ReadFailure, S, "error during read, unit %d, file %s"},
    {NoVirtualMemory, S, "insufficient virtual memory"},
    {NoSuchDevice, S, "no such device, unit %d, file %s"},
    {FileNameError, S, "file name specification error, unit %d, file %s"},
    {WriteToReadOnly, S, "write to READONLY file, unit %d, file %s"},
    {ListSyntaxError, S, "list-directed I/O syntax error, unit %d, file %s"},
    {InputConversionError, S, "input conversion error, unit %d, file %s"},
    {AccessViolation, S, "Program Exception - access violation"},
    {DatatypeMisalignment, S, "Program Exception - datatype misalignment"},
    {Breakpoint, S, "Program Exception - breakpoint"},
    {SingleStep, S, "Program Exception - single step"},
    {ArrayBoundsExceeded, S, "Program Exception - array bounds exceeded"},
    {DenormalOperand, S, "Program Exception - denormal floating-point operand"},
    {FloatStackCheck, S, "Program Exception - floating stack check"},
    {IntegerDivideByZero, S, "Program Exception - integer divide by zero"},
    {IntegerOverflow, S, "Program Exception - integer overflow"},
    {PrivilegedInstruction, S, "Program Exception - privileged instruction"},
    {InPageError, S, "Program Exception - in page error"},
    {IllegalInstruction, S, "Program Exception - illegal instruction"},
    {NoncontinuableException, S, "Program Exception - noncontinuable exception"},
    {StackOverflow, S, "Program Exception - stack overflow"},
    {InvalidDisposition, S, "Program Exception - invalid disposition"},
    {OtherException, S, "Program Exception - exception code = 0x%lx (%ld)"},
    {ConsoleEventAbort, Severity::Error, "program aborting due to %s event"},
    {PathTooLong, Severity::Warning, "File-path is longer than Windows limit of 260"},
};

constexpr bool Ascending() {
  for (std::size_t i = 1; i < std::size(catalog); ++i) {
    if (catalog[i - 1].number >= catalog[i].number) return false;
  }
  return true;
}
static_assert(Ascending(), "the catalogue is searched by number");

const char* PrefixOf(Severity severity) {
  switch (severity) {
    case Severity::Info: return "forrtl: info (%i): ";
    case Severity::Warning: return "forrtl: warning (%i): ";
    case Severity::Error: return "forrtl: error (%i): ";
    case Severity::Severe: return "forrtl: severe (%i): ";
  }
  return "forrtl: (%i): ";
}

}  // namespace

const MessageEntry* FindMessage(ErrorNumber number) {
  const MessageEntry* end = std::end(catalog);
  const MessageEntry* row = std::lower_bound(
      std::begin(catalog), end, number,
      [](const MessageEntry& entry, ErrorNumber key) { return entry.number < key; });
  return row != end && row->number == number ? row : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TraceContext
// ---------------------------------------------------------------------------------------------

namespace {
std::atomic<bool> traceContextExists{false};
std::atomic<const void*> savedFaultState{nullptr};
}  // namespace

void CreateTraceContext() {
  savedFaultState.store(nullptr);
  traceContextExists.store(true);
}

void DestroyTraceContext() {
  traceContextExists.store(false);
  savedFaultState.store(nullptr);
}

void SaveFaultState(const void* context) { savedFaultState.store(context); }

// ---------------------------------------------------------------------------------------------
// Stack trace
// ---------------------------------------------------------------------------------------------

namespace {

// Held while a trace is produced. A trace asked for meanwhile, by another thread or by a fault
// inside the trace itself, is left out rather than waited for.
std::atomic_flag traceLock;

constexpr char TraceHeader[] = "%-19.19s%-18.18s%-19.19s%-12.12s%-19.19s\n";
constexpr char FrameLine[] = "%-17.17s  %16.16" PRIX64 "  %-17.17s  %10.10s  %s\n";
constexpr char OverflowNote[] = "\nStack trace buffer overflow; further frames not shown.\n";
constexpr char AbnormalNote[] = "\nStack trace terminated abnormally.\n";
constexpr std::size_t NoteRoom = std::max(sizeof OverflowNote, sizeof AbnormalNote) - 1;

struct TraceState {
  char* buffer;
  std::size_t length;
  std::size_t room;  // where the frame lines end; the closing note may follow
  std::uintptr_t from;  // 0: list every frame
  bool full = false;
};

// Appends text up to the room; false when it had to be cut.
bool AppendCut(TraceState& trace, const char* text, std::size_t length) {
  std::size_t left = trace.room > trace.length ? trace.room - trace.length : 0;
  std::size_t taken = std::min(left, length);
  std::memcpy(trace.buffer + trace.length, text, taken);
  trace.length += taken;
  return taken == length;
}

bool ListFrame(const platform::StackFrame& frame, void* user) {
  TraceState& trace = *static_cast<TraceState*>(user);
  if (trace.from != 0) {
    if (frame.pc != trace.from) return true;
    trace.from = 0;
  }
  char line[400];
  int length = std::snprintf(line, sizeof line, FrameLine, frame.image,
                             static_cast<std::uint64_t>(frame.pc), "Unknown", "Unknown",
                             "Unknown");
  if (length < 0) return true;
  if (AppendCut(trace, line, std::min(static_cast<std::size_t>(length), sizeof line - 1))) {
    return true;
  }
  trace.full = true;
  return false;
}

}  // namespace

MESSAGE_ROUTINE std::size_t AppendStackTrace(char* buffer, std::size_t length,
                                             std::size_t capacity, const void* from) {
  if (traceLock.test_and_set(std::memory_order_acquire)) return length;
  if (length + NoteRoom > capacity) {
    traceLock.clear(std::memory_order_release);
    return length;
  }
  const std::size_t begin = length;
  TraceState trace{buffer, length, capacity - NoteRoom, 0};
  char header[128];
  int headerLength = std::snprintf(header, sizeof header, TraceHeader, "Image", "PC", "Routine",
                                   "Line", "Source");
  trace.full = !AppendCut(trace, header, static_cast<std::size_t>(headerLength));

  const void* fault = savedFaultState.load();
  bool walked = true;
  if (!trace.full) {
    if (fault != nullptr) {
      walked = platform::WalkStack(fault, 0, ListFrame, &trace);
    } else {
      trace.from = reinterpret_cast<std::uintptr_t>(from);
      std::size_t headerEnd = trace.length;
      walked = platform::WalkStack(nullptr, 0, ListFrame, &trace);
      if (walked && trace.from != 0) {
        // The caller's return address was never met: leave out this routine and IssueMessage
        // by their count instead.
        trace.length = headerEnd;
        trace.from = 0;
        walked = platform::WalkStack(nullptr, 2, ListFrame, &trace);
      }
    }
  }
  if (!walked) {
    trace.length = begin;
    std::memcpy(buffer + trace.length, AbnormalNote, sizeof AbnormalNote - 1);
    trace.length += sizeof AbnormalNote - 1;
  } else if (trace.full) {
    std::memcpy(buffer + trace.length, OverflowNote, sizeof OverflowNote - 1);
    trace.length += sizeof OverflowNote - 1;
  }
  traceLock.clear(std::memory_order_release);
  return trace.length;
}

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------

namespace {

// The message buffer. One message at a time uses this one; a message issued meanwhile on
// another thread allocates its own.
char staticMessageBuffer[MessageBufferSize];
std::atomic_flag staticBufferInUse;

// Writes the template with its arguments into out (capacity bytes, NUL-terminated); returns the
// length the whole text needs, like snprintf.
std::size_t PutArguments(const char* text, std::initializer_list<MessageArg> args, char* out,
                         std::size_t capacity) {
  std::size_t length = 0;
  auto put = [&](const char* piece, std::size_t count) {
    if (length < capacity) {
      std::size_t taken = std::min(count, capacity - 1 - length);
      std::memcpy(out + length, piece, taken);
    }
    length += count;
  };
  const MessageArg* next = args.begin();
  for (const char* at = text; *at != '\0';) {
    const char* percent = std::strchr(at, '%');
    if (percent == nullptr) {
      put(at, std::strlen(at));
      break;
    }
    put(at, static_cast<std::size_t>(percent - at));
    const char* conversion = percent + 1;
    std::size_t conversionLength = 1;
    if (*conversion == 'l') conversionLength = 2;
    char kind = conversion[conversionLength - 1];
    at = conversion + conversionLength;
    if (kind == '%') {
      put("%", 1);
      continue;
    }
    const MessageArg* arg = next != args.end() ? next++ : nullptr;
    char piece[32];
    if (kind == 's') {
      const char* value = arg != nullptr && arg->kind == MessageArg::Kind::Text && arg->text
                              ? arg->text
                              : "";
      put(value, std::strlen(value));
      continue;
    }
    std::int32_t value = arg != nullptr && arg->kind == MessageArg::Kind::Integer ? arg->integer
                                                                                  : 0;
    int pieceLength = kind == 'x' ? std::snprintf(piece, sizeof piece, "%" PRIx32,
                                                  static_cast<std::uint32_t>(value))
                                  : std::snprintf(piece, sizeof piece, "%" PRId32, value);
    put(piece, static_cast<std::size_t>(pieceLength));
  }
  if (capacity > 0) out[std::min(length, capacity - 1)] = '\0';
  return length;
}

// The message line: prefix, text and end of line.
std::size_t ComposeLine(ErrorNumber n, const MessageEntry& entry,
                        std::initializer_list<MessageArg> args, char* out,
                        std::size_t capacity) {
  char prefix[64];
  int prefixLength = std::snprintf(prefix, sizeof prefix, PrefixOf(entry.severity), n);
  std::size_t length = static_cast<std::size_t>(prefixLength);
  if (capacity > 0) std::memcpy(out, prefix, std::min(length, capacity - 1));
  std::size_t left = capacity > length ? capacity - length : 0;
  length += PutArguments(entry.text, args, out + std::min(length, capacity), left);
  if (length + 1 < capacity) out[length] = '\n';
  length += 1;
  if (capacity > 0) out[std::min(length, capacity - 1)] = '\0';
  return length;
}

}  // namespace

MESSAGE_ROUTINE void IssueMessage(ErrorNumber number, std::initializer_list<MessageArg> args) {
  const void* caller = __builtin_return_address(0);
  const ErrorNumber n = number & 0xFFFF;
  static const MessageEntry unknown = {0, Severity::Severe, ""};
  const MessageEntry* found = FindMessage(n);
  const MessageEntry& entry = found != nullptr ? *found : unknown;

  bool ownsStatic = !staticBufferInUse.test_and_set(std::memory_order_acquire);
  char* buffer = ownsStatic ? staticMessageBuffer : new (std::nothrow) char[MessageBufferSize];
  bool allocated = !ownsStatic && buffer != nullptr;
  std::size_t capacity = MessageBufferSize;
  bool traced = buffer != nullptr;
  if (buffer == nullptr) {
    // Without the message buffer the line goes alone into a buffer of its own size.
    capacity = ComposeLine(n, entry, args, nullptr, 0) + 1;
    buffer = new (std::nothrow) char[capacity];
    allocated = buffer != nullptr;
    if (buffer == nullptr) {
      static char lastResort[256];
      buffer = lastResort;
      capacity = sizeof lastResort;
    }
  }
  std::size_t length = std::min(ComposeLine(n, entry, args, buffer, capacity), capacity - 1);

  if (traced && traceContextExists.load() &&
      (entry.severity == Severity::Error || entry.severity == Severity::Severe)) {
    length = AppendStackTrace(buffer, length, capacity, caller);
  }

  if (n == StackOverflow) {
    // The exhausted stack leaves no room for the stream machinery.
    platform::WriteStandardError(buffer, length);
  } else {
    std::fwrite(buffer, 1, length, stderr);
    std::fflush(stderr);
  }

  if (allocated) delete[] buffer;
  if (ownsStatic) staticBufferInUse.clear(std::memory_order_release);
  if (entry.severity == Severity::Severe) EndProcess(n);
}

}  // namespace runtime
