// Placeholder: replaced by the POSIX file services.
#include "platform/platform.hpp"
#include <cstdlib>
namespace platform {
std::size_t FullPathName(const char*, char*, std::size_t) { std::abort(); }
std::size_t PathLimit() { std::abort(); }
SysStatus OpenFile(const char*, Access, Sharing, Disposition, Handle&) { std::abort(); }
HandleKind ClassifyHandle(Handle) { std::abort(); }
Handle StandardOutput() { std::abort(); }
SysStatus OpenConsoleOutput(Handle&) { std::abort(); }
bool IsStandardHandle(Handle) { std::abort(); }
SysStatus WriteAll(Handle, const char*, std::size_t) { std::abort(); }
SysStatus WriteStandardOutputLowLevel(const char*, std::size_t) { std::abort(); }
SysStatus SetEndOfFileHere(Handle) { std::abort(); }
SysStatus ReadBlock(Handle, char*, std::size_t, std::size_t&) { std::abort(); }
SysStatus CloseFile(Handle) { std::abort(); }
std::size_t DescribeError(std::int32_t, char*, std::size_t) { std::abort(); }
void SecureStandardStreams() { std::abort(); }
}
