// The progress line: written and blanked in place with carriage returns, no escape sequences, so
// that every terminal and the Windows console show it alike. It is short enough that a message
// written over it (the end on a console event) covers it whole.
#include "bench/progress.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"

namespace bench {
namespace {

std::int64_t FillsBefore(const format::Schedule& schedule, int place) {
  std::int64_t fills = 0;
  for (int k = 0; k < place; ++k) fills += format::LoopCountAt(schedule, k);
  return fills;
}

// Whole seconds as H:MM:SS.
void Clock(char* out, std::size_t capacity, std::int64_t seconds) {
  std::snprintf(out, capacity, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

bool watched = false;
std::int32_t firstStart = -1;  // milliseconds since start-up when the first run began
std::size_t shown = 0;         // the length of the line on the terminal

}  // namespace

void ShowProgress(const format::Schedule& schedule, int place) {
  if (place == 0) watched = platform::StandardErrorIsTerminal();
  if (!watched) return;
  const std::int32_t now = platform::MillisecondsSinceStart();
  if (place == 0 || firstStart < 0) firstStart = now;
  const std::int64_t elapsed = now >= firstStart ? (now - firstStart) / 1000 : 0;
  char line[128];
  char sofar[32];
  Clock(sofar, sizeof sofar, elapsed);
  int length = std::snprintf(line, sizeof line, "\rrun %d of %d, pass %d: %s so far", place + 1,
                             format::RunCount(schedule), format::PassAt(schedule, place), sofar);
  const std::int64_t done = FillsBefore(schedule, place);
  if (done > 0 && now >= firstStart) {
    const std::int64_t total = FillsBefore(schedule, format::RunCount(schedule));
    char left[32];
    Clock(left, sizeof left, (now - firstStart) * (total - done) / done / 1000);
    length += std::snprintf(line + length, sizeof line - length, ", %s left", left);
  }
  platform::WriteStandardError(line, static_cast<std::size_t>(length));
  shown = static_cast<std::size_t>(length) - 1;
}

void HideProgress() {
  if (!watched || shown == 0) return;
  char blank[130];
  blank[0] = '\r';
  std::memset(blank + 1, ' ', shown);
  blank[shown + 1] = '\r';
  platform::WriteStandardError(blank, shown + 2);
  shown = 0;
}

}  // namespace bench
