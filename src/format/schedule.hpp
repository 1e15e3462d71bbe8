// The schedules of runs a benchmark process may make, and their names: the complete schedule of
// run_files.hpp, or a shorter one that the environment setting MALVORINE_SCHEDULE selects for
// experiments. The benchmark reads the setting with ReadSchedule, RUN.json records ScheduleName,
// and the report reads that name back with ReadSchedule. Header-only; the standard library alone.
//
// A schedule has exactly one name, the only text that selects it, so that two runs had the same
// schedule exactly when their names are equal:
//   complete        the 55 runs, five passes over the eleven loop counts (the same as no setting)
//   pass            one pass over the eleven loop counts; Nxpass, N passes (N 2 to 4)
//   L               one pass over L, some of the eleven loop counts separated by commas, in the
//                   order of a pass, each once (1000; 250,1000,2500); NxL, N passes (N 2 to 5)
// A run's records are those the complete schedule writes for the same run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/run_files.hpp"

namespace format {

inline constexpr std::string_view ScheduleVariable = "MALVORINE_SCHEDULE";
inline constexpr std::string_view CompleteName = "complete";
inline constexpr std::string_view PassName = "pass";

// The eleven loop counts of a pass, in its order.
inline std::vector<std::int64_t> PassLoopCounts() {
  std::vector<std::int64_t> counts;
  for (int run = 1; run <= RunsPerPass; ++run) counts.push_back(LoopCountOfRun(run));
  return counts;
}

// Passes over the same loop counts: the complete schedule unless told otherwise.
struct Schedule {
  int PassCount = Passes;
  std::vector<std::int64_t> LoopCounts = PassLoopCounts();  // of a pass, in its order
  bool operator==(const Schedule&) const = default;
};

inline int RunCount(const Schedule& schedule) {
  return schedule.PassCount * static_cast<int>(schedule.LoopCounts.size());
}
// The loop count and the pass (1-based) of the run at a 0-based place of the schedule.
inline std::int64_t LoopCountAt(const Schedule& schedule, int place) {
  return schedule.LoopCounts[place % schedule.LoopCounts.size()];
}
inline int PassAt(const Schedule& schedule, int place) {
  return place / static_cast<int>(schedule.LoopCounts.size()) + 1;
}

inline std::string ScheduleName(const Schedule& schedule) {
  if (schedule == Schedule{}) return std::string(CompleteName);
  std::string name = schedule.PassCount > 1 ? std::to_string(schedule.PassCount) + "x" : "";
  if (schedule.LoopCounts.size() == RunsPerPass) return name + std::string(PassName);
  for (std::size_t i = 0; i < schedule.LoopCounts.size(); ++i) {
    if (i > 0) name += ',';
    name += std::to_string(schedule.LoopCounts[i]);
  }
  return name;
}

// A text as messages show it: in quotes, a quote or backslash escaped, any byte but printable
// ASCII as \xHH, and no more than its first 40 bytes (then ... after the quotes), so that a
// message stays one short line whatever the environment holds.
inline std::string Quoted(std::string_view text) {
  constexpr std::size_t Shown = 40;
  constexpr char Hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < Shown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte > 0x7e) {
      out += "\\x";
      out += Hex[byte >> 4];
      out += Hex[byte & 15];
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  if (text.size() > Shown) out += "...";
  return out;
}

struct ScheduleReading {
  Schedule Value;     // the schedule named, when Error is empty
  std::string Error;  // else what makes the text no schedule's name, without the text itself
};

// The schedule a name selects, or what is wrong with the name.
inline ScheduleReading ReadSchedule(std::string_view name) {
  ScheduleReading reading;
  const auto Refuse = [&reading](std::string why) {
    reading.Error = std::move(why);
    return reading;
  };
  if (name.empty()) return Refuse("it is empty");
  if (name == CompleteName) return reading;

  std::string_view counts = name;
  int passes = 1;
  if (const std::size_t x = name.find('x'); x != std::string_view::npos) {
    const std::string_view number = name.substr(0, x);
    if (number == "1") return Refuse("one pass is written without 1x");
    if (number.size() != 1 || number[0] < '2' || number[0] > '0' + Passes)
      return Refuse(Quoted(number) + " is not a number of passes (2 to " +
                    std::to_string(Passes) + ")");
    passes = number[0] - '0';
    counts = name.substr(x + 1);
  }
  reading.Value.PassCount = passes;
  if (counts == PassName) {
    if (passes == Passes)
      return Refuse(std::to_string(Passes) + " passes over every loop count are written " +
                    std::string(CompleteName));
    return reading;
  }

  std::vector<std::int64_t>& chosen = reading.Value.LoopCounts;
  chosen.clear();
  int next = 1;  // the first run of a pass that may come next
  std::string_view previous;
  for (;;) {
    const std::size_t comma = counts.find(',');
    const std::string_view count = counts.substr(0, comma);
    if (count == PassName)
      return Refuse(std::string(PassName) + " stands alone, for every loop count of a pass");
    int run = 1;
    while (run <= RunsPerPass && count != std::to_string(LoopCountOfRun(run))) ++run;
    if (run > RunsPerPass)
      return Refuse(Quoted(count) + " is not a loop count of a pass (1, 250, 500, ... " +
                    std::to_string(LoopCountOfRun(RunsPerPass)) + ")");
    if (run < next)
      return Refuse(run == next - 1 ? Quoted(count) + " twice"
                                    : Quoted(count) + " after " + Quoted(previous) +
                                          ": loop counts come in the order of a pass");
    chosen.push_back(LoopCountOfRun(run));
    next = run + 1;
    previous = count;
    if (comma == std::string_view::npos) break;
    counts.remove_prefix(comma + 1);
  }
  if (chosen.size() == RunsPerPass) {
    reading.Value.LoopCounts = PassLoopCounts();
    return Refuse("all " + std::to_string(RunsPerPass) + " loop counts of a pass are written " +
                  ScheduleName(reading.Value));
  }
  return reading;
}

}  // namespace format
