// The composition of a message, its line and its stack trace, and its issue on standard error.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.hpp"
#include "runtime/messages_internal.hpp"
#include "runtime/process_end.hpp"
#include "runtime/trace.hpp"

namespace runtime {

namespace {

constexpr std::size_t MessageBufferSize = 16384;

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

  if (traced && TraceContextExists() &&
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
