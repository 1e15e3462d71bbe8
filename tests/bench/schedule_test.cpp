// The names of schedules (src/format/schedule.hpp), as MALVORINE_SCHEDULE gives them to the
// benchmark and RUN.json to the report: the schedule each good name selects, what is wrong with
// each bad one, and one name for every schedule.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/schedule.hpp"

namespace {

using format::ReadSchedule;

// The eleven loop counts of a pass, written out.
const std::vector<std::int64_t> Eleven = {1,    250,  500,  750,  1000, 1250,
                                          1500, 1750, 2000, 2250, 2500};

// Each row is checked in both directions: the name is read into a schedule, and that schedule is
// then named again. A row must therefore hold the one accepted spelling of its schedule.
TEST(ScheduleNames, EachGoodNameSelectsItsPassesAndLoopCounts) {
  const struct {
    const char* name;
    int passes;
    // One pass only, not repeated for the others: "2x250,1000,2500" lists three counts here and
    // stands for six runs.
    std::vector<std::int64_t> loopCounts;  // of a pass
  } cases[] = {
      {"complete", 5, Eleven},
      {"pass", 1, Eleven},
      {"2xpass", 2, Eleven},
      {"4xpass", 4, Eleven},
      {"1", 1, {1}},
      {"1000", 1, {1000}},
      {"2500", 1, {2500}},
      {"250,1000,2500", 1, {250, 1000, 2500}},
      {"2x250,1000,2500", 2, {250, 1000, 2500}},
      {"5x1,2500", 5, {1, 2500}},
      {"3x1000", 3, {1000}},
      {"1,250,500,750,1000,1250,1500,1750,2000,2250", 1,
       {1, 250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250}},
      {"5x250,500,750,1000,1250,1500,1750,2000,2250,2500", 5,
       {250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const format::ScheduleReading reading = ReadSchedule(c.name);
    // An assertion, because the value of a refused name means nothing to the checks below; a
    // failure here also ends the test before the remaining rows.
    ASSERT_EQ(reading.Error, "");
    EXPECT_EQ(reading.Value.PassCount, c.passes);
    EXPECT_EQ(reading.Value.LoopCounts, c.loopCounts);
    EXPECT_EQ(format::ScheduleName(reading.Value), c.name) << "a schedule has one name";
    const int runs = c.passes * static_cast<int>(c.loopCounts.size());
    // Must hold before the loop, which asks for every place below runs.
    ASSERT_EQ(format::RunCount(reading.Value), runs);
    for (int place = 0; place < runs; ++place) {
      // Places count from 0 through all passes. In "2x250,1000,2500", place 4 is 4 % 3 = 1, so
      // 1000, and its pass is 4 / 3 + 1 = 2, as passes count from 1.
      EXPECT_EQ(format::LoopCountAt(reading.Value, place),
                c.loopCounts[place % c.loopCounts.size()]);
      EXPECT_EQ(format::PassAt(reading.Value, place),
                place / static_cast<int>(c.loopCounts.size()) + 1);
    }
  }
  // The schedule of no setting is the complete one, its 55 runs those of run_files.hpp.
  const format::Schedule complete;
  EXPECT_EQ(format::ScheduleName(complete), "complete");
  // Stops here on a mismatch, so that the loop asks both sides only for places they have.
  ASSERT_EQ(format::RunCount(complete), format::ScheduleRuns);
  for (int place = 0; place < format::ScheduleRuns; ++place)
    EXPECT_EQ(format::LoopCountAt(complete, place), format::ScheduledLoopCount(place)) << place;
}

TEST(ScheduleNames, EachBadNameIsRefusedWithWhatIsWrong) {
  // Both endings start with a space because they follow the closing quote of the refused piece.
  // That piece may be less than the whole name: "250, 1000" is refused for " 1000", and "2x2x250"
  // for "2x250", what follows the first x.
  const char* const NotACount = " is not a loop count of a pass (1, 250, 500, ... 2500)";
  const char* const NotPasses = " is not a number of passes (2 to 5)";
  const struct {
    // A std::string, not the const char* of the good names: the last row holds a zero byte, at
    // which a C string would end and leave the good name "1".
    std::string name;
    std::string error;
  } cases[] = {
      {"", "it is empty"},
      {"Complete", "\"Complete\"" + std::string(NotACount)},
      {"PASS", "\"PASS\"" + std::string(NotACount)},
      {"0", "\"0\"" + std::string(NotACount)},
      {"10", "\"10\"" + std::string(NotACount)},
      {"251", "\"251\"" + std::string(NotACount)},
      {"0250", "\"0250\"" + std::string(NotACount)},
      {"+250", "\"+250\"" + std::string(NotACount)},
      {"-1", "\"-1\"" + std::string(NotACount)},
      {"2600", "\"2600\"" + std::string(NotACount)},
      {" 1000", "\" 1000\"" + std::string(NotACount)},
      {"1000 ", "\"1000 \"" + std::string(NotACount)},
      {"250, 1000", "\" 1000\"" + std::string(NotACount)},
      {"250;1000", "\"250;1000\"" + std::string(NotACount)},
      {"250,,1000", "\"\"" + std::string(NotACount)},
      {"250,", "\"\"" + std::string(NotACount)},
      {",250", "\"\"" + std::string(NotACount)},
      {"2x", "\"\"" + std::string(NotACount)},
      {"2x2x250", "\"2x250\"" + std::string(NotACount)},
      {"1000,250", "\"250\" after \"1000\": loop counts come in the order of a pass"},
      {"1,2500,250", "\"250\" after \"2500\": loop counts come in the order of a pass"},
      {"250,250", "\"250\" twice"},
      {"pass,1000", "pass stands alone, for every loop count of a pass"},
      {"1000,pass", "pass stands alone, for every loop count of a pass"},
      {"1x1000", "one pass is written without 1x"},
      {"1xpass", "one pass is written without 1x"},
      {"0x1000", "\"0\"" + std::string(NotPasses)},
      {"6x1000", "\"6\"" + std::string(NotPasses)},
      {"10x1000", "\"10\"" + std::string(NotPasses)},
      {"02x1000", "\"02\"" + std::string(NotPasses)},
      {"x1000", "\"\"" + std::string(NotPasses)},
      {"ax1000", "\"a\"" + std::string(NotPasses)},
      {"2X1000", "\"2X1000\"" + std::string(NotACount)},
      {"5xpass", "5 passes over every loop count are written complete"},
      {"1,250,500,750,1000,1250,1500,1750,2000,2250,2500",
       "all 11 loop counts of a pass are written pass"},
      {"3x1,250,500,750,1000,1250,1500,1750,2000,2250,2500",
       "all 11 loop counts of a pass are written 3xpass"},
      {"5x1,250,500,750,1000,1250,1500,1750,2000,2250,2500",
       "all 11 loop counts of a pass are written complete"},
      // What a message shows of a piece: escaped, and no more than 40 bytes of it.
      {"1000\t", "\"1000\\x09\"" + std::string(NotACount)},
      {"\xc3\xa9", "\"\\xC3\\xA9\"" + std::string(NotACount)},
      {"a\"b\\c", "\"a\\\"b\\\\c\"" + std::string(NotACount)},
      {std::string(41, '7'), "\"" + std::string(40, '7') + "\"..." + NotACount},
      {std::string(40, '7'), "\"" + std::string(40, '7') + "\"" + NotACount},
      {std::string("1\0", 2), "\"1\\x00\"" + std::string(NotACount)},
  };
  for (const auto& c : cases) {
    // Some names hold a tab, a zero byte or bytes outside ASCII, so the trace shows them through
    // Quoted.
    SCOPED_TRACE(format::Quoted(c.name));
    EXPECT_EQ(ReadSchedule(c.name).Error, c.error);
  }
}

// Every schedule there is, 1 to 5 passes over any of the 2,047 sets of loop counts, has a name
// that reads back as that schedule, and no two share one.
TEST(ScheduleNames, EveryScheduleHasOneNameThatReadsBackAsIt) {
  std::vector<std::string> names;
  for (int passes = 1; passes <= format::Passes; ++passes) {
    // Bit k of set selects Eleven[k]: set 1026 = 2 + 1024 has bits 1 and 10, giving 250 and 2500.
    // Counting starts at 1 to leave out the empty set and ends at 2047, all eleven bits.
    for (unsigned set = 1; set < (1u << Eleven.size()); ++set) {
      format::Schedule schedule;
      schedule.PassCount = passes;
      // A new Schedule is the complete one and already has loop counts, so the chosen ones would
      // otherwise be added behind them.
      schedule.LoopCounts.clear();
      // Rising k keeps the counts in the order of a pass, without which the name would be refused
      // on reading.
      for (std::size_t k = 0; k < Eleven.size(); ++k)
        if (set & (1u << k)) schedule.LoopCounts.push_back(Eleven[k]);
      const std::string name = format::ScheduleName(schedule);
      const format::ScheduleReading reading = ReadSchedule(name);
      ASSERT_EQ(reading.Error, "") << name;
      ASSERT_EQ(reading.Value, schedule) << name;
      names.push_back(name);
    }
  }
  // Sorting brings equal names side by side, the only place adjacent_find looks for them.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // 10,235 names in all, which also fails if format::Passes is no longer 5.
  EXPECT_EQ(names.size(), 5u * 2047u);
}

}  // namespace
