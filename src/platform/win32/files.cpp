// Files and standard streams on Windows: CreateFileA, ReadFile, WriteFile and their kin, and
// the one write loop of the Windows build.
#include "platform/platform.hpp"
#include "platform/win32/write_loop.hpp"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// INVALID_HANDLE_VALUE is the handle -1, the seam's InvalidHandle.
HANDLE AsNative(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle FromNative(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

FailureClass ClassOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FailureClass::NotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FailureClass::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FailureClass::AccessDenied;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
      return FailureClass::NoSuchDevice;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return FailureClass::MalformedName;
    case ERROR_FILENAME_EXCED_RANGE:
      return FailureClass::NameTooLong;
    case ERROR_SHARING_VIOLATION:
      return FailureClass::SharingViolation;
    case ERROR_INVALID_HANDLE:
      return FailureClass::InvalidHandle;
    case ERROR_HANDLE_EOF:
      return FailureClass::EndOfFile;
    default:
      return FailureClass::Other;
  }
}

SysStatus Failed(DWORD code) { return {ClassOf(code), static_cast<std::int32_t>(code)}; }
SysStatus LastFailure() { return Failed(GetLastError()); }

// The largest count handed to one ReadFile or WriteFile.
constexpr std::size_t MaxCall = 1u << 30;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The one write loop
// ---------------------------------------------------------------------------------------------

SysStatus WriteFileOnce(void* target, const char* bytes, std::size_t count, std::size_t& taken) {
  DWORD written = 0;
  taken = 0;
  if (!WriteFile(static_cast<HANDLE>(target), bytes, static_cast<DWORD>(count), &written,
                 nullptr)) {
    return LastFailure();
  }
  // A write that reports success without taking a byte would repeat for ever.
  if (written == 0) return Failed(ERROR_WRITE_FAULT);
  taken = written;
  return {};
}

SysStatus LowLevelWriteOnce(void*, const char* bytes, std::size_t count, std::size_t& taken) {
  taken = 0;
  _doserrno = 0;
  errno = 0;
  const int written = _write(1, bytes, static_cast<unsigned>(count));
  if (written <= 0) {
    const unsigned long code = _doserrno;
    if (code != 0) return Failed(code);
    return {FailureClass::Other, errno};
  }
  taken = static_cast<std::size_t>(written);
  return {};
}

namespace {
constexpr WriteCalls realWriteCalls = {WriteFileOnce, LowLevelWriteOnce};
WriteCalls writeCalls = realWriteCalls;
}  // namespace

const WriteCalls& RealWriteCalls() { return realWriteCalls; }
void ReplaceWriteCallsForTest(const WriteCalls& calls) { writeCalls = calls; }
const WriteCalls& CurrentWriteCalls() { return writeCalls; }

SysStatus WriteEvery(WriteOnce once, void* target, const char* bytes, std::size_t length,
                     std::size_t& written) {
  written = 0;
  while (written < length) {
    std::size_t taken = 0;
    const SysStatus status = once(target, bytes + written, std::min(length - written, MaxCall), taken);
    if (!status.Ok()) return status;
    written += taken;
  }
  return {};
}

std::size_t FullPathName(const char* name, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  const DWORD room = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
  const DWORD length = GetFullPathNameA(name, room, out, nullptr);
  // A result that does not fit comes back as the size it needs, terminator included.
  if (length == 0 || length >= room) return 0;
  return length;
}

std::size_t PathLimit() { return MAX_PATH; }

SysStatus OpenFile(const char* path, Access access, Sharing sharing, Disposition disposition,
                   Handle& out, Links) {
  const DWORD desired = access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share =
      sharing == Sharing::Read ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD create = disposition == Disposition::OpenExisting ? OPEN_EXISTING : OPEN_ALWAYS;
  const HANDLE handle =
      CreateFileA(path, desired, share, nullptr, create, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    out = InvalidHandle;
    return LastFailure();
  }
  out = FromNative(handle);
  return {};
}

HandleKind ClassifyHandle(Handle handle) {
  switch (GetFileType(AsNative(handle))) {
    case FILE_TYPE_DISK:
      return HandleKind::Disk;
    case FILE_TYPE_CHAR:
      return HandleKind::Character;
    default:
      return HandleKind::Other;
  }
}

// A process without a standard output at all gets a null handle here, which is kept: every
// write to it is refused as an invalid handle, and the console's records are dropped.
Handle StandardOutput() { return FromNative(GetStdHandle(STD_OUTPUT_HANDLE)); }

SysStatus OpenConsoleOutput(Handle& out) {
  const HANDLE handle = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    out = InvalidHandle;
    return LastFailure();
  }
  out = FromNative(handle);
  return {};
}

bool IsStandardHandle(Handle handle) {
  const HANDLE native = AsNative(handle);
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (native == GetStdHandle(which)) return true;
  }
  return false;
}

SysStatus WriteAll(Handle handle, const char* bytes, std::size_t length) {
  std::size_t written = 0;
  return WriteEvery(writeCalls.WriteFileCall, AsNative(handle), bytes, length, written);
}

SysStatus WriteStandardOutputLowLevel(const char* bytes, std::size_t length, std::size_t& written) {
  // Descriptor 1 starts in text mode, which would turn each LF into CR LF; records carry their
  // own CR LF and must reach the console as they are.
  static const bool binary = (_setmode(1, _O_BINARY), true);
  (void)binary;
  return WriteEvery(writeCalls.LowLevelWriteCall, nullptr, bytes, length, written);
}

// The console's records go first through descriptor 1, as the C run-time's own console output
// does; when that fails, WriteFile on the handle carries on from the first byte not written.
SysStatus WriteToConsoleOutput(Handle handle, const char* bytes, std::size_t length) {
  std::size_t written = 0;
  const SysStatus low = WriteStandardOutputLowLevel(bytes, length, written);
  if (low.Ok()) return low;
  std::size_t rest = 0;
  return WriteEvery(writeCalls.WriteFileCall, AsNative(handle), bytes + written,
                    length - written, rest);
}

SysStatus SetEndOfFileHere(Handle handle) {
  if (!SetEndOfFile(AsNative(handle))) return LastFailure();
  return {};
}

SysStatus ReadBlock(Handle handle, char* into, std::size_t capacity, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  const DWORD count = static_cast<DWORD>(std::min(capacity, MaxCall));
  if (!ReadFile(AsNative(handle), into, count, &read, nullptr)) return LastFailure();
  got = read;
  return {};
}

SysStatus CloseFile(Handle handle) {
  if (!CloseHandle(AsNative(handle))) return LastFailure();
  return {};
}

std::size_t DescribeError(std::int32_t code, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  // The system sizes the text itself; a buffer too small would make the call fail instead.
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(code), 0,
                                reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return 0;
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  const std::size_t kept = std::min<std::size_t>(length, capacity - 1);
  std::memcpy(out, text, kept);
  out[kept] = '\0';
  LocalFree(text);
  return kept;
}

// Nothing to do: a standard handle is a value of its own in the process's parameters, never a
// lowest free number that a later CreateFileA could be given, and the files of the program
// never receive a C run-time descriptor at all.
void SecureStandardStreams() {}

}  // namespace platform
