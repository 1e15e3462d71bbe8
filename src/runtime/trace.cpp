// Stack traces of messages: the TraceContext, and the listing of the calling thread's frames.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"
#include "runtime/messages_internal.hpp"
#include "runtime/trace.hpp"

namespace runtime {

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

bool TraceContextExists() { return traceContextExists.load(); }
const void* SavedFaultState() { return savedFaultState.load(); }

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

  const void* fault = SavedFaultState();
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

}  // namespace runtime
