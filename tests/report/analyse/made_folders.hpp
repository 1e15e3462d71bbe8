// Run folders made by the tests of the analysis, and the normal draws they are made of: complete
// (or shorter) schedules of the rates asked, with the seconds the benchmark would print for them,
// and a run's rate and a median worked out here apart from the report's own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <type_traits>
#include <string>
#include <vector>

#include "format/schedule.hpp"
#include "report/report.hpp"

namespace made {

// Standard normal draws from mt19937_64's sequence, which the standard fixes (Box and Muller):
// the same draws on every platform, where std::normal_distribution's are the library's own.
class Normal {
 public:
  explicit Normal(std::uint64_t seed) : engine_(seed) {}
  double operator()() {
    if (kept_) {
      kept_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2 * std::log(Uniform())), angle = 2 * std::numbers::pi * Uniform();
    spare_ = r * std::sin(angle);
    kept_ = true;
    return r * std::cos(angle);
  }
  double Uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53; }
  std::mt19937_64& Engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0;
  bool kept_ = false;
};

// A run at place `position` of the schedule that took `thousandths` of a second, its rate
// printed as the benchmark prints it.
inline report::Run RunAt(int position, std::int64_t thousandths) {
  report::Run run;
  run.LoopCount = report::ScheduledLoopCount(position);
  run.Pass = position / report::RunsPerPass + 1;
  run.Seconds = {thousandths, false};
  run.Rate = thousandths == 0
                 ? report::Fixed3{0, true}
                 : report::Fixed3{std::llround(1000.0 * static_cast<double>(run.LoopCount) /
                                               static_cast<double>(thousandths)),
                                  false};
  return run;
}

// A complete schedule whose run at position i runs at rateOf(i): GFLOPS, or thousandths of them
// when rateOf gives a whole number. Its seconds are the thousandths nearest to what that rate
// takes for the run's loops, so its rate as the report takes it is near the one asked.
template <typename RateOf>
report::RunFolder Folder(RateOf rateOf, int mtype = 1) {
  report::RunFolder folder;
  folder.Mtype = mtype;
  folder.Dinfo = 2;
  folder.Complete = true;
  for (int i = 0; i < report::ScheduleRuns; ++i) {
    double rate = static_cast<double>(rateOf(i));
    if constexpr (std::is_integral_v<decltype(rateOf(i))>) rate /= 1000;
    const double loops = static_cast<double>(report::ScheduledLoopCount(i));
    folder.Runs.push_back(RunAt(i, std::llround(loops / rate)));
  }
  return folder;
}

// The schedule's passes, whose headline run at position i has exactly the rate rateOf(i), in
// thousandths of a GFLOPS: 250 times that many loops in 250 seconds (the 1-loop runs, a
// thousandth of a second at 1 GFLOPS). Its loop counts are not the schedule's: a folder for the
// figures of machines, where the runs' loop counts play no part.
template <typename RateOf>
report::RunFolder Exact(RateOf rateOf, int mtype = 1) {
  report::RunFolder folder = Folder([](int) { return 1.0; }, mtype);
  for (int i = 0; i < report::ScheduleRuns; ++i) {
    report::Run& run = folder.Runs[static_cast<std::size_t>(i)];
    if (run.LoopCount < report::HeadlineLoops) continue;
    run.LoopCount = 250 * static_cast<std::int64_t>(rateOf(i));
    run.Seconds = {250000, false};
    run.Rate = {static_cast<std::int64_t>(rateOf(i)), false};
  }
  return folder;
}

// A run of the schedule `name` (RUN.json's), at place i a run of its loop count at
// rateOf(i, loops) GFLOPS, its seconds the nearest thousandths; complete.
template <typename RateOf>
report::RunFolder OfSchedule(const std::string& name, RateOf rateOf, int mtype = 1) {
  const format::Schedule schedule = format::ReadSchedule(name).Value;
  report::RunFolder folder;
  folder.Mtype = mtype;
  folder.Dinfo = 2;
  folder.Complete = true;
  folder.Conditions.Schedule = name;
  for (int i = 0; i < format::RunCount(schedule); ++i) {
    const std::int64_t loops = format::LoopCountAt(schedule, i);
    const double rate = rateOf(i, loops);
    const std::int64_t thousandths = std::llround(static_cast<double>(loops) / rate);
    report::Run run;
    run.LoopCount = loops;
    run.Pass = format::PassAt(schedule, i);
    run.Seconds = {thousandths, false};
    run.Rate = {std::llround(1000.0 * static_cast<double>(loops) /
                             static_cast<double>(thousandths)),
                false};
    folder.Runs.push_back(run);
  }
  return folder;
}

// Loops over seconds: GFLOP (a thousandth of the loop count) over seconds (thousandths).
inline double Rate(const report::Run& run) {
  return static_cast<double>(run.LoopCount) / static_cast<double>(run.Seconds.Thousandths);
}

// The middle value, or the mean of the middle two.
inline double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The folder's headline as the report defines it: the median rate of its runs of 250 loops or
// more.
inline double Headline(const report::RunFolder& folder) {
  std::vector<double> rates;
  for (const report::Run& run : folder.Runs)
    if (run.LoopCount >= report::HeadlineLoops) rates.push_back(Rate(run));
  return MedianOf(rates);
}

}  // namespace made
