// The report of an I/O failure on a unit: the system's own text of the unit's error code, then
// the numbered message naming the unit and its file.
#include <algorithm>
#include <cstdio>

#include "platform/platform.hpp"
#include "recio/units.hpp"
#include "runtime/messages.hpp"

namespace recio {

// A routine of its own, never inlined nor cloned: the trace under the message begins at the
// return address into it, so that this frame and then the failed statement are listed.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noinline, noclone))
#endif
void ReportIoError(runtime::ErrorNumber number, Unit& unit) {
  if (unit.SystemErrorCode != 0) {
    char line[1200];
    char description[1024];
    int length;
    if (platform::DescribeError(unit.SystemErrorCode, description, sizeof description) != 0) {
      length = std::snprintf(line, sizeof line, "forrtl: %s\n", description);
    } else {
      length = std::snprintf(line, sizeof line,
                             "forrtl: FormatMessage failed for system message number %i.",
                             static_cast<int>(unit.SystemErrorCode));
    }
    unit.SystemErrorCode = 0;
    std::fwrite(line, 1, std::min(static_cast<std::size_t>(length), sizeof line - 1), stderr);
    std::fflush(stderr);
  }
  const char* file = unit.FileName[0] != '\0' ? unit.FileName : "\"Unknown\"";
  runtime::IssueMessage(number, {unit.Number, file});
  // Keeps this frame in the trace: the call above must not become a jump.
  __asm__ volatile("");
}

}  // namespace recio
