// RUN.json: when the run ended, and the conditions recorded when it started.
#include "report/read/run_file.hpp"

#include <chrono>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "format/schedule.hpp"

namespace report {

// Turns the text of RUN.json into the end time, the optional start time and the recorded
// conditions of a RunFolder. ReadRunFile parses the JSON, has UtcSeconds convert the times, then
// hands the same object to ReadConditions for the optional keys. The first problem met ends the
// reading with a message, and fields set before it keep their values, so a folder is complete only
// when the message is empty.
double UtcSeconds(const std::string& text) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  int y, mo, d, h, mi, s;
  int used = 0;
  // %n stores the characters consumed and does not count towards the 6. Requiring 19 of them
  // refuses shortened fields: "2026-1-02T03:05:46" matches all six but consumes 18.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) !=
          6 ||
      used != 19)
    return NaN;
  // Second 60 admits a leap second; 23:59:60 comes out equal to the next midnight.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return NaN;
  double fraction = 0;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    // Takes any number of digits: ".677" adds 0.6, 0.07 and 0.007.
    for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
      fraction += (text[at] - '0') * scale;
      scale /= 10;
    }
  }
  // The Z must be the last character. When the text stops after the seconds, the length test fails
  // first, so text[at] is not read past the end.
  if (at + 1 != text.size() || text[at] != 'Z') return NaN;
  // A day past its month's end counts on into the next, as the days-from-civil formula does.
  const std::chrono::sys_days first{std::chrono::year{y} / mo / 1};
  // 2026-02-30 is February 1 plus 29 days, which is March 2.
  const auto days = first.time_since_epoch().count() + (d - 1);
  return days * 86400.0 + h * 3600 + mi * 60 + s + fraction;
}

namespace {

// The conditions, each key optional; a key of the wrong kind is a fault of the script that wrote
// it, named as such.
std::string ReadConditions(const nlohmann::json& run, RunConditions& conditions) {
  auto wrong = [](const char* key, const char* kind) {
    return std::string("RUN.json: \"") + key + "\" is not " + kind;
  };
  if (const auto load = run.find("load_average"); load != run.end() && !load->is_null()) {
    if (!load->is_number() || !(load->get<double>() >= 0))
      return wrong("load_average", "a number of 0 or more, or null");
    conditions.LoadAverage = load->get<double>();
  }
  if (const auto affinity = run.find("affinity"); affinity != run.end() && !affinity->is_null()) {
    if (!affinity->is_array() || affinity->empty())
      return wrong("affinity", "a list of processor numbers, or null");
    for (const nlohmann::json& processor : *affinity) {
      // The range is checked at 64 bits, before the cast to int could change the number.
      if (!processor.is_number_integer() || processor.get<std::int64_t>() < 0 ||
          processor.get<std::int64_t>() > INT_MAX)
        return wrong("affinity", "a list of processor numbers, or null");
      conditions.Affinity.push_back(static_cast<int>(processor.get<std::int64_t>()));
    }
  }
  struct Named {
    const char* Key;
    std::optional<std::string>* Value;
  };
  // An absent key leaves the optional unset, while null stores an empty string, so "not recorded"
  // and "none" stay distinct.
  for (const Named& named : {Named{"governor", &conditions.Governor},
                             Named{"huge_pages", &conditions.HugePages}}) {
    const auto value = run.find(named.Key);
    if (value == run.end()) continue;
    if (!value->is_null() && !value->is_string()) return wrong(named.Key, "a name or null");
    *named.Value = value->is_null() ? std::string() : value->get<std::string>();
  }
  // Unlike the other conditions, null is refused here.
  if (const auto schedule = run.find("schedule"); schedule != run.end()) {
    if (!schedule->is_string()) return wrong("schedule", "a name");
    // The benchmark's own names: one that names no schedule tells nothing of the runs.
    const std::string name = schedule->get<std::string>();
    if (const format::ScheduleReading read = format::ReadSchedule(name); !read.Error.empty())
      return "RUN.json: \"schedule\" is " + format::Quoted(name) + ", no schedule's name: " +
             read.Error;
    conditions.Schedule = name;
  }
  return {};
}

}  // namespace

std::string ReadRunFile(const std::string& text, RunFolder& folder) {
  // With exceptions off, malformed text yields a discarded value, tested next.
  const nlohmann::json run = nlohmann::json::parse(text, nullptr, false);
  if (run.is_discarded() || !run.is_object()) return "RUN.json is not a JSON object";
  const auto ended = run.find("ended");
  if (ended == run.end() || !ended->is_string())
    return "RUN.json has no \"ended\" time";
  folder.Ended = UtcSeconds(ended->get<std::string>());
  if (std::isnan(folder.Ended))
    return "RUN.json: \"ended\" is not a UTC time such as 2026-12-19T03:05:46.677Z";
  if (const auto started = run.find("started"); started != run.end()) {
    // A value that is no string becomes NaN, to share the message for a malformed time.
    folder.Started = started->is_string() ? UtcSeconds(started->get<std::string>()) : NAN;
    if (std::isnan(folder.Started))
      return "RUN.json: \"started\" is not a UTC time such as 2026-12-19T03:05:46.677Z";
  }
  return ReadConditions(run, folder.Conditions);
}

}  // namespace report
